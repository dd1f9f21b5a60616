// Shared set-up of the render-resource tests: a device whose main context is current on the
// test thread, the HAL globals, an offscreen colour target and read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "HalTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv::test {

// Gives render-resource tests a GL device and small drawing helpers. The device and the HAL
// globals are made once per suite, while each test locks the main context, clears old GL errors,
// and on the way out fails if it left a new one. Tests usually make a colour target, build shader
// text with the helpers at the end, draw a FullScreenTriangle and read pixels back, all while the
// context is locked.
class ResourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#if defined(RES_GL_OVERRIDE) && defined(RES_GLSL_OVERRIDE)
        // Mesa reads these once, at the first context of the process.
        setenv("MESA_GL_VERSION_OVERRIDE", RES_GL_OVERRIDE, 1);
        setenv("MESA_GLSL_VERSION_OVERRIDE", RES_GLSL_OVERRIDE, 1);
#endif
        ASSERT_TRUE(InitHalTestProcess());
        // The suite owns the released pointer until TearDownTestSuite deletes it. If set-up stops
        // before this, it stays null and SetUp fails each test instead of using it.
        s_device = MakeDevice(false).release();
        ASSERT_NE(s_device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
    }
    static void TearDownTestSuite() {
        if (s_device) {
            // The HAL shuts down with the context locked and before the device is deleted, since
            // the context belongs to the device.
            s_device->GetMainContext()->Immediate().LockContext();
            ShutdownRenderHAL();
            s_device->GetMainContext()->Immediate().UnlockContext();
        }
        delete s_device;
        s_device = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(s_device, nullptr);
        m_immediate = &s_device->GetMainContext()->Immediate();
        ASSERT_TRUE(m_immediate->LockContext());
        // GL's default alignment of 4 pads rows: three one-byte pixels would take 4 bytes. With 1,
        // tightly packed test data matches.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // One call may report just one of several pending errors, so the loop runs until none is
        // left and this test is not blamed for older ones.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        m_immediate->UnlockContext();
    }

    // An RGBA8 target of the size, bound for drawing.
    RenderTargetHandle MakeColourTarget(int32_t w, int32_t h) {
        // The bind below gets only a raw pointer, so the caller should keep the returned handle
        // while drawing.
        RenderTargetHandle target = MakeSharedRenderTarget();
        TextureDesc colour;
        colour.width = w;
        colour.height = h;
        colour.format = 7;
        EXPECT_TRUE(target->Create("ResColour", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
        m_immediate->BindRenderTarget(target.get());
        glViewport(0, 0, w, h);
        return target;
    }

    static std::array<uint8_t, 4> ReadPixel(int32_t x, int32_t y) {
        // Reads from the framebuffer bound for reading, with y counted from the bottom row.
        std::array<uint8_t, 4> p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    static std::string Header(uint32_t kind) { return BuildGLSLHeader(kind).str(); }

    static RenderDevice_OGL* s_device;
    ImmediateRenderContext_OGL_CGL* m_immediate = nullptr;
};
inline RenderDevice_OGL* ResourceTest::s_device = nullptr;

}  // namespace mrv::test

#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv::test {

// One triangle covering the viewport, drawn through the vertex-array cache.
struct FullScreenTriangle {
    VertexBuffer_OGL buffer;
    VertexLayout layout;
    // Declared last so that it is destroyed before the buffer and layout whose addresses it was
    // given. Those addresses also mean the struct should not be copied or moved.
    RenderGeometry geometry;

    FullScreenTriangle() {
        // The corners are (-1,-1), (3,-1) and (-1,3). The long edge runs along x + y = 2 and just
        // touches the corner (1,1), so the whole viewport is covered.
        const float positions[6] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
        EXPECT_TRUE(buffer.Create(sizeof(positions), 0, positions));
        VertexAttribute position;
        // Must match the attribute name declared in PositionVertexText.
        position.name = "aPos";
        position.format = 1;
        position.hash = 1;
        EXPECT_TRUE(layout.CopyFrom(&position, 1));
        geometry.SetVertexBuffer(&layout, &buffer);
    }
    void Draw(ImmediateRenderContext_OGL_CGL& context, uint32_t program) {
        BindGeometryVertexArray(context, geometry);
        DrawBound(context, program, [] { glDrawArrays(GL_TRIANGLES, 0, 3); });
    }
    // Draws with culling and depth testing off, leaving GL as the state shadow has it.
    template <typename F>
    static void DrawBound(ImmediateRenderContext_OGL_CGL& context, uint32_t program, F&& draw) {
        // The enables are read from GL itself, whereas the program is put back from the context's
        // shadow, because the direct glUseProgram call bypasses it.
        const GLboolean cull = glIsEnabled(GL_CULL_FACE), depth = glIsEnabled(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(program);
        draw();
        glUseProgram(context.m_state.m_program);
        if (cull) glEnable(GL_CULL_FACE);
        if (depth) glEnable(GL_DEPTH_TEST);
    }
};

inline const VertexAttribute* PositionAttribute() {
    // Built on the first call and kept until the program ends, so callers may hold the pointer.
    static VertexAttribute a = [] {
        VertexAttribute v;
        v.name = "aPos";
        v.format = 1;
        v.hash = 1;
        return v;
    }();
    return &a;
}

inline std::string PositionVertexText(const std::string& tag = "") {
    // The tag lands at global scope ahead of main, so it must be valid GLSL there. Different tags
    // give different source texts for the same shader.
    return BuildGLSLHeader(GL_VERTEX_SHADER).str() + "attribute vec4 aPos;\n" + tag +
           "void main()\n{\n    gl_Position = aPos;\n}\n";
}

// A fragment text writing a constant colour (components 0..1).
inline std::string ConstantFragmentText(float r, float g, float b, const std::string& tag = "") {
    // std::to_string writes six decimals, so 1.0f becomes 1.000000 and stays a float literal in
    // GLSL.
    return BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + tag + "void main()\n{\n    gl_FragColor = vec4(" +
           std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", 1.0);\n}\n";
}

}  // namespace mrv::test
