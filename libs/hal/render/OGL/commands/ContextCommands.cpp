// The context's single-purpose commands beyond Submit: state by value, index, vertex and image
// bindings, program use, clears, multi-draws, barriers, copies and resolves, keep-alive tasks
// and the context parameter, with their replay bodies.
#include <GL/glew.h>

#include <cstring>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredCommandBuffer.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GLBuffer_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

namespace {
// The recorded target is held as const, while keeping it alive changes the object, so the callers
// cast here.
RenderTarget_OGL* Mutable(const RenderTarget_OGL* target) { return const_cast<RenderTarget_OGL*>(target); }

// Codes without a case give 0, which is not a valid GL access value.
uint32_t ImageAccessToGL(ImageAccess code) {
    switch (code) {
        case 0: return GL_READ_ONLY;
        case 1: return GL_WRITE_ONLY;
        case 2: return GL_READ_WRITE;
        case 3: return GL_WRITE_ONLY;
        case 5: return GL_WRITE_ONLY;
        default: return 0;
    }
}

// Copies an array into the frame; null when no frame is open.
template <typename T>
const T* CopyArray(DeferredRenderContext_OGL& c, const T* values, uint32_t count) {
    // Recorded commands run later, when the caller's array may be gone, so the values are copied
    // into memory that belongs to the frame. The commands then carry only the pointer.
    CommandMemoryBlock block = c.AllocateCommandMemory(sizeof(T) * count, 16);
    if (!block.pointer) {
        return nullptr;
    }
    std::memcpy(block.pointer, values, sizeof(T) * count);
    return static_cast<const T*>(block.pointer);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Recording side

Recorded DeferredRenderContext_OGL::SetDepthStencilState(const DepthStencilState& state) {
    // The requested description is kept on the recording side, apart from the state the replay has
    // reached. Passing the description by value means the command does not depend on the state
    // object's lifetime.
    m_requestedStates.depthStencil = state.m_desc;
    Record_SetDepthStencilDesc(state.m_desc);
    return {};
}

Recorded DeferredRenderContext_OGL::SetRasterizerState(const RasterizerState& state) {
    m_requestedStates.rasterizer = state.m_desc;
    Record_SetRasterizerDesc(state.m_desc);
    return {};
}

Recorded DeferredRenderContext_OGL::SetBlendState(const BlendState& state) {
    m_requestedStates.blend = state.m_desc;
    Record_SetBlendDesc(state.m_desc);
    return {};
}

// The bound target may have come from a set-up filled in an earlier frame, which this frame
// holds nothing of: the clear keeps it alive until the replay is done.
Recorded DeferredRenderContext_OGL::ClearColour(float r, float g, float b, float a) {
    if (m_recordedRenderTarget && MustRecord()) {
        Mutable(m_recordedRenderTarget)->KeepAliveForFrame();
    }
    Record_ClearColour(r, g, b, a);
    return {};
}

Recorded DeferredRenderContext_OGL::ClearDepthStencil(int32_t stencil, uint32_t flags, float depth) {
    if (m_recordedRenderTarget && MustRecord()) {
        Mutable(m_recordedRenderTarget)->KeepAliveForFrame();
    }
    Record_ClearDepthStencil(stencil, flags, depth);
    return {};
}

Recorded DeferredRenderContext_OGL::ClearColour(const mrv::ClearColour* colours, uint32_t count) {
    // Only the first colour is used, whatever the count. A null array or a count of 0 records no
    // clear.
    if (colours && count) {
        ClearColour(colours[0].r, colours[0].g, colours[0].b, colours[0].a);
    }
    return {};
}

Recorded DeferredRenderContext_OGL::ClearRenderTargetColour(RenderTarget_OGL* target, const mrv::ClearColour* colours,
                                                            uint32_t count) {
    // As with the bound-target version, the first colour stands for all and empty input records
    // nothing.
    if (colours && count) {
        ClearRenderTargetColour(target, colours[0].r, colours[0].g, colours[0].b, colours[0].a);
    }
    return {};
}

Recorded DeferredRenderContext_OGL::ClearRenderTargetDepthStencil(RenderTarget_OGL* target, int32_t stencil,
                                                                  uint32_t flags, float depth) {
    // The target is named explicitly and may never have been bound in this frame, so it needs its
    // own hold until the replay. When the command runs at once, no hold is taken.
    if (target && MustRecord()) {
        target->KeepAliveForFrame();
    }
    Record_ClearRenderTargetDepthStencil(target, stencil, flags, depth);
    return {};
}

bool DeferredRenderContext_OGL::MultiDrawArrays(uint32_t mode, uint32_t drawCount, const int32_t* firsts,
                                                const int32_t* counts) {
    // Null arrays are refused only when there is something to draw. A call with drawCount 0 is
    // still recorded, and its body clears the skip flag like any other draw.
    if (drawCount && (!firsts || !counts)) {
        return false;
    }
    // Copies are needed only when the command is deferred; an immediate call reads the caller's
    // arrays directly.
    if (MustRecord() && drawCount) {
        const int32_t* f = CopyArray(*this, firsts, drawCount);
        const int32_t* n = CopyArray(*this, counts, drawCount);
        if (!f || !n) {
            return false;  // no frame open: the arrays have nowhere to go, so nothing is recorded
        }
        firsts = f;
        counts = n;
    }
    Record_MultiDrawArrays(mode, drawCount, firsts, counts);
    return true;
}

bool DeferredRenderContext_OGL::MultiDrawIndexed(uint32_t mode, uint32_t drawCount, const int32_t* counts,
                                                 const uint64_t* offsets, uint32_t type) {
    if (drawCount && (!counts || !offsets)) {
        return false;
    }
    // Same copying rule as for MultiDrawArrays: both arrays must reach frame memory, or nothing is
    // recorded and the caller gets false.
    if (MustRecord() && drawCount) {
        const int32_t* n = CopyArray(*this, counts, drawCount);
        const uint64_t* o = CopyArray(*this, offsets, drawCount);
        if (!n || !o) {
            return false;
        }
        counts = n;
        offsets = o;
    }
    Record_MultiDrawIndexed(mode, drawCount, counts, offsets, type);
    return true;
}

namespace {
// The cast relies on the geometry's index buffer always being an IndexBuffer_OGL. Without an index
// buffer the result is 0xFFFFFFFF, a marker that is no GL index type.
uint32_t ItemIndexType(RenderItem& item) {
    const auto* index = static_cast<const IndexBuffer_OGL*>(item.GetGeometry()->m_indexBuffer);
    return index ? static_cast<uint32_t>(index->m_indexType) : 0xFFFFFFFFu;
}
}  // namespace

Recorded DeferredRenderContext_OGL::DrawArrays(RenderItem& item, uint32_t mode, int32_t first, int32_t count) {
    // The item's state has to come before the draw in command order, since the draw uses whatever
    // is bound when it runs.
    Submit(item);
    return DrawArrays(mode, first, count);
}

bool DeferredRenderContext_OGL::MultiDrawArrays(RenderItem& item, uint32_t mode, uint32_t drawCount,
                                                const int32_t* firsts, const int32_t* counts) {
    Submit(item);
    return MultiDrawArrays(mode, drawCount, firsts, counts);
}

Recorded DeferredRenderContext_OGL::DrawIndexed(RenderItem& item, uint32_t mode, uint32_t count, uint32_t first) {
    // The index type is taken from the item before it is handed to Submit, because the plain draw
    // that follows no longer knows the item.
    const uint32_t type = ItemIndexType(item);
    Submit(item);
    return DrawIndexed(mode, count, first, type);
}

bool DeferredRenderContext_OGL::MultiDrawIndexed(RenderItem& item, uint32_t mode, uint32_t drawCount,
                                                 const int32_t* counts, const uint64_t* offsets) {
    // Read ahead of Submit, as in DrawIndexed.
    const uint32_t type = ItemIndexType(item);
    Submit(item);
    return MultiDrawIndexed(mode, drawCount, counts, offsets, type);
}

Recorded DeferredRenderContext_OGL::DispatchCompute(ShaderBindingSet*& set, uint32_t x, uint32_t y, uint32_t z) {
    // Bindings go in front of the dispatch for the same reason as an item goes in front of its
    // draw.
    ApplyShaderBindings(set);
    return DispatchCompute(x, y, z);
}

Recorded DeferredRenderContext_OGL::CopyTextureRegion(Texture_OGL* texture, int32_t ignored, int32_t level,
                                                      int32_t xOffset, int32_t yOffset, int32_t x, int32_t y,
                                                      int32_t width, int32_t height, int32_t target) {
    // The source is the target bound at this point of the recording. It travels with the command
    // so that the body can check that the same target is bound at replay.
    const RenderTarget_OGL* current = m_recordedRenderTarget;
    if (current) {
        Mutable(current)->KeepAliveForFrame();
    }
    Record_CopyTextureRegion(texture, current, ignored, level, xOffset, yOffset, x, y, width, height, target);
    return {};
}

Recorded DeferredRenderContext_OGL::ResolveRenderTarget(RenderTarget_OGL* target, uint32_t flags) {
    // Both ends of the resolve are held: the bound target as source and the given one as
    // destination. The source is recorded so that the body can compare it with what is really
    // bound.
    const RenderTarget_OGL* current = m_recordedRenderTarget;
    if (current) {
        Mutable(current)->KeepAliveForFrame();
    }
    if (target) {
        target->KeepAliveForFrame();
    }
    Record_ResolveRenderTarget(current, target, flags);
    return {};
}

// Answers for the replay state, not the recording side. Null is usable only when no target is
// bound. Otherwise the target must have a framebuffer, be the bound one, and have its first colour
// texture and its depth texture alive where they exist.
bool DeferredRenderContext_OGL::IsRenderTargetUsable(const RenderTarget_OGL* target) {
    if (!target) {
        return m_immediate.m_state.m_renderTarget == nullptr;
    }
    if (target->GetFramebuffer() == 0 || target != m_immediate.m_state.m_renderTarget) {
        return false;
    }
    Mutable(target)->KeepAliveForFrame();
    const Texture_OGL* colour = target->GetColourTexture(0);
    const Texture_OGL* depth = target->GetDepthTexture();
    return (!colour || IsResourceAlive(colour)) && (!depth || IsResourceAlive(depth));
}

bool DeferredRenderContext_OGL::PostTask(const std::shared_ptr<void>& object) {
    // Without recording there is no command to hold the reference, so false tells the caller that
    // nothing was kept.
    if (!MustRecord()) {
        return false;
    }
    std::shared_ptr<void> held = object;
    // The task does nothing when it runs; its captured reference is the point, keeping the object
    // alive as long as the command exists.
    RecordOrRun(static_cast<uint32_t>(HalCommand::Custom), [held](DeferredRenderContext_OGL&) {});
    return true;
}

void DeferredRenderContext_OGL::ReadPixels(RenderTarget_OGL* target, void* destination, uint32_t format, int32_t x,
                                           int32_t y, int32_t width, int32_t height) {
    // SetRenderTarget overwrites m_recordedRenderTarget, so the old value must be saved first to
    // be put back after the read.
    RenderTarget_OGL* previous = Mutable(m_recordedRenderTarget);
    SetRenderTarget(target);
    m_immediate.ReadPixels(destination, format, x, y, width, height);
    SetRenderTarget(previous);
}

void DeferredRenderContext_OGL::RestoreBoundTexture() {
    // The thread id is cached per thread, with 0 meaning not fetched yet, so the system is asked
    // only once on each thread.
    uint64_t id = t_halThreadId;
    if (id == 0) {
        id = t_halThreadId = GetCurrentThreadId();
    }
    // The shadow state and the GL context belong to the render thread; calls from other threads do
    // nothing.
    if (id != m_immediate.m_renderThreadId) {
        return;
    }
    const GLStateCache& s = m_immediate.m_state;
    // Brings GL back in line with the shadow state after code that bound a texture on the active
    // unit directly.
    gl.BindTexture(s.m_textureTargets[s.m_activeTextureUnit], s.m_textures[s.m_activeTextureUnit]);
}

// While recording, the context is not locked and the result is false. UnlockContext makes the same
// test, so the pair stays balanced as long as the recording mode does not change in between.
bool DeferredRenderContext_OGL::LockContext() { return MustRecord() ? false : m_immediate.LockContext(); }

void DeferredRenderContext_OGL::UnlockContext() {
    if (!MustRecord()) {
        m_immediate.UnlockContext();
    }
}

// ---------------------------------------------------------------------------------------------
// Bodies

void DeferredRenderContext_OGL::Body_SetDepthStencilDesc(DepthStencilDesc desc) {
    // Compared with the state the replay has reached, so repeated requests for the same
    // description cost no GL calls. The rasterizer and blend bodies do the same.
    if (desc != m_immediate.m_state.m_depthStencil) {
        m_immediate.SetDepthStencilState(desc);
    }
}

void DeferredRenderContext_OGL::Body_SetRasterizerDesc(RasterizerDesc desc) {
    if (desc != m_immediate.m_state.m_rasterizer) {
        m_immediate.SetRasterizerState(desc);
    }
}

void DeferredRenderContext_OGL::Body_SetBlendDesc(BlendDesc desc) {
    if (desc != m_immediate.m_state.m_blend) {
        m_immediate.SetBlendState(desc);
    }
}

void DeferredRenderContext_OGL::Body_BindIndexBuffer(const IndexBuffer_OGL* buffer) {
    // A buffer may have been destroyed between recording and replay. The liveness test comes first
    // so that GetName is not called on a dead object. Rather than draw with a stale binding, the
    // next draw is dropped. A null buffer passes and unbinds.
    if (m_defers && buffer && (!IsResourceAlive(buffer) || buffer->GetName() == 0)) {
        m_skipNextDraw = true;
        return;
    }
    const uint32_t name = buffer ? buffer->GetName() : 0;
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    // The bind above goes straight to GL, so the shadow state must be updated by hand or later
    // comparisons would use the wrong name.
    m_immediate.m_state.m_indexBuffer = name;
}

void DeferredRenderContext_OGL::Body_ClearRenderTargetDepthStencil(RenderTarget_OGL* target, int32_t stencil,
                                                                   uint32_t flags, float depth) {
    m_immediate.BindAndClearDepthStencil(target, stencil, flags, depth);
}

void DeferredRenderContext_OGL::Body_UseProgram(const ShaderProgram_OGL* program) {
    // The wait comes before the check, so a program that was still compiling gets the chance to
    // finish. If it is destroyed or still pending afterwards, the next draw is skipped.
    if (m_defers) {
        WaitForCompileUnlocked(*this, program);
    }
    if (m_defers && program && (!IsResourceAlive(program) || program->PendingCompile().valid())) {
        m_skipNextDraw = true;
        return;
    }
    m_immediate.UseProgram(program);
}

void DeferredRenderContext_OGL::Body_BindVertexBuffer(const Buffer_OGL* buffer) {
    // Same rule as for index buffers: a destroyed or nameless buffer cancels the next draw and
    // leaves the current binding alone.
    if (m_defers && buffer && (!IsResourceAlive(buffer) || buffer->GetName() == 0)) {
        m_skipNextDraw = true;
        return;
    }
    m_immediate.BindVertexBuffers(1, &buffer);
}

void DeferredRenderContext_OGL::Body_BindImageTexture(uint32_t unit, const Texture_OGL* texture, int32_t level,
                                                      uint32_t access) {
    // Unlike the buffer bodies, a null texture is not an unbind here: it cancels the next draw, in
    // immediate mode too.
    if (!texture || (m_defers && !IsResourceAlive(texture))) {
        m_skipNextDraw = true;
        return;
    }
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(texture->GetDesc().format));
    if (gl.BindImageTexture) {
        // Binds a single layer, layer 0, of the given level. An unknown pixel format passes 0 as
        // the internal format.
        gl.BindImageTexture(unit, texture->GetGLName(), level, GL_FALSE, 0, ImageAccessToGL(access),
                            info ? info->internalFormat : 0);
    }
}

void DeferredRenderContext_OGL::Body_MultiDrawArrays(uint32_t mode, uint32_t drawCount, const int32_t* firsts,
                                                     const int32_t* counts) {
    // The skip flag set by a failed binding covers exactly one draw: it is cleared whether or not
    // the draw ran, so later draws with good bindings are unaffected.
    if (!m_skipNextDraw) {
        m_immediate.MultiDrawArrays(mode, drawCount, firsts, counts);
    }
    m_skipNextDraw = false;
    ReleaseDestroyedTable();
}

void DeferredRenderContext_OGL::Body_MultiDrawIndexed(uint32_t mode, uint32_t drawCount, const int32_t* counts,
                                                      const uint64_t* offsets, uint32_t type) {
    if (!m_skipNextDraw) {
        m_immediate.MultiDrawIndexed(mode, drawCount, counts, offsets, type);
    }
    // Must be reset on the skipped path too, or one lost resource would suppress every draw after
    // it.
    m_skipNextDraw = false;
    ReleaseDestroyedTable();
}

void DeferredRenderContext_OGL::Body_MemoryBarrier(uint32_t bits) {
    // The entry point is absent on drivers without this feature, and the command then has no
    // effect.
    if (gl.MemoryBarrier) {
        gl.MemoryBarrier(bits);
    }
}

void DeferredRenderContext_OGL::Body_CopyTextureRegion(Texture_OGL* texture, const RenderTarget_OGL* current,
                                                       int32_t /*ignored*/, int32_t level, int32_t xOffset,
                                                       int32_t yOffset, int32_t x, int32_t y, int32_t width,
                                                       int32_t height, int32_t target) {
    if (!texture) {
        return;
    }
    // Applies only to deferred commands, where the destination may have been destroyed since
    // recording; the next draw is then dropped along with the copy.
    if (m_defers && (!IsResourceAlive(texture) || texture->GetGLName() == 0)) {
        m_skipNextDraw = true;
        return;
    }
    // If another target is bound by now, or one of its checked textures is gone, the copy is left
    // out instead of reading from the wrong source.
    if (IsRenderTargetUsable(current)) {
        m_immediate.CopyTextureRegion(texture, level, xOffset, yOffset, x, y, width, height, target);
    }
}

void DeferredRenderContext_OGL::Body_ResolveRenderTarget(const RenderTarget_OGL* current, RenderTarget_OGL* target,
                                                         uint32_t flags) {
    // The resolve reads from the bound target, so it runs only if that is still the one seen at
    // recording.
    if (IsRenderTargetUsable(current)) {
        m_immediate.ResolveRenderTarget(target, flags);
    }
}

void DeferredRenderContext_OGL::Body_TextureBarrier() {
    // The extension entry point is preferred and the core one is the fallback; with neither, the
    // barrier does nothing.
    if (gl.TextureBarrierNV) {
        gl.TextureBarrierNV();
    } else if (glTextureBarrier) {
        glTextureBarrier();
    }
}

namespace {
bool HasSwapIntervalControl() {
    const RenderDevice_OGL* device = GetRenderDevice();
    // No device counts as no control. ApplyVersionRules sets the flag to false, so after the probe
    // SetContextParameter neither stores nor records a value.
    return device && device->m_hasSwapIntervalControl;
}
}  // namespace

// The setting is only stored (and read back by callers); nothing applies it to the context.
// Without swap-interval control there is no setting to change.
void DeferredRenderContext_OGL::Body_SetContextParameter(int32_t value) {
    if (HasSwapIntervalControl()) {
        m_immediate.m_vsyncSetting = value;
    }
}

// The value is also kept on the calling side, so that a caller reads back what it set even before
// the replay has stored it.
Recorded DeferredRenderContext_OGL::SetContextParameter(int32_t value) {
    if (!HasSwapIntervalControl()) {
        return {};
    }
    // Relaxed order is enough because the value stands alone and no other data is published
    // through it.
    m_contextParameter.store(value, std::memory_order_relaxed);
    Record_SetContextParameter(value);
    return {};
}

// Render-target calls: the target is kept alive until the frame that uses it has run.
Recorded DeferredRenderContext_OGL::SetRenderTarget(RenderTarget_OGL* target) {
    // Updated at once on the calling side, even when the bind itself is deferred. Later clears,
    // copies and resolves take their target from here, so it must follow the order of recording.
    m_recordedRenderTarget = target;
    if (target && MustRecord()) {
        target->KeepAliveForFrame();
    }
    Record_SetRenderTarget(target);
    return {};
}

Recorded DeferredRenderContext_OGL::ClearRenderTargetColour(RenderTarget_OGL* target, float r, float g, float b,
                                                            float a) {
    // Clearing a named target leaves m_recordedRenderTarget unchanged, so following commands still
    // refer to the target set before. A null target is passed on without a hold.
    if (target && MustRecord()) {
        target->KeepAliveForFrame();
    }
    Record_ClearRenderTargetColour(target, r, g, b, a);
    return {};
}

}  // namespace mrv
