// 3-D and cube textures from loaded data, with the format and sampler rules of 2-D textures.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

class Texture3D_OGL;
class TextureCube_OGL;

class Texture3D {
public:
    // Null when the HAL refused the texture.
    static std::shared_ptr<Texture3D_OGL> Create(int32_t width, int32_t height, int32_t depth, const void* data,
                                                 int32_t levels, bool generateMipmaps, bool filtering, bool wrap,
                                                 uint32_t formatFlags, const char* name);
};

class TextureCube {
public:
    // data: face 0 with all its levels, then face 1, ... Every given level is kept; mipmaps are
    // generated only for a single given level with generateMipmaps.
    static std::shared_ptr<TextureCube_OGL> Create(int32_t width, int32_t height, const void* data, int32_t levels,
                                                   bool generateMipmaps, bool filtering, uint32_t formatFlags,
                                                   const char* name);
};

}  // namespace mrv
