// Framebuffer objects: creation around owned or existing textures and renderbuffers, recorded
// attachment changes with the recording-side and render-side views, keep-alive for recorded
// frames, release, and the end-of-frame invalidation of the targets bound during the frame.
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <functional>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

namespace {
// Framebuffers are not shared between GL contexts: they belong to the main context.
DeferredRenderContext_OGL* OwningContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    if (DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr) {
        return main;
    }
    // Stands in while there is no device or main context. It can be null as well, and callers test
    // for that.
    return GetCurrentRenderContext();
}

// True where the render-side view may be used: the render thread, or a context that does not defer.
bool OnRenderThread() {
    DeferredRenderContext_OGL* context = OwningContext();
    return !context || !context->MustRecord();
}

GLStateCache* CurrentState() {
    DeferredRenderContext_OGL* context = GetCurrentRenderContext();
    return context ? &context->Immediate().m_state : nullptr;
}

bool IsDepthFormat(int32_t format) {
    return format == 10 || format == 12 || format == 14 || format == 15 || format == 22;
}

// The table lookup has to come before GetGLName: replayed bodies hold raw texture pointers, and
// one that was destroyed meanwhile must not be dereferenced. A null texture counts as not alive.
bool Alive(DeferredRenderContext_OGL& context, const Texture_OGL* texture) {
    return texture && context.IsResourceAlive(texture) && texture->GetGLName() != 0;
}

// The class made for a kind must be the one CreateTextureOfKind casts to for the same kind, as
// those casts are unchecked. An unknown kind gives null, which Create turns into a failure.
std::unique_ptr<Texture_OGL> MakeTextureOfKind(uint32_t kind) {
    switch (kind) {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_2D_MULTISAMPLE: return std::make_unique<Texture2D_OGL>();
        case GL_TEXTURE_3D: return std::make_unique<Texture3D_OGL>();
        case GL_TEXTURE_CUBE_MAP: return std::make_unique<TextureCube_OGL>();
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: return std::make_unique<Texture2DArray_OGL>();
        default: return nullptr;
    }
}

bool CreateTextureOfKind(Texture_OGL& texture, uint32_t kind, const TextureDesc& desc) {
    switch (kind) {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_2D_MULTISAMPLE: {
            TextureDesc d = desc;
            // A multisample kind asked for with 0 or 1 samples is raised to 2, while 4 stays 4.
            // desc is const, so the change goes into a copy.
            if (kind == GL_TEXTURE_2D_MULTISAMPLE && d.samples < 2) {
                d.samples = 2;
            }
            return static_cast<Texture2D_OGL&>(texture).CreateGL(d, nullptr);
        }
        case GL_TEXTURE_3D: return static_cast<Texture3D_OGL&>(texture).CreateGL(desc, nullptr);
        case GL_TEXTURE_CUBE_MAP: return static_cast<TextureCube_OGL&>(texture).CreateGL(desc, nullptr);
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: {
            TextureDesc d = desc;
            if (kind == GL_TEXTURE_2D_MULTISAMPLE_ARRAY && d.samples < 2) {
                d.samples = 2;
            }
            return static_cast<Texture2DArray_OGL&>(texture).CreateGL(d);
        }
        default: return false;
    }
}

// Depth pixel format for bit counts: 16, 32, and 24 with or without 8 stencil bits.
int32_t DepthFormatFor(int32_t depthBits, bool packedStencil) {
    // Only the default branch looks at packedStencil: 24 bits give 14 with it and 15 without, and
    // so does any other count, 0 included.
    switch (depthBits) {
        case 16: return 22;
        case 32: return 12;
        default: return packedStencil ? 14 : 15;
    }
}

// The targets bound since the last invalidation pass, ordered by address. Binding happens every
// frame on the render thread: the first 64 entries live in place, so inserting them allocates
// nothing; the storage stays once it has grown.
class BoundTargetSet {
public:
    void Insert(const RenderTarget_OGL* target) {
        // LowerBound gives the first place not below target, so inserting there keeps the order,
        // and a target bound twice in a frame is stored once.
        const size_t at = LowerBound(target);
        if (at == m_targets.Size() || m_targets[at] != target) {
            m_targets.Insert(at, target);
        }
    }
    void Erase(const RenderTarget_OGL* target) {
        const size_t at = LowerBound(target);
        if (at < m_targets.Size() && m_targets[at] == target) {
            m_targets.Erase(at);
        }
    }
    bool Contains(const RenderTarget_OGL* target) const {
        const size_t at = LowerBound(target);
        return at < m_targets.Size() && m_targets[at] == target;
    }
    void Clear() { m_targets.Clear(); }
    bool Empty() const { return m_targets.Size() == 0; }
    const RenderTarget_OGL* const* begin() const { return m_targets.begin(); }
    const RenderTarget_OGL* const* end() const { return m_targets.end(); }

private:
    size_t LowerBound(const RenderTarget_OGL* target) const {
        // std::less orders unrelated pointers consistently, which the built-in < does not
        // guarantee; the binary search depends on it.
        return size_t(std::lower_bound(m_targets.begin(), m_targets.end(), target, std::less<>()) - m_targets.begin());
    }
    SmallList<const RenderTarget_OGL*, 64> m_targets;
};

