/*
 * Makes off-screen render targets readable by shaders. The argument-free Update() of each block
 * takes its texture slots, and Bind then puts the target's textures into the draw item's state set
 * on those slots and names their sampler uniforms. The targets arrive in different ways: the
 * reflection map is made by SetQualityLevel, the refraction target comes from the pool through
 * Update(colour, depth) and goes back in ReleaseFrameTarget, and the other two are handed in with
 * SetTarget. Without a target, Bind adds no texture. ConnectTargetBlocks hands out the pool,
 * without which no refraction target can be acquired.
 */
#include "client/renderer/lighting/SceneTargetBlocks.h"

#include "client/renderer/lighting/VolumetricScattering.h"

#include "client/renderer/lighting/PointLightShadows.h"

#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kTexture2DArray = 0x8C1A;  // GL_TEXTURE_2D_ARRAY
constexpr uint8_t kSamplerOverride = 1;

// The slot is taken once; later calls keep it.
int32_t AcquireSlot(const EffectBlockSet* set, uint32_t id, int32_t& slot) {
    // With no set or no allocator the slot stays −1, so a later Update can try again.
    if (slot == -1 && set != nullptr && set->TextureSlots() != nullptr) slot = set->TextureSlots()->AcquireTextureSlot(id);
    return slot;
}

// A null device counts as level 0. The IsAvailable methods test this first, so their later reads
// through the device pointer are not reached when it is null.
int32_t CapabilityLevel(const RenderDevice_OGL* device) { return device != nullptr ? device->m_glslLevel : 0; }

// Applies a sampler state to a texture on the calling thread's side: recorded when the main
// context records, else at once (under the texture's mutex, saved while an override runs).
void ApplySampler(const Texture_OGL* texture, const SamplerState& state) {
    if (texture == nullptr) return;
    if (DeferredRenderContext_OGL* recording = RecordingMainContext()) {
        // The state is captured by value because the recorded call can run after the caller's
        // reference has ended. The texture is captured as a bare pointer and must still exist at
        // that time.
        recording->Run([texture, state](DeferredRenderContext_OGL&) { texture->ApplySamplerState(state, false); });
        return;
    }
    texture->ApplySamplerState(state, false);
}

// The first colour texture of the target (calling thread's list), kept alive for the frame.
Texture_OGL* FrameColour(RenderTarget_OGL& target) {
    target.KeepAliveForFrame();
    return target.GetColourCount() != 0 ? target.GetColourTexture(0) : nullptr;
}

}  // namespace

void ModelHighlight::SetUniforms(ShaderProgram_OGL& program, const float tint[4], float highlightScale) {
    static const UniformName tintName("uTint"), scaleName("uHighlightScale");
    SetUniformVec4(&program, program.GetUniformLocation(tintName), tint);
    SetUniform1f(&program, program.GetUniformLocation(scaleName), highlightScale);
}

// --- reflection ---

ReflectionBlock::ReflectionBlock(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets)
    : RendererEffectBlock(owner, set), m_view(targets) {}

// True once a slot is held; further calls neither take another nor give it back.
bool ReflectionBlock::Update() { return AcquireSlot(m_set, kTextureSlotId, m_textureSlot) != -1; }

bool ReflectionBlock::IsAvailable() { return CapabilityLevel(GetRenderDevice()) > 2; }

void ReflectionBlock::Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) {
    (void)context;
    static const UniformName contributionName("uWaterReflectionMapContribution"), mapName("uReflectionMap");
    // Set before the map is looked at, so the shader gets the contribution even when there is no
    // map to bind.
    SetUniform1f(&program, program.GetUniformLocation(contributionName), contribution);
    const RenderTargetHandle& map = m_view.GetMapTarget();
    if (!map) return;
    const Texture_OGL* texture = FrameColour(*map);
    if (texture != nullptr) AddTexture(*item.GetStateSet(), m_textureSlot, texture, program.GetUniformLocation(mapName), nullptr);
}

