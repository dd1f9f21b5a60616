// Framebuffer objects: creation and deletion on the render thread, keep-alive for recorded
// frames, and the end-of-frame invalidation of what was rendered into.
#include "hal/render/OGL/RenderTarget_OGL.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "hal/render/OGL/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/GLApi.h"
#include "hal/render/OGL/RenderDevice_OGL.h"
#include "hal/render/OGL/TextureKinds_OGL.h"

namespace mrv {

namespace {
// Framebuffers are not shared between GL contexts: they belong to the main context.
DeferredRenderContext_OGL* OwningContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    if (DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr) {
        return main;
    }
    return GetCurrentRenderContext();
}

// Guards InvalidationSet(), because a target's destructor can run on a thread other than the
// render thread and erases itself there.
std::mutex g_invalidationMutex;
std::set<const RenderTarget_OGL*>& InvalidationSet() {
    static std::set<const RenderTarget_OGL*> set;
    return set;
}
}  // namespace

RenderTargetHandle MakeSharedRenderTarget() { return std::make_shared<RenderTarget_OGL>(); }

RenderTarget_OGL::~RenderTarget_OGL() {
    // Comes before the early returns below, because the set holds raw pointers and every destroyed
    // target has to leave it, even one that never got a framebuffer.
    RemoveFromInvalidationSet(this);
    DeferredRenderContext_OGL* context = OwningContext();
    if (!context || !m_framebuffer) {
        return;
    }
    if (!context->MustRecord()) {
        DeleteGL();
        return;
    }
    // Copied out of the object because the recorded command runs after this destructor has
    // finished and cannot read any member.
    const uint64_t generation = m_generation;
    if (!NamesAreLive(generation)) {
        return;  // its names died with an earlier context; the new one may reuse them
    }
    // Going away off the render thread: its GL names are deleted there, by value.
    struct Names {
        uint32_t framebuffer;
        uint32_t textures[9];
        uint32_t count;
    } names{m_framebuffer, {}, 0};
    for (auto& texture : m_colourTextures) {
        // The cap keeps the last of the nine slots for depth: with 8 colours count reaches 8,
        // depth goes into textures[8] and count ends at 9.
        if (names.count < 8) {
            names.textures[names.count++] = texture->m_glName;
        }
        // From here the name belongs to the recorded command, so the texture object gives it up.
        texture->m_glName = 0;
    }
    if (m_depthTexture) {
        names.textures[names.count++] = m_depthTexture->m_glName;
        m_depthTexture->m_glName = 0;
    }
    m_framebuffer = 0;
    context->Run([names, generation](DeferredRenderContext_OGL& c) {
        // Checked again at replay, since the context may have been replaced between recording and
        // running.
        if (!NamesAreLive(generation)) {
            return;
        }
        GLStateCache& state = c.Immediate().m_state;
        // The state shadow must not go on naming a deleted framebuffer: GL may hand the same
        // number to a new one, which would then look already bound.
        if (state.m_framebuffer == names.framebuffer) {
            c.Immediate().BindRenderTarget(nullptr);
        }
        gl.DeleteFramebuffers(1, &names.framebuffer);
        for (uint32_t i = 0; i < names.count; ++i) {
            c.Immediate().UnbindTexture(names.textures[i]);
        }
        gl.DeleteTextures(static_cast<GLsizei>(names.count), names.textures);
    });
}

Waited<bool> RenderTarget_OGL::Create(const char* name, uint32_t textureTarget, const TextureDesc* colours,
                                      uint32_t colourCount, const TextureDesc* depthStencil, uint32_t flags) {
    m_flags = flags;
    m_name = name ? name : "";
    DeferredRenderContext_OGL* context = OwningContext();
    if (!context) {
        return {false};
    }
    // Copies the descriptions, so the job reads only locals of this call. Capturing them by
    // reference works because ExecuteAndWait returns after the job has run.
    std::vector<TextureDesc> colourList(colours, colours + colourCount);
    TextureDesc depth;
    const bool hasDepth = depthStencil != nullptr;
    if (hasDepth) {
        depth = *depthStencil;
    }
    bool complete = false;
    const Waited<bool> ran = context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        complete = BuildGL(textureTarget, colourList, hasDepth ? &depth : nullptr);
    });
    // Both parts are needed: ran.value tells whether the job ran at all, complete whether the
    // framebuffer it built is usable.
    return {ran.value && complete};
}