// Last in the HAL's lock order (DeferredRenderContext_OGL.h): the destroyed-resource table
// first, then this set's mutex; never the table while holding this one.
std::mutex g_boundSetMutex;
BoundTargetSet& BoundRenderTargetSet() {
    static BoundTargetSet set;
    return set;
}
}  // namespace

// Shared ownership is what lets weak_from_this in Record and KeepAliveForFrame extend the life of
// a target.
RenderTargetHandle MakeSharedRenderTarget() { return std::make_shared<RenderTarget_OGL>(); }

RenderTarget_OGL::~RenderTarget_OGL() {
    // The target leaves the set before anything else, since InvalidateAllFramebuffers dereferences
    // the raw pointers it finds there.
    RemoveFromInvalidationSet(this);
    DeferredRenderContext_OGL* context = OwningContext();
    // Two cases end here: a thread that may call GL releases at once, and a recording thread with
    // no framebuffer, or with names from an earlier context generation, has nothing to delete by
    // name.
    if (!context || !context->MustRecord() || GetFramebuffer() == 0 || !NamesAreLive(m_generation)) {
        if (!context || !context->MustRecord()) {
            ReleaseNow();
        }
        return;  // owned textures give their names back as they go
    }
    // Going away off the render thread: the framebuffer and owned renderbuffers are deleted
    // there, by name; the owned textures record their own deletion.
    struct Names {
        // The names are copied by value, because the object is gone when the recorded body runs.
        // Renderbuffers this target does not own are passed as 0, so the body leaves them alone.
        uint32_t framebuffer, depth, stencil;
    } names{m_framebuffer.exchange(0), m_ownsRenderbuffers ? m_depthRenderbuffer : 0u,
            m_ownsRenderbuffers ? m_stencilRenderbuffer : 0u};
    const uint64_t generation = m_generation;
    context->Run([names, generation](DeferredRenderContext_OGL& c) {
        // Asked again at replay: the context may have been recreated since recording, and the same
        // numbers could then belong to other objects.
        if (!NamesAreLive(generation)) {
            return;
        }
        // Unbinding goes through the context so that its cached binding does not keep naming a
        // deleted framebuffer, whose number GL may hand out again.
        if (c.Immediate().m_state.m_framebuffer == names.framebuffer) {
            c.Immediate().BindRenderTarget(nullptr);
        }
        gl.DeleteFramebuffers(1, &names.framebuffer);
        for (uint32_t name : {names.stencil, names.depth}) {
            if (name && gl.IsRenderbuffer(name)) {
                gl.DeleteRenderbuffers(1, &name);
            }
        }
    });
}

// Runs body at once where GL may be called and otherwise queues it for the render thread; without
// a context the change is dropped silently. Setters update the recording-side view themselves and
// leave the m_gl side to body, so each thread works on its own view.
template <typename F>
void RenderTarget_OGL::Record(F&& body) {
    DeferredRenderContext_OGL* context = OwningContext();
    if (!context) {
        return;
    }
    if (!context->MustRecord()) {
        body(*context);
        return;
    }
    KeepAliveForFrame();
    // The queued copy holds a strong reference, so the target outlives its replay. A target not
    // owned by a shared pointer gets no such reference, and its owner has to keep it until the
    // body has run.
    if (std::shared_ptr<RenderTarget_OGL> self = weak_from_this().lock()) {
        context->Run([self, body](DeferredRenderContext_OGL& c) { body(c); });
    } else {
        context->Run([body](DeferredRenderContext_OGL& c) { body(c); });
    }
}

// ---------------------------------------------------------------------------------------------
// Render-thread helpers

bool RenderTarget_OGL::Check() const {
    // Answers for whatever framebuffer is bound, so it is meaningful only between BindForChange
    // and BindBack.
    return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Binds past the state cache, which goes on naming the framebuffer that rendering had bound.
// BindBack relies on that: if the cache says 3 and this target is 7, 7 is bound here and 3 again
// there. Each call needs its BindBack, or cache and GL disagree.
void RenderTarget_OGL::BindForChange() const {
    const GLStateCache* state = CurrentState();
    const uint32_t framebuffer = GetFramebuffer();
    if (!state || state->m_framebuffer != framebuffer) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
}

void RenderTarget_OGL::BindBack() const {
    const GLStateCache* state = CurrentState();
    const uint32_t bound = state ? state->m_framebuffer : 0;
    if (bound != GetFramebuffer()) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, bound);
    }
}

