// A mesh part of 100 face runs with every second run hidden, recorded on "Main" and replayed on
// "Deferred Render": the part's draw as one multi-draw of the 50 shown ranges (DrawRanges), beside
// the same 50 ranges as separate indexed draws, in one run. A frame holds 100 (or 1000) such part
// draws, so that the frame's own cost is shared out. vs_peer is our time over the separate draws'
// (target: at most 0.3), for recording plus replay and for the recording on "Main" alone. Needs a
// display (scripts/with-display.sh).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <memory>
#include <string>

#include "HalTestSupport.h"
#include "ModelTestSupport.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal_bench_support.h"
#include "peer_ratio.h"

using namespace mrv;

namespace {

constexpr int kRuns = 100;

const char* const kVertexBody =
    "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec4 aVertexColour;\nout vec4 vColour;\n"
    "void main() {\n"
    "    gl_Position = vec4(aVertexPosition_BoneLabel.xy * 0.001, 0.0, 1.0);\n"
    "    vColour = aVertexColour;\n"
    "}\n";
const char* const kFragmentBody = "in vec4 vColour;\nvoid main() { gl_FragColor = vColour; }\n";

struct Scene {
    RenderTargetHandle target;
    std::unique_ptr<ShaderProgram_OGL> program;
    Model model;
    RunVisibilityList hidden;  // every second run
    RenderItem item;
};

RenderDevice_OGL* g_device = nullptr;
Scene* g_scene = nullptr;
DeferredRenderContext_OGL* Context() { return g_device->GetMainContext(); }

// 100 tiny quads in a row, one run each (tile positions 1 to 100).
void BuildScene(Scene& s)
{
    s.target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = colour.height = 64;
    colour.format = 7;
    s.target->Create("BenchTarget", GL_TEXTURE_2D, &colour, 1, nullptr, 0);
    s.program = std::make_unique<ShaderProgram_OGL>("ModelDrawBench");
    s.program->CreateFromSource(BuildGLSLHeader(GL_VERTEX_SHADER).str() + kVertexBody,
                                BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kFragmentBody, ModelVertexLayout::Get(), 0);
    s.program->WaitUntilReady();

    static const uint8_t kRed[3] = {255, 0, 0};
    ModelPart& part = test::AddRunsPart(s.model, kRuns, -900, 10, 18, 5, kRed);
    part.geometry->Upload();
    for (int r = 1; r < kRuns; r += 2) s.hidden.push_back(RunVisibilityEntry{r + 1, 1, 0});

    const DefaultRenderStates& defaults = *GetDefaultRenderStates();
    s.item.GetStateSet()->m_program = s.program.get();
    s.item.GetStateSet()->m_rasterizer = &defaults.m_noCullRasterizer;
    s.item.GetStateSet()->m_depthStencil = &defaults.m_depthDisabledDepthStencil;
    SetRenderTarget(*s.item.GetTargetSetup(), s.target.get());
    s.item.SetGeometry(&part.geometry->renderGeometry[0]);
}

// One frame recorded and replayed (EndFrame of the next frame returns after the replay).
template <typename Record>
void Frame(int64_t draws, Record&& record)
{
    DeferredRenderContext_OGL* c = Context();
    c->BeginFrame();
    for (int64_t i = 0; i < draws; ++i) record(*c);
    c->EndFrame();
    c->BeginFrame();
    c->EndFrame();
    c->ExecuteAndWait([](DeferredRenderContext_OGL&) { glFinish(); });
}

void BM_ShownRunsAsOneMultiDraw(benchmark::State& state)
{
    ModelPart& part = *g_scene->model.parts[0];
    ModelPartGeometry& g = *part.geometry;
    const int64_t draws = state.range(0);
    bench::RunBesidePeer(
        state, 1,
        [&] {
            Frame(draws, [&](DeferredRenderContext_OGL& c) {
                ModelPieceDrawJob::DrawRanges(c, g_scene->item, g, 0, part.faceRuns, &g_scene->hidden, 0, nullptr);
            });
        },
        [&] {
            Frame(draws, [&](DeferredRenderContext_OGL& c) {
                for (int r = 0; r < kRuns; r += 2) c.DrawIndexed(g_scene->item, GL_TRIANGLES, 6, uint32_t(6 * r));
            });
        });
    state.counters["ranges_per_draw"] = kRuns / 2;
}

// Recording alone: the CPU time of "Main" for the frame's draws, ours and the separate draws'
// alternately (each frame is still replayed, outside the measured time).
void BM_RecordingOnly(benchmark::State& state)
{
    ModelPart& part = *g_scene->model.parts[0];
    ModelPartGeometry& g = *part.geometry;
    const int64_t draws = state.range(0);
    DeferredRenderContext_OGL* c = Context();
    const auto recorded = [&](bool ours) {
        c->BeginFrame();
        const uint64_t t0 = bench::ThreadCpuNs();
        for (int64_t i = 0; i < draws; ++i) {
            if (ours) {
                ModelPieceDrawJob::DrawRanges(*c, g_scene->item, g, 0, part.faceRuns, &g_scene->hidden, 0, nullptr);
            } else {
                for (int r = 0; r < kRuns; r += 2) c->DrawIndexed(g_scene->item, GL_TRIANGLES, 6, uint32_t(6 * r));
            }
        }
        const uint64_t ns = bench::ThreadCpuNs() - t0;
        c->EndFrame();
        c->BeginFrame();
        c->EndFrame();
        return ns;
    };
    uint64_t oursNs = 0, peerNs = 0;
    for (auto _ : state) {
        const uint64_t o = recorded(true);
        peerNs += recorded(false);
        oursNs += o;
        state.SetIterationTime(double(o) * 1e-9);
    }
    state.counters["vs_peer"] = peerNs > 0 ? double(oursNs) / double(peerNs) : 0.0;
}

}  // namespace

BENCHMARK(BM_RecordingOnly)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownRunsAsOneMultiDraw)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    int exitCode = 0;
    std::unique_ptr<RenderDevice_OGL> device = bench::OpenDeferringDevice(exitCode);
    if (!device) return exitCode;
    g_device = device.get();
    InitialiseRenderHAL(HalPoolSizes());
    {
        Scene scene;
        g_scene = &scene;
        BuildScene(scene);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        scene.item.Reset();
        for (PartHandle<ModelPart>& part : scene.model.parts) part->geometry->ReleaseGpuResources();
        g_scene = nullptr;
    }
    device->GetMainContext()->ExecuteAndWait([](DeferredRenderContext_OGL&) { ShutdownRenderHAL(); });
    ReleasePoolRenderContexts();
    device.reset();
    return 0;
}
