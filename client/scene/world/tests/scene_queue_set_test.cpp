// The scene's queue set: the walk of the nodes stamped for a view (stale subtrees skipped,
// owner-less nodes passing it on, transforms of the nodes) and the flat item list, through the
// base's RenderSubtree and RenderView hooks.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/SceneDrawContext.h"

namespace mrv {
namespace {

struct Submission {
    std::string name;
    RenderPassSlot* slots;
    SceneRenderer* renderer;
    float x;  // the transform's translation
    RenderViewDesc* view;
    EffectBlockSet* effects;
};

class LoggingEntity final : public SceneEntity {
public:
    LoggingEntity(std::string name, std::vector<Submission>& log) : m_name(std::move(name)), m_log(log) {}
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& transform, RenderViewDesc& view,
                EffectBlockSet& effects) override {
        m_log.push_back({m_name, slots, &renderer, transform(3, 0), &view, &effects});
    }

private:
    std::string m_name;
    std::vector<Submission>& m_log;
};

class SceneQueueSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        set = std::make_unique<SceneQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    }
    void TearDown() override {
        set.reset();
        // Parents first: a node unlinks its children as it goes.
        for (SceneNode* node : nodes) delete node;
        nodes.clear();
        entities.clear();
        renderer.reset();
    }
    // A node at x, stamped `stamp` in layer 3, owned by a new entity of the name (none: "").
    SceneNode* Node(SceneNode* parent, const std::string& name, int32_t stamp, float x) {
        SceneNode* node = new SceneNode(4);
        nodes.push_back(node);
        for (int32_t& tag : node->m_layerTags) tag = -5;
        node->m_layerTags[3] = stamp;
        node->SetPosition({x, 0.0f, 0.0f});
        if (!name.empty()) {
            entities.push_back(std::make_unique<LoggingEntity>(name, log));
            node->SetOwner(entities.back().get());
        }
        if (parent != nullptr) parent->AddChild(node);
        return node;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Submission& s : log) names.push_back(s.name);
        return names;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneQueueSet> set;
    std::vector<SceneNode*> nodes;
    std::vector<std::unique_ptr<LoggingEntity>> entities;
    std::vector<Submission> log;
    RenderViewDesc view;
};

TEST_F(SceneQueueSetTest, StaleSubtreesAreSkippedAndOwnerlessNodesPassTheWalkOn) {
    SceneNode* root = Node(nullptr, "", 9, 0.0f);
    SceneNode* a = Node(root, "a", 9, 1.0f);
    Node(a, "a1", 9, 2.0f);
    SceneNode* stale = Node(root, "stale", 8, 3.0f);
    Node(stale, "under-stale", 9, 4.0f);
    SceneNode* group = Node(root, "", 9, 5.0f);
    Node(group, "g1", 9, 6.0f);
    Node(group, "g2", 9, 7.0f);
    set->AddNodeTree(9, view, root, 3, renderer->EffectBlocks());
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "a1", "g1", "g2"}));
    // World transforms: a1 sits at 1 + 2, the group's children at 5 + 6 and 5 + 7.
    ASSERT_EQ(log.size(), 4u);
    const float xs[] = {1.0f, 3.0f, 11.0f, 12.0f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(log[i].x, xs[i]) << log[i].name;
        EXPECT_EQ(log[i].slots, set->Slots());
        EXPECT_EQ(log[i].renderer, renderer.get());
        EXPECT_EQ(log[i].view, &view);
        EXPECT_EQ(log[i].effects, &renderer->EffectBlocks());
    }
    // Another layer's stamps, a stale root, a view index past the stamps: nothing.
    log.clear();
    set->AddNodeTree(9, view, root, 4, renderer->EffectBlocks());
    set->AddNodeTree(10, view, root, 3, renderer->EffectBlocks());
    set->AddNodeTree(9, view, root, 10, renderer->EffectBlocks());
    set->AddNodeTree(9, view, nullptr, 3, renderer->EffectBlocks());
    EXPECT_TRUE(log.empty());
    // The base's subtree render reaches the walk with the view id as the stamp.
    set->RenderSubtree(8, 3, view, stale, renderer->EffectBlocks());
    EXPECT_EQ(Names(), (std::vector<std::string>{"stale"}));
}

TEST_F(SceneQueueSetTest, ItemListsSubmitInOrderAndAnEmptyListNothing) {
    LoggingEntity first("first", log), second("second", log);
    std::vector<SceneDrawItem> items(3);
    Matrix4x4 t1 = Matrix4x4::Translation({4.0f, 0.0f, 0.0f}), t2 = Matrix4x4::Translation({-2.0f, 0.0f, 0.0f});
    items[0].owner = &second;
    items[0].transform = &t2;
    items[1].owner = &first;
    items[1].transform = &t1;
    items[2].owner = &second;
    items[2].transform = &t1;
    set->AddItemList(items.data(), items.data(), view, nullptr, renderer->EffectBlocks());
    EXPECT_TRUE(log.empty());
    SceneDrawItemRange range{items.data(), items.data() + items.size()};
    set->RenderView(&range, view, nullptr, renderer->EffectBlocks(), false, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"second", "first", "second"}));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FLOAT_EQ(log[0].x, -2.0f);
    EXPECT_FLOAT_EQ(log[2].x, 4.0f);
    EXPECT_EQ(log[1].slots, set->Slots());
    log.clear();
    set->RenderView(nullptr, view, nullptr, renderer->EffectBlocks(), false, 0);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace mrv