// Expects the framebuffer to be bound. layer matters only to 3D and array textures, face only to
// cube maps. Multisample textures have a single level, so level is replaced by 0 for them. A null
// texture or an unknown target attaches nothing.
void RenderTarget_OGL::AttachColourTexture(const Texture_OGL* texture, int32_t level, int32_t layer, uint32_t face) {
    if (!texture) {
        return;
    }
    const uint32_t name = texture->GetGLName();
    switch (texture->GetTarget()) {
        case GL_TEXTURE_2D: gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, level); break;
        case GL_TEXTURE_2D_MULTISAMPLE:
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, name, 0);
            break;
        case GL_TEXTURE_3D:
            gl.FramebufferTexture3D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, name, level, layer);
            break;
        case GL_TEXTURE_CUBE_MAP: gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face, name, level); break;
        case GL_TEXTURE_2D_ARRAY:
            gl.FramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, level, layer);
            break;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            gl.FramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, 0, layer);
            break;
        default: break;
    }
}

void RenderTarget_OGL::AttachDepthTexture(const Texture_OGL* texture) const {
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, texture->GetTarget(), texture->GetGLName(), 0);
    // A depth-only texture leaves no earlier stencil attachment behind.
    const bool stencil = texture->GetDesc().format == 14;
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, texture->GetTarget(),
                            stencil ? texture->GetGLName() : 0, 0);
}

// Tries a depth texture first and turns to renderbuffers if the device has no depth textures or
// this one cannot be created. Runs with the framebuffer bound, between BeginCreate and
// FinishCreate, and returns whether the framebuffer is complete.
bool RenderTarget_OGL::CreateDepthStencil(int32_t width, int32_t height, int32_t depthBits, int32_t stencilBits) {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device && device->m_hasDepthTextures) {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = DepthFormatFor(depthBits, stencilBits == 8);
        desc.depthTarget = true;
        auto texture = std::make_unique<Texture2D_OGL>();
        if (texture->CreateGL(desc, nullptr)) {
            if (const DefaultRenderStates* defaults = GetDefaultRenderStates()) {
                texture->ApplySamplerState(defaults->m_pointClampSampler, false);
            }
            m_glDepthTarget = texture.get();
            m_ownedDepthTexture = std::move(texture);
            const uint32_t name = m_glDepthTarget->GetGLName();
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 0);
            if (stencilBits > 0) {
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, name, 0);
            }
            return Check();
        }
    }
    const bool packed = device && device->m_hasDepthStencil && device->m_hasPackedDepthStencil;
    if (depthBits != 0) {
        const int32_t format = DepthFormatFor(depthBits, stencilBits == 8 && packed);
        // Without packed formats the depth buffer has 16 bits whatever was asked. With them, 24
        // and 8 bits give format 14, whose one buffer also serves the stencil attachment below.
        const uint32_t internal = packed ? GetPixelFormatInfo(format)->internalFormat : GL_DEPTH_COMPONENT16;
        gl.GenRenderbuffers(1, &m_depthRenderbuffer);
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_depthRenderbuffer);
        gl.RenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthRenderbuffer);
    }
    if (stencilBits != 0) {
        if (m_depthRenderbuffer && packed) {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthRenderbuffer);
        } else {
            gl.GenRenderbuffers(1, &m_stencilRenderbuffer);
            gl.BindRenderbuffer(GL_RENDERBUFFER, m_stencilRenderbuffer);
            gl.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_stencilRenderbuffer);
        }
    }
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // Marks the names as this target's own, which is what permits ReleaseNow and the destructor to
    // delete them.
    m_ownsRenderbuffers = true;
    return Check();
}

// Gives everything back at once and needs a thread that may call GL. It can run repeatedly, since
// names are zeroed and lists emptied. The recording-side views m_colourTargets and m_depthTarget
// are not touched here.
void RenderTarget_OGL::ReleaseNow() {
    const uint32_t framebuffer = m_framebuffer.exchange(0);
    // After a context loss the old numbers are just forgotten; deleting them could hit objects of
    // the new context.
    const bool live = NamesAreLive(m_generation);
    if (framebuffer && live && gl.IsFramebuffer(framebuffer)) {
        DeferredRenderContext_OGL* context = GetCurrentRenderContext();
        if (context && context->Immediate().m_state.m_framebuffer == framebuffer) {
            context->Immediate().BindRenderTarget(nullptr);
        }
        gl.DeleteFramebuffers(1, &framebuffer);
    }
    for (uint32_t* name : {&m_stencilRenderbuffer, &m_depthRenderbuffer}) {
        if (*name && m_ownsRenderbuffers && live && gl.IsRenderbuffer(*name)) {
            gl.DeleteRenderbuffers(1, name);
        }
        *name = 0;
    }
    m_ownsRenderbuffers = false;
    // Views and owners are emptied together, so no raw pointer to an owned texture is left behind.
    // Borrowed textures only drop out of the views.
    m_glDepthTarget = nullptr;
    m_ownedDepthTexture.reset();
    m_ownedColourTextures.clear();
    m_glColourTargets.clear();
    // Takes g_boundSetMutex, which is not recursive, so ReleaseNow must not be called with it
    // held.
    RemoveFromInvalidationSet(this);
}

