// Sample-count clamp and preferred render-target format.
#include "hal/render/OGL/device/DeviceQueries_OGL.h"

#include <algorithm>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Both answers come from capability fields already stored on the device; no GL call is made here.
int32_t ClampSampleCount(const RenderDevice_OGL& device, int32_t& samples) {
    // A request of 8 with limits of 8 (colour) and 4 (depth) gives 4, which also overwrites the
    // caller's variable.
    samples = device.m_hasMultisampleTextures
                  ? std::min({samples, device.m_maxColourTextureSamples, device.m_maxDepthTextureSamples})
                  : 1;
    return samples;
}

uint32_t GetPreferredTargetFormat(const RenderDevice_OGL& device) {
    if (device.m_renderableFormat6) {
        return 6;
    }
    if (device.m_renderableFormat3) {
        return 3;
    }
    if (device.m_renderableFormat1) {
        return 1;
    }
    return 16;
}

}  // namespace mrv
