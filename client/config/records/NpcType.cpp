// The NPC record decoder and its post-decode step.
#include "client/config/records/NpcType.h"

#include <bit>
#include <string_view>

#include "client/config/LaunchModeDescriptor.h"
#include "client/config/NpcTypeList.h"
#include "client/config/RecordFields.h"
#include "client/config/TypeList.h"
#include "client/config/records/RecordLists.h"

namespace mrv {

namespace {

// Decodes an NPC record one opcode at a time and then works out what depends on the whole record.
// The constructor presets the examine option in the list's language, DecodeOpcode fills the fields
// and passes the longer layouts to helpers, and PostDecode settles the mode flag and sorts the
// options into attack, examine and first other. PostDecode must therefore run after the last
// opcode. Several helpers read into locals and store only once the read has succeeded, so a
// truncated buffer leaves the earlier values in place.
constexpr const char* kAttack[NpcType::kLanguageCount] = {"Attack", "Angreifen", "Attaquer", "Atacar", "", "", "Atacar"};
// Indexed by language like the attack texts. Languages 4 and 5 have empty texts, which Matches
// never accepts, so there a non-empty option can only count as the first option.
constexpr const char* kExamine[NpcType::kLanguageCount] = {"Examine", "Untersuchen", "Examiner", "Examinar",
                                                           "",        "",            "Examinar"};

// Language 0 stands in when there is no list or the list has no language index.
int32_t LanguageOf(const TypeList* list)
{
    const int32_t* language = list != nullptr ? list->LanguageIndex() : nullptr;
    return language != nullptr ? *language : 0;
}

// A count byte, then count big-smart model ids.
void ReadModels(PacketT& buffer, Array<int32_t>& models)
{
    const int32_t count = ReadU8(buffer);
    // A rejected count leaves the earlier list untouched.
    if (!CountFits(buffer, uint64_t(count), 2)) {
        return;
    }
    RenewArray(models, size_t(count));
    for (int32_t& id : models) {
        id = ReadBigSmart(buffer);
    }
}

// An option matches a table text byte for byte; an empty option is no option and matches none.
bool Matches(const ByteString& option, const char* text)
{
    return !option.Empty() && option.View() == std::string_view(text);
}

}  // namespace

// Option 5 is preset here and no opcode replaces it: 30 to 34 and 150 to 154 reach only options 0
// to 4.
NpcType::NpcType(TypeList* list, int32_t id) : DefinitionType(list, id)
{
    const char* examine = ExamineText(LanguageOf(list));
    options[5].Assign(examine, std::char_traits<char>::length(examine));
}

NpcType::~NpcType() = default;

// A language outside the table falls back to entry 0, the English text.
const char* NpcType::AttackText(int32_t language)
{
    return kAttack[language >= 0 && language < kLanguageCount ? language : 0];
}

const char* NpcType::ExamineText(int32_t language)
{
    return kExamine[language >= 0 && language < kLanguageCount ? language : 0];
}

// Only an NpcTypeList whose decoder flag is off gives false; a record without a list, or with a
// list of another type, keeps its options.
bool NpcType::OptionFlag() const
{
    const auto* list = dynamic_cast<const NpcTypeList*>(List());
    return list == nullptr || list->DecoderFlag();
}

// The six slots are created on first use, so a record without such opcodes keeps an empty array.
// slot is not checked and must be 0 to 5. Opcodes 137 and 171 both write slot 1, and the later one
// wins.
void NpcType::SetIdSlot(size_t slot, int32_t value)
{
    if (idSlots.Empty()) {
        RenewArray(idSlots, 6);
        for (int32_t& v : idSlots) v = -1;
    }
    idSlots[slot] = value;
}

// The file holds count + 1 ids, and the fallback is stored behind them. A count of 2 gives four
// entries: ids at 0 to 2 and the fallback at 3, which is -1 for opcode 106. The fallback precedes
// the count in the file, so it has to be read first.
void NpcType::DecodeVariants(PacketT& buffer, bool withDefault)
{
    const int32_t varBit = ReadU16OrNone(buffer);
    const int32_t var = ReadU16OrNone(buffer);
    const int32_t fallback = withDefault ? ReadU16OrNone(buffer) : -1;
    const int32_t count = ReadSmart(buffer);
    if (buffer.Failed() || !CountFits(buffer, uint64_t(count) + 1, 2)) {
        return;
    }
    variantVarBit = varBit;
    variantVar = var;
    RenewArray(variants, size_t(count) + 2);
    for (int32_t i = 0; i <= count; ++i) {
        variants[size_t(i)] = ReadU16OrNone(buffer);
    }
    variants[size_t(count) + 1] = fallback;
}

// Bit j of the mask says whether entry j is present in the file. Mask 5 (binary 101) gives three
// entries: 0 and 2 are read, and 1 is filled with -1. A mask of 0 empties both lists.
void NpcType::DecodeIconDefaults(PacketT& buffer)
{
    const uint32_t mask = uint32_t(ReadU8(buffer));
    if (buffer.Failed()) {
        return;
    }
    const size_t length = size_t(std::bit_width(mask));
    pairedIds.Clear();
    pairedValues.Clear();
    for (size_t j = 0; j < length && !buffer.Failed(); ++j) {
        if (((mask >> j) & 1u) != 0) {
            const int32_t id = ReadBigSmart(buffer);
            pairedIds.PushBack(id);
            pairedValues.PushBack(ReadSmartMinusOne(buffer));
        } else {
            pairedIds.PushBack(-1);
            pairedValues.PushBack(-1);
        }
    }
}

// Offsets are matched to the body models known at this moment, so opcode 1 has to come before
// opcode 121 for them to be stored.
void NpcType::DecodeOffsets(PacketT& buffer)
{
    const int32_t count = ReadU8(buffer);
    if (!CountFits(buffer, uint64_t(count), 4)) {
        return;
    }
    const size_t models = bodyModels.Count();
    // Trimmed before the append below, because the unsigned subtraction there would wrap if the
    // list were longer than the models.
    while (bodyModelOffsets.Size() > models) {
        bodyModelOffsets.Erase(bodyModelOffsets.Size() - 1);
    }
    bodyModelOffsets.AppendZeros(models - bodyModelOffsets.Size());
    for (int32_t i = 0; i < count; ++i) {
        // All four bytes are read even for an index that is then ignored, which keeps the
        // following entries aligned.
        const size_t index = size_t(ReadU8(buffer));
        const float x = float(ReadS8(buffer));
        const float y = float(ReadS8(buffer));
        const float z = float(ReadS8(buffer));
        // The list holds one entry per body model; an index past them names no model.
        if (index < models) {
            bodyModelOffsets[index] = Float3{x, y, z};
        }
    }
}

const ArchiveStatus* NpcType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: ReadModels(buffer, bodyModels); break;
    case 2: (void)ReadString(buffer, name); break;
    case 12: size = ReadU8(buffer); break;
    case 30: case 31: case 32: case 33: case 34:
        (void)ReadString(buffer, options[size_t(opcode - 30)]);
        break;
    case 39:
    // The product lies between -640 and 635, so it fits 16 bits.
    case 101: value39 = int16_t(ReadS8(buffer) * 5); break;
    case 40: ReadColourPairs(buffer, recolourFind, recolourReplace); break;
    case 41: ReadColourPairs(buffer, retextureFind, retextureReplace); break;
    case 42: ReadByteList(buffer, byteList42); break;
    case 44: ReadSlotMap(buffer, recolourSlots, -1); break;
    case 45: ReadSlotMap(buffer, retextureSlots, -1); break;
    case 60: ReadModels(buffer, headModels); break;
    case 93: flag93 = false; break;
    case 95: value95 = ReadU16(buffer); break;
    case 97: {
        // 128 in the file means a scale of 1.0, and 64 means 0.5. This opcode sets the first and
        // third axes together; opcode 98 sets the second.
        const float s = float(ReadU16(buffer)) / 128.0f;
        scale[0] = s;
        scale[2] = s;
        break;
    }
    case 98: scale[1] = float(ReadU16(buffer)) / 128.0f; break;
    case 99: flag99 = true; break;
    // Shifts the signed byte to the range -64 to 191.
    case 100: lightnessFactor = int16_t(ReadS8(buffer) + 64); break;
    case 102: DecodeIconDefaults(buffer); break;
    case 103: turnAngle = ReadU16(buffer); break;
    case 106: DecodeVariants(buffer, false); break;
    case 107: flag107 = false; break;
    case 109: flag109 = false; break;
    case 111: flag111 = false; break;
    case 113: (void)buffer.Skip(4); break;
    case 114: (void)buffer.Skip(2); break;
    case 118: DecodeVariants(buffer, true); break;
    case 119: value119 = ReadU8(buffer); break;
    case 121: DecodeOffsets(buffer); break;
    case 123: value123 = ReadU16(buffer); break;
    case 125: value125 = float(ReadS8(buffer)); break;
    case 127: moveAnimSet = ReadU16(buffer); break;
    case 128: {
        // Bytes 0 to 2 (positions 1 to 3); any other byte keeps the class it had.
        const int32_t b = ReadU8(buffer);
        if (!buffer.Failed() && b <= 2) class128 = EnumConstantsMinus1To3At(b + 1);
        break;
    }
    case 134: {
        // Held in locals until the last byte has been read. The flag ends up true when at least
        // one of the four ids is not -1.
        int32_t values[4];
        for (int32_t& v : values) v = ReadU16OrNone(buffer);
        const int32_t b = ReadU8(buffer);
        if (buffer.Failed()) break;
        flag134 = false;
        for (int i = 0; i < 4; ++i) {
            values134[i] = values[i];
            flag134 = flag134 || values[i] != -1;
        }
        byte134 = b;
        break;
    }
    case 137: {
        const int32_t value = ReadU16(buffer);
        if (buffer.Failed()) break;
        value137 = value;
        SetIdSlot(1, value);
        break;
    }
    case 138: overlayIconId = ReadBigSmart(buffer); break;
    case 139: value139 = ReadBigSmart(buffer); break;
    case 140: value140 = ReadU8(buffer); break;
    case 141: flag141 = true; break;
    case 142: value142 = ReadU16(buffer); break;
    case 143: flag143 = true; break;
    case 150: case 151: case 152: case 153: case 154: {
        ByteString& option = options[size_t(opcode - 150)];
        (void)ReadString(buffer, option);
        // The string is read in either case so the buffer moves past it. Clearing also drops a
        // text that opcodes 30 to 34 put into the same option earlier.
        if (!OptionFlag()) option.Clear();
        break;
    }
    case 155:
        for (uint8_t& b : colourBlend) b = uint8_t(ReadU8(buffer));
        break;
    case 158: modeFlag = 1; break;
    case 159: modeFlag = 0; break;
    case 160: {
        const int32_t count = ReadU8(buffer);
        if (!CountFits(buffer, uint64_t(count), 2)) break;
        RenewArray(idList160, size_t(count));
        for (int32_t& id : idList160) id = ReadU16(buffer);
        break;
    }
    case 163: size1Override = ReadU8(buffer); break;
    case 164:
        pair164[0] = ReadU16(buffer);
        pair164[1] = ReadU16(buffer);
        break;
    case 165: value165 = ReadU8(buffer); break;
    case 168: value168 = ReadU8(buffer); break;
    case 169: flag169 = false; break;
    case 170: case 171: case 172: case 173: case 174: case 175: {
        const int32_t value = ReadU16(buffer);
        if (!buffer.Failed()) SetIdSlot(size_t(opcode - 170), value);
        break;
    }
    case 178: flag178 = false; break;
    case 179: {
        int32_t s[6];
        for (int32_t& v : s) v = ReadSignedSmart(buffer);
        if (buffer.Failed()) break;
        // Negated as floats, so a 0 becomes -0.0.
        auto box = std::make_unique<NpcBoundingBox>();
        // The second and fifth values change rows as they are negated, because negation reverses
        // their order. Values 1, 2, 3, 4, 5, 6 give the rows {1, -5, 3, 0} and {4, -2, 6, -1}.
        box->rows[0][0] = float(s[0]);
        box->rows[0][1] = -float(s[4]);
        box->rows[0][2] = float(s[2]);
        box->rows[0][3] = 0.0f;
        box->rows[1][0] = float(s[3]);
        box->rows[1][1] = -float(s[1]);
        box->rows[1][2] = float(s[5]);
        box->rows[1][3] = -1.0f;
        bounds = std::move(box);
        break;
    }
    case 180: value180 = ReadU8(buffer) * 20; break;
    case 181:
        pair181[0] = ReadU16(buffer);
        pair181[1] = ReadU8(buffer);
        break;
    case 182: flag182 = true; break;
    case 184: value184 = ReadU8(buffer); break;
    // The one case that passes on a status of its own instead of ending in Ready.
    case 249: return DecodeParams(buffer);
    default:
        // 183 and every opcode not named above have no fields.
        break;
    }
    return ArchiveStatus::Ready;
}

void NpcType::PostDecode()
{
    // -1 means that neither opcode 158 nor 159 set the flag; only then does the launch mode
    // decide, with 0 when there is no list.
    if (modeFlag == -1) {
        modeFlag = List() != nullptr && IsLiveLaunchMode(List()->LaunchMode()) ? 1 : 0;
    }
    const int32_t language = LanguageOf(List());
    const char* attack = AttackText(language);
    const char* examine = ExamineText(language);
    for (int32_t i = 0; i < kOptionCount; ++i) {
        const ByteString& option = options[size_t(i)];
        // Each option fills at most one index, and the first match wins. In English, "Talk-to",
        // "Attack", "Examine", "Trade" give first 0, attack 1 and examine 2, and "Trade" sets
        // nothing. A second "Attack" would be treated as an ordinary option.
        if (attackOptionIndex == kNoOption && Matches(option, attack)) {
            attackOptionIndex = i;
        } else if (examineOptionIndex == kNoOption && Matches(option, examine)) {
            examineOptionIndex = i;
        } else if (firstOptionIndex == kNoOption && !option.Empty()) {
            firstOptionIndex = i;
        }
    }
}

}  // namespace mrv
