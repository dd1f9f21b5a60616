/*
 * Runs a frame's post effects over the scene colour and leaves the result in the caller's output.
 * Apply gathers the inputs that the enabled effects ask for, borrows render targets from the
 * manager, copies the scene when needed and builds the colour and depth levels. It then runs the
 * effects in list order, swapping two targets between them, and the last enabled one writes to the
 * output. The borrowed targets go back to the manager before Apply returns, while the programs,
 * the eye adaptation and the resolve target stay until ReleaseDeviceResources or the destructor.
 * With no enabled effect the scene is resolved directly into the output.
 */
#include "client/renderer/post/PostProcessChain.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kDepth16Format = 22;  // GL_DEPTH_COMPONENT16

ScalarTransition Holding(float value) {
    ScalarTransition t;
    t.targetValue = {value};
    return t;
}

// A negative count becomes 0, which leaves an empty array. False means the resize failed, and
// Apply then gives up the frame.
bool ResizeLevels(Array<RenderTargetHandle>& levels, int32_t count) {
    return levels.Resize(static_cast<size_t>(std::max(count, 0)), kArrayReallocate | kArrayKeep);
}

// 0 when the target is null or has no colour texture; ColourHeight answers the same way.
int32_t ColourWidth(const RenderTarget_OGL* target) {
    const Texture_OGL* colour = target ? target->GetColourTexture(0) : nullptr;
    return colour ? colour->GetDesc().width : 0;
}

int32_t ColourHeight(const RenderTarget_OGL* target) {
    const Texture_OGL* colour = target ? target->GetColourTexture(0) : nullptr;
    return colour ? colour->GetDesc().height : 0;
}

// The sample count is forced to 1 whatever the scene has, so targets made from this description
// can be sampled as plain 2-D textures. A multisampled scene therefore has to be resolved into
// them.
TextureDesc SceneColourDesc(const Texture_OGL* sceneColour) {
    TextureDesc desc;
    desc.width = sceneColour->GetDesc().width;
    desc.height = sceneColour->GetDesc().height;
    desc.format = sceneColour->GetDesc().format;
    desc.samples = 1;
    return desc;
}

}  // namespace

// The filters keep the address of this object's m_blitter, so they depend on the chain staying
// where it was constructed.
PostProcessChain::PostProcessChain(RenderTargetManager* manager, size_t effectReserve)
    : m_minBlackLuminance(Holding(0.0f)),
      m_maxWhiteLuminance(Holding(5.25f)),
      m_exposureKey(Holding(2.75f)),
      m_minAutoExposure(Holding(0.0f)),
      m_maxAutoExposure(Holding(5.0f)),
      m_exposureSpeed(Holding(0.5f)),
      m_manager(manager),
      m_depthDownsampler(&m_blitter),
      m_brightPass(manager, &m_blitter),
      m_gaussianBlur(manager, &m_blitter),
      m_kawaseBlur(manager, &m_blitter),
      m_dualFilterBlur(manager, &m_blitter) {
    m_effects.reserve(effectReserve);
}

PostProcessChain::~PostProcessChain() {
    // The list is emptied first, so the effect loop in ReleaseDeviceResources finds nothing here.
    // The eye adaptation goes last because that call still uses it.
    m_effects.clear();
    ReleaseDeviceResources();
    m_eyeAdaptation.reset();
}

void PostProcessChain::ClearEffects() {
    m_effects.clear();
    ReleaseDeviceResources();
    m_eyeAdaptation.reset();
}

