// What each recorded command of HalCommands.inc does when it runs on the render thread (or at
// once on a context that does not defer).
#include "core/time/FrameTimer.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "platform/Video.h"

namespace mrv {

void DeferredRenderContext_OGL::Body_FrameStartFlags() {
    m_presentAfterReplay = true;
    m_skipNextDraw = false;
    m_skipNextDispatch = false;
}

void DeferredRenderContext_OGL::Body_ImmediateBeginFrame() { m_immediate.BeginFrameStats(); }

void DeferredRenderContext_OGL::Body_FrameTimingStart() {
    if (m_frameTimer) {
        m_frameTimer->BeginFrame(SteadyNowNs());
    }
}

void DeferredRenderContext_OGL::Body_AgeDestroyedResources() {
    if (!m_defers) {
        return;
    }
    LockDestroyedTable();
    m_destroyed.Age();
}

void DeferredRenderContext_OGL::Body_ImmediateEndFrame() { m_immediate.EndFrame(); }

void DeferredRenderContext_OGL::Body_FrameTimingEnd() {
    if (m_frameTimer) {
        m_frameTimer->EndFrame(SteadyNowNs());
        m_frameTimer->AddSample();
        PublishFrameRates();
    }
    if (m_replaying) {
        m_replaying->ReleaseRenderThreadReferences();
    }
}

// With the display server gone nothing reaches the screen, and the swap's flush would run the
// queued draws into window buffers resized from the dead connection: no present is sent. The
// replay reads the lost display once a batch of commands, so a present may still come after it.
void DeferredRenderContext_OGL::Body_FlushBuffer() {
    if (!platform::IsDisplayLost()) {
        m_immediate.FlushBuffer();
    }
}

void DeferredRenderContext_OGL::Body_UnbindGeometry() { m_immediate.BindGeometry(nullptr); }

void DeferredRenderContext_OGL::Body_SetViewport(const Viewport* viewports, uint32_t count) {
    m_immediate.SetViewport(viewports, count);
}

void DeferredRenderContext_OGL::Body_SetScissor(bool enable, int32_t x, int32_t y, int32_t width, int32_t height) {
    GLStateCache& state = m_immediate.m_state;
    if (!enable || !state.m_scissorEnabled) {
        m_immediate.SetScissor(enable, x, y, width, height);
        return;
    }
    // Scissor test on before and after, the usual case between clipped items: only the
    // rectangle may change, checked here without a call.
    // The shadow is written first, so that the call ends the body (a jump, no frame).
    if (x != state.m_scissorX || y != state.m_scissorY || width != state.m_scissorWidth ||
        height != state.m_scissorHeight) {
        state.m_scissorX = x;
        state.m_scissorY = y;
        state.m_scissorWidth = width;
        state.m_scissorHeight = height;
        gl.Scissor(x, y, width, height);
    }
}

// A call made for every clipped item, recorded here beside its body so that the recording and
// the replay thunk are each one call. A disabled scissor leaves the rectangle alone at replay,
// so its record carries none: the enabled record is 32 bytes, the disabled one 16.
Recorded DeferredRenderContext_OGL::SetScissor(bool enable, int32_t x, int32_t y, int32_t width, int32_t height) {
    m_recordedScissorEnabled = enable;
    m_recordedScissorRect = ScissorRect{x, y, width, height};  // kept also when disabled
    if (enable) {
        RecordOrRun(static_cast<uint32_t>(HalCommand::SetScissor),
                    [x, y, width, height](DeferredRenderContext_OGL& c) { c.Body_SetScissor(true, x, y, width, height); });
    } else {
        RecordOrRun(static_cast<uint32_t>(HalCommand::SetScissor),
                    [](DeferredRenderContext_OGL& c) { c.Body_SetScissor(false, 0, 0, 0, 0); });
    }
    return {};
}

void DeferredRenderContext_OGL::Body_SetRenderTarget(RenderTarget_OGL* target) {
    if (target && !IsResourceAlive(target)) {
        m_skipNextDraw = true;
        return;
    }
    m_immediate.BindRenderTarget(target);
}

void DeferredRenderContext_OGL::Body_ClearColour(float r, float g, float b, float a) {
    m_immediate.ClearColour(r, g, b, a);
}

void DeferredRenderContext_OGL::Body_ClearRenderTargetColour(RenderTarget_OGL* target, float r, float g, float b,
                                                            float a) {
    if (target && !IsResourceAlive(target)) {
        return;
    }
    m_immediate.BindAndClearColour(target, r, g, b, a);
}

void DeferredRenderContext_OGL::Body_ClearDepthStencil(int32_t stencil, uint32_t flags, float depth) {
    m_immediate.ClearDepthStencil(stencil, flags, depth);
}

void DeferredRenderContext_OGL::Body_SetDepthStencilState(const DepthStencilState* state) {
    if (!state || !IsResourceAlive(state)) {
        return;
    }
    m_immediate.SetDepthStencilStateIfChanged(*state);
}

void DeferredRenderContext_OGL::Body_SetRasterizerState(const RasterizerState* state) {
    if (!state || !IsResourceAlive(state)) {
        return;
    }
    m_immediate.SetRasterizerStateIfChanged(*state);
}

void DeferredRenderContext_OGL::Body_SetBlendState(const BlendState* state) {
    if (!state || !IsResourceAlive(state)) {
        return;
    }
    m_immediate.SetBlendStateIfChanged(*state);
}

void DeferredRenderContext_OGL::Body_BindTexture(uint32_t unit, const Texture_OGL* texture, int32_t location,
                                                 const SamplerState* sampler) {
    if (!texture || !IsResourceAlive(texture)) {
        m_skipNextDraw = true;
        return;
    }
    m_immediate.BindTexture(unit, texture, location, sampler);
}

void DeferredRenderContext_OGL::Body_DrawArrays(uint32_t mode, int32_t first, int32_t count) {
    if (!m_skipNextDraw) {
        m_immediate.DrawArrays(mode, first, count);
    }
    m_skipNextDraw = false;
    ReleaseDestroyedTable();
}

void DeferredRenderContext_OGL::Body_DrawIndexed(uint32_t mode, uint32_t count, uint32_t first, uint32_t type) {
    if (!m_skipNextDraw) {
        m_immediate.DrawIndexed(mode, count, first, type);
    }
    m_skipNextDraw = false;
    ReleaseDestroyedTable();
}

void DeferredRenderContext_OGL::Body_DispatchCompute(uint32_t x, uint32_t y, uint32_t z) {
    if (!m_skipNextDispatch) {
        m_immediate.DispatchCompute(x, y, z);
    }
    m_skipNextDispatch = false;
    ReleaseDestroyedTable();
}

// The recorders and public calls generated from the command list live here, beside the bodies,
// so that each replay thunk has its body inline instead of one more call.
#define MRV_HAL_RECORDER_DEF(name, params, args)                                                     \
    void DeferredRenderContext_OGL::Record_##name params {                                          \
        RecordOrRun(static_cast<uint32_t>(HalCommand::name), [=](DeferredRenderContext_OGL& c) { c.Body_##name args; }); \
    }
MRV_HAL_COMMANDS(MRV_HAL_RECORDER_DEF, MRV_HAL_RECORDER_DEF)
#undef MRV_HAL_RECORDER_DEF

#define MRV_HAL_PUBLIC_DEF(name, params, args)      \
    Recorded DeferredRenderContext_OGL::name params { \
        Record_##name args;                          \
        return {};                                   \
    }
#define MRV_HAL_NONE(name, params, args)
MRV_HAL_COMMANDS(MRV_HAL_PUBLIC_DEF, MRV_HAL_NONE)
#undef MRV_HAL_PUBLIC_DEF
#undef MRV_HAL_NONE

}  // namespace mrv
