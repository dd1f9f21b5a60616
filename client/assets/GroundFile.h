// Ground files of map squares (file 5 of group (z << 7) | x in archive 5): level blocks of
// 66 x 66 tile records, rows along x, columns along z, with a one-tile border. The worker
// decodes them into tile records; the main thread walks the same layout for the ids only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace mrv {

class GroundTileBuilder;

struct GroundTileRecord {
    uint8_t flags = 0;         // tile flag bits 1-3 in bits 0-2, bits 5-6 in bits 3-4
    uint8_t secondLayer = 0;   // tile flag bit 4: a water tile
    uint8_t height = 0;
    uint8_t secondByte = 0;    // water surface height; 0 without a second layer
    int32_t underlay = -1;
    uint16_t underlayColour = 0;
    int32_t overlay = -1;
    uint8_t overlayRotation = 0;
    int32_t secondUnderlay = -1;
    int32_t secondOverlay = -1;
    GroundTileBuilder* builder = nullptr;  // the calling thread's builder of the overlay shape
};

inline constexpr int kGroundFileSide = 66;
inline constexpr int kGroundLevels = 4;

using GroundTileRows = std::vector<std::vector<GroundTileRecord>>;
// The decoded file: per level its rows of tiles; a level no block names stays empty.
using GroundFileLevels = std::array<GroundTileRows, kGroundLevels>;

enum class GroundDecodeStatus {
    Complete,   // every block whole
    Truncated,  // the file ended inside a block: its later tiles keep their initial values
    BadLevel,   // a level byte above 3: decoding stopped there
};

// Decodes one file into levels (rows grown to 66 x 66, existing records of a level overwritten
// by a later block). Builders come from GroundTileBuilders::ForShape of the calling thread,
// which must have called InitThreadLocal. Reads never pass size.
GroundDecodeStatus DecodeGroundFile(const uint8_t* data, size_t size, GroundFileLevels& levels);

// Ids each level's tiles name, as ids (stored value minus 1); none are left out.
struct GroundFileIds {
    std::array<std::set<int32_t>, kGroundLevels> overlays;   // overlay and second-layer overlay
    std::array<std::set<int32_t>, kGroundLevels> underlays;  // underlay and second-layer underlay
};

// Walks the same layout as DecodeGroundFile and adds the ids to ids.
GroundDecodeStatus ScanGroundFile(const uint8_t* data, size_t size, GroundFileIds& ids);

}  // namespace mrv
