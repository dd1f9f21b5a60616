// The encoding code (0-3) of every variable field of the NPC and player update blocks: the NPC
// blocks use entries 0 to 72, the player blocks 73 to 128. The game server keeps the same list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mrv {

inline constexpr size_t kFieldVariantEntries = 129;
// The first entry of the player blocks.
inline constexpr int32_t kPlayerBlockFirstEntry = 73;

// Entry n holds code n mod 4, so every code of every value kind is in use.
inline constexpr std::array<uint8_t, kFieldVariantEntries> FieldVariantTable = [] {
    std::array<uint8_t, kFieldVariantEntries> table{};
    for (size_t n = 0; n < table.size(); ++n) table[n] = uint8_t(n % 4);
    return table;
}();

}  // namespace mrv
