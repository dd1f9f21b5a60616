/*
 * Draws depth of field as a chain of fullscreen passes. The depth is turned into a small focus
 * texture, that texture is blurred, the near and far colour sources are blurred with its help, and
 * a composite joins the results with the sharp input. Render runs the passes in that order,
 * because each one samples what an earlier one wrote, and it copies the input through when the
 * depth or a render target is missing. The programs last from CreateDeviceResources to
 * ReleaseDeviceResources, while the four render targets are acquired again in each Render and
 * normally handed back at its end.
 */
#include "client/renderer/post/DepthOfFieldEffect.h"

#include <GL/glew.h>

#include <algorithm>

#include "client/renderer/materials/TextureBlitter.h"
#include "client/renderer/post/PostFilters.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kCompositeText = 13;
constexpr int32_t kFilterText = 14;
constexpr int32_t kFocusText = 15;
constexpr int32_t kSceneBlurText = 16;
constexpr int32_t kFocusFormat = 18;  // GL_RGB565
constexpr float kNoBokeh = 1000000.0f;

// Level k >= 1: the chain's colour level k - 1, or its highest built one; level 0 (or none
// built): the input.
Texture_OGL* ColourLevel(PostProcessChain& chain, uint32_t level, Texture_OGL* input) {
    Array<RenderTargetHandle>& levels = chain.ColourLevels();
    Texture_OGL* chosen = input;
    // Walks up from the finest level and remembers the last one that is built, so a gap or a short
    // chain falls back to a finer level. Level 3 with only indices 0 and 1 built gives index 1.
    for (size_t i = 0; i < levels.Count() && i + 1 <= level; ++i) {
        if (levels[i] && levels[i]->GetColourTexture(0)) {
            chosen = levels[i]->GetColourTexture(0);
        }
    }
    return chosen;
}

// Picks by the same rule as ColourLevel, but from the depth textures of the depth-min chain, with
// the scene depth as the fallback.
Texture_OGL* DepthMinLevel(PostProcessChain& chain, uint32_t level, Texture_OGL* sceneDepth) {
    Array<RenderTargetHandle>& levels = chain.DepthMinLevels();
    Texture_OGL* chosen = sceneDepth;
    for (size_t i = 0; i < levels.Count() && i + 1 <= level; ++i) {
        if (levels[i] && levels[i]->GetDepthTexture()) {
            chosen = levels[i]->GetDepthTexture();
        }
    }
    return chosen;
}

// Acquires a single-colour 2D target. A format of 0 means the format of `like`, and sizes are
// raised to at least 1, so halving a one-texel source still gives a valid target.
RenderTargetHandle AcquireLike(RenderTargetManager& manager, const char* name, const Texture_OGL& like, int32_t w,
                               int32_t h, int32_t format) {
    TextureDesc desc;
    desc.width = std::max(w, 1);
    desc.height = std::max(h, 1);
    desc.format = format != 0 ? format : like.GetDesc().format;
    return manager.Acquire(name, GL_TEXTURE_2D, &desc, 1, nullptr, 0);
}

}  // namespace

DepthOfFieldEffect::DepthOfFieldEffect(int32_t typeId, int32_t priority) {
    m_typeId = typeId;
    m_priority = priority;
}

// Inside a destructor the virtual call resolves to this class's own version, so a derived class
// would have to free its own programs.
DepthOfFieldEffect::~DepthOfFieldEffect() { ReleaseDeviceResources(); }

bool DepthOfFieldEffect::IsEnabled() const {
    // With both fields off there would be no blur to mix in, so the effect counts as disabled even
    // when its own switch is on.
    return m_composite != nullptr && (NearEnabled() || FarEnabled()) && m_enabled != 0;
}

bool DepthOfFieldEffect::CreateDeviceResources() {
    // Frees the programs of an earlier call first, so the method can be called again to rebuild
    // them.
    ReleaseDeviceResources();
    m_composite = BuildPostProgram(StoredFragmentText(kCompositeText));
    m_focus = BuildPostProgram(StoredFragmentText(kFocusText));
    m_filter = BuildPostProgram(StoredFragmentText(kFilterText));
    // Both field blurs are built from one stored text; the define alone tells the near variant
    // from the far one.
    m_nearBlur = BuildPostProgram(StoredFragmentText(kSceneBlurText, "\n#define SCENE_BLUR_NEAR\n"));
    m_farBlur = BuildPostProgram(StoredFragmentText(kSceneBlurText, "\n#define SCENE_BLUR_FAR\n"));
    // A program that does not build leaves the effect off (IsEnabled needs the composite, Render
    // skips a blur it lacks); it never fails the renderer's start.
    return true;
}

