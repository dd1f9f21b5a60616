// The description of a render target's 2-D texture: size, pixel format and sample count.
#pragma once

#include <cstdint>

#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

inline TextureDesc TargetTextureDesc(int32_t width, int32_t height, int32_t format, int32_t samples = 1)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.samples = samples;
    return desc;
}

}  // namespace mrv
