// The keyframe sample layer on the packed keyframe sets, sampled per tick: skinning matrices at
// 40 clock times under a hold and a loop setting against skinning_reference.py; and skinning of
// a bind pose whose decode puts a child before its parent.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/KeyframeSampleLayer.h"
#include "client/animation/tests/AnimationTestSupport.h"
#include "client/renderer/core/AnimationClock.h"

namespace mrv {
namespace {

using namespace test;

// Runs the layer on sequences sampled in advance and compares its matrices with a second,
// script-made reference. SampledSequence loads a keyframe set and stores one pose list per tick;
// the layer then picks its pose from those samples by the animation clock. SetClock destroys and
// recreates that global clock before advancing it, so no time carries over from the check before.
// The last test needs no clock or layer: it passes poses straight to the matrix builders, once in
// decoded order and once with parents first.
void SetClock(uint64_t ns)
{
    AnimationClock::Destroy();
    AnimationClock::Create();
    AnimationClock::Advance(ns);
}

// Flattens in storage order, 16 values per matrix, so element k of bone b lies at b * 16 + k. The
// reference lists use the same layout, which the label check below indexes directly.
std::vector<double> MatrixValues(const Array<Matrix4x4>& matrices)
{
    std::vector<double> out;
    for (const Matrix4x4& m : matrices) {
        for (float v : m.m) out.push_back(v);
    }
    return out;
}

class KeyframeSampleLayerTest : public ServedAnimationTest {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base class's one, so the base setup has to be called by name,
        // and first. The script then runs once for the whole suite, not once per test.
        ServedAnimationTest::SetUpTestSuite();
        int status = 0;
        const std::string text = RunCommand(std::string(MRV_PYTHON) + " " MRV_ANIMATION_TESTS
                                            "/skinning_reference.py " MRV_ANIMATION_FIXTURES,
                                            &status);
        ASSERT_EQ(status, 0) << text;
        s_skinning = std::make_unique<AnimationReference>();
        ASSERT_TRUE(s_skinning->Parse(text));
    }
    static void TearDownTestSuite()
    {
        s_skinning.reset();
        ServedAnimationTest::TearDownTestSuite();
    }

    // The keyframe set of a group as a loaded sequence, sampled at ticks 0 to its end tick.
    std::shared_ptr<SequenceAnimData> SampledSequence(uint32_t group)
    {
        auto set = std::make_shared<KeyframeSet>(group, Store(), Archive(Skeleton::kArchive),
                                                 Archive(KeyframeSet::kArchive));
        // A failed load ends the wait as well, so this passes in both cases; the skeleton check on
        // the next line is what catches the failure.
        EXPECT_TRUE(TickUntil([&] { return KeyframeSet::Load(*set) || set->failed != 0; }));
        if (set->skeleton == nullptr) return nullptr;
        auto sequence = std::make_shared<SequenceAnimData>();
        sequence->keyframeSet = set;
        const size_t bones = set->skeleton->bindPoses[set->bindPose].bones.size();
        CurveCacheTable caches = set->MakeCaches();
        // The end tick is included, so an endTick of 10 gives 11 samples and a sample's index is
        // its tick. One cache table serves all ticks of the sequence.
        for (uint32_t tick = 0; tick <= set->endTick; ++tick) {
            sequence->samples.emplace_back(bones);
            set->SampleBones(uint32_t(bones), sequence->samples.back().data(), caches, float(tick));
        }
        return sequence;
    }

