// The property blocks of the container, rectangle, text, graphic, line, button, layout, check
// box and input field types.
#include "client/ui/components/ComponentData.h"

#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

using namespace blocks;

// The blocks carry no field tags, so in each Decode here the order and width of the reads is the
// format: moving, adding or dropping one shifts the values after it. Members are written as they
// are read and Failed() is asked once at the end, so after a false result they may already have
// been overwritten.
bool ContainerData::Decode(PacketT& buffer, int32_t version)
{
    scrollWidth = buffer.ReadU16();
    scrollHeight = buffer.ReadU16();
    // Only version 6 has margins in the block. For other versions no bytes are consumed and the
    // four values are set to 0, which also clears margins from an earlier Decode.
    for (uint16_t& margin : margins) {
        margin = version == 6 ? buffer.ReadU16() : 0;
    }
    // Present in version -1 only; for the others stopsHoverBelow keeps the value it had.
    if (version == -1) {
        stopsHoverBelow = ReadBool(buffer) ? 1 : 0;
    }
    return !buffer.Failed();
}

bool RectangleComponent::Decode(PacketT& buffer, int32_t)
{
    colour = buffer.ReadU32();
    filled = ReadBool(buffer);
    alpha = ReadTransparency(buffer);
    return !buffer.Failed();
}

bool TextData::Decode(PacketT& buffer, int32_t version)
{
    textStyle.Read(buffer, version);
    // The style's block holds the colour and alpha, so the component's own members can be copied
    // only after Read has run.
    colour = textStyle.colour;
    alpha = textStyle.alpha;
    return !buffer.Failed();
}

bool GraphicData::Decode(PacketT& buffer, int32_t version)
{
    sprite.Read(buffer, version);
    colour = sprite.colour;
    alpha = sprite.alpha;
    return !buffer.Failed();
}

bool LineComponent::Decode(PacketT& buffer, int32_t)
{
    lineWidth = buffer.ReadU8();
    colour = buffer.ReadU32();
    mirrored = ReadBool(buffer);
    return !buffer.Failed();
}

ButtonData::ButtonData(void* owner_, uint16_t kind_) : ObjectShowing(owner_, kType, kind_)
{
    // Decode reads no value for this member, so what is set here outlasts it.
    stopsHoverBelow = 1;
    textStyle.alignX = 1;
    textStyle.alignY = 1;
}

bool ButtonData::Decode(PacketT& buffer, int32_t version)
{
    active = ReadBool(buffer) ? 1 : 0;
    toggleMode = ReadBool(buffer);
    pressMode = buffer.ReadU8();
    showObjectIcon = ReadBool(buffer);
    nameTextFlag = ReadBool(buffer);
    for (uint8_t& inset : insets) {
        inset = buffer.ReadU8();
    }
    // Alpha comes before colour in this block, the reverse of the rectangle's order.
    alpha = ReadTransparency(buffer);
    colour = buffer.ReadU32();
    sprite.Read(buffer, version);
    textStyle.Read(buffer, version);
    return !buffer.Failed();
}

void ButtonData::SetToggled(bool value)
{
    // Outside toggle mode the call changes nothing, not even for false.
    if (toggleMode) toggled = value;
}

bool StackLayoutData::Decode(PacketT& buffer, int32_t)
{
    scrollWidth = buffer.ReadU16();
    scrollHeight = buffer.ReadU16();
    vertical = ReadBool(buffer);
    spacing = buffer.ReadU8();
    return !buffer.Failed();
}

CheckBoxData::CheckBoxData(void* owner_, uint16_t kind_) : Component(owner_, kType, kind_) { stopsHoverBelow = 1; }

bool CheckBoxData::Decode(PacketT& buffer, int32_t version)
{
    active = ReadBool(buffer) ? 1 : 0;
    // Goes through the virtual setter so that a derived class sees the change. At this point the
    // box, colour and style members below still hold their earlier values.
    SetChecked(ReadBool(buffer));
    // Signed, so that the default -1 can also come from the block: the byte 0xFF gives -1.
    boxSide = buffer.ReadI8();
    boxSize = buffer.ReadU8();
    alpha = ReadTransparency(buffer);
    colour = buffer.ReadU32();
    sprite.Read(buffer, version);
    textStyle.Read(buffer, version);
    return !buffer.Failed();
}

InputFieldData::InputFieldData(void* owner_, uint16_t kind_) : Component(owner_, kType, kind_) { stopsHoverBelow = 1; }

int32_t InputFieldData::LimitLength(int32_t length)
{
    // Zero has to be tested first, or it would pass through as a length of 0. Examples: 0 gives
    // 255, 2499 stays, 65535 and -1 give 2500.
    if (length == 0) return kDefaultMaxLength;
    return length < 0 || length >= kMaxLengthLimit ? kMaxLengthLimit : length;
}

void InputFieldData::SetInputMode(int32_t option, int32_t mode, int32_t length)
{
    // The parameters run option, mode, while the block in Decode has the mode first.
    inputOption = option;
    inputMode = mode;
    maxLength = LimitLength(length);
}

bool InputFieldData::Decode(PacketT& buffer, int32_t version)
{
    active = ReadBool(buffer) ? 1 : 0;
    inputMode = buffer.ReadU8();
    inputOption = buffer.ReadU8();
    maxLength = LimitLength(buffer.ReadU16());
    // Before version 7 the byte is absent and the next one is already the transparency, so it must
    // not be read; the member then keeps its value.
    if (version >= 7) {
        ignoreArrowKeys = buffer.ReadU8();
    }
    alpha = ReadTransparency(buffer);
    colour = buffer.ReadU32();
    background.Read(buffer, version);
    textStyle.Read(buffer, version);
    scrollBar.Read(buffer, version);
    return !buffer.Failed();
}

bool GridLayoutData::Decode(PacketT& buffer, int32_t)
{
    scrollWidth = buffer.ReadU16();
    scrollHeight = buffer.ReadU16();
    spacing = buffer.ReadU8();
    gridWidth = buffer.ReadU16();
    gridHeight = buffer.ReadU16();
    fixedCellSize = ReadBool(buffer);
    return !buffer.Failed();
}

}  // namespace mrv