bool RenderTarget_OGL::BuildGL(uint32_t textureTarget, const std::vector<TextureDesc>& colours,
                               const TextureDesc* depthStencil) {
    // Create may be called again on a built target. The old names go first, while m_generation
    // still describes the context they came from.
    DeleteGL();
    while (gl.GetError() != GL_NO_ERROR) {
    }
    DeferredRenderContext_OGL* context = GetCurrentRenderContext();
    ImmediateRenderContext_OGL_CGL* immediate = context ? &context->Immediate() : nullptr;
    gl.GenFramebuffers(1, &m_framebuffer);
    // Set before anything can fail, because DeleteGL compares this generation to decide whether
    // the new name may be deleted.
    m_generation = GetContextGeneration();
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    bool ok = m_framebuffer != 0;
    for (size_t i = 0; i < colours.size() && ok; ++i) {
        char textureName[256];
        std::snprintf(textureName, sizeof(textureName), "%s//ColourTargetTexture%d", m_name.c_str(),
                      static_cast<int>(i));
        auto texture = std::make_unique<Texture2D_OGL>(textureName);
        // Multisample descriptions make multisample textures.
        ok = texture->CreateGL(colours[i], nullptr, nullptr);
        if (ok) {
            // One colour attachment per framebuffer: each is attached in turn and the last stays.
            (void)textureTarget;
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->GetTarget(), texture->GetGLName(), 0);
        }
        // Stored even when CreateGL failed, so that the DeleteGL call below clears it with the
        // rest; the loop then stops on ok.
        m_colourTextures.push_back(std::move(texture));
    }
    if (ok && depthStencil) {
        char textureName[256];
        std::snprintf(textureName, sizeof(textureName), "%s//DepthStencilTargetTexture", m_name.c_str());
        m_depthTexture = std::make_unique<Texture2D_OGL>(textureName);
        ok = m_depthTexture->CreateGL(*depthStencil, nullptr);
        if (ok) {
            // Format 14 attaches to the combined depth and stencil point, every other format to
            // depth alone.
            const bool stencil = depthStencil->format == 14;
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                    GL_TEXTURE_2D, m_depthTexture->GetGLName(), 0);
        }
    }
    // The status is that of the framebuffer bound at this moment, so the check has to come before
    // the old binding is restored.
    m_complete = ok && gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!m_complete) {
        DeleteGL();  // a failed creation leaves no framebuffer behind
    }
    // Put back what the state shadow says is bound.
    if (immediate) {
        // The build bound its framebuffer and textures directly through gl, behind the shadow's
        // back. With unit 3 active, this selects GL_TEXTURE0 + 3 again and rebinds m_textures[3]
        // to its recorded target.
        GLStateCache& state = immediate->m_state;
        gl.BindFramebuffer(GL_FRAMEBUFFER, state.m_framebuffer);
        gl.ActiveTexture(GL_TEXTURE0 + state.m_activeTextureUnit);
        gl.BindTexture(state.m_textureTargets[state.m_activeTextureUnit], state.m_textures[state.m_activeTextureUnit]);
    } else {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    m_generation = GetContextGeneration();
    return m_complete;
}

// Works on the current context and can be repeated, since names are zeroed and textures dropped.
// Without a context the shadow updates are skipped.
void RenderTarget_OGL::DeleteGL() {
    DeferredRenderContext_OGL* context = GetCurrentRenderContext();
    if (m_framebuffer) {
        // A name from an earlier context is only forgotten. Deleting it could hit an unrelated
        // object that got the same number in the new context.
        if (NamesAreLive(m_generation)) {
            if (context && context->Immediate().m_state.m_framebuffer == m_framebuffer) {
                context->Immediate().BindRenderTarget(nullptr);
            }
            gl.DeleteFramebuffers(1, &m_framebuffer);
        }
        m_framebuffer = 0;
    }
    for (auto& texture : m_colourTextures) {
        if (context) {
            context->Immediate().UnbindTexture(texture->GetGLName());
        }
        texture->DeleteGL();
    }
    m_colourTextures.clear();
    if (m_depthTexture) {
        if (context) {
            context->Immediate().UnbindTexture(m_depthTexture->GetGLName());
        }
        m_depthTexture->DeleteGL();
        m_depthTexture.reset();
    }
    m_complete = false;
}