    static inline std::unique_ptr<AnimationReference> s_skinning;
};

TEST_F(KeyframeSampleLayerTest, SkinningOfEveryPackedSetAgreesWithTheReferenceAtFortyClockTimes)
{
    for (uint32_t group : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(group);
        std::shared_ptr<SequenceAnimData> sequence = SampledSequence(group);
        ASSERT_NE(sequence, nullptr);
        const std::string key = "skin/" + std::to_string(group);
        const std::vector<double>& labelToBone = s_skinning->Get(key + "/labelToBone");
        for (int setting = 0; setting < 2; ++setting) {
            const std::string sk = key + "/" + std::to_string(setting);
            const std::vector<double>& setup = s_skinning->Get(sk + "/setup");
            ASSERT_EQ(setup.size(), 4u);
            KeyframeSampleLayer layer;
            layer.m_startTimeNs = uint64_t(setup[0]);
            layer.m_loopBackFrames = int32_t(setup[1]);
            layer.m_mode = int32_t(setup[2]);
            layer.m_wrapToStart = uint8_t(setup[3]);
            layer.m_sequence = sequence;
            const std::vector<double>& clocks = s_skinning->Get(sk + "/clocks");
            ASSERT_EQ(clocks.size(), 40u);
            for (size_t i = 0; i < clocks.size(); ++i) {
                SetClock(uint64_t(clocks[i]));
                // The layer is reused for all 40 times. Without clearing the flag, the assertion
                // after EvaluatePose would pass on the previous time's evaluation.
                layer.m_evaluated = false;
                layer.EvaluatePose({});
                ASSERT_TRUE(layer.m_evaluated);
                const std::vector<double>& expected = s_skinning->Get(sk + "/" + std::to_string(i));
                ExpectNearList(MatrixValues(layer.m_skinTransforms), expected, 1e-4, sk + "/" + std::to_string(i));

                // Every label through the label-to-bone table, as 3 x 4 transforms.
                std::vector<RemapPair> pairs;
                for (size_t l = 0; l < labelToBone.size(); ++l) pairs.push_back({uint16_t(l), uint16_t(l)});
                // The fill value -7 makes a label that ApplyToBones leaves unwritten fail the
                // comparison, where a zero could pass for a real element.
                std::vector<float> bones(labelToBone.size() * 12, -7.0f);
                layer.ApplyToBones({labelToBone.size(), bones.data()}, {pairs.data(), pairs.data() + pairs.size()});
                for (size_t l = 0; l < labelToBone.size(); ++l) {
                    const size_t b = size_t(labelToBone[l]);
                    for (int r = 0; r < 4; ++r) {
                        for (int c = 0; c < 3; ++c) {
                            // Drops the fourth column of each 4 x 4 matrix and keeps all four
                            // rows, the last being the translation. For label 1 on bone 2, row 3,
                            // column 0, bones[12 + 9] is compared with expected[32 + 12].
                            ASSERT_NEAR(bones[l * 12 + 3 * r + c], expected[b * 16 + 4 * r + c], 1e-4) << l;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(KeyframeSampleLayerTest, AChildStoredBeforeItsParentSkinsAsTheSameHierarchyListedParentsFirst)
{
    // File parents [-1, 0, 0, 1] decode to the bones 0, 3, 2, 1 with parents [-1, 3, 0, 0].
    std::string error;
    std::shared_ptr<PacketT> file = SkeletonFile(17);
    ASSERT_NE(file, nullptr);
    std::shared_ptr<Skeleton> skeleton = MakeSkeleton(17, *file, error);
    ASSERT_NE(skeleton, nullptr) << error;
    const BindPose& decoded = skeleton->bindPoses[0];
    ASSERT_EQ(decoded.bones.size(), 4u);
    ASSERT_EQ(decoded.bones[1].parentIndex, 3) << "the fixture puts a child before its parent";

    // The same bones listed parents first: position i holds decoded bone order[i].
    const uint32_t order[4] = {0, 3, 2, 1};
    uint32_t position[4] = {};
    // Inverts order, so that parent indices can be translated to the new list. Decoded bone 1 has
    // parent 3; it moves to position 3 and its parent to position 1, hence the parentIndex of 1
    // asserted for listed.bones[3] below.
    for (uint32_t i = 0; i < 4; ++i) position[order[i]] = i;
    BindPose listed;
    for (uint32_t i = 0; i < 4; ++i) {
        Bone bone = decoded.bones[order[i]];
        // The copied parent link belongs to the decoded pose, not to this list, so it is cleared
        // and parentIndex alone describes the hierarchy.
        bone.parent = nullptr;
        bone.parentIndex = bone.parentIndex == -1 ? -1 : int32_t(position[bone.parentIndex]);
        listed.bones.push_back(bone);
    }
    ASSERT_EQ(listed.bones[3].parentIndex, 1);

    std::vector<BonePose> poses(4), listedPoses(4);
    for (uint32_t b = 0; b < 4; ++b) {
        // Every bone gets its own angle, 0.3 to 0.9, and its own translation and scale, so mixing
        // up two bones changes the result. The axis has unit length: 0.36 + 0.64 = 1.
        const float a = 0.3f + 0.2f * float(b);
        poses[b].rotation = Quaternion::FromAxisAngle(Vector3{0.6f, 0.0f, 0.8f}, a);
        poses[b].translation = {float(b), 1.0f - float(b), 0.5f * float(b), 1.0f};
        poses[b].scale = {1.0f + 0.1f * float(b), 1.0f, 0.9f, 1.0f};
    }
    for (uint32_t i = 0; i < 4; ++i) listedPoses[i] = poses[order[i]];

    Array<Matrix4x4> skin, listedSkin;
    BuildSkinningMatrices(skin, poses.data(), 4, decoded);
    BuildSkinningMatrices(listedSkin, listedPoses.data(), 4, listed);
    for (uint32_t i = 0; i < 4; ++i) {
        for (int k = 0; k < 16; ++k) {
            EXPECT_NEAR(listedSkin[i].m[k], skin[order[i]].m[k], 1e-5) << "bone " << order[i] << " [" << k << "]";
        }
    }
    // The child's world matrix is its local matrix times its parent's, never a zero matrix.
    Matrix4x4 world[4];
    BuildBoneWorldMatrices(world, poses.data(), 4, decoded);
    // Follows bone 1 to its parent 3 and on to the root 0, with the local matrix on the left at
    // each step. Bone 3 comes later in the list, so a single pass in index order would use its
    // matrix before it was built.
    const Matrix4x4 expected = BonePoseMatrix(poses[1]) * (BonePoseMatrix(poses[3]) * BonePoseMatrix(poses[0]));
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(world[1].m[k], expected.m[k], 1e-5) << k;
}

}  // namespace
}  // namespace mrv