// When the block is unavailable the current map is left alone. Past that test the old map is
// dropped before the level is looked at, so an unknown level ends with no map at all.
bool ReflectionBlock::SetQualityLevel(int32_t level) {
    if (!IsAvailable()) return false;
    m_view.DropMap();
    ReflectionMapDesc desc;
    desc.depthBits = 16;
    desc.stencilBits = 0;
    switch (level) {
        case 0: desc.width = 512; desc.height = 256; break;
        case 1: desc.width = 1024; desc.height = 512; break;
        case 2: desc.width = 2048; desc.height = 1024; break;
        case 3: {
            // These sizes stand when there is no device, no main context or an empty surface. With
            // a 1920 x 1080 surface the map becomes 1920 x 1080.
            desc.width = 2048;
            desc.height = 1024;
            const RenderDevice_OGL* device = GetRenderDevice();
            int32_t w = 0, h = 0;
            if (device != nullptr && device->GetMainContext() != nullptr) device->GetMainContext()->GetSurfaceSize(w, h);
            if (w > 0 && h > 0) {
                desc.width = w;
                desc.height = h;
            }
            break;
        }
        default: return false;
    }
    return m_view.CreateMap(desc);
}

// --- refraction ---

RefractionBlock::RefractionBlock(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets)
    : RendererEffectBlock(owner, set), m_targets(targets) {}

// Both slots are tried even if the first fails, and a slot already held is kept, so a repeated
// call asks just for what is lacking.
bool RefractionBlock::Update() {
    AcquireSlot(m_set, kColourSlotId, m_colourSlot);
    AcquireSlot(m_set, kDepthSlotId, m_depthSlot);
    return m_colourSlot != -1 && m_depthSlot != -1;
}

bool RefractionBlock::IsAvailable() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return CapabilityLevel(device) > 2 && device->m_hasTextureArrays && device->m_hasDepthTextures &&
           device->m_hasFramebufferObjects;
}

// Works on copies, halved by a shift that rounds down: 1920 x 1080 becomes 960 x 540, and a width
// of 1919 becomes 959. True means a target is held afterwards.
bool RefractionBlock::Update(const TextureDesc& colour, const TextureDesc& depth) {
    TextureDesc c = colour, d = depth;
    for (TextureDesc* desc : {&c, &d}) {
        desc->width >>= 1;
        desc->height >>= 1;
        desc->levels = 1;
        desc->generateMipmaps = false;
    }
    // The depth copy takes the colour copy's layer count, whatever its own description says, so
    // both textures have the same number of layers.
    d.depth = c.depth;
    RenderTargetHandle target;
    if (m_targets != nullptr) target = m_targets->Acquire(kTargetName, kTexture2DArray, &c, 1, &d, 0);
    // The new target is acquired while the old one is still held, and the old one is given back
    // only if the pool returned a different one; releasing the same target would return one still
    // in use. Without a pool the handle is simply replaced by an empty one.
    if (m_target && m_targets != nullptr && m_target != target) m_targets->Release(m_target);
    m_target = std::move(target);
    if (m_target) {
        const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
        ApplySampler(m_target->GetColourCount() != 0 ? m_target->GetColourTexture(0) : nullptr,
                     defaults.m_bilinearClampSampler);
        // Depth is read by nearest texel, since filtering would blend the depths of separate
        // surfaces into a value that belongs to neither. The helper ignores a null texture.
        ApplySampler(m_target->GetDepthTexture(), defaults.m_pointClampSampler);
    }
    return m_target != nullptr;
}

// The pool needs the handle, so it is released before the reset. A second call finds no target and
// does nothing.
void RefractionBlock::ReleaseFrameTarget() {
    if (m_target && m_targets != nullptr) m_targets->Release(m_target);
    m_target.reset();
}