// Call after ReleaseNow: the exchange drops an earlier name without deleting it. The generation is
// stored with the name so that a later release can tell whether the name still belongs to the
// present context. The new framebuffer stays bound until FinishCreate.
void RenderTarget_OGL::BeginCreate() {
    m_generation = GetContextGeneration();
    uint32_t framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    m_framebuffer.exchange(framebuffer);
    BindForChange();
}

bool RenderTarget_OGL::FinishCreate(bool ok) {
    BindBack();
    if (!ok) {
        ReleaseNow();
    }
    // Both sides agree from here on. The render thread can write the recording-side views because
    // the creating thread is waiting in ExecuteAndWait. After a failure ReleaseNow has emptied the
    // render-side ones, so empty views are published.
    m_colourTargets = m_glColourTargets;
    m_depthTarget = m_glDepthTarget;
    return ok;
}

// Common frame of the Create functions that build everything while attaching: attach runs with the
// new framebuffer bound and returns whether it worked. Capturing by reference relies on
// ExecuteAndWait not returning while the body can still run. ok starts as false, so a body that
// never ran also reports failure.
template <typename F>
Waited<bool> RenderTarget_OGL::CreateFramebuffer(F&& attach) {
    DeferredRenderContext_OGL* context = OwningContext();
    if (!context) {
        return {false};
    }
    bool ok = false;
    const Waited<bool> ran = context->ExecuteAndWait(
        [&](DeferredRenderContext_OGL&) {
            ReleaseNow();  // a target created again gives its old objects back first
            BeginCreate();
            ok = FinishCreate(attach());
        },
        true);
    return {ran.value && ok};
}

// ---------------------------------------------------------------------------------------------
// Creation

