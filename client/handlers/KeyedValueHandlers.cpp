// The keyed value packets. Field encodings in the comments: x80 is the byte XOR 0x80, neg
// (256 - b) and sub (128 - b) modulo 256; mid carries bits 16-23, 24-31, 0-7, 8-15 and mid2
// bits 8-15, 0-7, 24-31, 16-23 in wire order.
#include "client/handlers/KeyedValueHandlers.h"

#include <memory>
#include <string>

#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/ObjType.h"
#include "client/handlers/WireBytes.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/KeyedValueStore.h"

namespace mrv {

namespace {

constexpr const char* kCut = "payload cut short";

int32_t Mid(PacketT& in) { return int32_t(wire::ReadU32Order16_24_0_8(in)); }
int32_t Mid2(PacketT& in) { return int32_t(wire::ReadU32Order8_0_24_16(in)); }
int32_t Le32(PacketT& in) { return int32_t(wire::ReadU32LE(in)); }
int32_t Be32(PacketT& in) { return in.ReadI32(); }

// The store once the payload was read whole, with its update counter raised; null when
// the payload was cut (logged) or there is no store.
KeyedValueStore* Changed(HandlerContext& context, PacketT& in, int32_t opcode, const HandlerStatus*& status)
{
    if (in.Failed()) {
        status = &RejectPacket(opcode, kCut);
        return nullptr;
    }
    status = &HandlerStatus::Handled;
    if (context.keyedValues == nullptr) return nullptr;
    context.keyedValues->MarkChanged();
    return context.keyedValues;
}

const HandlerStatus& SetModel(HandlerContext& context, PacketT& in, int32_t opcode, int32_t id, int32_t model,
                              int32_t modelKind, int32_t third)
{
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, opcode, status)) {
        store->SetComponentModel(true, id, modelKind, model, third);
    }
    return *status;
}

// The object record's values for kinds 8 and 10 (opcodes 5, 6, 4 and 7, 8, 95); the record's
// defaults where it is not loaded.
struct ObjectView {
    int32_t angleX = 0;
    int32_t angleY = 0;
    int32_t zoom = 2000;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t angleZ = 0;
};

bool ObjectViewOf(HandlerContext& context, int32_t object, ObjectView& view)
{
    DefinitionManager* definitions = context.definitions;
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready || definitions->Objects() == nullptr) {
        return false;
    }
    const std::shared_ptr<ObjType>& record = *definitions->Objects()->Get(object);
    if (record) {
        // Opcodes 5, 6 and 95 are signed 16-bit values on the wire.
        view.angleX = int16_t(record->iconAngleX);
        view.angleY = int16_t(record->iconAngleY);
        view.zoom = record->iconZoom;
        view.offsetX = record->iconOffsetX;
        view.offsetY = record->iconOffsetY;
        view.angleZ = int16_t(record->iconAngleZ);
    }
    return true;
}

}  // namespace

int32_t ExpandColour15(int32_t colour)
{
    return ((colour >> 10) & 31) << 19 | ((colour >> 5) & 31) << 11 | (colour & 31) << 3;
}

// 89: id 32 LE; text.
const HandlerStatus& HandleSetComponentText(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Le32(in);
    std::string text;
    if (!in.Failed() && !wire::ReadText(in, text)) return RejectPacket(89, "text without terminator");
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 89, status)) store->SetComponentText(true, id, text);
    return *status;
}

// 82: id mid2; model mid2.
const HandlerStatus& HandleSetComponentModel(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Mid2(in);
    const int32_t model = Mid2(in);
    return SetModel(context, in, 82, id, model, 1, -1);
}

// 111: model mid2; id mid.
const HandlerStatus& HandleSetComponentNpcHead(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t model = Mid2(in);
    const int32_t id = Mid(in);
    return SetModel(context, in, 111, id, model, 2, -1);
}

// 63: id mid; the local player's index.
const HandlerStatus& HandleSetComponentLocalPlayer3(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Mid(in);
    return SetModel(context, in, 63, id, context.localPlayerIndex, 3, 0);
}

