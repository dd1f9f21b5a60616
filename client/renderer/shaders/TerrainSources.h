// The ground programs: lit ground tiles (6) and their normal or depth pre-pass (7), both on the
// 36-byte ground vertex stream.
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

#define MRV_TERRAIN_SOURCE(Name)                                                                        \
    class Name final : public ShaderSource {                                                            \
    public:                                                                                             \
        using ShaderSource::ShaderSource;                                                               \
        bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const \
            override;                                                                                   \
    };
MRV_TERRAIN_SOURCE(TerrainVertexSource)
MRV_TERRAIN_SOURCE(TerrainFragmentSource)
MRV_TERRAIN_SOURCE(TerrainNormalVertexSource)
MRV_TERRAIN_SOURCE(TerrainNormalFragmentSource)
#undef MRV_TERRAIN_SOURCE

}  // namespace mrv
