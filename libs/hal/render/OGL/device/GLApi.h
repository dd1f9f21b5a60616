// The table of GL entry points the render HAL calls. Every GL call of the HAL goes through
// `gl`, filled from the GLEW-loaded entry points once a context is current, so that a test can
// put counting shims in front of the driver without touching the HAL.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <type_traits>

namespace mrv {

// One line per entry point; the table, the loader, the name table and test shims come from it.
#define MRV_GL_FUNCTIONS(X)                                                                    \
    X(GetString) X(GetStringi) X(GetIntegerv) X(GetIntegeri_v) X(GetFloatv) X(GetError)         \
    X(Enable) X(Disable) X(Viewport) X(DepthRange) X(Scissor) X(ClearColor) X(Clear)           \
    X(ClearDepth) X(ClearStencil) X(DepthMask) X(DepthFunc) X(StencilMask)                     \
    X(StencilFuncSeparate) X(StencilOpSeparate) X(CullFace) X(PolygonOffset) X(LineWidth)      \
    X(PolygonMode) X(ColorMask) X(BlendFuncSeparate) X(BlendEquationSeparate)                  \
    X(ActiveTexture) X(BindTexture) X(GenTextures) X(DeleteTextures) X(TexImage2D)             \
    X(TexSubImage2D) X(TexParameteri) X(CompressedTexImage2D) X(CompressedTexSubImage2D)       \
    X(PixelStorei) X(ReadPixels) X(BindBuffer) X(BindBufferBase) X(UseProgram)                 \
    X(GenVertexArrays) X(BindVertexArray) X(DeleteVertexArrays) X(EnableVertexAttribArray)     \
    X(DisableVertexAttribArray) X(VertexAttribPointer) X(GenFramebuffers) X(BindFramebuffer)   \
    X(DeleteFramebuffers) X(FramebufferTexture2D) X(CheckFramebufferStatus)                    \
    X(InvalidateFramebuffer) X(DrawArrays) X(DrawElements) X(DrawRangeElements)                \
    X(MultiDrawArrays) X(MultiDrawElements) X(DispatchCompute) X(MemoryBarrier)                \
    X(BindImageTexture) X(MaxShaderCompilerThreadsKHR) X(FenceSync) X(WaitSync)                \
    X(ClientWaitSync) X(DeleteSync) X(IsSync) X(Flush) X(Finish) X(Uniform1f) X(Uniform4f)    \
    X(Uniform4fv) X(Uniform1i) X(BlitFramebuffer) X(CopyImageSubData) X(CopyTexSubImage2D)      \
    X(TextureBarrierNV) X(TexParameterf) X(TexStorage2D) X(TexStorage2DMultisample)             \
    X(TexImage2DMultisample) X(GenerateMipmap) X(IsTexture) X(FramebufferTexture3D)               \
    X(FramebufferTextureLayer) X(IsFramebuffer) X(GenRenderbuffers) X(BindRenderbuffer)        \
    X(RenderbufferStorage) X(FramebufferRenderbuffer) X(DeleteRenderbuffers) X(IsRenderbuffer) \
    X(DrawBuffer) X(ReadBuffer) X(InvalidateTexImage)                                          \
    X(GenBuffers) X(DeleteBuffers) X(IsBuffer) X(BufferData) X(BufferStorage)

enum class GLFunction : int {
#define MRV_GL_ENUM(name) name,
    MRV_GL_FUNCTIONS(MRV_GL_ENUM)
#undef MRV_GL_ENUM
    Count
};

struct GLApi {
#define MRV_GL_MEMBER(name) std::decay_t<decltype(gl##name)> name = nullptr;
    MRV_GL_FUNCTIONS(MRV_GL_MEMBER)
#undef MRV_GL_MEMBER
};

// The process-wide table. Loaded once per process; GLX entry points do not depend on the context.
extern GLApi gl;

// Copies the GLEW-loaded entry points into `gl`. Needs a current context after glewInit.
// Entry points the driver lacks stay null. Returns false when a GL 1.x core one is missing.
bool LoadGLApi();
bool IsGLApiLoaded();

const char* GetGLFunctionName(GLFunction function);

}  // namespace mrv