// Null handles and effects already in the list are ignored. The list stays sorted by descending
// priority, which is the order Apply runs it in.
void PostProcessChain::AddEffect(const PostEffectHandle& effect) {
    if (!effect || std::find(m_effects.begin(), m_effects.end(), effect) != m_effects.end()) {
        return;
    }
    // Capacity grows 1, 2, 4 and so on once the constructor's reserve is used up.
    if (m_effects.size() == m_effects.capacity()) {
        m_effects.reserve(m_effects.empty() ? 1 : m_effects.size() * 2);
    }
    m_effects.push_back(effect);
    // The sort must be stable so that equal priorities run in the order they were added: adding a
    // second 10 to 10, 5 gives 10, 10, 5 with the new one in the middle.
    std::stable_sort(m_effects.begin(), m_effects.end(), [](const PostEffectHandle& a, const PostEffectHandle& b) {
        return a->m_priority > b->m_priority;
    });
}

// Returns the highest-priority match, or a shared empty handle when there is none. The reference
// points into m_effects, so AddEffect or ClearEffects can invalidate it; copy the handle to keep
// it.
const PostEffectHandle& PostProcessChain::FindEffect(int32_t typeId) const {
    static const PostEffectHandle kNone;
    for (const PostEffectHandle& effect : m_effects) {
        if (effect->m_typeId == typeId) {
            return effect;
        }
    }
    return kNone;
}

bool PostProcessChain::CreateFilterPrograms() {
    // Every build runs, whatever an earlier one answered.
    const bool gaussian = m_gaussianBlur.CreatePrograms();
    const bool kawase = m_kawaseBlur.CreatePrograms();
    const bool dual = m_dualFilterBlur.CreatePrograms();
    const bool depth = m_depthDownsampler.CreatePrograms();
    return gaussian && kawase && dual && depth;
}

// The old object is dropped before its replacement is made. The result reports the filter programs
// only. The mrv:: prefix is needed because this method's name hides the free function.
bool PostProcessChain::CreateEyeAdaptation() {
    m_eyeAdaptation.reset();
    m_eyeAdaptation = mrv::CreateEyeAdaptation(m_manager, &m_blitter);
    return CreateFilterPrograms();
}

bool PostProcessChain::CreateDeviceResources() {
    bool ok = m_eyeAdaptation ? m_eyeAdaptation->CreateDeviceResources() : true;
    // The call stands to the left of && so that it runs even when ok is already false; the effect
    // loop below does the same. One failure is remembered without stopping the other builds.
    ok = CreateFilterPrograms() && ok;
    for (const PostEffectHandle& effect : m_effects) {
        ok = effect->CreateDeviceResources() && ok;
    }
    return ok;
}

// Drops GL resources but keeps the effects and the eye adaptation object, so CreateDeviceResources
// can build them again.
void PostProcessChain::ReleaseDeviceResources() {
    if (m_eyeAdaptation) {
        m_eyeAdaptation->ReleaseDeviceResources();
    }
    m_brightPass.Release();
    m_gaussianBlur.ReleasePrograms();
    m_kawaseBlur.ReleasePrograms();
    m_dualFilterBlur.ReleasePrograms();
    m_depthDownsampler.ReleasePrograms();
    for (const PostEffectHandle& effect : m_effects) {
        effect->ReleaseDeviceResources();
    }
    ReleaseTargets();
    // The chain creates this target itself instead of acquiring it from the manager, so
    // ReleaseTargets does not cover it.
    if (m_resolveTarget) {
        m_resolveTarget->ReleaseGLObjects();
        m_resolveTarget.reset();
    }
}

// Also runs when Apply fails halfway, with some handles not acquired yet. The level arrays keep
// their counts; only their targets are handed back.
void PostProcessChain::ReleaseTargets() {
    if (m_manager == nullptr) {
        return;
    }
    for (Array<RenderTargetHandle>* levels : {&m_colourLevels, &m_depthMinLevels, &m_depthMaxLevels}) {
        for (RenderTargetHandle& level : *levels) {
            m_manager->Release(level);
        }
    }
    m_manager->Release(m_sourceTarget);
    m_manager->Release(m_destinationTarget);
}

