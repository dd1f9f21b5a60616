// Scenery on uneven ground: heights sampled from per-tile height grids, the tilt of a whole
// model to the slope of its footprint, and the per-vertex contour heights.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/Matrix.h"

namespace mrv {

// Rows along x, each the tile-corner heights along z (512 units a tile), covering a footprint
// with a border of one tile.
using HeightGrid = std::vector<std::vector<int32_t>>;

inline constexpr int32_t kNoGroundHeight = INT32_MIN;

struct ContourParams {
    int32_t footprintX = 0;  // world units
    int32_t footprintZ = 0;
    uint8_t rotation = 0;  // quarter turns
    int32_t baseHeight = 0;
    int32_t modelHeight = 0;
    int32_t surfaceOffset = 0;
};

// The height at offset (u, v) from the footprint centre, turned by the rotation, relative to
// baseHeight; kNoGroundHeight when the grid has no tile (fewer than two rows or columns).
// Offsets beyond the grid clamp to its last full tile.
int32_t SampleHeightGrid(int32_t u, int32_t v, int32_t footprintX, int32_t footprintZ, uint8_t rotation,
                         const HeightGrid& grid, int32_t baseHeight);

// Pitch and roll to the slope under the footprint's corners, with the lift in the translation
// row. A grid without a tile gives the identity. Answers true.
bool ComputeGroundTiltTransform(Matrix4x4& out, int32_t footprintX, int32_t footprintZ, int32_t pitchLimit,
                                int32_t rollLimit, uint8_t rotation, const HeightGrid& grid, int32_t baseHeight);

// The new height of a vertex by contour mode 1, 2, 4 or 5 (any other mode keeps y). A missing
// surface or a zero divisor keeps y.
int32_t ContourVertexHeight(int32_t mode, int32_t threshold, const ContourParams& params, const HeightGrid& gridA,
                            const HeightGrid& gridB, float x, float y, float z);

namespace GroundFit {

// The placement record of a fitted model: footprint width and length, quarter turns, height
// offset, model top and model height.
struct Placement {
    int32_t width = 0;
    int32_t length = 0;
    uint8_t rotation = 0;
    int32_t heightOffset = 0;
    int32_t modelTop = 0;
    int32_t modelHeight = 0;
};

// The contour height of the fit type: the model top divides the type 2 threshold, the model
// height the type 4 and 5 surfaces.
inline int32_t VertexHeight(int32_t fitType, int32_t fitParameter, const Placement& p, const HeightGrid& gridA,
                            const HeightGrid& gridB, float x, float y, float z)
{
    const ContourParams params{p.width, p.length, p.rotation, p.heightOffset, p.modelTop, p.modelHeight};
    return ContourVertexHeight(fitType, fitParameter, params, gridA, gridB, x, y, z);
}

}  // namespace GroundFit

}  // namespace mrv
