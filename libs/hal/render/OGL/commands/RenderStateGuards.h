// Guards that save part of a render context's state (render target, viewport, scissor,
// depth-stencil, rasterizer and blend state) and put it back when they leave their scope.
// The restoring calls follow the context's execute-or-record rule.
#pragma once

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

class ScopedRenderTarget {
public:
    explicit ScopedRenderTarget(DeferredRenderContext_OGL& context)
        : m_context(context), m_target(const_cast<RenderTarget_OGL*>(context.m_recordedRenderTarget)) {}
    virtual ~ScopedRenderTarget() { m_context.SetRenderTarget(m_target); }
    ScopedRenderTarget(const ScopedRenderTarget&) = delete;
    ScopedRenderTarget& operator=(const ScopedRenderTarget&) = delete;

private:
    DeferredRenderContext_OGL& m_context;
    RenderTarget_OGL* m_target;
};

class ScopedViewport {
public:
    explicit ScopedViewport(DeferredRenderContext_OGL& context)
        : m_context(context), m_viewport(context.m_recordedViewport) {}
    virtual ~ScopedViewport() { m_context.SetViewport(&m_viewport, 1); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    DeferredRenderContext_OGL& m_context;
    Viewport m_viewport;
};

// Restores the viewport first, then the target (members go in reverse order).
class ScopedRenderTargetAndViewport {
public:
    explicit ScopedRenderTargetAndViewport(DeferredRenderContext_OGL& context)
        : m_target(context), m_viewport(context) {}
    virtual ~ScopedRenderTargetAndViewport() = default;

private:
    ScopedRenderTarget m_target;
    ScopedViewport m_viewport;
};

class ScopedScissor {
public:
    explicit ScopedScissor(DeferredRenderContext_OGL& context)
        : m_context(context), m_enabled(context.m_recordedScissorEnabled), m_rect(context.m_recordedScissorRect) {}
    virtual ~ScopedScissor() { m_context.SetScissor(m_enabled, m_rect.x, m_rect.y, m_rect.width, m_rect.height); }
    ScopedScissor(const ScopedScissor&) = delete;
    ScopedScissor& operator=(const ScopedScissor&) = delete;

private:
    DeferredRenderContext_OGL& m_context;
    bool m_enabled;
    ScissorRect m_rect;
};

// The saved blocks are plain values, never entered into the destroyed-resource table.
class ScopedRenderState {
public:
    explicit ScopedRenderState(DeferredRenderContext_OGL& context) : m_context(context) {
        m_depthStencil.m_desc = context.m_requestedStates.depthStencil;
        m_rasterizer.m_desc = context.m_requestedStates.rasterizer;
        m_blend.m_desc = context.m_requestedStates.blend;
        m_depthStencil.m_tracked = m_rasterizer.m_tracked = m_blend.m_tracked = false;
    }
    virtual ~ScopedRenderState() {
        m_context.SetDepthStencilState(m_depthStencil);
        m_context.SetRasterizerState(m_rasterizer);
        m_context.SetBlendState(m_blend);
    }
    ScopedRenderState(const ScopedRenderState&) = delete;
    ScopedRenderState& operator=(const ScopedRenderState&) = delete;

private:
    DeferredRenderContext_OGL& m_context;
    DepthStencilState m_depthStencil;
    RasterizerState m_rasterizer;
    BlendState m_blend;
};

}  // namespace mrv
