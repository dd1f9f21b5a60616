/*
 * Computes the eight floats of the fog block from timed transitions and hands them to shaders. The
 * setters only store values or move transition targets; UpdateUniforms evaluates the transitions
 * at one common time, fills the block data and uploads it on a change. Bind then relies on the
 * uniform buffer, or sends the same data as two plain vec4 uniforms when the buffer cannot be
 * bound.
 */
#include "client/renderer/lighting/DistanceFog.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {
const UniformName kDistanceFogBlock("DistanceFog");
}  // namespace

uint64_t TransitionTime(const EffectBlockSet* set) {
    return set != nullptr && set->TransitionsEnabled() ? static_cast<uint64_t>(FrameClock::NowMs())
                                                       : kTransitionEndOfTime;
}

DistanceFog::DistanceFog(SceneRenderer* owner, const EffectBlockSet* set)
    : UniformBufferBlock(owner, set, kBindingPoint, kBlockBytes, kDistanceFogBlock) {
    m_colour.targetValue = {0.0f, 0.0f, 0.0f, 1.0f};
    m_distances.targetValue = {100000.0f, 100000.0f};
    m_angleScale.targetValue = {32.0f};
    m_anglePower.targetValue = {8.0f};
    m_angleOffset.targetValue = {0.0f};
}

bool DistanceFog::Update() { return CreateAndUpload(m_blockData); }

void DistanceFog::SetColour(const std::array<float, 4>& rgba, int64_t duration, uint64_t now) {
    m_colour.SetTarget(rgba, duration, now);
}

void DistanceFog::SetDistances(float nearUnits, float farUnits, int64_t duration, uint64_t now) {
    // The factor is 1/256: a near of 2560 and a far of 25600 are stored as 10 and 100.
    m_distances.SetTarget({nearUnits * 0.00390625f, farUnits * 0.00390625f}, duration, now);
}

void DistanceFog::SetPlainColour(const std::array<float, 3>& rgb, bool linear) {
    m_plainColour = rgb;
    m_linear = linear;
}

bool DistanceFog::IsPastFogStart(float squaredDistance) const {
    // Comparing squares avoids a root: with a near of 10, 101 is past the start and 100 is not.
    // The distances are those of the last UpdateUniforms, not the newest target.
    return m_evaluatedDistances[0] * m_evaluatedDistances[0] < squaredDistance;
}

void DistanceFog::DistancesInUnits(float nearDistance, float farDistance, float limit, float& outNear,
                                   float& outFar) {
    outNear = nearDistance * 256.0f;
    // A limit of 0 or less means no cap. A far of 500 with a limit of 300 gives 76800.
    outFar = (limit > 0.0f ? std::min(farDistance, limit) : farDistance) * 256.0f;
}

void DistanceFog::UpdateUniforms() {
    const uint64_t t = TransitionTime(m_set);
    const std::array<float, 4> colour = m_colour.Evaluate(t);
    for (int i = 0; i < 4; ++i) {
        // The intensity scales alpha as well as the colour.
        m_blockData[i] = colour[size_t(i)] * m_intensity;
    }
    m_evaluatedDistances = m_distances.Evaluate(t);
    const float nearDistance = m_evaluatedDistances[0];
    const float farDistance = m_evaluatedDistances[1];
    const float scale = m_angleScale.Evaluate(t)[0];
    const float power = m_anglePower.Evaluate(t)[0];
    // Equal distances (both 0 included) count as a ratio of 1, never 0 / 0.
    const float ratio = nearDistance == farDistance ? 1.0f : nearDistance / farDistance;
    m_blockData[4] = 1.0f / (farDistance - nearDistance);
    m_blockData[5] = farDistance;
    // A near of 50, a far of 100, a power of 8 and a scale of 32 give 0.5^8 * 32 = 0.125.
    m_blockData[6] = std::pow(ratio, power) * scale;
    m_blockData[7] = m_angleOffset.Evaluate(t)[0];
    UploadWhenChanged(m_blockData);
}

void DistanceFog::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    if (!BindBuffer(item)) {
        static const UniformName colour("uFogColour"), params("uFogParams");
        SetCachedVec4(program, colour, m_blockData);
        SetCachedVec4(program, params, m_blockData + 4);
    }
}

}  // namespace mrv
