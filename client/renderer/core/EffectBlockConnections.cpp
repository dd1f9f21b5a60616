#include "client/renderer/core/EffectBlockConnections.h"

#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/ViewBlocks.h"

namespace mrv {

std::pair<float, float> ProjectionClipPlanes(const Matrix4x4& projection) {
    // Clip-space (0, 0, -1, 1) and (0, 0, 1, 1) back through the inverse, as row vectors: only
    // its last two rows take part.
    Matrix4x4 inverse = projection;
    Matrix4x4::Invert(inverse, nullptr);
    const float nz = inverse(3, 2) - inverse(2, 2), nw = inverse(3, 3) - inverse(2, 3);
    const float fz = inverse(3, 2) + inverse(2, 2), fw = inverse(3, 3) + inverse(2, 3);
    return {nz / nw, fz / fw};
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
