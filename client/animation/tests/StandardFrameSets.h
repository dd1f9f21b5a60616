// Support of the frame-set load tests: the standard set's frame sets and keyframe sets loaded
// through the archive store from the loopback content server, the reference baker's and
// sampler's values (frame_bake_reference.py), and the comparisons of baked frames and tick
// poses with them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/BakedFrameLayer.h"
#include "client/animation/FrameSet.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/KeyframeSet.h"
#include "client/animation/tests/AnimationTestSupport.h"

namespace mrv::test {

// Runs the served tests on the ready-made standard content instead of a freshly packed set. SetUp
// and TearDown are inherited, so this class only has to supply the root and the reference that
// they and the tests share.
class StandardFrameSetTest : public ServedAnimationTest {
protected:
    // The banner's frames (one of each kind, file 6 missing) and the keyframe sets by end tick.
    static constexpr uint32_t kBakingGroup = 2;
    // An end tick is itself sampled, so these sets give 1, 3, 250 and 2000 tick poses.
    static constexpr uint32_t kEndTick0Set = 2, kEndTick2Set = 3, kEndTick249Set = 4, kEndTick1999Set = 5;

    // Hides the base function of the same name, so the packer is not run for this suite. It fills
    // the same static members, and the inherited TearDownTestSuite frees the reference.
    static void SetUpTestSuite()
    {
        s_root = MRV_CONTENT_STANDARD_DIR;
        int status = 0;
        const std::string reference = RunCommand(
            std::string(MRV_PYTHON) + " " MRV_ANIMATION_TESTS "/frame_bake_reference.py " MRV_CONTENT_STANDARD_DIR,
            &status);
        ASSERT_EQ(status, 0) << reference;
        s_reference = std::make_unique<AnimationReference>();
        ASSERT_TRUE(s_reference->Parse(reference));
    }

    // Repeats the load step on every round, with store ticks between, until the set is done. The
    // failed mark is checked apart from that, and the set is returned even when a check has
    // failed.
    std::unique_ptr<FrameSet> LoadFrameSet(uint32_t group)
    {
        auto set = std::make_unique<FrameSet>(group, Store(), Archive(Skeleton::kArchive), Archive(Frame::kArchive));
        EXPECT_TRUE(TickUntil([&] {
            FrameSetCache::LoadOnMiss(*set);
            return set->done != 0;
        })) << group;
        EXPECT_EQ(set->failed, 0) << group;
        return set;
    }
    std::shared_ptr<KeyframeSet> LoadKeyframeSet(uint32_t group)
    {
        auto set = std::make_shared<KeyframeSet>(group, Store(), Archive(Skeleton::kArchive),
                                                 Archive(KeyframeSet::kArchive));
        bool loaded = false;
        // Stops on failure as well as on success, so a refused file ends the wait at once instead
        // of using up the timeout. The result is kept in loaded because the wait alone does not
        // tell the two endings apart.
        EXPECT_TRUE(TickUntil([&] { return (loaded = KeyframeSet::Load(*set)) || set->failed != 0; })) << group;
        EXPECT_TRUE(loaded) << group;
        return set;
    }
    // The reference's centroids: label l at (0.5 l, 1 - 0.25 l, 2 + l), weight l mod 3 + 1.
    static std::vector<LabelCentroid> Centroids(const Skeleton& skeleton)
    {
        // One entry for each label from 0 to maxLabel. Label 4, for example, lies at (2, 0, 6)
        // with weight 2. The weights run from 1 to 3, so a weighted mean over any labels has a
        // divisor above 0.
        std::vector<LabelCentroid> c(skeleton.maxLabel + 1);
        for (uint32_t l = 0; l < c.size(); ++l) {
            c[l] = {0.5f * float(l), 1.0f - 0.25f * float(l), 2.0f + float(l), int32_t(l % 3 + 1)};
        }
        return c;
    }
    static std::vector<int32_t> Counts(uint32_t group)
    {
        std::vector<int32_t> counts;
        for (double v : Reference().Get("task/" + std::to_string(group) + "/counts")) counts.push_back(int32_t(v));
        return counts;
    }

