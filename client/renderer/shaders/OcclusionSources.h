// The screen-space programs over the normal-depth target: the occlusion programs (17 the
// depth-aware blur, 18 horizon-based, 19 normal-oriented, all over one quad vertex stage), the
// deferred sunlight shadow program (23) and the cascade selection program (22).
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

#define MRV_OCCLUSION_SOURCE(Name)                                                                      \
    class Name final : public ShaderSource {                                                            \
    public:                                                                                             \
        using ShaderSource::ShaderSource;                                                               \
        bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const \
            override;                                                                                   \
    };
MRV_OCCLUSION_SOURCE(SsaoQuadVertexSource)
MRV_OCCLUSION_SOURCE(GeometryAwareBlurFragmentSource)
MRV_OCCLUSION_SOURCE(HbaoFragmentSource)
MRV_OCCLUSION_SOURCE(SsaoFragmentSource)
MRV_OCCLUSION_SOURCE(DeferredShadowsVertexSource)
MRV_OCCLUSION_SOURCE(DeferredShadowsFragmentSource)
MRV_OCCLUSION_SOURCE(CascadeSelectionVertexSource)
MRV_OCCLUSION_SOURCE(CascadeSelectionFragmentSource)
#undef MRV_OCCLUSION_SOURCE

}  // namespace mrv
