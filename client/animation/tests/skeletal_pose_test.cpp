// Hand-worked cases of the keyframe sample layer (blend, sample choice in hold and loop, the
// guarded indexes), of the cross-fade weights and of the pose source layer's outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/animation/PoseSources.h"
#include "client/animation/tests/SkeletalTestSupport.h"
#include "client/renderer/lighting/PoseBuffer.h"

namespace mrv {
namespace {

using namespace test;

// The test sequences have one sample per tick, so clock times in multiples of kTick read directly
// as sample positions.
constexpr uint64_t kTick = AnimationClock::kTickNs;

TEST(KeyframeSampleLayerCases, OppositeQuaternionsBlendAlongTheShorterArc)
{
    const BonePose a{{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    // q and -q are the same rotation, but their plain average is zero and cannot be normalised.
    // One side has to change sign first, and the expected w of +1 shows that the result keeps the
    // sign of a.
    const BonePose b{{0, 0, 0, -1}, {2, 4, 6, 1}, {3, 1, 1, 1}};
    BonePose out;
    InterpolateBonePoses(1, &out, &a, &b, 0.5f);
    EXPECT_NEAR(out.rotation.x, 0.0f, 1e-6);
    EXPECT_NEAR(out.rotation.y, 0.0f, 1e-6);
    EXPECT_NEAR(out.rotation.z, 0.0f, 1e-6);
    EXPECT_NEAR(out.rotation.w, 1.0f, 1e-6);
    EXPECT_NEAR(out.translation.y, 2.0f, 1e-6);
    EXPECT_NEAR(out.translation.w, 0.5f, 1e-6);
    EXPECT_NEAR(out.scale.x, 2.0f, 1e-6);

    // A quarter turn about z and none, halfway: the eighth turn, normalised.
    const float h = std::sqrt(0.5f);
    // The plain average of the two rotations is (0, 0, 0.354, 0.854) with length 0.924. Dividing
    // by the length gives 0.383 and 0.924, the sine and cosine of an eighth of pi.
    const BonePose quarter{{0, 0, h, h}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    InterpolateBonePoses(1, &out, &a, &quarter, 0.5f);
    EXPECT_NEAR(out.rotation.z, std::sin(float(M_PI) / 8), 1e-6);
    EXPECT_NEAR(out.rotation.w, std::cos(float(M_PI) / 8), 1e-6);
}

// Samples whose bone 0 sits at x = tick: the blended x names the two samples and the weight.
struct SampleCase {
    const char* what;
    // The length L in ticks and the number of samples S are set separately, so that cases can have
    // fewer samples than the length calls for. A complete sequence has L + 1 samples.
    uint16_t length;
    uint32_t samples;
    int32_t loopBack;
    int32_t mode;
    uint8_t wrap;
    double elapsedTicks;
    // Expected results: the two sample indexes and the weight t of the second one.
    uint32_t first, second;
    float t;
};

TEST(KeyframeSampleLayerCases, SamplesChosenInHoldAndLoopAndKeptInsideTheSamples)
{
    // Holding stays on frame L - 1 with weight 1, which shows the sample after it, if there is
    // one. In a loop the time is folded into the section: with L = 10 and 4 looping frames, 12.5
    // ticks become 6 + (6.5 mod 4) = 8.5. 13.5 become 9.5, whose second sample would be 10 and is
    // therefore the loop start, 6. In the last case samples 18 and 19 are both limited to index 4,
    // while the weight keeps its fraction.
    const SampleCase cases[] = {
        {"hold past the end", 10, 11, -1, 0, 0, 15.0, 9, 10, 1.0f},
        {"hold, L >= S: the next sample is h", 10, 10, -1, 0, 0, 15.0, 9, 9, 1.0f},
        {"hold, L >= S, wrap without loop section", 10, 10, -1, 0, 1, 15.0, 9, 0, 1.0f},
        {"mode 2 holds a loop section, no wrap", 10, 10, 4, 2, 1, 15.0, 9, 9, 1.0f},
        {"inside the sequence", 10, 11, -1, 0, 0, 3.25, 3, 4, 0.25f},
        {"loop of 4 at 12.5 ticks", 10, 10, 4, 1, 0, 12.5, 8, 9, 0.5f},
        {"loop of 4 at 13.5 ticks: back to the loop start", 10, 10, 4, 1, 0, 13.5, 9, 6, 0.5f},
        {"L = 0 (h would be -1)", 0, 1, -1, 0, 0, 3.0, 0, 0, 1.0f},
        {"loop-back 0 plays as hold", 10, 11, 0, 1, 0, 12.5, 9, 10, 1.0f},
        {"loop-back beyond L plays as hold", 10, 11, 11, 1, 0, 12.5, 9, 10, 1.0f},
        {"L beyond the samples in a loop", 20, 5, 4, 1, 0, 18.5, 4, 4, 0.5f},
    };
    const auto skeleton = MakeTestSkeleton(1, {-1}, {0});
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sequence = MakeTestSequence(skeleton, c.length, c.samples,
                                               [](uint32_t k, uint32_t) { return Moved(float(k)); });
        // A start other than zero, so that using the clock itself instead of the time since the
        // start would fail.
        const uint64_t start = 5 * kTick;
        SetAnimationClock(start + uint64_t(c.elapsedTicks * double(kTick)));
        SamplePair pair;
        ASSERT_TRUE(FindSamplePair(*sequence, start, c.loopBack, c.mode, c.wrap != 0, pair));
        EXPECT_EQ(pair.first, c.first);
        EXPECT_EQ(pair.second, c.second);
        EXPECT_NEAR(pair.t, c.t, 1e-5);

        // The same inputs go through a fresh layer, which shows that its fields reach the sample
        // choice unchanged and that no pose is left from the previous case.
        KeyframeSampleLayer layer;
        layer.m_startTimeNs = start;
        layer.m_loopBackFrames = c.loopBack;
        layer.m_mode = c.mode;
        layer.m_wrapToStart = c.wrap;
        layer.m_sequence = sequence;
        layer.EvaluatePose({});
        ASSERT_TRUE(layer.m_evaluated);
        ASSERT_EQ(layer.m_bonePoses.Count(), 1u);
        // The expected x is the blend of the two indexes. For the loop at 13.5 ticks that is 9 +
        // (6 - 9) * 0.5 = 7.5.
        EXPECT_NEAR(layer.m_bonePoses[0].translation.x, float(c.first) + (float(c.second) - float(c.first)) * c.t,
                    1e-4);
    }
}

TEST(KeyframeSampleLayerCases, BeforeItsStartASequenceShowsItsFirstSample)
{
    const auto sequence = MakeTestSequence(MakeTestSkeleton(1, {-1}, {0}), 10, 11,
                                           [](uint32_t k, uint32_t) { return Moved(float(k)); });
    SetAnimationClock(2 * kTick);
    SamplePair pair;
    // The start lies 7 ticks ahead of the clock. An unchecked unsigned difference would wrap to a
    // huge elapsed time and show the end of the sequence instead of sample 0.
    ASSERT_TRUE(FindSamplePair(*sequence, 9 * kTick, -1, 0, false, pair));
    EXPECT_EQ(pair.first, 0u);
    EXPECT_EQ(pair.second, 1u);
    EXPECT_EQ(pair.t, 0.0f);
}

TEST(KeyframeSampleLayerCases, WithoutSamplesTheLayerKeepsItsLastPose)
{
    auto sequence = MakeTestSequence(MakeTestSkeleton(1, {-1}, {0}), 10, 11,
                                     [](uint32_t k, uint32_t) { return Moved(float(k)); });
    SetAnimationClock(3 * kTick);
    KeyframeSampleLayer layer;
    layer.m_startTimeNs = 0;
    layer.m_sequence = sequence;
    layer.EvaluatePose({});
    ASSERT_TRUE(layer.m_evaluated);
    // Element (3, 0) holds the x translation: row 3 is the translation row of these matrices.
    EXPECT_NEAR(layer.m_skinTransforms[0](3, 0), 3.0f, 1e-5);

    // The layer shares this sequence object, so it sees the samples disappear without being given
    // a new sequence.
    sequence->samples.clear();
    // m_evaluated is still true from the first pass, so the layer is reset before it evaluates
    // again.
    layer.Reset();
    // The clock moves on so that a kept pose (x = 3) can be told from a newly sampled one (x = 5).
    SetAnimationClock(5 * kTick);
    layer.EvaluatePose({});
    EXPECT_FALSE(layer.m_evaluated) << "nothing to sample";
    ASSERT_EQ(layer.m_skinTransforms.Count(), 1u);
    EXPECT_NEAR(layer.m_skinTransforms[0](3, 0), 3.0f, 1e-5) << "the last pose stays";
    SamplePair pair;
    EXPECT_FALSE(FindSamplePair(*sequence, 0, -1, 0, false, pair));

    KeyframeSampleLayer frameBased;
    frameBased.m_sequence = std::make_shared<SequenceAnimData>();
    frameBased.EvaluatePose({});
    EXPECT_FALSE(frameBased.m_evaluated) << "no keyframe set";
}

TEST(KeyframeSampleLayerCases, IdentityBindAndRestPosesSkinToTheZFlip)
{
    // Rest poses: no rotation, zero translation, unit scale.
    const auto sequence = MakeTestSequence(MakeTestSkeleton(1, {-1, 0, 1, 0}, {0, 1, 2, 3}), 4, 5,
                                           [](uint32_t, uint32_t) { return Moved(0.0f); });
    SetAnimationClock(kTick);
    KeyframeSampleLayer layer;
    layer.m_startTimeNs = 0;
    layer.m_sequence = sequence;
    layer.EvaluatePose({});
    ASSERT_EQ(layer.m_skinTransforms.Count(), 4u);
    const float zflip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    // The bones sit at depths 1, 2, 3 and 2. A flip applied at every level instead of once would
    // cancel itself on bones 1 and 3.
    for (uint32_t b = 0; b < 4; ++b) {
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(layer.m_skinTransforms[b].m[k], zflip[k], 1e-6) << b << " " << k;
    }
}

TEST(KeyframeSampleLayerCases, BonesThroughTheLabelTableAndLabelsAsDefaults)
{
    // Bone b sits at x = b + 1; labels 0, 1, 2 belong to bones 2, 0, 1.
    const auto sequence = MakeTestSequence(MakeTestSkeleton(1, {-1, -1, -1}, {2, 0, 1}), 2, 3,
                                           [](uint32_t, uint32_t b) { return Moved(float(b + 1)); });
    SetAnimationClock(0);
    KeyframeSampleLayer layer;
    layer.m_startTimeNs = 0;
    layer.m_sequence = sequence;
    layer.EvaluatePose({});
    // Each pair is a label and a destination bone. Label 7 is not in the table of three, and
    // destination 3 lies one past the three bones, where the buffer of 3 x 12 floats has no room.
    const RemapPair pairs[] = {{0, 1}, {7, 0}, {2, 2}, {1, 3}};
    // No expected result contains -1 in these places, so an entry that was never written stands
    // out. A bone takes 12 floats: nine for the rotation rows, then the translation, whose x is at
    // offset 9.
    std::vector<float> bones(3 * 12, -1.0f);
    layer.ApplyToBones({3, bones.data()}, {pairs, pairs + 4});
    const std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<float>(bones.begin(), bones.begin() + 12), identity) << "label 7 is outside the table";
    EXPECT_EQ(std::vector<float>(bones.begin() + 12, bones.begin() + 24),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, -1, 3, 0, 0}))
        << "label 0: bone 2";
    EXPECT_EQ(bones[24 + 9], 2.0f) << "label 2: bone 1";

