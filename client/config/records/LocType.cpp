// The loc record decoder, its post-decode fix-ups, the animation pick and the model check.
#include "client/config/records/LocType.h"

#include <cmath>

#include "client/config/RecordFields.h"
#include "client/config/TypeList.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/RecordLists.h"
#include "core/random/RandomSource.h"

namespace mrv {

namespace {

// Fills a loc record from its opcodes, derives dependent fields in PostDecode, and then answers
// queries about animations, shapes, rotated sizes, placement and loaded models. DecodeOpcode
// passes the longer lists to helper methods, and all sound opcodes write to one settings object
// made on first need. PostDecode has to run after the last opcode, because it takes -1 in
// interactive and value75 to mean that no opcode set them. The list's option flag decides whether
// opcodes 150 to 154 keep their text and whether optionGate empties the options.
constexpr const char* kExamine[LocType::kLanguageCount] = {"Examine", "Untersuchen", "Examiner", "Examinar",
                                                           "",        "",            "Examinar"};

// Two whole numbers, then a factor in thousandths: 1500 gives 1.5. The caller tests the buffer
// before using the result.
void ReadCurve(PacketT& buffer, float (&curve)[3])
{
    curve[0] = float(ReadU16(buffer));
    curve[1] = float(ReadU16(buffer));
    curve[2] = float(ReadU16(buffer)) * 0.001f;
}

}  // namespace

LocType::LocType(TypeList* list, int32_t id) : DefinitionType(list, id)
{
    // The language is looked up once, here, so a later change does not reach options[5]. Without a
    // list or an index, language 0 is used.
    const int32_t* language = list != nullptr ? list->LanguageIndex() : nullptr;
    const char* examine = ExamineText(language != nullptr ? *language : 0);
    options[5].Assign(examine, std::char_traits<char>::length(examine));
}

LocType::~LocType() = default;

// A language outside the table falls back to entry 0.
const char* LocType::ExamineText(int32_t language)
{
    return kExamine[language >= 0 && language < kLanguageCount ? language : 0];
}

bool LocType::OptionFlag() const
{
    // Game start-up sets the option flag, so a loc outside a LocTypeList decodes as there.
    const auto* list = dynamic_cast<const LocTypeList*>(List());
    return list == nullptr || list->OptionFlag();
}

// Any call creates the settings, so a record without sound opcodes keeps a null pointer. Testing
// the buffer before calling keeps a truncated opcode from creating them. Writes go to the shared
// object and are seen by every holder.
LocSoundSettings& LocType::Sound()
{
    if (!sound) {
        sound = LocSoundSettings::Create();
    }
    return *sound;
}

// Builds two parallel lists: shapes[i] is a shape and shapeModels[i] holds the model ids for it.
// An entry is a shape byte, a count byte and that many ids, so it takes at least two bytes, which
// is what the first count check relies on.
void LocType::DecodeModels(PacketT& buffer)
{
    const int32_t count = ReadU8(buffer);
    if (!CountFits(buffer, uint64_t(count), 2)) {
        return;
    }
    RenewArray(shapes, size_t(count));
    RenewArray(shapeModels, size_t(count));
    for (int32_t i = 0; i < count && !buffer.Failed(); ++i) {
        shapes[size_t(i)] = uint8_t(ReadU8(buffer));
        const int32_t models = ReadU8(buffer);
        // Checked before the allocation, so a count that the remaining bytes cannot hold never
        // sizes an array.
        if (!CountFits(buffer, uint64_t(models), 2)) {
            return;
        }
        Array<int32_t>& ids = shapeModels[size_t(i)];
        RenewArray(ids, size_t(models));
        for (int32_t m = 0; m < models; ++m) {
            ids[size_t(m)] = ReadBigSmart(buffer);
        }
    }
}

// Stores count + 1 ids and then the fallback in the last place: a count of 2 gives four entries,
// ids at 0 to 2 and the fallback at 3. The fallback comes before the count in the buffer, so it is
// read first and held. Without a default the last entry is -1.
void LocType::DecodeTransforms(PacketT& buffer, bool withDefault)
{
    transformVarBit = ReadU16OrNone(buffer);
    transformVar = ReadU16OrNone(buffer);
    const int32_t fallback = withDefault ? ReadBigSmart(buffer) : -1;
    const int32_t count = ReadSmart(buffer);
    if (buffer.Failed() || !CountFits(buffer, uint64_t(count) + 1, 2)) {
        return;
    }
    RenewArray(transformIds, size_t(count) + 2);
    for (int32_t i = 0; i <= count; ++i) {
        transformIds[size_t(i)] = ReadBigSmart(buffer);
    }
    transformIds[size_t(count) + 1] = fallback;
}

// Reads id and weight pairs, then rescales the weights to shares of 65535, the range PickAnimation
// draws from. Weights 1 and 3 become 16383 and 49151; each is rounded down, so the total may fall
// a little short. A byte weight times 65535 fits in 32 bits.
void LocType::DecodeAnimations(PacketT& buffer)
{
    const int32_t count = ReadU8(buffer);
    if (!CountFits(buffer, uint64_t(count), 3)) {
        return;
    }
    RenewArray(animations, size_t(count));
    uint32_t sum = 0;
    for (LocAnimation& animation : animations) {
        animation.id = ReadBigSmart(buffer);
        animation.weight = ReadU8(buffer);
        sum += uint32_t(animation.weight);
    }
    // Weights that add up to nothing stay 0 rather than dividing by zero.
    if (sum == 0) {
        return;
    }
    for (LocAnimation& animation : animations) {
        animation.weight = int32_t(uint32_t(animation.weight) * 65535u / sum);
    }
}

// An id of -1 changes nothing. A list of two or more animations only gets a new first id and keeps
// its weights; otherwise the list becomes this one entry, whose weight PickAnimation does not look
// at.
void LocType::SetSingleAnimation(int32_t id)
{
    if (id == -1) {
        return;
    }
    if (animations.Count() <= 1) {
        RenewArray(animations, 1);
        animations[0] = LocAnimation{id, 100};
    } else {
        animations[0].id = id;
    }
}

const ArchiveStatus* LocType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: DecodeModels(buffer); break;
    case 2: (void)ReadString(buffer, name); break;
    case 14: sizeX = ReadU8(buffer); break;
    case 15: sizeZ = ReadU8(buffer); break;
    case 17:
        // Opcodes 17 and 27 both write value27, so the later one in the record wins.
        value27 = 0;
        flag18 = false;
        break;
    case 18: flag18 = false; break;
    case 19: interactive = ReadU8(buffer); break;
    // The contour opcodes overwrite each other's mode. This one and 94 leave contourParameter
    // untouched, so a value from an earlier opcode remains.
    case 21: contourMode = 1; break;
    case 22: flag22 = true; break;
    case 24: SetSingleAnimation(ReadBigSmart(buffer)); break;
    case 27: value27 = 1; break;
    case 28: shapeOffset = int16_t(ReadU8(buffer) * 4); break;
    case 29: lightnessFactor = int16_t(ReadS8(buffer) + 64); break;
    // These reach options 0 to 4; options[5] holds the examine text from the constructor.
    case 30: case 31: case 32: case 33: case 34:
        (void)ReadString(buffer, options[size_t(opcode - 30)]);
        break;
    case 39: value39 = int16_t(ReadS8(buffer) * 5); break;
    case 40: ReadColourPairs(buffer, recolourFind, recolourReplace); break;
    case 41: ReadColourPairs(buffer, retextureFind, retextureReplace); break;
    case 42: ReadByteList(buffer, byteList42); break;
    case 44: ReadSlotMap(buffer, recolourSlots, -1); break;
    case 45: ReadSlotMap(buffer, retextureSlots, -1); break;
    case 62: flag62 = true; break;
    case 65: case 66: case 67:
        // 128 is a scale of 1.0.
        scale[opcode - 65] = float(ReadU16(buffer)) / 128.0f;
        break;
    case 69: flag69 = ReadU8(buffer) == 1; break;
    case 70: offset[0] = float(ReadS16(buffer) * 4); break;
    // Index 1 changes sign, unlike the other two: 10 is stored as -40.
    case 71: offset[1] = float(-(ReadS16(buffer) * 4)); break;
    case 72: offset[2] = float(ReadS16(buffer) * 4); break;
    case 73: flag73 = true; break;
    case 74: flag74 = true; break;
    case 75: value75 = ReadU8(buffer); break;
    case 77: DecodeTransforms(buffer, false); break;
    case 78: {
        const int32_t id = ReadU16(buffer);
        const int32_t radius = ReadU8(buffer);
        LocSoundSettings& s = Sound();
        s.soundId = id;
        s.radius = radius;
        break;
    }
    case 79: {
        const int32_t a = ReadU16(buffer);
        const int32_t b = ReadU16(buffer);
        const int32_t radius = ReadU8(buffer);
        const int32_t count = ReadU8(buffer);
        // Tested before Sound(), so a truncated opcode neither creates settings nor replaces the
        // old list.
        if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 2)) break;
        LocSoundSettings& s = Sound();
        s.intervalMin = a;
        s.intervalMax = b;
        s.radius = radius;
        RenewArray(s.soundList, size_t(count));
        for (int32_t i = 0; i < count; ++i) s.soundList[size_t(i)] = ReadU16(buffer);
        break;
    }
    case 81:
        contourMode = 2;
        contourParameter = ReadU8(buffer) * 256;
        break;
    case 82: flag82 = true; break;
    case 88: flag88 = false; break;
    case 89: flag89 = false; break;
    case 91: optionGate = true; break;
    case 92: DecodeTransforms(buffer, true); break;
    case 93:
        contourMode = 3;
        contourParameter = ReadU16(buffer);
        break;
    case 94: contourMode = 4; break;
    case 95:
        contourMode = 5;
        contourParameter = ReadS16(buffer);
        break;
    case 97: mapSpriteRotates = true; break;
    case 98: flag98 = true; break;
    case 101: mapSpriteRotationOffset = uint8_t(ReadU8(buffer)); break;
    case 102: mapSpriteId = ReadU16(buffer); break;
    case 104: {
        const int32_t volume = ReadU8(buffer);
        if (!buffer.Failed()) Sound().volume = volume;
        break;
    }
    case 105: flag105 = true; break;
    case 106: DecodeAnimations(buffer); break;
    case 107: mapElementId = ReadU16(buffer); break;
    case 150: case 151: case 152: case 153: case 154: {
        ByteString& option = options[size_t(opcode - 150)];
        (void)ReadString(buffer, option);
        // The string has to be read even when the flag is off, so that the buffer moves past it.
        // Clearing also removes text that opcodes 30 to 34 put in the same slot.
        if (!OptionFlag()) option.Clear();
        break;
    }
    case 160: {
        const int32_t count = ReadU8(buffer);
        if (!CountFits(buffer, uint64_t(count), 2)) break;
        RenewArray(idList160, size_t(count));
        for (int32_t i = 0; i < count; ++i) idList160[size_t(i)] = ReadU16(buffer);
        break;
    }
    case 162:
        contourMode = 3;
        // Same mode as opcode 93, but with a signed 32-bit parameter instead of an unsigned 16-bit
        // one.
        contourParameter = ReadS32(buffer);
        break;
    case 163:
        for (uint8_t& b : colourBlend) b = uint8_t(ReadU8(buffer));
        break;
    case 164: case 165: case 166:
        offset2[opcode - 164] = float(ReadS16(buffer));
        break;
    case 167: value167 = ReadU16(buffer); break;
    // Read only to step over the value; nothing is stored.
    case 170: case 171: (void)ReadSmart(buffer); break;
    case 173: {
        const int32_t low = ReadU16(buffer);
        const int32_t high = ReadU16(buffer);
        if (buffer.Failed()) break;
        LocSoundSettings& s = Sound();
        s.rateMin = low;
        s.rateMax = high;
        break;
    }
    case 178: {
        const int32_t distance = ReadU8(buffer);
        if (!buffer.Failed()) Sound().secondDistance = distance;
        break;
    }
    case 179: Sound().flag179 = true; break;
    case 186: value186 = ReadU8(buffer); break;
    case 188: flag188 = true; break;
    case 189: flag189 = true; break;
    case 190: case 191: case 192: case 193: case 194: case 195: {
        const int32_t value = ReadU16(buffer);
        if (buffer.Failed()) break;
        // The first of the six opcodes creates all entries as -1, which keeps an entry that was
        // not given distinct from a given 0.
        if (values190.Empty()) {
            RenewArray(values190, 6);
            for (int32_t& v : values190) v = -1;
        }
        values190[size_t(opcode - 190)] = value;
        break;
    }
    case 196: byte196 = uint8_t(ReadU8(buffer)); break;
    case 197: byte197 = uint8_t(ReadU8(buffer)); break;
    case 198: flag198 = true; break;
    case 199: flag199 = false; break;
    case 200: flag200 = true; break;
    case 201: {
        int32_t v[6];
        // Six numbers give the low corner and then the high corner. Index 1 is negated, which
        // reverses its order, so its minimum comes from v[4] and its maximum from v[1]: 0 to 100
        // becomes -100 to 0.
        for (int32_t& x : v) x = ReadSignedSmart(buffer);
        if (buffer.Failed()) break;
        bounds = std::make_unique<LocBounds>();
        bounds->min[0] = float(v[0]);
        bounds->min[1] = float(-v[4]);
        bounds->min[2] = float(v[2]);
        bounds->max[0] = float(v[3]);
        bounds->max[1] = float(-v[1]);
        bounds->max[2] = float(v[5]);
        break;
    }
    case 202: value202 = ReadU8(buffer); break;
    // The one opcode whose status comes from a helper; the others end in Ready.
    case 249: return DecodeParams(buffer);
    case 250: {
        const int32_t value = ReadU8(buffer);
        if (!buffer.Failed()) Sound().byte250 = value;
        break;
    }
    case 251: {
        const int32_t value = ReadU8(buffer);
        // Only 1 sets the flag; any other byte clears it.
        if (!buffer.Failed()) Sound().flag251 = value == 1;
        break;
    }
    case 252:
    case 255: {
        // Read into a local array first, so a truncated curve leaves the stored one whole.
        float curve[3];
        ReadCurve(buffer, curve);
        if (buffer.Failed()) break;
        float(&target)[3] = opcode == 252 ? Sound().curveA : Sound().curveB;
        for (int i = 0; i < 3; ++i) target[i] = curve[i];
        break;
    }
    case 253: {
        const int32_t value = ReadU8(buffer);
        if (!buffer.Failed()) Sound().byte253 = value;
        break;
    }
    case 254: {
        const int32_t value = ReadU8(buffer);
        if (!buffer.Failed()) Sound().flag254 = value == 1;
        break;
    }
    default:
        // Every other opcode has no fields.
        break;
    }
    return ArchiveStatus::Ready;
}

