/*
 * Feeds lit draws with shadows from point lights: an atlas built for a quality level, plus a
 * uniform block with one constants record per light holding an allocation. Update must succeed
 * first, since it claims the texture unit and creates the uniform buffer. After that
 * UploadConstants refreshes a CPU image of the block, sending it only when its bytes changed, and
 * Bind attaches buffer and atlas depth texture to a draw. The pass block works on its own 24-float
 * image, which each setter edits in place and hands to the base class.
 */
#include "client/renderer/lighting/PointLightShadows.h"

#include <cstring>
#include <string>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"

namespace mrv {

namespace {

const UniformName& ShadowsBlockName() {
    static const UniformName name("PointLightShadows");
    return name;
}

const UniformName& PassBlockName() {
    static const UniformName name("PointLightShadowPass");
    return name;
}

}  // namespace

PointLightShadows::PointLightShadows(SceneRenderer* owner, const EffectBlockSet* set) : RendererEffectBlock(owner, set) {}

PointLightShadows::~PointLightShadows() { m_buffer.Reset(); }

bool PointLightShadows::IsAvailable() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_glslLevel > 2 && device->m_hasDepthTextures && device->m_hasUniformBuffers &&
           device->m_videoMemoryLevel > 1 && device->m_gpuVendor != GpuVendor::Intel;
}

bool PointLightShadows::Update() {
    TextureSlotAllocator* slots = m_set != nullptr ? m_set->TextureSlots() : nullptr;
    // A missing block set or slot allocator counts as no free unit: the member becomes -1, Update
    // fails before creating the buffer, and Bind later tests the same member before adding the
    // texture.
    m_textureUnit = slots != nullptr ? slots->AcquireTextureSlot(kTextureSlotId) : -1;
    if (m_textureUnit == -1) return false;
    return CreateDeviceResources();
}

bool PointLightShadows::CreateDeviceResources() {
    // The storage created next has no contents, so the record of the last upload no longer
    // describes it. Clearing the flag makes UploadConstants send again even if the image has not
    // changed.
    m_hasUploaded = false;
    return m_buffer.SetData(kBlockBytes, BUFFER_FLAG_DYNAMIC, nullptr);
}

void PointLightShadows::ReleaseDeviceResources() {
    m_buffer.Reset();
    m_hasUploaded = false;
}

void PointLightShadows::RegisterDebugOptions() {
    const std::string label = "Pointlight Shadows";
    (void)label;
}

void PointLightShadows::BindUniformBlock(ShaderProgram_OGL& program) {
    program.BindUniformBlock(kBindingPoint, ShadowsBlockName());
}

void PointLightShadows::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    if (DeviceHasUniformBuffers()) AddUniformBuffer(*item.GetStateSet(), kBindingPoint, &m_buffer);
    RenderTarget_OGL* target = m_atlas.Target();
    // Without an atlas target the draw still carries the uniform buffer; only the texture is left
    // out.
    if (target == nullptr) return;
    target->KeepAliveForFrame();
    static const UniformName map("uPointLightShadowMap");
    if (const Texture_OGL* texture = target->GetDepthTexture(); texture != nullptr && m_textureUnit >= 0) {
        AddTexture(*item.GetStateSet(), m_textureUnit, texture, program.GetUniformLocation(map), nullptr, 1);
    }
}

ShadowMapAtlasSettings PointLightShadows::SettingsForLevel(int32_t level) {
    struct Preset {
        int32_t lights, levels, faceSize;
        float fadeDistance;
        int32_t filterA;
    };
    static constexpr Preset kPresets[4] = {
        {2, 2, 256, 7000.0f, 0}, {2, 3, 256, 8750.0f, 0}, {3, 4, 512, 11666.667f, 1}, {4, 4, 512, 17500.0f, 2}};
    ShadowMapAtlasSettings s;
    // The range check also guards the table index. Level 2, for instance, gives 3 lights, 4
    // levels, 512 faces and a fade distance of 11666.667.
    if (level >= 0 && level <= 3) {
        const Preset& p = kPresets[level];
        s.maximumLights = p.lights;
        s.levels = p.levels;
        s.faceSize = p.faceSize;
        s.fadeDistance = p.fadeDistance;
        s.filterA = p.filterA;
    }
    return s;
}

bool PointLightShadows::SetQualityLevel(int32_t level) {
    if (!IsAvailable()) return false;
    // The held target is released before the atlas is set up again with the new settings. An
    // unavailable device returns earlier, leaving the atlas as it was.
    m_atlas.ReleaseRenderTarget();
    return m_atlas.Initialise(SettingsForLevel(level), m_targets);
}

void PointLightShadows::UploadConstants() {
    if (!DeviceHasUniformBuffers()) return;
    const ShadowMapAtlasSettings& s = m_atlas.Settings();
    // The 576-byte image is viewed as four records of 144 bytes, indexed by allocation id rather
    // than by position in the live list.
    auto* entries = reinterpret_cast<PointLightSMConsts*>(m_image.data());
    for (ShadowMapAllocation* allocation : m_atlas.Live()) {
        const int32_t id = allocation->Id();
        // Ids outside 0..3 would write past the image.
        if (id < 0 || id >= kEntries) continue;
        // With a fade fraction of 0.5, level 0 would pass 3500 and 7000.
        allocation->FillShadowConstants(entries[id], s.fadeFraction * s.fadeDistance, s.fadeDistance);
    }
    if (m_buffer.GetName() == 0) return;
    // The flag is needed beside the comparison: both arrays start zeroed, so a first image of
    // zeros would otherwise match and never be sent.
    if (m_hasUploaded && std::memcmp(m_uploaded.data(), m_image.data(), kBlockBytes) == 0) return;
    if (m_buffer.Update(0, kBlockBytes, m_image.data(), BufferUploadMode::SubData)) {
        // Recorded only after a successful update, so a failed one is tried again on the next
        // call.
        m_uploaded = m_image;
        m_hasUploaded = true;
        ++m_uploads;
    }
}

PointLightShadowPassBlock::PointLightShadowPassBlock(SceneRenderer* owner, const EffectBlockSet* set)
    : UniformBufferBlock(owner, set, kBindingPoint, kBlockBytes, PassBlockName()) {}

bool PointLightShadowPassBlock::Update() { return CreateAndUpload(m_image.data()); }

void PointLightShadowPassBlock::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL&) {
    BindBuffer(item);
}

void PointLightShadowPassBlock::SetLightViewProjection(const Matrix4x4& matrix) {
    // The matrix fills floats 0 to 15; the position follows at 16 to 19 and the near and far
    // values at 20 to 23.
    std::memcpy(m_image.data(), matrix.m, 64);
    UploadWhenChanged(m_image.data());
}

void PointLightShadowPassBlock::SetLightPosition(float x, float y, float z) {
    m_image[16] = x;
    m_image[17] = y;
    m_image[18] = z;
    m_image[19] = 1.0f;
    UploadWhenChanged(m_image.data());
}

// Stores the near plane, then far squared, its reciprocal and the reciprocal of far: a far plane
// of 100 gives 10000, 0.0001 and 0.01. The far plane must not be zero, as two of these divide by
// it.
void PointLightShadowPassBlock::SetNearFar(float nearPlane, float farPlane) {
    m_image[20] = nearPlane;
    m_image[21] = farPlane * farPlane;
    m_image[22] = 1.0f / (farPlane * farPlane);
    m_image[23] = 1.0f / farPlane;
    UploadWhenChanged(m_image.data());
}

}  // namespace mrv
