// The GL context wrapper: creation and initialisation, the lock, presenting, the context's own
// objects, and the state setters and draws that compare with the GL state shadow.
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/assert/Assert.h"
#include "core/thread/Thread.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/PixelFormat.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "platform/GLContext.h"

namespace mrv {

namespace {

// Gives the setters a device they can use without a null test of their own. CreateContext asks
// GetRenderDevice directly instead, because there a missing device is an accepted case.
RenderDevice_OGL& Device() {
    RenderDevice_OGL* device = GetRenderDevice();
    MRV_CHECK_MSG(device != nullptr, "render context used without a render device");
    return *device;
}

void EnableIf(GLenum cap, bool on) {
    if (on) {
        gl.Enable(cap);
    } else {
        gl.Disable(cap);
    }
}

}  // namespace

// Runs at the start of the next frame, from BeginFrameStats, so the counters it closes are those
// gathered since the previous call. The two rounds of ClearDefaultFramebuffer count as frames too.
void RenderStats::EndFrame() {
    ++m_statFrames;
    m_sumDrawCalls += m_drawCalls;
    m_sumTriangles += m_triangles;
    m_sumDispatches += m_dispatches;
    if (m_statFrames >= m_statWindow) {
        // Integer division over the whole window: with the default of 60 frames, 6030 draw calls
        // average 100. m_statFrames was raised above, so the divisor is at least 1 even with a
        // window of 0.
        m_avgDrawCalls = m_sumDrawCalls / m_statFrames;
        m_avgTriangles = m_sumTriangles / m_statFrames;
        m_avgDispatches = m_sumDispatches / m_statFrames;
        m_sumDrawCalls = m_sumTriangles = m_sumDispatches = 0;
        m_statFrames = 0;
    }
    // Taken after the averages and before the counters are cleared. On the frame that closes a
    // window the sums have just been zeroed, so their slots (2, 5 and 9) hold 0 while the averages
    // are fresh.
    const uint32_t values[10] = {m_drawCalls, m_avgDrawCalls, m_sumDrawCalls, m_triangles,  m_avgTriangles,
                                 m_sumTriangles, m_lines, m_dispatches, m_avgDispatches, m_sumDispatches};
    std::copy(values, values + 10, m_lastFrameStats);
    m_drawCalls = m_triangles = m_lines = m_dispatches = 0;
}

// Adds only to the primitive counters; DrawArrays and DrawIndexed raise m_drawCalls themselves.
// Modes not named here, such as points, change nothing. A triangle list of 7 vertices counts as 2,
// the incomplete last triangle being dropped.
void RenderStats::CountDraw(uint32_t mode, int64_t count) {
    if (mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP) {
        m_triangles += static_cast<uint32_t>(count / 3);
    } else if (mode == GL_LINES || mode == GL_LINE_STRIP) {
        m_lines += static_cast<uint32_t>(count / 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Creation

bool ImmediateRenderContext_OGL_CGL::CreateContext(const RenderDeviceDesc& desc) {
    platform::GLPixelFormat format;
    format.colourBits = desc.colourBits;
    format.depthBits = desc.depthBits;
    format.stencilBits = desc.stencilBits;
    format.doubleBuffer = true;
    format.majorVersion = 3;
    format.minorVersion = 2;
    const platform::GLContext* share = nullptr;
    if (desc.shared) {
        // Each step may come back null, and then share stays null and a context without sharing is
        // requested.
        RenderDevice_OGL* device = GetRenderDevice();
        DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
        share = main ? main->Immediate().GetGLContext() : nullptr;
    }
    std::string error;
    m_glContext.reset();
    // The format filled in above goes only to the offscreen call; a windowed context is requested
    // from the window and the share context alone.
    m_glContext = desc.window ? platform::GLContext::Create(desc.window, share, &error)
                              : platform::GLContext::CreateOffscreen(share, format, &error);
    // Said on standard error whatever the log setting: the driver's reason is all a report of a
    // device that cannot start has to go on.
    if (!m_glContext) {
        std::fprintf(stderr, "%s\n", error.empty() ? "Failed to init GL context" : error.c_str());
        return false;
    }
    // GL calls act on the current context of the calling thread, so this has to succeed before the
    // entry points are loaded and anything is asked of GL.
    if (!m_glContext->MakeCurrent()) {
        std::fprintf(stderr, "Failed to init GL context: the new context cannot be made current\n");
        m_glContext.reset();
        return false;
    }
    if (!LoadGLApi()) {
        std::fprintf(stderr, "Failed to init GL context: GL entry points missing\n");
        return false;
    }
    return true;
}

void ImmediateRenderContext_OGL_CGL::ReadGLVersion() {
    // A non-zero major version means the answer is already stored, so later calls cost nothing. If
    // no version could be found the field stays 0 and the next call tries again.
    if (m_glMajorVersion != 0) {
        return;
    }
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // The two integer queries exist only from GL 3.0 on. An older context raises an error and
    // leaves the variables at 0, so the version string is parsed instead: "2.1" gives major 2, as
    // strtol stops at the dot, and minor 1 from the text after it.
    if (major == 0) {
        if (const char* text = reinterpret_cast<const char*>(gl.GetString(GL_VERSION))) {
            major = static_cast<GLint>(std::strtol(text, nullptr, 10));
            if (const char* dot = std::strchr(text, '.')) {
                minor = static_cast<GLint>(std::strtol(dot + 1, nullptr, 10));
            }
        }
    }
    m_glMajorVersion = major;
    m_gpuFamily = major;
    m_glMinorVersion = minor;
}

bool ImmediateRenderContext_OGL_CGL::Initialise(const RenderDeviceDesc& desc) {
    // Recorded before anything can fail: the calling thread becomes the render thread, and the GL
    // context is made current on it.
    m_renderThreadId = GetCurrentThreadId();
    if (!CreateContext(desc)) {
        m_lost.store(1);
        return false;
    }
    return FinishInitialise(desc);
}

bool ImmediateRenderContext_OGL_CGL::InitialiseWith(const RenderDeviceDesc& desc,
                                                    std::unique_ptr<platform::GLContext> context) {
    m_renderThreadId = GetCurrentThreadId();
    m_glContext = std::move(context);
    // The order matters: the null test comes first, and the entry points are loaded only once the
    // context is current. On failure the context handed in is destroyed, since ownership passed to
    // m_glContext above.
    if (!m_glContext || !m_glContext->MakeCurrent() || !LoadGLApi()) {
        m_glContext.reset();
        m_lost.store(1);
        return false;
    }
    return FinishInitialise(desc);
}

void ImmediateRenderContext_OGL_CGL::ReleaseContext() {
    // The lost flag goes up before the context is taken down, so BeginFrameStats refuses frames
    // from here on.
    m_lost.exchange(1);
    m_state.Reset(true);
    if (m_glContext) {
        // Detached only when it is the current one, so that another context that is current stays
        // so.
        if (m_glContext->IsCurrent()) {
            platform::GLContext::ClearCurrent();
        }
        m_glContext.reset();
    }
}

int32_t ImmediateRenderContext_OGL_CGL::RecreateContext() {
    // The shadow describes the context about to be destroyed. Kept, it would make later setters
    // skip calls that the new context still needs.
    m_state.Reset(true);
    if (m_glContext && m_glContext->IsCurrent()) {
        platform::GLContext::ClearCurrent();
    }
    m_glContext.reset();
    // Names of the old context died with it.
    ForgetDefaultTextureName();
    // With the name at 0, BindDefaultVertexArray does nothing until a new vertex array exists.
    // This method does not call CreateDeviceObjects; OnDeviceReset with phase 1 does.
    m_defaultVertexArray = 0;
    if (!CreateContext(m_surface)) {
        m_lost.store(1);
        return -1;
    }
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    SetDepthStencilStateIfChanged(defaults.m_defaultDepthStencil);
    SetRasterizerStateIfChanged(defaults.m_defaultRasterizer);
    SetBlendStateIfChanged(defaults.m_opaqueBlend);
    // Clears the lost flag and reports its earlier value in one step: after SetSurfaceDesc, for
    // example, the result is 1. The -1 above therefore stays distinct as the failure result.
    return m_lost.exchange(0);
}

// Only stores the description. The context counts as lost until RecreateContext builds a new one
// from m_surface, so the two calls belong together in this order.
void ImmediateRenderContext_OGL_CGL::SetSurfaceDesc(const RenderDeviceDesc& desc) {
    m_surface = desc;
    m_lost.exchange(1);
}

void ImmediateRenderContext_OGL_CGL::MarkLost() {
    m_lost.exchange(1);
    m_state.Reset(true);
}

// Phase 1 builds and phase 0 tears down; other values are ignored. The objects come first in phase
// 1 because ApplyState(true) binds the default texture by its name.
void ImmediateRenderContext_OGL_CGL::OnDeviceReset(int32_t phase) {
    if (phase == 1) {
        CreateDeviceObjects();
        ClearDefaultFramebuffer();
        ApplyState(true);
    } else if (phase == 0) {
        ReleaseDeviceObjects();
    }
}

bool ImmediateRenderContext_OGL_CGL::LockContext() {
    // Raised even when there is no context or the result is false. UnlockContext lowers it just as
    // unconditionally, so the depth balances only if every call here is paired with one there.
    ++m_lockDepth;
    if (!m_glContext) {
        return false;
    }
    return m_glContext->LockContext();
}

void ImmediateRenderContext_OGL_CGL::UnlockContext() {
    --m_lockDepth;
    if (m_glContext) {
        m_glContext->UnlockContext();
    }
}

void ImmediateRenderContext_OGL_CGL::FlushBuffer() {
    if (m_glContext) {
        m_glContext->SwapBuffers();
    }
}

void ImmediateRenderContext_OGL_CGL::ClearDefaultFramebuffer() {
    // Two rounds, each ending in a swap, so that both buffers of a double-buffered surface end up
    // cleared. A lost context skips the drawing but still reaches the swap.
    for (int i = 0; i < 2; ++i) {
        if (BeginFrameStats()) {
            if (m_state.m_framebuffer != m_defaultFramebuffer) {
                gl.BindFramebuffer(GL_FRAMEBUFFER, m_defaultFramebuffer);
                m_state.m_framebuffer = m_defaultFramebuffer;
            }
            m_state.m_renderTarget = nullptr;
            // glClear honours the scissor test and the colour mask. BeginFrameStats has just
            // turned the scissor off and applied the default blend block, so no leftover rectangle
            // limits this clear.
            gl.ClearColor(0, 0, 0, 0);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            EndFrame();
        }
        FlushBuffer();
    }
}

// ---------------------------------------------------------------------------------------------
// State

void ImmediateRenderContext_OGL_CGL::ApplyState(bool reset) {
    m_state.Reset(reset);
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    // The plain setters are used, not the IfChanged ones: the GL calls must go out whatever the
    // freshly reset shadow says, since it need not match the real state here.
    SetDepthStencilState(defaults.m_defaultDepthStencil.m_desc);
    SetRasterizerState(defaults.m_defaultRasterizer.m_desc);
    SetBlendState(defaults.m_opaqueBlend.m_desc);
    gl.LineWidth(1.0f);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_DITHER);
    // The shadow follows what GL is given here, depth range included, so that a later setter
    // compares with the real state.
    gl.Viewport(0, 0, m_surface.width, m_surface.height);
    gl.DepthRange(0.0, 1.0);
    m_state.m_viewportX = m_state.m_viewportY = 0;
    m_state.m_viewportWidth = m_surface.width;
    m_state.m_viewportHeight = m_surface.height;
    m_state.m_viewportNear = 0.0f;
    m_state.m_viewportFar = 1.0f;
    // Rows are packed without padding. At GL's default alignment of 4, a row of 3 RGB8 pixels
    // would take 12 bytes instead of 9 and disagree with the size GetImageDataSize returns.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // BeginFrameStats passes false and stops here at every frame start. The bindings below are
    // rebuilt only on a full reset.
    if (!reset) {
        return;
    }
    const RenderDevice_OGL& device = Device();
    // The device may offer more units than the shadow has room for, so only the units covered by
    // both are visited.
    const int32_t units = std::min<int32_t>(device.m_maxTextureUnits, kMaxShadowTextureUnits);
    for (int32_t unit = 0; unit < units; ++unit) {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    gl.ActiveTexture(GL_TEXTURE0);
    // The loop left name 0 on unit 0. The default texture is now bound there and noted in the
    // shadow; if both names are 0 there is nothing to bind.
    if (m_defaultTextureName != m_state.m_textures[0]) {
        m_state.m_activeTextureUnit = 0;
        m_state.m_textures[0] = m_defaultTextureName;
        m_state.m_textureTargets[0] = GL_TEXTURE_2D;
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, m_defaultTextureName);
    }
    BindDefaultVertexArray();
    if (device.m_hasUniformBuffers) {
        for (int32_t i = 0; i < device.m_maxUniformBufferBindings; ++i) {
            gl.BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), 0);
        }
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_defaultFramebuffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    // This binding belongs to the bound vertex array, not to the context as a whole, so it acts on
    // whichever array BindDefaultVertexArray left bound above.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.UseProgram(0);
}

// Closes the previous frame's statistics even when the context is lost. A false result means that
// no state was applied and the caller must not draw, as ClearDefaultFramebuffer shows.
bool ImmediateRenderContext_OGL_CGL::BeginFrameStats() {
    m_stats.EndFrame();
    const bool usable = m_lost.load() == 0;
    if (usable) {
        ApplyState(false);
    }
    m_inFrame = usable;
    return usable;
}

void ImmediateRenderContext_OGL_CGL::SetViewport(const Viewport* viewports, uint32_t count) {
    // All entries go through the same single shadow slot, so the last one is in force afterwards.
    // A count of 0 changes nothing.
    for (uint32_t i = 0; i < count; ++i) {
        const Viewport& v = viewports[i];
        if (v.x != m_state.m_viewportX || v.y != m_state.m_viewportY || v.width != m_state.m_viewportWidth ||
            v.height != m_state.m_viewportHeight) {
            gl.Viewport(v.x, v.y, v.width, v.height);
            m_state.m_viewportX = v.x;
            m_state.m_viewportY = v.y;
            m_state.m_viewportWidth = v.width;
            m_state.m_viewportHeight = v.height;
        }
        // Compared apart from the rectangle, so moving the viewport does not send the depth range
        // again.
        if (v.nearDepth != m_state.m_viewportNear || v.farDepth != m_state.m_viewportFar) {
            gl.DepthRange(static_cast<double>(v.nearDepth), static_cast<double>(v.farDepth));
            m_state.m_viewportNear = v.nearDepth;
            m_state.m_viewportFar = v.farDepth;
        }
    }
}

void ImmediateRenderContext_OGL_CGL::SetScissor(bool enable, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (enable != m_state.m_scissorEnabled) {
        EnableIf(GL_SCISSOR_TEST, enable);
        m_state.m_scissorEnabled = enable;
    }
    // The rectangle is ignored while disabling, and the shadow keeps the old one. GL keeps its
    // scissor box as well, so enabling again with the same rectangle needs only the glEnable.
    if (enable && (x != m_state.m_scissorX || y != m_state.m_scissorY || width != m_state.m_scissorWidth ||
                   height != m_state.m_scissorHeight)) {
        gl.Scissor(x, y, width, height);
        m_state.m_scissorX = x;
        m_state.m_scissorY = y;
        m_state.m_scissorWidth = width;
        m_state.m_scissorHeight = height;
    }
}

void ImmediateRenderContext_OGL_CGL::ClearColour(float r, float g, float b, float a) {
    gl.ClearColor(r, g, b, a);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

void ImmediateRenderContext_OGL_CGL::ClearDepthStencil(int32_t stencil, uint32_t flags, float depth) {
    // Bit 2 selects depth and bit 4 stencil, so flags of 6 clear both in one call. With neither
    // bit the mask stays 0 and glClear clears nothing. The clear obeys the depth and stencil write
    // masks currently set.
    GLbitfield mask = 0;
    if (flags & 2) {
        gl.ClearDepth(static_cast<double>(depth));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & 4) {
        gl.ClearStencil(stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    gl.Clear(mask);
}

void ImmediateRenderContext_OGL_CGL::BindDefaultVertexArray() {
    // Skipped when the device lacks vertex arrays, when none has been made yet (name 0), or when
    // the shadow shows it bound. The time stamp therefore marks the last real bind, not the last
    // call.
    if (Device().m_hasVertexArrays && m_defaultVertexArray && m_state.m_vertexArray != m_defaultVertexArray) {
        m_defaultVertexArrayStamp = FrameClock::SecondsSinceStart();
        gl.BindVertexArray(m_defaultVertexArray);
        m_state.m_vertexArray = m_defaultVertexArray;
    }
}

void ImmediateRenderContext_OGL_CGL::UnbindProgram(uint32_t name) {
    // Acts only if the shadow holds this very name. GL may hand a deleted name out again: were 7
    // left in the shadow, it would then stand for a different program.
    if (name == 0 || m_state.m_program != name) {
        return;
    }
    gl.UseProgram(0);
    m_state.m_program = 0;
    m_currentProgram = nullptr;
}

void ImmediateRenderContext_OGL_CGL::UnbindTexture(uint32_t name) {
    if (name == 0) {
        return;
    }
    // A negative limit is raised to 0 before the cast; -1 would otherwise turn into 4294967295 and
    // leave only the shadow's size as the bound.
    const uint32_t units = std::min<uint32_t>(static_cast<uint32_t>(std::max(Device().m_maxTextureUnits, 0)),
                                              kMaxShadowTextureUnits);
    for (uint32_t unit = 1; unit < units; ++unit) {
        if (m_state.m_textures[unit] == name) {
            m_state.m_activeTextureUnit = unit;
            gl.ActiveTexture(GL_TEXTURE0 + unit);
            gl.BindTexture(GL_TEXTURE_2D, 0);
            m_state.m_textures[unit] = 0;
            m_state.m_textureTargets[unit] = GL_TEXTURE_2D;
            return;
        }
    }
}

void ImmediateRenderContext_OGL_CGL::SetDepthStencilState(const DepthStencilDesc& d) {
    EnableIf(GL_DEPTH_TEST, d.m_depthTestEnable);
    if (Device().m_hasDepthClamp) {
        // Clamping is the inverse of clipping: with depth clip off, fragments beyond the near and
        // far planes are kept and their depth is clamped.
        EnableIf(GL_DEPTH_CLAMP, !d.m_depthClipEnable);
    }
    gl.DepthMask(d.m_depthWriteEnable ? GL_TRUE : GL_FALSE);
    gl.DepthFunc(d.m_depthFunc);
    if (d.m_stencilEnable) {
        gl.Enable(GL_STENCIL_TEST);
        gl.StencilMask(d.m_stencilWriteMask);
        // Each face with its own function and operations; both compare with the block's
        // reference through its read mask.
        gl.StencilFuncSeparate(GL_FRONT, d.m_frontStencilFunc, d.m_stencilRef, d.m_stencilReadMask);
        gl.StencilOpSeparate(GL_FRONT, d.m_frontStencilFailOp, d.m_frontDepthFailOp, d.m_frontPassOp);
        gl.StencilFuncSeparate(GL_BACK, d.m_backStencilFunc, d.m_stencilRef, d.m_stencilReadMask);
        gl.StencilOpSeparate(GL_BACK, d.m_backStencilFailOp, d.m_backDepthFailOp, d.m_backPassOp);
    } else {
        // The functions, operations and masks stay as they were in GL. That does no harm, because
        // the branch above sends all of them again whenever stencil is enabled.
        gl.Disable(GL_STENCIL_TEST);
    }
    // Stored whole after the calls, because SetDepthStencilStateIfChanged compares against this
    // copy.
    m_state.m_depthStencil = d;
}

void ImmediateRenderContext_OGL_CGL::SetRasterizerState(const RasterizerDesc& r) {
    // The field is both switch and GL face value: 0 means no culling, and anything else goes to
    // glCullFace as it is.
    if (r.m_cullFace) {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(r.m_cullFace);
    } else {
        gl.Disable(GL_CULL_FACE);
    }
    // Either value alone is enough to enable the offset. It applies to filled polygons only, not
    // to line or point mode.
    if (r.m_depthBiasFactor != 0.0f || r.m_depthBiasUnits != 0.0f) {
        gl.Enable(GL_POLYGON_OFFSET_FILL);
        gl.PolygonOffset(r.m_depthBiasFactor, r.m_depthBiasUnits);
    } else {
        gl.Disable(GL_POLYGON_OFFSET_FILL);
    }
    gl.LineWidth(r.m_lineWidth);
    gl.PolygonMode(GL_FRONT_AND_BACK, r.m_polygonMode);
    EnableIf(GL_MULTISAMPLE, r.m_multisampleEnable);
    // Rasterizer discard arrived with GL 3.0; on an older context the enum would only raise an
    // error.
    if (Device().m_glMajorVersion >= 3) {
        EnableIf(GL_RASTERIZER_DISCARD, r.m_rasterizerDiscard);
    }
    m_state.m_rasterizer = r;
}

void ImmediateRenderContext_OGL_CGL::SetBlendState(const BlendDesc& b) {
    EnableIf(GL_SAMPLE_ALPHA_TO_COVERAGE, b.m_alphaToCoverage);
    if (b.m_blendEnable) {
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(b.m_srcColour, b.m_dstColour, b.m_srcAlpha, b.m_dstAlpha);
        gl.BlendEquationSeparate(b.m_colourOp, b.m_alphaOp);
    } else {
        gl.Disable(GL_BLEND);
    }
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: 7 writes colour but leaves alpha
    // alone. The mask is sent whether or not blending is enabled.
    gl.ColorMask((b.m_writeMask & 1) != 0, (b.m_writeMask & 2) != 0, (b.m_writeMask & 4) != 0,
                 (b.m_writeMask & 8) != 0);
    m_state.m_blend = b;
}

void ImmediateRenderContext_OGL_CGL::SetDepthStencilStateIfChanged(const DepthStencilState& d) {
    // Whole blocks are compared, so a single differing field sends every setting of the block
    // again. The raster and blend versions work the same way.
    if (d.m_desc != m_state.m_depthStencil) {
        SetDepthStencilState(d.m_desc);
    }
}

void ImmediateRenderContext_OGL_CGL::SetRasterizerStateIfChanged(const RasterizerState& r) {
    if (r.m_desc != m_state.m_rasterizer) {
        SetRasterizerState(r.m_desc);
    }
}

void ImmediateRenderContext_OGL_CGL::SetBlendStateIfChanged(const BlendState& b) {
    if (b.m_desc != m_state.m_blend) {
        SetBlendState(b.m_desc);
    }
}

// ---------------------------------------------------------------------------------------------
// Draws

void ImmediateRenderContext_OGL_CGL::DrawArrays(uint32_t mode, int32_t first, int32_t count) {
    gl.DrawArrays(mode, first, count);
    ++m_stats.m_drawCalls;
    m_stats.CountDraw(mode, count);
}

void ImmediateRenderContext_OGL_CGL::DrawIndexed(uint32_t mode, uint32_t count, uint32_t first, uint32_t type) {
    uint32_t size = 2;
    if (type == GL_UNSIGNED_BYTE) {
        size = 1;
    } else if (type == GL_UNSIGNED_INT) {
        size = 4;
    } else if (type == 0xFFFFFFFFu) {
        size = 0;
    }
    // Turns a position in the index buffer into a byte offset: first 100 gives 400 with 4-byte
    // indices and 200 with 2-byte ones. The widening comes before the multiplication, so on 64-bit
    // builds a large position does not wrap. GL reads the pointer as an offset only while an
    // element array buffer is bound.
    const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * size);
    // glDrawRangeElements wants the smallest and largest vertex index the draw reads, which
    // are not known here (the first index is a position in the index buffer); glDrawElements
    // needs no range.
    gl.DrawElements(mode, static_cast<GLsizei>(count), type, offset);
    ++m_stats.m_drawCalls;
    m_stats.CountDraw(mode, count);
}

void ImmediateRenderContext_OGL_CGL::DispatchCompute(uint32_t x, uint32_t y, uint32_t z) {
    // Both the device flag and the entry point are tested before the call. The dispatch counter
    // below rises either way.
    if (Device().m_hasComputeShaders && gl.DispatchCompute) {
        gl.DispatchCompute(x, y, z);
    }
    ++m_stats.m_dispatches;
}

void ImmediateRenderContext_OGL_CGL::ReadPixels(void* destination, uint32_t format, int32_t x, int32_t y,
                                                int32_t width, int32_t height) {
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    // The format is a code of the pixel-format table, not a GL enum. Code 0 has a row, but one
    // filled with zeros, and compressed rows carry no pixel type, so neither can describe a read.
    // In these cases the destination is left untouched.
    if (!info || info->compressed || format == 0) {
        return;
    }
    // With the pack alignment of 1 set in ApplyState, rows arrive without padding: 3 x 2 pixels of
    // RGB8 fill 18 bytes, which the destination must have room for.
    gl.ReadPixels(x, y, width, height, info->format, info->type, destination);
}

void ImmediateRenderContext_OGL_CGL::Finish() { gl.Finish(); }

}  // namespace mrv
