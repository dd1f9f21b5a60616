// The stipple cutout (STIPPLE_TRANSPARENCY_CUTOUT): where the focus entity stands on screen and
// how far away, so that shaders fade the geometry in front of it. The world-view render writes
// the values every frame from Compute.
#pragma once

#include "client/renderer/lighting/EffectBlock.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

struct StippleCutoutParams {
    float screenX = 0.0f;  // normalised device coordinates
    float screenY = 0.0f;
    float distance = 0.0f;
    float visibility = 0.0f;
    float start = 0.0f;
    float range = 1.0f;
    float minimumAlpha = 0.0f;
};

class StippleCutout final : public RendererEffectBlock {
public:
    StippleCutout(SceneRenderer* owner, const EffectBlockSet* set) : RendererEffectBlock(owner, set) {}

    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    // The cutout of a focus box seen from the camera position through the view and projection.
    static StippleCutoutParams Compute(const AABB& box, const Vector3& camera, const Matrix4x4& view,
                                       const Matrix4x4& projection, float visibility);
    // Writes the two vectors from a result (the default params without a focus entity).
    void SetParams(const StippleCutoutParams& params);

    Vector4 m_posDepthVisibility;
    Vector4 m_startRangeMinAlpha;
};

}  // namespace mrv
