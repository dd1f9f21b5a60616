// The frame timing of loaded sequences and the frame-based layers over hand-built skeletons,
// frames and baked frames, with expected values worked by hand from the layers' rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/animation/BakedFrameLayer.h"
#include "client/animation/DualAnimationLayer.h"
#include "client/animation/Frame.h"
#include "client/animation/FrameLayer.h"
#include "client/animation/KeyframeSet.h"
#include "client/renderer/core/AnimationClock.h"

namespace mrv {
namespace {

constexpr uint64_t kTick = AnimationClock::kTickNs;
constexpr uint64_t kNever = AnimatorSlot::kNotStarted;

// Advances by the distance from the current reading rather than by ns, because the clock is shared
// by the tests of the process and may already stand at a later test time. The difference is
// unsigned, so for an ns behind the reading it wraps modulo 2^64.
void SetClock(uint64_t ns)
{
    AnimationClock::Create();
    AnimationClock::Advance(ns - AnimationClock::NowNs());
}

// A sequence with durations but no frames, which is enough for questions of timing.
std::shared_ptr<SequenceAnimData> Timing(const std::vector<int32_t>& durations)
{
    auto data = std::make_shared<SequenceAnimData>();
    data->SetDurations(durations);
    return data;
}

TEST(FrameTimingTest, FrameAtAndTheNextFrameRule)
{
    const auto data = Timing({3, 2, 3});  // start ticks 0, 3, 5; T = 8
    struct Case {
        uint64_t ns;
        int32_t loopBack, mode;
        uint32_t frame;
        float fraction;
    };
    // The 80000000 ns of the second case are 4 ticks: frame 1 starts at tick 3 and lasts 2, so the
    // fraction is (4 - 3) / 2. Without a loop section, times at or past tick 8 hold the last frame
    // at fraction 1. A loop-back of 2 starts the section at frame 3 - 2 = 1, and at tick 7 it has
    // no effect yet: (7 - 5) / 3.
    const Case cases[] = {
        {0, -1, 0, 0, 0.0f},
        {80000000, -1, 0, 1, 0.5f},
        {8 * kTick, -1, 0, 2, 1.0f},
        {30 * kTick, -1, 1, 2, 1.0f},
        {9 * kTick, 2, 0, 1, 0.5f},       // 3 + fmod(6, 5) = 4
        {9 * kTick, 2, 2, 2, 1.0f},       // mode 2 holds at the end
        {7 * kTick, 2, 1, 2, 2.0f / 3.0f},
        {9 * kTick, 0, 0, 2, 1.0f},       // loop-back counts outside 1..3 are no loop section
        {9 * kTick, 4, 0, 2, 1.0f},
    };
    for (const Case& c : cases) {
        const FramePosition at = data->FrameAt(c.ns, c.loopBack, c.mode);
        EXPECT_EQ(at.frame, c.frame) << c.ns << " " << c.loopBack;
        EXPECT_FLOAT_EQ(at.fraction, c.fraction) << c.ns << " " << c.loopBack;
    }
    // A loop section of no ticks holds at its start; the last frame has no length: fraction 0.
    const auto zero = Timing({3, 2, 0});
    // Loop-back 1 starts the section at frame 2, tick 5, which is also the total of 3 + 2 + 0. The
    // section length is 0, so a remainder taken by it would be no number.
    const FramePosition held = zero->FrameAt(9 * kTick, 1, 0);
    EXPECT_EQ(held.frame, 2u);
    EXPECT_EQ(held.fraction, 0.0f);
    EXPECT_EQ(SequenceAnimData().FrameAt(kTick, -1, 0).frame, 0u) << "no frames";

    // The last argument lets the last frame lead back to frame 0. A loop-back of 2 leads from
    // frame 2 to frame 1 instead, and mode 2 ends the sequence even with both given.
    EXPECT_EQ(data->NextFrame(0, -1, 0, false), 1);
    EXPECT_EQ(data->NextFrame(2, -1, 0, true), 0);
    EXPECT_EQ(data->NextFrame(2, -1, 0, false), SequenceAnimData::kNoNextFrame);
    EXPECT_EQ(data->NextFrame(2, 2, 0, false), 1);
    EXPECT_EQ(data->NextFrame(2, 2, 2, true), SequenceAnimData::kNoNextFrame);
}

// A skeleton of the given transform types, transform i moving the labels given for it.
std::shared_ptr<Skeleton> MakeSkeleton(const std::vector<TransformType>& types,
                                       const std::vector<std::vector<uint16_t>>& labels)
{
    // Takes the transform count from the types alone, so the caller must give exactly one label
    // list for each type. The bone tables and maxLabel stay at their defaults.
    auto s = std::make_shared<Skeleton>();
    s->loaded = 1;
    s->transformCount = uint32_t(types.size());
    s->transformTypes = types;
    s->labelLists = labels;
    return s;
}

// Rotation, pivot and origin reference keep their defaults; a test that needs them sets them on
// the result.
FrameTransform Entry(int32_t index, float x, float y = 0, float z = 0, uint32_t mode = 0)
{
    FrameTransform e;
    e.transformIndex = index;
    e.x = x;
    e.y = y;
    e.z = z;
    e.mode = mode;
    return e;
}

std::shared_ptr<Frame> MakeFrame(const std::shared_ptr<Skeleton>& skeleton, std::vector<FrameTransform> entries)
{
    auto f = std::make_shared<Frame>();
    f->loaded = 1;
    f->skeleton = skeleton;
    // Must be read before the entries are moved away on the next line.
    f->count = uint32_t(entries.size());
    f->entries = std::move(entries);
    return f;
}

// Frames and durations are matched by position, so both lists need the same length.
std::shared_ptr<SequenceAnimData> Frames(const std::vector<int32_t>& durations,
                                         const std::vector<std::shared_ptr<Frame>>& frames)
{
    auto data = Timing(durations);
    data->frames = frames;
    return data;
}

// Sets the slot directly. With the default start of 0 and a clock far past the sequence's end, the
// layer holds the last frame, so single-frame tests see its values unblended.
void Start(FrameLayer& layer, std::shared_ptr<SequenceAnimData> data, uint64_t start = 0)
{
    layer.m_sequence = std::move(data);
    layer.m_startTimeNs = start;
}

// The 12 floats of transform i: the tests read the x and y scale at 0 and 4 and the translation at
// 9 to 11.
const float* Bone(const PoseBuffer& pose, size_t i) { return pose.m_transforms + 12 * i; }

TEST(AnimationLayerBaseTest, PoseWritesAreBoundedAndFollowTheRemapList)
{
    PoseBuffer bb;
    // Room for 12 floats is one and a half billboard records of 8, and the half record must also
    // start with the default values.
    bb.Reserve(0, 0, 12);
    EXPECT_EQ(std::vector<float>(bb.m_billboardTransforms + 8, bb.m_billboardTransforms + 12),
              (std::vector<float>{0, 0, 1, 1}));

    FrameLayer layer;
    // Two records of each kind: 2 transforms, 2 x 4 label floats and 2 x 8 billboard floats.
    layer.m_pose.Reserve(2, 8, 16);
    layer.m_pose.m_transforms[12 + 0] = 2.0f;   // bone 1: scale x by 2 ...
    layer.m_pose.m_transforms[12 + 9] = 10.0f;  // ... and move by 10
    layer.m_pose.m_labelDeltas[4 + 3] = -0.5f;
    Vector3 p{1, 2, 3};
    layer.TransformPoint(p, {});
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f) << "no pair targets destination 0";
    // Each pair is a source in the pose, then a destination. The last pair is out of destination
    // order on purpose, to show where the bone walk stops.
    const RemapPair pairs[] = {{1, 0}, {7, 1}, {0, 5}, {1, 2}};
    p = {1, 2, 3};
    // Only the pair for destination 0 is passed: x becomes 1 x 2 + 10 = 12, and y has scale 1 and
    // no move.
    layer.TransformPoint(p, {pairs, pairs + 1});
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 2.0f);

