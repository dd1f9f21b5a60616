// The quest definition decoder.
#include "client/config/records/QuestType.h"

#include "client/config/RecordFields.h"

namespace mrv {

namespace {

// The count byte, then count entries of at least bytesEach bytes, the list reset first.
template <typename T>
bool StartList(PacketT& buffer, Array<T>& list, uint64_t bytesEach, int32_t& count)
{
    count = ReadU8(buffer);
    // Tested before the list is touched, so a count that does not fit leaves the former entries in
    // place.
    if (buffer.Failed() || !CountFits(buffer, uint64_t(count), bytesEach)) {
        return false;
    }
    (void)list.Resize(0, 0);
    (void)list.Resize(size_t(count), kArrayReallocate);
    return true;
}

template <typename T>
void ReadProgress(PacketT& buffer, Array<T>& list)
{
    int32_t count = 0;
    // Ten bytes per entry: a two-byte id and two four-byte values.
    if (!StartList(buffer, list, 10, count)) return;
    for (T& entry : list) {
        // The braces matter: they evaluate the reads from left to right, in stream order, which
        // call arguments in parentheses would not guarantee.
        entry = T{ReadU16(buffer), ReadS32(buffer), ReadS32(buffer)};
    }
}

template <typename T>
void ReadRequirements(PacketT& buffer, Array<T>& list)
{
    int32_t count = 0;
    // Three four-byte numbers and at least one byte for the text.
    if (!StartList(buffer, list, 13, count)) return;
    for (T& entry : list) {
        const int32_t id = ReadS32(buffer);
        const int32_t min = ReadS32(buffer);
        const int32_t max = ReadS32(buffer);
        // Stored before the text is read, so an entry whose text is cut still has its id and
        // range.
        entry = T{id, min, max, std::string()};
        if (!ReadString(buffer, entry.text)) return;
    }
}

}  // namespace

MapPosition QuestType::UnpackPosition(int32_t packed)
{
    // Handled apart, because the masks below would turn -1 into level 3, x 16383, z 16383.
    if (packed == -1) {
        return MapPosition{};
    }
    const uint32_t bits = uint32_t(packed);
    // For example, 320867456 is level 1, x 3200, z 3200: 1 * 2^28 + 3200 * 2^14 + 3200. The top
    // two bits are ignored.
    return MapPosition{int32_t((bits >> 28) & 0x3), int32_t((bits >> 14) & 0x3FFF), int32_t(bits & 0x3FFF)};
}

const ArchiveStatus* QuestType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    int32_t count = 0;
    switch (opcode) {
    case 1: (void)ReadOptionalString(buffer, name); break;
    case 2: (void)ReadOptionalString(buffer, secondName); break;
    case 3: ReadProgress(buffer, varProgress); break;
    case 4: ReadProgress(buffer, varBitProgress); break;
    case 5: auxId = ReadU16(buffer); break;
    case 6: scriptValueA = ReadU8(buffer); break;
    case 7: scriptValueB = ReadU8(buffer); break;
    case 8: scriptFlag = true; break;
    case 9: points = ReadU8(buffer); break;
    case 10:
        if (!StartList(buffer, positions, 4, count)) break;
        for (MapPosition& p : positions) p = UnpackPosition(ReadS32(buffer));
        break;
    case 12: {
        const int32_t packed = ReadS32(buffer);
        // A cut read keeps the position the record had.
        if (!buffer.Failed()) position = UnpackPosition(packed);
        break;
    }
    case 13:
        if (!StartList(buffer, prerequisiteQuests, 2, count)) break;
        for (uint16_t& quest : prerequisiteQuests) quest = uint16_t(ReadU16(buffer));
        break;
    case 14:
        if (!StartList(buffer, statRequirements, 2, count)) break;
        for (QuestStatRequirement& r : statRequirements) {
            const int32_t stat = ReadU8(buffer);
            r = QuestStatRequirement{stat, ReadU8(buffer)};
        }
        break;
    case 15: requiredPoints = ReadU16(buffer); break;
    case 17: linkedId = ReadBigSmart(buffer); break;
    case 18: ReadRequirements(buffer, varRequirements); break;
    case 19: ReadRequirements(buffer, varBitRequirements); break;
    // The only opcode whose status comes from the call; the others end in Ready.
    case 249: return DecodeParams(buffer);
    default:
        // 11, 16 and the opcodes this record does not know have no fields.
        break;
    }
    return ArchiveStatus::Ready;
}

void QuestType::PostDecode()
{
    // Done after decoding because the two names may come in either order. An empty second name in
    // the record is treated like an absent one.
    if (secondName.empty()) {
        secondName = name;
    }
}

}  // namespace mrv
