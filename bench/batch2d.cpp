// A frame of 10,000 textured quads of one texture through the 2-D batch, recorded on "Main" and
// replayed on "Deferred Render": batched (one draw per 4,096 quads) against the same quads each
// flushed alone. Needs a display (scripts/with-display.sh).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "HalTestSupport.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/text/Batch2D.h"
#include "client/text/UiRenderParts.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal_bench_support.h"

using namespace mrv;

namespace {

// Records 10,000 small quads into a 256 x 256 off-screen target and waits for their replay, with
// or without a flush after each quad. main opens the device, builds the renderer, texture and
// target, and publishes them through two globals that RunFrame reads. After the benchmarks it
// takes everything down in the reverse direction: scene objects, render HAL, pool contexts,
// device.
constexpr int kQuads = 10000;

struct Scene {
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Texture2D_OGL> texture;
    RenderTargetHandle target;
};

// Neither pointer owns anything. main sets both before the benchmarks run, because a benchmark
// function receives nothing but its state.
RenderDevice_OGL* g_device = nullptr;
Scene* g_scene = nullptr;

void RunFrame(bool flushEach) {
    DeferredRenderContext_OGL* c = g_device->GetMainContext();
    Batch2D& batch = *g_scene->renderer->GetBatch2D();
    c->BeginFrame();
    RenderItem item;
    SetRenderTarget(*item.GetTargetSetup(), g_scene->target.get());
    batch.PushRenderItem(item);
    for (int i = 0; i < kQuads; ++i) {
        // Scatters the quads inside the target: i = 40 lands at x = 280 % 250 = 30, y = 520 % 250
        // = 20. The furthest edge is 249 + 4 = 253, within 256.
        const int32_t x = (i * 7) % 250, y = (i * 13) % 250;
        batch.DrawQuad(x, y, x + 4, y + 4, 0xFFFFFFFFu, 0, 0, 1, 1, g_scene->texture.get(), false);
        // Without this, 10,000 quads need three draws (4,096 + 4,096 + 1,808); with it, each quad
        // is sent by itself.
        if (flushEach) batch.Flush();
    }
    batch.PopRenderItem();
    c->EndFrame();
    g_scene->renderer->FlushFrame();
    // Waits for the frame's replay.
    c->ExecuteAndWait([](DeferredRenderContext_OGL&) {});
}

void BM_QuadsBatched(benchmark::State& state) {
    for (auto _ : state) RunFrame(false);
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}

void BM_QuadsFlushedAlone(benchmark::State& state) {
    for (auto _ : state) RunFrame(true);
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}

// Real time, because the replay runs on another thread and this thread's CPU time would leave it
// out.
BENCHMARK(BM_QuadsBatched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuadsFlushedAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    std::unique_ptr<RenderDevice_OGL> device = bench::OpenDeferringDevice(exitCode);
    if (!device) {
        return exitCode;
    }
    g_device = device.get();
    InitialiseRenderHAL(HalPoolSizes());
    {
        // The inner scope ends the Scene while the HAL and the device are still up.
        Scene scene;
        g_scene = &scene;
        scene.renderer = std::make_unique<SceneRenderer>(
            nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0,  1, 1);
        for (uint8_t bit : {EFFECT_DIFFUSE_MAP, EFFECT_GUI_MIPMAP, EFFECT_VERTEX_TRANSFORMS2D, EFFECT_VERTEX_COLOUR}) {
            scene.renderer->EffectBlocks().SetEnabled(bit, true);
        }
        InstallUiRenderParts(*scene.renderer);
        scene.renderer->GetBatch2D()->SetTargetMode(2, 256, 256);
        scene.texture = std::make_unique<Texture2D_OGL>("Bench");
        TextureDesc desc;
        desc.width = desc.height = 2;
        desc.format = 7;
        const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
        scene.texture->CreateGL(desc, texels);
        scene.target = MakeSharedRenderTarget();
        // Copies the texture's description, so the target has the same format and differs in size
        // alone.
        TextureDesc colour = desc;
        colour.width = colour.height = 256;
        scene.target->Create("Bench", GL_TEXTURE_2D, &colour, 1, nullptr, 0);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Released explicitly, while the device that made these resources still exists; g_scene is
        // then cleared because the Scene is about to end.
        scene.renderer.reset();
        scene.texture.reset();
        scene.target.reset();
        g_scene = nullptr;
    }
    // Waiting here makes sure the HAL has shut down on the replaying side before the pool contexts
    // and the device go.
    device->GetMainContext()->ExecuteAndWait([](DeferredRenderContext_OGL&) { ShutdownRenderHAL(); });
    ReleasePoolRenderContexts();
    device.reset();
    return 0;
}
