// The find/replace tables of 16-bit face colours or texture ids that effect and body kit
// records carry, and the index lists body kits make of a bit mask.
#pragma once

#include <cstdint>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

struct RecolourTable {
    std::vector<uint16_t> from;
    std::vector<uint16_t> to;

    bool Empty() const { return from.empty(); }
};

// A count byte, then that many {u16 from, u16 to} pairs; a list cut by the end fails the
// packet and leaves the table as it was.
void ReadRecolourTable(PacketT& buffer, RecolourTable& table);

// One entry per bit from 0 to the mask's highest set bit: -1 for a clear bit, else the number
// of set bits below it. Empty for mask 0.
std::vector<int32_t> IndexListOfMask(uint32_t mask);

}  // namespace mrv