    float bones[36];
    std::fill(std::begin(bones), std::end(bones), 7.0f);
    layer.ApplyToBones({3, bones}, {pairs, pairs + 4});
    EXPECT_EQ(bones[9], 10.0f);
    EXPECT_EQ(bones[12], 1.0f) << "source 7 lies outside the pose: the identity";
    EXPECT_EQ(bones[24], 7.0f) << "the walk ends at destination 5, before the pair for 2";

    float labels[10];
    std::fill(std::begin(labels), std::end(labels), 7.0f);
    layer.ApplyToLabels({10, labels}, {pairs, pairs + 4}, 2);
    EXPECT_EQ(labels[0], 7.0f) << "kind 2 writes nothing";
    const RemapPair labelPairs[] = {{1, 1}, {0, 2}, {3, 0}};
    // Unlike the bone walk, this one goes on after a destination that does not fit: record 2 would
    // need floats 8 to 11, yet the pair after it still writes record 0.
    layer.ApplyToLabels({10, labels}, {labelPairs, labelPairs + 3}, LABEL_DATA_DELTAS);
    EXPECT_EQ(labels[7], -0.5f);
    EXPECT_EQ(labels[3], 0.0f) << "source 3 beyond the pose: the default record";
    EXPECT_EQ(labels[8], 7.0f) << "destination 2 does not fit in 10 floats";
    float billboards[16];
    // The buffer starts unset and the one pair names destination 1, so record 0 can match only if
    // the call fills destinations without a pair as well.
    layer.ApplyToLabels({16, billboards}, {labelPairs, labelPairs + 1}, LABEL_DATA_BILLBOARD);
    EXPECT_EQ(std::vector<float>(billboards, billboards + 16),
              (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
}

TEST(FrameLayerTest, SlerpTakesTheShorterArcAndFallsBackToALinearBlend)
{
    const float h = std::sqrt(0.5f);
    // The dot product with the identity is negative, so the second quaternion is negated to (0, 0,
    // h, h), a quarter-turn about z. Half of it is a turn of 45 degrees: sin 22.5 = 0.3827 and cos
    // 22.5 = 0.9239.
    const Quaternion q = Slerp({0, 0, 0, 1}, {0, 0, -h, -h}, 0.5f);
    EXPECT_NEAR(q.z, 0.38268343f, 1e-6);
    EXPECT_NEAR(q.w, 0.92387953f, 1e-6);
    // The two are so close that the sine of their angle is no use as a divisor; the plain blend
    // gives z = 0.5 x 2e-6.
    const Quaternion near = Slerp({0, 0, 0, 1}, {0, 0, 2e-6f, 1}, 0.5f);
    EXPECT_FLOAT_EQ(near.z, 1e-6f);
    EXPECT_FLOAT_EQ(near.w, 1.0f);
}

TEST(FrameLayerTest, InterpolatesEntriesBetweenTheTwoFrames)
{
    using T = TransformType;
    const auto skeleton = MakeSkeleton({T::Translate, T::Scale, T::Alpha, T::Colour, T::BillboardScale, T::Translate},
                                       {{0}, {1}, {2}, {3}, {1}, {2}});
    // Frame 1 alone has the translation and the scale: they start from (0, 0, 0) and (1, 1, 1).
    const auto a = MakeFrame(skeleton, {Entry(2, 255), Entry(3, 64, 32, 128), Entry(5, 3, 0, 0, 2)});
    // Entry 5 goes from 3 to 9, so a held value of 3 cannot be mistaken for a blended 4.5. Alpha
    // and colour are equal in both frames, so their results show the conversion alone.
    const auto b = MakeFrame(skeleton, {Entry(0, 4), Entry(1, 3, 3, 3), Entry(2, 255), Entry(3, 64, 32, 128),
                                        Entry(4, 2, 4), Entry(5, 9)});
    SetClock(1000 * kTick);
    FrameLayer layer;
    Start(layer, Frames({4, 4}, {a, b}), 1000 * kTick - kTick);  // 1 tick in: fraction 0.25
    layer.EvaluatePose({});
    // The sizes follow from the highest label of each kind: bone transforms reach label 2, giving
    // 3 records, alpha and colour reach label 3, giving 4 x 4 floats, and billboards reach label
    // 1, giving 2 x 8.
    ASSERT_EQ(layer.m_pose.m_transformCount, 3u);
    ASSERT_EQ(layer.m_pose.m_labelDeltaCount, 16u);
    ASSERT_EQ(layer.m_pose.m_billboardCount, 16u);
    // A quarter of the way from the default 0 to 4. The scale below starts from its default 1
    // instead: 1 + 0.25 x (3 - 1) = 1.5.
    EXPECT_FLOAT_EQ(Bone(layer.m_pose, 0)[9], 1.0f);
    EXPECT_FLOAT_EQ(Bone(layer.m_pose, 1)[0], 1.5f);
    EXPECT_FLOAT_EQ(Bone(layer.m_pose, 1)[4], 1.5f);
    EXPECT_FLOAT_EQ(Bone(layer.m_pose, 2)[9], 3.0f) << "mode bit 1: no interpolation out of the entry";
    EXPECT_NEAR(layer.m_pose.m_labelDeltas[2 * 4 + 3], -8.0f, 1e-5) << "alpha 255 subtracts 8";
    EXPECT_FLOAT_EQ(layer.m_pose.m_labelDeltas[3 * 4 + 0], 1.0f);
    EXPECT_FLOAT_EQ(layer.m_pose.m_labelDeltas[3 * 4 + 1], 0.5f);
    EXPECT_FLOAT_EQ(layer.m_pose.m_labelDeltas[3 * 4 + 2], 0.5f);
    // The billboard scale lies at 2 and 3 of its record and starts from 1 as well: 1 + 0.25 x (2 -
    // 1) and 1 + 0.25 x (4 - 1).
    EXPECT_FLOAT_EQ(layer.m_pose.m_billboardTransforms[8 + 2], 1.25f);
    EXPECT_FLOAT_EQ(layer.m_pose.m_billboardTransforms[8 + 3], 1.75f);
    EXPECT_TRUE(layer.m_evaluated);

    // Keyframe-derived data: alpha 0.25 subtracts 0.75.
    const auto kd = Frames({4}, {MakeFrame(skeleton, {Entry(2, 0.25f)})});
    // An empty keyframe set will do, because its presence alone makes alpha count as a fraction,
    // with 0.25 - 1 as the result.
    kd->keyframeSet = std::make_shared<KeyframeSet>();
    FrameLayer derived;
    Start(derived, kd);
    derived.EvaluatePose({});
    EXPECT_FLOAT_EQ(derived.m_pose.m_labelDeltas[2 * 4 + 3], -0.75f);

    // Mask byte 0 against mask value 1 skips the translation of transform 0.
    TransformMask mask{{0, 1, 1, 1, 1, 1}};
    FrameLayer masked;
    masked.m_mask = &mask;
    Start(masked, Frames({4}, {b}));
    masked.EvaluatePose({});
    EXPECT_EQ(Bone(masked.m_pose, 0)[9], 0.0f);
    EXPECT_FLOAT_EQ(Bone(masked.m_pose, 1)[0], 3.0f);

    // Not started: the pose stays as it was, and the layer reports evaluated.
    masked.m_pose.m_transforms[9] = 42.0f;
    masked.m_startTimeNs = kNever;
    // Cleared so that the mark can only come from the call below, while the 42 shows that this
    // call leaves the pose alone.
    masked.m_evaluated = false;
    masked.EvaluatePose({});
    EXPECT_EQ(masked.m_pose.m_transforms[9], 42.0f);
    EXPECT_TRUE(masked.m_evaluated);

    // One frame without data is taken to be the other.
    FrameLayer missing;
    Start(missing, Frames({4, 4}, {nullptr, b}), 1000 * kTick - kTick);
    missing.EvaluatePose({});
    // A whole missing frame differs from a missing entry: here both ends are frame b and the
    // result is 4, whereas an entry missing from frame a started from 0 and gave 1.
    EXPECT_FLOAT_EQ(Bone(missing.m_pose, 0)[9], 4.0f);
}

TEST(FrameLayerTest, PivotsComeFromTheCentroidsUnderTheCurrentPose)
{
    using T = TransformType;
    // Origin over labels 0 and 1; two half-turns about z after it; an own-reference rotation.
    const auto skeleton = MakeSkeleton({T::Origin, T::Rotate, T::Rotate, T::Origin, T::Rotate},
                                       {{0, 1}, {0}, {1}, {2}, {2}});
    FrameTransform turn = Entry(1, 0);
    // With w = 0 and z = 1 this is a half-turn about z, which takes a point p to 2 x pivot - p in
    // x and y.
    turn.rotation = {0, 0, 1, 0};
    FrameTransform turn2 = turn;
    turn2.transformIndex = 2;
    FrameTransform own = turn;
    own.transformIndex = 4;
    // Names transform 3 as the origin for this rotation. Its entry carries x = 100, so a pivot
    // that wrongly took in the origin's values would show as an x of 200.
    own.originReference = 3;
    const auto frame = MakeFrame(skeleton, {Entry(0, 1), turn, turn2, Entry(3, 100), own});
    const LabelCentroid centroids[] = {{2, 0, 0, 1}, {4, 0, 0, 3}, {0, 6, 0, 2}};
    FrameLayer layer;
    Start(layer, Frames({4}, {frame}));
    layer.EvaluatePose({3, centroids});
    // Pivot (2 x 1 + 4 x 3) / 4 + 1 = 4.5 on x; a half-turn about it moves the origin to 9.
    EXPECT_NEAR(Bone(layer.m_pose, 0)[9], 9.0f, 1e-5);
    EXPECT_NEAR(Bone(layer.m_pose, 0)[0], -1.0f, 1e-6);
    // The pivot stays at 4.5 though the first turn has moved label 0 from 2 to 7. Worked out anew
    // it would be (7 x 1 + 4 x 3) / 4 + 1 = 5.75, and the result would be 11.5.
    EXPECT_NEAR(Bone(layer.m_pose, 1)[9], 9.0f, 1e-5) << "the origin's pivot carries over";
    // Its own reference: the centroid of label 2, (0, 6, 0), without the origin's values.
    EXPECT_NEAR(Bone(layer.m_pose, 2)[9], 0.0f, 1e-5);
    EXPECT_NEAR(Bone(layer.m_pose, 2)[10], 12.0f, 1e-5);
    // An origin whose labels have no centroids: (0, 0, 0) plus its values.
    EXPECT_EQ(ComputePivot(T::Origin, *skeleton, {}, layer.m_pose, 0, -1, {1, 2, 3}, {}).y, 2.0f);
}

TEST(DualAnimationLayerTest, TheMaskSplitsTransformsBetweenTheTwoSequences)
{
    using T = TransformType;
    const auto skeleton =
        MakeSkeleton({T::Translate, T::Translate, T::Translate, T::Translate, T::Colour}, {{0}, {1}, {2}, {7}, {3}});
    // The first sequence moves along x and the second along y or z, so each translation shows
    // which sequence wrote it.
    const auto first = MakeFrame(skeleton, {Entry(0, 1), Entry(1, 1), Entry(2, 1)});
    const auto second = MakeFrame(skeleton, {Entry(0, 0, 5), Entry(1, 0, 5), Entry(2, 0, 5), Entry(3, 0, 0, 2),
                                             Entry(4, 64, 0, 0)});
    SetClock(50 * kTick);
    DualAnimationLayer dual;
    // Byte 1 gives a transform to the first sequence and byte 0 to the second, so transforms 3 and
    // 4, which the first has no entries for, go to the second.
    TransformMask mask{{1, 0, 1, 0, 0}};
    dual.m_mask = &mask;
    dual.m_firstSlot.startTimeNs = 0;
    dual.m_firstSlot.sequence = Frames({4}, {first});
    dual.m_secondSlot.startTimeNs = 0;
    dual.m_secondSlot.sequence = Frames({4}, {second});
    dual.EvaluatePose({});
    // Both sequences write into the first layer's pose. The reference also serves the checks after
    // the second evaluation below.
    const PoseBuffer& pose = dual.m_first.m_pose;
    ASSERT_EQ(pose.m_transformCount, 8u) << "sized for label 7, which only the second touches";
    EXPECT_EQ(Bone(pose, 0)[9], 1.0f);
    EXPECT_EQ(Bone(pose, 0)[10], 0.0f);
    EXPECT_EQ(Bone(pose, 1)[9], 0.0f);
    EXPECT_EQ(Bone(pose, 1)[10], 5.0f);
    EXPECT_EQ(Bone(pose, 2)[9], 1.0f);
    EXPECT_EQ(Bone(pose, 7)[11], 2.0f);
    float deltas[16] = {};
    const RemapPair pair{3, 1};
    dual.ApplyToLabels({16, deltas}, {&pair, &pair + 1}, LABEL_DATA_DELTAS);
    EXPECT_EQ(deltas[4], 1.0f) << "the second sequence's colour";

    dual.Reset();
    // The sequences still play after the reset, but without the mask. The values are 1 and 5
    // rather than sums with the earlier ones, so each evaluation starts the pose afresh.
    dual.EvaluatePose({});
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Bone(pose, i)[9], 1.0f) << i;
        EXPECT_EQ(Bone(pose, i)[10], 5.0f) << "without a mask both apply to every transform";
    }
}

