/*
 * Chooses the cascade settings for a quality level and carries the cascades' results to the shader
 * programs. Update must get two texture units before it creates the two uniform buffers, and
 * SetQualityLevel then seeds the settings stack and applies its preset. Once a frame
 * UpdateUniforms pulls the light view and the block data out of the cascades into CPU copies and
 * uploads a copy only when it differs from the last upload. BindResources hands those same copies
 * to a draw, as buffers or as plain uniforms, together with the maps.
 */
#include "client/renderer/lighting/SunlightShadows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/UniformBufferBlock.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

constexpr int32_t kTileFilterWidths[SunShadowCascades::kMaxCascades] = {3, 5, 7, 7};

// False also covers a buffer that has no GL name yet; callers then leave their record of the last
// upload alone, so the next call tries again.
bool Upload(UniformBuffer_OGL& buffer, uint32_t bytes, const void* data) {
    return buffer.GetName() != 0 && buffer.Update(0, bytes, data, BufferUploadMode::SubData);
}

}  // namespace

// The cascades start without a render target manager, which SetDeviceServices supplies later by
// rebuilding them. The stack reserves room for a level's preset and one override.
SunlightShadows::SunlightShadows(SceneRenderer* owner, const EffectBlockSet* set)
    : RendererEffectBlock(owner, set), m_cascades(std::make_unique<SunShadowCascades>(nullptr, owner)) {
    m_stack.reserve(2);
}

SunlightShadows::~SunlightShadows() {
    m_cascades.reset();
    m_buffer.Reset();
    m_viewBuffer.Reset();
}

void SunlightShadows::SetDeviceServices(RenderTargetManager* targets, ThreadPool* pool) {
    // The cascades keep their settings; only the services they were built with change.
    SunShadowSettings settings = m_cascades->Settings();
    // This destroys the previous cascades, so the settings are copied out first, and a reference
    // taken earlier through Cascades() is no longer valid.
    m_cascades = std::make_unique<SunShadowCascades>(targets, m_owner, pool);
    m_cascades->Settings() = settings;
}

bool SunlightShadows::IsAvailable() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_glslLevel > 2;
}

bool SunlightShadows::Update() {
    TextureSlotAllocator* slots = m_set != nullptr ? m_set->TextureSlots() : nullptr;
    // A missing block set counts as a missing slot. Both units are needed: with either at -1
    // Update fails before any buffer is made.
    m_shadowMapUnit = slots != nullptr ? slots->AcquireTextureSlot(kShadowMapSlotId) : -1;
    m_translucencyUnit = slots != nullptr ? slots->AcquireTextureSlot(kTranslucencySlotId) : -1;
    if (m_shadowMapUnit == -1 || m_translucencyUnit == -1) return false;
    return CreateDeviceResources();
}

bool SunlightShadows::CreateDeviceResources() {
    // One zero array serves both buffers because the 656-byte block is larger than the 64-byte
    // matrix. Both SetData calls run before the results are combined, so a failure of the first
    // does not skip the second.
    const std::vector<unsigned char> zeros(kBlockBytes, 0);
    const bool block = m_buffer.SetData(kBlockBytes, BUFFER_FLAG_DYNAMIC, zeros.data());
    const bool view = m_viewBuffer.SetData(kViewBlockBytes, BUFFER_FLAG_DYNAMIC, zeros.data());
    // The new storage holds zeros, not the last uploaded bytes. Clearing the flags makes the next
    // upload go through even when the CPU data has not changed.
    m_blockUploaded = m_viewUploaded = false;
    return block && view;
}

void SunlightShadows::ReleaseDeviceResources() {
    m_buffer.Reset();
    m_viewBuffer.Reset();
    m_blockUploaded = m_viewUploaded = false;
}

void SunlightShadows::RegisterDebugOptions() {
    const std::string label = "Sunlight Shadows";
    (void)label;
}

void SunlightShadows::BindUniformBlock(ShaderProgram_OGL& program) {
    if (!DeviceHasUniformBuffers()) return;
    static const UniformName block("SunlightShadows"), view("SunlightViewTransform");
    program.BindUniformBlock(kBindingPoint, block);
    program.BindUniformBlock(kViewBindingPoint, view);
}