void DepthOfFieldEffect::ReleaseDeviceResources() {
    for (ShaderProgramHandle* program : {&m_composite, &m_focus, &m_filter, &m_nearBlur, &m_farBlur}) {
        ReleasePostProgram(*program);
    }
}

uint8_t DepthOfFieldEffect::GetRequiredInputs() const {
    const uint32_t t = HalfResolution() ? 0u : 1u;
    uint8_t inputs = kPostInputSceneDepth;
    if (NearSourceLevel() > t || FarSourceLevel() > t) inputs |= kPostInputColourLevels;
    // Depth level 0 reads the scene depth itself, so the depth-min chain is requested only for
    // higher levels.
    if (DepthLevel() != 0) inputs |= kPostInputDepthMinLevels;
    return inputs;
}

std::array<float, 4> DepthOfFieldEffect::ZBufferParams(const Matrix4x4& projection) {
    Matrix4x4 inverse = projection;
    Matrix4x4::Invert(inverse, nullptr);
    const Vector4 r2 = inverse.Row(2), r3 = inverse.Row(3);
    // Clip depth runs from -1 to 1, so the far point is row 3 plus row 2 and the near point is row
    // 3 minus row 2, each divided by its w. With n = 1 and f = 100 the result is (100, -99, 100,
    // 0). For a perspective projection, x / (z + y * d) then turns a stored depth d into view
    // depth: 1 at d = 0 and 100 at d = 1.
    const float f = (r2.z + r3.z) / (r2.w + r3.w);
    const float n = (r3.z - r2.z) / (r3.w - r2.w);
    return {n * f, n - f, f, 0.0f};
}

void DepthOfFieldEffect::SetUniforms(ShaderProgram_OGL* program, const PostProcessChain& chain,
                                     const Texture_OGL* focus) const {
    if (program == nullptr) {
        return;
    }
    static const UniformName kFocal("uDofFocalPoint");
    static const UniformName kZBuffer("uZBufferParams");
    static const UniformName kParams("uDofParams");
    static const UniformName kBokeh("uBokehParams");
    static const UniformName kFocusSize("uFocusSize");
    SetUniform1f(program, program->GetUniformLocation(kFocal), FocalDistance());
    const std::array<float, 4> z = ZBufferParams(chain.View().projection);
    SetUniform4f(program, program->GetUniformLocation(kZBuffer), z[0], z[1], z[2], z[3]);
    // A disabled field sends -1 for both its start and its range, in place of its settings.
    SetUniform4f(program, program->GetUniformLocation(kParams), NearEnabled() ? NearStart() : -1.0f,
                 NearEnabled() ? NearRange() : -1.0f, FarEnabled() ? FarStart() : -1.0f,
                 FarEnabled() ? FarRange() : -1.0f);
    const std::array<float, 9>& d = depthOfField.distances;
    // With bokeh off the first two values are replaced by kNoBokeh; the last two are sent either
    // way.
    SetUniform4f(program, program->GetUniformLocation(kBokeh), Bokeh() ? d[5] : kNoBokeh, Bokeh() ? d[6] : kNoBokeh,
                 d[7], d[8]);
    // The uniform holds the size of one focus texel, so a 480 x 270 texture gives (1/480, 1/270).
    // Without a focus texture it is left as it was.
    if (focus != nullptr) {
        SetUniform2f(program, program->GetUniformLocation(kFocusSize), 1.0f / float(focus->GetDesc().width),
                     1.0f / float(focus->GetDesc().height));
    }
}