Waited<bool> RenderTarget_OGL::Create(const char* name, uint32_t textureTarget, const TextureDesc* colours,
                                      uint32_t colourCount, const TextureDesc* depthStencil, uint32_t flags) {
    m_flags = flags;
    if (name && name != m_name.c_str()) {
        m_name = name;
    }
    DeferredRenderContext_OGL* context = OwningContext();
    if (!context) {
        return {false};
    }
    std::vector<TextureDesc> colourList(colours, colours + colourCount);
    const bool hasDepth = depthStencil != nullptr;
    const TextureDesc depth = hasDepth ? *depthStencil : TextureDesc();
    bool ok = false;
    const Waited<bool> ran = context->ExecuteAndWait(
        [&](DeferredRenderContext_OGL&) {
            ReleaseNow();
            ok = true;
            // The textures are made before the framebuffer exists, so a failure here has only
            // textures to give back. Each description overwrites the size, so the last one counts,
            // and a depth description overrides it again.
            for (const TextureDesc& desc : colourList) {
                m_width = desc.width;
                m_height = desc.height;
                std::unique_ptr<Texture_OGL> texture = MakeTextureOfKind(textureTarget);
                if (!texture || !CreateTextureOfKind(*texture, textureTarget, desc)) {
                    ReleaseNow();
                    ok = false;
                    return;
                }
                m_glColourTargets.push_back(texture.get());
                m_ownedColourTextures.push_back(std::move(texture));
            }
            const RenderDevice_OGL* device = GetRenderDevice();
            // The depth texture is 2D whatever textureTarget says. A depth description whose
            // format is not a depth format is ignored.
            if (hasDepth && device && device->m_hasDepthTextures && IsDepthFormat(depth.format)) {
                m_width = depth.width;
                m_height = depth.height;
                TextureDesc d = depth;
                d.depthTarget = true;
                auto texture = std::make_unique<Texture2D_OGL>();
                ok = texture->CreateGL(d, nullptr) && ok;
                m_ownedDepthTexture = std::move(texture);
            }
            if (!ok) {
                ReleaseNow();
                return;
            }
            m_glDepthTarget = m_ownedDepthTexture.get();
            BeginCreate();
            for (Texture_OGL* texture : m_glColourTargets) {
                AttachColourTexture(texture, 0, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
                ok = Check() && ok;
            }
            if (m_glDepthTarget) {
                if (m_glColourTargets.empty()) {
                    // Depth only: with no colour attachment, desktop GL can report the framebuffer
                    // incomplete as long as a draw or read buffer names one.
                    gl.DrawBuffer(GL_NONE);
                    gl.ReadBuffer(GL_NONE);
                }
                AttachDepthTexture(m_glDepthTarget);
                ok = Check() && ok;
            } else if (hasDepth && IsDepthFormat(depth.format)) {
                // No depth textures: the asked-for depth becomes renderbuffers, not nothing.
                m_width = depth.width;
                m_height = depth.height;
                // Maps the format back to bit counts: 22 gives 16, 12 gives 32, and 10, 14 and 15
                // give 24. Format 14 also asks for 8 stencil bits, so CreateDepthStencil arrives
                // at 14 again if packed formats exist.
                const int32_t bits = depth.format == 22 ? 16 : depth.format == 12 ? 32 : 24;
                ok = CreateDepthStencil(depth.width, depth.height, bits, depth.format == 14 ? 8 : 0) && ok;
            }
            ok = FinishCreate(ok);
        },
        true);
    return {ran.value && ok};
}

// The textures are borrowed: they go into the views but not into the owned lists, so a release
// leaves them to the caller. Entries of colours must not be null. The size ends as that of depth
// if given, otherwise as that of the last colour texture.
Waited<bool> RenderTarget_OGL::CreateFromTextures(const std::vector<Texture_OGL*>& colours, Texture_OGL* depth,
                                                  int32_t level, int32_t layer, uint32_t flags, uint32_t face) {
    m_flags = flags;
    return CreateFramebuffer([&] {
        bool ok = true;
        for (Texture_OGL* texture : colours) {
            m_width = texture->GetDesc().width;
            m_height = texture->GetDesc().height;
            AttachColourTexture(texture, level, layer, face);
            m_glColourTargets.push_back(texture);
            ok = Check() && ok;
        }
        if (depth) {
            if (colours.empty()) {
                gl.DrawBuffer(GL_NONE);
                gl.ReadBuffer(GL_NONE);
            }
            m_width = depth->GetDesc().width;
            m_height = depth->GetDesc().height;
            AttachDepthTexture(depth);
            m_glDepthTarget = depth;
            ok = Check() && ok;
        }
        return ok;
    });
}

Waited<bool> RenderTarget_OGL::CreateFromTexturesWithDepthBits(const std::vector<Texture_OGL*>& colours,
                                                               int32_t depthBits, int32_t stencilBits, int32_t level,
                                                               int32_t layer, uint32_t flags, uint32_t face) {
    m_flags = flags;
    return CreateFramebuffer([&] {
        bool ok = true;
        // The depth buffer must cover every colour texture: 256x64 and 128x128 give 256x128.
        // Starting at 1 keeps the size valid when there are no colours.
        int32_t width = 1, height = 1;
        for (Texture_OGL* texture : colours) {
            m_width = texture->GetDesc().width;
            m_height = texture->GetDesc().height;
            width = std::max(width, m_width);
            height = std::max(height, m_height);
            AttachColourTexture(texture, level, layer, face);
            m_glColourTargets.push_back(texture);
            ok = Check() && ok;
        }
        if (depthBits != 0 || stencilBits != 0) {
            if (colours.empty()) {
                gl.DrawBuffer(GL_NONE);
                gl.ReadBuffer(GL_NONE);
            }
            ok = CreateDepthStencil(width, height, depthBits, stencilBits) && ok;
        }
        return ok;
    });
}

Waited<bool> RenderTarget_OGL::CreateSimple(int32_t width, int32_t height, uint32_t colourFormat, bool mipmaps,
                                            bool cpuMappable, int32_t depthBits, int32_t stencilBits,
                                            uint32_t flags) {
    m_flags = flags;
    m_width = width;
    m_height = height;
    return CreateFramebuffer([&] {
        bool ok = true;
        // Format 0 asks for no colour texture; the draw and read buffers are then switched off as
        // in Create.
        if (colourFormat != 0) {
            TextureDesc desc;
            desc.width = m_width;
            desc.height = m_height;
            desc.format = static_cast<int32_t>(colourFormat);
            desc.generateMipmaps = mipmaps;
            desc.cpuMappable = cpuMappable;
            auto texture = std::make_unique<Texture2D_OGL>();
            if (texture->CreateGL(desc, nullptr)) {
                m_glColourTargets.push_back(texture.get());
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetGLName(),
                                        0);
                m_ownedColourTextures.push_back(std::move(texture));
                ok = Check() && ok;
            } else {
                ok = false;
            }
        } else {
            gl.DrawBuffer(GL_NONE);
            gl.ReadBuffer(GL_NONE);
        }
        if (depthBits != 0 || stencilBits != 0) {
            ok = CreateDepthStencil(m_width, m_height, depthBits, stencilBits) && ok;
        }
        return ok;
    });
}

