// The immediate context's members that work on the HAL's resources: its own default texture and
// copy programs (made with the capability probe on the first context), the binding of textures,
// render targets and geometry, and the per-frame invalidation of bound framebuffers. They sit
// above the resources, so the device room below never includes them.
#include <GL/glew.h>

#include <algorithm>
#include <thread>

#include "core/assert/Assert.h"
#include "hal/render/OGL/commands/CapabilityProbe.h"
#include "hal/render/OGL/commands/CopyPrograms.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

// Stops with a clear message where a missing device would otherwise show up as a null dereference
// in the caller.
RenderDevice_OGL& Device() {
    RenderDevice_OGL* device = GetRenderDevice();
    MRV_CHECK_MSG(device != nullptr, "render context used without a render device");
    return *device;
}

}  // namespace

ImmediateRenderContext_OGL_CGL::ImmediateRenderContext_OGL_CGL() {
    m_state.Reset(true);
    m_mainGeneration = GetContextGeneration();
}

ImmediateRenderContext_OGL_CGL::~ImmediateRenderContext_OGL_CGL() {
    if (m_glContext) {
        ReleaseContext();
    }
}

bool ImmediateRenderContext_OGL_CGL::FinishInitialise(const RenderDeviceDesc& desc) {
    m_surface = desc;
    // One missing dimension replaces both: a request for 1280 by 0 takes width and height from the
    // drawable. The GL context must therefore already be set.
    if (m_surface.width <= 0 || m_surface.height <= 0) {
        int w = 0, h = 0;
        m_glContext->GetDrawableSize(w, h);
        m_surface.width = w;
        m_surface.height = h;
    }
    if (!LockContext()) {
        UnlockContext();
        return false;
    }
    ReadGLVersion();
    RenderDevice_OGL& device = Device();
    // A shared context makes no default texture or copy programs. An empty renderer string stands
    // for "not probed yet", so later contexts reuse the stored results. The probe comes before
    // CreateDeviceObjects, which reads the device's capability flags.
    if (!desc.shared) {
        if (device.m_renderer.empty()) {
            RunCapabilityProbe(device, *this);
        }
        CreateDeviceObjects();
    }
    if (device.m_hasSeamlessCubeMaps) {
        gl.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    }
    if (device.m_hasParallelShaderCompile && gl.MaxShaderCompilerThreadsKHR) {
        // hardware_concurrency may return 0 when the count is unknown, and 0 would tell the driver
        // not to compile in parallel, hence the minimum of 1.
        gl.MaxShaderCompilerThreadsKHR(std::max(1u, std::thread::hardware_concurrency()));
    }
    m_lost.store(0);
    ApplyState(false);
    if (!desc.shared) {
        ClearDefaultFramebuffer();
        ApplyState(true);
    }
    UnlockContext();
    return true;
}

void ImmediateRenderContext_OGL_CGL::CreateDeviceObjects() {
    ++m_generation;
    const RenderDevice_OGL& device = Device();
    if (device.m_hasVertexArrays && !m_defaultVertexArray) {
        gl.GenVertexArrays(1, &m_defaultVertexArray);
    }
    // One magenta RGB8 texel on unit 0: a sampler a draw leaves unbound shows as magenta.
    TextureDesc desc;
    desc.width = desc.height = 1;
    desc.format = 16;
    const uint8_t magenta[3] = {255, 0, 255};
    gl.ActiveTexture(GL_TEXTURE0);
    // The texture object is kept between calls and only its GL side is made again, so this can run
    // after a release or after ForgetDefaultTextureName.
    if (!m_defaultTexture) {
        m_defaultTexture = std::make_unique<Texture2D_OGL>("Texture2D");
    }
    m_defaultTexture->CreateGL(desc, magenta);
    m_defaultTexture->m_tracked = false;
    m_defaultTextureName = m_defaultTexture->GetGLName();
    // The calls above went to GL directly, so the shadow state for unit 0 is written by hand to
    // agree with them.
    m_state.m_activeTextureUnit = 0;
    m_state.m_textures[0] = m_defaultTextureName;
    m_state.m_textureTargets[0] = GL_TEXTURE_2D;
    if (!m_copyPrograms) {
        m_copyPrograms = std::make_unique<CopyProgramSet>();
    }
    m_copyPrograms->Create();
}

