// The per-layer scene walk against python3's walk (cull_reference.py) over random trees, its
// edge cases on small hand-built trees, and the sun-cascade and point-light layer tests from
// hand values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/Visibility.h"
#include "VisibilityTestSupport.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Checks SceneNode::Cull and the layer tests it calls, first over whole trees and then one call at
// a time. The fixture builds the nodes and gives each owner its node's creation index as id, so a
// walk's result can be compared as an ordered list of ids. Each walk gets a stamp, a destination
// layer and a source layer, and leaves its marks in the nodes' ten layer tags and ten layer
// classes, which later walks over the same tree can read. The random trees take their expected
// lists, tags and classes from a text file written by a script, while the small trees and direct
// calls use hand-worked numbers.
struct TestOwner : ISceneNodeOwner {
    TestOwner(int i, bool r) : id(i), ready(r) {}
    bool IsReady() const override { return ready; }
    int id;
    bool ready;
};

class Culling : public ::testing::Test {
protected:
    // Creates the registry only when the process has none. The fixture does not destroy it, so
    // several tests can run in one process.
    void SetUp() override {
        if (!SceneNodeRegistry::Exists()) SceneNodeRegistry::Create();
    }
    // Also called by hand between seeds, so the list must be cleared: otherwise the framework's
    // own call at the end would delete the same nodes again. The owners are kept until the fixture
    // itself goes, so they outlive the nodes that point to them.
    void TearDown() override {
        for (SceneNode* n : m_nodes) delete n;
        m_nodes.clear();
    }
    SceneNode* Make(bool group, int owner, const AABB* bounds, const Vector3& position = {}) {
        auto* node = new SceneNode(group ? 4 : 0);
        m_nodes.push_back(node);
        // An owner of 0 leaves the node without one, 1 gives a ready owner and 2 one that is not
        // ready. The node is already in m_nodes here, so size minus one is its own index.
        if (owner > 0) {
            m_owners.push_back(std::make_unique<TestOwner>(static_cast<int>(m_nodes.size()) - 1, owner == 1));
            node->SetOwner(m_owners.back().get());
        }
        if (bounds) node->SetLocalBounds(*bounds);
        node->SetPosition(position);
        return node;
    }
    // Keeps the walk's order, so comparing the result checks the order of emission as well as the
    // set. The cast relies on every owner in these trees being a TestOwner.
    static std::vector<int> Ids(const std::vector<VisibleItem>& items) {
        std::vector<int> ids;
        for (const VisibleItem& item : items) ids.push_back(static_cast<const TestOwner*>(item.owner)->id);
        return ids;
    }
    std::vector<SceneNode*> m_nodes;
    // Nodes hold plain pointers to these owners. Holding them by unique_ptr keeps their addresses
    // fixed while the vector grows.
    std::vector<std::unique_ptr<TestOwner>> m_owners;
};

// The world scene's plain test: the oriented box's class in the layer's byte, outside rejects.
bool PlainLayerTest(uint8_t* classes, Frustum&, const Frustum& frustum, int layer, AABB&, const OrientedBox& box) {
    const FrustumClass cls = frustum.ClassifyBox(box);
    // The class is stored before the decision, so a rejected box leaves its class behind too.
    classes[layer] = static_cast<uint8_t>(cls);
    return cls != FrustumClass::Outside;
}

// A frustum of one plane x >= 0 (the other five accept everything) and a matrix that makes
// every size 1.
Frustum HalfSpace() {
    Frustum f;
    f.planes[0] = Plane{1, 0, 0, 0};
    // With a zero normal the plane's distance is 1 at every point, whatever the box.
    for (int i = 1; i < 6; ++i) f.planes[i] = Plane{0, 0, 0, 1};
    f.matrix = Matrix4x4::Identity();
    return f;
}

// 200 random trees in eight runs of 25 (each its own test process).
class RandomTrees : public Culling, public ::testing::WithParamInterface<int> {};

