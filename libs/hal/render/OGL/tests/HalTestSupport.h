// Test helpers: video and main-thread set-up, a render device with its contexts, and a counting
// shim over the GL entry-point table that still calls the driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "platform/GLContext.h"

namespace mrv::test {

// Names this thread "Main", starts video (OS main thread) and the default render states.
bool InitHalTestProcess();

// A device whose main context renders offscreen; deferred: on the "Deferred Render" thread.
std::unique_ptr<RenderDevice_OGL> MakeDevice(bool deferred, int32_t width = 64, int32_t height = 64);

inline std::atomic<uint64_t> g_glCounts[static_cast<int>(GLFunction::Count)];
// Calls made on a thread without a current GL context (the driver may ignore them silently).
inline std::atomic<uint64_t> g_glCallsWithoutContext{0};
// Calls made on the calling thread, with or without a context.
inline thread_local uint64_t t_glCallsOnThisThread = 0;

template <GLFunction F, typename Fn>
struct GLShim;

template <GLFunction F, typename R, typename... A>
struct GLShim<F, R (*)(A...)> {
    static inline R (*original)(A...) = nullptr;
    static R Call(A... args) {
        g_glCounts[static_cast<int>(F)].fetch_add(1, std::memory_order_relaxed);
        ++t_glCallsOnThisThread;
        if (platform::GLContext::Current() == nullptr) {
            g_glCallsWithoutContext.fetch_add(1, std::memory_order_relaxed);
        }
        return original(args...);
    }
};

// Puts a counting shim in front of every loaded entry point (once).
inline void InstallGLCallCounter() {
#define MRV_GL_SHIM(name)                                                              \
    if (gl.name && !GLShim<GLFunction::name, decltype(gl.name)>::original) {           \
        GLShim<GLFunction::name, decltype(gl.name)>::original = gl.name;               \
        gl.name = &GLShim<GLFunction::name, decltype(gl.name)>::Call;                  \
    }
    MRV_GL_FUNCTIONS(MRV_GL_SHIM)
#undef MRV_GL_SHIM
}

inline uint64_t GLCount(GLFunction f) { return g_glCounts[static_cast<int>(f)].load(); }
inline void ResetGLCounts() {
    for (auto& c : g_glCounts) {
        c.store(0);
    }
    g_glCallsWithoutContext.store(0);
}

}  // namespace mrv::test
