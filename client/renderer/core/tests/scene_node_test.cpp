// Scene-graph nodes: flag cells, child lists, lazy world transforms and bounds, layer tags,
// box queries, load progress, and the registry's pools.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/renderer/core/SceneNode.h"

namespace mrv {
namespace {

// The registry is made before each test body and destroyed after it, so the pool counts start from
// nothing and a test can compare Live() with absolute numbers. Nodes declared in a test body go
// out of scope before TearDown runs, so the registry outlives them.
class SceneNodeTest : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override { SceneNodeRegistry::Destroy(); }
};

// Reports a fixed weight and progress. The load state is assigned in the constructor body because
// m_loadState belongs to the base class and cannot appear in this class's initialiser list.
class Owner : public ISceneNodeOwner {
public:
    explicit Owner(uint8_t state, float weight = 0.0f, float progress = 1.0f) : m_weight(weight), m_progress(progress) {
        m_loadState = state;
    }
    float GetModelResource() const override { return m_weight; }
    float GetLoadProgress() const override { return m_progress; }

private:
    float m_weight;
    float m_progress;
};

AABB Box(Vector3 min, Vector3 max) { return AABB(min, max); }

TEST_F(SceneNodeTest, FlagCellsOfLeavesAndGroups) {
    struct Case {
        int hint;
        uint8_t cell;
    };
    // The two expected cells differ in a single bit: 0xC7 with 0x20 added is 0xE7. A hint of 1
    // sets that bit just as 8 does, so it depends on the hint being non-zero and not on its size.
    for (const Case c : {Case{0, 0xC7}, Case{1, 0xE7}, Case{8, 0xE7}}) {
        SceneNode* node = new SceneNode(c.hint);
        EXPECT_EQ(node->Flags(), c.cell) << c.hint;
        EXPECT_FALSE(node->UsesOwnFlagByte());
        for (int i = 0; i < kSceneLayerCount; ++i) {
            EXPECT_EQ(node->m_layerTags[i], -1);
            EXPECT_EQ(node->m_layerClasses[i], 0);
        }
        delete node;
    }
    // Deleting the nodes must give back both the node block and the flag cell; a cell left behind
    // would show up here.
    EXPECT_EQ(SceneNodeRegistry::NodePool()->Live(), 0u);
    EXPECT_EQ(SceneNodeRegistry::FlagPool()->Live(), 0u);
}

TEST_F(SceneNodeTest, ChildStorageGrowsOnlyBeyondItsRoom) {
    // A hint above eight is taken as the starting capacity, so the twelve children added below fit
    // without growth. The group made with 8 keeps its list off the heap until the ninth child
    // arrives and doubles the room to 16.
    SceneNode* wide = new SceneNode(12);
    EXPECT_EQ(wide->ChildCapacity(), 12u);
    SceneNode* group = new SceneNode(8);
    std::vector<SceneNode*> children;
    for (int i = 0; i < 12; ++i) {
        children.push_back(new SceneNode(0));
        wide->AddChild(children.back());
    }
    EXPECT_EQ(wide->ChildCapacity(), 12u);
    for (int i = 0; i < 8; ++i) {
        SceneNode* child = new SceneNode(0);
        group->AddChild(child);
        children.push_back(child);
    }
    EXPECT_FALSE(group->ChildrenOnHeap());
    SceneNode* ninth = new SceneNode(0);
    group->AddChild(ninth);
    EXPECT_TRUE(group->ChildrenOnHeap());
    EXPECT_EQ(group->ChildCapacity(), 16u);
    // Index 0 names a different child on each turn, since removal moves the last one into the gap.
    // Numbering the children 0 to 8, the calls take 0, 8, 7, 6 and 5 and leave 4, 1, 2, 3. The
    // capacity does not shrink with the count.
    for (int i = 0; i < 5; ++i) group->RemoveChild(group->Child(0));
    EXPECT_EQ(group->ChildCapacity(), 16u);
    EXPECT_EQ(group->ChildCount(), 4u);
    // Parents first: a parent's destructor unlinks its children, a child's does not unlink it.
    delete group;
    delete wide;
    delete ninth;
    for (SceneNode* c : children) {
        EXPECT_EQ(c->GetParent(), nullptr);
        delete c;
    }
}

TEST_F(SceneNodeTest, RemovingAChildSwapsInTheLast) {
    SceneNode parent(0);
    SceneNode a(0), b(0), c(0);
    parent.AddChild(&a);
    parent.AddChild(&b);
    parent.AddChild(&c);
    EXPECT_TRUE(parent.Flags() & NodeHasChildren);
    // The list [a, b, c] becomes [c, b]: the last child fills the hole and nothing is shifted.
    // Code that walks the children by index while removing must therefore look at the same index
    // again.
    parent.RemoveChild(&a);
    ASSERT_EQ(parent.ChildCount(), 2u);
    EXPECT_EQ(parent.Child(0), &c);
    EXPECT_EQ(parent.Child(1), &b);
    EXPECT_EQ(a.GetParent(), nullptr);
    parent.RemoveChild(&b);
    // Unlinking from the child's side has to update the parent as well: with its last child gone
    // the parent's count drops to zero and its NodeHasChildren bit is cleared.
    c.RemoveFromParent();
    EXPECT_EQ(parent.ChildCount(), 0u);
    EXPECT_FALSE(parent.Flags() & NodeHasChildren);
    // A node that is not a child still loses its parent pointer and is marked.
    SceneNode stranger(0);
    // These three calls clear the bits of 0x47, so the marks set by RemoveChild can be seen
    // afterwards. The position is asked for before the matrix because asking for it marks the
    // matrix dirty again.
    stranger.GetWorldPosition();
    stranger.GetWorldTransform();
    stranger.UpdateBounds();
    EXPECT_EQ(stranger.Flags() & 0x47, 0);
    parent.RemoveChild(&stranger);
    EXPECT_EQ(stranger.Flags() & 0x47, 0x47);
}

TEST_F(SceneNodeTest, WorldMatrixIsLocalTimesParentAndPositionIgnoresRotation) {
    SceneNode parent(8), child(0);
    parent.AddChild(&child);
    // Parent: a quarter turn about y (x -> -z), scale 2, at (10, 0, 0).
    const float h = std::sqrt(0.5f);
    // The quaternion is in x, y, z, w order. Equal y and w of sqrt(0.5) are the sine and cosine of
    // 45 degrees, half of the quarter turn wanted.
    parent.SetRotation({0, h, 0, h});
    parent.SetScale({2, 2, 2});
    parent.SetPosition({10, 0, 0});
    child.SetPosition({1, 2, 3});
    const Matrix4x4& p = parent.GetWorldTransform();
    // Rows by hand: x axis -> (0, 0, -2), y -> (0, 2, 0), z -> (2, 0, 0).
    const float wantParent[16] = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 10, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p.m[i], wantParent[i], 1e-6f) << i;
    // The child's local matrix is a translation: (1, 2, 3) x parent = (10 + 6, 4, -2).
    const Matrix4x4& c = child.GetWorldTransform();
    const float wantChild[16] = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 16, 4, -2, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(c.m[i], wantChild[i], 1e-5f) << i;
    // The position is the plain sum (10, 0, 0) + (1, 2, 3), without the parent's turn or scale,
    // and so differs from the matrix's translation row (16, 4, -2). The two calls are not
    // interchangeable under a rotated or scaled parent.
    EXPECT_EQ(child.GetWorldPosition(), Vector3(11, 2, 3));
    EXPECT_TRUE(child.Flags() & NodeTransformDirty);  // asking for the position dirties the matrix
    // Moving the parent dirties the child.
    parent.SetPosition({0, 0, 0});
    EXPECT_EQ(child.Flags() & 0x07, 0x07);
    EXPECT_NEAR(child.GetWorldTransform().m[12], 6.0f, 1e-5f);
    // The child is declared after the parent and so is destroyed first, and a child's destructor
    // does not unlink it. Without this call the parent's destructor would meet a pointer to a dead
    // node.
    parent.RemoveChild(&child);
}

