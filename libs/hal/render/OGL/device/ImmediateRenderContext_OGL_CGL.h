// The object that really talks to OpenGL: one GL context with its lock, the shadow of its GL
// state, its own GL objects (default texture and vertex array) and its frame statistics. All
// of it runs on the context's render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "hal/render/OGL/caches/RenderItemParts.h"
#include "hal/render/OGL/device/GLStateCache.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "platform/GLContext.h"
#include "platform/NativeWindow.h"

namespace mrv {

class Buffer_OGL;
class CopyProgramSet;
class RenderTarget_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
class Texture2D_OGL;
class VertexLayout;
struct RenderItem;
class OpenGLView;

// Copy flags beyond the GL buffer bits.
inline constexpr uint32_t COPY_FLAG_IGNORE_MULTISAMPLE = 1u << 28;
inline constexpr uint32_t COPY_FLAG_NO_BLIT = 1u << 30;

// The surface a context is made for.
struct RenderDeviceDesc {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t colourBits = 32;
    uint8_t depthBits = 24;
    uint8_t stencilBits = 8;
    bool shared = false;    // shares objects with the main context; no probe, no window
    bool deferred = true;   // render through the "Deferred Render" thread
    // The window drawn into; null gives a hidden 1 x 1 window (offscreen rendering into
    // framebuffer objects). Not owned.
    platform::NativeWindow* window = nullptr;
};

struct RenderStats {
    uint32_t m_statFrames = 0;
    uint32_t m_statWindow = 60;
    uint32_t m_drawCalls = 0, m_avgDrawCalls = 0, m_sumDrawCalls = 0;
    uint32_t m_triangles = 0, m_avgTriangles = 0, m_sumTriangles = 0;
    uint32_t m_lines = 0;
    uint32_t m_dispatches = 0, m_avgDispatches = 0, m_sumDispatches = 0;
    uint32_t m_lastFrameStats[10] = {};
    // Buffer uploads run on the context's thread since it was made (not reset per frame).
    uint32_t m_bufferUploads = 0;

    // Rolls this frame into the period's sums and averages, then starts a new frame.
    void EndFrame();
    void CountDraw(uint32_t mode, int64_t count);
};

class ImmediateRenderContext_OGL_CGL {
public:
    ImmediateRenderContext_OGL_CGL();
    ~ImmediateRenderContext_OGL_CGL();
    ImmediateRenderContext_OGL_CGL(const ImmediateRenderContext_OGL_CGL&) = delete;
    ImmediateRenderContext_OGL_CGL& operator=(const ImmediateRenderContext_OGL_CGL&) = delete;

    // Creates the GL context on the calling thread (which renders with it from then on), probes
    // the device once (first non-shared context), creates the context's own objects and the
    // base state. False when the context could not be made.
    bool Initialise(const RenderDeviceDesc& desc);
    // Takes a context made elsewhere (the second context) instead of creating one.
    bool InitialiseWith(const RenderDeviceDesc& desc, std::unique_ptr<platform::GLContext> context);
    void ReleaseContext();
    // Makes a new GL context from m_surface (the old one and its objects are gone) and returns
    // the previous lost value; -1 when no context could be made (the context stays lost).
    int32_t RecreateContext();
    void SetSurfaceDesc(const RenderDeviceDesc& desc);
    int32_t SetLost(int32_t value) { return m_lost.exchange(value); }
    void MarkLost();
    bool IsLost() const { return m_lost.load() != 0; }

    void CreateDeviceObjects();
    void ReleaseDeviceObjects();
    void OnDeviceReset(int32_t phase);

    bool LockContext();
    void UnlockContext();
    void FlushBuffer();
    void ClearDefaultFramebuffer();
    bool IsLegacyGL() const { return m_glMajorVersion < 3; }