// 93: a 16 BE x80; c mid2; id 32 BE.
const HandlerStatus& HandleSetComponentModel3(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t a = wire::ReadU16BEA(in);
    const int32_t c = Mid2(in);
    const int32_t id = Be32(in);
    return SetModel(context, in, 93, id, a, 3, c);
}

// 101: id 32 LE; the local player's index.
const HandlerStatus& HandleSetComponentLocalPlayer5(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Le32(in);
    return SetModel(context, in, 101, id, context.localPlayerIndex, 5, 0);
}

// 125: id 32 LE; a 16 BE; c 32 BE.
const HandlerStatus& HandleSetComponentModel5(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Le32(in);
    const int32_t a = in.ReadU16();
    const int32_t c = Be32(in);
    return SetModel(context, in, 125, id, a, 5, c);
}

// 165: id 32 LE; b byte; the model -2 - (b XOR 0x80), -257 to -2.
const HandlerStatus& HandleSetComponentModel5Special(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Le32(in);
    const int32_t b = in.ReadU8();
    return SetModel(context, in, 165, id, -2 - (b ^ 0x80), 5, 0);
}

// 66: c 16 LE; lo 16 LE x80; hi 16 BE x80; id 32 LE.
const HandlerStatus& HandleSetComponentModel7(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t c = wire::ReadU16LE(in);
    const uint32_t low = wire::ReadU16LEA(in);
    const uint32_t high = wire::ReadU16BEA(in);
    const int32_t id = Le32(in);
    return SetModel(context, in, 66, id, int32_t(high << 16 | low), 7, c);
}

// 115: id 32 BE; value 32 BE.
const HandlerStatus& HandleSetComponentAnimation(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Be32(in);
    const int32_t value = Be32(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 115, status)) store->SetModelAnimation(true, id, value);
    return *status;
}

// 9: id mid2; colour 16 LE x80.
const HandlerStatus& HandleSetComponentColour(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Mid2(in);
    const int32_t colour = wire::ReadU16LEA(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 9, status)) {
        store->SetComponentColour(true, id, ExpandColour15(colour));
    }
    return *status;
}

// 96: id 32 BE; flag byte, 0x81 hides.
const HandlerStatus& HandleSetComponentHidden(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Be32(in);
    const int32_t flag = in.ReadU8();
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 96, status)) store->SetComponentHidden(true, id, flag == 0x81);
    return *status;
}

// 23: a 16 LE; b 16 LE; id 32 BE; zoom 16 BE x80; the slots b, a, zoom.
const HandlerStatus& HandleSetComponentModelView(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t a = wire::ReadU16LE(in);
    const int32_t b = wire::ReadU16LE(in);
    const int32_t id = Be32(in);
    const int32_t zoom = wire::ReadU16BEA(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 23, status)) store->SetModelAngles(true, id, b, a, zoom);
    return *status;
}

// 88: count 32 LE; object 16 LE (0xFFFF is -1); id mid. Kind 9 gets the object and count; with
// the definitions ready kinds 8 and 10 get the object record's view values too.
const HandlerStatus& HandleSetComponentObject(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t count = Le32(in);
    const int32_t raw = wire::ReadU16LE(in);
    const int32_t object = raw == 0xFFFF ? -1 : raw;
    const int32_t id = Mid(in);
    const HandlerStatus* status = nullptr;
    KeyedValueStore* store = Changed(context, in, 88, status);
    if (store == nullptr) return *status;
    store->SetComponentObject(true, id, object, count);
    ObjectView view;
    if (ObjectViewOf(context, object, view)) {
        store->SetModelAngles(true, id, view.angleX, view.angleY, view.zoom);
        store->SetModelOffsets(true, id, view.offsetX, view.offsetY, view.angleZ);
    }
    return *status;
}