// Each case writes only what differs from the record's defaults, so map size and depth bits are
// set for level 3 alone: without deep depth it gives a 2048 map at 16 bits, with four cascades out
// to 25000. Levels outside 0 to 3 get a far distance of 150, and the last fit mode is 1 above 3
// but 0 for negative levels. The values after the switch are common to all levels.
SunShadowSettings SunlightShadows::PresetForLevel(int32_t level, bool deepDepth) {
    SunShadowSettings s;
    const auto fits = [&s](int32_t a, int32_t b, int32_t c, int32_t d) {
        s.fitModes[0] = a;
        s.fitModes[1] = b;
        s.fitModes[2] = c;
        s.fitModes[3] = d;
    };
    switch (level) {
        case 0:
            s.farDistance = 10000.0f;
            s.cascadeCount = 2;
            fits(2, 2, 2, 2);
            break;
        case 1:
            s.farDistance = 12500.0f;
            s.cascadeCount = 3;
            fits(2, 2, 2, 2);
            break;
        case 2:
            s.farDistance = 17500.0f;
            s.cascadeCount = 4;
            fits(0, 0, 0, 1);
            break;
        case 3:
            s.depthBits = deepDepth ? 24 : 16;
            s.mapSize = 2048;
            s.farDistance = 25000.0f;
            s.cascadeCount = 4;
            fits(0, 0, 0, 1);
            break;
        default:
            s.farDistance = 150.0f;
            s.cascadeCount = 4;
            if (level > 3) fits(0, 0, 0, 1);
            else fits(0, 0, 0, 0);
            break;
    }
    s.casterExtension = -7250.0f;
    const float biases[4] = {-0.0065f, -0.0055f, -0.005f, -0.0045f};
    std::copy(biases, biases + 4, s.depthBiases);
    s.nearDistance = 5.0f;
    s.baseSplitBlend = s.splitBlend = 0.55f;
    s.strength = 1.0f;
    const uint32_t intervals[4] = {1, 1, 2, 3};
    std::copy(intervals, intervals + 4, s.updateIntervals);
    return s;
}

bool SunlightShadows::SetQualityLevel(int32_t level) {
    if (!IsAvailable()) return false;
    // Overrides still on the stack are dropped here, and the new preset becomes the bottom record
    // that PopSettings never removes.
    m_stack.clear();
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool deep = device != nullptr && (device->m_hasDepthTextures || device->m_hasDepthStencil ||
                                            device->m_hasPackedDepthStencil);
    const SunShadowSettings preset = PresetForLevel(level, deep);
    m_stack.push_back(preset);
    m_qualityLevel = level;
    m_cascades->ReleaseDeviceObjects();
    // The stack and the level are already updated at this point, so a false return still leaves
    // both showing the requested level.
    if (!m_cascades->Apply(preset)) return false;
    // The widths go to every possible pass, while the loop below enables only the passes this
    // level uses and creates targets only for those that were disabled.
    for (int32_t i = 0; i < SunShadowCascades::kMaxCascades; ++i) {
        m_cascades->Pass(i).tileFilterWidth = kTileFilterWidths[i];
    }
    for (uint32_t i = 0; i < m_cascades->CascadeCount(); ++i) {
        SunShadowCascadePass& pass = m_cascades->Pass(int32_t(i));
        if (!pass.enabled) {
            pass.enabled = true;
            pass.CreateRenderTargets();
        }
    }
    // The identity replaces the previous level's light view until the next UpdateUniforms fetches
    // a new one.
    m_viewMatrix = Matrix4x4::Identity();
    UploadView();
    return true;
}

void SunlightShadows::UploadView() {
    if (m_viewBuffer.GetName() == 0) return;
    // The flag is tested first because m_uploadedView means nothing until an upload into the
    // current buffer has succeeded.
    if (m_viewUploaded && m_uploadedView == m_viewMatrix) return;
    if (Upload(m_viewBuffer, kViewBlockBytes, m_viewMatrix.m)) {
        m_uploadedView = m_viewMatrix;
        m_viewUploaded = true;
        ++m_viewUploads;
    }
}

// With transitions disabled the time is the end-of-time value, for which Evaluate returns the
// target at once. The result overwrites the strength in the live settings, so the transition
// decides it and not the preset's 1.0; a target of 1.5 ends up as 1.0.
void SunlightShadows::EvaluateStrength() {
    const bool transitions = m_set != nullptr && m_set->TransitionsEnabled();
    const uint64_t now = transitions ? uint64_t(FrameClock::NowMs()) : kTransitionEndOfTime;
    const float value = strength.Evaluate(now)[0];
    m_cascades->Settings().strength = std::clamp(value, 0.0f, 1.0f);
}

void SunlightShadows::UpdateUniforms() {
    ++m_uniformUpdates;
    // Strength must be in the settings before FillUniforms runs, so that whatever is derived from
    // it belongs to this frame.
    EvaluateStrength();

    m_viewMatrix = m_cascades->LightView();
    UploadView();

    // The CPU block is filled even when there is no buffer, since BindResources reads it for plain
    // uniforms.
    m_cascades->FillUniforms(m_blockData.data());
    if (m_buffer.GetName() == 0) return;
    if (m_blockUploaded && std::memcmp(m_uploadedBlock.data(), m_blockData.data(), kBlockBytes) == 0) return;
    if (Upload(m_buffer, kBlockBytes, m_blockData.data())) {
        m_uploadedBlock = m_blockData;
        m_blockUploaded = true;
        ++m_blockUploads;
    }
}

