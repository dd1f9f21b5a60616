/*
 * Draws marked objects into two off-screen colour images and later blends those images over a
 * destination. Each frame, PrepareFrame fits the targets to the scene depth, PrepareWork resolves
 * a multisampled depth, Render fills the images from queues 7, 8 and 9, and DrawOutline blends
 * them. Two flags link Render to DrawOutline and to the next frame: needsClear for the outline
 * image and silhouetteHoldsImage for the silhouette. With a single-sampled scene, unresolvedTarget
 * and outlineTarget are the same object, and several steps depend on comparing the two handles.
 */
#include "client/renderer/core/ObjectHighlightPass.h"

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/TargetViewport.h"
#include "client/renderer/core/TargetTextureDesc.h"
#include "client/renderer/post/PostFilters.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

constexpr uint32_t kGlTexture2D = 0x0DE1;

// A handle can be set while its target has no framebuffer, so both are tested.
bool Created(const RenderTargetHandle& target) { return target && target->GetFramebuffer() != 0; }

// Frees the GL objects even while another handle still shares the target, so an alias has to be
// dropped with a plain reset instead.
void Release(RenderTargetHandle& target)
{
    if (target) target->ReleaseGLObjects();
    target.reset();
}

// A new target of the pass, or empty when it could not be made.
RenderTargetHandle Make(const char* name, const TextureDesc* colour, const TextureDesc* depth)
{
    RenderTargetHandle target = MakeSharedRenderTarget();
    // The colour count follows the pointer: 0 without a colour description. With both descriptions
    // null the target starts with no attachments, as the unresolved target does until PrepareFrame
    // gives it a depth.
    if (!target->Create(name, kGlTexture2D, colour, colour != nullptr ? 1 : 0, depth, 0).value) return nullptr;
    return target;
}

// The attachment changes only when it differs.
void AttachDepth(RenderTarget_OGL& target, Texture_OGL* depth)
{
    if (target.GetDepthTexture() != depth) target.SetDepthTexture(depth);
}

}  // namespace

ObjectHighlightPass::ObjectHighlightPass(RenderTargetManager* targets, ThreadPool* pool)
    : GeometryPass(kPassObjectHighlight, targets, pool)
{
    // A virtual call made in a constructor resolves to this class's version, so the blur program
    // is built here as well as the base's resources.
    CreateDeviceResources();
}

ObjectHighlightPass::~ObjectHighlightPass()
{
    ReleaseOwnTargets();
    ReleasePostProgram(blurProgram);
    // Only the handle is dropped. The pass borrows this target for its depth and does not free its
    // GL objects.
    sceneTarget.reset();
}

void ObjectHighlightPass::CreateDeviceResources()
{
    GeometryPass::CreateDeviceResources();
    // Without a device (or its program cache) there is nothing to build yet; the device's reset
    // calls this again.
    if (GetRenderDevice() == nullptr || ShaderProgramCache_OGL::Get() == nullptr) return;
    // The replacement is built before the old program is released, so a repeated call swaps one
    // for the other. While the handle is empty, BlurOutline returns at once and the outline stays
    // sharp.
    ShaderProgramHandle program = BuildPostProgram(StoredFragmentText(kBlurText));
    ReleasePostProgram(blurProgram);
    blurProgram = std::move(program);
}

void ObjectHighlightPass::BlurOutline(DeferredRenderContext_OGL& context)
{
    if (!blurProgram || !BlurTargetsValid() || !Created(outlineTarget)) return;
    // The blur reads the outline target's depth beside the colour. For a multisampled scene that
    // is the copy PrepareWork resolved, so that step has to come first.
    const Texture_OGL* depth = outlineTarget->GetDepthTexture();
    const Texture_OGL* size = outlineBlurTarget->GetColourTexture(0);
    if (depth == nullptr || size == nullptr) return;
    const int32_t width = size->GetDesc().width;
    const int32_t height = size->GetDesc().height;
    if (width <= 0 || height <= 0) return;
    Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    viewport.nearDepth = 0.0f;
    viewport.farDepth = 1.0f;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    ShaderProgram_OGL* program = blurProgram.get();
    const int32_t depthSampler = program->GetUniformLocation(UniformName("sDepthTex"));
    const int32_t direction = program->GetUniformLocation(UniformName("uBilateralBlurDirectionAndDepthFalloff"));
    // Each step moves by one texel along one axis: at a width of 1920, dx is 1/1920, about
    // 0.00052, and dy is 0. The order matters, because the second step reads what the first wrote.
    // Two steps bring the result back to the outline's own texture, which outlineBlurTarget wraps.
    const struct {
        RenderTarget_OGL* target;
        RenderTarget_OGL* source;
        float dx, dy;
    } steps[] = {
        {silhouetteBlurTarget.get(), outlineBlurTarget.get(), 1.0f / float(width), 0.0f},
        {outlineBlurTarget.get(), silhouetteBlurTarget.get(), 0.0f, 1.0f / float(height)},
    };
    for (const auto& step : steps) {
        RenderItem item;
        RenderStateSet* set = item.GetStateSet();
        set->m_depthStencil = &states.m_depthDisabledDepthStencil;
        set->m_blend = &states.m_opaqueBlend;
        set->m_rasterizer = &states.m_noCullNoMultisampleRasterizer;
        // Point sampling keeps depths on either side of an edge from being averaged into a value
        // that belongs to neither surface.
        AddTexture(*set, 1, depth, depthSampler, &states.m_pointClampSampler);
        SetUniform4f(program, direction, step.dx, step.dy, kBlurDepthFalloff, 0.0f);
        blitter.BlitRegion(context, item, step.target, step.source->GetColourTexture(0), "sSourceTex", program,
                           &states.m_pointClampSampler, &viewport);
        item.Reset();
    }
}

