// Writer of the bitmap font records (types 0 and 1): a glyph table of widths, heights, tops
// and cells, with optional per-row ink profiles (written as running deltas) and a divisor.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace mrv::contentpack {

struct BitmapGlyph {
    uint8_t width = 0;
    uint8_t height = 0;
    int8_t top = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    std::vector<int32_t> left;   // blank pixels left of the ink, one per row (profiles only)
    std::vector<int32_t> right;  // blank pixels right of the ink, one per row
};

struct BitmapFontRecord {
    uint8_t type = 0;        // 0: the texture is the font's own sprite; 1: texture names it
    uint32_t texture = 0;
    bool profiles = false;   // kerning profiles instead of a line-height byte
    uint16_t atlasWidth = 0;
    uint16_t atlasHeight = 0;
    uint8_t lineHeight = 0;
    std::array<uint8_t, 2> reserved{};
    uint8_t ascent = 0;
    uint8_t descent = 0;
    uint8_t divisor = 1;
    std::array<BitmapGlyph, 256> glyphs{};
};

// Throws PackError when a profile's row count is not its glyph's height or a delta does not
// fit a signed byte.
Bytes WriteBitmapFontRecord(const BitmapFontRecord& font);

}  // namespace mrv::contentpack
