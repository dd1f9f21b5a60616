// One drawn frame of 512 animators playing 64-bone skeletal sequences: EvaluateAsync of each on
// "TPSingleton" (then waiting for all) beside the same 512 Animator::Update calls made one
// after another on this thread. vs_peer is the pooled frame's time over the serial one's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/animation/Animator.h"
#include "client/animation/SequencePlayer.h"
#include "client/animation/tests/SkeletalTestSupport.h"
#include "core/thread/ThreadPool.h"

namespace {

using namespace mrv;

// Sets up one World of four sequences and 512 animators, then gives RunBesidePeer two closures
// that work on those same animators. The first posts an evaluation for each animator and then
// waits for each; the second updates them in a plain loop. Both end by moving the animation clock
// on by the same 16,666,667 ns, so either kind of frame has one display period of playback to
// evaluate. The posting and waiting times gathered by the first closure are averaged into counters
// after the run.
constexpr int kAnimators = 512;
constexpr uint32_t kBones = 64;

struct World {
    std::vector<std::shared_ptr<SequenceAnimData>> sequences;
    std::vector<std::unique_ptr<Animator>> animators;
    int32_t frame = 0;

    World()
    {
        // A tree: bone b hangs from bone (b - 1) / 2.
        std::vector<int32_t> parents;
        std::vector<uint32_t> labels;
        for (uint32_t b = 0; b < kBones; ++b) {
            // Bone 0 is the root, with parent -1. Bones 1 and 2 hang from 0, and bone 5 from (5 -
            // 1) / 2 = 2, so a parent's index is always lower than its child's.
            parents.push_back(b == 0 ? -1 : int32_t((b - 1) / 2));
            labels.push_back(b);
        }
        const auto skeleton = test::MakeTestSkeleton(1, parents, labels);
        for (int s = 0; s < 4; ++s) {
            sequences.push_back(test::MakeTestSequence(skeleton, 60, 61, [s](uint32_t k, uint32_t b) {
                BonePose pose = test::Moved(0.01f * float(k + b + uint32_t(s)));
                // The axis has unit length (0.36 + 0.64 = 1). The angle grows with both key and
                // bone, while s shifts only the value given to Moved, so the four sequences share
                // their rotations.
                pose.rotation = Quaternion::FromAxisAngle({0, 0.6f, 0.8f}, 0.02f * float(k * (b + 1)));
                return pose;
            }));
        }
        test::SetAnimationClock(1000000000);
        for (int i = 0; i < kAnimators; ++i) {
            animators.push_back(std::make_unique<Animator>());
            SequencePlayer player;
            player.Init(sequences[size_t(i % 4)], 1, 0, 0, false, 20, 0, false);
            player.Play(0, 0);
            player.WriteToAnimator(*animators.back(), 0);
        }
        // The result is dropped: fetching the pool here keeps any first-use cost out of the
        // measured frames.
        GetSharedThreadPool();
    }
};

void BM_EvaluateAsyncBesideSerialUpdates(benchmark::State& state)
{
    World world;
    double postNs = 0, waitNs = 0, frames = 0;
    bench::RunBesidePeer(
        state, 1,
        [&] {
            ++world.frame;
            const auto t0 = std::chrono::steady_clock::now();
            // Workers may already be evaluating while later animators are still being posted, so
            // post_ns and wait_ns split this thread's time, not the work itself.
            for (auto& animator : world.animators) animator->EvaluateAsync(world.frame, {});
            const auto t1 = std::chrono::steady_clock::now();
            for (auto& animator : world.animators) animator->WaitForEvaluation();
            const auto t2 = std::chrono::steady_clock::now();
            postNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
            waitNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
            ++frames;
            AnimationClock::Advance(16666667);
        },
        [&] {
            for (auto& animator : world.animators) animator->Update({});
            AnimationClock::Advance(16666667);
        });
    // Divided by the closure's own count of frames, because RunBesidePeer decides how often it
    // runs.
    state.counters["post_ns"] = postNs / frames;
    state.counters["wait_ns"] = waitNs / frames;
    state.counters["pool_threads"] = double(GetSharedThreadPool()->GetThreadCount());
    state.counters["cores"] = double(std::thread::hardware_concurrency());
}
BENCHMARK(BM_EvaluateAsyncBesideSerialUpdates)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
