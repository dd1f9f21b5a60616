// Three small programs: coloured geometry (program 8, plain stages without effect defines),
// position-only depth into a shadow or depth target (program 9) and the environment map or,
// with IRRADIANCE, the spherical-harmonics irradiance seen on a surface (program 20).
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

#define MRV_SMALL_PROGRAM_SOURCE(Name)                                                                  \
    class Name final : public ShaderSource {                                                            \
    public:                                                                                             \
        using ShaderSource::ShaderSource;                                                               \
        bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const \
            override;                                                                                   \
    };
MRV_SMALL_PROGRAM_SOURCE(ColouredGeometryVertexSource)
MRV_SMALL_PROGRAM_SOURCE(ColouredGeometryFragmentSource)
MRV_SMALL_PROGRAM_SOURCE(PackedDepthVertexSource)
MRV_SMALL_PROGRAM_SOURCE(PackedDepthFragmentSource)
MRV_SMALL_PROGRAM_SOURCE(IrradianceVertexSource)
MRV_SMALL_PROGRAM_SOURCE(IrradianceFragmentSource)
#undef MRV_SMALL_PROGRAM_SOURCE

}  // namespace mrv
