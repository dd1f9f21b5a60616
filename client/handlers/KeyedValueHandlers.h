// The packets that set the server's overrides of interface component properties in the keyed
// value store (kinds 3 to 21), and the walk destination (kind 14). Each reads its whole
// payload first; a cut one changes nothing and is Failed.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// Packet 9's 15-bit colour (5 bits each of red, green, blue) as 0xRRGGBB, each channel at the
// top of its byte.
int32_t ExpandColour15(int32_t colour);

const HandlerStatus& HandleSetComponentText(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentModel(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentNpcHead(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentLocalPlayer3(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentModel3(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentLocalPlayer5(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentModel5(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentModel5Special(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentModel7(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentAnimation(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentColour(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentHidden(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentModelView(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentObject(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentPosition(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentScroll(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentSprite(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentInteger(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentRecolour(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentRetexture(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentSpriteFlag(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetComponentBoolean(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetDestination(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