// Each parameter covers 25 consecutive seeds: 0 gives seeds 1 to 25 and 7 gives 176 to 200. For
// each seed the script writes a tree with its expected results, the tree is rebuilt here, both
// walks run, and the emitted ids, tags and classes are compared.
TEST_P(RandomTrees, MatchTheReferenceWalk) {
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_cull");
    for (int seed = GetParam() * 25 + 1; seed <= GetParam() * 25 + 25; ++seed) {
        const std::string path = dir + "/tree.txt";
        int status = 0;
        test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/cull_reference.py tree " +
                             std::to_string(seed) + " 2000 " + path,
                         &status);
        ASSERT_EQ(status, 0);
        std::ifstream in(path);
        // One "walk" line. The clip box and the size matrix are read even when their flags are 0,
        // so the fields after them stay aligned; the flags only decide whether Cull gets a pointer
        // or null.
        struct Walk {
            int32_t stamp;
            int dest, source;
            bool hasClip, hasSize;
            AABB clip;
            Frustum sizeReference;
        };
        std::vector<Walk> walks;
        Frustum frustum;
        std::vector<std::vector<int>> emitted(2);
        std::vector<std::vector<int32_t>> tags;
        std::vector<std::vector<int>> classes;
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string kind;
            f >> kind;
            if (kind == "walk") {
                Walk w{};
                int clip = 0, size = 0;
                f >> w.stamp >> w.dest >> w.source >> clip >> w.clip.min.x >> w.clip.min.y >> w.clip.min.z >>
                    w.clip.max.x >> w.clip.max.y >> w.clip.max.z >> size;
                for (float& v : w.sizeReference.matrix.m) f >> v;
                w.hasClip = clip != 0;
                w.hasSize = size != 0;
                walks.push_back(w);
            } else if (kind == "frustum") {
                for (Plane& p : frustum.planes) f >> p.a >> p.b >> p.c >> p.d;
                for (float& v : frustum.matrix.m) f >> v;
            } else if (kind == "node") {
                int parent, owner, group, bounds, sizeCulled;
                Vector3 t;
                AABB box;
                f >> parent >> owner >> group >> bounds >> sizeCulled >> t.x >> t.y >> t.z >> box.min.x >> box.min.y >>
                    box.min.z >> box.max.x >> box.max.y >> box.max.z;
                SceneNode* node = Make(group != 0, owner, bounds ? &box : nullptr, t);
                node->SetSizeCulled(sizeCulled != 0);
                // Tags start from the file's values, not from a fresh node's, so a walk can meet
                // stamps that were there before it. Classes start at 0, which gives layers no walk
                // writes a known value to compare.
                for (int32_t& tag : node->m_layerTags) f >> tag;
                for (uint8_t& c : node->m_layerClasses) c = 0;
                // The parent is an index into the nodes read so far, so a parent's line must come
                // before its children's. A negative parent leaves the node unattached, and the
                // first node read is the root of both walks.
                if (parent >= 0) m_nodes[static_cast<size_t>(parent)]->AddChild(node);
            } else if (kind == "emitted") {
                int k;
                f >> k;
                for (int id; f >> id;) emitted[static_cast<size_t>(k)].push_back(id);
            } else if (kind == "tags") {
                int id;
                // The id is read only to step over it: lists are stored in line order, so the
                // lines must follow the order of the nodes. The same holds for the classes.
                f >> id;
                tags.emplace_back();
                for (int32_t t; f >> t;) tags.back().push_back(t);
            } else if (kind == "classes") {
                int id;
                f >> id;
                classes.emplace_back();
                for (int c; f >> c;) classes.back().push_back(c);
            }
        }
        ASSERT_EQ(walks.size(), 2u);
        ASSERT_FALSE(m_nodes.empty());
        // Both walks run on the same tree in file order, and the second sees the tags and classes
        // the first one left. Swapping them could change the second result.
        for (size_t k = 0; k < 2; ++k) {
            std::vector<VisibleItem> items;
            const Walk& w = walks[k];
            SceneNode::Cull(m_nodes[0], items, w.stamp, frustum, w.dest, w.source, &PlainLayerTest,
                            w.hasClip ? &w.clip : nullptr, w.hasSize ? &w.sizeReference : nullptr);
            EXPECT_EQ(Ids(items), emitted[k]) << "seed " << seed << " walk " << k;
        }
        // Compared after both walks and over all ten layers, so a write to a layer that should
        // have stayed untouched shows up as well.
        ASSERT_EQ(tags.size(), m_nodes.size());
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            EXPECT_EQ(std::vector<int32_t>(m_nodes[i]->m_layerTags, m_nodes[i]->m_layerTags + 10), tags[i])
                << "seed " << seed << " node " << i;
            EXPECT_EQ(std::vector<int>(m_nodes[i]->m_layerClasses, m_nodes[i]->m_layerClasses + 10), classes[i])
                << "seed " << seed << " node " << i;
        }
        // Stops at the first seed that fails, so the messages describe a single tree; the
        // framework then frees its nodes.
        if (HasFailure()) return;
        // Empties m_nodes for the next seed, whose root must again be at index 0 and whose ids
        // must count from 0.
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomTrees, ::testing::Range(0, 8));

