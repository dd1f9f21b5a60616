// Submitted draws per millisecond for a frame of 10,000 small render items: recorded on "Main"
// (recording alone, and recording plus replay on the "Deferred Render" thread), against the
// same submissions and draws issued directly on the render thread. Needs a display
// (scripts/with-display.sh).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "HalTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal_bench_support.h"

using namespace mrv;

namespace {

constexpr int kItems = 10000;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using bench::ThreadCpuNs;

// Two tiny quads (a few pixels each) with their own buffers, one program, one target.
struct Scene {
    PrimitiveShaderSet* shaders = nullptr;
    RenderTargetHandle target;
    VertexLayout layout;
    VertexBuffer_OGL vertices[2];
    IndexBuffer_OGL indices;
    RenderItem items[2];
};

RenderDevice_OGL* g_device = nullptr;
Scene* g_scene = nullptr;
DeferredRenderContext_OGL* Context() { return g_device->GetMainContext(); }

void BuildScene(Scene& s) {
    DeferredRenderContext_OGL* c = Context();
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        s.shaders = new PrimitiveShaderSet();
        s.shaders->Create();
        ShaderProgram_OGL* p = s.shaders->GetProgram(PRIM_SHADER_COLOUR);
        p->WaitUntilReady();
        SetUniformMatrix4fv(p, p->GetUniformLocation(UniformName("uWorldMat")), 1, kIdentity, 1);
        SetUniformMatrix4fv(p, p->GetUniformLocation(UniformName("uViewProjMat")), 1, kIdentity, 1);
    });
    s.target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = colour.height = 64;
    colour.format = 7;
    s.target->Create("BenchTarget", GL_TEXTURE_2D, &colour, 1, nullptr, 0);
    s.layout.CopyFrom(StandardAttributes::PosColour, 2);
    for (int q = 0; q < 2; ++q) {
        const float x = q ? 0.5f : -0.5f, d = 0.05f;
        const float v[4][7] = {{x, 0, 0, 1, 0, 0, 1}, {x + d, 0, 0, 0, 1, 0, 1}, {x + d, d, 0, 0, 0, 1, 1},
                               {x, d, 0, 1, 1, 1, 1}};
        s.vertices[q].Create(sizeof(v), 0, v);
    }
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    s.indices.Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT);
    const DefaultRenderStates& defaults = *GetDefaultRenderStates();
    for (int q = 0; q < 2; ++q) {
        RenderItem& item = s.items[q];
        item.GetGeometry()->SetVertexBuffer(&s.layout, &s.vertices[q]);
        item.GetGeometry()->SetIndexBuffer(&s.indices);
        item.GetStateSet()->m_program = s.shaders->GetProgram(PRIM_SHADER_COLOUR);
        item.GetStateSet()->m_rasterizer = &defaults.m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &defaults.m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), s.target.get());
    }
}

void SubmitFrameItems(DeferredRenderContext_OGL& c) {
    for (int i = 0; i < kItems; ++i) {
        c.DrawIndexed(g_scene->items[i & 1], GL_TRIANGLES, 6, 0);
    }
}

// Recording alone: the CPU time of "Main" for the 10,000 submissions and draws.
void BM_RecordItems(benchmark::State& state) {
    DeferredRenderContext_OGL* c = Context();
    uint64_t ns = 0, frames = 0;
    for (auto _ : state) {
        c->BeginFrame();
        const uint64_t t0 = ThreadCpuNs();
        SubmitFrameItems(*c);
        ns += ThreadCpuNs() - t0;
        c->EndFrame();
        ++frames;
    }
    c->BeginFrame();
    c->EndFrame();
    state.counters["draws_per_ms"] = static_cast<double>(frames) * kItems / (static_cast<double>(ns) / 1e6);
}

// Recording plus replay: from the frame's start on "Main" until its replay has finished.
void BM_RecordAndReplayItems(benchmark::State& state) {
    DeferredRenderContext_OGL* c = Context();
    double seconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        c->BeginFrame();
        SubmitFrameItems(*c);
        c->EndFrame();
        c->BeginFrame();
        c->EndFrame();  // returns after the frame above was replayed
        c->ExecuteAndWait([](DeferredRenderContext_OGL&) { glFinish(); });
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        seconds += s;
        ++frames;
        state.SetIterationTime(s);
    }
    state.counters["draws_per_ms"] = static_cast<double>(frames) * kItems / (seconds * 1e3);
}

// The same submissions and draws made on the render thread, where they run at once.
void BM_DirectItemsOnRenderThread(benchmark::State& state) {
    DeferredRenderContext_OGL* c = Context();
    double seconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        double s = 0;
        c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
            const auto t0 = std::chrono::steady_clock::now();
            SubmitFrameItems(ctx);
            glFinish();
            s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
        seconds += s;
        ++frames;
        state.SetIterationTime(s);
    }
    state.counters["draws_per_ms"] = static_cast<double>(frames) * kItems / (seconds * 1e3);
}

}  // namespace

BENCHMARK(BM_RecordItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordAndReplayItems)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectItemsOnRenderThread)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    int exitCode = 0;
    std::unique_ptr<RenderDevice_OGL> device = bench::OpenDeferringDevice(exitCode);
    if (!device) {
        return exitCode;
    }
    g_device = device.get();
    InitialiseRenderHAL(HalPoolSizes());
    {
        Scene scene;
        g_scene = &scene;
        BuildScene(scene);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (RenderItem& item : scene.items) {
            item.Reset();
        }
        device->GetMainContext()->ExecuteAndWait([&](DeferredRenderContext_OGL&) { delete scene.shaders; });
        g_scene = nullptr;
    }
    device->GetMainContext()->ExecuteAndWait([](DeferredRenderContext_OGL&) { ShutdownRenderHAL(); });
    ReleasePoolRenderContexts();
    device.reset();
    return 0;
}