bool ObjectHighlightPass::HasTargets() const
{
    // The multisampled silhouette counts only when its handle is set, since a single-sampled scene
    // has none. The blur targets are left out because the pass also works without blur.
    return Created(outlineTarget) && Created(silhouetteTarget) &&
           (!msaaSilhouetteTarget || Created(msaaSilhouetteTarget));
}

void ObjectHighlightPass::ReleaseOwnTargets()
{
    // The blur targets wrap the colour textures of the outline and silhouette targets, so they go
    // before the targets they borrow from.
    Release(outlineBlurTarget);
    Release(silhouetteBlurTarget);
    // With a single-sampled scene the unresolved handle is the outline target itself.
    if (unresolvedTarget == outlineTarget) {
        // This branch also runs when both handles are empty, where the reset does nothing. For an
        // alias, it leaves the one release of the GL objects to outlineTarget below.
        unresolvedTarget.reset();
    } else {
        Release(unresolvedTarget);
    }
    Release(msaaSilhouetteTarget);
    Release(outlineTarget);
    Release(silhouetteTarget);
}

void ObjectHighlightPass::Disable()
{
    // No method here sets enabled back to true, so after a failed build the pass stays off until a
    // caller switches it on.
    ReleaseOwnTargets();
    enabled = false;
}

void ObjectHighlightPass::ReleaseRenderTargets()
{
    ReleaseOwnTargets();
    GeometryPass::ReleaseRenderTargets();
}

void ObjectHighlightPass::ReleaseBlurTargets()
{
    Release(outlineBlurTarget);
    Release(silhouetteBlurTarget);
}

bool ObjectHighlightPass::BlurTargetsValid() const { return Created(outlineBlurTarget) && Created(silhouetteBlurTarget); }

bool ObjectHighlightPass::MakeBlurTargets()
{
    // The wrappers need finished colour textures to attach, so this runs only after the main
    // targets exist.
    if (!Created(outlineTarget) || !Created(silhouetteTarget) ||
        (msaaSilhouetteTarget && !Created(msaaSilhouetteTarget))) {
        return false;
    }
    ReleaseBlurTargets();
    outlineBlurTarget = MakeSharedRenderTarget();
    silhouetteBlurTarget = MakeSharedRenderTarget();
    // No texture is allocated: each blur target is a framebuffer over an existing colour texture,
    // without depth. Drawing into outlineBlurTarget therefore changes the outline image itself,
    // and drawing into silhouetteBlurTarget overwrites the single-sampled silhouette.
    bool ok = outlineBlurTarget->CreateFromTextures({outlineTarget->GetColourTexture(0)}, nullptr, 0, 0, 0).value;
    if (ok) {
        ok = silhouetteBlurTarget->CreateFromTextures({silhouetteTarget->GetColourTexture(0)}, nullptr, 0, 0, 0).value;
    }
    // Both wrappers exist or neither does; a half-made pair is undone.
    if (!ok) ReleaseBlurTargets();
    return ok;
}

