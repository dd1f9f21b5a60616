// The Animator: taking requests, choosing the layer, the cross-fades of skeletal primaries and
// secondaries (poses from animator_reference.py), the once-per-frame job, the
// forwarding before and after a pose exists, the job's own copy of the centroids; and 500
// animators evaluated on "TPSingleton" while their slots are written, against the same run done
// serially.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/animation/Animator.h"
#include "client/animation/Frame.h"
#include "client/animation/SequencePlayer.h"
#include "client/animation/tests/AnimationTestSupport.h"
#include "client/animation/tests/SkeletalTestSupport.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

using namespace test;

// Checks how an Animator turns the slots written to its channels into one pose per evaluation.
// Tests set the test clock, let a temporary player write a request into channel 0 (primary) or 1
// (secondary), then evaluate with Update or with EvaluateAsync and WaitForEvaluation. Results are
// read back through the forwarding calls or from the animator's members. Order matters, because a
// request is stamped with the clock at Play and reaches the current slot at the next evaluation.
// The last test runs the same schedule of writes serially and on the pool and compares bit-exact
// hashes frame by frame.
constexpr uint64_t kMs = 1000000;

// The reference's pose at SCENARIO/CLOCK_MS.
double Expected(const std::string& scenario, uint64_t clockMs)
{
    // A function-local static, so the Python script runs once per process, on the first call, and
    // later calls just look up a key such as "secondary/2050". The checks inside are non-fatal:
    // after a failed run or parse the object is still kept and later lookups go to it.
    static const std::unique_ptr<AnimationReference> reference = [] {
        int status = 0;
        const std::string text =
            RunCommand(std::string(MRV_PYTHON) + " " MRV_ANIMATION_TESTS "/animator_reference.py", &status);
        auto parsed = std::make_unique<AnimationReference>();
        EXPECT_EQ(status, 0) << text;
        EXPECT_TRUE(parsed->Parse(text)) << text;
        return parsed;
    }();
    return reference->One(scenario + "/" + std::to_string(clockMs));
}

// A skeletal sequence of 100 ticks whose bone 0 sits at x = offset + slope x tick.
std::shared_ptr<SequenceAnimData> Ramp(const std::shared_ptr<Skeleton>& skeleton, float offset, float slope)
{
    // 100 ticks need 101 keys, 0 to 100 inclusive. Slope 0 gives a constant pose, which makes
    // blend weights readable; Ramp(skeleton, 0, 1) gives x = tick.
    return MakeTestSequence(skeleton, 100, 101,
                            [=](uint32_t k, uint32_t) { return Moved(offset + slope * float(k)); });
}

std::shared_ptr<SequenceAnimData> FrameList(int32_t dataVersion)
{
    // Two durations and no frames: enough for the layer choice, which is what the callers test.
    // The data version decides between the frame layer (0) and the baked layer (21).
    auto sequence = std::make_shared<SequenceAnimData>();
    sequence->SetDurations({2, 2});
    sequence->dataVersion = dataVersion;
    return sequence;
}

// Starts the sequence now and writes it into the channel, as an owner's player does.
void Play(AnimatorState& animator, int32_t channel, const std::shared_ptr<SequenceAnimData>& sequence)
{
    // The player is a local and is gone when this returns, so the channel's slot has to carry what
    // evaluation needs. The start time comes from the clock, so set the clock before calling this.
    SequencePlayer player;
    player.Init(sequence, 1, 0, 0, false, -1, 0, false);
    player.Play(0, 0);
    player.WriteToAnimator(animator, channel);
}

// Bone 0's x through the forwarding operation; NAN before any pose.
float PoseX(Animator& animator)
{
    // Twelve floats a bone: nine of rotation and scale, then the translation, so index 9 is x. The
    // NAN returned without a pose fails both EXPECT_EQ and EXPECT_NEAR, so a missing pose can't
    // pass as 0.
    float bone[12] = {};
    const RemapPair pair{0, 0};
    if (!animator.ApplyToBones({1, bone}, {&pair, &pair + 1})) return NAN;
    return bone[9];
}

