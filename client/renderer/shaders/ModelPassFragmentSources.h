// The fragment stages of the model programs that need only part of the lit shading: the
// highlight outline (1), view-space normals (2) and the sun and point-light shadow maps (3, 4).
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

#define MRV_MODEL_PASS_FRAGMENT_SOURCE(Name)                                                            \
    class Name final : public ShaderSource {                                                            \
    public:                                                                                             \
        using ShaderSource::ShaderSource;                                                               \
        bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const \
            override;                                                                                   \
    };
MRV_MODEL_PASS_FRAGMENT_SOURCE(ModelHighlightFragmentSource)
MRV_MODEL_PASS_FRAGMENT_SOURCE(ModelNormalFragmentSource)
MRV_MODEL_PASS_FRAGMENT_SOURCE(ModelSunShadowFragmentSource)
MRV_MODEL_PASS_FRAGMENT_SOURCE(ModelPointShadowFragmentSource)
#undef MRV_MODEL_PASS_FRAGMENT_SOURCE

// The text of program 2's fragment stage after the stream when nothing is drawn but depth.
inline constexpr const char* kEmptyFragmentMain = "\nvoid main()\n{\n}\n";

}  // namespace mrv
