// The context's own copy programs (colour and depth, single- and multisample, with and without
// a 2 x 2 depth reduction) with their full-screen quad, used when a copy or resolve cannot be
// done with glCopyImageSubData or glBlitFramebuffer.
#pragma once

#include <cstdint>
#include <memory>

#include "hal/render/OGL/caches/RenderItemParts.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

// X(index, name, fragment work): the ten programs in table order.
#define MRV_COPY_PROGRAMS(X)                                          \
    X(0, "textureColourDepthCopyShader", kColourDepthFS)              \
    X(1, "textureColourDepthDownsampleCopyShader", kColourDepthDownFS) \
    X(2, "textureColourCopyShader", kColourFS)                        \
    X(3, "textureDepthCopyShader", kDepthFS)                          \
    X(4, "textureDepthDownsampleCopyShader", kDepthDownFS)            \
    X(5, "textureColourDepthMSCopyShader", kColourDepthMSFS)          \
    X(6, "textureColourDepthDownsampleMSCopyShader", kColourDepthDownMSFS) \
    X(7, "textureColourMSCopyShader", kColourMSFS)                    \
    X(8, "textureDepthMSCopyShader", kDepthMSFS)                      \
    X(9, "textureDepthDownsampleMSCopyShader", kDepthDownMSFS)

class CopyProgramSet {
public:
    static constexpr uint32_t kProgramCount = 10;

    CopyProgramSet();
    ~CopyProgramSet();

    // Render thread: makes the quad buffer and compiles the programs the device can run.
    void Create();
    // Render thread: gives the GL objects back; the set can be created again.
    void Release();

    ShaderProgram_OGL& Program(uint32_t index) { return *m_programs[index]; }

    VertexBuffer_OGL m_quadBuffer;
    std::unique_ptr<ShaderProgram_OGL> m_programs[kProgramCount];
    VertexLayout m_layout;
    RenderGeometry m_quadGeometry;
};

}  // namespace mrv
