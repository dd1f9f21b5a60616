// The variable and stat packets: the local player's domain-0 variables (103, 107, 83, 50, 33),
// client variables recorded in the keyed value store (71, 26, 110, 65, 97, 57) and their upload
// acknowledged (133), the game
// client's domain-6 set (43, 52, 112) and one stat (90).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleVarReset(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleVarSet8(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleVarSet32(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleVarBitSet8(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleVarBitSet32(HandlerContext& context, PacketT& in, int32_t length);

const HandlerStatus& HandleClientVarSet8(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleClientVarSet32(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleClientVarBitSet8(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleClientVarBitSet32(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleClientVarTextIdFirst(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleClientVarTextFirst(HandlerContext& context, PacketT& in, int32_t length);
// The upload batch dropped once all of it was sent.
const HandlerStatus& HandleClientVarUploadAck(HandlerContext& context, PacketT& in, int32_t length);

const HandlerStatus& HandleServerVarsStart(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleServerVarsDrop(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleServerVarValue(HandlerContext& context, PacketT& in, int32_t length);

const HandlerStatus& HandleStat(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