// Evaluates on the calling thread with an empty centroid table. The clock is moved first because
// the evaluation reads it for ticks and fades. Calls on one animator have state: held poses and
// change times come from earlier calls.
float UpdateAt(Animator& animator, uint64_t clock)
{
    SetAnimationClock(clock);
    animator.Update({});
    return PoseX(animator);
}

class AnimatorTest : public ::testing::Test {
protected:
    // Two distinct skeletons with the same single root bone, so a test can change the skeleton
    // without changing the shape of the pose.
    std::shared_ptr<Skeleton> m_a = MakeTestSkeleton(1, {-1}, {0});
    std::shared_ptr<Skeleton> m_b = MakeTestSkeleton(2, {-1}, {0});
};

TEST_F(AnimatorTest, TheSameSequenceRefreshesTheSlotAnotherMovesTheOldOneBack)
{
    Animator animator;
    const auto first = Ramp(m_a, 0, 0), second = Ramp(m_a, 10, 0);
    SetAnimationClock(1000 * kMs);
    // Play leaves m_current alone; the evaluation that follows takes the request over. That is why
    // the slots are checked after UpdateAt.
    Play(animator, 0, first);
    UpdateAt(animator, 1000 * kMs);
    EXPECT_EQ(animator.m_current[0].sequence, first);
    EXPECT_EQ(animator.m_previous[0].sequence, nullptr);
    EXPECT_EQ(animator.m_channelChangeTime[0], 1000 * kMs);

    SetAnimationClock(1500 * kMs);
    // The same sequence with a new start time. It must not count as a change: moving it to
    // m_previous or restarting the change time would begin a fade of the sequence with itself.
    Play(animator, 0, first);
    UpdateAt(animator, 1500 * kMs);
    EXPECT_EQ(animator.m_current[0].startTimeNs, 1500 * kMs) << "refreshed";
    EXPECT_EQ(animator.m_previous[0].sequence, nullptr);
    EXPECT_EQ(animator.m_channelChangeTime[0], 1000 * kMs) << "no change";

    SetAnimationClock(2000 * kMs);
    Play(animator, 0, second);
    UpdateAt(animator, 2000 * kMs);
    EXPECT_EQ(animator.m_current[0].sequence, second);
    EXPECT_EQ(animator.m_previous[0].sequence, first);
    // The old slot moves back with its refreshed start of 1500 ms, not the first one of 1000 ms,
    // so it goes on from where it was playing.
    EXPECT_EQ(animator.m_previous[0].startTimeNs, 1500 * kMs);
    EXPECT_EQ(animator.m_channelChangeTime[0], 2000 * kMs) << "restarted";
}

TEST_F(AnimatorTest, PrimariesOfOneSkeletonCrossFadeOthersSwitchAtOnce)
{
    Animator animator;
    SetAnimationClock(1000 * kMs);
    Play(animator, 0, Ramp(m_a, 0, 0));
    EXPECT_EQ(UpdateAt(animator, 1000 * kMs), 0.0f);
    SetAnimationClock(2000 * kMs);
    Play(animator, 0, Ramp(m_a, 10, 0));
    // The iteration at 0 ms takes the request over, so it has to come first. 299 and 300 ms lie on
    // either side of the fade's end, and 400 ms checks that nothing of the old primary is left
    // afterwards.
    for (uint64_t ms : {0u, 30u, 75u, 150u, 225u, 299u, 300u, 400u}) {
        EXPECT_NEAR(UpdateAt(animator, (2000 + ms) * kMs), Expected("primary_fade", 2000 + ms), 1e-4) << ms << " ms";
    }

    // Poses of two skeletons can't be blended bone by bone, so the new primary must show in full
    // at the very update that takes it.
    Animator other;
    SetAnimationClock(1000 * kMs);
    Play(other, 0, Ramp(m_a, 0, 0));
    UpdateAt(other, 1000 * kMs);
    SetAnimationClock(2000 * kMs);
    Play(other, 0, Ramp(m_b, 10, 0));
    EXPECT_NEAR(UpdateAt(other, 2000 * kMs), Expected("primary_switch", 2000), 1e-4) << "another skeleton: at once";
    EXPECT_NEAR(UpdateAt(other, 2100 * kMs), Expected("primary_switch", 2100), 1e-4);
}