// Needs a GL context and does nothing without one. Each kind of object is tested before it is
// deleted, so a second call finds nothing left to delete.
void ImmediateRenderContext_OGL_CGL::ReleaseDeviceObjects() {
    if (!m_glContext) {
        return;
    }
    if (m_copyPrograms) {
        m_copyPrograms->Release();
    }
    if (m_defaultVertexArray) {
        if (m_state.m_vertexArray == m_defaultVertexArray) {
            gl.BindVertexArray(0);
            m_state.m_vertexArray = 0;
        }
        gl.DeleteVertexArrays(1, &m_defaultVertexArray);
        m_defaultVertexArray = 0;
    }
    // GL may hand out a deleted name again. A shadow entry still holding the old name would then
    // make BindTexture believe the new texture is already bound, so the name is removed from the
    // shadow first.
    if (m_defaultTexture && m_defaultTexture->GetGLName()) {
        UnbindTexture(m_defaultTexture->GetGLName());
        if (m_state.m_textures[0] == m_defaultTexture->GetGLName()) {
            m_state.m_textures[0] = 0;
        }
        m_defaultTexture->DeleteGL();
    }
    m_defaultTextureName = 0;
}

void ImmediateRenderContext_OGL_CGL::EndFrame() {
    // A lost context gets no GL work, but the frame is closed either way.
    if (m_lost.load() == 0) {
        RenderTarget_OGL::InvalidateAllFramebuffers();
    }
    m_inFrame = false;
}

// Goes to GL only when the framebuffer name changes. Null means m_defaultFramebuffer, which need
// not be 0. m_renderTarget is updated in either case, since two calls may agree on the name but
// not on the target.
void ImmediateRenderContext_OGL_CGL::BindRenderTarget(const RenderTarget_OGL* target) {
    if (target) {
        const uint32_t name = target->GetFramebuffer();
        if (name != m_state.m_framebuffer) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, name);
            m_state.m_framebuffer = name;
            // EndFrame invalidates the targets gathered here, so a target is added when it is
            // actually bound.
            RenderTarget_OGL::AddToInvalidationSet(target);
        }
    } else if (m_state.m_framebuffer != m_defaultFramebuffer) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_defaultFramebuffer);
        m_state.m_framebuffer = m_defaultFramebuffer;
    }
    m_state.m_renderTarget = target;
}

void ImmediateRenderContext_OGL_CGL::BindAndClearColour(const RenderTarget_OGL* target, float r, float g, float b,
                                                        float a) {
    BindRenderTarget(target);
    ClearColour(r, g, b, a);
}

void ImmediateRenderContext_OGL_CGL::BindTexture(uint32_t unit, const Texture_OGL* texture, int32_t location,
                                                 const SamplerState* sampler) {
    if (!texture || !texture->GetGLName()) {
        return;
    }
    // GL unit 0 is reserved for the default texture, so unit 0 becomes GL unit 1. The limit
    // applies to the moved number: a unit of kMaxShadowTextureUnits - 1 is already ignored.
    const uint32_t glUnit = unit + 1;
    if (glUnit >= kMaxShadowTextureUnits) {
        return;
    }
    // A GL unit has a separate binding for each target, so name and target must both match before
    // the bind can be skipped.
    if (m_state.m_textures[glUnit] != texture->GetGLName() || m_state.m_textureTargets[glUnit] != texture->GetTarget()) {
        m_state.m_activeTextureUnit = glUnit;
        m_state.m_textures[glUnit] = texture->GetGLName();
        m_state.m_textureTargets[glUnit] = texture->GetTarget();
        gl.ActiveTexture(GL_TEXTURE0 + glUnit);
        gl.BindTexture(texture->GetTarget(), texture->GetGLName());
    }
    // A binding without a sampler ends an override the texture still has.
    texture->OverrideSamplerState(sampler);
    // Works on the program in use, so UseProgram has to come before BindTexture. A repeated
    // setting is filtered out in SetSamplerUnit.
    SetSamplerUnit(m_currentProgram, location, static_cast<int32_t>(glUnit));
}

void ImmediateRenderContext_OGL_CGL::BindGeometry(const RenderGeometry* geometry) {
    if (!geometry) {
        BindDefaultVertexArray();
        return;
    }
    // The geometry's vertex-array reference is a cache the replay may fill.
    BindGeometryVertexArray(*this, const_cast<RenderGeometry&>(*geometry));
}

// Drops the name without a GL delete, for a name that no longer belongs to this context.
// ReleaseDeviceObjects then finds 0 and leaves the texture alone.
void ImmediateRenderContext_OGL_CGL::ForgetDefaultTextureName() {
    if (m_defaultTexture) {
        m_defaultTexture->m_glName = 0;
    }
    m_defaultTextureName = 0;
}

}  // namespace mrv
