// Frame pacing over 600 frames of an empty scene (the client's clear) under the display:
// median and 99th-percentile frame time, tick jitter against the 60 Hz period, and CPU time
// per frame, with the display link driving the client's frame loop as in the real process.
// Run under a display: scripts/with-display.sh build/bench/bench_app_frame_pacing
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "core/thread/Thread.h"
#include "platform/DisplayLink.h"
#include "platform/EventLoop.h"
#include "platform/Video.h"

namespace {

// Drives a ClientApp from a display link callback and turns the recorded timestamps into pacing
// figures. The benchmark creates the app and the link, then processes events while OnRefresh
// initialises the client, runs its frames and shuts it down. The two sides share one Run, passed
// as the callback's context: the callback fills its vectors and the benchmark reads them after the
// wait. The window and the app are destroyed by the benchmark, not by the callback.
constexpr int kFrames = 600;

uint64_t ClockNs(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    // Nearest-rank percentile: for 600 values, p = 0.5 picks sorted index 299 and p = 0.99 picks
    // index 593. The vector must not be empty, since size() - 1 would wrap.
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())) - 1));
    return v[i];
}

struct Run {
    mrv::ClientApp* app = nullptr;
    bool initialised = false;
    bool failed = false;
    // Zero means no earlier refresh to measure from. The first callback only initialises, the
    // second only stores its video time, and the third runs the first frame.
    int64_t lastVideo = 0;
    std::vector<uint64_t> starts;
    std::vector<uint64_t> cpu;
    std::vector<int32_t> tickCounts;
    std::atomic<bool> done{false};
};

int OnRefresh(mrv::platform::DisplayLink& link, const mrv::platform::DisplayLinkTime&,
              const mrv::platform::DisplayLinkTime& output, void* context) {
    Run& run = *static_cast<Run*>(context);
    if (!run.initialised) {
        mrv::SetMainThread(true);
        mrv::SystemInitParams params;
        params.width = 1280;
        params.height = 720;
        // Set before the outcome is known, so a failed Initialise is not tried again on a later
        // refresh.
        run.initialised = true;
        if (!run.app->Initialise(params)) {
            run.failed = true;
            link.Stop();
            run.done = true;
        }
        return 0;
    }
    if (run.lastVideo != 0) {
        // 601 frame starts are needed to give 600 start-to-start intervals.
        if (static_cast<int>(run.starts.size()) < kFrames + 1) {
            const uint64_t cpu0 = ClockNs(CLOCK_THREAD_CPUTIME_ID);
            run.starts.push_back(ClockNs(CLOCK_MONOTONIC));
            const int32_t ticksBefore = run.app->m_tickCount;
            // Video time counts nanoseconds, so a step of 16,666,667 reaches RunFrame as about
            // 0.0167 seconds.
            run.app->RunFrame(static_cast<float>(output.videoTime - run.lastVideo) * 1e-9f);
            run.tickCounts.push_back(run.app->m_tickCount - ticksBefore);
            run.cpu.push_back(ClockNs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        } else {
            run.app->Shutdown();
            link.Stop();
            run.done = true;
        }
    }
    run.lastVideo = output.videoTime;
    return 0;
}

void BM_EmptySceneFramePacing(benchmark::State& state) {
    std::string error;
    if (!mrv::platform::InitVideo(&error)) {
        state.SkipWithError(("no display: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        Run run;
        auto* app = new mrv::ClientApp();
        run.app = app;
        app->SetFpsPreferences(60, 60);
        app->SetRunning(true);
        auto link = mrv::platform::DisplayLink::CreateWithActiveDisplays();
        link->SetOutputCallback(&OnRefresh, &run);
        const uint64_t process0 = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        link->Start();
        // Both conditions are needed: done is set from inside the callback, which has yet to
        // return, so the link must also have stopped before run and app go away.
        mrv::platform::ProcessEventsUntil([&] { return run.done.load() && !link->IsRunning(); }, 120000);
        const uint64_t processCpu = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - process0;
        mrv::SetMainThread(true);
        app->DestroyWindow();
        delete app;
        // Two starts make one interval; with fewer, Percentile would get an empty vector and the
        // per-frame average would divide by zero.
        if (run.failed || run.starts.size() < 2) {
            state.SkipWithError("the client did not initialise");
            return;
        }
        std::vector<double> frameMs, jitterMs, cpuMs;
        const double period = 1000.0 / 60.0;
        for (size_t i = 1; i < run.starts.size(); ++i) {
            // Measured from start to start, so it includes the idle wait for the next refresh. An
            // interval of 20 ms counts as 3.33 ms of jitter.
            const double ms = static_cast<double>(run.starts[i] - run.starts[i - 1]) * 1e-6;
            frameMs.push_back(ms);
            jitterMs.push_back(std::fabs(ms - period));
        }
        for (uint64_t c : run.cpu) {
            cpuMs.push_back(static_cast<double>(c) * 1e-6);
        }
        double ticks = 0;
        for (int32_t t : run.tickCounts) {
            ticks += t;
        }
        state.counters["frames"] = static_cast<double>(frameMs.size());
        state.counters["frame_ms_median"] = Percentile(frameMs, 0.5);
        state.counters["frame_ms_p99"] = Percentile(frameMs, 0.99);
        state.counters["jitter_ms_median"] = Percentile(jitterMs, 0.5);
        state.counters["jitter_ms_p99"] = Percentile(jitterMs, 0.99);
        state.counters["main_cpu_ms_per_frame_median"] = Percentile(cpuMs, 0.5);
        // The process clock was read before the link started, so this average also carries the
        // client's start-up and shutdown and the work of all threads.
        state.counters["process_cpu_ms_per_frame"] = static_cast<double>(processCpu) * 1e-6 / static_cast<double>(frameMs.size());
        state.counters["ticks_per_second"] = ticks / (static_cast<double>(run.starts.back() - run.starts.front()) * 1e-9);
    }
}
// A single iteration already plays the whole run of frames, and a further one would overwrite the
// counters.
BENCHMARK(BM_EmptySceneFramePacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