void DepthOfFieldEffect::RenderFocus(DeferredRenderContext_OGL& context, PostProcessChain& chain,
                                     RenderTarget_OGL* target, Texture_OGL* depth) {
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    if (m_focus == nullptr || target == nullptr || depth == nullptr || defaults == nullptr) {
        return;
    }
    // The focus size comes from the target being written, not from the depth being read.
    SetUniforms(m_focus.get(), chain, target->GetColourTexture(0));
    RenderItem item;
    InitFullscreenPassItem(item);
    // The fullscreen draw covers the whole target, so its old contents need not be kept.
    target->InvalidateContents();
    DrawPostPass(context, chain.QuadSource(), item, target, depth, "sSourceDepthTex", m_focus.get(), nullptr);
}

void DepthOfFieldEffect::RenderComposite(DeferredRenderContext_OGL& context, PostProcessChain& chain,
                                         RenderTarget_OGL* destination, const Viewport& viewport, Texture_OGL* source,
                                         Texture_OGL* blurFar, Texture_OGL* blurNear, Texture_OGL* focus,
                                         Texture_OGL* depth) {
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    ShaderProgram_OGL* program = m_composite.get();
    if (program == nullptr || source == nullptr || defaults == nullptr) {
        return;
    }
    SetUniforms(program, chain, focus);
    static const UniformName kFar("sBlurFarTex");
    static const UniformName kNear("sBlurNearTex");
    static const UniformName kFocus("sFocusTex");
    static const UniformName kDepth("sSourceDepthTex");
    RenderItem item;
    InitFullscreenPassItem(item);
    RenderStateSet& states = *item.GetStateSet();
    // The blurs and the focus texture can be smaller than the destination, so they are filtered
    // linearly. Depth is point sampled, since blending across an edge would give a distance that
    // belongs to neither surface.
    const SamplerState* linear = &defaults->m_bilinearClampSampler;
    if (blurFar) AddTexture(states, 1, blurFar, program->GetUniformLocation(kFar), linear);
    if (blurNear) AddTexture(states, 2, blurNear, program->GetUniformLocation(kNear), linear);
    if (focus) AddTexture(states, 3, focus, program->GetUniformLocation(kFocus), linear);
    if (depth) AddTexture(states, 4, depth, program->GetUniformLocation(kDepth), &defaults->m_pointClampSampler);
    DrawPostPass(context, chain.QuadSource(), item, destination, source, "sSourceTex", program, &viewport,
                 &defaults->m_pointClampSampler);
}

// Empties all four handles even without a manager; with one, each target is handed back first.
// Render also calls this before anything was acquired, so empty handles are normal here.
void DepthOfFieldEffect::ReleaseTargets(RenderTargetManager* manager) {
    for (RenderTargetHandle* target : {&m_focus2, &m_focus1, &m_blurFar, &m_blurNear}) {
        if (manager != nullptr) {
            manager->Release(*target);
        }
        target->reset();
    }
}

