// The standard set's 2,000-tick, 64-bone keyframe set (archive 56 group 5 over skeleton 22)
// sampled at every tick: FrameSetLoadTask::PostParallelJobs on "TPSingleton" beside the same
// ticks sampled by KeyframeSet::SampleBones in one loop on this thread. vs_peer is the pooled
// time over the serial one's. The files come from the standard description's record writer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/scene/animation/FrameSetLoadTask.h"
#include "client/scene/animation/KeyframeSet.h"
#include "core/thread/ThreadPool.h"

namespace {

using namespace mrv;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The set decoded from the records the description writes; null (reason printed) on failure.
std::shared_ptr<KeyframeSet> LoadStandardSet()
{
    char dir[] = "/tmp/mrv_bench_sampling_XXXXXX";
    if (mkdtemp(dir) == nullptr) return nullptr;
    const std::string out = std::string(dir) + "/desc";
    const std::string command = std::string(MRV_PYTHON) + " " MRV_STANDARD_DESCRIPTION "/build.py " + out + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        return nullptr;
    }
    std::vector<uint8_t> skeletonBytes = ReadFile(out + "/records/a1_g22_f0.dat");
    std::vector<uint8_t> keyBytes = ReadFile(out + "/records/a56_g5_f0.dat");
    std::system(("rm -rf " + std::string(dir)).c_str());
    PacketT skeletonFile(skeletonBytes.size());
    PacketT keyFile(keyBytes.size());
    std::copy(skeletonBytes.begin(), skeletonBytes.end(), skeletonFile.Data());
    std::copy(keyBytes.begin(), keyBytes.end(), keyFile.Data());
    std::string error;
    auto set = std::make_shared<KeyframeSet>();
    set->groupId = 5;
    set->skeleton = MakeSkeleton(22, skeletonFile, error);
    if (set->skeleton == nullptr || !set->DecodeCurves(keyFile, &error)) {
        std::fprintf(stderr, "standard keyframe set 5: %s\n", error.c_str());
        return nullptr;
    }
    return set;
}

void BM_PostParallelJobsBesideSerialSampling(benchmark::State& state)
{
    const std::shared_ptr<KeyframeSet> set = LoadStandardSet();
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
