// The water program (10): the water mesh placed with fog and scattering per vertex, and its
// surface shaded from flow normal maps, sun, reflections, refraction, foam and specular, with
// the capping, caustics accumulation and caustics stencil modes.
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

class WaterVertexSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

class WaterFragmentSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

}  // namespace mrv
