/*
 * Works out where a focus box appears on screen and how far away it is, and hands the result to
 * shaders as two vectors. Compute depends on its arguments alone, SetParams stores a result, and
 * Bind uploads whatever was stored last, so new values must be set before the draw that needs
 * them.
 */
#include "client/renderer/lighting/StippleCutout.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/lighting/UniformBufferBlock.h"

namespace mrv {

StippleCutoutParams StippleCutout::Compute(const AABB& box, const Vector3& camera, const Matrix4x4& view,
                                           const Matrix4x4& projection, float visibility) {
    const float cx = (box.min.x + box.max.x) / 2.0f;
    const float cz = (box.min.z + box.max.z) / 2.0f;
    const float boxHeight = box.max.y - box.min.y;
    // For a box from 0 to 200 high, y0 is 140 and h is 20: a camera at 150 gives a focus height of
    // 150, one at 500 stops at 160.
    const float y0 = box.min.y + 0.7f * boxHeight;
    const float h = 0.10000002f * boxHeight;
    // The focus height follows the camera between 70 and 80 percent of the box height.
    const float ty = h == 0.0f ? y0 : y0 + std::clamp((camera.y - y0) / h, 0.0f, 1.0f) * h;
    const Vector3 focus{cx, ty, cz};
    const Vector3 d = camera - focus;
    const float length = Length(d);
    const float extent = std::max(box.max.z - box.min.z, box.max.x - box.min.x);
    // The focus moves towards the camera by the box's longer horizontal side; a camera exactly on
    // it gives no direction, so it stays.
    const Vector3 q = length == 0.0f ? focus : focus + d * (extent / length);

    const Vector4 viewPoint = TransformPoint(q, view);
    const Vector3 v = viewPoint.w != 0.0f ? viewPoint.XYZ() / viewPoint.w : viewPoint.XYZ();
    const Vector4 clip = Transform(Vector4{v.x, v.y, v.z, 1.0f}, projection);
    StippleCutoutParams out;
    // A point in the camera plane (w 0) has no screen position: the centre, not NaN.
    out.screenX = clip.w != 0.0f ? clip.x / clip.w : 0.0f;
    out.screenY = clip.w != 0.0f ? clip.y / clip.w : 0.0f;
    out.distance = Length(v);
    // The fade shrinks beyond 2000 units: at 4000 k is 0.5, start 0.1 and range 0.625. From 40000
    // on k stays at 0.05.
    const float k = out.distance == 0.0f ? 0.05f : std::clamp(2000.0f / out.distance, 0.05f, 1.0f);
    out.visibility = visibility;
    out.start = 0.2f * k;
    out.range = 1.25f * k;
    out.minimumAlpha = 0.1f;
    return out;
}

void StippleCutout::SetParams(const StippleCutoutParams& params) {
    m_posDepthVisibility = {params.screenX, params.screenY, params.distance, params.visibility};
    m_startRangeMinAlpha = {params.start, params.range, params.minimumAlpha, 0.0f};
}

void StippleCutout::Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    static const UniformName position("uStippleCutoutPosDepthVisibility");
    static const UniformName startRange("uStippleCutoutStartRangeAndMinAlpha");
    SetCachedVec4(program, position, &m_posDepthVisibility.x);
    // The range goes up as its reciprocal and must not be 0; Compute's smallest, 1.25 * 0.05 =
    // 0.0625, gives 16.
    const float second[4] = {m_startRangeMinAlpha.x, 1.0f / m_startRangeMinAlpha.y, m_startRangeMinAlpha.z, 0.0f};
    SetCachedVec4(program, startRange, second);
}

}  // namespace mrv
