// The vertex stages of the five model programs: lit geometry (0), the highlight outline (1), the
// normal pre-pass (2) and the sun and point-light shadow maps (3 and 4).
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

// Bone and label arrays of the animated stages.
inline constexpr int32_t kModelBoneTransformCount = 168;  // 56 bones, three vec4s each
inline constexpr int32_t kModelLabelDeltaCount = 32;

#define MRV_MODEL_VERTEX_SOURCE(Name)                                                                   \
    class Name final : public ShaderSource {                                                            \
    public:                                                                                             \
        using ShaderSource::ShaderSource;                                                               \
        bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const \
            override;                                                                                   \
    };
MRV_MODEL_VERTEX_SOURCE(ModelGeometryVertexSource)
MRV_MODEL_VERTEX_SOURCE(ModelHighlightVertexSource)
MRV_MODEL_VERTEX_SOURCE(ModelNormalVertexSource)
MRV_MODEL_VERTEX_SOURCE(ModelSunShadowVertexSource)
MRV_MODEL_VERTEX_SOURCE(ModelPointShadowVertexSource)
#undef MRV_MODEL_VERTEX_SOURCE

}  // namespace mrv