// ---------------------------------------------------------------------------------------------
// Attachment changes

bool RenderTarget_OGL::SetColourTextures(const std::vector<Texture_OGL*>& textures, int32_t level, int32_t layer,
                                         uint32_t face) {
    KeepAliveForFrame();
    // Compares with the recording-side view, which already includes changes not replayed yet.
    // Level, layer and face are not compared: to move within the same textures, use
    // SetColourLevelAndLayer or SetCubeFace.
    if (textures == m_colourTargets) {
        return true;
    }
    m_colourTargets = textures;
    Record([this, textures, level, layer, face](DeferredRenderContext_OGL& c) {
        // The render-side view follows even if a texture has died by now; the GL attachments then
        // stay as they were. InvalidateNow tests the entries again before it uses them.
        m_glColourTargets = textures;
        for (const Texture_OGL* texture : textures) {
            if (texture && !Alive(c, texture)) {
                return;
            }
        }
        BindForChange();
        for (const Texture_OGL* texture : textures) {
            AttachColourTexture(texture, level, layer, face);
        }
        BindBack();
    });
    return true;
}

bool RenderTarget_OGL::SetColourTexture(Texture_OGL* texture, int32_t level, int32_t layer, uint32_t face) {
    return SetColourTextures(texture ? std::vector<Texture_OGL*>{texture} : std::vector<Texture_OGL*>{}, level, layer,
                             face);
}

void RenderTarget_OGL::SetCubeFace(uint32_t index, uint32_t face) {
    Record([this, index, face](DeferredRenderContext_OGL&) {
        // The index is looked up at replay in the render-side list, because changes recorded
        // earlier may have replaced the textures by then. An index out of range, a null entry or a
        // texture that is not a cube map leaves the framebuffer as it is.
        const Texture_OGL* texture = index < m_glColourTargets.size() ? m_glColourTargets[index] : nullptr;
        if (!texture || texture->GetTarget() != GL_TEXTURE_CUBE_MAP || texture->GetGLName() == 0) {
            return;
        }
        BindForChange();
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face, texture->GetGLName(), 0);
        BindBack();
    });
}

void RenderTarget_OGL::SetColourLevelAndLayer(uint32_t index, int32_t level, int32_t layer) {
    Record([this, index, level, layer](DeferredRenderContext_OGL&) {
        const Texture_OGL* texture = index < m_glColourTargets.size() ? m_glColourTargets[index] : nullptr;
        // Cube maps are left to SetCubeFace, so the face passed below has no effect.
        if (!texture || texture->GetTarget() == GL_TEXTURE_CUBE_MAP) {
            return;
        }
        BindForChange();
        AttachColourTexture(texture, level, layer, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
        BindBack();
    });
}

bool RenderTarget_OGL::SetDepthTexture(Texture_OGL* texture) {
    KeepAliveForFrame();
    if (texture == m_depthTarget) {
        return true;
    }
    m_depthTarget = texture;
    Record([this, texture](DeferredRenderContext_OGL& c) {
        m_glDepthTarget = texture;
        if (!Alive(c, texture)) {
            return;
        }
        BindForChange();
        AttachDepthTexture(texture);
        BindBack();
    });
    return true;
}

bool RenderTarget_OGL::SetDepthTarget(RenderTarget_OGL* other) {
    KeepAliveForFrame();
    if (!other) {
        return SetDepthTexture(nullptr);
    }
    // Record keeps only this target alive; the body below reaches other through a raw pointer, so
    // other gets a keep-alive of its own.
    other->KeepAliveForFrame();
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device && device->m_hasDepthTextures) {
        // Reads the view that matches the calling thread; the other one may lag behind or be
        // changing at the same time.
        return SetDepthTexture(OnRenderThread() ? other->m_glDepthTarget : other->m_depthTarget);
    }
    Record([this, other](DeferredRenderContext_OGL&) {
        BindForChange();
        if (other->m_depthRenderbuffer) {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, other->m_depthRenderbuffer);
            m_depthRenderbuffer = other->m_depthRenderbuffer;
        }
        if (other->m_stencilRenderbuffer) {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                       other->m_stencilRenderbuffer);
            m_stencilRenderbuffer = other->m_stencilRenderbuffer;
        }
        BindBack();
    });
    return true;
}

// Expects the framebuffer to be bound. Detaching comes before the reset, which destroys an owned
// texture. If the depth texture is no longer alive, nothing changes.
void RenderTarget_OGL::DetachDepthNow(DeferredRenderContext_OGL& c) {
    if (m_glDepthTarget && Alive(c, m_glDepthTarget)) {
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        m_glDepthTarget = nullptr;
        m_ownedDepthTexture.reset();
    }
}