// Float j of each transform is x times j + 1, which is no real bone matrix but makes each position
// distinct and a blend easy to work out. The billboard records keep the defaults from Reserve, and
// the two flag counts match 8 / 4 labels and 16 / 8 billboards.
std::shared_ptr<BakedFrame> Baked(uint64_t transforms, float x, float labelValue)
{
    auto f = std::make_shared<BakedFrame>();
    f->m_pose.Reserve(transforms, 8, 16);
    for (uint64_t t = 0; t < transforms; ++t) {
        float* m = f->m_pose.m_transforms + 12 * t;
        for (int j = 0; j < 12; ++j) m[j] = x * float(j + 1);
    }
    for (uint64_t i = 0; i < 8; ++i) f->m_pose.m_labelDeltas[i] = labelValue;
    f->AllocateFlags(transforms, 2, 2);
    return f;
}

TEST(BakedFrameLayerTest, BlendsBakedFramesStraightIntoTheDestination)
{
    const auto a = Baked(4, 0.0f, 2.0f);
    const auto b = Baked(4, 4.0f, 6.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->m_transformFlags.flags) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->m_labelFlags.flags) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->m_billboardFlags.flags) % 16, 0u);
    // Set on frame a alone and on transform 3 alone, so transform 0 shows the ordinary blend
    // beside it.
    a->m_transformFlags.flags[3] = BakedFrame::kNoBlendOut;
    SetClock(200 * kTick);
    BakedFrameLayer layer;
    layer.m_sequence = Timing({4, 4});
    layer.m_sequence->bakedFrames = {a, b};
    layer.m_startTimeNs = 199 * kTick;  // fraction 0.25
    layer.EvaluatePose({});
    EXPECT_TRUE(layer.m_evaluated);
    const RemapPair pairs[] = {{0, 1}, {3, 2}, {9, 3}};
    float bones[48];
    std::fill(std::begin(bones), std::end(bones), -1.0f);
    layer.ApplyToBones({4, bones}, {pairs, pairs + 3});
    // A is all zeros and B holds 4 x (j + 1), so a quarter of the way gives j + 1.
    for (int j = 0; j < 12; ++j) EXPECT_FLOAT_EQ(bones[12 + j], float(j + 1)) << j;
    EXPECT_EQ(bones[0], -1.0f) << "both frames: destination 0 untouched";
    EXPECT_EQ(bones[24 + 11], 0.0f) << "flag bit 1 at transform 3 holds A";
    EXPECT_EQ(bones[36], 1.0f) << "source 9 is beyond both: identity blended with identity";
    float labels[12];
    // Destination 1 is 2 + 0.25 x (6 - 2) = 3. Source 3 lies beyond the two label records and
    // gives zeros. Destination 0 has no pair but is written with zeros too, whereas the bone call
    // left its destination 0 alone.
    layer.ApplyToLabels({12, labels}, {pairs, pairs + 2}, LABEL_DATA_DELTAS);
    EXPECT_EQ(std::vector<float>(labels, labels + 8), (std::vector<float>{0, 0, 0, 0, 3, 3, 3, 3}));
    EXPECT_EQ(std::vector<float>(labels + 8, labels + 12), (std::vector<float>{0, 0, 0, 0}));

    // Only A has data: destination 0 becomes the identity though no pair targets it.
    layer.m_sequence->bakedFrames = {a, nullptr};
    std::fill(std::begin(bones), std::end(bones), -1.0f);
    layer.ApplyToBones({4, bones}, {pairs, pairs + 1});
    EXPECT_EQ(bones[0], 1.0f);
    EXPECT_EQ(bones[1], 0.0f);
    EXPECT_EQ(bones[12 + 11], 0.0f);

    // Not started: identities for the bones, frame 0's label data.
    layer.m_sequence->bakedFrames = {b, a};
    layer.m_startTimeNs = kNever;
    layer.ApplyToBones({4, bones}, {pairs, pairs + 1});
    EXPECT_EQ(bones[12], 1.0f);
    EXPECT_EQ(bones[12 + 9], 0.0f);
    layer.ApplyToLabels({12, labels}, {pairs, pairs + 1}, LABEL_DATA_DELTAS);
    EXPECT_EQ(labels[4], 6.0f);

    // No frame has data: the kind's default record over the whole destination.
    layer.m_sequence->bakedFrames = {nullptr, nullptr};
    // Two and a half records, so the fill has to cover the incomplete last record up to the end of
    // the destination.
    float billboards[20];
    std::fill(std::begin(billboards), std::end(billboards), -1.0f);
    layer.ApplyToLabels({20, billboards}, {pairs, pairs + 1}, LABEL_DATA_BILLBOARD);
    EXPECT_EQ(std::vector<float>(billboards, billboards + 20),
              (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}));
}

}  // namespace
}  // namespace mrv