TEST_F(SceneNodeTest, BoundsAreRefreshedLazily) {
    SceneNode node(0);
    node.UpdateBounds();  // no bounds: only the bit goes
    EXPECT_FALSE(node.Flags() & NodeBoundsChanged);
    EXPECT_TRUE(node.GetWorldBounds().IsEmpty());
    node.SetPosition({5, 0, 0});
    node.SetScale({2, 1, 1});
    node.SetLocalBounds(Box({-1, -1, -1}, {1, 1, 1}));
    EXPECT_EQ(node.Flags() & (NodeHasBounds | NodeBoundsChanged), NodeHasBounds | NodeBoundsChanged);
    const AABB& world = node.GetWorldBounds();
    // The scale doubles the half-extent along x to 2 around the centre at 5, which gives 3 to 7; y
    // and z keep their -1 to 1.
    EXPECT_EQ(world.min, Vector3(3, -1, -1));
    EXPECT_EQ(world.max, Vector3(7, 1, 1));
    const OrientedBox& box = node.GetOrientedBox();
    EXPECT_EQ(box.centre, Vector3(5, 0, 0));
    // The oriented box carries the scale in its axes: the first row has length 2 and is not
    // normalised.
    EXPECT_EQ(box.axes.Row(0), Vector3(2, 0, 0));
    node.ClearBounds();
    EXPECT_FALSE(node.Flags() & NodeHasBounds);
    // View depth: the world-bounds centre through the view matrix's third column.
    node.SetLocalBounds(Box({-1, -1, -1}, {1, 1, 1}));
    Matrix4x4 view;
    view(3, 2) = 4.0f;
    // The box is centred at (5, 0, 0), whose z is 0, so just the translation term 4 at (3, 2) is
    // left.
    EXPECT_FLOAT_EQ(node.UpdateViewDistance(view), 4.0f);
}

