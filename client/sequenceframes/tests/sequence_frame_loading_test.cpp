// Frame requests of the standard set's sequences (archive 20) over the archive store, the
// loopback content server, a six-thread asset worker pool and a four-thread "TPSingleton": a
// sequence of listed frames, a skeletal one of 37 ticks, one with nothing to load, the request
// rules (no second job, cached forms, retries of failed sets, ageing and the 16-key budget) and
// the poll of a request against every job outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "client/animation/Animator.h"
#include "client/animation/SequencePlayer.h"
#include "client/animation/tests/SkeletalTestSupport.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/assets/FrameSetLoadJob.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/NpcTypeList.h"
#include "client/sequenceframes/SequenceFrameLoading.h"
#include "client/sequenceframes/tests/StandardSequences.h"
#include "core/thread/ThreadPool.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

using namespace test;
using namespace std::chrono_literals;

constexpr int32_t kPennantSequence = 4, kEmptySequence = 5, kBannerSequence = 6, kNoFramesSequence = 7;
// The frame set the banner sequence plays.
constexpr uint32_t kBannerGroup = 2;

std::atomic<bool> g_holdPrepare{false};

class SequenceFrameLoadingTest : public StandardSequenceTest {
protected:
    void TearDown() override
    {
        g_holdPrepare = false;
        FrameSetLoadTask::s_onPrepare = nullptr;
        StandardSequenceTest::TearDown();
    }

    // Requests (pumping the pool and ticking the store) until Ready and polled complete.
    bool RequestUntilLoaded(AnimSequenceType& sequence, FrameLoadRequest& request, uint32_t key)
    {
        return TickUntil([&] {
            AdvanceClock();
            m_pool->PumpJobs();
            const ArchiveStatus* status =
                SequenceFrameLoader::RequestFrames(sequence, *m_pool, request, key, {m_centroids.size(), m_centroids.data()});
            return status == ArchiveStatus::Ready && FrameLoadRequest::Poll(request);
        });
    }

    std::vector<LabelCentroid> m_centroids = std::vector<LabelCentroid>(17, LabelCentroid{1, 2, 3, 1});
};

TEST_F(SequenceFrameLoadingTest, ASequenceOfListedFramesYieldsACompleteLoadedSequence)
{
    AnimSequenceType& sequence = Sequence(kBannerSequence);
    FrameLoadRequest request;
    ASSERT_TRUE(RequestUntilLoaded(sequence, request, 1));
    ASSERT_NE(request.result, nullptr);
    EXPECT_EQ(request.job, nullptr);
    const LoadedSequence& loaded = *request.result;
    EXPECT_EQ(loaded.done, 1);
    EXPECT_EQ(loaded.durations, (std::vector<int32_t>{2, 3, 1, 2}));
    EXPECT_EQ(loaded.startTicks, (std::vector<uint32_t>{0, 2, 5, 6}));
    EXPECT_EQ(loaded.totalTicks, 8);
    std::shared_ptr<FrameSet> banner = SequenceFrameLoader::GetFrameSet(*m_list, 2);
    ASSERT_NE(banner, nullptr);
    const size_t files[] = {0, 4, 5, 7};
    ASSERT_EQ(loaded.frames.size(), 4u);
    ASSERT_EQ(loaded.bakedFrames.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.frames[i], banner->frames[files[i]]) << i;
        ASSERT_NE(loaded.bakedFrames[i], nullptr);
        EXPECT_EQ(loaded.bakedFrames[i]->m_sourceFrame, banner->frames[files[i]]) << i;
    }
    EXPECT_EQ(loaded.bakedFrames[1]->m_maxTransformLabel, 16);

    // Holding the result with no load running: Ready, nothing started.
    EXPECT_EQ(SequenceFrameLoader::RequestFrames(sequence, *m_pool, request, 1, {}), ArchiveStatus::Ready);
    EXPECT_EQ(m_pool->PendingCount(), 0u);
    EXPECT_TRUE(sequence.OutstandingLoads().Empty());
    // A fresh request of the key finds the cached form.
    FrameLoadRequest again;
    EXPECT_EQ(SequenceFrameLoader::RequestFrames(sequence, *m_pool, again, 1, {}), ArchiveStatus::Ready);
    EXPECT_EQ(again.result, request.result);
    EXPECT_EQ(again.job, nullptr);
}

