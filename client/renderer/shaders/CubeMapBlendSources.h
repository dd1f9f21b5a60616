// Program 21: one face of a cube map written as the mix of two cube maps. The quad's texture
// coordinate becomes the direction of that face's texel ("uCubemapFace": 0 +X ... 5 -Z; any
// other value looks along (0, 0, 0)); "uLerpValue" weighs the second map.
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

class CubeMapBlendVertexSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

class CubeMapBlendFragmentSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

}  // namespace mrv
