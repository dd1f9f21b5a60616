// The frame layer over frames loaded from the packed frame sets, against the reference frame
// layer (frame_layer_reference.py) at 50 clock times.
#include <gtest/gtest.h>

#include <sstream>

#include "client/animation/FrameLayer.h"
#include "client/animation/FrameSet.h"
#include "client/animation/tests/AnimationTestSupport.h"
#include "client/renderer/core/AnimationClock.h"

namespace mrv {
namespace {

using namespace test;

// Loads a real frame set through the cache, builds a four-frame sequence with one frame missing,
// and evaluates a FrameLayer at the times the reference script prints. Each output line carries a
// setting, an elapsed time, three counts and the expected numbers, so the script drives the loop
// and the test only replays it.
class FrameLayerServedTest : public ServedAnimationTest {};

TEST_F(FrameLayerServedTest, PosesAtFiftyClockTimesMatchTheReferenceLayer)
{
    FrameSet set(0, Store(), Archive(Skeleton::kArchive), Archive(Frame::kArchive));
    // Loading takes several ticks, so LoadOnMiss is called again until the set reports done. Done
    // alone doesn't mean success, hence the check of failed after it.
    ASSERT_TRUE(TickUntil([&] {
        FrameSetCache::LoadOnMiss(set);
        return set.done != 0;
    }));
    ASSERT_EQ(set.failed, 0);
    ASSERT_EQ(set.frames.size(), 4u);
    ASSERT_TRUE(set.frames[0]);
    auto sequence = std::make_shared<SequenceAnimData>();
    sequence->SetDurations({3, 2, 4, 3});
    // The null third frame lasts 4 of the 12 ticks, so some clock times can meet a missing frame.
    sequence->frames = {set.frames[0], set.frames[1], nullptr, set.frames[3]};
    const Skeleton& skeleton = *set.frames[0]->skeleton;
    // Indexed by label, so the highest label needs maxLabel + 1 entries.
    std::vector<LabelCentroid> centroids(skeleton.maxLabel + 1);
    for (uint32_t l = 0; l < centroids.size(); ++l) {
        // Distinct values per label, with a last member from 1 to 3. Label 4 gets (2, 0, 6) and 2.
        centroids[l] = {0.5f * float(l), 1.0f - 0.25f * float(l), 2.0f + float(l), int32_t(l % 3 + 1)};
    }
    // The setting number in the script's output indexes this array, so the order must stay.
    const struct {
        int32_t loopBack, mode;
        uint8_t wrap;
    } settings[] = {{-1, 0, 1}, {2, 1, 0}};

    int status = -1;
    const std::string out = RunCommand(std::string(MRV_PYTHON) + " " MRV_ANIMATION_TESTS
                                       "/frame_layer_reference.py " MRV_ANIMATION_FIXTURES, &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    const uint64_t start = 5000 * AnimationClock::kTickNs;
    AnimationClock::Create();
    int evaluations = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string tag;
        int setting = 0;
        uint64_t elapsed = 0, transforms = 0, deltas = 0, billboards = 0;
        in >> tag >> setting >> elapsed >> transforms >> deltas >> billboards;
        ASSERT_EQ(tag, "EVAL");
        std::vector<double> expected;
        for (double v; in >> v;) expected.push_back(v);
        SCOPED_TRACE("setting " + std::to_string(setting) + " at " + std::to_string(elapsed) + " ns");

        // A new layer for each line keeps an evaluation from depending on the one before.
        FrameLayer layer;
        layer.m_sequence = sequence;
        layer.m_startTimeNs = start;
        layer.m_loopBackFrames = settings[setting].loopBack;
        layer.m_mode = settings[setting].mode;
        layer.m_wrapToStart = settings[setting].wrap;
        // Advance takes a step, not a time; this step puts the clock at start + elapsed.
        AnimationClock::Advance(start + elapsed - AnimationClock::NowNs());
        layer.EvaluatePose({centroids.size(), centroids.data()});
        const PoseBuffer& pose = layer.m_pose;
        // The counts are fatal checks because the reads below take their lengths from the expected
        // ones.
        ASSERT_EQ(pose.m_transformCount, transforms);
        ASSERT_EQ(pose.m_labelDeltaCount, deltas);
        ASSERT_EQ(pose.m_billboardCount, billboards);
        // Transforms, label deltas, billboards: the order in which the script lists its numbers.
        std::vector<double> actual = AsDoubles(pose.m_transforms, transforms * 12);
        const std::vector<double> d = AsDoubles(pose.m_labelDeltas, deltas);
        const std::vector<double> b = AsDoubles(pose.m_billboardTransforms, billboards);
        actual.insert(actual.end(), d.begin(), d.end());
        actual.insert(actual.end(), b.begin(), b.end());
        ExpectNearList(actual, expected, 1e-4, "pose");
        ++evaluations;
    }
    // Without this, an empty or cut-off output would pass with few or no comparisons.
    EXPECT_EQ(evaluations, 50);
}

}  // namespace
}  // namespace mrv
