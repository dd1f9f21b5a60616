// Skeletons read through the archive store from the content server, against the reference
// reader and the hand-worked reorder cases; bind-pose world matrices; the skeleton pool.
#include <gtest/gtest.h>

#include <vector>

#include "client/animation/Skeleton.h"
#include "client/animation/tests/AnimationTestSupport.h"
#include "core/math/ZFlipMatrix.h"

namespace mrv {
namespace {

using namespace test;

constexpr uint32_t kMain = 10, kSeven = 11, kTwoPoses = 12, kTwoRoots = 13, kEmpty = 14, kSmarts = 15,
                   kRootChild = 16, kParentsFirst = 17, kChildrenFirstTwoPoses = 18, kChildrenFirstFour = 19;

class SkeletonTest : public ServedAnimationTest {
protected:
    std::shared_ptr<Skeleton> Load(uint32_t group)
    {
        std::shared_ptr<PacketT> file = SkeletonFile(group);
        if (file == nullptr) return nullptr;
        std::string error;
        std::shared_ptr<Skeleton> skeleton = MakeSkeleton(group, *file, error);
        EXPECT_NE(skeleton, nullptr) << group << ": " << error;
        return skeleton;
    }
    std::vector<int32_t> Parents(const Skeleton& s, size_t pose)
    {
        std::vector<int32_t> out;
        for (const Bone& b : s.bindPoses[pose].bones) out.push_back(b.parentIndex);
        return out;
    }
    std::vector<uint32_t> Kept0(const Skeleton& s, size_t pose)
    {
        std::vector<uint32_t> out;
        for (const Bone& b : s.bindPoses[pose].bones) out.push_back(b.kept[0]);
        return out;
    }
};

TEST_F(SkeletonTest, EveryPackedSkeletonEqualsTheReferenceDecode)
{
    for (uint32_t group : {kMain, kSeven, kTwoPoses, kTwoRoots, kEmpty, kSmarts, kRootChild, kParentsFirst,
                           kChildrenFirstTwoPoses, kChildrenFirstFour}) {
        SCOPED_TRACE(group);
        const std::string key = "skeleton/" + std::to_string(group);
        ASSERT_EQ(Reference().One(key + "/refused"), 0);
        std::shared_ptr<Skeleton> s = Load(group);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->loaded, 1);
        EXPECT_EQ(s->id, group);
        std::vector<double> types;
        for (TransformType t : s->transformTypes) types.push_back(double(uint8_t(t)));
        EXPECT_EQ(types, Reference().Get(key + "/types"));
        EXPECT_EQ(s->transformCount, types.size());
        for (uint32_t j = 0; j < s->transformCount; ++j) {
            EXPECT_EQ(AsDoubles(s->labelLists[j].data(), s->labelLists[j].size()),
                      Reference().Get(key + "/labels/" + std::to_string(j)));
        }
        EXPECT_EQ(s->maxLabel, Reference().One(key + "/maxLabel"));
        std::vector<double> remap;
        for (auto [from, to] : s->boneRemap) {
            remap.push_back(from);
            remap.push_back(to);
        }
        EXPECT_EQ(remap, Reference().Get(key + "/remap"));
        EXPECT_EQ(AsDoubles(s->boneIndexList.Data(), s->boneIndexList.Count()), Reference().Get(key + "/boneIndexList"));
        EXPECT_EQ(AsDoubles(s->boneToTransform.Data(), s->boneToTransform.Count()),
                  Reference().Get(key + "/boneToTransform"));
        EXPECT_EQ(AsDoubles(s->labelToBone.Data(), s->labelToBone.Count()), Reference().Get(key + "/labelToBone"));
        EXPECT_EQ(s->boneCount, Reference().One(key + "/boneCount"));
        ASSERT_EQ(s->bindPoses.size(), Reference().One(key + "/poseCount"));
        for (size_t p = 0; p < s->bindPoses.size(); ++p) {
            ASSERT_EQ(s->bindPoses[p].bones.size(), s->boneCount);
            for (size_t b = 0; b < s->boneCount; ++b) {
                const Bone& bone = s->bindPoses[p].bones[b];
                const std::string bk = key + "/pose/" + std::to_string(p) + "/bone/" + std::to_string(b);
                EXPECT_EQ(bone.parentIndex, Reference().One(bk + "/parent")) << bk;
                EXPECT_EQ(AsDoubles(bone.kept, 3), Reference().Get(bk + "/kept")) << bk;
                ExpectNearList(AsDoubles(bone.local.m, 16), Reference().Get(bk + "/local"), 0.0, bk + " local");
                ExpectNearList(AsDoubles(bone.inverseLocal.m, 16), Reference().Get(bk + "/inverseLocal"), 1e-5,
                               bk + " inverse local");
                ExpectNearList(AsDoubles(bone.world.m, 16), Reference().Get(bk + "/world"), 1e-5, bk + " world");
                ExpectNearList(AsDoubles(bone.inverseWorld.m, 16), Reference().Get(bk + "/inverseWorld"), 1e-5,
                               bk + " inverse world");
                const Bone* parent = bone.parentIndex >= 0 ? &s->bindPoses[p].bones[size_t(bone.parentIndex)] : nullptr;
                EXPECT_EQ(bone.parent, parent) << bk;
            }
        }
    }
}

TEST_F(SkeletonTest, BonesReorderParentFirstAndParentsAreRewritten)
{
    // Parents [1, 2, 3, -1]: file bones 3, 2, 1, 0 (kept values 41, 31, 21, 11).
    std::shared_ptr<Skeleton> main = Load(kMain);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Parents(*main, 0), (std::vector<int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(Kept0(*main, 0), (std::vector<uint32_t>{41, 31, 21, 11}));
    EXPECT_EQ(main->transformTypes[5], TransformType::Rotate);  // type byte 6
    EXPECT_EQ(main->labelToBone[200], 0u);                       // a label no bone claims

    // Parents [4, 4, 5, 5, 6, 6, -1]: file bones 6, 4, 5, 2, 3, 1, 0.
    std::shared_ptr<Skeleton> seven = Load(kSeven);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(Parents(*seven, 0), (std::vector<int32_t>{-1, 0, 0, 2, 2, 1, 1}));
    const std::map<int32_t, int32_t> sevenOrder = {{6, 0}, {4, 1}, {5, 2}, {2, 3}, {3, 4}, {1, 5}, {0, 6}};
    EXPECT_EQ(seven->boneRemap, sevenOrder);

    // Parents [-1, 0, 0, 1]: file bones 0, 3, 2, 1 (translations 0, z, y, x) with a child before its parent.
    std::shared_ptr<Skeleton> first = Load(kParentsFirst);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Parents(*first, 0), (std::vector<int32_t>{-1, 3, 0, 0}));
    const Vector4 translations[4] = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
    for (size_t b = 0; b < 4; ++b) EXPECT_EQ(first->bindPoses[0].bones[b].local.Row(3), translations[b]) << b;

    // Two roots [-1, 0, -1]: the second becomes a child of bone 0.
    std::shared_ptr<Skeleton> roots = Load(kTwoRoots);
    ASSERT_NE(roots, nullptr);
    EXPECT_EQ(Parents(*roots, 0), (std::vector<int32_t>{-1, 0, 0}));
    EXPECT_EQ(roots->boneRemap.at(-1), 0);

    // Two bind poses, parents [-1, 0, 0, 2]: pose 0 reorders to file bones 0, 3, 2, 1 (kept 1, 7, 5, 3),
    // pose 1 keeps the file order (kept 2, 4, 6, 8); both get rewritten parents.
    std::shared_ptr<Skeleton> poses = Load(kTwoPoses);
    ASSERT_NE(poses, nullptr);
    ASSERT_EQ(poses->bindPoses.size(), 2u);
    EXPECT_EQ(Kept0(*poses, 0), (std::vector<uint32_t>{1, 7, 5, 3}));
    EXPECT_EQ(Kept0(*poses, 1), (std::vector<uint32_t>{2, 4, 6, 8}));
    EXPECT_EQ(Parents(*poses, 0), (std::vector<int32_t>{-1, 2, 0, 0}));
    EXPECT_EQ(Parents(*poses, 1), (std::vector<int32_t>{-1, 0, 0, 2}));
}

TEST_F(SkeletonTest, RootAndChildWorldMatrices)
{
    std::shared_ptr<Skeleton> s = Load(kRootChild);
    ASSERT_NE(s, nullptr);
    const Bone& root = s->bindPoses[0].bones[0];
    const Bone& child = s->bindPoses[0].bones[1];
    EXPECT_EQ(root.world, ZFlipMatrix);
    EXPECT_EQ(root.inverseWorld, ZFlipMatrix);
    EXPECT_EQ(child.world.Row(3), (Vector4{0, 0, -5, 1}));
    EXPECT_EQ(child.inverseWorld.Row(3), (Vector4{0, 0, -5, 1}));
}

TEST_F(SkeletonTest, LaterBindPosesOfChildrenFirstFilesLoadThroughTheirLoopingParents)
{
    // Bind poses after the first keep the file order but get the reordered parent numbers, so a
    // file that lists bones before their parents loops there. Every world is a pure translation
    // (pose 0 under the z flip); a bone's world is set to its local before its parent is
    // followed, which is what a walk back onto it reads.
    const struct {
        uint32_t group;
        size_t pose;
        std::vector<int32_t> parents;
        std::vector<Vector3> translations;
    } cases[] = {
        // Pose 0: identity root, child (0, 0, 5).
        {kChildrenFirstTwoPoses, 0, {-1, 0}, {{0, 0, 0}, {0, 0, -5}}},
        // Pose 1: L0 = (1, 0, 0), L1 = (0, 2, 0); 1 = L1 x L0, 0 = L0 x world 1.
        {kChildrenFirstTwoPoses, 1, {1, 0}, {{2, 2, 0}, {1, 2, 0}}},
        {kChildrenFirstFour, 0, {-1, 0, 1, 2}, {{0, 0, 0}, {0, 0, -1}, {0, 1, -1}, {1, 1, -1}}},
        // Pose 1: L = (1, 0, 0), (0, 1, 0), (0, 0, 1), (2, 0, 0); 1 = L1 x L1, 0 = L0 x world 1,
        // 2 = L2 x world 0, 3 = L3 x world 0.
        {kChildrenFirstFour, 1, {1, 1, 0, 0}, {{1, 2, 0}, {0, 2, 0}, {1, 2, 1}, {3, 2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " pose " << c.pose);
        std::shared_ptr<Skeleton> s = Load(c.group);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->loaded, 1);
        ASSERT_EQ(s->bindPoses.size(), 2u);
        EXPECT_EQ(Parents(*s, c.pose), c.parents);
        const Matrix4x4 turn = c.pose == 0 ? ZFlipMatrix : Matrix4x4::Identity();
        for (size_t b = 0; b < c.translations.size(); ++b) {
            const Bone& bone = s->bindPoses[c.pose].bones[b];
            const Vector3 t = c.translations[b];
            Matrix4x4 world = turn;
            world.SetRow(3, {t.x, t.y, t.z, 1});
            Matrix4x4 inverse = turn;
            inverse.SetRow(3, {-t.x, -t.y, c.pose == 0 ? t.z : -t.z, 1});
            EXPECT_EQ(bone.world, world) << b;
            EXPECT_EQ(bone.inverseWorld, inverse) << b;
            EXPECT_EQ(bone.parent, c.parents[b] < 0 ? nullptr : &s->bindPoses[c.pose].bones[size_t(c.parents[b])]) << b;
        }
    }
}

TEST_F(SkeletonTest, EmptySkeletonSmartLabelsAndShortIndexList)
{
    std::shared_ptr<Skeleton> empty = Load(kEmpty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->transformCount, 0u);
    EXPECT_EQ(empty->boneCount, 0u);
    EXPECT_EQ(empty->maxLabel, 0u);
    ASSERT_EQ(empty->labelToBone.Count(), 1u);
    EXPECT_EQ(empty->labelToBone[0], 0u);
    EXPECT_EQ(empty->boneToTransform.Count(), 0u);

    // Counts 0, 80 05, 0, 01; the five labels 7F, 05, FF FF, 81 00, 0A.
    std::shared_ptr<Skeleton> smarts = Load(kSmarts);
    ASSERT_NE(smarts, nullptr);
    EXPECT_EQ(smarts->labelLists[1], (std::vector<uint16_t>{127, 5, 32767, 256, 10}));
    EXPECT_EQ(smarts->maxLabel, 32767u);
    EXPECT_EQ(smarts->labelToBone.Count(), 32768u);
    // Two origins, one index-list entry: only the first origin's bone (1) is set.
    EXPECT_EQ(AsDoubles(smarts->boneToTransform.Data(), smarts->boneToTransform.Count()),
              (std::vector<double>{0, 0}));
    EXPECT_EQ(smarts->boneIndexList.Count(), 1u);
}

TEST_F(SkeletonTest, MalformedFilesAreRefusedWithTheirReason)
{
    const struct {
        uint32_t group;
        const char* reason;
    } cases[] = {
        {20, "close a cycle"},
        {21, "cut in the bones"},
        {22, "negative index-list length"},
        {23, "bone 0 names parent 3"},
        {24, "32768 or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(Reference().One("skeleton/" + std::to_string(c.group) + "/refused"), 1);
        std::shared_ptr<PacketT> file = SkeletonFile(c.group);
        ASSERT_NE(file, nullptr);
        std::string error;
        EXPECT_EQ(MakeSkeleton(c.group, *file, error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Every cut of a good file is refused too.
    std::shared_ptr<PacketT> good = SkeletonFile(kMain);
    ASSERT_NE(good, nullptr);
    for (size_t size = 0; size < good->Size(); ++size) {
        PacketT cut(size);
        if (size != 0) std::memcpy(cut.Data(), good->Data(), size);
        Skeleton s;
        std::string error;
        EXPECT_FALSE(Skeleton::Decode(s, kMain, cut, &error)) << size;
        EXPECT_EQ(s.loaded, 0);
    }
}

TEST(BoneTest, ComputeWorldComputesParentsFirstAndOnce)
{
    Bone bones[2];
    bones[0].local = Matrix4x4::Translation({1, 2, 3});
    bones[1].local = Matrix4x4::Translation({0, 0, 5});
    bones[1].parentIndex = 0;
    bones[1].parent = &bones[0];
    Bone::ComputeWorld(bones[1]);
    EXPECT_EQ(bones[0].world.Row(3), (Vector4{1, 2, -3, 1}));
    EXPECT_EQ(bones[1].world.Row(3), (Vector4{1, 2, -8, 1}));
    EXPECT_EQ(bones[1].inverseWorld.Row(3), (Vector4{-1, -2, -8, 1}));
    bones[0].local = Matrix4x4::Translation({9, 9, 9});
    Bone::ComputeWorld(bones[1]);
    EXPECT_EQ(bones[1].world.Row(3), (Vector4{1, 2, -8, 1}));
}

TEST(BoneTest, ComputeWorldEndsOnParentLoops)
{
    // Each bone's world is its local until computed; the walk stops on a bone it has passed.
    // Identity locals leave every world the identity, which never counts as computed.
    const struct {
        Vector3 a, b;
        Vector3 worldA, worldB;
    } cases[] = {
        {{1, 0, 0}, {0, 2, 0}, {2, 2, 0}, {1, 2, 0}},  // b = Lb x La, a = La x world b
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // a's identity local never counts as computed, so the walk passes a twice and stops at b:
        // b = Lb x (La x Lb), a = La x world b.
        {{0, 0, 0}, {0, 3, 0}, {0, 6, 0}, {0, 6, 0}},
    };
    for (const auto& c : cases) {
        Bone bones[2];
        bones[0].local = Matrix4x4::Translation(c.a);
        bones[1].local = Matrix4x4::Translation(c.b);
        bones[0].parentIndex = 1;
        bones[0].parent = &bones[1];
        bones[1].parentIndex = 0;
        bones[1].parent = &bones[0];
        Bone::ComputeWorld(bones[0]);
        Bone::ComputeWorld(bones[1]);
        EXPECT_EQ(bones[0].world.Row(3), (Vector4{c.worldA.x, c.worldA.y, c.worldA.z, 1}));
        EXPECT_EQ(bones[1].world.Row(3), (Vector4{c.worldB.x, c.worldB.y, c.worldB.z, 1}));
    }
    Bone self;
    self.parentIndex = 0;
    self.parent = &self;
    Bone::ComputeWorld(self);
    EXPECT_EQ(self.world, Matrix4x4::Identity());
}

TEST(SkeletonPoolTest, The257thLiveSkeletonComesFromTheHeap)
{
    // (Builds with plain pools, for the sanitizers, take every unit from the heap.)
    SharedObjectPool<Skeleton>& pool = SkeletonPool();
    ASSERT_EQ(pool.Capacity(), 256);
    ASSERT_EQ(pool.PooledLive(), 0);
    std::vector<std::shared_ptr<Skeleton>> live;
    for (int i = 0; i < 256; ++i) live.push_back(pool.Create());
    const bool plain = SharedObjectPool<Skeleton>::kPlain;
    EXPECT_EQ(pool.PooledLive(), plain ? 0 : 256);
    const int64_t heapBefore = pool.HeapLive();
    std::shared_ptr<Skeleton> extra = pool.Create();
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.InPool(live.back().get()), !plain);
    EXPECT_EQ(pool.HeapLive(), heapBefore + 1);
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    live.clear();
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), 0);
}

}  // namespace
}  // namespace mrv
