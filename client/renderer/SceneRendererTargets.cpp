// The scene renderer's frame targets, render size and 2-D clip rectangle.
#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/TargetTextureDesc.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceQueries_OGL.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kGlTexture2D = 0x0DE1;

}  // namespace

// Works out the pixel size of the frame targets. The drawable size is scaled and rounded up, so
// 1001 at a scale of 0.5 becomes 501, and without a view that is the result. With a view the size
// may be replaced or capped, is then multiplied by the backing scale and cut to a whole number.
void ComputeRenderSize(const RenderSizeSource& source, float renderScale, bool applyScale, int32_t& width,
                       int32_t& height) {
    int32_t w = source.drawableWidth, h = source.drawableHeight;
    if (applyScale) {
        w = int32_t(std::ceil(float(w) * renderScale));
        h = int32_t(std::ceil(float(h) * renderScale));
    }
    if (!source.hasView) {
        width = w;
        height = h;
        return;
    }
    int32_t rw = w, rh = h;
    if (source.fullScreen) {
        // Full screen replaces the scaled drawable size, so renderScale then matters only through
        // the fallback at the end.
        rw = source.fullScreenWidth;
        rh = source.fullScreenHeight;
    } else if (source.maxWidth != 0 && source.maxHeight != 0) {
        // Both limits must be non-zero for either to count. Each axis is cut alone: under a limit
        // of 1920 x 1080, a size of 2560 x 900 becomes 1920 x 900, so the aspect ratio can change.
        rw = int32_t(std::min(uint32_t(rw), source.maxWidth));
        rh = int32_t(std::min(uint32_t(rh), source.maxHeight));
    }
    rw = int32_t(float(rw) * source.backingScale);
    rh = int32_t(float(rh) * source.backingScale);
    // An axis that came out as 0 falls back to the scaled drawable, for example when full screen
    // is on but gives no width.
    width = rw != 0 ? rw : w;
    height = rh != 0 ? rh : h;
}

// Lists depth formats in the order in which CreateRenderTargets tries them. The 16-bit format is
// added without a condition, so the list is never empty: a device with all the flags gives four
// entries, and no device gives one.
DepthFormatList BuildDepthFormatList() {
    DepthFormatList list;
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device != nullptr && device->m_hasDepthTextures) list.formats[list.count++] = SceneRenderer::kFormatDepth32;
    if (device != nullptr && (device->m_hasDepthStencil || device->m_hasPackedDepthStencil)) {
        list.formats[list.count++] = SceneRenderer::kFormatDepth24;
        list.formats[list.count++] = SceneRenderer::kFormatDepth24Stencil8;
    }
    list.formats[list.count++] = SceneRenderer::kFormatDepth16;
    return list;
}

RenderSizeSource SceneRenderer::CurrentSizeSource() const {
    if (m_sizeSource) return m_sizeSource();
    // The drawable as the main context's surface holds it, at the game's render scale: the
    // window's drawable does not shrink with the view's scale here. The window gives no
    // full-screen or maximum size.
    RenderSizeSource source;
    // A back buffer of 1280 x 720 at a game scale of 0.75 gives 960 x 540. Rounding up keeps a
    // tiny but non-empty drawable from becoming 0.
    source.drawableWidth = int32_t(std::ceil(float(BackBufferWidth()) * gameRenderScale));
    source.drawableHeight = int32_t(std::ceil(float(BackBufferHeight()) * gameRenderScale));
    return source;
}

void SceneRenderer::UpdateRenderSize() {
    renderSizeChanged = false;
    int32_t w = 0, h = 0;
    ComputeRenderSize(CurrentSizeSource(), m_parts2D ? m_parts2D->RenderScale() : 1.0f, true, w, h);
    if (w == m_renderWidth && h == m_renderHeight) return;
    m_renderWidth = w;
    m_renderHeight = h;
    // The old targets must go first: without depth textures, CreateRenderTargets fills the
    // forward-lighting slot only while it is empty and would otherwise keep the target of the old
    // size.
    ReleaseRenderTargets();
    CreateRenderTargets(m_sampleCount);
}

