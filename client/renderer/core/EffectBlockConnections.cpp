#include "client/renderer/core/EffectBlockConnections.h"

#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/ViewBlocks.h"

namespace mrv {

std::pair<float, float> ProjectionClipPlanes(const Matrix4x4& projection) {
    const float a = projection(2, 2);
    const float b = projection(3, 2);
    if (projection(2, 3) != 0.0f) {
        // z' = a z + b over w = z: -1 at near, 1 at far.
        return {-b / (a + 1.0f), -b / (a - 1.0f)};
    }
    return {(-1.0f - b) / a, (1.0f - b) / a};
}

void EffectBlockConnections::UpdateViewTransforms(const RenderViewDesc& view) {
    // The camera's own planes when it carries them: far is ill-conditioned in the matrix.
    const bool given = view.camera.farClip > view.camera.nearClip;
    const auto [nearClip, farClip] = given ? std::pair<float, float>{view.camera.nearClip, view.camera.farClip}
                                           : ProjectionClipPlanes(view.camera.projection);
    static_cast<ViewTransforms&>(m_effects.GetBlock(EFFECT_VIEW_TRANSFORMS))
        .SetTransforms(view.camera.view, view.camera.projection, nearClip, farClip);
}

}  // namespace mrv
