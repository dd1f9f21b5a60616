/*
 * Finds the set's block at EFFECT_VOLUMETRIC_SCATTERING and returns it as a VolumetricsEffect, or
 * null when the block has another type.
 */
#include "client/renderer/lighting/VolumetricsEffect.h"

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"

namespace mrv {

VolumetricsEffect* FindVolumetricsEffect(const EffectBlockSet& effects) {
    return dynamic_cast<VolumetricsEffect*>(&effects.GetBlock(EFFECT_VOLUMETRIC_SCATTERING));
}

}  // namespace mrv
