// Program 24: the scene depth buffer packed into RGBA8 for occlusion culling. Each texel holds
// two 16-bit fixed-point depths (its own and the one half a source texel to the right), rows
// flipped so the first row is the top of the screen.
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

class DepthDownsampleVertexSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

class DepthDownsampleFragmentSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

}  // namespace mrv