// Fills the target slots for the current render size and hands them to the passes. A failure while
// making targets goes through ReleaseRenderTargets, so no pass is left with half of a set.
// m_sampleCount changes only on success and holds the clamped count, which UpdateRenderSize asks
// for again after a resize.
bool SceneRenderer::CreateRenderTargets(int32_t requestedSamples) {
    // Counts attempts, including those that fail below.
    ++m_targetCreations;
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr) return false;
    // R11F_G11F_B10F, RGBA16F, RGBA32F: the first the device renders to; RGB8 when none.
    const int32_t forwardFormat = int32_t(GetPreferredTargetFormat(*device));
    const DepthFormatList depthFormats = BuildDepthFormatList();
    if (m_renderWidth == 0 && m_renderHeight == 0) return false;
    // A request below one sample is one sample.
    int32_t samples = requestedSamples;
    samples = std::max(1, ClampSampleCount(*device, samples));
    if (targetCreationCheckForTest && !targetCreationCheckForTest(samples)) {
        ReleaseRenderTargets();
        return false;
    }
    const int32_t w = m_renderWidth, h = m_renderHeight;
    const TextureDesc forwardColour = TargetTextureDesc(w, h, forwardFormat, samples);
    // With depth textures there are two targets that share one depth texture: the G-buffer owns it
    // and forward lighting borrows it. Without them, forward lighting gets a depth buffer of its
    // own and the G-buffer slot is not filled.
    if (device->m_hasDepthTextures) {
        const TextureDesc gbufferColour = TargetTextureDesc(w, h, kFormatRGB8, samples);
        bool made = false;
        // Each format is tried on a new target object, and a failed one is dropped before the next
        // try. If the first format fails and the second works, the loop ends with the second
        // target in the slot.
        for (int32_t i = 0; i < depthFormats.count && !made; ++i) {
            m_frameTargets[kGBufferSlot] = std::make_shared<RenderTarget_OGL>();
            const TextureDesc depth = TargetTextureDesc(w, h, depthFormats.formats[i], samples);
            made = bool(m_frameTargets[kGBufferSlot]->Create("GBufferNormalDepth", kGlTexture2D, &gbufferColour, 1,
                                                             &depth, 0));
            if (!made) m_frameTargets[kGBufferSlot].reset();
        }
        if (!made) {
            ReleaseRenderTargets();
            return false;
        }
        m_frameTargets[kForwardLightingSlot] = std::make_shared<RenderTarget_OGL>();
        if (!m_frameTargets[kForwardLightingSlot]->Create("ForwardLighting", kGlTexture2D, &forwardColour, 1, nullptr,
                                                          0)) {
            ReleaseRenderTargets();
            return false;
        }
        // Forward lighting was created without depth, so it takes the G-buffer's texture here and
        // both work on the same depth values with no copy between them.
        Texture_OGL* depth = m_frameTargets[kGBufferSlot]->GetDepthTexture();
        if (depth != nullptr && m_frameTargets[kForwardLightingSlot]->GetDepthTexture() != depth) {
            m_frameTargets[kForwardLightingSlot]->SetDepthTexture(depth);
        }
        // The ambient-occlusion image only while the level has the SSAO pass draw it.
        if (ambientOcclusionLevel != 0 && !AcquireSsaoTarget()) {
            ReleaseRenderTargets();
            return false;
        }
    } else {
        for (int32_t i = 0; i < depthFormats.count && !m_frameTargets[kForwardLightingSlot]; ++i) {
            const TextureDesc depth = TargetTextureDesc(w, h, depthFormats.formats[i], samples);
            m_frameTargets[kForwardLightingSlot] =
                m_renderTargets.Acquire("ForwardLighting", kGlTexture2D, &forwardColour, 1, &depth, 0);
        }
        if (!m_frameTargets[kForwardLightingSlot]) {
            ReleaseRenderTargets();
            return false;
        }
    }
    // This target is only an empty object here; Create is not called on it.
    m_frameTargets[kInterfaceModelSlot] = std::make_shared<RenderTarget_OGL>();
    // The passes keep shared handles of their own. A pass that gets a handle here must also drop
    // it in ReleaseRenderTargets, or the old target would outlive a resize.
    m_geometryOcclusionPass.depthTarget = m_frameTargets[kGBufferSlot];
    m_occlusionDepthPass.targetSize[0] = OcclusionDepthPass::kDefaultWidth;
    m_occlusionDepthPass.targetSize[1] = OcclusionDepthPass::kDefaultHeight;
    m_highlightPass.sceneTarget = m_frameTargets[kForwardLightingSlot];
    m_ssaoPass.normalDepthTarget = m_frameTargets[kGBufferSlot];
    m_ssaoPass.ssaoTarget = m_frameTargets[kSsaoSlot];
    ShowSsaoImage(m_frameTargets[kSsaoSlot]);
    m_cascadeSelectionPass.inputTarget = m_frameTargets[kCascadeInputSlot];
    m_deferredShadowPass.sourceTarget = m_frameTargets[kGBufferSlot];
    m_deferredShadowPass.outputTarget = m_frameTargets[kDeferredShadowSecondSlot];
    m_sampleCount = samples;
    return true;
}