// On failure the targets made so far stay in their handles, and the caller releases them through
// Disable.
bool ObjectHighlightPass::RebuildTargets(const TextureDesc& depth)
{
    ReleaseOwnTargets();
    // New textures have undefined contents, so both flags are raised to force a clear before the
    // images are used.
    needsClear = true;
    silhouetteHoldsImage = true;
    const int32_t samples = depth.samples;
    const TextureDesc colour = TargetTextureDesc(depth.width, depth.height, ObjectHighlightPass::kColourFormat, 1);
    if (samples < 2) {
        silhouetteTarget = Make(kSilhouetteName, &colour, nullptr);
        if (!silhouetteTarget) return false;
        outlineTarget = Make(kOutlineName, &colour, nullptr);
        if (!outlineTarget) return false;
        // The single-sampled outline can test against the scene's depth directly, so one target
        // serves both roles. PrepareFrame attaches that depth through unresolvedTarget.
        unresolvedTarget = outlineTarget;
        return true;
    }
    const TextureDesc multisampled =
        TargetTextureDesc(depth.width, depth.height, ObjectHighlightPass::kColourFormat, samples);
    msaaSilhouetteTarget = Make(kMsaaSilhouetteName, &multisampled, nullptr);
    if (!msaaSilhouetteTarget) return false;
    // Made empty: it only carries the multisampled scene depth as the source of the resolve.
    unresolvedTarget = Make(kUnresolvedName, nullptr, nullptr);
    if (!unresolvedTarget) return false;
    // The copy keeps the scene depth's size and format but has one sample, which a resolve needs
    // at its destination.
    TextureDesc resolvedDepth = depth;
    resolvedDepth.samples = 1;
    resolvedDepth.depthTarget = false;
    silhouetteTarget = Make(kSilhouetteName, &colour, &resolvedDepth);
    if (!silhouetteTarget) return false;
    outlineTarget = Make(kOutlineName, &colour, &resolvedDepth);
    return outlineTarget != nullptr;
}

void ObjectHighlightPass::PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                       RenderPassSlot* slots)
{
    Texture_OGL* sceneDepth = sceneTarget ? sceneTarget->GetDepthTexture() : nullptr;
    // An off pass comes through here each frame. Releasing empty handles does nothing, and the
    // base class's step is skipped.
    if (!enabled) {
        Disable();
        return;
    }
    // No scene target this frame (the frame targets are being rebuilt): the targets go, the
    // switch stays, and the next frame with a target builds them again.
    if (sceneDepth == nullptr) {
        ReleaseOwnTargets();
        return;
    }
    const TextureDesc& depth = sceneDepth->GetDesc();
    const int32_t samples = depth.samples;
    const Texture_OGL* outlineColour = outlineTarget ? outlineTarget->GetColourTexture(0) : nullptr;
    // The targets are kept when size and kind both match. Going from 1 sample to 4 makes the alias
    // test true against false, so everything is rebuilt; going from 4 to 8 leaves both sides
    // false, and only the multisampled silhouette is remade below.
    const bool current = outlineColour != nullptr && ((outlineTarget == unresolvedTarget) == (samples < 2)) &&
                         outlineColour->GetDesc().width == depth.width &&
                         outlineColour->GetDesc().height == depth.height;
    if (current) {
        const Texture_OGL* msaaColour = msaaSilhouetteTarget ? msaaSilhouetteTarget->GetColourTexture(0) : nullptr;
        if (msaaSilhouetteTarget && (msaaColour == nullptr || msaaColour->GetDesc().samples != samples)) {
            Release(msaaSilhouetteTarget);
            const TextureDesc multisampled =
                TargetTextureDesc(depth.width, depth.height, ObjectHighlightPass::kColourFormat, samples);
            msaaSilhouetteTarget = Make(kMsaaSilhouetteName, &multisampled, nullptr);
            if (!msaaSilhouetteTarget) {
                Disable();
                return;
            }
            silhouetteHoldsImage = true;
        }
    } else if (!RebuildTargets(depth)) {
        Disable();
        return;
    }
    // Attachments are checked each frame because the scene may have a new depth texture of the
    // same size. This line comes before the next one: with a single-sampled scene it sets the
    // outline target's depth, which the silhouette target then shares.
    AttachDepth(*unresolvedTarget, sceneDepth);
    AttachDepth(*silhouetteTarget, outlineTarget->GetDepthTexture());
    if (msaaSilhouetteTarget) AttachDepth(*msaaSilhouetteTarget, sceneDepth);
    // A rebuild replaces the colour textures, so the wrappers must be remade even if blur is off;
    // in that case they are released again at the end. A failure here switches off the whole pass.
    if (!current && !MakeBlurTargets()) {
        Disable();
        return;
    }

    GeometryPass::PrepareFrame(renderer, effects, view, slots);
    if (view.occlusionRequested && slots != nullptr) {
        if (RenderQueueSet* set = slots[Index()].owner) {
            set->StampRenderables(Index(), kPassObjectHighlight, renderer.FrameNumber(), 30, IsOcclusionActive());
        }
    }

    // Follows a change of blurEnabled between frames. Failing here costs only the blur, and the
    // outline is still drawn.
    const bool blurValid = BlurTargetsValid();
    if (blurEnabled && !blurValid) {
        if (!MakeBlurTargets()) blurEnabled = false;
    } else if (!blurEnabled && blurValid) {
        ReleaseBlurTargets();
    }
}