// `colour` matters only when the target is created. An existing one is reused at any scene size,
// because its users attach the scene's own texture before resolving. A failed creation clears the
// handle, so the next call tries again.
bool PostProcessChain::EnsureResolveTarget(const TextureDesc& colour) {
    if (m_resolveTarget && m_resolveTarget->GetFramebuffer() != 0) {
        return true;
    }
    m_resolveTarget = MakeSharedRenderTarget();
    if (!m_resolveTarget->Create(kResolveTargetName, GL_TEXTURE_2D, &colour, 0, nullptr, 0).value) {
        m_resolveTarget.reset();
        return false;
    }
    return true;
}

// The resolve target outlives the frame, so the caller's scene textures are detached rather than
// left attached between frames.
void PostProcessChain::DetachScene() {
    if (m_resolveTarget) {
        m_resolveTarget->DetachAll();
    }
}

void PostProcessChain::BuildColourLevels(DeferredRenderContext_OGL& context, Texture_OGL* source) {
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    if (defaults == nullptr) {
        return;
    }
    RenderItem item;
    RenderStateSet* states = item.GetStateSet();
    states->m_depthStencil = &defaults->m_depthDisabledDepthStencil;
    states->m_blend = &defaults->m_opaqueBlend;
    states->m_rasterizer = &defaults->m_noCullNoMultisampleRasterizer;
    const Texture_OGL* input = source;
    // Each level is drawn from the one before and the first from the source, so the order matters.
    // A missing level ends the chain, since the later ones would have no input.
    for (RenderTargetHandle& level : m_colourLevels) {
        if (!level || input == nullptr) {
            return;
        }
        level->InvalidateContents();
        m_blitter.Blit(context, item, level.get(), input, &defaults->m_bilinearClampSampler, nullptr);
        input = level->GetColourTexture(0);
    }
}

void PostProcessChain::RenderNoEffect(DeferredRenderContext_OGL& context, RenderTarget_OGL* output,
                                      Texture_OGL* sceneColour, const TextureDesc& colour) {
    if (!EnsureResolveTarget(colour)) {
        return;
    }
    m_resolveTarget->SetColourTexture(sceneColour, 0, 0);
    context.SetRenderTarget(m_resolveTarget.get());
    context.ResolveRenderTarget(output, GL_COLOR_BUFFER_BIT);
    // Comes after the resolve, because the attachment is the scene colour that the resolve reads.
    m_resolveTarget->InvalidateContents();
    context.SetRenderTarget(nullptr);
}