    // Label 0 leads to bone 2 at x = 3, so the point (1, 2, 3) moves to x = 1 + 3 and its z
    // changes sign.
    const RemapPair toZero[] = {{0, 0}};
    Vector3 p{1, 2, 3};
    layer.TransformPoint(p, {toZero, toZero + 1});
    EXPECT_NEAR(p.x, 4.0f, 1e-6);
    EXPECT_NEAR(p.z, -3.0f, 1e-6);

    // 20 floats are two whole groups of 8 defaults and half of a third, so the pattern has to stop
    // in the middle of a group.
    std::vector<float> labels(20, -1.0f);
    layer.ApplyToLabels({20, labels.data()}, {pairs, pairs + 4}, LABEL_DATA_BILLBOARD);
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i], kBillboardLabelDefault[i % 8]) << i;
    // Only two floats are offered this time. The third still holds the billboard default of the
    // call before, which is why 1 is expected there.
    layer.ApplyToLabels({2, labels.data()}, {pairs, pairs + 4}, LABEL_DATA_DELTAS);
    EXPECT_EQ(labels[0], 0.0f);
    EXPECT_EQ(labels[1], 0.0f);
    EXPECT_EQ(labels[2], 1.0f) << "nothing past the destination";
    // Refilled with -1 because the earlier calls left values behind that would hide a write by the
    // unknown kind.
    std::fill(labels.begin(), labels.end(), -1.0f);
    layer.ApplyToLabels({20, labels.data()}, {pairs, pairs + 4}, 5);
    EXPECT_EQ(labels, std::vector<float>(20, -1.0f)) << "an unknown kind writes nothing";
}

