/*
 * Packs a square's lights into one texel image. Columns 0 to 127 hold four 64x64 tile maps, one
 * per level, whose texels list the lights reaching a tile; the columns from 128 on hold six texels
 * of data per light. Both writers use the same index k, and both mix their input into the stamp
 * that tells whether the image changed.
 */
#include "client/renderer/lighting/PointLightGrid.h"

#include <algorithm>

namespace mrv {
namespace {

constexpr int32_t kQuadrant = 64;
constexpr int32_t kDataRows = 128;
constexpr int32_t kLowDataColumn = 128;
constexpr int32_t kHighDataColumn = 192;
// 65535 / 5632: 65535 stands for 11 tiles.
constexpr float kRadiusScale = 11.636187f;
constexpr float kFalloffScale = 6553.5f;

// High byte first whatever the host's byte order: 0x11223344 is stored as 11, 22, 33, 44.
void PutWord(uint8_t* texel, uint32_t word) {
    texel[0] = uint8_t(word >> 24);
    texel[1] = uint8_t(word >> 16);
    texel[2] = uint8_t(word >> 8);
    texel[3] = uint8_t(word);
}

uint64_t Widen(int32_t v) { return uint64_t(int64_t(v)); }

}  // namespace

void MapSquareLightGridData::Clear() {
    texels.fill(0);
    stamp = 0;
}

void PointLightGrid::AddFootprint(MapSquareLightGridData& grid, int32_t k, int32_t lo, int32_t hi, int32_t z0, int32_t z1,
                                  int32_t x0, int32_t x1, const uint8_t* mask, int32_t maskRow, int32_t maskColumn) {
    // Mixed before the index check and the clamping, so a rejected light still alters the stamp.
    for (uint64_t v : {Widen(k), Widen(lo), Widen(hi), Widen(z0), Widen(z1), Widen(x0), Widen(x1), Widen(maskRow),
                       Widen(maskColumn)}) {
        Mix(grid.stamp, v);
    }
    if (k < 1 || k > kLastLight) return;
    lo = std::max(lo, 0);
    hi = std::min(hi, 3);
    z0 = std::max(z0, 0);
    x0 = std::max(x0, 0);
    z1 = std::min(z1, kQuadrant - 1);
    x1 = std::min(x1, kQuadrant - 1);
    for (int32_t level = lo; level <= hi; ++level) {
        // Level 1 lies to the right of level 0, level 2 below it, level 3 diagonally.
        const int32_t columnBase = (level & 1) != 0 ? kQuadrant : 0;
        const int32_t rowBase = level >= 2 ? kQuadrant : 0;
        for (int32_t z = z0; z <= z1; ++z) {
            const int32_t row = maskRow + z - z0;
            if (row < 0 || row >= kMaskSide) continue;
            for (int32_t x = x0; x <= x1; ++x) {
                const int32_t column = maskColumn + x - x0;
                if (column < 0 || column >= kMaskSide || mask[row * kMaskSide + column] == 0) continue;
                uint8_t* texel = grid.Texel(columnBase + x, rowBase + z);
                // A texel has room for four light indices and 0 marks a free byte, which is why
                // lights start at 1. A fifth light on the same tile is dropped.
                uint8_t* free = std::find(texel, texel + 4, uint8_t(0));
                if (free != texel + 4) *free = uint8_t(k);
            }
        }
    }
}

void PointLightGrid::WriteLightData(MapSquareLightGridData& grid, int32_t k, int32_t x, int32_t y, int32_t z,
                                    uint32_t range, int32_t shadowSlot, uint32_t argb, float falloff, float wrap) {
    // Range 5376 becomes 62556. The mask wraps rather than saturates, so the range must stay
    // within 5632.
    const uint32_t radiusCode = uint32_t(float(range) * kRadiusScale) & 0xFFFF;
    const uint32_t slot = uint32_t(shadowSlot) & 0xFFFF;
    // The clamp keeps the code within 16 bits: 3.5 becomes 22937, and 10 or more becomes 65535.
    const uint32_t falloffCode = uint32_t(std::clamp(falloff, 0.1f, 10.0f) * kFalloffScale) & 0xFFFF;
    const uint32_t wrapByte = uint32_t(std::clamp(wrap, 0.0f, 1.0f) * 255.0f) & 0xFF;
    for (uint64_t v : {Widen(k), Widen(x), Widen(y), Widen(z), uint64_t(radiusCode), Widen(int32_t(slot)), uint64_t(argb),
                       uint64_t(falloffCode), uint64_t(wrapByte)}) {
        Mix(grid.stamp, v);
    }
    if (k < 1 || k > kLastLight) return;
    // Light 5 goes to row 5 from column 128, light 130 to row 2 from column 192.
    const int32_t row = k % kDataRows;
    const int32_t first = k < kDataRows ? kLowDataColumn : kHighDataColumn;
    const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF, a = argb >> 24;
    const uint32_t words[6] = {uint32_t(x), uint32_t(y), uint32_t(z), radiusCode << 16 | slot,
                               r << 24 | g << 16 | b << 8 | a, falloffCode << 16 | wrapByte << 8};
    for (int32_t i = 0; i < 6; ++i) PutWord(grid.Texel(first + i, row), words[i]);
}

}  // namespace mrv