void DepthOfFieldEffect::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination,
                                Texture_OGL* source, Texture_OGL* depth, const Viewport& viewport,
                                PostProcessChain& chain) {
    RenderTargetManager* manager = chain.GetRenderTargetManager();
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    if (m_composite == nullptr || source == nullptr || manager == nullptr || defaults == nullptr) {
        return;
    }
    // The fallback for a frame that cannot be blurred. It gives back any targets acquired so far
    // and then draws the input unfiltered into the same viewport.
    auto copyThrough = [&] {
        ReleaseTargets(manager);
        RenderItem item;
        InitFullscreenPassItem(item);
        chain.QuadSource()->Blit(context, item, destination, source, &defaults->m_pointClampSampler, &viewport);
    };
    // Without scene depth there is nothing to focus on: the input goes through unchanged.
    if (depth == nullptr) {
        copyThrough();
        return;
    }
    const bool half = HalfResolution();
    // Half resolution halves the blur target further down, so the source is taken one level finer
    // to make up for it. Level 2 then reads chain index 0 instead of index 1; level 0 stays the
    // input.
    auto lowered = [half](uint32_t level) { return half && level > 0 ? level - 1 : level; };
    Texture_OGL* nearSource = ColourLevel(chain, lowered(NearSourceLevel()), source);
    Texture_OGL* farSource = ColourLevel(chain, lowered(FarSourceLevel()), source);
    Texture_OGL* focusDepth = DepthMinLevel(chain, DepthLevel(), depth);

    // Targets kept from the previous frame go back before new ones are acquired under the same
    // names.
    ReleaseTargets(manager);
    const int32_t divide = half ? 1 : 0;
    if (NearEnabled()) {
        m_blurNear = AcquireLike(*manager, kBlurNearName, *nearSource, nearSource->GetDesc().width >> divide,
                                 nearSource->GetDesc().height >> divide, 0);
    }
    if (FarEnabled()) {
        m_blurFar = AcquireLike(*manager, kBlurFarName, *farSource, farSource->GetDesc().width >> divide,
                                farSource->GetDesc().height >> divide, 0);
    }
    // A shift above 31 counts as 31; each side keeps at least one texel.
    const uint32_t shift = std::min(FocusShift(), 31u);
    // A shift of 2 turns a width of 1920 into 480. The cap of 31 matters because shifting a 32-bit
    // value by 32 or more is undefined; a negative setting becomes a huge unsigned number and is
    // capped too.
    const int32_t focusWidth = std::max(int32_t(uint32_t(focusDepth->GetDesc().width) >> shift), 1);
    const int32_t focusHeight = std::max(int32_t(uint32_t(focusDepth->GetDesc().height) >> shift), 1);
    m_focus1 = AcquireLike(*manager, kFocusName1, *focusDepth, focusWidth, focusHeight, kFocusFormat);
    m_focus2 = AcquireLike(*manager, kFocusName2, *focusDepth, focusWidth, focusHeight, kFocusFormat);
    // The code below dereferences these handles without further checks, so one failed acquisition
    // has to end the blur here.
    if ((NearEnabled() && !m_blurNear) || (FarEnabled() && !m_blurFar) || !m_focus1 || !m_focus2) {
        copyThrough();
        return;
    }

    RenderFocus(context, chain, m_focus1.get(), focusDepth);
    // From here on `focus` is the blurred copy in m_focus2; m_focus1 only feeds the filter.
    Texture_OGL* focus = m_focus2->GetColourTexture(0);
    {
        RenderItem item;
        InitFullscreenPassItem(item);
        chain.m_kawaseBlur.Render(context, item, m_focus2.get(), m_focus1->GetColourTexture(0),
                                  depthOfField.counts[2], m_filter.get());
    }
    static const UniformName kDepth("sSourceDepthTex");
    static const UniformName kFocus("sFocusTex");
    if (FarEnabled() && m_farBlur) {
        ShaderProgram_OGL* program = m_farBlur.get();
        SetUniforms(program, chain, focus);
        // Each pass gets a fresh item, so textures bound for one blur do not carry over to the
        // next.
        RenderItem item;
        InitFullscreenPassItem(item);
        // Only the far blur also binds the depth, at the level the focus pass used; the near blur
        // works from the focus texture.
        AddTexture(*item.GetStateSet(), 1, focusDepth, program->GetUniformLocation(kDepth),
                   &defaults->m_pointClampSampler);
        AddTexture(*item.GetStateSet(), 2, focus, program->GetUniformLocation(kFocus), &defaults->m_bilinearClampSampler);
        chain.m_kawaseBlur.Render(context, item, m_blurFar.get(), farSource, depthOfField.counts[0], program);
    }
    if (NearEnabled() && m_nearBlur) {
        ShaderProgram_OGL* program = m_nearBlur.get();
        SetUniforms(program, chain, focus);
        RenderItem item;
        InitFullscreenPassItem(item);
        AddTexture(*item.GetStateSet(), 2, focus, program->GetUniformLocation(kFocus), &defaults->m_bilinearClampSampler);
        chain.m_kawaseBlur.Render(context, item, m_blurNear.get(), nearSource, depthOfField.counts[1], program);
    }
    // The composite gets the full-size input and the original scene depth, not the reduced levels,
    // and a null blur for a disabled field.
    RenderComposite(context, chain, destination, viewport, source,
                    FarEnabled() ? m_blurFar->GetColourTexture(0) : nullptr,
                    NearEnabled() ? m_blurNear->GetColourTexture(0) : nullptr, focus, depth);
    // Either flag keeps the targets alive after the frame, until the next Render hands them back.
    if (!m_keepTargetsA && !m_keepTargetsB) {
        ReleaseTargets(manager);
    }
}

}  // namespace mrv