// Two held poses of one skeleton at x = 0 and x = 1: the fade's x is its eased weight.
class CrossFadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The id 7 has no effect on the blend. It lets the tests recognise whose skeleton info a
        // fade hands out.
        const auto skeleton = MakeTestSkeleton(7, {-1}, {0});
        const BonePose zero = Moved(0.0f), one = Moved(1.0f);
        m_from.m_held.CopyFrom(&zero, 1, {skeleton, 0});
        m_to.m_held.CopyFrom(&one, 1, {skeleton, 0});
    }
    // The weight depends on the clock at the time of evaluation, so the clock is set first.
    // Between x = 0 and x = 1 the blended x equals the weight.
    float At(CrossFadePoseSource& fade, uint64_t clock)
    {
        SetAnimationClock(clock);
        BonePose out = kEmptyBonePose;
        fade.Evaluate(1, &out, {});
        return out.translation.x;
    }
    // m_bare is not filled in SetUp and so has no skeleton until a test gives it one.
    HeldPoseSource m_from, m_to, m_bare;
};

TEST_F(CrossFadeTest, WeightsAtTheEndsAndAlongEachCurve)
{
    const uint64_t start = 1000, duration = 400;
    // A clock of start + 100 is a quarter of the fade. Curve 0 switches at once. Curve 1 is
    // linear, and the unknown curve 7 behaves like it. Curve 2 gives 3 * 0.0625 - 2 * 0.015625 =
    // 0.15625, and curve 3 starts still more gently. One unit before the start the weight has to
    // be 0, where a wrapped unsigned difference would give 1.
    struct Case {
        int32_t curve;
        uint64_t clock;
        float expected;
    } cases[] = {
        {2, start, 0.0f},        {2, start + duration, 1.0f},  {2, start + 5 * duration, 1.0f},
        {0, start, 1.0f},        {0, start + 100, 1.0f},       {2, start + 200, 0.5f},
        {2, start + 100, 0.15625f}, {3, start + 100, 0.103515625f}, {3, start + 200, 0.5f},
        {1, start + 100, 0.25f}, {7, start + 100, 0.25f},      {2, start - 1, 0.0f},
    };
    CrossFadePoseSource fade;
    for (const Case& c : cases) {
        fade.Configure(&m_from, &m_to, start, duration, c.curve);
        EXPECT_NEAR(At(fade, c.clock), c.expected, 1e-6) << "curve " << c.curve << " at " << c.clock;
    }
    EXPECT_NEAR(CrossFadePoseSource::Ease(2, 0.25f), 0.15625f, 1e-6);
    // The curve is symmetric about its middle: 1 - 0.103515625, the value at a quarter, gives
    // 0.896484375.
    EXPECT_NEAR(CrossFadePoseSource::Ease(3, 0.75f), 0.896484375f, 1e-6);
}