// Derives what the opcodes left open. The order of the steps matters, since later ones clear
// fields that earlier ones read.
void LocType::PostDecode()
{
    if (interactive == -1) {
        interactive = 0;
        // Without an explicit value, a loc is interactive if its only shape is 10 or if one of its
        // first five options has text. This is settled before the gate below can empty the
        // options.
        if (shapes.Count() == 1 && shapes[0] == 10) {
            interactive = 1;
        }
        for (int32_t i = 0; i < 5; ++i) {
            if (!options[size_t(i)].Empty()) interactive = 1;
        }
    }
    if (interactive > 0 || value186 == 0) {
        flag188 = true;
    }
    // Has to precede the flag74 step, which zeroes value27: with value27 at 1 and flag74 set,
    // value75 still becomes 1.
    if (value75 == -1) {
        value75 = value27 != 0 ? 1 : 0;
    }
    if (!OptionFlag() && optionGate) {
        RenewArray(idList160, 0);
        // Empties options[5] as well, so the examine step below is then skipped.
        for (auto& option : options) option.Clear();
    }
    if (!options[5].Empty()) {
        examineOnly = true;
        for (int32_t i = 0; i < 5; ++i) {
            if (!options[size_t(i)].Empty()) examineOnly = false;
        }
    }
    // Overrides opcodes 17, 18 and 27 in whatever order they came.
    if (flag74) {
        value27 = 0;
        flag18 = true;
    }
}

