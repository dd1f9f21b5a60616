// The shared list fields of the record decoders.
#include "client/config/records/RecordLists.h"

namespace mrv {

void ReadColourPairs(PacketT& buffer, Array<uint16_t>& find, Array<uint16_t>& replace)
{
    const int32_t count = ReadU8(buffer);
    // Two 16-bit values make 4 bytes a pair, so a count of 3 needs 12 bytes left. On refusal both
    // arrays keep their earlier contents.
    if (!CountFits(buffer, uint64_t(count), 4)) {
        return;
    }
    // Both arrays get the same length, because find[i] belongs with replace[i].
    RenewArray(find, size_t(count));
    RenewArray(replace, size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        find[size_t(i)] = uint16_t(ReadU16(buffer));
        replace[size_t(i)] = uint16_t(ReadU16(buffer));
    }
}

void ReadByteList(PacketT& buffer, Array<uint8_t>& list)
{
    const int32_t count = ReadU8(buffer);
    // The check precedes RenewArray, so a refused count does not clear the list.
    if (!CountFits(buffer, uint64_t(count), 1)) {
        return;
    }
    RenewArray(list, size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        list[size_t(i)] = uint8_t(ReadU8(buffer));
    }
}

}  // namespace mrv