TEST_F(AnimatorTest, InTheClocksFirst300MsThePrimaryPlaysWithoutAHeldPoseToFadeFrom)
{
    // The fade-out window of a secondary that never played: its held pose has no skeleton.
    Animator animator;
    // 100 ms is less than one 300 ms fade after clock zero, so an end time of 0 looks like a
    // secondary that has just stopped.
    SetAnimationClock(100 * kMs);
    Play(animator, 0, Ramp(m_a, 3, 0));
    EXPECT_NEAR(UpdateAt(animator, 100 * kMs), Expected("first_300ms", 100), 1e-4);
    // The primary itself is the source, not a blend: fading from the empty held pose would mix in
    // bones that don't exist.
    EXPECT_EQ(animator.m_activePoseSource, &animator.m_currentPrimary);
}

TEST_F(AnimatorTest, ASecondaryFadesInFromThePrimaryAndBackFromItsFrozenPose)
{
    Animator animator;
    const auto primary = Ramp(m_a, 0, 0);
    SetAnimationClock(1000 * kMs);
    Play(animator, 0, primary);
    UpdateAt(animator, 1000 * kMs);

    // The owner plays the secondary alone: x = ticks since 2 s.
    SetAnimationClock(2000 * kMs);
    // Clearing channel 0 leaves the secondary as the one active channel. The primary's last pose
    // must still be there to fade in from.
    animator.ClearChannel(0);
    Play(animator, 1, Ramp(m_a, 0, 1));
    // The updates must run in rising time order, because the last one, at 900 ms, leaves the pose
    // that the second half of the test expects to be held.
    for (uint64_t ms : {0u, 50u, 100u, 150u, 200u, 500u, 900u}) {
        EXPECT_NEAR(UpdateAt(animator, (2000 + ms) * kMs), Expected("secondary", 2000 + ms), 1e-4) << ms << " ms";
    }
    EXPECT_EQ(animator.m_secondaryStartTime, 2000 * kMs);

    // It stops at 3 s: the owner clears it and plays the primary again; the last pose (x = 45,
    // from 2.9 s) is held and fades back to the primary over 300 ms.
    SetAnimationClock(3000 * kMs);
    // ClearChannel makes the channel inactive, and the next line also empties its request, so no
    // trace of the secondary is left to be taken over by the next update.
    animator.ClearChannel(1);
    animator.m_requested[1] = AnimatorSlot{};
    Play(animator, 0, primary);
    // The update at 0 ms notices that the secondary ended and starts the fade back. 300 and 600 ms
    // check that the held pose has no weight left by then.
    for (uint64_t ms : {0u, 75u, 150u, 250u, 300u, 600u}) {
        EXPECT_NEAR(UpdateAt(animator, (3000 + ms) * kMs), Expected("secondary", 3000 + ms), 1e-4) << ms << " ms";
    }
    // A tick is 20 ms, so 900 ms gives tick 45 and 1000 ms would give 50. No update ran between
    // 2.9 s and 3 s, hence the held pose is 45. This guards the reference's numbers, not the
    // animator's.
    EXPECT_EQ(Expected("secondary", 3000), 45.0) << "the frozen pose, not the secondary's 50 at 3 s";
    EXPECT_EQ(animator.m_secondaryEndTime, 3000 * kMs);
    // The held pose is a copy with one entry for the one bone, and it keeps its skeleton, which a
    // later fade needs to tell whether it can blend.
    EXPECT_EQ(animator.m_heldPose.poses.Count(), 1u);
    EXPECT_EQ(animator.m_heldPose.info.skeleton, m_a);
}