// Takes the targets from the passes first and only then empties the slots. It also runs after a
// creation that stopped half way, so it has to cope with slots that are still empty.
void SceneRenderer::ReleaseRenderTargets() {
    // For targets made directly and not by the pool. The GL objects are freed explicitly, so they
    // go even if another handle still keeps the target object alive.
    const auto release = [](RenderTargetHandle& handle) {
        if (handle) handle->ReleaseGLObjects();
        handle.reset();
    };
    m_geometryOcclusionPass.depthTarget.reset();
    m_occlusionDepthPass.ReleaseSceneDepth();
    m_highlightPass.sceneTarget.reset();
    m_ssaoPass.normalDepthTarget.reset();
    m_ssaoPass.ssaoTarget.reset();
    ShowSsaoImage(nullptr);
    m_cascadeSelectionPass.inputTarget.reset();
    m_deferredShadowPass.sourceTarget.reset();
    m_deferredShadowPass.outputTarget.reset();
    m_renderTargets.Release(m_frameTargets[kDeferredShadowSecondSlot]);
    release(m_frameTargets[kGBufferSlot]);
    m_renderTargets.Release(m_frameTargets[kSsaoSlot]);
    // The forward-lighting target is the pool's when it has its own depth (no depth textures).
    if (m_frameTargets[kForwardLightingSlot] && m_frameTargets[kForwardLightingSlot]->GetFlags() & RT_FLAG_MANAGED) {
        m_renderTargets.Release(m_frameTargets[kForwardLightingSlot]);
    } else {
        release(m_frameTargets[kForwardLightingSlot]);
    }
    release(m_frameTargets[kCascadeInputSlot]);
    release(m_frameTargets[kInterfaceModelSlot]);
    for (size_t slot : kIconSlots) m_renderTargets.Release(m_frameTargets[slot]);
    // Giving a target back only marks it free in the pool; the trim removes it, so that targets of
    // the old size do not pile up.
    m_renderTargets.Trim(true);
}

// Fills the SSAO slot only. The caller must still pass the target to m_ssaoPass and ShowSsaoImage,
// as CreateRenderTargets and SetAmbientOcclusionLevel do. The image has one sample whatever the
// scene uses.
bool SceneRenderer::AcquireSsaoTarget() {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr || m_renderWidth == 0 || m_renderHeight == 0) return false;
    const TextureDesc ssao =
        TargetTextureDesc(m_renderWidth, m_renderHeight, device->m_renderableFormat24 ? kFormatR8 : kFormatRGB565, 1);
    m_frameTargets[kSsaoSlot] = m_renderTargets.Acquire("SSAO", kGlTexture2D, &ssao, 1, nullptr, 0);
    return bool(m_frameTargets[kSsaoSlot]);
}