void PostProcessChain::Apply(DeferredRenderContext_OGL& context, RenderTarget_OGL* output, Texture_OGL* sceneColour,
                             Texture_OGL* sceneDepth, const Viewport& outputViewport, float deltaSeconds,
                             const PostViewRecord& view, int32_t levelCount) {
    if (sceneColour == nullptr) {
        return;
    }
    // Stored before any effect runs, since effects receive the chain itself in Render.
    m_view = view;
    const TextureDesc colour = SceneColourDesc(sceneColour);

    const bool anyFlagged =
        std::any_of(m_effects.begin(), m_effects.end(), [](const PostEffectHandle& e) { return e->m_enabled != 0; });
    uint8_t inputs = 0;
    bool anyEnabled = false;
    for (const PostEffectHandle& effect : m_effects) {
        if (effect->IsEnabled()) {
            anyEnabled = true;
            inputs |= effect->GetRequiredInputs();
        }
    }
    // With flags set but no effect reporting itself enabled the output still gets the scene,
    // never a stale frame.
    if (!anyFlagged || !anyEnabled) {
        RenderNoEffect(context, output, sceneColour, colour);
        DetachScene();
        return;
    }
    // The eye adaptation reads colour level 1, and the depth levels are made from the source
    // target's depth, so each request pulls in what it is built from. This has to happen before
    // the missing-depth test below, which can then clear all three depth bits together.
    if (inputs & kPostInputEyeAdaptation) {
        inputs |= kPostInputColourLevels;
    }
    if (inputs & (kPostInputDepthMinLevels | kPostInputDepthMaxLevels)) {
        inputs |= kPostInputSceneDepth;
    }
    // Without a scene depth texture there is no depth to hand over.
    if (sceneDepth == nullptr) {
        inputs &= static_cast<uint8_t>(~(kPostInputSceneDepth | kPostInputDepthMinLevels | kPostInputDepthMaxLevels));
    }
    const bool wantDepth = (inputs & kPostInputSceneDepth) != 0;
    TextureDesc depth;
    if (wantDepth) {
        depth.width = sceneDepth->GetDesc().width;
        depth.height = sceneDepth->GetDesc().height;
        depth.format = sceneDepth->GetDesc().format;
    }

    // Hands back whatever was acquired so far. It does not leave Apply, so each caller must return
    // after it; the output is not written in that frame.
    auto fail = [this]() {
        ReleaseTargets();
        DetachScene();
    };

    m_sourceTarget = m_manager->Acquire(kSourceTargetName, GL_TEXTURE_2D, &colour, 1, wantDepth ? &depth : nullptr, 0);
    if (!m_sourceTarget) {
        fail();
        return;
    }
    if (!EnsureResolveTarget(colour)) {
        fail();
        return;
    }
    m_destinationTarget = m_manager->Acquire(kDestinationTargetName, GL_TEXTURE_2D, &colour, 1, nullptr, 0);
    if (!m_destinationTarget) {
        fail();
        return;
    }
    if (inputs & kPostInputColourLevels) {
        if (!ResizeLevels(m_colourLevels, levelCount)) {
            fail();
            return;
        }
        TextureDesc level = colour;
        for (size_t i = 0; i < m_colourLevels.Count(); ++i) {
            // Halved before use, so level 0 is already half the scene: 1920 x 1080 gives 960 x
            // 540, 480 x 270, 240 x 135.
            level.width >>= 1;
            level.height >>= 1;
            char name[48];
            std::snprintf(name, sizeof name, kLevelTargetName, static_cast<int>(i));
            m_colourLevels[i] = m_manager->Acquire(name, GL_TEXTURE_2D, &level, 1, nullptr, 0);
            if (!m_colourLevels[i]) {
                fail();
                return;
            }
        }
    }
    const bool depthMin = (inputs & kPostInputDepthMinLevels) != 0;
    const bool depthMax = (inputs & kPostInputDepthMaxLevels) != 0;
    if (depthMin || depthMax) {
        // Both arrays are resized even when one kind is wanted; only the wanted one gets targets
        // below.
        if (!ResizeLevels(m_depthMinLevels, levelCount) || !ResizeLevels(m_depthMaxLevels, levelCount)) {
            fail();
            return;
        }
        for (size_t i = 0; i < static_cast<size_t>(std::max(levelCount, 0)); ++i) {
            TextureDesc level;
            // Shifting by i + 1 matches the repeated halving of the colour levels: for i = 2, 1080
            // >> 3 is 135. The size comes from the scene colour, not from the depth texture.
            level.width = colour.width >> (i + 1);
            level.height = colour.height >> (i + 1);
            level.format = kDepth16Format;
            if (depthMin) {
                m_depthMinLevels[i] = m_manager->Acquire(kDepthMinTargetName, GL_TEXTURE_2D, nullptr, 0, &level, 0);
                if (!m_depthMinLevels[i]) {
                    fail();
                    return;
                }
            }
            if (depthMax) {
                m_depthMaxLevels[i] = m_manager->Acquire(kDepthMaxTargetName, GL_TEXTURE_2D, nullptr, 0, &level, 0);
                if (!m_depthMaxLevels[i]) {
                    fail();
                    return;
                }
            }
        }
    }

    // Scene hand-over: effects read a copy when depth is needed or the scene is multisampled.
    bool copied = false;
    Texture_OGL* effectDepth = nullptr;
    if (wantDepth || sceneColour->GetDesc().samples >= 2) {
        m_resolveTarget->SetColourTexture(sceneColour, 0, 0);
        uint32_t mask = GL_COLOR_BUFFER_BIT;
        if (wantDepth) {
            if (m_resolveTarget->GetDepthTexture() != sceneDepth) {
                m_resolveTarget->SetDepthTexture(sceneDepth);
            }
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        context.SetRenderTarget(m_resolveTarget.get());
        context.ResolveRenderTarget(m_sourceTarget.get(), mask);
        if (wantDepth) {
            // Effects get the copied depth, never the scene's own texture, and null when no depth
            // was requested or available.
            effectDepth = m_sourceTarget->GetDepthTexture();
        }
        copied = true;
    }
    Texture_OGL* sceneSource = copied ? m_sourceTarget->GetColourTexture(0) : sceneColour;

    if ((inputs & kPostInputColourLevels) != 0) {
        BuildColourLevels(context, sceneSource);
    }
    if (depthMin) {
        m_depthDownsampler.Run(context, m_depthMinLevels, m_sourceTarget->GetDepthTexture(), levelCount,
                               DepthDownsampler::kMinimum);
    }
    if (depthMax) {
        m_depthDownsampler.Run(context, m_depthMaxLevels, m_sourceTarget->GetDepthTexture(), levelCount,
                               DepthDownsampler::kMaximum);
    }
    // Needs level 1, so with a levelCount below 2 the adaptation is not updated. It runs before
    // the effects, which can then use this frame's result.
    if ((inputs & kPostInputEyeAdaptation) != 0 && m_eyeAdaptation && m_colourLevels.Count() > 1 &&
        m_colourLevels[1]) {
        // Clamped while still signed, as a negative time would turn into a huge unsigned value.
        const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(FrameClock::NowMs(), 0));
        m_eyeAdaptation->Update(context, m_colourLevels[1]->GetColourTexture(0), deltaSeconds,
                                m_exposureSpeed.Evaluate(now)[0]);
    }

    // Finds the last enabled effect, which must draw into the output. With enabled states 1, 0, 1,
    // 0 the scan stops at 3 and the decrement gives index 2. The early return above ensures one
    // exists, provided IsEnabled answers as it did there.
    size_t last = m_effects.size();
    while (last > 0 && !m_effects[last - 1]->IsEnabled()) {
        --last;
    }
    --last;
    RenderTarget_OGL* a = m_sourceTarget.get();
    RenderTarget_OGL* b = m_destinationTarget.get();
    bool ranOne = false;
    for (size_t i = 0; i < last; ++i) {
        PostEffect& effect = *m_effects[i];
        if (!effect.IsEnabled()) {
            continue;
        }
        // Until an effect has run, `a` holds the scene only if it was copied; otherwise the first
        // effect reads the scene texture directly.
        Texture_OGL* input = (copied || ranOne) ? a->GetColourTexture(0) : sceneColour;
        Viewport viewport;
        viewport.width = ColourWidth(b);
        viewport.height = ColourHeight(b);
        effect.Render(context, b, input, effectDepth, viewport, *this);
        a->InvalidateContents();
        // The target just written becomes the next input. With three enabled effects and a copied
        // scene, the first goes from source to destination, the second from destination to source,
        // and the last reads the source target.
        std::swap(a, b);
        ranOne = true;
    }
    Texture_OGL* input = (copied || ranOne) ? a->GetColourTexture(0) : sceneColour;
    // Draws straight into the output with the caller's viewport, so no final copy is needed. A
    // single enabled effect skips the loop and runs only here.
    m_effects[last]->Render(context, output, input, effectDepth, outputViewport, *this);
    a->InvalidateContents();
    // Must follow the last draw, whose input may belong to one of these targets.
    ReleaseTargets();
    DetachScene();
}

}  // namespace mrv