TEST_F(CrossFadeTest, ASideWithoutSkeletonGivesTheOtherSide)
{
    CrossFadePoseSource fade;
    const BonePose two = Moved(2.0f);
    // Holds a pose but no skeleton. Its x of 2 differs from both other sources, so any share of it
    // in a result is visible.
    m_bare.m_held.CopyFrom(&two, 1, {});
    for (int32_t curve : {0, 1, 2}) {
        fade.Configure(&m_from, &m_bare, 0, 400, curve);
        // The last two times are at and after the end of the fade, where the weight alone would
        // select the side without a skeleton.
        for (uint64_t clock : {0u, 200u, 400u, 900u}) {
            EXPECT_NEAR(At(fade, clock), 0.0f, 1e-6) << "to without skeleton: from, curve " << curve;
        }
    }
    EXPECT_EQ(fade.GetSkeletonInfo().skeleton->id, 7u);
    fade.Configure(&m_bare, &m_to, 0, 400, 2);
    // A blend by weight would give 2 * 0.84375 + 1 * 0.15625 = 1.84375 here, so a result of 1
    // means that the side without a skeleton was left out entirely.
    EXPECT_NEAR(At(fade, 100), 1.0f, 1e-6) << "from without skeleton: to";
    EXPECT_EQ(fade.GetSkeletonInfo().skeleton->id, 7u) << "to's info when from has none";
}