bool ObjectHighlightPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&,
                                      RenderViewDesc& view, RenderPassSlot*)
{
    if (!enabled || !HasTargets() || view.viewports.Size() == 0) return false;
    const Texture_OGL* colour = outlineTarget->GetColourTexture(0);
    RenderTargetSetup* setup = item.GetTargetSetup();
    SetRenderTarget(*setup, outlineTarget.get(), colour != nullptr ? colour->GetDesc().width : 0,
                    colour != nullptr ? colour->GetDesc().height : 0);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderStateSet* set = item.GetStateSet();
    set->m_blend = &states.m_opaqueBlend;
    set->m_rasterizer = &states.m_depthBiasRasterizer;
    // The handles differ only for a multisampled scene. The resolve must finish before Render
    // tests queue 7 against the outline target's depth.
    if (unresolvedTarget != outlineTarget) {
        // The multisampled scene's depth into the outline target's single-sampled copy.
        context.SetRenderTarget(unresolvedTarget.get());
        context.ResolveRenderTarget(outlineTarget.get(), GL_DEPTH_BUFFER_BIT);
        context.SetRenderTarget(nullptr);
    }
    return true;
}

void ObjectHighlightPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                                 RenderViewDesc& view, RenderPassSlot* slots)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (context == nullptr || set == nullptr || !HasTargets()) return;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    // The flag also means that the outline image has content. If queue 7 is filled in frame 1 and
    // empty in frame 2, frame 1 leaves it true and DrawOutline blends the image; frame 2 clears
    // the image, leaves the flag false, and DrawOutline skips it.
    if (needsClear) {
        context->ClearRenderTargetColour(outlineTarget.get(), 0.0f, 0.0f, 0.0f, 0.0f);
        needsClear = false;
    }
    if (!set->Queue(Index(), 7).entries.empty()) {
        needsClear = true;
        // Works on a copy, so the outline's target and depth state do not reach the silhouette's
        // item below.
        RenderItem item(templateItem);
        SetRenderTarget(*item.GetTargetSetup(), outlineTarget.get());
        // Depth is tested but not written, because in the single-sampled case this is the scene's
        // own depth buffer.
        item.GetStateSet()->m_depthStencil = &states.m_depthReadOnlyLessEqualDepthStencil;
        RecordQueue(renderer, item, effects, view, *set, 1.0f, 7, false);
        item.Reset();
        if (blurEnabled) {
            BlurOutline(*context);
            // The blur's intermediate lies in the single-sampled silhouette target.
            if (SilhouetteImage() == silhouetteTarget.get()) silhouetteHoldsImage = true;
        }
    }
    // A silhouette image already clear stays so while nothing is filed for it: no clear, no draw.
    const bool silhouetteFiled = !set->Queue(Index(), 8).entries.empty() || !set->Queue(Index(), 9).entries.empty();
    if (!silhouetteFiled && !silhouetteHoldsImage) return;
    // With entries in frame 1 only, frame 2 still clears the old image and lowers the flag, and
    // frame 3 returns above. Blur scratch left in the image is wiped by the same clear, so
    // DrawOutline does not show it.
    silhouetteHoldsImage = silhouetteFiled;
    RenderTarget_OGL* silhouette = SilhouetteImage();
    context->ClearRenderTargetColour(silhouette, 0.0f, 0.0f, 0.0f, 0.0f);
    RenderItem item(templateItem);
    SetRenderTarget(*item.GetTargetSetup(), silhouette);
    // Queue 8 ignores depth, so its objects show through whatever covers them. Queue 9 follows
    // into the same image with depth read but not written.
    item.GetStateSet()->m_depthStencil = &states.m_depthDisabledDepthStencil;
    RecordQueue(renderer, item, effects, view, *set, 1.0f, 8, false);
    item.GetStateSet()->m_depthStencil = &states.m_depthReadOnlyDepthStencil;
    RecordQueue(renderer, item, effects, view, *set, 1.0f, 9, false);
    item.Reset();
}

void ObjectHighlightPass::DrawOutline(SceneRenderer*, DeferredRenderContext_OGL& context, RenderTarget_OGL* destination,
                                      const Viewport& viewport)
{
    if (!enabled || !HasTargets()) return;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderItem item;
    RenderStateSet* set = item.GetStateSet();
    set->m_depthStencil = &states.m_depthDisabledDepthStencil;
    // Both images are cleared to zero alpha, so pixels nothing was drawn on leave the destination
    // as it was.
    set->m_blend = &states.m_alphaBlend;
    set->m_rasterizer = &states.m_noCullNoMultisampleRasterizer;
    // A clear image blends to the destination itself: only the images that may hold something.
    if (silhouetteHoldsImage) {
        blitter.Blit(context, item, destination, SilhouetteImage()->GetColourTexture(0), nullptr, &viewport);
    }
    // Drawn second, so the outline lies over the silhouette. Here needsClear is read as "Render
    // drew into this image".
    if (needsClear) blitter.Blit(context, item, destination, outlineTarget->GetColourTexture(0), nullptr, &viewport);
}

}  // namespace mrv
