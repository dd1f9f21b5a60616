// The preference-relevant capabilities of the render device (see DeviceLimits.h).
#include "client/prefs/DeviceLimits.h"

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Copies the render device's probed capabilities into a plain record that no longer depends on the
// device. Fields not assigned here, such as adaptiveSwap and the texture, lighting, reflection and
// cutout flags, keep their defaults from the struct.
DeviceLimits DeviceLimits::Of(const RenderDevice_OGL& device) {
    DeviceLimits limits;
    limits.shaderLevel = device.m_glslLevel;
    limits.videoMemoryClass = device.m_videoMemoryLevel;
    // The number passes through unchanged, so the device's enum must use the header's numbering,
    // with 5 for ARM as in kArmVendor.
    limits.gpuVendor = int32_t(device.m_gpuVendor);
    limits.anisotropicFiltering = device.m_hasAnisotropicFiltering;
    limits.multisampleTextures = device.m_hasMultisampleTextures;
    limits.maxColourTextureSamples = device.m_maxColourTextureSamples;
    limits.maxDepthTextureSamples = device.m_maxDepthTextureSamples;
    // Slot order matters: RGBA32F, RGBA16F, then R11G11B10F.
    limits.floatTargetRenderable[0] = device.m_renderableFormat1;
    limits.floatTargetRenderable[1] = device.m_renderableFormat3;
    limits.floatTargetRenderable[2] = device.m_renderableFormat6;
    limits.s3tc = device.m_hasS3TC;
    limits.etc2 = device.m_hasETC2;
    limits.srgb = device.m_hasSRGB;
    limits.depthTextures = device.m_hasDepthTextures;
    limits.shaderTextureLod = device.m_hasShaderTextureLod;
    limits.maxProgramTexelOffset = device.m_maxProgramTexelOffset;
    limits.textureBarrier = device.m_hasTextureBarrier;
    limits.swapIntervalControl = device.m_hasSwapIntervalControl;
    return limits;
}

}  // namespace mrv
