// Shared set-up of the cache and periphery tests: a render device (current on the test thread,
// or deferring to the "Deferred Render" thread), the HAL globals, frames pumped with their
// frame-end notification, small GL programs, and counters in front of GLEW entry points.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HalTestSupport.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Shader_OGL.h"

namespace mrv::test {

class CacheTest : public ::testing::Test {
protected:
    // deferred: the main context renders on its own thread and "Main" records.
    void StartDevice(bool deferred, int32_t size = 64) {
        ASSERT_TRUE(InitHalTestProcess());
        m_device = MakeDevice(deferred, size, size);
        ASSERT_NE(m_device, nullptr);
        m_main = m_device->GetMainContext();
        ASSERT_NE(m_main, nullptr);
        ASSERT_EQ(m_main->Defers(), deferred);
        InitialiseRenderHAL(HalPoolSizes());
        if (!deferred) {
            ASSERT_TRUE(m_main->Immediate().LockContext());
            m_locked = true;
        }
    }
    void TearDown() override {
        if (!m_device) {
            return;
        }
        ReleasePoolRenderContexts();
        ShutdownRenderHAL();
        if (m_locked) {
            m_main->Immediate().UnlockContext();
            m_locked = false;
        }
        m_device.reset();
        m_main = nullptr;
    }

    // One frame: BeginFrame, the recording, EndFrame, then the frame listeners.
    void Frame(const std::function<void()>& record = {}) {
        if (m_main->Defers()) {
            ASSERT_TRUE(m_main->BeginFrame());
            if (record) {
                record();
            }
            m_main->EndFrame();
        } else if (record) {
            record();
        }
        m_device->NotifyEndFrame();
    }
    // A whole device reset on the HAL's pool, from a test whose main context is current on this
    // thread: released for the reset's own walk, current again after it.
    void ResetDevice() {
        RenderDeviceDesc desc = m_main->Immediate().m_surface;
        ThreadPool* pool = GetHalThreadPool();
        ASSERT_NE(pool, nullptr);
        m_main->Immediate().UnlockContext();
        m_locked = false;
        ASSERT_TRUE(ResetRenderDevice(*m_device, desc, *pool));
        ASSERT_TRUE(m_main->Immediate().LockContext());
        m_locked = true;
    }
    // Enough empty frames that everything recorded so far has been replayed.
    void Flush() {
        for (int i = 0; i < 2; ++i) {
            Frame();
        }
    }

    std::unique_ptr<RenderDevice_OGL> m_device;
    DeferredRenderContext_OGL* m_main = nullptr;
    bool m_locked = false;
};

// A GL program drawing one triangle that covers the viewport, from gl_VertexID (no vertex
// data), with the fragment body given.
inline std::string CoverVertexText() {
    return BuildGLSLHeader(GL_VERTEX_SHADER).str() +
           "void main()\n{\n    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
           "    gl_Position = vec4(p, 0.0, 1.0);\n}\n";
}
inline std::string FragmentText(const std::string& declarations, const std::string& colour) {
    return BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + declarations + "void main()\n{\n    gl_FragColor = " + colour +
           ";\n}\n";
}

// Render thread: draws the covering triangle with a raw GL program over the default vertex
// array, leaving GL as the state shadow has it.
inline void DrawCover(ImmediateRenderContext_OGL_CGL& context, uint32_t program) {
    context.BindDefaultVertexArray();
    const GLboolean cull = glIsEnabled(GL_CULL_FACE), depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glUseProgram(context.m_state.m_program);
    if (cull) glEnable(GL_CULL_FACE);
    if (depth) glEnable(GL_DEPTH_TEST);
}

// A raw GL program of the covering triangle and a constant colour; 0 when it did not link.
inline uint32_t MakeCoverProgram(float r, float g, float b) {
    const std::string fs = FragmentText("", "vec4(" + std::to_string(r) + ", " + std::to_string(g) + ", " +
                                                std::to_string(b) + ", 1.0)");
    const uint32_t vsName = CompileGLShader(CoverVertexText().c_str(), GL_VERTEX_SHADER);
    const uint32_t fsName = CompileGLShader(fs.c_str(), GL_FRAGMENT_SHADER);
    if (!vsName || !fsName) {
        return 0;
    }
    const uint32_t program = glCreateProgram();
    glAttachShader(program, vsName);
    glAttachShader(program, fsName);
    glLinkProgram(program);
    glDeleteShader(vsName);
    glDeleteShader(fsName);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

inline std::array<uint8_t, 4> ReadPixel(int32_t x, int32_t y) {
    std::array<uint8_t, 4> p{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

inline TextureDesc ColourDesc(int32_t w, int32_t h, int32_t format = 7) {
    TextureDesc d;
    d.width = w;
    d.height = h;
    d.format = format;
    return d;
}

// Counts the calls of one GLEW entry point while it is installed; the driver is still called.
// The HAL calls these through GLEW's pointers, so the pointer is what is wrapped.
template <auto& Pointer>
struct GlewCounter {
    using Fn = std::remove_reference_t<decltype(Pointer)>;
    static inline Fn original = nullptr;
    static inline std::atomic<uint64_t> calls{0};
    template <typename R, typename... A>
    static R Call(A... args) {
        calls.fetch_add(1);
        return original(args...);
    }
    template <typename R, typename... A>
    static auto MakeShim(R (*)(A...)) -> R (*)(A...) {
        return &Call<R, A...>;
    }
    GlewCounter() {
        original = Pointer;
        calls = 0;
        Pointer = reinterpret_cast<Fn>(MakeShim(Pointer));
    }
    ~GlewCounter() { Pointer = original; }
    static uint64_t Count() { return calls.load(); }
};

}  // namespace mrv::test
