// The volumetric scattering block as the main geometry pass sees it: five render targets once
// made, a resolve target, whether there is anything to draw, the drawing and the composite into
// the pass's target. The block class proper implements it; until it is in the set's table the
// pass finds no such block and skips the step.
#pragma once

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/Transitions.h"

namespace mrv {

class RenderTarget_OGL;
class TextureBlitter;
struct RenderViewDesc;
struct Viewport;

class VolumetricsEffect : public RendererEffectBlock {
public:
    static constexpr int kTargetCount = 5;

    using RendererEffectBlock::RendererEffectBlock;

    // All five targets exist.
    virtual bool HasTargets() const = 0;
    // Nothing to draw: no sun with shadows in the set, or every intensity zero.
    virtual bool IsInactive(const EffectBlockSet& effects) const = 0;
    virtual void Render(EffectBlockSet& effects, RenderViewDesc& view) = 0;
    // The target the pass resolves its colour and depth into before the composite.
    virtual RenderTarget_OGL* ResolveTarget() const = 0;
    virtual void Composite(DeferredRenderContext_OGL& context, RenderTarget_OGL* target, const Viewport& viewport,
                           TextureBlitter* blitter) = 0;

    // The environment's eight scattering curve values, timed; the block's uniforms read them.
    void SetCurveValues(const std::array<float, 8>& values, int64_t durationMs, uint64_t now) {
        curveValues.SetTarget(values, durationMs, now);
    }
    LinearTransition<8> curveValues;
    // Samples along each view ray, set with the quality level.
    int32_t sampleCount = 8;
};

// The set's block of VOLUMETRIC_SCATTERING when it is one.
inline VolumetricsEffect* FindVolumetricsEffect(const EffectBlockSet& effects) {
    return dynamic_cast<VolumetricsEffect*>(&effects.GetBlock(EFFECT_VOLUMETRIC_SCATTERING));
}

}  // namespace mrv
