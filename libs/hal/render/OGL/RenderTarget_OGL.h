// A framebuffer object with its colour and depth attachments. Framebuffers are not shared
// between GL contexts, so they are made, bound and deleted on the main context's render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hal/render/OGL/HalCall.h"
#include "hal/render/OGL/RenderResource.h"
#include "hal/render/OGL/Texture_OGL.h"

namespace mrv {

// Kept out of the invalidation set and the set of targets bound this frame (contents stay).
inline constexpr uint32_t RT_FLAG_PRESERVE = 1;
// Not kept alive by the frames that bind it.
inline constexpr uint32_t RT_FLAG_NOT_KEPT_ALIVE = 2;
inline constexpr uint32_t RT_FLAG_MANAGED = 4;

class RenderTarget_OGL : public RenderResource, public std::enable_shared_from_this<RenderTarget_OGL> {
public:
    RenderTarget_OGL() = default;
    ~RenderTarget_OGL();
    RenderTarget_OGL(const RenderTarget_OGL&) = delete;
    RenderTarget_OGL& operator=(const RenderTarget_OGL&) = delete;

    // Builds the framebuffer and its attachment textures on the render thread and waits.
    // False when it could not run there or the framebuffer is not complete; the object stays
    // valid either way.
    Waited<bool> Create(const char* name, uint32_t textureTarget, const TextureDesc* colours, uint32_t colourCount,
                        const TextureDesc* depthStencil, uint32_t flags);
    // Deletes the framebuffer and drops its textures: at once on the render thread, else
    // recorded (the command keeps the target alive).
    Recorded ReleaseGLObjects();
    // Off the render thread, keeps the target alive for the frame being recorded.
    void KeepAliveForFrame();

    uint32_t GetFramebuffer() const { return m_framebuffer; }
    uint32_t GetFlags() const { return m_flags; }
    const std::string& GetName() const { return m_name; }
    Texture2D_OGL* GetColourTexture(size_t i = 0) const {
        return i < m_colourTextures.size() ? m_colourTextures[i].get() : nullptr;
    }
    Texture2D_OGL* GetDepthTexture() const { return m_depthTexture.get(); }

    // Render thread: adds a target to the set invalidated at the end of the frame.
    static void AddToInvalidationSet(const RenderTarget_OGL* target);
    // Render thread: invalidates every target bound this frame and empties the set.
    static void InvalidateAllFramebuffers();
    // Render thread: forgets a target that is going away.
    static void RemoveFromInvalidationSet(const RenderTarget_OGL* target);

    std::string m_name;
    uint32_t m_flags = 0;
    uint32_t m_framebuffer = 0;
    bool m_complete = false;
    std::vector<std::unique_ptr<Texture2D_OGL>> m_colourTextures;
    std::unique_ptr<Texture2D_OGL> m_depthTexture;

private:
    // Render thread.
    bool BuildGL(uint32_t textureTarget, const std::vector<TextureDesc>& colours, const TextureDesc* depthStencil);
    void DeleteGL();
};

using RenderTargetHandle = std::shared_ptr<RenderTarget_OGL>;

RenderTargetHandle MakeSharedRenderTarget();

}  // namespace mrv
