// Shared set-up of the draw-path tests: a device (deferred or not) with the HAL globals and the
// primitive programs, coloured quads in vertex and index buffers, offscreen targets, pixel
// read-back on the render thread, and a test-only override of probed capabilities.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "HalTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv::test {

using Pixel = std::array<uint8_t, 4>;

// Sets a probed capability for the life of the object, then puts the probed value back.
class CapabilityOverride {
public:
    CapabilityOverride(bool RenderDevice_OGL::*field, bool value)
        : m_field(field), m_saved(GetRenderDevice()->*field) {
        GetRenderDevice()->*field = value;
    }
    ~CapabilityOverride() { GetRenderDevice()->*m_field = m_saved; }

private:
    bool RenderDevice_OGL::*m_field;
    bool m_saved;
};

inline const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A quad from (x0, y0) to (x1, y1) in clip space, one colour, PosColour layout, two triangles
// through six 16-bit indices.
struct ColourQuad {
    VertexLayout layout;
    VertexBuffer_OGL vertices;
    IndexBuffer_OGL indices;

    ColourQuad(float x0, float y0, float x1, float y1, float r, float g, float b) {
        layout.CopyFrom(StandardAttributes::PosColour, 2);
        const float v[4][7] = {{x0, y0, 0, r, g, b, 1}, {x1, y0, 0, r, g, b, 1}, {x1, y1, 0, r, g, b, 1},
                               {x0, y1, 0, r, g, b, 1}};
        const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(vertices.Create(sizeof(v), 0, v));
        EXPECT_TRUE(indices.Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT));
    }

    void Fill(RenderItem& item, ShaderProgram_OGL* program, RenderTarget_OGL* target) {
        RenderGeometry* g = item.GetGeometry();
        g->SetVertexBuffer(&layout, &vertices);
        g->SetIndexBuffer(&indices);
        item.GetStateSet()->m_program = program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target);
    }
};

inline RenderTargetHandle MakeTarget(int32_t w, int32_t h, int32_t colourFormat = 7, int32_t depthFormat = 0,
                                     int32_t samples = 1) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = w;
    colour.height = h;
    colour.format = colourFormat;
    colour.samples = samples;
    TextureDesc depth = colour;
    depth.format = depthFormat;
    depth.samples = 1;
    EXPECT_TRUE(target->Create("DrawTest", samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                               colourFormat ? &colour : nullptr, colourFormat ? 1 : 0, depthFormat ? &depth : nullptr, 0)
                    .value);
    return target;
}

// Render thread (or a context that does not defer): the target's pixels, bottom row first.
inline std::vector<Pixel> ReadTargetNow(DeferredRenderContext_OGL& c, const RenderTarget_OGL* target, int32_t w,
                                        int32_t h) {
    std::vector<Pixel> pixels(static_cast<size_t>(w * h));
    gl.BindFramebuffer(GL_FRAMEBUFFER, target ? target->GetFramebuffer() : 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
    return pixels;
}

inline std::vector<Pixel> ReadTarget(DeferredRenderContext_OGL& c, const RenderTarget_OGL* target, int32_t w,
                                     int32_t h) {
    std::vector<Pixel> pixels;
    EXPECT_TRUE(c.ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) { pixels = ReadTargetNow(ctx, target, w, h); })
                    .value);
    return pixels;
}

// Submits a clear of the whole target to one colour.
inline void SubmitClear(DeferredRenderContext_OGL& c, RenderTarget_OGL* target, const ClearColour& colour) {
    RenderItem clear;
    SetRenderTarget(*clear.GetTargetSetup(), target);
    clear.GetTargetSetup()->m_clearColours.PushBack(colour);
    clear.GetTargetSetup()->m_clearFlags = 1;
    c.Submit(clear);
}

inline Pixel At(const std::vector<Pixel>& pixels, int32_t w, int32_t x, int32_t y) {
    return pixels[static_cast<size_t>(y * w + x)];
}

// The primitive programs with their matrices set to identity, waited for.
inline PrimitiveShaderSet* MakePrimitiveShaders() {
    auto* set = new PrimitiveShaderSet();
    EXPECT_TRUE(set->Create());
    for (uint32_t i = 0; i < PRIM_SHADER_COUNT; ++i) {
        ShaderProgram_OGL* p = set->GetProgram(i);
        if (!set->IsBuilt(i)) {
            continue;
        }
        p->WaitUntilReady();
        SetUniformMatrix4fv(p, p->GetUniformLocation(UniformName("uWorldMat")), 1, kIdentity, 1);
        SetUniformMatrix4fv(p, p->GetUniformLocation(UniformName("uViewProjMat")), 1, kIdentity, 1);
    }
    return set;
}

// Frame N recorded by `record`, then one more frame so that EndFrame waits for N's replay.
template <typename F>
void RecordFrame(DeferredRenderContext_OGL& c, F&& record) {
    ASSERT_TRUE(c.BeginFrame());
    record();
    c.EndFrame();
    ASSERT_TRUE(c.BeginFrame());
    c.EndFrame();
}

// A suite of draw tests on one device that does not defer, with the HAL's globals.
class HalDeviceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(InitHalTestProcess());
        s_device = MakeDevice(false).release();
        ASSERT_NE(s_device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
    }
    static void TearDownTestSuite() {
        ShutdownRenderHAL();
        delete s_device;
        s_device = nullptr;
    }
    static DeferredRenderContext_OGL& Context() { return *s_device->GetMainContext(); }
    static inline RenderDevice_OGL* s_device = nullptr;
};

// The device suite with the HAL's primitive programs, made once per suite.
class PrimitiveShaderSuite : public HalDeviceSuite {
protected:
    static void SetUpTestSuite() {
        HalDeviceSuite::SetUpTestSuite();
        s_shaders = MakePrimitiveShaders();
    }
    static void TearDownTestSuite() {
        delete s_shaders;
        s_shaders = nullptr;
        HalDeviceSuite::TearDownTestSuite();
    }
    static inline PrimitiveShaderSet* s_shaders = nullptr;
};

// One render device and the HAL's globals for a whole test suite: Start from SetUpTestSuite,
// Stop from TearDownTestSuite.
class SuiteRenderDevice {
public:
    static void Start() {
        ASSERT_TRUE(InitHalTestProcess());
        s_device = MakeDevice(false);
        ASSERT_NE(s_device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
    }
    static void Stop() {
        if (!s_device) return;
        ShutdownRenderHAL();
        s_device.reset();
    }

private:
    static inline std::unique_ptr<RenderDevice_OGL> s_device;
};

}  // namespace mrv::test
