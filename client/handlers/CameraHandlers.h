// The camera packets: reset (69, 38), camera message (120), angles (29), move and turn to a
// zone tile (116, 22), re-target (17), shake (104) and the hidden-area focus tile (119).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleResetCamera(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleResetCameraDefault(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCameraMessage(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCameraAngles(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCameraMoveTo(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCameraTurnTo(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCameraRetarget(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCameraShake(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleHiddenAreaFocus(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