// Acts only on a change between off and on: going from level 1 to 2 keeps the image. Without a
// G-buffer just the level is stored, and the next CreateRenderTargets reads it.
void SceneRenderer::SetAmbientOcclusionLevel(int32_t level) {
    ambientOcclusionLevel = level;
    RenderTargetHandle& ssao = m_frameTargets[kSsaoSlot];
    if (level == 0 && ssao) {
        m_ssaoPass.ssaoTarget.reset();
        ShowSsaoImage(nullptr);
        // Out of the pool as well (it keeps free targets for good): no GL texture stays made.
        m_renderTargets.Release(ssao);
        ssao.reset();
        m_renderTargets.Trim(true);
    } else if (level != 0 && !ssao && m_frameTargets[kGBufferSlot] && AcquireSsaoTarget()) {
        // The name ssao refers to the slot itself, so it already holds the target that
        // AcquireSsaoTarget has just put there.
        m_ssaoPass.ssaoTarget = ssao;
        ShowSsaoImage(ssao);
    }
}

void SceneRenderer::ShowSsaoImage(const RenderTargetHandle& target) {
    if (auto* block = dynamic_cast<SSAOBlock*>(&m_effectBlocks.GetBlock(EFFECT_SSAO))) block->SetTarget(target);
}

// Uses the occlusion pass only if its grid is fresh for this frame and the other conditions hold;
// otherwise the main geometry pass serves.
GeometryPass& SceneRenderer::OcclusionSourcePass() {
    GeometryPass& occlusion = m_geometryOcclusionPass;
    if (occlusion.occlusionEnabled && occlusion.hasEnoughItems && OcclusionCullingEnabled &&
        occlusion.readback != nullptr && occlusion.grid.IsFresh(FrameNumber())) {
        return occlusion;
    }
    return m_mainGeometryPass;
}

// Compares the first colour textures. A missing target or a target without a colour texture counts
// as a mismatch.
bool SceneRenderer::TargetsMatchSize(const RenderTarget_OGL* a, const RenderTarget_OGL* b) {
    if (a == nullptr || b == nullptr) return false;
    const Texture_OGL* ca = a->GetColourTexture(0);
    const Texture_OGL* cb = b->GetColourTexture(0);
    if (ca == nullptr || cb == nullptr) return false;
    return ca->GetDesc().width == cb->GetDesc().width && ca->GetDesc().height == cb->GetDesc().height;
}

// Sets the clip, or narrows the current one when replace is false. A left edge of -1 means that no
// clip is set, so the new rectangle is then taken as it is.
void SceneRenderer::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace) {
    ClipRect& c = m_clip;
    if (!replace && c.left == x && c.top == y && c.width == width && c.height == height) return;
    if (!replace && c.left != -1) {
        // Keeps the part common to both. A clip of 0, 0, 100, 100 narrowed by 50, 20, 100, 50 gets
        // left 50, top 20, right 100 and bottom 70, so width and height are both 50.
        c.left = std::max(c.left, x);
        c.top = std::max(c.top, y);
        c.right = std::min(c.right, x + width);
        c.bottom = std::min(c.bottom, y + height);
        c.width = c.right - c.left;
        c.height = c.bottom - c.top;
        return;
    }
    c = ClipRect{x, y, x + width, y + height, width, height};
}

bool SceneRenderer::ClipRectOverlaps(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    const ClipRect& c = m_clip;
    if (c.left == -1) return true;
    // Edges that only touch count as overlap: with a right edge of 100, a box that starts at 100
    // still passes.
    return c.left <= right && c.right >= left && c.bottom >= top && c.top <= bottom;
}

}  // namespace mrv