TEST_F(Culling, OwnersDecideWhatIsEmittedAndWhatIsWalked) {
    const AABB box({1, -1, -1}, {2, 1, 1});
    SceneNode* root = Make(true, 0, &box);        // a group without owner: walked
    SceneNode* leafNoOwner = Make(false, 0, &box);  // never emitted
    SceneNode* leaf = Make(false, 1, &box);
    SceneNode* notReadyGroup = Make(true, 2, &box);  // walked into, not emitted
    SceneNode* inner = Make(false, 1, &box);
    SceneNode* notReadyLeaf = Make(false, 2, &box);  // dropped
    SceneNode* noBounds = Make(false, 2, nullptr);  // not ready, no bounds: tagged, children walked
    SceneNode* under = Make(false, 1, &box);
    root->AddChild(leafNoOwner);
    root->AddChild(leaf);
    root->AddChild(notReadyGroup);
    notReadyGroup->AddChild(inner);
    root->AddChild(notReadyLeaf);
    root->AddChild(noBounds);
    noBounds->AddChild(under);
    std::vector<VisibleItem> items;
    // Source and destination are the same layer, and the nodes carry no stamp 7 beforehand: such a
    // walk does not depend on earlier stamps.
    SceneNode::Cull(root, items, 7, HalfSpace(), 1, 1, &PlainLayerTest, nullptr, nullptr);
    // Creation indices in walk order: leaf is 2, inner is 4 and under is 7. Inner and under show
    // that a parent which is not emitted can still lead to children that are.
    EXPECT_EQ(Ids(items), (std::vector<int>{2, 4, 7}));
    EXPECT_EQ(root->m_layerTags[1], 7);
    EXPECT_EQ(notReadyGroup->m_layerTags[1], 7);
    EXPECT_EQ(noBounds->m_layerTags[1], 7);
    EXPECT_NE(leafNoOwner->m_layerTags[1], 7);
    EXPECT_NE(notReadyLeaf->m_layerTags[1], 7);
    EXPECT_EQ(leaf->m_layerClasses[1], static_cast<uint8_t>(FrustumClass::Inside));
    // The item points at the node's own matrix, so it is usable only while the node lives.
    EXPECT_EQ(items[0].worldMatrix, &leaf->GetWorldTransform());
    EXPECT_EQ(items[0].itemFrustum.planes[3].b, 1.0f) << "the default item frustum";
}

TEST_F(Culling, AnOutsideNodeTouchingTheClipBoxIsKept) {
    const AABB box({-3, -1, -1}, {-2, 1, 1});  // behind x >= 0
    SceneNode* root = Make(true, 1, nullptr);
    SceneNode* leaf = Make(false, 1, &box);
    root->AddChild(leaf);
    std::vector<VisibleItem> items;
    // This layer test accepts everything, so whatever is missing from the result was dropped by
    // the walk's own checks. The root has no bounds and is emitted each time.
    SceneNode::Cull(root, items, 1, HalfSpace(), 0, 0, [](uint8_t*, Frustum&, const Frustum&, int, AABB&,
                                                          const OrientedBox&) { return true; },
                    nullptr, nullptr);
    EXPECT_EQ(Ids(items), (std::vector<int>{0}));
    // The leaf's largest corner is (-2, 1, 1), exactly this box's smallest, so they share a single
    // point and that counts as touching. The next box starts at x = -1.9, which leaves a gap of
    // 0.1.
    const AABB touching({-2, 1, 1}, {5, 5, 5});
    const AABB apart({-1.9f, 1, 1}, {5, 5, 5});
    items.clear();
    SceneNode::Cull(root, items, 2, HalfSpace(), 0, 0, [](uint8_t*, Frustum&, const Frustum&, int, AABB&,
                                                          const OrientedBox&) { return true; },
                    &touching, nullptr);
    EXPECT_EQ(Ids(items), (std::vector<int>{0, 1}));
    items.clear();
    SceneNode::Cull(root, items, 3, HalfSpace(), 0, 0, [](uint8_t*, Frustum&, const Frustum&, int, AABB&,
                                                          const OrientedBox&) { return true; },
                    &apart, nullptr);
    EXPECT_EQ(Ids(items), (std::vector<int>{0}));
}