// With fewer than two animations no random number is drawn, so the thread's generator does not
// advance. The shift keeps the upper bits of the draw, since the overload uses 31.
int32_t LocType::PickAnimation() const
{
    if (animations.Count() < 2) {
        return PickAnimation(0);
    }
    return PickAnimation(GetThreadRandom().NextInt() >> 1);
}

int32_t LocType::PickAnimation(uint32_t draw) const
{
    if (animations.Empty()) {
        return -1;
    }
    if (animations.Count() == 1) {
        return animations[0].id;
    }
    // Scales the 31-bit draw to 0 to 65534.
    int64_t r = int64_t((uint64_t(draw & 0x7FFFFFFFu) * 65535u) >> 31);
    for (const LocAnimation& animation : animations) {
        // Walks the shares in order: with 16383 and 49151, an r of 16383 takes the first
        // animation, while 16384 leaves 1 and takes the second.
        if (animation.weight >= r) {
            return animation.id;
        }
        r -= animation.weight;
    }
    // Reached when r outlasts the weights, as it does for any r above 0 if all weights are 0.
    return -1;
}

// A false flag199 refuses every shape; shape 22 also needs flag88.
bool LocType::AcceptsShape(uint8_t shape) const
{
    if (!flag199) {
        return false;
    }
    return shape != 22 || flag88;
}

