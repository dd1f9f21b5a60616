// Recolour tables and mask index lists.
#include "client/config/records/RecolourTables.h"

#include "client/config/RecordFields.h"

namespace mrv {

void ReadRecolourTable(PacketT& buffer, RecolourTable& table)
{
    const int32_t n = ReadU8(buffer);
    // The failure test comes first because a count from a failed read means nothing. Each pair
    // takes 4 bytes, so a count of 3 needs 12 bytes left.
    if (buffer.Failed() || !CountFits(buffer, uint64_t(n), 4)) return;
    table.from.resize(size_t(n));
    table.to.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        table.from[size_t(i)] = uint16_t(ReadU16(buffer));
        table.to[size_t(i)] = uint16_t(ReadU16(buffer));
    }
}

std::vector<int32_t> IndexListOfMask(uint32_t mask)
{
    std::vector<int32_t> list;
    int32_t set = 0;
    // Mask 11 (binary 1011) gives {0, 1, -1, 2}. The bound of 32 also keeps the shift defined when
    // bit 31 is set.
    for (uint32_t bit = 0; bit < 32 && (mask >> bit) != 0; ++bit) {
        if ((mask >> bit) & 1u) {
            list.push_back(set++);
        } else {
            list.push_back(-1);
        }
    }
    return list;
}

}  // namespace mrv
