// The scenery change packets: add (8), add with customisation (41), remove (45), animate (79)
// and the model preload (151), stand-alone or as zone sub-packets; and the transform block.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "client/scene/LocRequest.h"
#include "core/container/Packet.h"

namespace mrv {

// A flag byte, then the fields its bits name, signed 16-bit big-endian: bit 0 the rotation
// (4 values / 32768), bits 1-3 the offset x, y, z, bit 4 one uniform scale / 128, else bits 5-7
// the scale x, y, z / 128. Fields not present keep the defaults; the position ends after it.
LocTransform ReadLocTransform(PacketT& in);

const HandlerStatus& HandleLocAdd(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleLocAddCustom(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleLocRemove(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleLocAnimate(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleLocPreload(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
