// Whether an effect block's fade leaves what it covers visible: asked by the model and particle
// submissions of the volumetric-scattering block, whose answer false lets them take the sun's
// light and shadows through the scattering.
#pragma once

namespace mrv {

class EffectBlock;
class EffectBlockSet;

struct RenderFade {
    // The scattering block answers whether it is inactive (VolumetricScattering::IsInactive: the
    // sun's light or shadows off, no density, or neither ratio set), so false exactly while the
    // scattering runs. A block that is not volumetric scattering is visible.
    static bool IsVisible(const EffectBlock* block, const EffectBlockSet& set);
};

}  // namespace mrv