Recorded RenderTarget_OGL::ReleaseGLObjects() {
    DeferredRenderContext_OGL* context = OwningContext();
    if (!context) {
        return {};
    }
    if (!context->MustRecord()) {
        DeleteGL();
        return {};
    }
    // The lock gives null when no shared_ptr owns the target or its destructor has begun. Nothing
    // is recorded then, and the names stay until the destructor deals with them.
    std::shared_ptr<RenderTarget_OGL> self = weak_from_this().lock();
    if (!self) {
        return {};
    }
    context->Run([self](DeferredRenderContext_OGL&) { self->DeleteGL(); });
    return {};
}

// Asks the main context rather than the current one, since that is where framebuffers live. If it
// need not record, commands run at once and no extra reference is needed.
void RenderTarget_OGL::KeepAliveForFrame() {
    if (m_flags & RT_FLAG_NOT_KEPT_ALIVE) {
        return;
    }
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main || !main->MustRecord()) {
        return;
    }
    std::shared_ptr<RenderTarget_OGL> self = weak_from_this().lock();
    if (!self) {
        return;
    }
    main->AddKeepAlive(std::static_pointer_cast<void>(self), 0);
    if (main->IsFrameOpen()) {
        // Passes the address of the RenderResource base, which can differ from that of the whole
        // object because the class has two bases.
        main->KeepAddressForFrame(static_cast<const RenderResource*>(this));
    }
}

void RenderTarget_OGL::AddToInvalidationSet(const RenderTarget_OGL* target) {
    if (!target || (target->m_flags & RT_FLAG_PRESERVE)) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_invalidationMutex);
    // Being a set, it holds a target once however often it is bound in a frame.
    InvalidationSet().insert(target);
}

void RenderTarget_OGL::RemoveFromInvalidationSet(const RenderTarget_OGL* target) {
    std::lock_guard<std::mutex> lock(g_invalidationMutex);
    InvalidationSet().erase(target);
}

void RenderTarget_OGL::InvalidateAllFramebuffers() {
    const RenderDevice_OGL* device = GetRenderDevice();
    std::set<const RenderTarget_OGL*> targets;
    {
        std::lock_guard<std::mutex> lock(g_invalidationMutex);
        // Taken before the checks below, so the set is emptied each time, even when invalidation
        // is switched off or its GL entry point is null.
        targets.swap(InvalidationSet());
    }
    if (!device || !device->m_invalidateOtherFramebuffers || !gl.InvalidateFramebuffer) {
        return;
    }
    DeferredRenderContext_OGL* context = GetCurrentRenderContext();
    if (!context) {
        return;
    }
    GLStateCache& state = context->Immediate().m_state;
    const uint32_t bound = state.m_framebuffer;
    for (const RenderTarget_OGL* target : targets) {
        const uint32_t name = target->GetFramebuffer();
        // Name 0 means the target was released or never built; the default framebuffer is left out
        // as well.
        if (!name || name == context->Immediate().m_defaultFramebuffer) {
            continue;
        }
        if (state.m_framebuffer != name) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, name);
            // The shadow follows each direct bind, so the comparison for the next target and the
            // final restore see the real binding.
            state.m_framebuffer = name;
        }
        const GLenum attachments[3] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        // Contents become undefined after this, which is why RT_FLAG_PRESERVE targets are never
        // added. GL ignores listed attachments that the framebuffer lacks.
        gl.InvalidateFramebuffer(GL_FRAMEBUFFER, 3, attachments);
    }
    if (state.m_framebuffer != bound) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, bound);
        state.m_framebuffer = bound;
    }
}

}  // namespace mrv