TEST_F(Culling, ADestinationLayerFollowsTheSourceLayersStamps) {
    const AABB box({1, -1, -1}, {2, 1, 1});
    SceneNode* root = Make(true, 1, &box);
    SceneNode* stamped = Make(true, 1, &box);
    SceneNode* unstamped = Make(true, 1, &box);
    SceneNode* below = Make(false, 1, &box);
    root->AddChild(stamped);
    root->AddChild(unstamped);
    unstamped->AddChild(below);
    // The lowest node gets the current stamp on purpose. Its parent holds 39 instead of 40, so
    // only the skipped parent can keep it out of the result.
    for (SceneNode* n : {root, stamped, below}) n->m_layerTags[1] = 40;
    unstamped->m_layerTags[1] = 39;
    std::vector<VisibleItem> items;
    SceneNode::Cull(root, items, 40, HalfSpace(), 5, 1, &PlainLayerTest, nullptr, nullptr);
    EXPECT_EQ(Ids(items), (std::vector<int>{0, 1}));
    EXPECT_NE(unstamped->m_layerTags[5], 40);
    EXPECT_NE(below->m_layerTags[5], 40) << "the unstamped subtree is skipped";
}

TEST_F(Culling, SizesAreCulledPerLayerAndLayerZeroKeepsEverySize) {
    // size² = |(0.01, 0.01, 0.01)|² = 3e-4 under the identity: above 0.0015² and 0, below 0.03².
    const AABB tiny({1, -0.01f, -0.01f}, {1.02f, 0.01f, 0.01f});
    SceneNode* root = Make(true, 0, nullptr);
    SceneNode* culled = Make(false, 1, &tiny);
    SceneNode* kept = Make(false, 1, &tiny);
    // The other leaf shows that size culling is on unless it is switched off; this one is exempt
    // and must survive in every layer.
    kept->SetSizeCulled(false);
    root->AddChild(culled);
    root->AddChild(kept);
    struct Case {
        int layer;
        std::vector<int> expected;
    };
    // Ids 1 and 2 are the culled and the kept leaf. Layers 0 and 1 let both through, while in
    // layers 2 and 9 a squared size of 3e-4 is under the limit of 9e-4 and only the exempt leaf
    // stays.
    for (const Case& c : {Case{0, {1, 2}}, Case{1, {1, 2}}, Case{2, {2}}, Case{9, {2}}}) {
        std::vector<VisibleItem> items;
        SceneNode::Cull(root, items, 100 + c.layer, HalfSpace(), c.layer, c.layer, &PlainLayerTest, nullptr, nullptr);
        EXPECT_EQ(Ids(items), c.expected) << "layer " << c.layer;
    }
    // A size reference replaces the walk frustum's matrix: scaled up 10 times the box passes.
    Frustum reference;
    // Only the matrix is filled in, since the planes still come from the walk frustum. Ten times
    // the scale makes the squared size 3e-4 × 100 = 0.03, well above 9e-4.
    reference.matrix = Matrix4x4::Scaling({10, 10, 10});
    std::vector<VisibleItem> items;
    SceneNode::Cull(root, items, 300, HalfSpace(), 2, 2, &PlainLayerTest, nullptr, &reference);
    EXPECT_EQ(Ids(items), (std::vector<int>{1, 2}));
}

using CullingDeathTest = Culling;

TEST_F(CullingDeathTest, AnEmptyLayerTestIsFatal) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of carrying on from a fork. The tree is therefore built again in
    // the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const AABB box({1, -1, -1}, {2, 1, 1});
    SceneNode* root = Make(true, 0, nullptr);
    root->AddChild(Make(false, 1, &box));
    std::vector<VisibleItem> items;
    EXPECT_DEATH(SceneNode::Cull(root, items, 1, HalfSpace(), 1, 1, LayerTest(), nullptr, nullptr), "layer test");
}

// --- Layer tests --------------------------------------------------------------------------

// The box frustum -10 <= x, y, z <= 10 (planes facing in).
Frustum Cube(float h) {
    // Each plane reads as a distance that is positive inside, for example -x + h >= 0 for the
    // first, so the volume runs from -h to h on each axis.
    Frustum f;
    f.planes[0] = Plane{-1, 0, 0, h};
    f.planes[1] = Plane{1, 0, 0, h};
    f.planes[2] = Plane{0, 1, 0, h};
    f.planes[3] = Plane{0, -1, 0, h};
    f.planes[4] = Plane{0, 0, -1, h};
    f.planes[5] = Plane{0, 0, 1, h};
    f.matrix = Matrix4x4::Identity();
    return f;
}