TEST_F(SceneNodeTest, SubtreeBoundsGrowOverChildPositions) {
    SceneNode group(8), a(0), b(0);
    group.AddChild(&a);
    group.AddChild(&b);
    group.UpdateSubtreeBounds(true);  // children without bounds: stays empty, still marked
    EXPECT_TRUE(group.GetLocalBounds().IsEmpty());
    EXPECT_EQ(group.Flags() & 0x47, 0x47);
    a.SetPosition({10, 0, 0});
    a.SetLocalBounds(Box({-1, -1, -1}, {1, 1, 1}));
    a.SetRotation({0, std::sqrt(0.5f), 0, std::sqrt(0.5f)});  // not applied
    b.SetPosition({0, -5, 0});
    b.SetLocalBounds(Box({0, 0, 0}, {2, 2, 2}));
    group.UpdateSubtreeBounds(false);
    // Child a covers (9, -1, -1) to (11, 1, 1) and child b (0, -5, 0) to (2, -3, 2) once each box
    // is moved by its node's position. The union takes the smaller minimum and larger maximum per
    // axis.
    EXPECT_EQ(group.GetLocalBounds().min, Vector3(0, -5, -1));
    EXPECT_EQ(group.GetLocalBounds().max, Vector3(11, 1, 2));
    EXPECT_EQ(group.GetLocalBounds().radius, -1.0f);
    group.RemoveChild(&a);
    group.RemoveChild(&b);
}

TEST_F(SceneNodeTest, LayerTagsSkipUntaggedSubtrees) {
    SceneNode root(8), tagged(8), untagged(8), belowUntagged(0);
    root.AddChild(&tagged);
    root.AddChild(&untagged);
    untagged.AddChild(&belowUntagged);
    root.m_layerTags[1] = 7;
    tagged.m_layerTags[1] = 7;
    belowUntagged.m_layerTags[1] = 7;
    // The walk selects by layer 1 and writes layer 8. The node untagged still has -1 in layer 1,
    // so the descent ends there and belowUntagged is not reached, although it carries the tag
    // itself.
    root.SetLayerTag(7, 8, 1);
    EXPECT_EQ(root.m_layerTags[8], 7);
    EXPECT_EQ(tagged.m_layerTags[8], 7);
    EXPECT_EQ(untagged.m_layerTags[8], -1);
    EXPECT_EQ(belowUntagged.m_layerTags[8], -1);
    root.SetLayerTag(9, 8, 8);  // same layer: the whole tree
    EXPECT_EQ(belowUntagged.m_layerTags[8], 9);
    root.DetachSubtree();
    EXPECT_EQ(untagged.ChildCount(), 0u);
    EXPECT_EQ(belowUntagged.GetParent(), nullptr);
}

TEST_F(SceneNodeTest, IntersectsBoxLooksPastAnUnloadedOwner) {
    Owner unloaded(0), loaded(1);
    SceneNode parent(8), child(0);
    parent.AddChild(&child);
    parent.SetOwner(&unloaded);
    parent.SetLocalBounds(Box({0, 0, 0}, {10, 10, 10}));
    const AABB query = Box({9, 9, 9}, {12, 12, 12});
    // The parent's box overlaps the query between 9 and 10, yet the answer is false: its owner's
    // load state is 0, so its own bounds do not count and the child has none yet.
    EXPECT_FALSE(parent.IntersectsBox(query));
    child.SetOwner(&loaded);
    child.SetLocalBounds(Box({10, 10, 10}, {11, 11, 11}));  // touching counts
    // The parent's box ends at 10, short of the query's 11, so the hit can come from the child
    // alone, whose maximum corner meets the query's minimum.
    EXPECT_TRUE(parent.IntersectsBox(Box({11, 11, 11}, {12, 12, 12})));
    EXPECT_FALSE(parent.IntersectsBox(Box({20, 20, 20}, {21, 21, 21})));
    parent.RemoveChild(&child);
}

