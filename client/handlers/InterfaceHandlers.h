// The interface packets: the root interface (87) and its hook 40 (62); sub-interfaces opened
// plain (44) or bound to a player (25), an NPC (20), a scenery object (126) or an item stack
// (19); closing (81) and moving (42) them; per-child settings (15, 114) and a component's
// remote image (11).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleSetRootInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleRootInterfaceHook(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleOpenSubInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleOpenPlayerInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleOpenNpcInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleOpenSceneryInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleOpenItemStackInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCloseSubInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleMoveSubInterface(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentSettings(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentSecondSetting(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentRemoteImage(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
