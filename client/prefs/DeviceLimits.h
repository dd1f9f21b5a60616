// What the render device can do, as far as the preference ranges depend on it: the probe's
// capability fields in one small record, so the ranges can be worked out from a fixture.
#pragma once

#include <cstdint>

namespace mrv {

class RenderDevice_OGL;

struct DeviceLimits {
    // 3 with GLSL 1.30 or later, else 2.
    int32_t shaderLevel = 3;
    // 0 below 512 MB of video memory ... 4 from 2048 MB.
    int32_t videoMemoryClass = 4;
    // 0 AMD, 1 Intel, 2 NVIDIA, 3 Imagination, 4 Qualcomm, 5 ARM, 6 Broadcom, 7 Vivante, -1 other.
    int32_t gpuVendor = -1;
    bool anisotropicFiltering = true;
    bool multisampleTextures = true;
    int32_t maxColourTextureSamples = 8;
    int32_t maxDepthTextureSamples = 8;
    // The three float render-target formats (RGBA32F, RGBA16F, R11G11B10F) render.
    bool floatTargetRenderable[3] = {true, true, true};
    bool s3tc = false;
    bool etc2 = false;
    bool srgb = true;
    bool depthTextures = true;
    bool shaderTextureLod = true;
    int32_t maxProgramTexelOffset = 7;
    bool textureBarrier = true;
    // The device's swap-interval control (never reported on this platform).
    bool swapIntervalControl = false;
    bool adaptiveSwap = false;
    // Set on every OpenGL context of this platform.
    bool textureFlag = true;
    bool lightingFlag = true;
    bool reflectionFlag = true;
    bool cutoutFlag = true;

    static constexpr int32_t kArmVendor = 5;

    // The device's probed capabilities.
    static DeviceLimits Of(const RenderDevice_OGL& device);
};

}  // namespace mrv
