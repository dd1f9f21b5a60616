// The "Bloom" graphics preference set as the client sets it: through the option's own change
// sequence, which writes the renderer's top environment record (a default record is pushed
// first when the stack is empty).
#pragma once

#include <cstdint>

#include "client/prefs/PreferenceOptions.h"
#include "client/renderer/SceneRenderer.h"

namespace mrv::test {

inline void SetBloomPreference(SceneRenderer& renderer, int32_t level) {
    if (renderer.EnvironmentStack().Count() == 0) renderer.EnvironmentStack().Push(EnvironmentSettings{});
    BloomOption option{nullptr, "Bloom", 0, 3};
    // From another level, so that the change sequence runs.
    option.StoreBitsQuietly(level == 0 ? 1 : 0);
    option.SetValue(BloomLevel(level), renderer, renderer.EffectBlocks());
}

}  // namespace mrv::test
