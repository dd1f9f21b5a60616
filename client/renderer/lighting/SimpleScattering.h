// The simple scattering block (LIGHT_SCATTERING): the aerial-perspective amounts, tint and
// parameters in the uniform block "SimpleScattering" at binding point 3, with timed changes.
#pragma once

#include <array>
#include <cstdint>

#include "client/renderer/lighting/Transitions.h"
#include "client/renderer/lighting/UniformBufferBlock.h"

namespace mrv {

// What the world scene passes: out-scattering, in-scattering and tint (xyz; w unused), then
// density, start distance and two pass-through parameters.
struct ScatteringParams {
    std::array<float, 4> outScattering{};
    std::array<float, 4> inScattering{};
    std::array<float, 4> tint{};
    std::array<float, 4> parameters{};
};

class SimpleScattering final : public UniformBufferBlock {
public:
    static constexpr uint32_t kBindingPoint = 3;
    static constexpr uint32_t kBlockBytes = 64;

    SimpleScattering(SceneRenderer* owner, const EffectBlockSet* set);

    // Makes the buffer, settles the three scales on 1 and uploads the current data.
    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    // Sets the seven transitions; the block data waits for UpdateUniforms.
    void SetParams(const ScatteringParams& params, int64_t duration, uint64_t now);
    void UpdateUniforms();
    const float* GetBlockData() const { return m_blockData; }

    Vec3Transition m_outScattering;
    Vec3Transition m_inScattering;
    Vec3Transition m_tint;
    ScalarTransition m_density;
    ScalarTransition m_startDistance;
    ScalarTransition m_third;
    ScalarTransition m_fourth;
    ScalarTransition m_tintScale;
    ScalarTransition m_inScatteringScale;
    ScalarTransition m_outScatteringScale;

private:
    float m_blockData[kBlockBytes / sizeof(float)] = {};
};

}  // namespace mrv
