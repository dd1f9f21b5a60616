// Program 15, the sky: a quad on the far plane whose per-vertex direction looks up one of two
// sky cube maps, with SKYBOX_TRANSITION the mix of both by "uSkyBoxInterpolant"; light
// scattering, the angle fog and the sun glow on top when their features are on, then
// "uExposure" added.
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

class SkyBoxVertexSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

class SkyBoxFragmentSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

}  // namespace mrv