void RenderTarget_OGL::DetachAll() {
    KeepAliveForFrame();
    m_colourTargets.clear();
    m_depthTarget = nullptr;
    Record([this](DeferredRenderContext_OGL& c) {
        // With nothing attached the framebuffer is left unbound.
        const bool colour = std::any_of(m_glColourTargets.begin(), m_glColourTargets.end(),
                                        [&](const Texture_OGL* texture) { return Alive(c, texture); });
        const bool depth = m_glDepthTarget && Alive(c, m_glDepthTarget);
        if (colour || depth) {
            BindForChange();
        }
        for (const Texture_OGL* texture : m_glColourTargets) {
            if (Alive(c, texture)) {
                // Texture 0 detaches whatever kind is attached.
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            }
        }
        // The views are cleared before the owned textures die, so no entry points to a destroyed
        // texture. The loop above still needed both.
        m_glColourTargets.clear();
        m_ownedColourTextures.clear();
        if (colour || depth) {
            DetachDepthNow(c);
            BindBack();
        }
    });
}

void RenderTarget_OGL::DetachDepth() {
    KeepAliveForFrame();
    m_depthTarget = nullptr;
    Record([this](DeferredRenderContext_OGL& c) {
        BindForChange();
        DetachDepthNow(c);
        BindBack();
    });
}

// ---------------------------------------------------------------------------------------------
// Queries, life, invalidation

Texture_OGL* RenderTarget_OGL::GetColourTexture(size_t i) const {
    // On the recording side this gives what was last requested, on the render thread what the
    // replay has reached. An index past the end gives null.
    const std::vector<Texture_OGL*>& list = OnRenderThread() ? m_glColourTargets : m_colourTargets;
    return i < list.size() ? list[i] : nullptr;
}

Texture_OGL* RenderTarget_OGL::GetDepthTexture() const { return OnRenderThread() ? m_glDepthTarget : m_depthTarget; }

size_t RenderTarget_OGL::GetColourCount() const {
    return OnRenderThread() ? m_glColourTargets.size() : m_colourTargets.size();
}

// A renderbuffer counts as well: with those, GetDepthTexture is null although there is depth.
bool RenderTarget_OGL::HasDepth() const { return GetDepthTexture() != nullptr || m_depthRenderbuffer != 0; }

Recorded RenderTarget_OGL::ReleaseGLObjects() {
    DeferredRenderContext_OGL* context = OwningContext();
    if (!context || !context->MustRecord()) {
        // A context that defers but does not record just now is the render thread in a replay; the
        // recording-side views then belong to the other thread and are left to it.
        if (!context || !context->Defers()) {
            m_colourTargets.clear();
            m_depthTarget = nullptr;
        }
        ReleaseNow();
        return {};
    }
    if (GetFramebuffer() == 0) {
        return {};
    }
    // The views are emptied now so that the recording side sees the release at once, while the GL
    // objects last until the replay gets here, after the draws recorded before.
    m_depthTarget = nullptr;
    m_colourTargets.clear();
    Record([this](DeferredRenderContext_OGL&) { ReleaseNow(); });
    return {};
}

void RenderTarget_OGL::KeepAliveForFrame() {
    // Only a recording thread keeps a target alive; the render thread (a blit's target during a
    // replay) returns before it reads the flags, which the recording side changes meanwhile.
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main || !main->MustRecord()) {
        return;
    }
    // Pool targets carry this flag; the pool clears it in LetGo when it is about to drop one.
    if (m_flags & RT_FLAG_NOT_KEPT_ALIVE) {
        return;
    }
    std::shared_ptr<RenderTarget_OGL> self = weak_from_this().lock();
    if (!self) {
        return;
    }
    main->AddKeepAlive(std::static_pointer_cast<void>(self), 0);
    if (main->IsFrameOpen()) {
        main->FreeAfterReplay(this);
    }
}