void SunlightShadows::PushSettings(const SunShadowSettings& settings) {
    m_stack.push_back(settings);
    m_cascades->Configure(settings);
}

void SunlightShadows::PopSettings() {
    // With a preset and one override on the stack, the first call configures the preset again and
    // a second call changes nothing.
    if (m_stack.size() <= 1) return;
    m_stack.pop_back();
    m_cascades->Configure(m_stack.back());
}

void SunlightShadows::SetStrength(float target, int64_t duration, uint64_t now) {
    strength.SetTarget({target}, duration, now);
}

void SunlightShadows::SetCascadeFarDistance(float distance) {
    // The distance goes into the top record as well as the live settings, so it survives a later
    // push and pop above it. Set during an override, it disappears with that override.
    if (!m_stack.empty()) m_stack.back().farDistance = distance;
    m_cascades->Settings().farDistance = distance;
}

// Without an atlas there is no map to sample: nothing lies in the shadowed range.
float SunlightShadows::CascadeFarDistance() const {
    return m_cascades->Atlas() != nullptr ? m_cascades->Settings().farDistance : 0.0f;
}

void SunlightShadows::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    BindResources(item, program);
}

void SunlightShadows::BindResources(RenderItem& item, ShaderProgram_OGL& program, bool withMaps) {
    if (DeviceHasUniformBuffers()) {
        AddUniformBuffer(*item.GetStateSet(), kViewBindingPoint, &m_viewBuffer);
        AddUniformBuffer(*item.GetStateSet(), kBindingPoint, &m_buffer);
    } else {
        struct Plain {
            const char* name;
            uint32_t offset;  // in floats
            uint32_t count;
            int kind;  // 0 vec4 array, 1 mat4 array, 2 float
        };
        // Offsets must follow the layout FillUniforms writes. A vec4 takes 4 floats and a mat4 16,
        // so the four matrices at 44 cover 64 floats and the next entry starts at 108. The final
        // scalar at 163 is the last of the block's 656 / 4 = 164 floats.
        static const Plain kPlain[] = {
            {"uCascadeFrustumViewDepths", 0, 1, 0},   {"uMappingParams", 4, 1, 0},
            {"uSunlightFadeAttenParams", 8, 1, 0},    {"uSunlightProjTexMatScale", 12, 4, 0},
            {"uSunlightProjTexMatOffset", 28, 4, 0},  {"uSunlightViewProjTexMatrix", 44, 4, 1},
            {"uCascadeWorldBoundingSpheres", 108, 4, 0}, {"uCascadeMinAtlasExtents", 124, 4, 0},
            {"uCascadeMaxAtlasExtents", 140, 4, 0},   {"uCascadeSplitSelectionFlags", 156, 1, 0},
            {"uLowShadowQualityDepth", 163, 1, 2},
        };
        // Built once from kPlain in the same order, so that names[i] always belongs to kPlain[i].
        static const std::vector<UniformName> names = [] {
            std::vector<UniformName> out;
            for (const Plain& p : kPlain) out.emplace_back(p.name);
            return out;
        }();
        for (size_t i = 0; i < std::size(kPlain); ++i) {
            const int32_t location = program.GetUniformLocation(names[i]);
            if (location < 0) continue;
            const float* values = m_blockData.data() + kPlain[i].offset;
            if (kPlain[i].kind == 0) SetUniform4fv(&program, location, kPlain[i].count, values);
            else if (kPlain[i].kind == 1) SetUniformMatrix4fv(&program, location, kPlain[i].count, values);
            else SetUniform1f(&program, location, values[0]);
        }
        static const UniformName viewName("uSunlightViewMatrix");
        const int32_t location = program.GetUniformLocation(viewName);
        if (location >= 0) SetUniformMatrix4fv(&program, location, 1, m_viewMatrix.m);
    }
    if (!withMaps) return;
    static const UniformName shadowMap("uSunlightShadowMap"), translucency("uSunlightShadowTranslucencyMap");
    // A map is skipped when the cascades have no texture for it or when Update got no unit, which
    // leaves the unit at -1.
    if (const Texture_OGL* map = m_cascades->GetShadowMapTexture(); map != nullptr && m_shadowMapUnit >= 0) {
        AddTexture(*item.GetStateSet(), m_shadowMapUnit, map, program.GetUniformLocation(shadowMap),
                   &m_cascades->CompareSampler());
    }
    if (const Texture_OGL* map = m_cascades->GetTranslucencyTexture(); map != nullptr && m_translucencyUnit >= 0) {
        AddTexture(*item.GetStateSet(), m_translucencyUnit, map, program.GetUniformLocation(translucency),
                   &m_cascades->PlainSampler());
    }
}

}  // namespace mrv