// What the baked layer gives for one kind of data at fraction t between files fa and fb of the
// banner's group, from the reference baker's frames: per destination, A's value where A's flag
// has bit 1 or B's bit 0, else A + (B - A) t float by float; outside a frame the identity (bones)
// or the kind's default record. Kind -1 the bones, 0 label deltas, 1 billboards; n destinations.
std::vector<double> ExpectedBlend(const AnimationReference& reference, uint32_t fa, uint32_t fb, int kind, size_t n,
                                  double t)
{
    static const std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    static const std::vector<double> deltas = {0, 0, 0, 0};
    static const std::vector<double> billboard = {0, 0, 1, 1, 0, 0, 0, 0};
    const std::vector<double>& fallback = kind < 0 ? identity : kind == 0 ? deltas : billboard;
    const size_t stride = fallback.size();
    struct Baked {
        std::vector<double> values, flags;
    };
    const auto baked = [&](uint32_t file) {
        const std::string key = "bake/" + std::to_string(kBannerGroup) + "/" + std::to_string(file);
        const std::vector<double>& sizes = reference.Get(key + "/sizes");
        const std::vector<double>& pose = reference.Get(key + "/pose");
        const std::vector<double>& flags = reference.Get(key + "/flags");
        const size_t floats[] = {size_t(sizes[0]) * 12, size_t(sizes[1]), size_t(sizes[2])};
        const size_t counts[] = {size_t(sizes[0]), size_t(sizes[1]) / 4, size_t(sizes[2]) / 8};
        const size_t group = size_t(kind + 1);
        size_t at = 0, flagAt = 0;
        for (size_t g = 0; g < group; ++g) at += floats[g], flagAt += counts[g];
        return Baked{std::vector<double>(pose.begin() + at, pose.begin() + at + floats[group]),
                     std::vector<double>(flags.begin() + flagAt, flags.begin() + flagAt + counts[group])};
    };
    const Baked a = baked(fa), b = baked(fb);
    std::vector<double> out;
    for (size_t i = 0; i < n; ++i) {
        const size_t k = i * stride;
        const bool inA = k < a.values.size(), inB = k < b.values.size();
        const auto value = [&](const Baked& f, bool in, size_t j) { return in ? f.values[k + j] : fallback[j]; };
        const bool held =
            (i < a.flags.size() && (int(a.flags[i]) & 2) != 0) || (i < b.flags.size() && (int(b.flags[i]) & 1) != 0);
        for (size_t j = 0; j < stride; ++j) {
            if (kind >= 0 && !inA && !inB) {
                out.push_back(fallback[j]);
            } else if (held) {
                out.push_back(value(a, inA, j));
            } else {
                out.push_back(value(a, inA, j) + (value(b, inB, j) - value(a, inA, j)) * t);
            }
        }
    }
    return out;
}

