// Draw submission: a render item's (or shader binding set's) state put into effect at once on
// the render thread, or copied into the frame and recorded elsewhere; the replay side checks
// that every object the item names still exists before it applies anything.
#include <GL/glew.h>

#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredCommandBuffer.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/device/ReplayedParts.h"
#include "hal/render/OGL/resources/GLBuffer_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/UniformCache.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

namespace {
// Waiting for a program and reading its name change only its build state.
ShaderProgram_OGL* Mutable(const ShaderProgram_OGL* program) { return const_cast<ShaderProgram_OGL*>(program); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Recording side

Recorded DeferredRenderContext_OGL::Submit(RenderItem& item) {
    // What the item applies: a missing block applies the default one.
    {
        // A null state set and a null block inside a set both fall back to the default block, by
        // the same test ApplyRenderItem uses when it binds. Keep the two in step, or the requested
        // states noted here will differ from what the draw gets.
        const RenderStateSet* s = item.m_stateSet;
        const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
        m_requestedStates.blend = (s && s->m_blend ? *s->m_blend : defaults.m_opaqueBlend).m_desc;
        m_requestedStates.depthStencil =
            (s && s->m_depthStencil ? *s->m_depthStencil : defaults.m_defaultDepthStencil).m_desc;
        m_requestedStates.rasterizer = (s && s->m_rasterizer ? *s->m_rasterizer : defaults.m_defaultRasterizer).m_desc;
    }
    // GetTargetSetup allocates a setup from the pool when the item has none, so from here on the
    // setup is used without a null check, down to the clear reset at the end.
    RenderTargetSetup* setup = item.GetTargetSetup();
    // Without viewports the item leaves GL's viewport as it is.
    if (!setup->m_viewports.Empty()) {
        // Just the first viewport is remembered on the recording side. The whole list still
        // travels inside the setup and is applied by ApplyRenderItem.
        m_recordedViewport = setup->m_viewports[0];
    }
    // An empty scissor list is a state of its own, scissoring off, whereas an empty viewport list
    // means no change.
    if (setup->m_scissorRects.Empty()) {
        m_recordedScissorEnabled = false;
        m_recordedScissorRect = ScissorRect{};
    } else {
        m_recordedScissorEnabled = true;
        m_recordedScissorRect = setup->m_scissorRects[0];
    }
    m_recordedRenderTarget = setup->m_renderTarget;

    if (!m_defers) {
        if (item.m_geometry) {
            item.m_geometry->PrepareVertexArray();
        }
        m_immediate.ApplyRenderItem(item.m_geometry, item.m_stateSet, setup);
    } else {
        // This must come before the copy and before DrawRenderItem. The buffer names and
        // generations taken here are the ones checked and bound later, so a copy made first would
        // carry older ones.
        if (item.m_geometry) {
            item.m_geometry->PrepareVertexArray();
        }
        // Three routes: run now if nothing has to be recorded, copy into the open frame if there
        // is one, or else record just a skip flag.
        if (!MustRecord()) {
            DrawRenderItem(item.m_geometry, item.m_stateSet, setup);
        } else if (m_recording) {
            // The copies live in the frame's own pools, so replay does not read the caller's
            // parts, which may change once Submit returns. Buffers, textures and programs are
            // copied as pointers, which is why replay has to check that they still exist. A null
            // geometry or state set stays null.
            RenderGeometry* g = item.m_geometry ? CopyIntoFrame(*m_recording, *item.m_geometry) : nullptr;
            RenderStateSet* s = item.m_stateSet ? CopyIntoFrame(*m_recording, *item.m_stateSet) : nullptr;
            RenderTargetSetup* t = CopyIntoFrame(*m_recording, *setup);
            Record_SubmitParts(g, s, t);
        } else {
            // No frame open: there are no frame pools to copy into, and nothing is recorded.
            // The next draw recorded between frames would then draw with stale state, so it is
            // dropped at replay.
            RecordOrRun(static_cast<uint32_t>(HalCommand::SubmitParts),
                        [](DeferredRenderContext_OGL& c) { c.m_skipNextDraw = true; });
        }
    }
    // Clears happen once.
    setup->m_clearColours.Clear();
    // Any copy recorded above was taken before this reset and still carries its clears. The item
    // keeps its setup, so submitting it again without asking for a clear binds the same target and
    // leaves its contents.
    setup->m_clearDepth = 1.0f;
    setup->m_clearStencil = 0;
    setup->m_clearFlags = 0;
    return {};
}

// Takes the same routes as Submit. A null set is recorded as null, and its replay unbinds the
// program.
Recorded DeferredRenderContext_OGL::ApplyShaderBindings(ShaderBindingSet*& set) {
    if (!m_defers) {
        m_immediate.ApplyShaderBindings(set);
    } else if (!MustRecord()) {
        ApplyShaderBindingsNow(set);
    } else if (m_recording) {
        Record_ApplyBindingParts(set ? CopyIntoFrame(*m_recording, *set) : nullptr);
    } else {
        // A dispatch has its own skip flag, so a dropped binding set does not cost the next draw,
        // and a dropped item does not cost the next dispatch.
        RecordOrRun(static_cast<uint32_t>(HalCommand::ApplyBindingParts),
                    [](DeferredRenderContext_OGL& c) { c.m_skipNextDispatch = true; });
    }
    return {};
}

// Replays a recorded submit and notes its parts in this thread's ReplayedParts, so that they can
// be bound again later. The item flag is lowered first: if the draw is skipped, no parts from an
// earlier submit remain marked as current.
void DeferredRenderContext_OGL::Body_SubmitParts(RenderGeometry* geometry, RenderStateSet* stateSet,
                                                 RenderTargetSetup* setup) {
    ReplayedParts& parts = ThisThreadReplayedParts();
    parts.item = false;
    DrawRenderItem(geometry, stateSet, setup);
    // A submit without a setup is still applied but not remembered. What is kept are pointers to
    // the recorded parts, not further copies.
    if (!m_skipNextDraw && setup) {
        // Bound again after a job without clearing again.
        setup->m_clearFlags = 0;
        parts.geometry = geometry;
        parts.stateSet = stateSet;
        parts.setup = setup;
        parts.item = true;
    }
}

// Works like Body_SubmitParts for binding sets. Null is a valid set here, so bindingsSet is what
// tells "a null set was applied" from "nothing was applied".
void DeferredRenderContext_OGL::Body_ApplyBindingParts(ShaderBindingSet* set) {
    ReplayedParts& parts = ThisThreadReplayedParts();
    parts.bindingsSet = false;
    ApplyShaderBindingsNow(set);
    if (!m_skipNextDispatch) {
        parts.bindings = set;
        parts.bindingsSet = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Render-thread side

namespace {
// A null buffer passes, because BindUniformBuffer treats it as an unbind. The liveness test comes
// before GetName, since a destroyed buffer's pointer must not be followed. An empty list passes.
template <typename List>
bool BuffersUsable(DeferredRenderContext_OGL& c, const List& list) {
    for (const UniformBufferBinding& b : list) {
        if (b.buffer && (!c.IsResourceAlive(b.buffer) || b.buffer->GetName() == 0)) {
            return false;
        }
    }
    return true;
}

// Unlike a null buffer, a null texture fails the list, and one bad entry is enough to drop the
// whole draw or dispatch. Liveness is again tested before the pointer is followed.
template <typename List>
bool TexturesUsable(DeferredRenderContext_OGL& c, const List& list) {
    for (const auto& t : list) {
        if (!t.texture || !c.IsResourceAlive(t.texture) || t.texture->GetGLName() == 0) {
            return false;
        }
    }
    return true;
}

// No program at all counts as usable, since UseProgram then binds 0. For a real program the order
// matters: liveness, then the pending compile, and the name last, where 0 means there is nothing
// to bind.
bool ProgramUsable(DeferredRenderContext_OGL& c, const ShaderProgram_OGL* program) {
    if (!program) {
        return true;
    }
    if (!c.IsResourceAlive(program)) {
        return false;
    }
    // Compiling again since WaitForCompileUnlocked: skipped, never waited for under the table.
    if (program->PendingCompile().valid()) {
        return false;
    }
    return Mutable(program)->GetProgramName() != 0;
}
}  // namespace

// Checks the objects the parts name and then applies them through the immediate context. On a
// failure it returns before touching GL, so the state of the previous submit is still bound;
// m_skipNextDraw keeps the next draw from using it.
void DeferredRenderContext_OGL::DrawRenderItem(RenderGeometry* g, RenderStateSet* s, RenderTargetSetup* t) {
    if (m_immediate.IsLost()) {
        m_skipNextDraw = true;
        return;
    }
    // The wait has to come before the checks, because ProgramUsable turns down a program whose
    // compile is still pending. Liveness is tested after the wait, so a program destroyed in the
    // meantime is noticed.
    if (s) {
        WaitForCompileUnlocked(*this, s->m_program);
    }
    bool ok = true;
    if (g) {
        // Names made before a device reset belong to the lost context: bound in the new one
        // they name nothing (or another object), and an indexed draw would read its indices
        // from client memory at address 0. Checked by the names and generations recorded with
        // the draw: a buffer without destroy tracking may be freed by now, so the buffer
        // pointers are compared here, never followed.
        ok = IsResourceAlive(g->m_indexBuffer) &&
             (!g->m_indexBuffer || (g->m_indexBufferName != 0 && NamesAreLive(g->m_indexBufferGeneration)));
        // Empty slots are passed over, and the loop ends at the first bad buffer. With buffers in
        // slots 0 and 2 and a recorded name of 0 in slot 2, slot 0 passes, slot 1 is skipped, slot
        // 2 sets ok to false and slot 3 is not looked at.
        for (int i = 0; ok && i < 8; ++i) {
            if (g->m_vertexBuffers[i]) {
                ok = IsResourceAlive(g->m_vertexBuffers[i]) && g->m_vertexBufferNames[i] != 0 &&
                     NamesAreLive(g->m_vertexBufferGenerations[i]);
            }
        }
        ok = ok && IsResourceAlive(g->m_vertexLayout);
    }
    // Runs only if the geometry passed. The && chain stops at the first failure, so later lists
    // are not walked once the draw is known to be dropped.
    if (ok && s) {
        ok = ProgramUsable(*this, s->m_program) && IsResourceAlive(s->m_blend) && IsResourceAlive(s->m_rasterizer) &&
             IsResourceAlive(s->m_depthStencil) && TexturesUsable(*this, s->m_textures) &&
             TexturesUsable(*this, s->m_secondaryTextures) &&
             BuffersUsable(*this, s->m_uniformBuffers) && BuffersUsable(*this, s->m_baseUniformBuffers);
    }
    if (!ok) {
        m_skipNextDraw = true;
        return;
    }
    // The names checked above are the ones bound: a recorded copy's, or on the render thread
    // those Submit has just taken.
    m_immediate.ApplyRenderItem(g, s, t);
}

// The dispatch counterpart of DrawRenderItem: same order of loss test, wait, checks and
// application, with failures reported through m_skipNextDispatch.
void DeferredRenderContext_OGL::ApplyShaderBindingsNow(ShaderBindingSet* set) {
    if (m_immediate.IsLost()) {
        m_skipNextDispatch = true;
        return;
    }
    // A null set is a request to unbind the program, not a failure, so the next dispatch flag
    // stays as it was.
    if (!set) {
        m_immediate.ApplyShaderBindings(nullptr);
        return;
    }
    WaitForCompileUnlocked(*this, set->m_program);
    bool ok = ProgramUsable(*this, set->m_program) && TexturesUsable(*this, set->m_textures) &&
              BuffersUsable(*this, set->m_uniformBuffers);
    // ApplyShaderBindings follows each image's texture pointer without a test, so a null or dead
    // texture has to be caught here. Once ok is false, the remaining images are not followed.
    for (const ImageBinding& i : set->m_images) {
        ok = ok && i.texture && IsResourceAlive(i.texture) && i.texture->GetGLName() != 0;
    }
    if (!ok) {
        m_skipNextDispatch = true;
        return;
    }
    m_immediate.ApplyShaderBindings(set);
}

// ---------------------------------------------------------------------------------------------
// Immediate application (no checks)

void ImmediateRenderContext_OGL_CGL::UseProgram(const ShaderProgram_OGL* program) {
    // Null binds program 0 without comparing first, and clears m_currentProgram so that a later
    // BindTexture has no program to set a sampler in.
    if (!program) {
        gl.UseProgram(0);
        m_state.m_program = 0;
        m_currentProgram = nullptr;
        return;
    }
    ShaderProgram_OGL* p = Mutable(program);
    // The time of last use is stamped even when the program is already bound and no GL call
    // follows.
    p->m_lastUsed = FrameClock::SecondsSinceStart();
    const uint32_t name = p->GetProgramName();
    // m_state holds the name GL has in use, which saves repeated calls: using the program named 7
    // twice in a row calls gl.UseProgram once. Code that changes the program behind this shadow
    // must update it too.
    if (m_state.m_program != name) {
        gl.UseProgram(name);
        m_state.m_program = name;
    }
    m_currentProgram = program;
}

void ImmediateRenderContext_OGL_CGL::BindUniformBuffer(uint32_t index, const Buffer_OGL* buffer) {
    // The filler marks a slot whose GL binding is not known, and differs from 0 and from ordinary
    // buffer names, so the first bind there reaches GL. For index 3 on an empty list the size
    // becomes 4; slot 3 is then bound, and slots 0 to 2 stay unknown.
    if (m_state.m_uniformBuffers.size() <= index) {
        m_state.m_uniformBuffers.resize(index + 1, 0xFFFFFFFFu);
    }
    if (!buffer) {
        gl.BindBufferBase(GL_UNIFORM_BUFFER, index, 0);
        m_state.m_uniformBuffers[index] = 0;
        return;
    }
    if (m_state.m_uniformBuffers[index] != buffer->GetName()) {
        gl.BindBufferBase(GL_UNIFORM_BUFFER, index, buffer->GetName());
        m_state.m_uniformBuffers[index] = buffer->GetName();
    }
}

// Sampler uniforms keep their value in the program object until it is linked again, which is why
// the link serial goes into the lookup. When UpdateSamplerUnit reports no change, nothing is sent.
// A negative location is GL's answer for a uniform the program does not use.
void ImmediateRenderContext_OGL_CGL::SetSamplerUnit(const ShaderProgram_OGL* program, int32_t location, int32_t unit) {
    if (!program || location < 0) {
        return;
    }
    if (!UpdateSamplerUnit(program, program->GetLinkSerial(), location, unit)) {
        return;
    }
    // gl.Uniform1i writes to the program in use, so this one has to be current first. It stays
    // current afterwards.
    UseProgram(program);
    gl.Uniform1i(location, unit);
}

// Applies an item at once and then drops its clears, so applying the same item again does not wipe
// the target. The parts are read straight from the item: a missing setup stays missing, whereas
// GetTargetSetup would allocate one. A null item gives default states, no program and the default
// vertex array.
void ImmediateRenderContext_OGL_CGL::ApplyRenderItemOnce(RenderItem* item) {
    if (!item) {
        ApplyRenderItem(nullptr, nullptr, nullptr);
        return;
    }
    if (item->m_geometry) {
        item->m_geometry->PrepareVertexArray();
    }
    ApplyRenderItem(item->m_geometry, item->m_stateSet, item->m_targetSetup);
    if (item->m_targetSetup) {
        item->m_targetSetup->m_clearFlags = 0;
        item->m_targetSetup->m_clearColours.Clear();
    }
}

// The order is part of the contract. The program comes before the textures, because BindTexture
// sets the sampler in m_currentProgram. The target comes before the clears, because they act on
// the bound framebuffer. Scissor and write masks are set earlier still, and GL applies them to
// clears as well.
void ImmediateRenderContext_OGL_CGL::ApplyRenderItem(RenderGeometry* geometry, const RenderStateSet* s,
                                                     const RenderTargetSetup* t) {
    BindGeometry(geometry);
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    const BlendState& blend = s && s->m_blend ? *s->m_blend : defaults.m_opaqueBlend;
    const DepthStencilState& depth = s && s->m_depthStencil ? *s->m_depthStencil : defaults.m_defaultDepthStencil;
    const RasterizerState& raster = s && s->m_rasterizer ? *s->m_rasterizer : defaults.m_defaultRasterizer;
    SetBlendStateIfChanged(blend);
    SetDepthStencilStateIfChanged(depth);
    SetRasterizerStateIfChanged(raster);
    const ShaderProgram_OGL* program = s ? s->m_program : nullptr;
    UseProgram(program);
    if (s) {
        // Base buffers go first so that the item's own buffers win at a shared index. With base
        // buffer A and item buffer B both at index 2, A is bound and then replaced by B.
        for (const UniformBufferBinding& b : s->m_baseUniformBuffers) {
            BindUniformBuffer(b.index, b.buffer);
        }
        for (const UniformBufferBinding& b : s->m_uniformBuffers) {
            BindUniformBuffer(b.index, b.buffer);
        }
        for (const TextureBinding& b : s->m_textures) {
            // BindTexture moves each unit up by one, because GL unit 0 holds the default texture.
            // The sampler must be given the same moved number: binding unit 0 is GL unit 1.
            BindTexture(b.unit, b.texture, b.location, b.sampler);
            SetSamplerUnit(program, b.location, static_cast<int32_t>(b.unit + 1));
        }
    }
    if (!t) {
        return;
    }
    if (!t->m_viewports.Empty()) {
        SetViewport(t->m_viewports.Data(), static_cast<uint32_t>(t->m_viewports.Size()));
    }
    if (t->m_scissorRects.Empty()) {
        SetScissor(false, 0, 0, 0, 0);
    } else {
        const ScissorRect& r = t->m_scissorRects[0];
        SetScissor(true, r.x, r.y, r.width, r.height);
    }
    BindRenderTarget(t->m_renderTarget);
    // Flag 1 asks for colour, 2 for depth and 4 for stencil. Colour also needs an entry in the
    // list; flag 1 with an empty list clears no colour.
    if ((t->m_clearFlags & 1) && !t->m_clearColours.Empty()) {
        const mrv::ClearColour& c = t->m_clearColours[0];
        ClearColour(c.r, c.g, c.b, c.a);
    }
    GLbitfield bits = 0;
    if (t->m_clearFlags & 2) {
        gl.ClearDepth(static_cast<double>(t->m_clearDepth));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (t->m_clearFlags & 4) {
        gl.ClearStencil(t->m_clearStencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // Depth and stencil share one call. Flags of 6 set both bits and clear once; flags of 0 or 1
    // leave bits at 0 and make no call here.
    if (bits) {
        gl.Clear(bits);
    }
}

// Null unbinds the program and leaves buffers, textures and images bound as they were. Otherwise
// the program goes first, for the same reason as in ApplyRenderItem.
void ImmediateRenderContext_OGL_CGL::ApplyShaderBindings(const ShaderBindingSet* set) {
    if (!set) {
        UseProgram(nullptr);
        return;
    }
    UseProgram(set->m_program);
    for (const UniformBufferBinding& b : set->m_uniformBuffers) {
        BindUniformBuffer(b.index, b.buffer);
    }
    for (const TextureBinding& b : set->m_textures) {
        BindTexture(b.unit, b.texture, b.location, b.sampler);
        SetSamplerUnit(set->m_program, b.location, static_cast<int32_t>(b.unit + 1));
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    // Image units need both the device capability and the loaded entry point; without them the
    // images are passed over and the rest of the set still applies.
    if (device && device->m_hasImageLoadStore && gl.BindImageTexture) {
        for (const ImageBinding& i : set->m_images) {
            const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(i.texture->GetDesc().format));
            // Binds mip level 0 as a single, non-layered image. These bindings have no shadow
            // state, so each application sends them again. A format missing from the table falls
            // back to GL_RGBA8.
            gl.BindImageTexture(i.unit, i.texture->GetGLName(), 0, GL_FALSE, 0, i.access,
                                info ? info->internalFormat : GL_RGBA8);
        }
    }
}

void ImmediateRenderContext_OGL_CGL::BindAndClearDepthStencil(const RenderTarget_OGL* target, int32_t stencil,
                                                              uint32_t flags, float depth) {
    BindRenderTarget(target);
    ClearDepthStencil(stencil, flags, depth);
}

void ImmediateRenderContext_OGL_CGL::MultiDrawArrays(uint32_t mode, uint32_t drawCount, const int32_t* firsts,
                                                     const int32_t* counts) {
    gl.MultiDrawArrays(mode, firsts, counts, static_cast<GLsizei>(drawCount));
    // The batch counts as one draw call, while CountDraw sees each part. Three parts of 6, 6 and
    // 12 vertices add 1 to m_drawCalls and call CountDraw three times. Null counts skip that loop.
    ++m_stats.m_drawCalls;
    for (uint32_t i = 0; counts && i < drawCount; ++i) {
        m_stats.CountDraw(mode, counts[i]);
    }
}

void ImmediateRenderContext_OGL_CGL::MultiDrawIndexed(uint32_t mode, uint32_t drawCount, const int32_t* counts,
                                                      const uint64_t* offsets, uint32_t type) {
    // With an index buffer bound, GL reads these pointers as byte offsets into it. Reusing the
    // 64-bit offset array as a pointer array relies on pointers being 64 bits wide.
    gl.MultiDrawElements(mode, counts, type, reinterpret_cast<const void* const*>(offsets),
                         static_cast<GLsizei>(drawCount));
    ++m_stats.m_drawCalls;
    for (uint32_t i = 0; counts && i < drawCount; ++i) {
        m_stats.CountDraw(mode, counts[i]);
    }
}

}  // namespace mrv
