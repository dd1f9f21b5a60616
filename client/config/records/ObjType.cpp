// The object record decoder, its fix-up and the template completion.
#include "client/config/records/ObjType.h"

#include <cstring>

#include "client/config/DefinitionLists.h"
#include "client/config/RecordFields.h"
#include "client/config/TypeList.h"
#include "client/config/records/RecordLists.h"

namespace mrv {

namespace {

// Builds an object record in stages and answers stack queries on it. The constructor seeds the
// option texts from the list, Decode runs the opcode loop that overwrites single fields, and
// PostDecode settles a flag that depends on two opcodes. ApplyTemplate later completes a record
// from two others, so both must already hold their decoded values. The stack and cursor arrays
// stay empty until an opcode needs them, and GetStackVariant reads that emptiness as having no
// variants.
void SetText(ByteString& text, const char* value) { text.Assign(value, std::strlen(value)); }

}  // namespace

ObjType::ObjType(TypeList* list, int32_t id) : DefinitionType(list, id)
{
    // The cast gives null for a null list as well as for a list of another kind, and the option
    // texts then keep their initial state. The defaults have to be in place before decoding
    // because opcodes 30-39 replace single entries.
    if (const auto* objects = dynamic_cast<const ObjTypeList*>(list)) {
        CopyGroundOptions(*objects);
        CopyInventoryOptions(*objects);
    }
}

ObjType::~ObjType() = default;

void ObjType::CopyGroundOptions(const ObjTypeList& list) { groundOptions = list.DefaultGroundOptions(); }

void ObjType::CopyInventoryOptions(const ObjTypeList& list) { inventoryOptions = list.DefaultInventoryOptions(); }

const ArchiveStatus* ObjType::Decode(PacketT& buffer)
{
    // The field starts as false, so a record that is never decoded stays false. Setting it after
    // the loop would undo opcode 15, which clears it.
    flag15 = true;
    return DefinitionType::Decode(buffer);
}

void ObjType::SetStackVariant(size_t slot, int32_t id, int32_t threshold)
{
    // Both arrays are created together, so testing one is enough. Their ten entries match opcodes
    // 100-109.
    if (stackIds.Empty()) {
        RenewArray(stackIds, 10);
        RenewArray(stackThresholds, 10);
    }
    stackIds[slot] = id;
    stackThresholds[slot] = threshold;
}

ObjType* ObjType::GetStackVariant(int32_t count)
{
    // Zero and negative counts also end here and give this record.
    if (count < 2 || stackIds.Empty()) {
        return this;
    }
    int32_t variant = -1;
    bool matched = false;
    // The loop has no early exit, so the highest matching slot wins, not the highest threshold.
    // With thresholds 2, 3, 4, 5 and a count of 4, slots 0 to 2 match and slot 2 is used. With
    // thresholds 5, 2 and a count of 6, slot 1 is used.
    for (size_t slot = 0; slot < stackIds.Count() && slot < stackThresholds.Count(); ++slot) {
        if (stackThresholds[slot] != 0 && count >= stackThresholds[slot]) {
            variant = stackIds[slot];
            matched = true;
        }
    }
    if (!matched) {
        return this;
    }
    auto* objects = dynamic_cast<TypeListImpl<ObjType>*>(List());
    if (objects == nullptr) {
        return nullptr;
    }
    return objects->Get(variant)->get();
}

void ObjType::SetCursor(Array<int32_t>& cursors, size_t count, size_t slot, int32_t value)
{
    // The first cursor read creates the whole array, and -1 marks the options whose opcode never
    // came. Later calls ignore count.
    if (cursors.Empty()) {
        RenewArray(cursors, count);
        for (int32_t& c : cursors) c = -1;
    }
    cursors[slot] = value;
}

const ArchiveStatus* ObjType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: model = ReadBigSmart(buffer); break;
    case 2: (void)ReadString(buffer, name); break;
    case 3: (void)ReadString(buffer, description); break;
    case 4: iconZoom = uint16_t(ReadU16(buffer)); break;
    case 5: iconAngleX = uint16_t(ReadU16(buffer)); break;
    case 6: iconAngleY = uint16_t(ReadU16(buffer)); break;
    case 7: iconOffsetX = ReadS16(buffer); break;
    case 8: iconOffsetY = ReadS16(buffer); break;
    // Opcode 165 writes the same field, so the later of the two in the data decides.
    case 11: stackMode = 1; break;
    case 12: cost = ReadS32(buffer); break;
    case 13: wornSlot = uint8_t(ReadU8(buffer)); break;
    case 14: wornSlot2 = uint8_t(ReadU8(buffer)); break;
    case 15: flag15 = false; break;
    case 16: members = true; break;
    // Set 0 takes its body models from opcodes 23, 24 and 78 and its head models from 90 and 92.
    // Set 1 uses 25, 26 and 79, then 91 and 93.
    case 23: worn[0].models[0] = ReadBigSmart(buffer); break;
    case 24: worn[0].models[1] = ReadBigSmart(buffer); break;
    case 25: worn[1].models[0] = ReadBigSmart(buffer); break;
    case 26: worn[1].models[1] = ReadBigSmart(buffer); break;
    case 27: wornSlot3 = uint8_t(ReadU8(buffer)); break;
    // These opcodes reach entries 0 to 4, so the sixth ground option keeps the list's default.
    case 30: case 31: case 32: case 33: case 34:
        (void)ReadString(buffer, groundOptions[size_t(opcode - 30)]);
        break;
    case 35: case 36: case 37: case 38: case 39:
        (void)ReadString(buffer, inventoryOptions[size_t(opcode - 35)]);
        break;
    case 40: ReadColourPairs(buffer, recolourFind, recolourReplace); break;
    case 41: ReadColourPairs(buffer, retextureFind, retextureReplace); break;
    case 42: ReadByteList(buffer, byteList42); break;
    case 43: {
        const int32_t colour = ReadS32(buffer);
        // A failed read leaves both fields alone. The separate flag is needed because 0 can be a
        // real colour as well as the initial value.
        if (buffer.Failed()) break;
        nameColour = colour;
        nameColourGiven = true;
        break;
    }
    case 44: ReadSlotMap(buffer, recolourSlots, uint8_t(255)); break;
    case 45: ReadSlotMap(buffer, retextureSlots, uint8_t(255)); break;
    case 65: flag65 = true; break;
    case 69: value69 = ReadS32(buffer); break;
    case 78: worn[0].models[2] = ReadBigSmart(buffer); break;
    case 79: worn[1].models[2] = ReadBigSmart(buffer); break;
    case 90: worn[0].models[3] = ReadBigSmart(buffer); break;
    case 91: worn[1].models[3] = ReadBigSmart(buffer); break;
    case 92: worn[0].models[4] = ReadBigSmart(buffer); break;
    case 93: worn[1].models[4] = ReadBigSmart(buffer); break;
    case 94: category = uint16_t(ReadU16(buffer)); break;
    case 95: iconAngleZ = uint16_t(ReadU16(buffer)); break;
    case 96: byte96 = uint8_t(ReadU8(buffer)); break;
    // Each pair has two opcodes of its own: 97 and 98 fill pair 0, 121 and 122 pair 1, 139 and 140
    // pair 2, 161 and 162 pair 3.
    case 97: templates[0].link = uint16_t(ReadU16(buffer)); break;
    case 98: templates[0].templateId = uint16_t(ReadU16(buffer)); break;
    case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 109: {
        const int32_t id = ReadU16(buffer);
        const int32_t threshold = ReadU16(buffer);
        // Both values are read before the check, so a truncated pair is never stored. Opcode 104
        // fills slot 4.
        if (!buffer.Failed()) SetStackVariant(size_t(opcode - 100), id, threshold);
        break;
    }
    case 110: case 111: case 112: {
        const int32_t value = ReadU16(buffer);
        if (buffer.Failed()) break;
        // The scale starts at zero, so the first of these opcodes sets all three axes to 1 before
        // its own is written. Opcode 111 alone with the value 64 gives 1, 0.5, 1, since 128 stands
        // for 1.0.
        if (!scaleGiven) {
            scale[0] = scale[1] = scale[2] = 1.0f;
            scaleGiven = true;
        }
        scale[opcode - 110] = float(value) * 0.0078125f;
        break;
    }
    case 113: lightnessOffset = int16_t(ReadS8(buffer)); break;
    // The product lies between -640 and 635, so it fits the 16-bit field.
    case 114: value114 = int16_t(ReadS8(buffer) * 5); break;
    case 115: byte115 = uint8_t(ReadU8(buffer)); break;
    case 121: templates[1].link = uint16_t(ReadU16(buffer)); break;
    case 122: templates[1].templateId = uint16_t(ReadU16(buffer)); break;
    case 125: case 126: {
        // The three values go through a local array so that a failed read cannot leave a
        // half-changed offset. A byte of -3 becomes -12, and opcode 126 writes worn set 1.
        float offset[3];
        for (float& o : offset) o = float(ReadS8(buffer) * 4);
        if (buffer.Failed()) break;
        for (int i = 0; i < 3; ++i) worn[opcode - 125].offset[i] = offset[i];
        break;
    }
    case 131: (void)ReadString(buffer, altDescription); break;
    case 132: {
        const int32_t count = ReadU8(buffer);
        // The check at two bytes per entry comes before the allocation, so a count that fails it
        // leaves the old list in place.
        if (!CountFits(buffer, uint64_t(count), 2)) break;
        RenewArray(idList132, size_t(count));
        for (int32_t& id : idList132) id = ReadU16(buffer);
        break;
    }
    case 134: byte134 = uint8_t(ReadU8(buffer)); break;
    case 139: templates[2].link = uint16_t(ReadU16(buffer)); break;
    case 140: templates[2].templateId = uint16_t(ReadU16(buffer)); break;
    case 142: case 143: case 144: case 145: case 146: {
        const int32_t value = ReadU16(buffer);
        // Five opcodes fill a six-entry array, so decoding leaves the last ground cursor at -1.
        if (!buffer.Failed()) SetCursor(groundCursors, 6, size_t(opcode - 142), value);
        break;
    }
    case 150: case 151: case 152: case 153: case 154: {
        const int32_t value = ReadU16(buffer);
        if (!buffer.Failed()) SetCursor(inventoryCursors, 5, size_t(opcode - 150), value);
        break;
    }
    case 156: flag156 = false; break;
    case 157: randomPlacement = true; break;
    case 161: templates[3].link = uint16_t(ReadU16(buffer)); break;
    case 162: templates[3].templateId = uint16_t(ReadU16(buffer)); break;
    case 163: countUnit = uint16_t(ReadU16(buffer)); break;
    case 164: (void)ReadString(buffer, altName); break;
    case 165: stackMode = 2; break;
    case 167: flag167 = true; break;
    case 168: flag168 = false; break;
    // Only this case can return something other than Ready. A failed read elsewhere shows in the
    // buffer, not in the status.
    case 249: return DecodeParams(buffer);
    default:
        // Every other opcode has no fields.
        break;
    }
    return ArchiveStatus::Ready;
}

