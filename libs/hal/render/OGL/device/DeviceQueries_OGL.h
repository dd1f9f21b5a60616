// Two capability answers of the render device: the sample count a target may use and the
// render-target format that renders best.
#pragma once

#include <cstdint>

namespace mrv {

class RenderDevice_OGL;

// With multisample textures: the smallest of the request and the colour and depth texture
// limits; without: 1. Stores and returns the answer.
int32_t ClampSampleCount(const RenderDevice_OGL& device, int32_t& samples);
// Format 6 when its test render passed, else 3, else 1, else 16.
uint32_t GetPreferredTargetFormat(const RenderDevice_OGL& device);

}  // namespace mrv
