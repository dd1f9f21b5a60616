// A framebuffer object with its colour attachments (textures of any kind) and its depth and
// stencil attachment (a depth texture or renderbuffers). Framebuffers are not shared between
// GL contexts, so they are made, changed and deleted on the main context's render thread. The
// recording thread keeps its own view of the attachments; commands bring the render thread's
// view and the framebuffer into line when replayed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hal/render/OGL/caches/HalCall.h"
#include "hal/render/OGL/device/RenderResource.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;

// Never entered in the set invalidated at the end of the frame: contents stay.
inline constexpr uint32_t RT_FLAG_PRESERVE_CONTENTS = 1;
// Not kept alive by the frames that use it.
inline constexpr uint32_t RT_FLAG_NOT_KEPT_ALIVE = 2;
inline constexpr uint32_t RT_FLAG_MANAGED = 4;

class RenderTarget_OGL : public RenderResource, public std::enable_shared_from_this<RenderTarget_OGL> {
public:
    RenderTarget_OGL() = default;
    ~RenderTarget_OGL();
    RenderTarget_OGL(const RenderTarget_OGL&) = delete;
    RenderTarget_OGL& operator=(const RenderTarget_OGL&) = delete;

    // Creation: on the render thread, the caller waits. Each leaves no half-built framebuffer.
    // Owned textures of the kind (GL_TEXTURE_2D, _2D_MULTISAMPLE, _3D, _CUBE_MAP, _2D_ARRAY,
    // _2D_MULTISAMPLE_ARRAY), one per colour description, the last attached; a depth texture
    // when the device has depth textures and the description a depth format.
    Waited<bool> Create(const char* name, uint32_t textureTarget, const TextureDesc* colours, uint32_t colourCount,
                        const TextureDesc* depthStencil, uint32_t flags);
    // Around existing textures (not owned), each attached at level, layer and cube face.
    Waited<bool> CreateFromTextures(const std::vector<Texture_OGL*>& colours, Texture_OGL* depth, int32_t level,
                                    int32_t layer, uint32_t flags, uint32_t face = 0x8515);
    // Existing colour textures with depth and stencil of the target's own.
    Waited<bool> CreateFromTexturesWithDepthBits(const std::vector<Texture_OGL*>& colours, int32_t depthBits,
                                                 int32_t stencilBits, int32_t level, int32_t layer, uint32_t flags,
                                                 uint32_t face = 0x8515);
    // One owned 2-D colour texture (format 0: none) and depth and stencil of its own.
    Waited<bool> CreateSimple(int32_t width, int32_t height, uint32_t colourFormat, bool mipmaps, bool cpuMappable,
                              int32_t depthBits, int32_t stencilBits, uint32_t flags);

    // Attachment changes: the recording view changes at once, the framebuffer at replay.
    bool SetColourTextures(const std::vector<Texture_OGL*>& textures, int32_t level, int32_t layer,
                           uint32_t face = 0x8515);
    // One colour texture (null: none), as SetColourTextures.
    bool SetColourTexture(Texture_OGL* texture, int32_t level, int32_t layer, uint32_t face = 0x8515);
    void SetCubeFace(uint32_t index, uint32_t face);
    void SetColourLevelAndLayer(uint32_t index, int32_t level, int32_t layer);
    bool SetDepthTexture(Texture_OGL* texture);
    // Uses the other target's depth attachment (texture or renderbuffers).
    bool SetDepthTarget(RenderTarget_OGL* other);
    void DetachAll();
    void DetachDepth();

    bool HasDepth() const;
    // Off the render thread, keeps the target alive for the frame being recorded.
    void KeepAliveForFrame();
    // Frees the GL objects and owned textures: at once on the render thread, else recorded.
    Recorded ReleaseGLObjects();
    // Lets the driver drop the contents of the target's attachments (recorded).
    void InvalidateContents();

    // Render thread: attaches a texture of any kind at GL_COLOR_ATTACHMENT0 of the bound framebuffer.
    static void AttachColourTexture(const Texture_OGL* texture, int32_t level, int32_t layer, uint32_t face);
    // Render thread, inside a creation: a depth texture, else renderbuffers.
    bool CreateDepthStencil(int32_t width, int32_t height, int32_t depthBits, int32_t stencilBits);

    // The set of targets bound since the last end of frame (render thread).
    static void AddToInvalidationSet(const RenderTarget_OGL* target);
    static void RemoveFromInvalidationSet(const RenderTarget_OGL* target);
    static bool IsInInvalidationSet(const RenderTarget_OGL* target);
    // End of frame: records the invalidation of every target in the set and empties it.
    static void InvalidateAllFramebuffers();

    uint32_t GetFramebuffer() const { return m_framebuffer.load(std::memory_order_acquire); }
    uint32_t GetFlags() const { return m_flags.load(std::memory_order_relaxed); }
    const std::string& GetName() const { return m_name; }
    // The view of the calling thread (render side on the render thread).
    Texture_OGL* GetColourTexture(size_t i = 0) const;
    Texture_OGL* GetDepthTexture() const;
    size_t GetColourCount() const;

    std::string m_name;
    // The pool clears the keep-alive bit on the recording side while a replay reads the others.
    std::atomic<uint32_t> m_flags{0};
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<Texture_OGL*> m_colourTargets;    // recording side
    std::vector<Texture_OGL*> m_glColourTargets;  // render side
    std::vector<std::unique_ptr<Texture_OGL>> m_ownedColourTextures;
    Texture_OGL* m_depthTarget = nullptr;    // recording side
    Texture_OGL* m_glDepthTarget = nullptr;  // render side
    std::unique_ptr<Texture_OGL> m_ownedDepthTexture;
    std::atomic<uint32_t> m_framebuffer{0};
    uint32_t m_depthRenderbuffer = 0;
    uint32_t m_stencilRenderbuffer = 0;
    bool m_ownsRenderbuffers = false;

private:
    // Render thread.
    void ReleaseNow();
    // A new framebuffer, bound.
    void BeginCreate();
    bool FinishCreate(bool ok);
    // Waits for a new framebuffer made on the render thread: the old objects released, then
    // attach() (answering whether every attachment is complete) between BeginCreate and
    // FinishCreate.
    template <typename F>
    Waited<bool> CreateFramebuffer(F&& attach);
    bool Check() const;
    void BindForChange() const;
    void BindBack() const;
    void AttachDepthTexture(const Texture_OGL* texture) const;
    // Detaches a live depth texture from the bound framebuffer and lets it go.
    void DetachDepthNow(DeferredRenderContext_OGL& context);
    void InvalidateNow(DeferredRenderContext_OGL& context);
    // Runs a change on the render thread, recorded with the target kept alive.
    template <typename F>
    void Record(F&& body);
};

using RenderTargetHandle = std::shared_ptr<RenderTarget_OGL>;

RenderTargetHandle MakeSharedRenderTarget();

}  // namespace mrv
