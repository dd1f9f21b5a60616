/*
 * Fits models to uneven ground in two ways: one transform for a whole model, from the slope
 * between its footprint corners, or a new height for a single vertex by contour mode. Both read
 * the ground through SampleHeightGrid, which interpolates inside one tile and answers a sentinel
 * for a grid without a tile, so callers must rule that out before doing arithmetic. Nothing is
 * kept between calls.
 */
#include "client/renderer/models/GroundFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mrv {

namespace {

constexpr int32_t kTile = 512;

// Corners along z that every row has.
size_t GridColumns(const HeightGrid& grid)
{
    // Leaving early also keeps grid[0] from being read on an empty grid.
    if (grid.size() < 2) return 0;
    size_t columns = grid[0].size();
    for (const std::vector<int32_t>& row : grid) columns = std::min(columns, row.size());
    return columns;
}

// Converting NaN or an out-of-range float to int is undefined, so NaN becomes 0 and large values
// saturate; -3.7 gives -3.
int32_t TruncateToInt(float value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// An angle in (-2 pi, 2 pi) kept within the limit: above pi raised to at least 2 pi - limit,
// otherwise lowered to at most the limit; a zero limit leaves it.
float LimitAngle(float angle, int32_t limit)
{
    if (limit == 0) return angle;
    const float l = float(limit);
    const float twoPi = 6.28318530718f;
    if (angle > 3.14159265359f) return std::max(angle, twoPi - l);
    return std::min(angle, l);
}

}  // namespace

int32_t SampleHeightGrid(int32_t u, int32_t v, int32_t footprintX, int32_t footprintZ, uint8_t rotation,
                         const HeightGrid& grid, int32_t baseHeight)
{
    const size_t columns = GridColumns(grid);
    if (columns < 2) return kNoGroundHeight;
    int64_t ru = u;
    int64_t rv = v;
    switch (rotation) {
    case 1:
        ru = v;
        rv = -int64_t(u);
        break;
    case 2:
        ru = -int64_t(u);
        rv = -int64_t(v);
        break;
    case 3:
        ru = -int64_t(v);
        rv = u;
        break;
    default:
        break;
    }
    // The limit leaves one more row and column for the i + 1 and j + 1 reads: 3 rows give 3 * 512
    // - 513 = 1023, so i is at most 1.
    const int64_t maxX = int64_t(grid.size()) * kTile - (kTile + 1);
    const int64_t maxZ = int64_t(columns) * kTile - (kTile + 1);
    // The added tile skips the border: a 512 footprint with ru = -256 gives 256 - 256 + 512 = 512,
    // exactly row 1.
    const int64_t px = std::clamp<int64_t>(footprintX / 2 + ru + kTile, 0, maxX);
    const int64_t pz = std::clamp<int64_t>(footprintZ / 2 + rv + kTile, 0, maxZ);
    const size_t i = size_t(px / kTile);
    const size_t j = size_t(pz / kTile);
    const int64_t fx = px % kTile;
    const int64_t fz = pz % kTile;
    // Two blends along x, then one along z. Heights 100 and 200 with fx = 128 give (100 * 384 +
    // 200 * 128) / 512 = 125.
    const int64_t a = (int64_t(grid[i][j]) * (kTile - fx) + int64_t(grid[i + 1][j]) * fx) / kTile;
    const int64_t b = (int64_t(grid[i][j + 1]) * (kTile - fx) + int64_t(grid[i + 1][j + 1]) * fx) / kTile;
    const int64_t h = (a * (kTile - fz) + b * fz) / kTile;
    return int32_t(h - baseHeight);
}

bool ComputeGroundTiltTransform(Matrix4x4& out, int32_t footprintX, int32_t footprintZ, int32_t pitchLimit,
                                int32_t rollLimit, uint8_t rotation, const HeightGrid& grid, int32_t baseHeight)
{
    out = Matrix4x4::Identity();
    if (GridColumns(grid) < 2) return true;
    const int32_t hx = footprintX / 2;
    const int32_t hz = footprintZ / 2;
    // a and b lie at -z, a and c at +x. The grid check above rules out the sentinel, and 64 bits
    // keep the sums and differences below from overflowing.
    const int64_t a = SampleHeightGrid(hx, -hz, footprintX, footprintZ, rotation, grid, baseHeight);
    const int64_t b = SampleHeightGrid(-hx, -hz, footprintX, footprintZ, rotation, grid, baseHeight);
    const int64_t c = SampleHeightGrid(hx, hz, footprintX, footprintZ, rotation, grid, baseHeight);
    const int64_t d = SampleHeightGrid(-hx, hz, footprintX, footprintZ, rotation, grid, baseHeight);
    const float twoPi = 6.28318530718f;
    float* m = out.m;
    float cp = 1.0f;
    float sp = 0.0f;
    if (footprintZ != 0) {
        // The higher corner of each edge counts: a = b = 40, c = d = 0 over 512 units gives
        // atan2(40, 512), about 0.078 radians. The limit is in radians too.
        float pitch = std::fmod(std::atan2(float(std::max(a, b) - std::max(c, d)), float(footprintZ)), twoPi);
        if (pitch != 0.0f) {
            pitch = LimitAngle(pitch, pitchLimit);
            cp = std::cos(pitch);
            sp = std::sin(pitch);
            m[5] = cp;
            m[6] = sp;
            m[9] = -sp;
            m[10] = cp;
        }
    }
    if (footprintX != 0) {
        float roll = std::fmod(std::atan2(float(std::max(a, c) - std::max(b, d)), float(footprintX)), twoPi);
        if (roll != 0.0f) {
            roll = LimitAngle(roll, rollLimit);
            const float cr = std::cos(roll);
            const float sr = std::sin(roll);
            m[0] = cr;
            m[1] = sr;
            m[2] = 0.0f;
            // The rows are pitch times roll. Without a pitch, cp and sp are still 1 and 0, which
            // leaves a plain roll.
            m[4] = -sr * cp;
            m[5] = cr * cp;
            m[6] = sp;
            m[8] = sr * sp;
            m[9] = -cr * sp;
            m[10] = cp;
        }
    }
    // The lift is the mean of the higher diagonal, applied along the tilted up axis (row 1); the
    // corners 40, 40, 0, 0 give 20.
    const int64_t s = std::max(b + c, a + d);
    if (s != 0) {
        const float half = float(s) / 2.0f;
        m[12] = m[4] * half;
        m[13] = m[5] * half;
        m[14] = m[6] * half;
        m[15] = 1.0f;
    }
    return true;
}

int32_t ContourVertexHeight(int32_t mode, int32_t threshold, const ContourParams& p, const HeightGrid& gridA,
                            const HeightGrid& gridB, float x, float y, float z)
{
    // A kept height still loses its fraction.
    const int32_t keep = TruncateToInt(y);
    if (mode != 1 && mode != 2 && mode != 4 && mode != 5) return keep;
    const int32_t u = TruncateToInt(x);
    const int32_t v = TruncateToInt(z);
    auto sample = [&](const HeightGrid& grid) {
        return SampleHeightGrid(u, v, p.footprintX, p.footprintZ, p.rotation, grid, p.baseHeight);
    };
    switch (mode) {
    case 1: {
        const int32_t sa = sample(gridA);
        if (sa == kNoGroundHeight) return keep;
        return TruncateToInt(float(sa) + y);
    }
    case 2: {
        if (p.modelHeight == 0 || threshold == 0) return keep;
        // The ground's share fades from full at y = 0 to none at the threshold. With modelHeight
        // 100, y = 50, threshold 65535 and sa = 40, t is 32767.5 and the result 70.
        const float t = 65535.0f * y / float(p.modelHeight);
        if (!(t < float(threshold))) return keep;
        const int32_t sa = sample(gridA);
        if (sa == kNoGroundHeight) return keep;
        return TruncateToInt(y + (float(threshold) - t) * float(sa) / float(threshold));
    }
    case 4: {
        const int32_t sb = sample(gridB);
        if (sb == kNoGroundHeight) return keep;
        return TruncateToInt(float(sb) + y - float(p.surfaceOffset));
    }
    default: {
        const int32_t sb = sample(gridB);
        if (sb == kNoGroundHeight || p.surfaceOffset == 0) return keep;
        const int32_t sa = sample(gridA);
        if (sa == kNoGroundHeight) return keep;
        // Stretches the model between both surfaces: y = 0 lands on sa, y = surfaceOffset on sb -
        // threshold.
        const float span = float(int64_t(sb) - threshold - sa);
        return TruncateToInt(float(sa) + span * y / float(p.surfaceOffset));
    }
    }
}

}  // namespace mrv
