// A texture's sampler state set on the main context's recording while it records, else at once.
#pragma once

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

inline void ApplySamplerOnMainContext(const Texture_OGL* texture, const SamplerState& state, bool force) {
    if (texture == nullptr) return;
    if (DeferredRenderContext_OGL* recording = RecordingMainContext()) {
        recording->Run([texture, state, force](DeferredRenderContext_OGL&) { texture->ApplySamplerState(state, force); });
        return;
    }
    texture->ApplySamplerState(state, force);
}

}  // namespace mrv
