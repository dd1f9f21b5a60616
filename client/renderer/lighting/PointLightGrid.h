// The CPU image of a map square's point-light grid texture: per level a 64 x 64 quadrant of
// index texels (up to four light numbers each) and, right of them, six data texels per light,
// with a 64-bit change stamp of everything written so that an unchanged image is not uploaded again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mrv {

struct MapSquareLightGridData {
    static constexpr int32_t kWidth = 256;
    static constexpr int32_t kHeight = 128;
    static constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

    // Zeroes the texels and the stamp.
    void Clear();
    uint8_t* Texel(int32_t column, int32_t row) { return &texels[(size_t(row) * kWidth + size_t(column)) * 4]; }

    std::array<uint8_t, kBytes> texels{};
    uint64_t stamp = 0;
};

class PointLightGrid {
public:
    static constexpr int32_t kMaskSide = 21;
    static constexpr int32_t kLastLight = 255;

    // seed ^= v + 0x9E3779B9 + (seed << 6) + (seed >> 2).
    static void Mix(uint64_t& seed, uint64_t v) { seed ^= v + 0x9E3779B9u + (seed << 6) + (seed >> 2); }

    // Puts light number k (1..255) into the index texels of levels lo..hi over tiles x0..x1,
    // z0..z1 (inside 0..63) where the footprint mask (rows of kMaskSide bytes) is set; mask cell
    // (maskRow + z - z0, maskColumn + x - x0) belongs to tile (x, z). A texel keeps its first
    // four lights.
    static void AddFootprint(MapSquareLightGridData& grid, int32_t k, int32_t lo, int32_t hi, int32_t z0, int32_t z1,
                             int32_t x0, int32_t x1, const uint8_t* mask, int32_t maskRow, int32_t maskColumn);
    // The six data texels of light k, each word most significant byte first: x, y, z, radius
    // code << 16 | shadow slot, the colour's R, G, B, A bytes, falloff code << 16 | wrap << 8.
    static void WriteLightData(MapSquareLightGridData& grid, int32_t k, int32_t x, int32_t y, int32_t z, uint32_t range,
                               int32_t shadowSlot, uint32_t argb, float falloff, float wrap);
};

}  // namespace mrv
