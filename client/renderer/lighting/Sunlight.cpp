/*
 * Holds the sun's direction and the sun and ambient colours as timed transitions and turns them
 * into a small uniform block. The setters, SetState and Update all end in UpdateUniforms, which
 * evaluates the transitions, refreshes m_blockData and uploads it once a buffer exists. Bind then
 * attaches that buffer or, on devices without uniform buffers, sets the vectors one by one from
 * m_blockData. A running transition shows progress only when UpdateUniforms is called again.
 */
#include "client/renderer/lighting/Sunlight.h"

#include <cstring>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/UniformBufferBlock.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

template <typename T>
void Load(T& transition, const SunlightState::Record& start, const SunlightState::Record& end) {
    transition.startTime = start.time;
    transition.startValue = start.value;
    transition.endTime = end.time;
    transition.targetValue = end.value;
}

// The inverse of Load: a state saved in mid-transition and loaded again carries on with the same
// times and values.
template <typename T>
void Save(const T& transition, SunlightState::Record& start, SunlightState::Record& end) {
    start = {transition.startTime, transition.startValue};
    end = {transition.endTime, transition.targetValue};
}

}  // namespace

Sunlight::Sunlight(SceneRenderer* owner, const EffectBlockSet* set) : RendererEffectBlock(owner, set) {
    SetState(SunlightState{});
}

Sunlight::~Sunlight() { m_buffer.Reset(); }

bool Sunlight::CreateDeviceResources() {
    // Allocates without contents; UpdateUniforms below fills the new buffer.
    if (!m_buffer.SetData(kBlockBytes, BUFFER_FLAG_DYNAMIC, nullptr)) {
        return false;
    }
    UpdateUniforms();
    return true;
}

void Sunlight::ReleaseDeviceResources() { m_buffer.Reset(); }

bool Sunlight::Update() {
    const bool created = CreateDeviceResources();
    // Settles every transition on its value at time 0.
    m_direction.SetTarget(NormaliseDirection(m_direction.Evaluate(0)), 0, 0);
    UpdateUniforms();
    for (Vec3Transition* colour : {&m_ambientColour, &m_sunColour}) {
        // A colour with an end time falls back to its start value, while one already settled, with
        // end time 0, keeps its target.
        if (colour->endTime != 0) {
            colour->targetValue = colour->startValue;
        }
        colour->endTime = 0;
        UpdateUniforms();
    }
    return created;
}

// The direction is stored as given and normalised in UpdateUniforms after evaluation. The time in
// now has to come from the same clock as FrameClock::NowMs, which running transitions are
// evaluated against.
void Sunlight::SetDirection(const std::array<float, 3>& direction, int64_t duration, uint64_t now) {
    m_direction.SetTarget(direction, duration, now);
    UpdateUniforms();
}

void Sunlight::SetSunColour(const std::array<float, 3>& rgb, int64_t duration, uint64_t now) {
    m_sunColour.SetTarget(rgb, duration, now);
    UpdateUniforms();
}

void Sunlight::SetAmbientColour(const std::array<float, 3>& rgb, int64_t duration, uint64_t now) {
    m_ambientColour.SetTarget(rgb, duration, now);
    UpdateUniforms();
}

void Sunlight::SetState(const SunlightState& state) {
    Load(m_direction, state.directionStart, state.directionEnd);
    Load(m_sunColour, state.sunColourStart, state.sunColourEnd);
    Load(m_spareColour, state.spareColourStart, state.spareColourEnd);
    Load(m_ambientColour, state.ambientColourStart, state.ambientColourEnd);
    UpdateUniforms();
}

void Sunlight::GetState(SunlightState& state) const {
    Save(m_direction, state.directionStart, state.directionEnd);
    Save(m_sunColour, state.sunColourStart, state.sunColourEnd);
    Save(m_spareColour, state.spareColourStart, state.spareColourEnd);
    Save(m_ambientColour, state.ambientColourStart, state.ambientColourEnd);
}

void Sunlight::UpdateUniforms() {
    // Without a block set, or with its transitions off, the values do not depend on the clock. The
    // spare colour is not evaluated here; it only passes through SetState and GetState.
    const uint64_t t = m_set != nullptr && m_set->TransitionsEnabled() ? static_cast<uint64_t>(FrameClock::NowMs())
                                                                       : kTransitionEndOfTime;
    const std::array<float, 3> direction = NormaliseDirection(m_direction.Evaluate(t));
    const std::array<float, 3> ambient = m_ambientColour.Evaluate(t);
    const std::array<float, 3> sun = m_sunColour.Evaluate(t);
    // Three vectors padded to four floats each, in the order GetDeclaration lists them. The
    // direction is negated to point towards the sun: light falling along 0, -1, 0 is stored as 0,
    // 1, 0.
    const float data[12] = {-direction[0], -direction[1], -direction[2], 0.0f,   ambient[0], ambient[1],
                            ambient[2],    1.0f,          sun[0],        sun[1], sun[2],     1.0f};
    std::memcpy(m_blockData, data, sizeof data);
    // m_blockData is kept current even without a buffer, since Bind may read it directly.
    if (m_buffer.GetName() != 0) {
        // The buffer's copy drops an upload of unchanged bytes.
        m_buffer.Update(0, kBlockBytes, m_blockData, BufferUploadMode::SubData);
    }
}

void Sunlight::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    if (DeviceHasUniformBuffers()) {
        AddUniformBuffer(*item.GetStateSet(), kBindingPoint, &m_buffer);
        return;
    }
    // The order has to follow m_blockData, because name i is read from float 4 * i: uSunColour
    // takes floats 8 to 10.
    static const UniformName names[3] = {UniformName("uInvSunDirection"), UniformName("uAmbientColour"),
                                         UniformName("uSunColour")};
    for (int i = 0; i < 3; ++i) {
        const int32_t location = program.GetUniformLocation(names[i]);
        // A negative location means the program has no such active uniform, so there is nothing to
        // set.
        if (location >= 0) {
            SetUniformVec3(&program, location, m_blockData + 4 * i);
        }
    }
}

const char* Sunlight::GetDeclaration() {
    return "\nUNIFORM_BUFFER_BEGIN(Sunlight)\n"
           "   uniform highp vec3 uInvSunDirection;\n"
           "   uniform mediump vec3 uAmbientColour;\n"
           "   uniform mediump vec3 uSunColour;\n"
           "   uniform mediump float uDummy;\n"
           "UNIFORM_BUFFER_END\n";
}

void Sunlight::BindUniformBlock(ShaderProgram_OGL& program) {
    if (!DeviceHasUniformBuffers()) {
        return;
    }
    // Has to equal the block name in GetDeclaration; the binding point is the one Bind attaches
    // the buffer to.
    static const UniformName name("Sunlight");
    program.BindUniformBlock(kBindingPoint, name);
}

}  // namespace mrv