    // The baked frame's pose arrays (sizes and values) against the reference.
    static void ExpectBakedPose(const BakedFrame& frame, uint32_t group, uint32_t file)
    {
        const std::string key = "bake/" + std::to_string(group) + "/" + std::to_string(file);
        SCOPED_TRACE(key);
        const PoseBuffer& pose = frame.m_pose;
        const std::vector<double>& sizes = Reference().Get(key + "/sizes");
        // Must stop here on a wrong count, since the three sizes are indexed next and then decide
        // how many floats are read from the pose arrays.
        ASSERT_EQ(sizes.size(), 3u);
        ASSERT_EQ(pose.m_transformCount, uint64_t(sizes[0]));
        ASSERT_EQ(pose.m_labelDeltaCount, uint64_t(sizes[1]));
        ASSERT_EQ(pose.m_billboardCount, uint64_t(sizes[2]));
        // The transform count is in records of 12 floats, while the other two counts are already
        // in floats. The three arrays are joined in the order of the reference's single list: 2
        // transforms, 8 label floats and 16 billboard floats make 24 + 8 + 16 = 48 values.
        std::vector<double> values = AsDoubles(pose.m_transforms, pose.m_transformCount * 12);
        const std::vector<double> deltas = AsDoubles(pose.m_labelDeltas, pose.m_labelDeltaCount);
        const std::vector<double> billboards = AsDoubles(pose.m_billboardTransforms, pose.m_billboardCount);
        values.insert(values.end(), deltas.begin(), deltas.end());
        values.insert(values.end(), billboards.begin(), billboards.end());
        ExpectNearList(values, Reference().Get(key + "/pose"), 1e-5, "pose");
    }

    // Every array, flag, offset and mark of the baked frame against the reference.
    static void ExpectBaked(const BakedFrame& frame, uint32_t group, uint32_t file)
    {
        // A fatal check in the helper returns from the helper only, so its outcome is read back
        // here. The flag covers the whole test, hence the reading beforehand: with an earlier
        // failure on record, a new one cannot be told apart and the comparison goes on.
        const bool failedBefore = ::testing::Test::HasFatalFailure();
        ExpectBakedPose(frame, group, file);
        if (!failedBefore && ::testing::Test::HasFatalFailure()) return;
        const std::string key = "bake/" + std::to_string(group) + "/" + std::to_string(file);
        SCOPED_TRACE(key);
        const PoseBuffer& pose = frame.m_pose;

        // There is one flag for each record, and a record is 1 transform, 4 label floats or 8
        // billboard floats.
        EXPECT_EQ(frame.m_transformFlags.count, pose.m_transformCount);
        EXPECT_EQ(frame.m_labelFlags.count * 4, pose.m_labelDeltaCount);
        EXPECT_EQ(frame.m_billboardFlags.count * 8, pose.m_billboardCount);
        std::vector<double> flags;
        for (const BakedFlags* f : {&frame.m_transformFlags, &frame.m_labelFlags, &frame.m_billboardFlags}) {
            for (uint64_t i = 0; i < f->count; ++i) flags.push_back(f->flags[i]);
        }
        // Flags are bit values, so they must match exactly; the list holds the transform flags,
        // then the label flags, then the billboard flags.
        ExpectNearList(flags, Reference().Get(key + "/flags"), 0.0, "flags");
        const std::vector<double>& info = Reference().Get(key + "/info");
        ASSERT_EQ(info.size(), 4u);
        EXPECT_EQ(frame.m_frameOffset, int32_t(info[0]));
        EXPECT_EQ(frame.m_hasAlpha, uint8_t(info[1]));
        EXPECT_EQ(frame.m_hasColour, uint8_t(info[2]));
        EXPECT_EQ(frame.m_maxTransformLabel, int32_t(info[3]));
    }

