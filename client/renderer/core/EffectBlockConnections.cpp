#include "client/renderer/core/EffectBlockConnections.h"

#include "client/camera/SceneCamera.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/ViewBlocks.h"

namespace mrv {

void EffectBlockConnections::UpdateViewTransforms(const RenderViewDesc& view) {
    // The camera's own planes when it carries them: far is ill-conditioned in the matrix.
    float nearClip = view.camera.nearClip, farClip = view.camera.farClip;
    if (!(farClip > nearClip)) {
        ViewMatrices matrices;
        matrices.projection = view.camera.projection;
        matrices.GetNearFar(nearClip, farClip);
    }
    static_cast<ViewTransforms&>(m_effects.GetBlock(EFFECT_VIEW_TRANSFORMS))
        .SetTransforms(view.camera.view, view.camera.projection, nearClip, farClip);
}

}  // namespace mrv