using test::Box;

TEST(LayerTests, CascadesLeaveCastersToFinerCascadesFromIndexThreeOn) {
    CascadeLayerTest test;
    test.mainView = Cube(100);
    // Straight down, with the box well inside the main view, so the view never causes a rejection
    // here and the cascade rules decide alone.
    test.sunDirection = Normalize(Vector3{0, -1, 0});
    const OrientedBox box = Box({0, 5, 0}, {1, 1, 1});
    AABB bounds;
    Frustum item;
    for (int index : {2, 3}) {
        // A cascade's layer is its index plus 2, so cascade 0 has layer 2 and cascade 3 has layer
        // 5. In the class arrays 1 means wholly inside and 2 partly inside.
        test.cascadeIndex = index;
        test.layer = index + 2;
        // Inside every finer layer: index 2 still accepts; index 3 rejects.
        uint8_t classes[10] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
        EXPECT_EQ(test(classes, item, Cube(50), test.layer, bounds, box), index == 2) << index;
        EXPECT_EQ(classes[test.layer], 1);
    }
    test.cascadeIndex = 3;
    test.layer = 5;
    {
        uint8_t classes[10] = {0, 0, 0, 2, 1, 0, 0, 0, 0, 0};  // only layer 4 holds it whole
        EXPECT_TRUE(test(classes, item, Cube(50), 5, bounds, box)) << "layer 4 is one step finer, not read";
    }
    {
        uint8_t classes[10] = {0, 0, 1, 2, 2, 0, 0, 0, 0, 0};
        EXPECT_FALSE(test(classes, item, Cube(50), 5, bounds, box)) << "layer 2 holds it whole";
    }
    {
        uint8_t classes[10] = {0, 0, 1, 2, 2, 0, 0, 0, 0, 0};
        // The box spans y from 4 to 6 and this cascade ends at 5.5, so its class is 2. The finer
        // classes are those of the rejected case before, which shows that a caster is left out
        // only if this cascade also holds it whole.
        EXPECT_TRUE(test(classes, item, Cube(5.5f), 5, bounds, box)) << "not wholly inside this cascade";
        EXPECT_EQ(classes[5], 2);
    }
    uint8_t classes[10] = {};
    // The box starts at x = 79, beyond the cascade's 50 but still inside the main view's 100, so
    // the cascade is what rejects it.
    EXPECT_FALSE(test(classes, item, Cube(50), 5, bounds, Box({80, 5, 0}, {1, 1, 1}))) << "outside the cascade";
    EXPECT_EQ(classes[5], 0);
}

TEST(LayerTests, ACasterBelowTheViewIsKeptWhenItsShadowReachesTheView) {
    // The view: y from 0 to 10 over x, z in ±10. The light travels down at 45° towards +x.
    Frustum view = Cube(10);
    view.planes[2] = Plane{0, 1, 0, 0};
    view.planes[3] = Plane{0, -1, 0, 10};
    // Both boxes lie beyond the view's side at x = -10 (the nearer one ends at -11.5) and well
    // inside the cascade's 100. Acceptance can therefore come only from the shadow's reach.
    CascadeLayerTest test;
    test.mainView = view;
    test.sunDirection = Normalize(Vector3{1, -1, 0});
    test.cascadeIndex = 0;
    test.layer = 2;
    AABB bounds;
    Frustum item;
    uint8_t classes[10] = {};
    // Centre (-20, 4, 0): t = |4 / -(-0.7071)| × 1.175 = 6.647; the capsule ends at (-15.30, -0.70, 0),
    // radius |(0.5, 0.5, 0.5)| × 0.825 = 0.714: 5.3 units short of x = -10.
    EXPECT_FALSE(test(classes, item, Cube(100), 2, bounds, Box({-20, 4, 0}, {0.5f, 0.5f, 0.5f})));
    // Centre (-12, 4, 0): the capsule ends at (-7.30, -0.70, 0), inside x >= -10 above y = -0.7 + 0.71.
    EXPECT_TRUE(test(classes, item, Cube(100), 2, bounds, Box({-12, 4, 0}, {0.5f, 0.5f, 0.5f})));
}

