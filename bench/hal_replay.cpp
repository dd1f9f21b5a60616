// Cost of a recorded HAL command (recorded on "Main", replayed on "Deferred Render") against
// the same GL call made directly on the render thread, and the throughput of a frame of 10,000
// recorded state changes and draws. Needs a display (scripts/with-display.sh).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "HalTestSupport.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal_bench_support.h"

using namespace mrv;

namespace {

using bench::ThreadCpuNs;

RenderDevice_OGL* g_device = nullptr;
DeferredRenderContext_OGL* Context() { return g_device->GetMainContext(); }

constexpr int kCommands = 10000;

// The same glScissor calls made directly on the render thread (no shadow, no recording), in
// the same GL state as the recorded ones run in (scissor test on); the render thread's CPU
// time of the kCommands calls.
uint64_t DirectScissorRound(DeferredRenderContext_OGL* c) {
    uint64_t elapsed = 0;
    c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
        ctx.Immediate().SetScissor(true, 0, 0, 8, 8);
        const uint64_t t0 = ThreadCpuNs();
        for (int i = 0; i < kCommands; ++i) {
            gl.Scissor(i & 1, 0, 8, 8);
        }
        elapsed = ThreadCpuNs() - t0;
        ctx.Immediate().SetScissor(false, 0, 0, 0, 0);
    });
    return elapsed;
}

// Each iteration records one frame of kCommands commands (record(c, i) makes command i) and
// has it replayed; record and replay are timed in the CPU time of their threads. Sets the
// per-command counters of each and returns their sum per command. With `direct`, each
// iteration also runs a direct round (before or after the frame, alternating) and vs_direct
// is the recorded time over the direct time.
template <typename Record>
double RecordAndReplay(benchmark::State& state, Record record, bool direct = false) {
    DeferredRenderContext_OGL* c = Context();
    uint64_t recordNs = 0, replayNs = 0, directNs = 0, frames = 0;
    std::atomic<uint64_t> replayStart{0}, replayEnd{0};
    for (auto _ : state) {
        if (direct && (frames & 1) != 0) {
            directNs += DirectScissorRound(c);
        }
        c->BeginFrame();
        c->Run([&](DeferredRenderContext_OGL&) { replayStart = ThreadCpuNs(); });
        const uint64_t t0 = ThreadCpuNs();
        for (int i = 0; i < kCommands; ++i) {
            record(*c, i);
        }
        recordNs += ThreadCpuNs() - t0;
        c->Run([&](DeferredRenderContext_OGL&) { replayEnd = ThreadCpuNs(); });
        c->EndFrame();
        c->BeginFrame();
        c->EndFrame();  // returns after the frame above was replayed
        replayNs += replayEnd.load() - replayStart.load();
        if (direct && (frames & 1) == 0) {
            directNs += DirectScissorRound(c);
        }
        ++frames;
    }
    const double n = static_cast<double>(frames) * kCommands;
    state.counters["record_ns_per_cmd"] = static_cast<double>(recordNs) / n;
    state.counters["replay_ns_per_cmd"] = static_cast<double>(replayNs) / n;
    if (direct) {
        state.counters["direct_ns_per_cmd"] = static_cast<double>(directNs) / n;
        state.counters["vs_direct"] = directNs > 0 ? static_cast<double>(recordNs + replayNs) / directNs : 0.0;
    }
    return static_cast<double>(recordNs + replayNs) / n;
}

// Scissor changes; each issues one glScissor at replay. Beside the direct calls.
void BM_RecordAndReplayScissor(benchmark::State& state) {
    state.counters["recorded_ns_per_cmd"] = RecordAndReplay(
        state, [](DeferredRenderContext_OGL& c, int i) { c.SetScissor(true, i & 1, 0, 8, 8); }, true);
}

// Commands whose body does nothing: the machinery alone.
void BM_RecordAndReplayEmpty(benchmark::State& state) {
    RecordAndReplay(state, [](DeferredRenderContext_OGL& c, int i) {
        c.Run([i](DeferredRenderContext_OGL&) { benchmark::DoNotOptimize(i); });
    });
}

void BM_DirectScissorOnRenderThread(benchmark::State& state) {
    DeferredRenderContext_OGL* c = Context();
    uint64_t ns = 0, rounds = 0;
    for (auto _ : state) {
        ns += DirectScissorRound(c);
        ++rounds;
    }
    state.counters["direct_ns_per_cmd"] = static_cast<double>(ns) / (static_cast<double>(rounds) * kCommands);
}

// Filling and emptying a command list on one thread: the recording cost without hand-over.
void BM_CommandListFillSameThread(benchmark::State& state) {
    CommandList list;
    for (auto _ : state) {
        for (int i = 0; i < kCommands; ++i) {
            const int x = i & 1;
            list.Emplace(3, 1, [x](DeferredRenderContext_OGL& c) { c.SetScissor(true, x, 0, 8, 8); });
        }
        benchmark::DoNotOptimize(list.Size());
        list.Clear();
    }
    state.counters["ns_per_cmd"] =
        benchmark::Counter(static_cast<double>(kCommands), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

GLuint MakeProgram() {
    const char* vs = "#version 150\nvoid main(){ vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 0.02;"
                     " gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fs = "#version 150\nout vec4 colour; void main(){ colour = vec4(1.0); }";
    GLuint program = glCreateProgram();
    for (auto [type, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// A frame of 10,000 recorded commands: per item a blend change, a depth change, a scissor
// change and a draw.
void BM_Frame10kStateChangesAndDraws(benchmark::State& state) {
    DeferredRenderContext_OGL* c = Context();
    GLuint program = 0;
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { program = MakeProgram(); });
    const DefaultRenderStates& s = *GetDefaultRenderStates();
    const BlendState* blends[2] = {&s.m_opaqueBlend, &s.m_alphaBlend};
    const DepthStencilState* depths[2] = {&s.m_defaultDepthStencil, &s.m_depthReadOnlyDepthStencil};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        c->BeginFrame();
        c->Run([program](DeferredRenderContext_OGL&) { gl.UseProgram(program); });
        for (int i = 0; i < kCommands / 4; ++i) {
            c->SetBlendState(blends[i & 1]);
            c->SetDepthStencilState(depths[(i >> 1) & 1]);
            c->SetScissor(true, 0, 0, 32 + (i & 3), 32);
            c->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        c->Run([](DeferredRenderContext_OGL& ctx) {
            gl.UseProgram(0);
            ctx.Immediate().m_state.m_program = 0;
        });
        c->EndFrame();
        c->BeginFrame();
        c->EndFrame();  // waits for the replay of the 10,000
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { glDeleteProgram(program); });
}

}  // namespace

BENCHMARK(BM_RecordAndReplayScissor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordAndReplayEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectScissorOnRenderThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandListFillSameThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame10kStateChangesAndDraws)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    int exitCode = 0;
    std::unique_ptr<RenderDevice_OGL> device = bench::OpenDeferringDevice(exitCode);
    if (!device) {
        return exitCode;
    }
    g_device = device.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    device.reset();
    return 0;
}
