/*
 * Manages the caustics block's render targets and hands their map and constants to the programs of
 * lit surfaces. Update takes a texture slot, SetQualityLevel acquires the targets into the view
 * record, and Bind reads that record for each draw. The slot and the targets are obtained
 * separately, so both calls must have succeeded before Bind has a map to offer on a valid unit.
 */
#include "client/renderer/lighting/Caustics.h"

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MainContextSampler.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;


// Gives null for an empty handle or a target without colour textures, and Bind uses that to leave
// out what depends on the target.
Texture_OGL* FirstColour(const RenderTargetHandle& target) {
    return target && target->GetColourCount() != 0 ? target->GetColourTexture(0) : nullptr;
}

}  // namespace

Caustics::Caustics(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets)
    : RendererEffectBlock(owner, set), m_targets(targets) {}

Caustics::~Caustics() { m_record.ReleaseTargets(); }

bool Caustics::Update() {
    // The slot is taken once and kept, so later calls just answer true. Without a set or its slots
    // the answer is false, and a later call tries again.
    if (m_textureSlot == -1 && m_set != nullptr && m_set->TextureSlots() != nullptr) {
        m_textureSlot = m_set->TextureSlots()->AcquireTextureSlot(kTextureSlotId);
    }
    return m_textureSlot != -1;
}

bool Caustics::IsAvailable() {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr) return false;
    // GL 4.1 passes only with the extension, while 4.2 and 5.0 pass by version alone.
    const bool images = device->m_hasImageLoadStore || device->m_glMajorVersion > 4 ||
                        (device->m_glMajorVersion == 4 && device->m_glMinorVersion >= 2);
    return images && device->m_renderableFormat24 && device->m_glslLevel > 2;
}

bool Caustics::SetQualityLevel(int32_t level) {
    if (!IsAvailable()) return false;
    // The old targets go back before the level is looked at, so -1 switches the caustics off and
    // returns false. Any other level builds the same sizes again, even if it equals the last one.
    m_record.ReleaseTargets();
    if (level == -1 || m_targets == nullptr) return false;
    m_record.targets = m_targets;
    const auto acquire = [this](const char* name, int32_t size, int32_t format) {
        TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = format;
        desc.levels = 1;
        return m_targets->Acquire(name, kTexture2D, &desc, 1, nullptr, 0);
    };
    m_record.integerTarget = acquire(kIntegerTarget, kMapSize, kFormatR32UI);
    m_record.floatTarget = acquire(kFloatTarget, kMapSize, kFormatR16F);
    m_record.computeTarget = acquire(kComputeTarget, kComputeSize, kFormatR8);
    for (const RenderTargetHandle* target : {&m_record.integerTarget, &m_record.floatTarget, &m_record.computeTarget}) {
        // A missing target or framebuffer ends the call. What was already acquired stays in the
        // record until the next call or the destructor releases it.
        if (!*target || (*target)->GetFramebuffer() == 0) return false;
    }
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    // GL integer textures cannot be filtered linearly, so the R32UI image needs point sampling.
    // The float map is the one lit surfaces sample, and it gets the bilinear sampler.
    ApplySamplerOnMainContext(FirstColour(m_record.integerTarget), defaults.m_pointClampSampler, false);
    ApplySamplerOnMainContext(FirstColour(m_record.floatTarget), defaults.m_bilinearClampSampler, false);
    ApplySamplerOnMainContext(FirstColour(m_record.computeTarget), defaults.m_pointClampSampler, false);
    m_mapSize = kMapSize;
    m_computeSize = kComputeSize;
    return true;
}

void Caustics::Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) {
    (void)context;
    static const UniformName map("uCausticsMap"), plane("uCausticsPlaneHeight"), viewProj("uCausticsViewProjMatrix"),
        mapSize("uCausticsMapSize"), computeSize("uCausticsComputeResolution"), scale("uCausticsScale"),
        refraction("uCausticsRefractionScale"), fade("uCausticsFade"), overWater("uCausticsOverWaterFade");
    const Texture_OGL* floatMap = FirstColour(m_record.floatTarget);
    if (floatMap != nullptr) {
        // The item only records the texture for a later draw, so the target is marked as in use
        // for this frame.
        m_record.floatTarget->KeepAliveForFrame();
        AddTexture(*item.GetStateSet(), m_textureSlot, floatMap, program.GetUniformLocation(map), nullptr);
    }
    // The plane lies 100 units below the water: a height of 250 sends 150.
    SetUniform1f(&program, program.GetUniformLocation(plane), m_record.waterHeight - kPlaneOffset);
    SetUniformMatrix4fv(&program, program.GetUniformLocation(viewProj), 1, m_record.viewProjection.m, UNIFORM_FLAG_CACHED);
    const Texture_OGL* integer = FirstColour(m_record.integerTarget);
    const Texture_OGL* compute = FirstColour(m_record.computeTarget);
    // The map size is read from the integer image and not from the float map bound above.
    // SetQualityLevel makes both with kMapSize, so the value fits either; without the target the
    // uniform is left alone.
    if (integer != nullptr) {
        SetUniform2f(&program, program.GetUniformLocation(mapSize), float(integer->GetDesc().width),
                     float(integer->GetDesc().height));
    }
    if (compute != nullptr) {
        SetUniform2f(&program, program.GetUniformLocation(computeSize), float(compute->GetDesc().width),
                     float(compute->GetDesc().height));
    }
    SetUniform1f(&program, program.GetUniformLocation(scale), kScale);
    SetUniform1f(&program, program.GetUniformLocation(refraction), kRefractionScale);
    SetUniform4f(&program, program.GetUniformLocation(fade), kFade[0], kFade[1], kFade[2], kFade[3]);
    SetUniform2f(&program, program.GetUniformLocation(overWater), kOverWaterFade[0], kOverWaterFade[1]);
}

}  // namespace mrv