void RenderTarget_OGL::InvalidateNow(DeferredRenderContext_OGL& context) {
    // One dead texture stops the whole invalidation of this target, as its pointer can no longer
    // be read. Null entries do no harm.
    for (const Texture_OGL* texture : m_glColourTargets) {
        if (texture && !Alive(context, texture)) {
            return;
        }
    }
    if (m_glDepthTarget && !Alive(context, m_glDepthTarget)) {
        return;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    if (!device) {
        return;
    }
    // The bound framebuffer is invalidated through its attachments, another one through its
    // textures, each only if the device switch is on and the GL entry point is present.
    if (context.Immediate().m_state.m_framebuffer == GetFramebuffer()) {
        if (!device->m_invalidateBoundFramebuffer || !gl.InvalidateFramebuffer) {
            return;
        }
        // Only for owned textures: the contents of borrowed ones may still be wanted by their
        // owner.
        if (!m_ownedColourTextures.empty()) {
            const GLenum colour = GL_COLOR_ATTACHMENT0;
            gl.InvalidateFramebuffer(GL_FRAMEBUFFER, 1, &colour);
        }
        if (m_ownedDepthTexture) {
            const GLenum depth[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
            // Format 14 holds stencil too, so a count of 2 covers both array entries; with other
            // formats a count of 1 stops after depth.
            const bool stencil = m_glDepthTarget && m_glDepthTarget->GetDesc().format == 14;
            gl.InvalidateFramebuffer(GL_FRAMEBUFFER, stencil ? 2 : 1, depth);
        }
        return;
    }
    if (!device->m_invalidateOtherFramebuffers || !gl.InvalidateTexImage) {
        return;
    }
    auto invalidate = [](const Texture_OGL* texture) {
        for (int32_t level = 0; level < std::max(texture->GetLevelCount(), 1); ++level) {
            gl.InvalidateTexImage(texture->GetGLName(), level);
        }
    };
    for (const Texture_OGL* texture : m_glColourTargets) {
        if (texture && texture->GetGLName()) {
            invalidate(texture);
        }
    }
    if (m_ownedDepthTexture && m_glDepthTarget && m_glDepthTarget->GetGLName()) {
        invalidate(m_glDepthTarget);
    }
}

void RenderTarget_OGL::InvalidateContents() {
    Record([this](DeferredRenderContext_OGL& c) { InvalidateNow(c); });
}

void RenderTarget_OGL::AddToInvalidationSet(const RenderTarget_OGL* target) {
    // Targets flagged to preserve their contents never enter the set, so the end-of-frame pass
    // does not discard them. InvalidateContents does not look at the flag.
    if (!target || (target->m_flags & RT_FLAG_PRESERVE_CONTENTS)) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_boundSetMutex);
    BoundRenderTargetSet().Insert(target);
}

void RenderTarget_OGL::RemoveFromInvalidationSet(const RenderTarget_OGL* target) {
    std::lock_guard<std::mutex> lock(g_boundSetMutex);
    BoundRenderTargetSet().Erase(target);
}

bool RenderTarget_OGL::IsInInvalidationSet(const RenderTarget_OGL* target) {
    std::lock_guard<std::mutex> lock(g_boundSetMutex);
    return BoundRenderTargetSet().Contains(target);
}

void RenderTarget_OGL::InvalidateAllFramebuffers() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main) {
        return;
    }
    DeferredRenderContext_OGL* context = GetCurrentRenderContext();
    if (!context) {
        context = main;
    }
    {
        // Nothing bound: no lock beyond this one (the render thread ends frames while holding
        // its GL context, and the table comes after that).
        std::lock_guard<std::mutex> lock(g_boundSetMutex);
        // This first lock ends with its scope, because the table's mutex must be taken before the
        // set's.
        if (BoundRenderTargetSet().Empty()) {
            return;
        }
    }
    // InvalidateNow looks targets up in the destroyed-resource table: its mutex comes first,
    // and is let go after this set's unless the replay held it already.
    struct TableHold {
        // Null means there is nothing to release. The unlocking order comes from the declarations:
        // hold precedes the lock guard below, so its destructor runs later.
        DeferredRenderContext_OGL* context;
        ~TableHold() {
            if (context) {
                context->ReleaseDestroyedTable();
            }
        }
    } hold{context->Defers() && !context->MustRecord() && !context->HoldsDestroyedTable() ? context : nullptr};
    if (hold.context) {
        hold.context->LockDestroyedTable();
    }
    std::lock_guard<std::mutex> lock(g_boundSetMutex);
    for (const RenderTarget_OGL* constTarget : BoundRenderTargetSet()) {
        RenderTarget_OGL* target = const_cast<RenderTarget_OGL*>(constTarget);
        const uint32_t framebuffer = target->GetFramebuffer();
        // A name of 0 means no framebuffer was created or it has been released; the default
        // framebuffer is left alone too.
        if (framebuffer == 0 || framebuffer == context->Immediate().m_defaultFramebuffer) {
            continue;
        }
        if (context->MustRecord()) {
            // The recorded body holds only a raw pointer, so the keep-alive is taken first. The
            // body goes to the context chosen above rather than through Record, which would use
            // the owning one.
            target->KeepAliveForFrame();
            context->Run([target](DeferredRenderContext_OGL& c) { target->InvalidateNow(c); });
        } else {
            target->InvalidateNow(*context);
        }
    }
    // Each pass starts afresh: a target has to be added again to be invalidated by the next one.
    BoundRenderTargetSet().Clear();
}

}  // namespace mrv
