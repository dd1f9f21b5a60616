// The group settings packets (full 3, update 37), the group roster packets (full 124,
// update 30) and the twelve packets that fill and edit the group record tables.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleGroupSettingsFull(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupSettingsUpdate(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRosterFull(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRosterUpdate(HandlerContext& context, PacketT& in, int32_t length);

// The group record tables: 169 replaces all, 182 sets cells, 128 / 188 insert and remove a
// table, 190 / 181 / 155 / 185 insert, remove, pin and move a row, 189 / 147 / 164 insert,
// remove and move a column, 139 clears a cell. A cut payload is Failed and changes nothing; an
// index the list or the table does not hold, or a refused insertion, is logged and changes
// nothing.
const HandlerStatus& HandleGroupTablesReplace(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupTableCells(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupTableInsert(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupTableRemove(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRowInsert(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRowRemove(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRowPin(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRowMove(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupColumnInsert(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupColumnRemove(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupColumnMove(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupCellClear(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
