// Sampling loaded keyframe sets into bone poses and baking them into frames, against the
// reference evaluator at 50 times per set; label transforms on hand-computed matrices.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "client/animation/KeyframeSet.h"
#include "client/animation/tests/AnimationTestSupport.h"

namespace mrv {
namespace {

using namespace test;

// Samples loaded keyframe sets at given times and checks both outputs, bone poses from SampleBones
// and frame entries from BakeFrame, against reference lists. Loaded ticks a set until it has
// loaded or failed, and PoseValues flattens poses into the order the reference uses. Callers make
// a cache table from the set before they sample it. The label tests at the end need no served
// content: they call ApplyTransformToLabels on small matrices whose results can be worked out by
// hand.
class KeyframeSamplingTest : public ServedAnimationTest {
protected:
    std::unique_ptr<KeyframeSet> Loaded(uint32_t group)
    {
        auto set = std::make_unique<KeyframeSet>(group, Store(), Archive(Skeleton::kArchive),
                                                 Archive(KeyframeSet::kArchive));
        // Failure also ends the wait, and a set without a skeleton is still returned, because
        // ASSERT cannot be used in a function with a return value. Callers therefore assert the
        // skeleton before they use the set.
        EXPECT_TRUE(TickUntil([&] { return KeyframeSet::Load(*set) || set->failed != 0; }));
        EXPECT_NE(set->skeleton, nullptr) << group;
        return set;
    }
    static std::vector<double> PoseValues(const std::vector<BonePose>& poses)
    {
        std::vector<double> out;
        for (const BonePose& p : poses) {
            for (float v : {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w, p.translation.x, p.translation.y,
                            p.translation.z, p.translation.w, p.scale.x, p.scale.y, p.scale.z, p.scale.w}) {
                out.push_back(v);
            }
        }
        return out;
    }
};

TEST_F(KeyframeSamplingTest, SampleBonesAndBakeFrameAgreeWithTheReferenceAtFiftyTimes)
{
    for (uint32_t group : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(group);
        const std::string key = "keyframes/" + std::to_string(group);
        std::unique_ptr<KeyframeSet> set = Loaded(group);
        ASSERT_NE(set->skeleton, nullptr);
        const uint32_t bones = uint32_t(set->skeleton->bindPoses[set->bindPose].bones.size());
        const std::vector<double>& times = Reference().Get(key + "/sampleTimes");
        ASSERT_EQ(times.size(), 50u);
        // Each table lives through all 50 times, so reuse of cached segments is tested too.
        // Sampling and baking have separate tables, so neither can lean on what the other left
        // behind.
        CurveCacheTable sampleCaches = set->MakeCaches();
        CurveCacheTable bakeCaches = set->MakeCaches();
        // One frame is baked over again for every time, so entries left from an earlier bake would
        // show up in the count or the values.
        Frame frame;
        for (size_t i = 0; i < times.size(); ++i) {
            const float t = float(times[i]);
            const std::string tk = key + "/sample/" + std::to_string(i);
            std::vector<BonePose> poses(bones);
            set->SampleBones(bones, poses.data(), sampleCaches, t);
            ExpectNearList(PoseValues(poses), Reference().Get(tk), 1e-4, tk + " at " + std::to_string(t));

            set->BakeFrame(frame, set->skeleton, bakeCaches, t);
            EXPECT_EQ(frame.loaded, 1);
            EXPECT_EQ(frame.skeleton, set->skeleton);
            const std::string bk = key + "/bake/" + std::to_string(i) + "/entry/";
            // The reference stores no entry count, so keys are probed from 0 until one is absent:
            // entries 0, 1 and 2 give 3.
            uint32_t expected = 0;
            while (Reference().Has(bk + std::to_string(expected))) ++expected;
            ASSERT_EQ(frame.count, expected) << t;
            for (uint32_t e = 0; e < frame.count; ++e) {
                ExpectNearList(EntryValues(frame.entries[e]), Reference().Get(bk + std::to_string(e)), 1e-4,
                               bk + std::to_string(e) + " at " + std::to_string(t));
            }
        }
    }
}

TEST_F(KeyframeSamplingTest, RestPosesOfBonesWithoutCurves)
{
    // Main set, bone 2: a quarter turn about x, its rotate transform without curves: the rest
    // angles' rotation, in the gimbal case (z = 0): x = pi/2, y = atan2(0, 1), z = 0.
    std::unique_ptr<KeyframeSet> main = Loaded(0);
    ASSERT_NE(main->skeleton, nullptr);
    CurveCacheTable caches = main->MakeCaches();
    std::vector<BonePose> poses(4);
    main->SampleBones(4, poses.data(), caches, 3.0f);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(poses[2].rotation.x, h, 1e-6);
    EXPECT_NEAR(poses[2].rotation.y, 0.0f, 1e-6);
    EXPECT_NEAR(poses[2].rotation.z, 0.0f, 1e-6);
    // A quaternion and its negative are the same rotation, so (h, 0, 0, -h) equals (-h, 0, 0, h).
    // Checking x and w separately also fixes which of the two signs is produced.
    EXPECT_NEAR(poses[2].rotation.w, -h, 1e-6);

    // Two-pose set, bone 0: its origin is followed by the next origin: the identity pose.
    std::unique_ptr<KeyframeSet> poses2 = Loaded(2);
    ASSERT_NE(poses2->skeleton, nullptr);
    CurveCacheTable caches2 = poses2->MakeCaches();
    std::vector<BonePose> out(4);
    poses2->SampleBones(4, out.data(), caches2, 12.5f);
    // Exact comparison is right here, as the identity pose involves no arithmetic. The fourth
    // component is 0 for translation but 1 for scale.
    EXPECT_EQ(out[0].rotation, (Quaternion{0, 0, 0, 1}));
    EXPECT_EQ(out[0].translation, (Vector4{0, 0, 0, 0}));
    EXPECT_EQ(out[0].scale, (Vector4{1, 1, 1, 1}));
}

// Label matrices: the 3 x 3 part by rows, then the translation.
using LabelMatrix = std::array<float, 12>;

// An unturned, unscaled label at position t; the tests start from these, so any change in the
// first nine values comes from the transform.
LabelMatrix Identity(const Vector3& t)
{
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, t.x, t.y, t.z};
}

void ExpectMatrix(const LabelMatrix& actual, const LabelMatrix& expected, const char* what)
{
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " [" << i << "]";
}

TEST(LabelTransformsTest, TranslateRotateAndScaleAboutThePivot)
{
    const Vector3 pivot{1, 2, 3};
    const std::vector<uint16_t> labels = {0, 2};
    const Vector3 none{};
    // The matrices lie one after another, 12 floats each, so the pointer to the first and a count
    // describe them all. Label 0 sits on the pivot, label 1 is left out of the list, and label 2
    // is 2 away along x.
    std::vector<LabelMatrix> m = {Identity(pivot), Identity({5, 0, 0}), Identity({3, 2, 3})};

    // A quarter turn about z from sines and cosines (sz = 1, cz = 0): rows [0, 1, 0], [-1, 0, 0], [0, 0, 1].
    EXPECT_TRUE(ApplyTransformToLabels(TransformType::Rotate, labels, {0, 0, 1}, {1, 1, 0}, {}, false, pivot,
                                       m[0].data(), 3));
    ExpectMatrix(m[0], {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3}, "rotated at the pivot");
    ExpectMatrix(m[1], Identity({5, 0, 0}), "label 1 is not listed");
    // (3, 2, 3) - pivot = (2, 0, 0), turned to (0, 2, 0), plus the pivot.
    ExpectMatrix(m[2], {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 4, 3}, "rotated about the pivot");

    // The same turn from its quaternion (0, 0, sin 45, cos 45) undoes nothing but repeats it.
    std::vector<LabelMatrix> q = {Identity({3, 2, 3})};
    const float h = std::sqrt(0.5f);
    // The flag set to true selects the quaternion; the sines and cosines are passed as zeros,
    // which would not give this turn. A quarter turn uses half its angle, hence sin 45 and cos 45.
    EXPECT_TRUE(ApplyTransformToLabels(TransformType::Rotate, {0}, none, none, {0, 0, h, h}, true, pivot, q[0].data(),
                                       1));
    ExpectMatrix(q[0], {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 4, 3}, "quaternion turn");

    std::vector<LabelMatrix> s = {Identity({3, 2, 3})};
    EXPECT_TRUE(ApplyTransformToLabels(TransformType::Scale, {0}, {2, 3, 4}, none, {}, false, pivot, s[0].data(), 1));
    // The offset from the pivot is scaled and the pivot added back: (3, 2, 3) - (1, 2, 3) = (2, 0,
    // 0), times (2, 3, 4) is (4, 0, 0), giving (5, 2, 3).
    ExpectMatrix(s[0], {2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 2, 3}, "scaled about the pivot");

    std::vector<LabelMatrix> t = {Identity({3, 2, 3})};
    EXPECT_TRUE(ApplyTransformToLabels(TransformType::Translate, {0}, {1, -1, 0.5f}, none, {}, false, pivot,
                                       t[0].data(), 1));
    // The pivot plays no part in a translation: (3, 2, 3) + (1, -1, 0.5) = (4, 1, 3.5).
    ExpectMatrix(t[0], Identity({4, 1, 3.5f}), "translated");
}

TEST(LabelTransformsTest, LabelsPastTheMatricesAndOtherTypesChangeNothing)
{
    std::vector<LabelMatrix> m = {Identity({1, 1, 1}), Identity({2, 2, 2})};
    const std::vector<LabelMatrix> before = m;
    // With two matrices the valid labels are 0 and 1, so 2 is the first one past the end. The call
    // still returns true: the answer tells whether the type is handled, not whether a label
    // changed.
    EXPECT_TRUE(ApplyTransformToLabels(TransformType::Translate, {2, 7}, {9, 9, 9}, {}, {}, false, {}, m[0].data(), 2));
    EXPECT_EQ(m, before);
    for (TransformType type : {TransformType::Alpha, TransformType::Origin, TransformType::Colour,
                               TransformType::BillboardTranslate, TransformType::BillboardRotate,
                               TransformType::BillboardScale}) {
        // Here both labels are valid and the values are not neutral, so unchanged matrices can
        // only come from the type being turned down.
        EXPECT_FALSE(ApplyTransformToLabels(type, {0, 1}, {9, 9, 9}, {1, 1, 1}, {}, false, {}, m[0].data(), 2));
        EXPECT_EQ(m, before);
    }
}

}  // namespace
}  // namespace mrv
