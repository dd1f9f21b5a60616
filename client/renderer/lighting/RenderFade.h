// Whether an effect block's fade leaves what it covers visible: asked by the model and particle
// submissions of the volumetric-scattering block, whose answer false lets them take the sun's
// light and shadows through the scattering.
#pragma once

namespace mrv {

class EffectBlock;
class EffectBlockSet;

struct RenderFade {
    // True unless the set's active mask has both SUNLIGHT_DIRECT_LIGHTING and SUNLIGHT_SHADOWS.
    // Otherwise the block's first three timed scalars at the frame time decide: true when the
    // first is non-zero, false when the second is, else whether the third is zero. A block
    // without timed scalars (not volumetric scattering) is visible.
    static bool IsVisible(const EffectBlock* block, const EffectBlockSet& set);
};

}  // namespace mrv