TEST(LayerTests, PointLightsReachObjectsWithinTheirRange) {
    RenderViewDesc view;
    view.camera.frustum = Cube(100);
    PointLightLayerTest test;
    // The test keeps a pointer to the view, so the view must stay alive for as long as the test is
    // used.
    test.view = &view;
    uint8_t classes[10] = {};
    const Frustum walk = Cube(100);
    {
        // A light inside the object's sphere: accepted with the default item frustum.
        test.position = {0.5f, 0, 0};
        test.range = 10;
        AABB bounds({-2, -2, -2}, {2, 2, 2});
        Frustum item = DefaultItemFrustum();
        EXPECT_TRUE(test(classes, item, walk, 6, bounds, Box({0, 0, 0}, {2, 2, 2})));
        EXPECT_EQ(item.planes[0].b, 1.0f);
        EXPECT_EQ(item.planes[0].a, 0.0f);
        EXPECT_NEAR(bounds.radius, std::sqrt(12.0f), 1e-5f) << "the radius cache is written";
        EXPECT_EQ(classes[6], 1);
    }
    {
        // At the light: identity basis, so the near point is C - r (0, 0, 1), r = √3 from it.
        test.position = {0, 0, 0};
        AABB bounds({-1, -1, -1}, {1, 1, 1});
        Frustum item = DefaultItemFrustum();
        // The near point is √3 = 1.732 from the light, so the ranges 1.7 and 1.8 lie just either
        // side of the limit.
        test.range = 1.7f;
        EXPECT_FALSE(test(classes, item, walk, 6, bounds, Box({0, 0, 0}, {1, 1, 1})));
        test.range = 1.8f;
        EXPECT_TRUE(test(classes, item, walk, 6, bounds, Box({0, 0, 0}, {1, 1, 1})));
    }
    {
        // 10 units away with radius √3: the near point is 8.27 from the light.
        test.position = {-10, 0, 0};
        AABB bounds({-1, -1, -1}, {1, 1, 1});
        Frustum item = DefaultItemFrustum();
        // 10 - 1.732 = 8.268, which lies between the two ranges tried here.
        test.range = 8.2f;
        EXPECT_FALSE(test(classes, item, walk, 6, bounds, Box({0, 0, 0}, {1, 1, 1}))) << "beyond the range";
        test.range = 8.4f;
        EXPECT_TRUE(test(classes, item, walk, 6, bounds, Box({0, 0, 0}, {1, 1, 1})));
        bool built = false;
        // In the default item frustum every plane is (0, 1, 0, 0), so one differing component
        // proves that the frustum was rebuilt.
        for (const Plane& p : item.planes) built = built || p.a != 0.0f || p.b != 1.0f || p.c != 0.0f || p.d != 0.0f;
        EXPECT_TRUE(built) << "the light's frustum towards the object";
        EXPECT_FALSE(item.ContainsPoint({-12, 0, 0})) << "behind the light";
    }
    // The box starts at 200, outside both the walk frustum and the camera's, which end at 100. The
    // light is still at x = -10 with a range of 8.4.
    AABB bounds({200, 200, 200}, {201, 201, 201});
    Frustum item;
    EXPECT_FALSE(test(classes, item, walk, 6, bounds, Box({200.5f, 200.5f, 200.5f}, {0.5f, 0.5f, 0.5f})));
    EXPECT_EQ(classes[6], 0);
}

class PointLightCache : public Culling {};

// Runs the point-light test through a real walk, so the radius ends up in the leaf's own world
// bounds. After a move, UpdateBounds must put back -1, which no real radius can equal; a kept
// value would describe the old bounds.
TEST_F(PointLightCache, TheRadiusCacheIsResetByTheNextBoundsUpdate) {
    const AABB box({-1, -1, -1}, {1, 1, 1});
    SceneNode* root = Make(true, 0, nullptr);
    SceneNode* leaf = Make(false, 1, &box, {3, 0, 0});
    root->AddChild(leaf);
    RenderViewDesc view;
    view.camera.frustum = Cube(100);
    PointLightLayerTest test{{0, 0, 0}, 50.0f, &view};
    std::vector<VisibleItem> items;
    SceneNode::Cull(root, items, 1, Cube(100), 6, 6, test, nullptr, nullptr);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(leaf->GetWorldBounds().radius, std::sqrt(3.0f), 1e-5f);
    leaf->SetPosition({4, 0, 0});
    leaf->UpdateBounds();
    EXPECT_EQ(leaf->GetWorldBounds().radius, -1.0f);
}

}  // namespace
}  // namespace mrv
