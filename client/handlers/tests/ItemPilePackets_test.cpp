// Item piles from the loopback game server's ground-item packets: adds (the one for others
// skips the local player), a quantity change that re-sorts on the next tick, removals that
// promote the next drawn item or empty a pile, and an add outside the loaded area.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "client/config/records/ObjType.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv {
namespace {

using test::WorldPacketsTest;

class ItemPilePacketsTest : public WorldPacketsTest {
protected:
    static constexpr int32_t kA = 0x0203, kB = 0x0104, kC = 0x0305;

    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        SceneNodeRegistry::Create();
        scene = std::make_shared<EntityWorld>();
        scene->entityRoot = new SceneNode(4);
        // A: value 100, stacking (100 x (quantity + 1)); B 250; C 90.
        Define(kA, 100, 1);
        Define(kB, 250, 0);
        Define(kC, 90, 0);
        items.SetSources([this] { return scene; }, nullptr, [this](int32_t id) -> ObjType* {
            auto it = objects.find(id);
            return it == objects.end() ? nullptr : it->second.get();
        });
        context.localPlayerIndex = 7;
    }
    void TearDown() override
    {
        WorldPacketsTest::TearDown();
        items.Clear();
        delete scene->entityRoot;
        scene.reset();
        SceneNodeRegistry::Destroy();
    }
    void Define(int32_t id, int32_t cost, uint8_t stackMode)
    {
        auto object = std::make_shared<ObjType>(nullptr, id);
        object->cost = cost;
        object->stackMode = stackMode;
        objects[id] = object;
    }
    static std::vector<std::pair<int32_t, int32_t>> Pairs(const std::vector<ItemStackEntry>& entries)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const ItemStackEntry& e : entries) out.push_back({e.itemId, e.quantity});
        return out;
    }

    std::shared_ptr<EntityWorld> scene;
    std::map<int32_t, std::shared_ptr<ObjType>> objects;
};

TEST_F(ItemPilePacketsTest, PilesFollowTheGroundItemPackets)
{
    // Zone (16, 24) tiles from the base on level 0; tile byte 0x12 is tile (+1, +2) in it.
    const std::string s = std::to_string(kA), b = std::to_string(kB), c = std::to_string(kC);
    ASSERT_TRUE(Serve("encode 80 2 3 0\n"
                      "encode 117 " + s + " 1 0x12\n"
                      "encode 117 " + s + " 4 0x12\n"
                      "encode 117 " + b + " 1 0x12\n"
                      "encode 105 8 0x12 " + c + " 1\n"
                      "encode 105 7 0x12 " + c + " 5\n"
                      "encode 117 " + c + " 2 0x12\n"
                      // Another tile: one item in, the same out.
                      "encode 117 " + b + " 1 0x00\n"
                      "encode 98 " + b + " 0x00\n"));
    const int32_t x = kBaseX + 17, z = kBaseZ + 26;
    std::shared_ptr<ItemStackEntity> pile = items.FindPile(0, x, z);
    ASSERT_NE(pile, nullptr);
    // However small it shows, the scene walk keeps a pile.
    ASSERT_NE(pile->node, nullptr);
    EXPECT_EQ(pile->node->Flags() & NodeSizeCulled, 0);
    EXPECT_EQ(items.FindPile(0, kBaseX + 16, kBaseZ + 24), nullptr) << "emptied by its removal";
    EXPECT_EQ(items.Entries().Size(), 1u);
    // A4 500, B 250, A1 200, then the two C of 90 in either order; the local player's C 5 is
    // not there. Drawn: A, B and the last C.
    ASSERT_EQ(pile->entries.size(), 5u);
    EXPECT_EQ(Pairs(pile->entries).front(), std::make_pair(kA, 4));
    EXPECT_EQ(pile->entries[1].itemId, kB);
    EXPECT_EQ(pile->entries[2].quantity, 1);
    EXPECT_EQ(pile->entries[2].itemId, kA);
    std::vector<int32_t> cQuantities{pile->entries[3].quantity, pile->entries[4].quantity};
    std::sort(cQuantities.begin(), cQuantities.end());
    EXPECT_EQ(cQuantities, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(pile->drawn.size(), 3u);
    EXPECT_EQ(pile->drawn[0].itemId, kA);
    EXPECT_EQ(pile->drawn[1].itemId, kB);
    EXPECT_EQ(pile->drawn[2].quantity, pile->entries[4].quantity);

    // A 1 -> 9 (100 x 10 = 1000) waits for the tick; removing A takes the first A (A4) and
    // reselects at once.
    ASSERT_TRUE(Serve("encode 80 2 3 0\n"
                      "encode 68 0x12 " + s + " 1 9\n"
                      "encode 98 " + s + " 0x12\n"
                      // Outside the loaded area (104 tiles): ignored.
                      "encode 80 14 0 0\n"
                      "encode 117 " + s + " 1 0x00\n"));
    EXPECT_EQ(items.Entries().Size(), 1u);
    ASSERT_EQ(pile->entries.size(), 4u);
    EXPECT_EQ(pile->entries[0].itemId, kB);
    EXPECT_EQ(pile->entries[1].itemId, kA);
    EXPECT_EQ(pile->entries[1].quantity, 9);
    EXPECT_FALSE(pile->sorted);
    ASSERT_EQ(pile->drawn.size(), 3u);
    EXPECT_EQ(pile->drawn[0].itemId, kB);
    EXPECT_EQ(pile->drawn[1].itemId, kA);
    items.Tick(nullptr, nullptr, 0);
    EXPECT_TRUE(pile->sorted);
    EXPECT_EQ(pile->drawn[0].itemId, kA);
    EXPECT_EQ(pile->drawn[0].quantity, 9);
    EXPECT_EQ(pile->drawn[1].itemId, kB);
    EXPECT_EQ(pile->drawn[2].itemId, kC);
}

}  // namespace
}  // namespace mrv