// The banner sequence (files 0, 4, 5 and 7 of the banner's group for 2, 3, 1 and 2 ticks)
// loaded through the frame request and started on channel 0 by a player: the serial load baked
// it, so the baked layer plays it. One tick in, frame 0 (file 0) is half way to frame 1 (file 4);
// the animator's two bytes say an alpha animation (files 0, 4 and 7) without colour.
TEST_F(SequenceFrameLoadingTest, ALoadedFrameSequencePlaysThroughTheBakedLayer)
{
    AnimSequenceType& sequence = Sequence(kBannerSequence);
    m_centroids.clear();
    for (uint32_t l = 0; l <= 16; ++l) {
        m_centroids.push_back({0.5f * float(l), 1.0f - 0.25f * float(l), 2.0f + float(l), int32_t(l % 3 + 1)});
    }
    FrameLoadRequest request;
    ASSERT_TRUE(RequestUntilLoaded(sequence, request, 2));
    SetAnimationClock(1000000000);
    Animator animator;
    SequencePlayer player;
    player.Init(request.result, 0, 0, 0, false, sequence.loopBackFrames, uint32_t(sequence.maxLoops), false);
    player.Play(0, 0);
    player.WriteToAnimator(animator, 0);
    EXPECT_EQ(animator.m_partFlag, 1);
    EXPECT_EQ(animator.m_partBlendMode, 2);
    SetAnimationClock(1020000000);
    animator.Update({m_centroids.size(), m_centroids.data()});
    EXPECT_EQ(animator.m_currentLayer, &animator.m_bakedLayers[0]);

    std::vector<RemapPair> remap;
    for (uint16_t l = 0; l <= 16; ++l) remap.push_back({l, l});
    const RemapList list{remap.data(), remap.data() + remap.size()};
    std::vector<float> bones(17 * 12), deltas(17 * 4), billboards(17 * 8);
    ASSERT_TRUE(animator.ApplyToBones({17, bones.data()}, list));
    ASSERT_TRUE(animator.ApplyToLabels({deltas.size(), deltas.data()}, list, LABEL_DATA_DELTAS));
    ASSERT_TRUE(animator.ApplyToLabels({billboards.size(), billboards.data()}, list, LABEL_DATA_BILLBOARD));
    ExpectNearList(AsDoubles(bones.data(), bones.size()), ExpectedBlend(Reference(), 0, 4, -1, 17, 0.5), 1e-5, "bones");
    ExpectNearList(AsDoubles(deltas.data(), deltas.size()), ExpectedBlend(Reference(), 0, 4, 0, 17, 0.5), 1e-5,
                   "label deltas");
    ExpectNearList(AsDoubles(billboards.data(), billboards.size()), ExpectedBlend(Reference(), 0, 4, 1, 17, 0.5), 1e-5,
                   "billboards");
}

TEST_F(SequenceFrameLoadingTest, ASkeletalSequenceOf37TicksYields37BakedFramesOfOneTick)
{
    AnimSequenceType& sequence = Sequence(kPennantSequence);
    ASSERT_EQ(sequence.animationSetId, 6);
    FrameLoadRequest request;
    ASSERT_TRUE(RequestUntilLoaded(sequence, request, 3));
    const LoadedSequence& loaded = *request.result;
    EXPECT_EQ(loaded.done, 1);
    std::shared_ptr<KeyframeSet> set = SequenceFrameLoader::GetAnimationSet(*m_list, 6);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(loaded.keyframeSet, set);
    ASSERT_EQ(loaded.frames.size(), 37u);
    ASSERT_EQ(sequence.frameDurations.Count(), 37u);
    CurveCacheTable caches = set->MakeCaches();
    for (uint32_t t = 0; t < 37; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        EXPECT_EQ(sequence.frameDurations[t], 1);
        Frame serial;
        set->BakeFrame(serial, set->skeleton, caches, float(t));
        ASSERT_NE(loaded.frames[t], nullptr);
        ASSERT_EQ(loaded.frames[t]->count, serial.count);
        for (uint32_t e = 0; e < serial.count; ++e) {
            EXPECT_EQ(EntryValues(loaded.frames[t]->entries[e]), EntryValues(serial.entries[e])) << e;
        }
    }
    // The per-tick samples of the set, 0 to its end tick.
    EXPECT_EQ(loaded.samples.size(), 38u);
    EXPECT_TRUE(sequence.DecodeFutures().empty());
}

// Bone 0's y of a loaded skeletal sequence elapsed ticks in: its per-tick samples blended
// linearly between the two ticks around it.
float SampledY(const LoadedSequence& loaded, double ticks)
{
    const size_t k = size_t(ticks);
    const double t = ticks - double(k);
    const float a = loaded.samples[k][0].translation.y, b = loaded.samples[k + 1][0].translation.y;
    return float(a + (b - a) * t);
}