TEST(PoseSourceLayerTest, SkinsTheSourceAndWritesIdentitiesAndDefaultsBeyondIt)
{
    const auto skeleton = MakeTestSkeleton(3, {-1, 0}, {1, 0});
    HeldPoseSource held;
    const BonePose poses[2] = {Moved(1.0f), Moved(2.0f)};
    held.m_held.CopyFrom(poses, 2, {skeleton, 0});
    IPoseSource* active = &held;
    PoseSourceLayer layer;
    // The layer holds the address of the pointer and not the source itself, so both active and
    // held have to stay alive while it is used.
    layer.m_source = &active;
    layer.EvaluatePose({});
    ASSERT_EQ(layer.m_skinTransforms.Count(), 2u);
    EXPECT_FALSE(layer.m_evaluated) << "the animator keeps the flag";
    // Bone 1 under bone 0: x = 2 + 1 in world space, z flipped.
    EXPECT_NEAR(layer.m_skinTransforms[1](3, 0), 3.0f, 1e-6);
    EXPECT_NEAR(layer.m_skinTransforms[1](2, 2), -1.0f, 1e-6);

    // The table maps label 0 to bone 1 and label 1 to bone 0. Label 2 has no entry, so its
    // destination is expected to get an identity.
    const RemapPair pairs[] = {{0, 0}, {2, 1}, {1, 2}};
    std::vector<float> bones(36, -1.0f);
    layer.ApplyToBones({3, bones.data()}, {pairs, pairs + 3});
    EXPECT_EQ(bones[9], 3.0f) << "label 0: bone 1";
    EXPECT_EQ(std::vector<float>(bones.begin() + 12, bones.begin() + 24),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}))
        << "label 2 is beyond the table";
    EXPECT_EQ(bones[24 + 9], 1.0f) << "label 1: bone 0";

    Vector3 p{0, 0, 1};
    // The range holds just the pair {2, 1}, whose label is outside the table. The point is left as
    // it was and can serve as input for the next call.
    layer.TransformPoint(p, {pairs + 1, pairs + 2});
    EXPECT_EQ(p.z, 1.0f) << "outside the table the point stays";
    layer.TransformPoint(p, {pairs, pairs + 1});
    EXPECT_NEAR(p.x, 3.0f, 1e-6);
    EXPECT_NEAR(p.z, -1.0f, 1e-6);

    for (int32_t kind : {0, 1}) {
        std::vector<float> labels(16, -1.0f);
        layer.ApplyToLabels({16, labels.data()}, {pairs, pairs + 3}, kind);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(labels[i], kind == 0 ? 0.0f : kBillboardLabelDefault[i % 8]) << kind << " " << i;
        }
    }

    // Reset drops the source, and the evaluation after it has to cope with the null pointer.
    // Unlike KeyframeSampleLayer, which keeps its last pose when there is nothing to sample, this
    // layer ends up with no transforms.
    layer.Reset();
    EXPECT_EQ(layer.m_source, nullptr);
    layer.EvaluatePose({});
    EXPECT_EQ(layer.m_skinTransforms.Count(), 0u) << "no source, no pose";
}

}  // namespace
}  // namespace mrv
