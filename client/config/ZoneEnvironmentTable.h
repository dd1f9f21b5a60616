// The zone keys of one map square: for each of its 64 zones (8x8 tiles) the 24-bit key of the
// environment placement record that covers it, decoded from a zone-table file of runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/content/ArchiveRegistration.h"

namespace mrv {

class EnvironmentPlacementType;
class EnvironmentPlacementTypeList;

struct ZoneEnvironmentTable {
    static constexpr size_t kZones = 64;

    // Zone (zx, zz) of the square at zx * 8 + zz; 0 no placement record.
    std::array<int32_t, kZones> keys{};
    // The square's only key when its file held at most one run, else -1.
    int32_t singleKey = -1;

    // Runs of a 3-byte big-endian key and a count byte (a key with nothing after it fills the
    // rest); zones past 63 are dropped, zones after the last run keep 0.
    static ZoneEnvironmentTable Decode(const uint8_t* data, size_t size);
    // The index of tile (x, z) in its square's table.
    static constexpr size_t IndexOf(int32_t x, int32_t z) { return size_t((x & 0x38) | ((z >> 3) & 7)); }
    // The placement record covering tile (x, z): Pending while the list loads or the square's
    // table is on its way; Missing for key 0 or a key no record holds.
    static const ArchiveStatus* Lookup(EnvironmentPlacementTypeList& list,
                                       std::shared_ptr<EnvironmentPlacementType>& out, int32_t x, int32_t z);
};

}  // namespace mrv