// Skeletal sequences as the frame request loads them (their keyframe sets baked into frames of
// one tick, so they have frames) written by players into an animator at 1 s and 1.1 s, and
// evaluated half way through the fade: 150 ms into the 300 ms change of primary, 100 ms into the
// 200 ms fade-in of a secondary. There the smoothstep weight is 0.5, so bone 0 sits half way (in y)
// between the two sequences' poses at their own elapsed ticks (the pennant's keyframe set under
// keys 1 and 2). Another skeleton (the lantern's) switches at once; a frame-based primary (the
// banner, baked) keeps the body over a skeletal secondary.
TEST_F(SequenceFrameLoadingTest, LoadedSkeletalSequencesCrossFadeThroughThePoseSources)
{
    constexpr int32_t kLanternSequence = 3;
    constexpr uint64_t kMs = 1000000;
    const auto load = [&](int32_t id, uint32_t key) {
        AnimSequenceType& sequence = Sequence(id);
        FrameLoadRequest request;
        EXPECT_TRUE(RequestUntilLoaded(sequence, request, key)) << id;
        EXPECT_NE(request.result, nullptr);
        return request.result;
    };
    const std::shared_ptr<LoadedSequence> pennant1 = load(kPennantSequence, 1), pennant2 = load(kPennantSequence, 2),
                                          lantern = load(kLanternSequence, 3), banner = load(kBannerSequence, 4);
    ASSERT_NE(pennant1, pennant2);
    for (const auto& skeletal : {pennant1, pennant2, lantern}) {
        ASSERT_TRUE(skeletal->IsSkeletal());
        ASSERT_NE(skeletal->frameCount, 0u) << "the bake gives it frames";
    }
    const auto play = [](Animator& animator, int32_t channel, const std::shared_ptr<LoadedSequence>& sequence,
                         uint64_t clockNs) {
        SetAnimationClock(clockNs);
        SequencePlayer player;
        player.Init(sequence, 0, 0, 0, false, -1, 99, false);
        player.Play(0, 0);
        player.WriteToAnimator(animator, channel);
    };
    // Started at 1 s and 1.1 s: at 1.25 s 12.5 and 7.5 ticks in, at 1.2 s 10 and 5.
    const float halfChange = 0.5f * (SampledY(*pennant1, 12.5) + SampledY(*pennant2, 7.5));
    const float halfFadeIn = 0.5f * (SampledY(*pennant1, 10.0) + SampledY(*pennant2, 5.0));
    ASSERT_GT(std::abs(SampledY(*pennant1, 12.5) - SampledY(*pennant2, 7.5)), 0.05f) << "a blend shows";
    ASSERT_GT(std::abs(SampledY(*pennant1, 10.0) - SampledY(*pennant2, 5.0)), 0.05f) << "a blend shows";
    struct Case {
        const char* what;
        std::shared_ptr<LoadedSequence> first, second;
        int32_t secondChannel;
        uint64_t at;  // ms after the second write
        bool poseSources;
        float y;
    } cases[] = {
        {"primary change within one skeleton", pennant1, pennant2, 0, 150, true, halfChange},
        {"primary change to another skeleton", lantern, pennant2, 0, 150, true, SampledY(*pennant2, 7.5)},
        {"skeletal secondary fading in", pennant1, pennant2, 1, 100, true, halfFadeIn},
        {"frame-based primary over a skeletal secondary", banner, pennant2, 1, 100, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animator animator;
        play(animator, 0, c.first, 1000 * kMs);
        animator.Update({});
        play(animator, c.secondChannel, c.second, 1100 * kMs);
        animator.Update({});
        SetAnimationClock((1100 + c.at) * kMs);
        animator.Update({});
        if (!c.poseSources) {
            EXPECT_EQ(animator.m_currentLayer, &animator.m_bakedLayers[0]);
            continue;
        }
        ASSERT_EQ(animator.m_currentLayer, &animator.m_poseSourceLayer);
        ASSERT_GE(animator.m_poseSourceLayer.m_bonePoses.Count(), 1u);
        EXPECT_NEAR(animator.m_poseSourceLayer.m_bonePoses[0].translation.y, c.y, 1e-4);
    }
}

TEST_F(SequenceFrameLoadingTest, ASequenceWithNothingToLoadAnswersReadyWithTheDefaultAndAsksForNoSet)
{
    AnimSequenceType& sequence = Sequence(kEmptySequence);
    ASSERT_EQ(sequence.animationSetId, -1);
    ASSERT_EQ(sequence.frameIds.Count(), 0u);
    FrameLoadRequest request;
    EXPECT_EQ(SequenceFrameLoader::RequestFrames(sequence, *m_pool, request, 0, {}), ArchiveStatus::Ready);
    EXPECT_EQ(request.result, SequenceFrameLoader::DefaultLoadedSequence());
    EXPECT_EQ(request.result->done, 0);
    EXPECT_TRUE(FrameLoadRequest::Poll(request));
    EXPECT_EQ(m_list->FirstCache().Count(), 0u);
    EXPECT_EQ(m_pool->PendingCount(), 0u);

    // A keyframe set of no frames (end tick 0) has nothing to bake: the default as well, once
    // the set is in.
    AnimSequenceType& noFrames = Sequence(kNoFramesSequence);
    FrameLoadRequest second;
    ASSERT_TRUE(TickUntil([&] {
        AdvanceClock();
        return SequenceFrameLoader::RequestFrames(noFrames, *m_pool, second, 0, {}) == ArchiveStatus::Ready;
    }));
    EXPECT_EQ(second.result, SequenceFrameLoader::DefaultLoadedSequence());
    EXPECT_EQ(second.job, nullptr);
    EXPECT_TRUE(noFrames.DecodeFutures().empty());
    EXPECT_EQ(m_pool->PendingCount(), 0u);
}

TEST_F(SequenceFrameLoadingTest, ASecondRequestOfAKeyWhileItsJobRunsIsPendingAndStartsNoJob)
{
    AnimSequenceType& sequence = Sequence(kBannerSequence);
    g_holdPrepare = true;
    FrameSetLoadTask::s_onPrepare = [](const FrameSetLoadTask&) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (g_holdPrepare.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    };
    FrameLoadRequest first, second;
    ASSERT_TRUE(TickUntil([&] {
        AdvanceClock();
        m_pool->PumpJobs();
        (void)SequenceFrameLoader::RequestFrames(sequence, *m_pool, first, 9, {});
        return first.job != nullptr;
    }));
    EXPECT_EQ(SequenceFrameLoader::RequestFrames(sequence, *m_pool, second, 9, {}), ArchiveStatus::Pending);
    EXPECT_EQ(second.job, nullptr);
    EXPECT_EQ(second.result, nullptr);
    EXPECT_EQ(sequence.OutstandingLoads().Size(), 1u);
    EXPECT_EQ(m_pool->PendingCount(), 1u);
    g_holdPrepare = false;
    ASSERT_TRUE(RequestUntilLoaded(sequence, second, 9));
    EXPECT_TRUE(FrameLoadRequest::Poll(first));
    EXPECT_EQ(second.result, first.result);
}

TEST_F(SequenceFrameLoadingTest, AFailedFrameSetIsRetriedAtTheSixthMillisecondNotWithinFive)
{
    const auto lastAttempt = [&] {
        return std::static_pointer_cast<FrameSet>(*m_list->SecondCache().Find(9))->lastAttempt;
    };
    int64_t now = m_nowMs;
    // Group 9 is not in archive 48: the set fails once the index is in.
    ASSERT_TRUE(TickUntil([&] {
        now += 6;
        FrameClock::UpdateAt(uint64_t(now) * 1000000);
        EXPECT_EQ(SequenceFrameLoader::GetFrameSet(*m_list, 9), nullptr);
        return std::static_pointer_cast<FrameSet>(*m_list->SecondCache().Find(9))->failed != 0;
    }));
    const int64_t failedAt = lastAttempt();
    EXPECT_EQ(failedAt, now);
    FrameClock::UpdateAt(uint64_t(failedAt + 5) * 1000000);
    EXPECT_EQ(SequenceFrameLoader::GetFrameSet(*m_list, 9), nullptr);
    EXPECT_EQ(lastAttempt(), failedAt);
    FrameClock::UpdateAt(uint64_t(failedAt + 6) * 1000000);
    EXPECT_EQ(SequenceFrameLoader::GetFrameSet(*m_list, 9), nullptr);
    EXPECT_EQ(lastAttempt(), failedAt + 6);
}

TEST_F(SequenceFrameLoadingTest, LoadedFormsAgeOutAfterAThousandUsesUnlessHeldAndSixteenKeysFit)
{
    AnimSequenceType& sequence = Sequence(kBannerSequence);
    LoadedSequenceCache& forms = sequence.LoadedForms();
    std::shared_ptr<LoadedSequence> held = std::make_shared<LoadedSequence>();
    (void)forms.Insert(100, std::make_shared<LoadedSequence>());
    (void)forms.Insert(101, held);
    for (int i = 0; i < 999; ++i) SequenceFrameLoader::EvictStale(sequence);
    EXPECT_EQ(forms.Count(), 2u);
    SequenceFrameLoader::EvictStale(sequence);
    EXPECT_EQ(forms.Count(), 1u);
    EXPECT_EQ(*forms.Find(101), held);
    forms.Clear();

    // Seventeen keys: the oldest of sixteen goes.
    std::vector<FrameLoadRequest> requests(17);
    for (uint32_t key = 0; key < 17; ++key) ASSERT_TRUE(RequestUntilLoaded(sequence, requests[key], key)) << key;
    FrameLoadRequest late;
    (void)SequenceFrameLoader::RequestFrames(sequence, *m_pool, late, 17, {});
    std::vector<uint64_t> keys;
    forms.ForEachOldestFirst([&](uint64_t key, const std::shared_ptr<LoadedSequence>&) { keys.push_back(key); });
    std::vector<uint64_t> expected;
    for (uint64_t k = 1; k < 17; ++k) expected.push_back(k);
    EXPECT_EQ(keys, expected);
}

TEST(FrameLoadRequestPoll, EveryJobOutcome)
{
    enum Job { None, Cancelled, Running, DoneComplete, DoneIncomplete, DoneFailed };
    struct Case {
        bool hasResult;
        Job job;
        bool answer, resultAfter, jobAfter;
    } cases[] = {
        {true, None, true, true, false},           {true, Cancelled, false, false, false},
        {true, Running, false, true, true},        {true, DoneComplete, true, true, false},
        {true, DoneIncomplete, false, false, false}, {true, DoneFailed, false, false, false},
        {false, None, false, false, false},        {false, Running, false, false, true},
        {false, DoneComplete, true, true, false},  {false, Cancelled, false, false, false},
        {false, DoneIncomplete, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hasResult) + " " + std::to_string(int(c.job)));
        FrameLoadRequest request;
        auto decoded = std::make_shared<LoadedSequence>();
        decoded->done = c.job == DoneIncomplete ? 0 : 1;
        if (c.hasResult) request.result = std::make_shared<LoadedSequence>();
        if (c.job != None) {
            std::vector<std::shared_ptr<Frame>> none;
            request.job = std::make_shared<FrameSetLoadJob>(512, decoded, none, std::vector<int32_t>{}, LabelCentroids{},
                                                            nullptr);
            if (c.job == Cancelled) request.job->m_cancelled = true;
            if (c.job != Running && c.job != Cancelled) {
                request.job->m_state = AssetJobState::Done;
                request.job->m_resultCode = c.job == DoneFailed ? AssetJobResultCode::Failed : AssetJobResultCode::Ok;
                request.job->m_decoded = decoded;
            }
        }
        EXPECT_EQ(FrameLoadRequest::Poll(request), c.answer);
        EXPECT_EQ(request.result != nullptr, c.resultAfter);
        EXPECT_EQ(request.job != nullptr, c.jobAfter);
        if (c.job == DoneComplete) {
            EXPECT_EQ(request.result, decoded);
        }
    }
}

}  // namespace
}  // namespace mrv
