// Writers of the client's picture formats: sprite records in their palette and direct-colour
// layouts.
#pragma once

#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace mrv::contentpack {

struct SpriteFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;   // palette layout; direct frames take the record's size
    int32_t height = 0;
    bool columns = false;  // planes stored column by column (palette layout)
    Bytes indices;         // palette indices, row by row from the top-left, width x height
    Bytes alpha;           // optional alpha plane in the same order
    Bytes rgb;             // direct layout: width x height x (R, G, B)
};

struct SpriteRecord {
    bool direct = false;
    // Palette layout.
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    std::vector<uint32_t> palette;  // colours 1..C as 0xRRGGBB
    // Direct-colour layout.
    int32_t width = 0;
    int32_t height = 0;
    bool alpha = false;
    std::vector<SpriteFrame> frames;
};

// Throws PackError when a plane's size does not match its frame.
Bytes WriteSpriteRecord(const SpriteRecord& record);

}  // namespace mrv::contentpack