void RefractionBlock::Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) {
    (void)context;
    if (!m_target) return;
    static const UniformName mapName("uRefractionMap"), depthName("uRefractionDepth"),
        scaleName("uRefractionViewportLookupScale");
    const Texture_OGL* colour = FrameColour(*m_target);
    const Texture_OGL* depth = m_target->GetDepthTexture();
    RenderStateSet& states = *item.GetStateSet();
    if (colour != nullptr) {
        // Colour and depth are bound independently: a target that lacks one still supplies the
        // other.
        AddTexture(states, m_colourSlot, colour, program.GetUniformLocation(mapName), nullptr, kSamplerOverride);
    }
    if (depth != nullptr) {
        AddTexture(states, m_depthSlot, depth, program.GetUniformLocation(depthName), nullptr, kSamplerOverride);
    }
    if (colour != nullptr) {
        const TextureDesc& desc = colour->GetDesc();
        // The order is layers, 0, width, height, taken from the halved target: two layers of 960 x
        // 540 give (2, 0, 960, 540).
        SetUniform4f(&program, program.GetUniformLocation(scaleName), float(desc.depth), 0.0f, float(desc.width),
                     float(desc.height));
    }
}

// --- ambient occlusion ---

bool SSAOBlock::Update() { return AcquireSlot(m_set, kTextureSlotId, m_textureSlot) != -1; }

bool SSAOBlock::IsAvailable() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return CapabilityLevel(device) > 2 && device->m_videoMemoryLevel > 2 &&
           (device->m_hasFloatTextures2 && device->m_hasFloatTextures && device->m_hasDepthTextures);
}

void SSAOBlock::Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) {
    (void)context;
    // The block holds a weak reference; the local handle keeps the target alive until this call
    // ends.
    const RenderTargetHandle target = m_target.lock();
    if (!target) return;
    static const UniformName mapName("uSSAOMap");
    if (const Texture_OGL* texture = FrameColour(*target)) {
        AddTexture(*item.GetStateSet(), m_textureSlot, texture, program.GetUniformLocation(mapName), nullptr);
    }
}

int32_t SSAOBlock::GetMaxQuality() {
    const RenderDevice_OGL* device = GetRenderDevice();
    // Without a device the lower level is reported.
    if (device == nullptr) return 1;
    return MaxQualityFor(device->m_maxProgramTexelOffset, int32_t(device->m_gpuVendor), device->m_hasTextureBarrier);
}

// All three conditions must hold for level 2: an offset of 4 with a barrier on a non-ARM device
// gives 2, an offset of 3 gives 1.
int32_t SSAOBlock::MaxQualityFor(int32_t maxTexelOffset, int32_t vendor, bool textureBarrier) {
    return maxTexelOffset >= 4 && vendor != int32_t(GpuVendor::Arm) && textureBarrier ? 2 : 1;
}

// --- deferred shadows ---

bool DeferredShadowsBlock::Update() { return AcquireSlot(m_set, kTextureSlotId, m_textureSlot) != -1; }

// The handle here is a strong one, unlike the ambient-occlusion block's, so the shadow buffer
// lives at least until SetTarget replaces it.
void DeferredShadowsBlock::Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) {
    (void)context;
    if (!m_target) return;
    static const UniformName bufferName("uShadowBuffer");
    if (const Texture_OGL* texture = FrameColour(*m_target)) {
        AddTexture(*item.GetStateSet(), m_textureSlot, texture, program.GetUniformLocation(bufferName), nullptr);
    }
}

// The point-light shadows and the volumetric scattering get the pool as well. Blocks are found by
// number and checked by type; one of another type is passed over. The refraction block keeps the
// bare pointer, so the pool must outlive its use there.
void ConnectTargetBlocks(EffectBlockSet& set, RenderTargetManager* targets) {
    constexpr uint8_t kReflection = 94, kRefraction = 95, kCaustics = 42;
    if (auto* reflection = dynamic_cast<ReflectionBlock*>(&set.GetBlock(kReflection))) reflection->SetDeviceServices(targets);
    if (auto* refraction = dynamic_cast<RefractionBlock*>(&set.GetBlock(kRefraction))) refraction->SetDeviceServices(targets);
    if (auto* caustics = dynamic_cast<Caustics*>(&set.GetBlock(kCaustics))) caustics->SetDeviceServices(targets);
    constexpr uint8_t kPointLightShadows = 35;
    if (auto* shadows = dynamic_cast<PointLightShadows*>(&set.GetBlock(kPointLightShadows))) {
        shadows->SetDeviceServices(targets);
    }
    if (auto* volumetrics = dynamic_cast<VolumetricScattering*>(&set.GetBlock(48))) volumetrics->SetDeviceServices(targets);
}

}  // namespace mrv
