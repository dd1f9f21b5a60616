// The standard 2,000-tick keyframe set baked into one frame per tick the way a frame request
// bakes it: PostSkeletalBake's ranges on "TPSingleton" (then waiting for their futures) beside
// the same frames baked by KeyframeSet::BakeFrame in one loop on this thread. vs_peer is the
// pooled time over the serial one's.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "bench/peer_ratio.h"
#include "bench/standard_keyframes.h"
#include "client/animation/Frame.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/sequenceframes/SkeletalBakeJob.h"
#include "core/thread/ThreadPool.h"

namespace {

using namespace mrv;

void BM_PostSkeletalBakeBesideSerialBake(benchmark::State& state)
{
    const std::shared_ptr<KeyframeSet> set = bench::LoadStandardKeyframeSet();
    if (set == nullptr || BakedFrameCount(*set) != 1999) {
        state.SkipWithError("the standard 2,000-tick set did not load");
        return;
    }
    const size_t frames = BakedFrameCount(*set);
    AnimSequenceType record(nullptr, 0);
    std::vector<std::shared_ptr<Frame>> serial(frames);
    bench::RunBesidePeer(
        state, 1,
        [&] {
            PostSkeletalBake(record, set);
            for (std::future<void>& f : record.DecodeFutures()) f.wait();
            record.DecodeFutures().clear();
        },
        [&] {
            CurveCacheTable caches = set->MakeCaches();
            for (size_t f = 0; f < frames; ++f) {
                std::shared_ptr<Frame> frame = FramePool().Create();
                set->BakeFrame(*frame, set->skeleton, caches, float(f));
                serial[f] = std::move(frame);
            }
            benchmark::DoNotOptimize(serial.data());
        });
    state.counters["pool_threads"] = double(GetSharedThreadPool()->GetThreadCount());
    state.counters["cores"] = double(std::thread::hardware_concurrency());
}
BENCHMARK(BM_PostSkeletalBakeBesideSerialBake)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
