// The standard set's 2,000-tick, 64-bone keyframe set (archive 56 group 5 over skeleton 22)
// sampled at every tick: FrameSetLoadTask::PostParallelJobs on "TPSingleton" beside the same
// ticks sampled by KeyframeSet::SampleBones in one loop on this thread. vs_peer is the pooled
// time over the serial one's. The files come from the standard description's record writer.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "bench/peer_ratio.h"
#include "bench/standard_keyframes.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/KeyframeSet.h"
#include "core/thread/ThreadPool.h"

namespace {

using namespace mrv;

void BM_PostParallelJobsBesideSerialSampling(benchmark::State& state)
{
    const std::shared_ptr<KeyframeSet> set = bench::LoadStandardKeyframeSet();
    if (set == nullptr || set->endTick != 1999 || FrameSetLoadTask::SampledBoneCount(*set) != 64) {
        state.SkipWithError("the standard 2,000-tick, 64-bone set did not load");
        return;
    }
    const uint32_t bones = FrameSetLoadTask::SampledBoneCount(*set);
    const size_t ticks = size_t(set->endTick) + 1;
    FrameSetLoadTask task;
    std::vector<std::vector<BonePose>> serial(ticks);
    bench::RunBesidePeer(
        state, 1, [&] { FrameSetLoadTask::PostParallelJobs(task, set); },
        [&] {
            CurveCacheTable caches = set->MakeCaches();
            for (size_t t = 0; t < ticks; ++t) {
                serial[t].assign(bones, BonePose{});
                set->SampleBones(bones, serial[t].data(), caches, float(t));
            }
            benchmark::DoNotOptimize(serial.data());
        });
    state.counters["pool_threads"] = double(GetSharedThreadPool()->GetThreadCount());
    state.counters["cores"] = double(std::thread::hardware_concurrency());
}
BENCHMARK(BM_PostParallelJobsBesideSerialSampling)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