namespace {
// Takes rotations 0 to 3: masking out bit 1 leaves something only for 1 and 3.
bool IsOddRotation(int32_t rotation) { return (rotation & ~2) != 0; }
}  // namespace

// A quarter turn swaps the sides: a 2 by 3 loc measures 3 by 2 at rotation 1.
int32_t LocType::GetRotatedSizeX(int32_t rotation) const { return IsOddRotation(rotation) ? sizeZ : sizeX; }
int32_t LocType::GetRotatedSizeZ(int32_t rotation) const { return IsOddRotation(rotation) ? sizeX : sizeZ; }

// Works out the turn and shift for a placed shape. All three outputs are overwritten, and shapes
// without a case get only the quarter turns. Of scale, entries 0 and 2 are used.
void GetLocShapeTransform(float& angle, int32_t& x, int32_t& z, uint8_t shape, int32_t rotation, int32_t offset,
                          bool inner, const float (&scale)[3])
{
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kPi = 3.1415927f;
    constexpr float kQuarterPi = 0.7853982f;
    constexpr float kDiagonal = 180.992f;
    static constexpr int32_t kInnerX[4] = {1, -1, -1, 1};
    static constexpr int32_t kInnerZ[4] = {-1, -1, 1, 1};
    static constexpr int32_t kOuterX[4] = {1, 0, -1, 0};
    static constexpr int32_t kOuterZ[4] = {0, -1, 0, 1};
    // The tables have four entries: a larger rotation is read by its quarter turns.
    const size_t turn = size_t(rotation & 3);
    angle = float(rotation) * kHalfPi;
    x = 0;
    z = 0;
    if (shape <= 24) {
        const bool diagonal = shape == 6 || shape == 7 || shape == 8 || shape == 24;
        if (shape == 6 || (inner && (shape == 4 || shape == 7 || shape == 8 || shape == 24))) {
            // An offset of 16 gives 9 here and 17 in the shape 5 branch; 0 stands for 64 in both,
            // giving 33 and 65.
            const int32_t d = offset == 0 ? 33 : offset / 2 + 1;
            x = int32_t(float(kInnerX[turn] * d) * scale[0]);
            z = int32_t(float(kInnerZ[turn] * d) * scale[2]);
        } else if (shape == 5) {
            const int32_t d = offset == 0 ? 65 : offset + 1;
            x = int32_t(float(kOuterX[turn] * d) * scale[0]);
            z = int32_t(float(kOuterZ[turn] * d) * scale[2]);
        }
        if (diagonal) {
            if (shape == 7) {
                // Added before the sine and cosine, so the half turn also reverses the diagonal
                // shift.
                angle += kPi;
            }
            const float s = scale[0];
            const float c = std::cos(angle);
            const float n = std::sin(angle);
            // Adds to any inner shift made above. At rotation 0 and scale 1, shape 6 moves by 180
            // in x and -180 in z, truncated towards zero.
            x += int32_t(kDiagonal * s * c - kDiagonal * s * n);
            z += int32_t(-kDiagonal * s * c - kDiagonal * s * n);
            // Must follow the shift, which is computed from the angle without this eighth of a
            // turn.
            angle += kQuarterPi;
        }
    }
    // Shape 11 is turned but not shifted.
    if (shape == 11) {
        angle += kQuarterPi;
    }
}

