// Program 16: a textured 2-D quad in pixel coordinates, the caller's projection matrix, the
// texture colour unchanged.
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

class TexturedQuadVertexSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

class TexturedQuadFragmentSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

}  // namespace mrv