TEST_F(SceneNodeTest, LoadPercentWeighsOwners) {
    SceneNode root(8), a(0), b(0);
    root.AddChild(&a);
    root.AddChild(&b);
    float weights = -1.0f;
    // With no owner in the tree the total weight is zero, and the result is 100 instead of a
    // division by zero. Starting weights at -1 shows that the output is written in this case too.
    EXPECT_EQ(root.GetLoadPercent(&weights), 100.0f);
    EXPECT_EQ(weights, 0.0f);
    // The third owner has weight 0, so its progress of 0 must not pull the average down: 6 of 11
    // stays 6 of 11, about 54.5 percent.
    Owner heavy(1, 10.0f, 0.5f), light(1, 1.0f, 1.0f), none(1, 0.0f, 0.0f);
    a.SetOwner(&heavy);
    b.SetOwner(&light);
    root.SetOwner(&none);
    // (10 x 0.5 + 1 x 1) / 11 x 100
    EXPECT_NEAR(root.GetLoadPercent(&weights), 600.0f / 11.0f, 1e-4f);
    EXPECT_EQ(weights, 11.0f);
    root.DetachSubtree();
}

TEST_F(SceneNodeTest, ExhaustedFlagPoolUsesTheOwnByte) {
    std::vector<SceneNode*> nodes;
    // One node per flag block uses up the pool, so the next node has to keep its flags in a byte
    // of its own.
    for (uint64_t i = 0; i < SceneNodeRegistry::kFlagBlocks; ++i) nodes.push_back(new SceneNode(0));
    EXPECT_EQ(SceneNodeRegistry::FlagPool()->Live(), SceneNodeRegistry::kFlagBlocks);
    SceneNode* extra = new SceneNode(1);  // also the first node from the heap
    EXPECT_TRUE(extra->UsesOwnFlagByte());
    EXPECT_EQ(extra->Flags(), 0xE7);
    EXPECT_EQ(SceneNodeRegistry::NodePool()->OverflowCount(), 1u);
    delete extra;
    // Deleting the extra node must leave this count alone: its flags did not come from the pool,
    // so no cell may be returned for them.
    EXPECT_EQ(SceneNodeRegistry::FlagPool()->Live(), SceneNodeRegistry::kFlagBlocks);
    EXPECT_EQ(SceneNodeRegistry::NodePool()->OverflowCount(), 0u);
    for (SceneNode* n : nodes) delete n;
    EXPECT_EQ(SceneNodeRegistry::FlagPool()->Live(), 0u);
}

TEST_F(SceneNodeTest, ReleaseAllDestroysLiveTreesInAnyOrder) {
    // A tree whose children sit in lower blocks than their parents.
    std::vector<SceneNode*> leaves;
    for (int i = 0; i < 20; ++i) leaves.push_back(new SceneNode(0));
    SceneNode* top = new SceneNode(8);
    // Twenty children exceed the eight that fit without the heap, so the release also has to deal
    // with a heap child list. After ReleaseAll the pointers held here are dangling and must not be
    // deleted.
    for (SceneNode* leaf : leaves) top->AddChild(leaf);
    SceneNode* root = new SceneNode(8);
    root->AddChild(top);
    EXPECT_GT(SceneNodeRegistry::NodePool()->Live(), 20u);
    SceneNodeRegistry::ReleaseAll();
    EXPECT_EQ(SceneNodeRegistry::NodePool()->Live(), 0u);
    EXPECT_EQ(SceneNodeRegistry::FlagPool()->Live(), 0u);
    SceneNodeRegistry::Destroy();
    EXPECT_FALSE(SceneNodeRegistry::Exists());
    EXPECT_EQ(SceneNodeRegistry::NodePool(), nullptr);
    // Put a registry back for the fixture's TearDown, which destroys it once more.
    SceneNodeRegistry::Create();
}

TEST_F(SceneNodeTest, SceneRootResetReplacesTheRoot) {
    SceneRoot root;
    EXPECT_TRUE(root.m_boxes[0].IsEmpty());
    EXPECT_EQ(root.Root()->Flags(), 0xE7);
    SceneNode* child = new SceneNode(0);
    root.Root()->AddChild(child);
    const SceneNode* before = root.Root();
    root.Reset();
    EXPECT_NE(root.Root(), nullptr);
    // Replacing the root unlinks the child but does not delete it, so the test still owns the node
    // and frees it below.
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(root.Root()->ChildCount(), 0u);
    (void)before;
    delete child;
}

}  // namespace
}  // namespace mrv