// True when there is nothing to wait for: no models at all, or none listed for this shape. Without
// a list or a model archive the answer is false, since nothing can be looked up.
bool LocType::AreModelsLoaded(uint8_t shape) const
{
    if (shapeModels.Empty()) {
        return true;
    }
    // Shapes 23 and 24 use the models listed under 2 and 8.
    const uint8_t wanted = shape == 23 ? 2 : shape == 24 ? 8 : shape;
    if (List() == nullptr) {
        return false;
    }
    ArchiveSource& store = List()->Store();
    const ArchiveInfo* models = store.FindArchive(kModelArchive);
    if (models == nullptr) {
        return false;
    }
    const RequestClass* cls = ArchiveSource::ClassOf(*models);
    bool loaded = true;
    for (size_t i = 0; i < shapes.Count(); ++i) {
        if (shapes[i] != wanted) {
            continue;
        }
        for (int32_t id : shapeModels[i]) {
            // -1 stands for no model: there is nothing to load (the model build skips it too).
            if (id == -1) {
                continue;
            }
            if (store.GetFileStatus(*models, uint32_t(id), 0, cls, true) != ArchiveStatus::Ready) {
                // The loop carries on after a model that is not ready, so one call asks for the
                // status of every model the shape needs.
                loaded = false;
            }
        }
    }
    return loaded;
}

}  // namespace mrv