TEST_F(AnimatorTest, TheLayerFollowsTheChannelsKindsAndTheMask)
{
    // A skeletal sequence has frames (baked from its keyframe set) and still plays as skeletal.
    const auto skeletal = Ramp(m_a, 0, 0);
    ASSERT_NE(skeletal->frameCount, 0u);
    // The same content with two data versions, so a different layer can come from nothing but the
    // version.
    const auto frames = FrameList(0), baked = FrameList(21);
    // The animator keeps the mask's address, as the check on m_dualLayer.m_mask shows, so the mask
    // is declared outside the loop and outlives the animators that use it.
    TransformMask mask;
    mask.bytes = {1, 0};
    // The cases show the precedence: a mask with a secondary gives the dual layer whatever the
    // kinds are; otherwise a frame or baked secondary beats the primary, a frame primary beats a
    // skeletal secondary, and what is left goes to the pose sources.
    struct Case {
        const char* what;
        std::shared_ptr<SequenceAnimData> primary, secondary;
        bool withMask;
        int expected;  // 0 frame layer 0, 1 frame layer 1, 2 baked layer 1, 3 pose sources, 4 dual
    } cases[] = {
        {"frame secondary over frame primary", frames, frames, false, 1},
        {"frame primary over skeletal secondary", frames, skeletal, false, 0},
        {"frame secondary over skeletal primary", skeletal, frames, false, 1},
        {"baked secondary", skeletal, baked, false, 2},
        {"skeletal primary and secondary", skeletal, skeletal, false, 3},
        {"mask: dual for skeletal channels", skeletal, skeletal, true, 4},
        {"mask: dual for frame channels", frames, skeletal, true, 4},
        {"mask without secondary, frame primary", frames, nullptr, true, 0},
        {"mask without secondary, skeletal primary", skeletal, nullptr, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new animator for each case, so that no slot, fade or layer from the case before can
        // affect the choice.
        Animator animator;
        SetAnimationClock(1000 * kMs);
        Play(animator, 0, c.primary);
        // A null secondary leaves channel 1 untouched instead of writing an empty sequence to it,
        // which is what "without secondary" means in the table.
        if (c.secondary != nullptr) Play(animator, 1, c.secondary);
        animator.SetOverlayMask(1, c.withMask ? &mask : nullptr);
        UpdateAt(animator, 1000 * kMs);
        // The order of this array is the numbering used by Case::expected; change both together.
        const AnimationLayer* layers[] = {&animator.m_frameLayers[0], &animator.m_frameLayers[1],
                                          &animator.m_bakedLayers[1], &animator.m_poseSourceLayer,
                                          &animator.m_dualLayer};
        EXPECT_EQ(animator.m_currentLayer, layers[c.expected]);
        if (c.expected == 4) {
            EXPECT_EQ(animator.m_dualLayer.m_mask, &mask);
            // The dual layer takes the primary first and the secondary second. Swapping them would
            // apply the mask the wrong way round.
            EXPECT_EQ(animator.m_dualLayer.m_firstSlot.sequence, c.primary);
            EXPECT_EQ(animator.m_dualLayer.m_secondSlot.sequence, c.secondary);
        }
    }
    Animator animator;
    animator.SetOverlayMask(0, &mask);
    EXPECT_EQ(animator.m_overlayMask, nullptr) << "only the secondary brings a mask";
}

TEST_F(AnimatorTest, OneJobPerFrameIdAndNothingForwardedWithoutAPose)
{
    Animator animator;
    // The sevens are sentinels: a forwarding call that returns false must leave the caller's
    // buffer as it was, so callers can keep their own values until a pose exists. The point and
    // the labels below are checked the same way.
    float bone[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    const RemapPair pair{0, 0};
    EXPECT_FALSE(animator.ApplyToBones({1, bone}, {&pair, &pair + 1})) << "before the first evaluation";
    EXPECT_EQ(bone[0], 7.0f);
    Vector3 point{1, 2, 3};
    EXPECT_FALSE(animator.TransformPoint(point, {&pair, &pair + 1}));
    EXPECT_EQ(point.x, 1.0f);
    float labels[4] = {5, 5, 5, 5};
    EXPECT_FALSE(animator.ApplyToLabels({4, labels}, {&pair, &pair + 1}, LABEL_DATA_DELTAS));
    EXPECT_EQ(labels[0], 5.0f);

    SetAnimationClock(1000 * kMs);
    const auto first = Ramp(m_a, 1, 0), second = Ramp(m_b, 2, 0);
    Play(animator, 0, first);
    animator.m_needsEvaluation = 1;
    animator.EvaluateAsync(5, {});
    // The flag is cleared by posting, before the job is waited for; otherwise a caller polling it
    // would see an evaluation still wanted.
    EXPECT_EQ(animator.m_needsEvaluation, 0);
    animator.WaitForEvaluation();
    EXPECT_EQ(PoseX(animator), 1.0f);
    // The new request is written but frame id 5 has been used, so the second call posts nothing,
    // the wait has nothing to wait for, and the request stays pending until id 6.
    Play(animator, 0, second);
    animator.EvaluateAsync(5, {});
    animator.WaitForEvaluation();
    EXPECT_EQ(animator.m_current[0].sequence, first) << "the same frame id posts nothing";
    animator.EvaluateAsync(6, {});
    animator.WaitForEvaluation();
    EXPECT_EQ(animator.m_current[0].sequence, second);
    EXPECT_EQ(PoseX(animator), 2.0f);
    EXPECT_TRUE(animator.TransformPoint(point, {&pair, &pair + 1}));
    // The point was left at x = 1 by the refused call above; bone 0 now moves it by 2, giving 3.
    EXPECT_EQ(point.x, 3.0f);

    // Neither channel active: the last pose stays.
    animator.ClearChannel(0);
    // With nothing to play, the update must not clear the pose: x stays 2 from the second ramp.
    EXPECT_EQ(UpdateAt(animator, 1100 * kMs), 2.0f);

    TransformMask mask;
    // Sets a mask so that Reset has something to clear; otherwise the null check below would prove
    // nothing.
    animator.SetOverlayMask(1, &mask);
    // The return value says whether there was anything to reset, so the second call gives false.
    // Reset also asks for a new evaluation and drops the pose, so forwarding is refused again as
    // at the start.
    EXPECT_TRUE(animator.Reset());
    EXPECT_FALSE(animator.Reset()) << "already reset";
    EXPECT_EQ(animator.m_needsEvaluation, 1);
    EXPECT_EQ(animator.m_overlayMask, nullptr);
    EXPECT_EQ(animator.m_partBlendMode, 2);
    bone[9] = 7.0f;
    EXPECT_FALSE(animator.ApplyToBones({1, bone}, {&pair, &pair + 1})) << "after Reset";
    EXPECT_EQ(bone[9], 7.0f);
}

// A frame sequence of one frame: transform 0 the origin over label 0, transform 1 a half-turn
// about z of label 0 about that origin's pivot (the centroid of label 0).
std::shared_ptr<SequenceAnimData> HalfTurnAboutLabelZero()
{
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->loaded = 1;
    skeleton->transformCount = 2;
    skeleton->transformTypes = {TransformType::Origin, TransformType::Rotate};
    skeleton->labelLists = {{0}, {0}};
    FrameTransform origin;
    origin.transformIndex = 0;
    FrameTransform turn;
    turn.transformIndex = 1;
    // Quaternion components in the order x, y, z, w: w = 0 with z = 1 is a half-turn about z.
    turn.rotation = {0, 0, 1, 0};
    auto frame = std::make_shared<Frame>();
    frame->loaded = 1;
    frame->skeleton = skeleton;
    // The origin has to come before the turn, since entries apply in order and the turn uses the
    // pivot the origin sets.
    frame->entries = {origin, turn};
    frame->count = 2;
    auto sequence = std::make_shared<SequenceAnimData>();
    sequence->SetDurations({4});
    sequence->frames = {frame};
    return sequence;
}

TEST_F(AnimatorTest, TheJobEvaluatesTheCentroidsAsTheyWereWhenPosted)
{
    // The caller's table changes or goes while every pool thread is busy and the job waits. A
    // half-turn about z about the centroid (1, 2, 3) moves label 0 by (2, 4, 0) (c - R c).
    struct Case {
        const char* what;
        bool freed;
    };
    for (const Case k : {Case{"the table rewritten", false}, Case{"the table freed", true}}) {
        SCOPED_TRACE(k.what);
        Animator animator;
        SetAnimationClock(1000 * kMs);
        Play(animator, 0, HalfTurnAboutLabelZero());
        // On the heap so that one case can really free it while the job is still queued.
        auto table = std::make_unique<std::vector<LabelCentroid>>(1, LabelCentroid{1, 2, 3, 4});

        ThreadPool* pool = GetSharedThreadPool();
        const size_t threads = pool->GetThreadCount();
        std::promise<void> release;
        const std::shared_future<void> go = release.get_future().share();
        // Counts the pool threads that are inside a blocking job. The jobs capture it by reference
        // but copy the shared future, so each waits on its own handle.
        std::atomic<size_t> holding{0};
        for (size_t i = 0; i < threads; ++i) {
            ASSERT_TRUE(pool->Post([&holding, go] {
                holding.fetch_add(1);
                go.wait();
            }, "Hold"));
        }
        while (holding.load() < threads) std::this_thread::yield();

        animator.EvaluateAsync(7, {table->size(), table->data()});
        if (k.freed) {
            table.reset();
        } else {
            (*table)[0] = LabelCentroid{7, 7, 7, 1};
        }
        // Must come before the wait below: the evaluation job sits behind the blocked threads, so
        // waiting first would deadlock.
        release.set_value();
        animator.WaitForEvaluation();

        float bone[12] = {};
        const RemapPair pair{0, 0};
        ASSERT_TRUE(animator.ApplyToBones({1, bone}, {&pair, &pair + 1}));
        // The half-turn maps the x axis to its opposite, so the first matrix element is -1.
        EXPECT_NEAR(bone[0], -1.0f, 1e-6);
        EXPECT_NEAR(bone[9], 2.0f, 1e-5);
        EXPECT_NEAR(bone[10], 4.0f, 1e-5);
        EXPECT_NEAR(bone[11], 0.0f, 1e-5);
    }
}

// Sequences to switch between: three ramps on two skeletons of four bones (a chain), and a
// secondary on the first skeleton.
struct ThreadedWorld {
    std::shared_ptr<Skeleton> a = MakeTestSkeleton(11, {-1, 0, 1, 2}, {0, 1, 2, 3});
    std::shared_ptr<Skeleton> b = MakeTestSkeleton(12, {-1, 0, 1, 2}, {0, 1, 2, 3});
    std::vector<std::shared_ptr<SequenceAnimData>> sequences;

    ThreadedWorld()
    {
        for (int s = 0; s < 4; ++s) {
            // Sequences 0 to 2 share skeleton a and sequence 3 is on b, so changes of primary
            // include both cross-fades and immediate switches.
            const auto& skeleton = s == 3 ? b : a;
            sequences.push_back(MakeTestSequence(skeleton, 50, 51, [s](uint32_t k, uint32_t bone) {
                // Each value depends on sequence, tick and bone, so a mix-up shows in the hash.
                // Sequence 2, tick 10, bone 1: x = 2 + 1 + 1 = 4, turned by 0.05 x 10 x 3 = 1.5
                // radians.
                BonePose pose = Moved(float(s) + 0.1f * float(k) + float(bone));
                pose.rotation = Quaternion::FromAxisAngle({0, 0, 1}, 0.05f * float(k) * float(s + 1));
                return pose;
            }));
        }
    }
};

constexpr int kAnimators = 500;
constexpr int kFrames = 2000;

// Runs the frames; each animator's poses fold into a hash per frame, appended to hashes.
void RunFrames(bool pooled, std::vector<uint64_t>& hashes)
{
    // World, animators and start clock are made afresh for each run, so the serial and the pooled
    // run begin in the same state.
    ThreadedWorld world;
    std::vector<std::unique_ptr<Animator>> animators;
    for (int i = 0; i < kAnimators; ++i) animators.push_back(std::make_unique<Animator>());
    SetAnimationClock(1000 * kMs);
    const RemapPair pairs[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    // The frame number doubles as the frame id. It must change each time, since a repeated id
    // posts no job.
    for (int frame = 1; frame <= kFrames; ++frame) {
        for (auto& animator : animators) {
            if (pooled) {
                animator->EvaluateAsync(frame, {});
            } else {
                animator->Update({});
            }
        }
        // Main writes while the jobs run; each write waits for its animator's job.
        for (int i = 0; i < kAnimators; ++i) {
            // Each animator reaches phase 0 once in 40 frames, spread out so that some are written
            // in most frames: animator 0 at frame 40, animator 1 at frame 33 (33 + 7 = 40).
            const int phase = (frame + i * 7) % 40;
            if (phase == 0) {
                animators[i]->ClearChannel(1);
                // Steps through the four sequences: animator 0 plays sequence 1 at frame 40, 2 at
                // frame 80 and 3 at frame 120.
                Play(*animators[i], 0, world.sequences[size_t((frame / 40 + i) % 4)]);
            } else if (phase == 20 && i % 3 == 0) {
                // Every third animator plays a secondary alone from here until its phase 0, 20
                // frames later, clears channel 1 and brings a primary back. That exercises the
                // fade in and the fade from the held pose.
                animators[i]->ClearChannel(0);
                Play(*animators[i], 1, world.sequences[size_t(i % 3)]);
            }
        }
        uint64_t hash = 1469598103934665603ull;
        for (auto& animator : animators) {
            // The pose may be read only after the job is done, and the clock below may move only
            // after all jobs are.
            animator->WaitForEvaluation();
            float bones[48];
            // An animator that has no pose yet leaves the buffer untouched; zeros make it add the
            // same values to the hash in both runs.
            std::fill(std::begin(bones), std::end(bones), 0.0f);
            animator->ApplyToBones({4, bones}, {pairs, pairs + 4});
            for (float v : bones) {
                uint32_t u = 0;
                // Hashes the bit pattern, not the value, so even a difference in the last bit
                // fails. Xor followed by multiply makes the order of the values count as well.
                std::memcpy(&u, &v, 4);
                hash = (hash ^ u) * 1099511628211ull;
            }
        }
        hashes.push_back(hash);
        // 16,666,667 ns, one frame at 60 Hz. The clock stands still while jobs run, so every
        // evaluation of a frame reads the same time.
        AnimationClock::Advance(16 * kMs + 666667);
    }
}

TEST(AnimatorThreadsTest, FiveHundredAnimatorsOnThePoolMatchTheSerialRun)
{
    std::vector<uint64_t> serial, pooled;
    RunFrames(false, serial);
    RunFrames(true, pooled);
    ASSERT_EQ(serial.size(), size_t(kFrames));
    ASSERT_EQ(pooled.size(), size_t(kFrames));
    // Stops at the first frame that differs, which points at the write or fade that caused it;
    // later frames would mostly repeat the failure. Frames are numbered from 1.
    for (int f = 0; f < kFrames; ++f) ASSERT_EQ(pooled[size_t(f)], serial[size_t(f)]) << "frame " << f + 1;
}

}  // namespace
}  // namespace mrv