// 39: id mid; x and y signed 16 BE.
const HandlerStatus& HandleSetComponentPosition(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Mid(in);
    const int32_t x = in.ReadI16();
    const int32_t y = in.ReadI16();
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 39, status)) store->SetComponentPosition(true, id, x, y);
    return *status;
}

// 91: id mid; value 16 LE x80.
const HandlerStatus& HandleSetComponentScroll(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Mid(in);
    const int32_t value = wire::ReadU16LEA(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 91, status)) store->SetScrollPosition(true, id, value);
    return *status;
}

// 78: value 32 BE; id 32 LE.
const HandlerStatus& HandleSetComponentSprite(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t value = Be32(in);
    const int32_t id = Le32(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 78, status)) store->SetComponentSprite(true, id, value);
    return *status;
}

// 12: id 32 BE; value 32 BE.
const HandlerStatus& HandleSetComponentInteger(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Be32(in);
    const int32_t value = Be32(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 12, status)) store->SetTextFont(true, id, value);
    return *status;
}

// 129: n byte x80; find 16 BE x80; id mid2; replace 16 BE x80. One entry per (id, n).
const HandlerStatus& HandleSetComponentRecolour(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t n = wire::ReadA(in);
    const int32_t find = wire::ReadU16BEA(in);
    const int32_t id = Mid2(in);
    const int32_t replace = wire::ReadU16BEA(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 129, status)) store->SetRecolour(true, id, n, find, replace);
    return *status;
}

// 138: replace 16 LE; id mid2; find 16 LE; n byte neg.
const HandlerStatus& HandleSetComponentRetexture(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t replace = wire::ReadU16LE(in);
    const int32_t id = Mid2(in);
    const int32_t find = wire::ReadU16LE(in);
    const int32_t n = wire::ReadN(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 138, status)) store->SetRetexture(true, id, n, find, replace);
    return *status;
}

// 167: id mid; flag byte, 1 sets.
const HandlerStatus& HandleSetComponentSpriteFlag(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = Mid(in);
    const int32_t flag = in.ReadU8();
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 167, status)) store->SetSpriteFlag(true, id, flag == 1);
    return *status;
}

// 55: flag byte, 0xFF sets; id 32 BE.
const HandlerStatus& HandleSetComponentBoolean(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t flag = in.ReadU8();
    const int32_t id = Be32(in);
    const HandlerStatus* status = nullptr;
    if (KeyedValueStore* store = Changed(context, in, 55, status)) store->SetTextOption(true, id, flag == 0xFF);
    return *status;
}

// 16: z1 neg; high 32 BE; z2 x80; x2 neg; tag2 byte; x1 sub; mode neg as a signed byte. The
// target is none when x1 is 255; the second position is in zone tiles unless mode is -1. No
// change is counted.
const HandlerStatus& HandleSetDestination(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t z1 = wire::ReadN(in);
    const int32_t high = Be32(in);
    const int32_t z2 = wire::ReadA(in);
    const int32_t x2 = wire::ReadN(in);
    const int32_t tag2 = in.ReadU8();
    const int32_t x1 = wire::ReadS(in);
    const int32_t mode = int8_t(wire::ReadN(in));
    if (in.Failed()) return RejectPacket(16, kCut);
    if (context.keyedValues == nullptr) return HandlerStatus::Handled;
    const int32_t baseX = context.worldView ? context.worldView->BaseX() : 0;
    const int32_t baseZ = context.worldView ? context.worldView->BaseZ() : 0;
    const bool none = x1 == 255;
    const int32_t x = none ? -1 : (baseX + x1) << 9;
    const int32_t z = none ? -1 : (baseZ + z1) << 9;
    const bool raw = mode == -1;
    const int32_t secondX = raw ? x2 : (baseX + x2) << 9;
    const int32_t secondZ = raw ? z2 : (baseZ + z2) << 9;
    context.keyedValues->SetWalkDestination(true, x, z, mode, high, secondX, secondZ, tag2);
    return HandlerStatus::Handled;
}

}  // namespace mrv
