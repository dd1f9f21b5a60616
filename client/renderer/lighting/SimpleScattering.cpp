/*
 * Feeds shaders a 16-float scattering block whose values move over time. SetParams starts the
 * transitions, UpdateUniforms evaluates them into m_blockData and uploads it, and Bind attaches
 * the buffer or, failing that, sets plain uniforms from the same array. Words 0, 4 and 8 start the
 * three colours, each padded to four floats, and words 12 to 15 hold the parameters.
 */
#include "client/renderer/lighting/SimpleScattering.h"

#include "client/renderer/lighting/DistanceFog.h"

namespace mrv {

namespace {

const UniformName kSimpleScatteringBlock("SimpleScattering");

std::array<float, 3> Xyz(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }

void WriteScaled(float* out, const std::array<float, 3>& v, float scale) {
    for (int i = 0; i < 3; ++i) out[i] = v[size_t(i)] * scale;
}

}  // namespace

SimpleScattering::SimpleScattering(SceneRenderer* owner, const EffectBlockSet* set)
    : UniformBufferBlock(owner, set, kBindingPoint, kBlockBytes, kSimpleScatteringBlock) {
    m_outScattering.targetValue = {0.3f, 0.3f, 0.3f};
    m_inScattering.targetValue = {0.3f, 0.3f, 0.5f};
    m_tint.targetValue = {0.6f, 0.6f, 0.6f};
    m_density.targetValue = {0.00001f};
    m_startDistance.targetValue = {17500.0f};
    m_third.targetValue = {8.0f};
    m_fourth.targetValue = {1.5f};
    const float initial[16] = {0.3f, 0.3f, 0.3f, 0.0f, 0.3f,     0.3f,     0.5f, 0.0f,
                               0.6f, 0.6f, 0.6f, 0.0f, 0.00001f, 17500.0f, 8.0f, 1.5f};
    // Fills the block at once, so that an upload from Update() before the first UpdateUniforms
    // sends real values and zeros in the padding.
    for (int i = 0; i < 16; ++i) m_blockData[i] = initial[i];
}

bool SimpleScattering::Update() {
    const bool created = CreateDeviceResources();
    // A scale of 1 with no duration leaves the colours as given.
    for (ScalarTransition* scale : {&m_tintScale, &m_inScatteringScale, &m_outScatteringScale}) {
        scale->SetTarget({1.0f}, 0, 0);
    }
    // Runs whatever CreateDeviceResources answered; the return value reports just that answer.
    UploadWhenChanged(m_blockData);
    return created;
}

// The seven transitions share one start and duration, so colours and parameters move in step.
void SimpleScattering::SetParams(const ScatteringParams& params, int64_t duration, uint64_t now) {
    m_outScattering.SetTarget(Xyz(params.outScattering), duration, now);
    m_inScattering.SetTarget(Xyz(params.inScattering), duration, now);
    m_tint.SetTarget(Xyz(params.tint), duration, now);
    m_density.SetTarget({params.parameters[0]}, duration, now);
    m_startDistance.SetTarget({params.parameters[1]}, duration, now);
    m_third.SetTarget({params.parameters[2]}, duration, now);
    m_fourth.SetTarget({params.parameters[3]}, duration, now);
}

void SimpleScattering::UpdateUniforms() {
    // One time for the whole block, so its values belong to the same moment.
    const uint64_t t = TransitionTime(m_set);
    // The padding words at 12, 28 and 44 keep what they hold.
    WriteScaled(m_blockData, m_outScattering.Evaluate(t), m_outScatteringScale.Evaluate(t)[0]);
    WriteScaled(m_blockData + 4, m_inScattering.Evaluate(t), m_inScatteringScale.Evaluate(t)[0]);
    WriteScaled(m_blockData + 8, m_tint.Evaluate(t), m_tintScale.Evaluate(t)[0]);
    // The density is stored times 1000: 0.00001 becomes 0.01.
    m_blockData[12] = m_density.Evaluate(t)[0] * 1000.0f;
    m_blockData[13] = m_startDistance.Evaluate(t)[0];
    m_blockData[14] = m_third.Evaluate(t)[0];
    m_blockData[15] = m_fourth.Evaluate(t)[0];
    UploadWhenChanged(m_blockData);
}

void SimpleScattering::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    // The uniforms are a fallback for when the buffer cannot be bound.
    if (!BindBuffer(item)) {
        static const UniformName names[4] = {UniformName("uOutscatteringAmount"), UniformName("uInscatteringAmount"),
                                             UniformName("uScatteringTintColour"),
                                             UniformName("uScatteringParameters")};
        // The three amounts are vec3 uniforms: set as three floats, compared in the cache.
        for (int i = 0; i < 3; ++i) {
            // Steps of four floats skip the padding: the tint, i = 2, starts at word 8.
            SetCachedVec3(program, names[i], m_blockData + 4 * i);
        }
        SetCachedVec4(program, names[3], m_blockData + 12);
    }
}

}  // namespace mrv