    // State and draws (compare with the shadow first).
    void ApplyState(bool reset);
    bool BeginFrameStats();
    void EndFrame();
    void SetViewport(const Viewport* viewports, uint32_t count);
    void SetScissor(bool enable, int32_t x, int32_t y, int32_t width, int32_t height);
    void BindRenderTarget(const RenderTarget_OGL* target);
    void ClearColour(float r, float g, float b, float a);
    void ClearDepthStencil(int32_t stencil, uint32_t flags, float depth);
    void BindAndClearColour(const RenderTarget_OGL* target, float r, float g, float b, float a);
    void BindGeometry(const RenderGeometry* geometry);
    void BindDefaultVertexArray();
    // Vertex-buffer slots 0 .. count - 1 (null or nameless: 0 in the shadow, nothing bound).
    void BindVertexBuffers(uint32_t count, const Buffer_OGL* const* buffers);
    // Attribute arrays of the layout from the shadow's buffer names on the default vertex
    // array; every other array up to the device's maximum is disabled.
    void SetVertexAttributes(const VertexLayout* layout);
    void BindTexture(uint32_t unit, const Texture_OGL* texture, int32_t location, const SamplerState* sampler);
    void UnbindTexture(uint32_t name);
    // The program leaves the context's state before its name is deleted.
    void UnbindProgram(uint32_t name);
    void SetDepthStencilState(const DepthStencilDesc& d);
    void SetRasterizerState(const RasterizerDesc& r);
    void SetBlendState(const BlendDesc& b);
    void SetDepthStencilStateIfChanged(const DepthStencilState& d);
    void SetRasterizerStateIfChanged(const RasterizerState& r);
    void SetBlendStateIfChanged(const BlendState& b);
    void BindAndClearDepthStencil(const RenderTarget_OGL* target, int32_t stencil, uint32_t flags, float depth);
    // Applies a whole item without checks: geometry, blocks, program, uniform buffers,
    // textures, viewports, scissor, target, then the clears.
    void ApplyRenderItem(RenderGeometry* geometry, const RenderStateSet* stateSet, const RenderTargetSetup* setup);
    // ApplyRenderItem with the item's parts, then forgets its clears so a second use draws
    // over what the first cleared.
    void ApplyRenderItemOnce(RenderItem* item);
    void ApplyShaderBindings(const ShaderBindingSet* set);
    void UseProgram(const ShaderProgram_OGL* program);
    void BindUniformBuffer(uint32_t index, const Buffer_OGL* buffer);
    // Points a sampler uniform of the bound program at a texture unit (skipped when unchanged).
    void SetSamplerUnit(const ShaderProgram_OGL* program, int32_t location, int32_t unit);
    void MultiDrawArrays(uint32_t mode, uint32_t drawCount, const int32_t* firsts, const int32_t* counts);
    void MultiDrawIndexed(uint32_t mode, uint32_t drawCount, const int32_t* counts, const uint64_t* offsets,
                          uint32_t type);
    // Copies of the bound render target (or framebuffer).
    void CopyTextureRegion(Texture_OGL* destination, int32_t level, int32_t xOffset, int32_t yOffset, int32_t x,
                           int32_t y, int32_t width, int32_t height, int32_t target);
    void ResolveRenderTarget(RenderTarget_OGL* destination, uint32_t flags);
    // Which path the last resolve took: 1 image copy, 2 blit, 3 copy draw (4 copy draw that drew
    // nothing), 0 none.
    int32_t m_lastResolvePath = 0;
    void DrawArrays(uint32_t mode, int32_t first, int32_t count);
    void DrawIndexed(uint32_t mode, uint32_t count, uint32_t first, uint32_t type);
    void DispatchCompute(uint32_t x, uint32_t y, uint32_t z);
    void ReadPixels(void* destination, uint32_t format, int32_t x, int32_t y, int32_t width, int32_t height);
    void Finish();

    platform::GLContext* GetGLContext() const { return m_glContext.get(); }

    bool m_inFrame = false;
    RenderDeviceDesc m_surface;
    // The view the context draws for; its window is the one a re-made context is made on.
    std::shared_ptr<OpenGLView> m_view;
    GLStateCache m_state;
    std::atomic<int32_t> m_lost{1};
    RenderStats m_stats;
    uint64_t m_renderThreadId = 0;
    std::atomic<uint64_t> m_generation{1};  // written on the render thread, read by recorders
    int32_t m_lockDepth = 0;
    int32_t m_glMajorVersion = 0, m_glMinorVersion = 0;
    // The GPU family number the GPU tests compare with 3 and 4: the GL major version here.
    int32_t m_gpuFamily = 0;
    uint64_t m_mainGeneration = 2;
    uint32_t m_defaultVertexArray = 0;
    float m_defaultVertexArrayStamp = 0.0f;
    uint32_t m_defaultFramebuffer = 0;
    std::unique_ptr<Texture2D_OGL> m_defaultTexture;  // made with the device objects
    uint32_t m_defaultTextureName = 0;                  // its GL name while it exists
    const ShaderProgram_OGL* m_currentProgram = nullptr;
    int32_t m_vsyncSetting = 0;
    std::unique_ptr<CopyProgramSet> m_copyPrograms;

private:
    bool CreateContext(const RenderDeviceDesc& desc);
    bool FinishInitialise(const RenderDeviceDesc& desc);
    void ReadGLVersion();
    // The default texture's name died with the old context.
    void ForgetDefaultTextureName();

    std::unique_ptr<platform::GLContext> m_glContext;
};

}  // namespace mrv