void ObjType::PostDecode()
{
    // This must wait until all opcodes are read, because Decode sets flag15 at the start and
    // opcode 96 itself does not touch it.
    if (byte96 != 0) {
        flag15 = false;
    }
}

// The model and icon view come from t, while the name and members flag start from l. Fields that
// neither the common part nor the chosen case assigns keep this record's own values.
void ObjType::ApplyTemplate(int32_t mode, const ObjType& t, const ObjType& l, const char* optionText)
{
    model = t.model;
    iconZoom = t.iconZoom;
    iconAngleX = t.iconAngleX;
    iconAngleY = t.iconAngleY;
    iconAngleZ = t.iconAngleZ;
    iconOffsetX = t.iconOffsetX;
    iconOffsetY = t.iconOffsetY;
    iconOffsetZ = t.iconOffsetZ;
    name = l.name;
    members = l.members;
    // Outside mode 0 the model of t is combined with the colours and textures of l.
    const ObjType& colours = mode == 0 ? t : l;
    recolourFind = colours.recolourFind;
    recolourReplace = colours.recolourReplace;
    byteList42 = colours.byteList42;
    retextureFind = colours.retextureFind;
    retextureReplace = colours.retextureReplace;
    // SetText measures its argument with strlen, so a null text has to become an empty one first.
    const char* text = optionText != nullptr ? optionText : "";

    switch (mode) {
    case 0:
        cost = l.cost;
        stackMode = 1;
        // The link's flag167 forces the flag off; otherwise the link's own flag15 carries over.
        flag15 = l.flag167 ? false : l.flag15;
        break;
    case 3: {
        name = altName;
        // 65535 counts as -1 and a unit of 0 keeps the link's cost; 64-bit, so -2^31 / -1
        // cannot trap.
        const int64_t unit = l.countUnit == kNone16 ? -1 : int64_t(l.countUnit);
        // The division drops the remainder: a cost of 1000 with a unit of 30 gives 33. A unit of
        // -1 negates the cost.
        cost = unit == 0 ? l.cost : int32_t(int64_t(l.cost) / unit);
        stackMode = 1;
        flag65 = l.flag65;
        flag15 = l.flag15;
        category = t.category;
        groundCursors = t.groundCursors;
        inventoryCursors = t.inventoryCursors;
        // Clearing all five entries first leaves options 2 to 4 empty, so no list default or
        // decoded text survives beside the two set below.
        for (ByteString& option : inventoryOptions) option.Clear();
        // A record without a list, or a list without a language index, falls back to language 0.
        const int32_t* language = List() != nullptr ? List()->LanguageIndex() : nullptr;
        SetText(inventoryOptions[0], ObjTypeList::TextsOf(language != nullptr ? *language : 0).combine);
        SetText(inventoryOptions[4], text);
        break;
    }
    case 1:
    case 2:
        cost = 0;
        flag15 = false;
        stackMode = l.stackMode;
        wornSlot = l.wornSlot;
        wornSlot2 = l.wornSlot2;
        wornSlot3 = l.wornSlot3;
        worn[0] = l.worn[0];
        worn[1] = l.worn[1];
        category = l.category;
        byte115 = l.byte115;
        groundOptions = l.groundOptions;
        inventoryOptions = l.inventoryOptions;
        // This has to follow the copy of the link's options, which would otherwise overwrite it.
        // With a null optionText the fifth option ends up empty, even if the link has one.
        SetText(inventoryOptions[4], text);
        // Modes 0 and 3 leave this record's parameters as they are.
        SetParams(l.Params());
        flag168 = false;
        break;
    default:
        break;
    }
}

// Texts set by opcodes 30-39 or by a template are lost here, while the name, cost, models and
// cursors stay. Parameters also stay until DropParams is called.
void ObjType::StripMembersContent(const ObjTypeList& list)
{
    byte115 = 0;
    CopyGroundOptions(list);
    CopyInventoryOptions(list);
    flag65 = false;
    RenewArray(idList132, 0);
    flag15 = false;
}

}  // namespace mrv
