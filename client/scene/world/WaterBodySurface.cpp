/*
 * Turns a water body into a four-corner, two-triangle patch in 16-bit vertex form. The outputs are
 * emptied first and filled only when every value fits, so a caller gets a whole patch or nothing.
 */
#include "client/scene/world/WaterBodySurface.h"

#include <cmath>

#include "client/renderer/ground/GroundTileRenderable.h"
#include "core/math/Matrix.h"

namespace mrv {

namespace {

bool ToShort(float value, int16_t& out)
{
    const float rounded = std::round(value);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(rounded >= -32768.0f && rounded <= 32767.0f)) return false;
    out = int16_t(rounded);
    return true;
}

}  // namespace

void BuildWaterBodySurface(const WaterBody& body, std::vector<uint16_t>& indices,
                           std::vector<WaterVertex>& vertices)
{
    indices.clear();
    vertices.clear();
    if (body.sizeX <= 0 || body.sizeZ <= 0) return;
    const Matrix3x3 rotation = Matrix3x3::FromQuaternion(body.orientation);
    const float hx = float(body.sizeX) * 0.5f, hz = float(body.sizeZ) * 0.5f;
    int16_t depth = 0, flowU = 0, flowV = 0;
    // A constant of 150 gives a depth of 75, and a flow of 0.5 gives 1023.5, rounded to 1024.
    if (!ToShort(float(body.constant) * 0.5f, depth) || !ToShort(body.flowX * 2047.0f, flowU) ||
        !ToShort(body.flowZ * 2047.0f, flowV)) {
        return;
    }
    // Collected aside: a corner out of range returns midway and must not leave a partial patch in
    // vertices.
    std::vector<WaterVertex> corners;
    for (const float sz : {-1.0f, 1.0f}) {
        for (const float sx : {-1.0f, 1.0f}) {
            const Vector3 local{sx * hx, 0.0f, sz * hz};
            Vector3 turned;
            // The matrix is in row form: a local vector times it.
            for (int c = 0; c < 3; ++c) {
                turned[c] = local.x * rotation(0, c) + local.y * rotation(1, c) + local.z * rotation(2, c);
            }
            WaterVertex v{};
            // The water draw adds the ground's position offset to x and z.
            const float offset = float(GroundTileRenderable::kPositionOffset);
            if (!ToShort(turned.x - offset, v.positionDepth[0]) || !ToShort(body.height + turned.y, v.positionDepth[1]) ||
                !ToShort(turned.z - offset, v.positionDepth[2])) {
                return;
            }
            v.positionDepth[3] = depth;
            for (int c = 0; c < 4; ++c) v.colour[c] = kWaterBodyColour[c];
            v.flow[0] = flowU;
            v.flow[1] = flowV;
            corners.push_back(v);
        }
    }
    vertices = std::move(corners);
    // The loops run x inside z, so corners 1 and 2 are the ends of the diagonal both triangles
    // share.
    indices = {0, 2, 1, 1, 2, 3};
}

}  // namespace mrv
