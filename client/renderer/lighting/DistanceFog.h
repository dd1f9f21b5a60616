// The distance fog block (FOG_DISTANCE): the fog colour and parameters in the uniform block
// "DistanceFog" at binding point 8, set from the environment at the camera with timed changes.
#pragma once

#include <array>
#include <cstdint>

#include "client/renderer/lighting/Transitions.h"
#include "client/renderer/lighting/UniformBufferBlock.h"

namespace mrv {

class DistanceFog final : public UniformBufferBlock {
public:
    static constexpr uint32_t kBindingPoint = 8;
    static constexpr uint32_t kBlockBytes = 32;

    DistanceFog(SceneRenderer* owner, const EffectBlockSet* set);

    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    // The setters leave the block data alone until UpdateUniforms. Durations in ms; now is the
    // frame time in ms.
    void SetColour(const std::array<float, 4>& rgba, int64_t duration, uint64_t now);
    // near and far in 1/256 units.
    void SetDistances(float nearUnits, float farUnits, int64_t duration, uint64_t now);
    void SetIntensity(float intensity) { m_intensity = intensity; }
    void SetPlainColour(const std::array<float, 3>& rgb, bool linear);
    // Whether a point at this squared distance lies past the evaluated near distance.
    bool IsPastFogStart(float squaredDistance) const;
    // Back to 1/256 units; a positive limit caps the far distance.
    static void DistancesInUnits(float nearDistance, float farDistance, float limit, float& outNear,
                                 float& outFar);
    const float* GetBlockData() const { return m_blockData; }
    // Recomputes the block data and uploads it when it changed.
    void UpdateUniforms();

    Vec4Transition m_colour;
    Vec2Transition m_distances;
    ScalarTransition m_angleScale;
    ScalarTransition m_anglePower;
    ScalarTransition m_angleOffset;
    std::array<float, 2> m_evaluatedDistances{100000.0f, 100000.0f};
    float m_intensity = 0.5f;
    std::array<float, 3> m_plainColour{0.0f, 0.0f, 0.0f};
    bool m_linear = true;

private:
    float m_blockData[kBlockBytes / sizeof(float)] = {};
};

// The frame time blocks evaluate their transitions at: now while TRANSITIONS is enabled in the
// set, else the end of time (every target).
uint64_t TransitionTime(const EffectBlockSet* set);

}  // namespace mrv
