/*
 * Decides whether a block counts as visible by its type; a null block fails the cast too and is
 * visible.
 */
#include "client/renderer/lighting/RenderFade.h"

#include "client/renderer/lighting/VolumetricScattering.h"

namespace mrv {

bool RenderFade::IsVisible(const EffectBlock* block, const EffectBlockSet& set)
{
    const auto* scattering = dynamic_cast<const VolumetricScattering*>(block);
    return scattering == nullptr || scattering->IsInactive(set);
}

}  // namespace mrv