    // The task's serial results for the whole frame set against the reference.
    static void ExpectSerialTask(const FrameSetLoadTask& task, uint32_t group, const std::vector<std::shared_ptr<Frame>>& frames)
    {
        const std::string key = "task/" + std::to_string(group);
        SCOPED_TRACE(key);
        EXPECT_EQ(task.done, 1);
        // Both sizes are fixed before the loop below indexes the task's lists by the position in
        // frames.
        ASSERT_EQ(task.bakedFrames.size(), frames.size());
        ASSERT_EQ(task.frames.size(), frames.size());
        std::vector<double> offsets(task.startTicks.begin(), task.startTicks.end());
        ExpectNearList(offsets, Reference().Get(key + "/offsets"), 0.0, "offsets");
        const std::vector<double>& info = Reference().Get(key + "/info");
        ASSERT_EQ(info.size(), 4u);
        EXPECT_EQ(task.totalTicks, int32_t(info[0]));
        EXPECT_EQ(task.hasAlpha, uint8_t(info[1]));
        EXPECT_EQ(task.colourless, uint8_t(info[2]));
        EXPECT_EQ(task.largestTransformLabel, int32_t(info[3]));
        // Baked data, whose frames' alpha takes every part and whose colour is an HSL colour
        // animation (mode 0; 2 none).
        EXPECT_EQ(task.dataVersion, FrameSetLoadTask::kFirstBakedVersion);
        EXPECT_EQ(task.partFlag, uint8_t(info[1]));
        EXPECT_EQ(task.partBlendMode, info[2] != 0 ? 2 : 0);
        EXPECT_EQ(task.keyframeSet, nullptr);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(task.frames[i], frames[i]) << i;
            // A frame that is missing or not loaded still has a baked frame, only without a
            // source, so the list has no gaps and its index stays the file number used in the
            // reference's keys.
            ASSERT_NE(task.bakedFrames[i], nullptr) << i;
            EXPECT_EQ(task.bakedFrames[i]->m_sourceFrame, frames[i] && frames[i]->loaded ? frames[i] : nullptr) << i;
            ExpectBaked(*task.bakedFrames[i], group, uint32_t(i));
        }
    }

    // Tick poses 0 to the end tick: SampleBones tick by tick on this thread float for float, and
    // the reference at its listed ticks within 1e-4.
    static void ExpectTickPoses(const FrameSetLoadTask& task, const KeyframeSet& set)
    {
        const std::string key = "ticks/" + std::to_string(set.groupId);
        SCOPED_TRACE(key);
        // The end tick is included: end tick 2 gives the samples 0, 1 and 2, each one tick long,
        // and a total of 3.
        const size_t n = size_t(set.endTick) + 1;
        EXPECT_EQ(task.done, 1);
        ASSERT_EQ(task.samples.size(), n);
        ASSERT_EQ(task.durations, std::vector<int32_t>(n, 1));
        EXPECT_EQ(task.totalTicks, int32_t(n));
        const uint32_t bones = FrameSetLoadTask::SampledBoneCount(set);
        ASSERT_GT(bones, 0u);
        // One set of curve caches is carried through all ticks in rising order, rather than a new
        // one for each tick.
        CurveCacheTable caches = set.MakeCaches();
        std::vector<BonePose> expected(bones);
        for (size_t t = 0; t < n; ++t) {
            ASSERT_EQ(task.samples[t].size(), bones) << t;
            set.SampleBones(bones, expected.data(), caches, float(t));
            // Compares the bytes, so even a last-bit difference or a zero of the other sign fails.
            // This holds the task's samples to the very results of sampling on one thread.
            ASSERT_EQ(std::memcmp(task.samples[t].data(), expected.data(), bones * sizeof(BonePose)), 0) << "tick " << t;
        }
        size_t compared = 0;
        for (double tick : Reference().Get(key + "/list")) {
            const size_t t = size_t(tick);
            ASSERT_LT(t, n);
            // Reads the whole tick as one run of floats from the first rotation on, which relies
            // on BonePose being 12 floats without padding: rotation, translation and scale of 4
            // each. The check above that bones is not 0 makes the first element exist.
            ExpectNearList(AsDoubles(&task.samples[t][0].rotation.x, bones * 12),
                           Reference().Get(key + "/" + std::to_string(t)), 1e-4, "tick " + std::to_string(t));
            ++compared;
        }
        // Guards against an empty tick list, with which the loop would compare nothing and still
        // pass.
        EXPECT_GT(compared, 0u);
    }
};

}  // namespace mrv::test
