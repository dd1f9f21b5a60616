// The component record layout, field by field.
#include "client/ui/components/ComponentRecord.h"

#include <algorithm>

#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

namespace {

// Decodes one component record in a single forward pass over the packet, so fields must be read in
// layout order and an unwanted one still has to be consumed. The caller reads the header, makes a
// component for its type and kind, then hands both to ReadComponentRecordBody, which runs the
// helpers in record order. The version decides which fields are present. The counted loops stop
// early on a failed packet, and both entry points report the failure through their result.
constexpr uint32_t kTargetBits = 0x3F800;  // bits 11..17

// Trims spaces and tabs at both ends.
std::string Trimmed(std::string text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    size_t last = text.size();
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

int32_t ReadU24(PacketT& file)
{
    // Read in a statement of its own because C++ does not fix the order in which the operands of |
    // are evaluated. A high byte of 1 followed by the word 2 gives 65538; the result is never
    // negative.
    const uint32_t high = file.ReadU8();
    return int32_t(high << 16 | file.ReadU16());
}

// Option key records up to a 0 byte. A slot nibble of 0 or above 11 is consumed and ignored.
void ReadOptionKeys(PacketT& file, Component& component)
{
    auto table = std::make_unique<OpKeyTable>();
    bool anyKey = false;
    while (!file.Failed()) {
        const uint8_t head = file.ReadU8();
        if (head == 0) break;
        const uint8_t low = file.ReadU8();
        const int8_t keyCode = file.ReadI8();
        const int8_t modifiers = file.ReadI8();
        // The high nibble is the slot plus one, the low nibble the top of a 12-bit interval: head
        // 0x21 with low 0x2C is slot 1, interval 300. All four bytes are read before the slot test
        // so that an ignored record leaves the next one aligned. Repeated slots add keys, and the
        // last interval wins.
        const int32_t slot = (head >> 4) - 1;
        if (slot < 0 || slot >= OpKeyTable::kSlotCount) continue;
        const int32_t interval = (head & 0x0F) << 8 | low;
        table->repeatInterval[slot] = interval == 4095 ? -1 : interval;
        table->keyCodes[slot].push_back(keyCode);
        table->modifierMasks[slot].push_back(modifiers);
        anyKey = anyKey || keyCode != 0;
    }
    // A table whose key codes are all 0 is dropped, and the component's opKeys stays as it was.
    if (anyKey && !file.Failed()) {
        table->retained = 1;
        component.opKeys = std::move(table);
    }
}

void ReadOptions(PacketT& file, Component& component)
{
    blocks::ReadString(file, component.opBase);
    const uint8_t countByte = file.ReadU8();
    component.opTexts.clear();
    for (uint8_t i = 0; i < (countByte & 0x0F) && !file.Failed(); ++i) {
        std::string text;
        blocks::ReadString(file, text);
        component.opTexts.push_back(Trimmed(std::move(text)));
    }
    // The low nibble counts the texts, the high nibble announces up to two cursor pairs: 0x23 is
    // three texts and two pairs. A first pair with index 4 makes five entries, the first four -1.
    if ((countByte >> 4) != 0) {
        const uint8_t index = file.ReadU8();
        const uint16_t cursor = file.ReadU16();
        component.opCursors.assign(size_t(index) + 1, -1);
        component.opCursors[index] = cursor;
    }
    if (countByte > 0x1F) {
        const uint8_t index = file.ReadU8();
        const uint16_t cursor = file.ReadU16();
        // An index past the first pair's entries grows the list.
        if (index >= component.opCursors.size()) component.opCursors.resize(size_t(index) + 1, -1);
        component.opCursors[index] = cursor;
    }
    blocks::ReadString(file, component.bit0OpText);
}

void ReadParameters(PacketT& file, Component& component)
{
    const uint8_t ints = file.ReadU8();
    for (uint8_t i = 0; i < ints && !file.Failed(); ++i) {
        const int32_t key = ReadU24(file);
        Variant value;
        value.SetInt(file.ReadI32());
        component.SetParam(key, std::move(value));
    }
    const uint8_t strings = file.ReadU8();
    for (uint8_t i = 0; i < strings && !file.Failed(); ++i) {
        const int32_t key = ReadU24(file);
        std::string text;
        // Only a marker byte of 0 is followed by a string; for other values the parameter is
        // stored with empty text.
        if (file.ReadU8() == 0) blocks::ReadString(file, text);
        Variant value;
        value.AssignString(text);
        component.SetParam(key, std::move(value));
    }
}

void ReadHooks(PacketT& file, int32_t version, Component& component)
{
    auto table = std::make_unique<ComponentHooks>();
    bool any = false;
    for (uint8_t hook : kRecordHookOrder) {
        if (hook == 39 && version < 0) continue;
        if (hook >= 50 && version < 6) continue;
        // ReadHook stands left of || so that it runs for every hook present in the layout; the
        // other way round, the first hit would leave the later entries unread.
        any = table->ReadHook(hook, file) || any;
    }
    for (int32_t list = 0; list < 5; ++list) {
        const uint8_t count = file.ReadU8();
        for (uint8_t i = 0; i < count && !file.Failed(); ++i) table->triggerLists[list].PushBack(file.ReadI32());
    }
    // Without a single hook entry the whole table goes, including trigger lists just read.
    if (any) component.hooks = std::move(table);
}

}  // namespace

bool ReadComponentRecordHeader(PacketT& file, ComponentRecordHeader& header)
{
    const uint8_t version = file.ReadU8();
    header.version = version == 255 ? -1 : version;
    const uint8_t typeAndName = file.ReadU8();
    // Bit 7 announces a name: 0x85 is type 5 with a name, 0x05 the same type without one.
    header.type = typeAndName & 0x7F;
    header.name.clear();
    if ((typeAndName & 0x80) != 0) blocks::ReadString(file, header.name);
    header.kind = file.ReadU16();
    return !file.Failed();
}

bool ReadComponentRecordBody(PacketT& file, const ComponentRecordHeader& header, Component& c)
{
    const int32_t version = header.version;
    c.name = header.name;
    c.baseX = file.ReadI16();
    c.baseY = file.ReadI16();
    c.baseWidth = file.ReadU16();
    c.baseHeight = file.ReadU16();
    c.widthMode = file.ReadU8();
    c.heightMode = file.ReadU8();
    c.xMode = file.ReadU8();
    c.yMode = file.ReadU8();
    if (c.widthMode == 4 || c.heightMode == 4) {
        c.aspectWidth = file.ReadU16();
        c.aspectHeight = file.ReadU16();
    }
    c.parentIndex = file.ReadU16();
    const uint8_t flags = file.ReadU8();
    c.hidden = flags & 1;
    if (version >= 0) c.stopsHoverBelow = (flags >> 1) & 1;
    if (file.Failed() || !c.Decode(file, version)) {
        return false;
    }
    if (version >= 6) {
        c.styleId = file.ReadI32();
        // Runs after Decode because the style's properties overwrite decoded members; styling
        // first would let the record's own values win.
        c.ApplyStyle();
        c.settings = file.ReadU32();
    } else {
        c.settings = uint32_t(ReadU24(file));
    }
    ReadOptionKeys(file, c);
    ReadOptions(file, c);
    c.dragThreshold = file.ReadU8();
    c.dragDelay = file.ReadU8();
    c.dragDrawMode = file.ReadU8();
    blocks::ReadString(file, c.targetVerb);
    // The three target fields exist only when one of these settings bits is set, so settings must
    // be read before this point.
    if ((c.settings & kTargetBits) != 0) {
        const uint16_t param = file.ReadU16();
        c.targetParam = param == 0xFFFF ? -1 : param;
        c.targetOptionCursor = file.ReadU16();
        c.targetModeCursor = file.ReadU16();
    }
    if (version >= 0) {
        c.hoverCursor = file.ReadU16();
        ReadParameters(file, c);
    }
    ReadHooks(file, version, c);
    return !file.Failed();
}

}  // namespace mrv
