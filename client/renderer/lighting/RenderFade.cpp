#include "client/renderer/lighting/RenderFade.h"

#include <cstdint>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "core/time/FrameClock.h"

namespace mrv {

bool RenderFade::IsVisible(const EffectBlock* block, const EffectBlockSet& set)
{
    const EffectMask mask = set.ActiveMask();
    if (!mask.Test(EFFECT_SUNLIGHT_DIRECT_LIGHTING) || !mask.Test(EFFECT_SUNLIGHT_SHADOWS)) return true;
    const auto* scattering = dynamic_cast<const VolumetricScattering*>(block);
    if (scattering == nullptr) return true;
    const uint64_t t = set.TransitionsEnabled() ? uint64_t(FrameClock::NowMs()) : kTransitionEndOfTime;
    if (scattering->scalars[0].Evaluate(t)[0] != 0.0f) return true;
    if (scattering->scalars[1].Evaluate(t)[0] != 0.0f) return false;
    return scattering->scalars[2].Evaluate(t)[0] == 0.0f;
}

}  // namespace mrv
