// Character tile stacking over the world view's player and NPC lists: the local player enters
// through a world-entry block, the NPCs through the NPC list. The expected flags are worked out
// by hand from the rule: among the characters standing still with a tile's top priority all but
// the last resolved are stacked (players before NPCs), lower priorities are stacked, moving and
// off-grid characters never are and off-grid ones do not count.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldViewCharacters.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {
namespace {

constexpr int32_t kLocal = 7;

// Centre of tile (x, z) for odd sizes, which is also the grid of the stacking passes.
float Centre(int32_t tile) { return float(tile) * 512.0f + 256.0f; }

class WorldViewStacking : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        view.SetEntitySources(&players, &npcs, [this] { return localIndex; });
    }
    void TearDown() override
    {
        npcs.Clear();
        players.Clear();
        SceneNodeRegistry::Destroy();
    }

    template <typename Character>
    void Place(Character& c, float x, float z, int32_t level, int32_t size, int16_t priority)
    {
        if (c.node == nullptr) c.node = new SceneNode();
        c.node->SetPosition(Vector3{x, 0.0f, z});
        c.level = level;
        c.size = size;
        c.pickPriority = priority;
        c.suppressed = 9;  // neither value the passes write
        // Standing: the step a new character is placed with has been walked.
        c.mover->Clear();
    }
    // The local player, in view through the world-entry block, at tile (tx, tz) on level 0.
    std::shared_ptr<PlayerEntity> AddLocalPlayer(int32_t tx, int32_t tz, int16_t priority)
    {
        players.SetLocalIndex(kLocal);
        PacketT block(PlayerUpdateDecoder::WorldEntryBytes(kLocal));
        EXPECT_EQ(players.ReadLocalPlayerStart(block), nullptr);
        auto player = std::make_shared<PlayerEntity>();
        Place(*player, Centre(tx), Centre(tz), 0, 1, priority);
        EXPECT_TRUE(players.Set(kLocal, player));
        localIndex = kLocal;
        return player;
    }
    std::shared_ptr<NpcEntity> AddNpc(int32_t index, float x, float z, int32_t level, int32_t size, int16_t priority)
    {
        auto npc = std::make_shared<NpcEntity>();
        Place(*npc, x, z, level, size, priority);
        EXPECT_TRUE(npcs.Add(index, npc));
        EXPECT_TRUE(npcs.AppendIndex(index));
        return npc;
    }

    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    WorldViewModule view;
    int32_t localIndex = -1;
};

TEST_F(WorldViewStacking, TheFirstOfTwoTopPrioritiesIsStackedAndALowerOneToo)
{
    // Tile (100, 100): the local player and NPC 1 with priority 3, NPC 2 with 1. The player is
    // resolved first and stacked; NPC 1 is the last of the top priority and stays; NPC 2 is
    // below the top. NPC 3 stands alone on (101, 100) with priority 3.
    auto player = AddLocalPlayer(100, 100, 3);
    auto first = AddNpc(1, Centre(100), Centre(100), 0, 1, 3);
    auto low = AddNpc(2, Centre(100), Centre(100), 0, 1, 1);
    auto alone = AddNpc(3, Centre(101), Centre(100), 0, 1, 3);
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(player->suppressed, 1);
    EXPECT_EQ(first->suppressed, 0);
    EXPECT_EQ(low->suppressed, 1);
    EXPECT_EQ(alone->suppressed, 0);
    // The second pass takes the count down for each stacked one: the flags do not depend on
    // what the last frame left.
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(player->suppressed, 1);
    EXPECT_EQ(first->suppressed, 0);
    // The last level the passes ran was 3, where nobody stands: the tables hold no key then, and
    // their storage is the reserved one.
    EXPECT_EQ(view.m_stackTopPriority.Size(), 0u);
    EXPECT_EQ(view.m_stackTopPriority.Capacity(), TileStackTable::kReserved);
    EXPECT_EQ(view.m_stackTopCount.Capacity(), TileStackTable::kReserved);
}

TEST_F(WorldViewStacking, MovingOffGridAndNeverStackedCharacters)
{
    auto player = AddLocalPlayer(50, 50, 2);
    // Tile (60, 60): NPC 1 and NPC 2 (priority 5). NPC 2 has a step queued: it counts on the
    // tile but is never stacked, so NPC 1 (resolved first, count 2) is stacked.
    auto still = AddNpc(1, Centre(60), Centre(60), 0, 1, 5);
    auto moving = AddNpc(2, Centre(60), Centre(60), 0, 1, 5);
    moving->mover->QueueStep(MoveStepEntry{0, Centre(60), 0.0f, Centre(60), nullptr},
                             MoveStepEntry{0, Centre(61), 0.0f, Centre(60), nullptr}, &MoveSpeed::Walk);
    ASSERT_NE(&moving->GetCurrentQueueEntry(), &CharacterEntity::DefaultQueueEntry());
    // Tile (70, 70): NPC 3 (priority 4) halfway off the tile centre neither counts nor stacks;
    // NPC 4 (priority 4) is then alone and stays.
    auto between = AddNpc(3, Centre(70) + 100.0f, Centre(70), 0, 1, 4);
    auto onTile = AddNpc(4, Centre(70), Centre(70), 0, 1, 4);
    // Tile (80, 80): NPC 5 never stacks and does not count; NPC 6 stays.
    auto never = AddNpc(5, Centre(80), Centre(80), 0, 1, 9);
    never->stackedOnTop = 1;
    auto under = AddNpc(6, Centre(80), Centre(80), 0, 1, 2);
    // Tile (90, 90): NPC 7 with no priority takes no part, and is not stacked.
    auto none = AddNpc(7, Centre(90), Centre(90), 0, 1, -1);
    auto withNone = AddNpc(8, Centre(90), Centre(90), 0, 1, 0);
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(player->suppressed, 0);
    EXPECT_EQ(still->suppressed, 1);
    EXPECT_EQ(moving->suppressed, 0);
    EXPECT_EQ(between->suppressed, 0);
    EXPECT_EQ(onTile->suppressed, 0);
    EXPECT_EQ(never->suppressed, 0);
    EXPECT_EQ(under->suppressed, 0);
    EXPECT_EQ(none->suppressed, 0);
    EXPECT_EQ(withNone->suppressed, 0) << "priority 0 is a priority: alone on its tile";
}

TEST_F(WorldViewStacking, LevelsAreSeparateAndEvenSizesStandOnCorners)
{
    auto player = AddLocalPlayer(10, 10, 1);
    // Tile (20, 20) on levels 0 and 2: one character each, neither stacked; two on level 1.
    auto ground = AddNpc(1, Centre(20), Centre(20), 0, 1, 6);
    auto upper = AddNpc(2, Centre(20), Centre(20), 2, 1, 6);
    auto a = AddNpc(3, Centre(20), Centre(20), 1, 1, 6);
    auto b = AddNpc(4, Centre(20), Centre(20), 1, 1, 6);
    // Size 2 at the corner (30, 30) x 512 covers tiles (29..30, 29..30); size 2 on a tile centre
    // is off its grid.
    auto bigA = AddNpc(5, 30 * 512.0f, 30 * 512.0f, 0, 2, 8);
    auto bigB = AddNpc(6, 30 * 512.0f, 30 * 512.0f, 0, 2, 8);
    auto offCorner = AddNpc(7, Centre(30), Centre(30), 0, 2, 8);
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(ground->suppressed, 0);
    EXPECT_EQ(upper->suppressed, 0);
    EXPECT_EQ(a->suppressed, 1);
    EXPECT_EQ(b->suppressed, 0);
    EXPECT_EQ(bigA->suppressed, 1);
    EXPECT_EQ(bigB->suppressed, 0);
    EXPECT_EQ(offCorner->suppressed, 0);
    EXPECT_EQ(player->suppressed, 0);
}

TEST_F(WorldViewStacking, ATwoByTwoSharingOneTileAndAloneOnAnotherIsNotStacked)
{
    // The 2 x 2 NPC 1 covers (39..40, 39..40). NPC 2 (same priority) shares (40, 40): count 2
    // there, count 1 on the other three tiles. NPC 1 resolves first and finds count 1 on (39, 39):
    // not stacked, and no count drops; NPC 2 then finds count 2 on (40, 40) and is stacked.
    auto player = AddLocalPlayer(0, 0, 1);
    auto big = AddNpc(1, 40 * 512.0f, 40 * 512.0f, 0, 2, 7);
    auto small = AddNpc(2, Centre(40), Centre(40), 0, 1, 7);
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(big->suppressed, 0);
    EXPECT_EQ(small->suppressed, 1);

    // A second 2 x 2 on the same four tiles, listed between them (order 1, 3, 2): (40, 40)
    // counts 3, the others 2. NPC 1 finds no count below 2 and is stacked, dropping every tile
    // by one; NPC 3 then finds (39, 39) at 1 and stays, dropping nothing; NPC 2 finds (40, 40)
    // at 2 and is stacked.
    npcs.SetIndexCount(0);
    ASSERT_TRUE(npcs.AppendIndex(1));
    auto big2 = AddNpc(3, 40 * 512.0f, 40 * 512.0f, 0, 2, 7);
    ASSERT_TRUE(npcs.AppendIndex(2));
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(big->suppressed, 1);
    EXPECT_EQ(big2->suppressed, 0);
    EXPECT_EQ(small->suppressed, 1);
}

TEST_F(WorldViewStacking, AStackedTwoByTwoTakesOneFromEachOfItsTiles)
{
    // The 2 x 2 NPC 1 over (39..40, 39..40), resolved first, and one single NPC on each of the
    // four tiles: every count is 2, so NPC 1 is stacked and each tile drops to 1, which leaves
    // every single one unstacked.
    auto player = AddLocalPlayer(0, 0, 1);
    auto big = AddNpc(1, 40 * 512.0f, 40 * 512.0f, 0, 2, 7);
    std::vector<std::shared_ptr<NpcEntity>> singles;
    int32_t index = 2;
    for (int32_t z : {39, 40}) {
        for (int32_t x : {39, 40}) singles.push_back(AddNpc(index++, Centre(x), Centre(z), 0, 1, 7));
    }
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(big->suppressed, 1);
    for (size_t i = 0; i < singles.size(); ++i) EXPECT_EQ(singles[i]->suppressed, 0) << i;
}

TEST_F(WorldViewStacking, FootprintsPastTheWindowLoseTheirPriority)
{
    // The player at (1000, 1000): the window is tiles 680..1320 on both axes.
    auto player = AddLocalPlayer(1000, 1000, 1);
    auto west = AddNpc(1, Centre(680), Centre(1000), 0, 1, 4);   // first window tile
    auto east = AddNpc(2, Centre(1320), Centre(1320), 0, 1, 4);  // last window tile
    auto outWest = AddNpc(3, Centre(679), Centre(1000), 0, 1, 4);
    auto outSouth = AddNpc(4, Centre(1000), Centre(1321), 0, 1, 4);
    // A 2 x 2 whose corner tile 1319 is inside and whose last tile 1320 is too; one more is out.
    auto bigIn = AddNpc(5, 1320 * 512.0f, 1000 * 512.0f, 0, 2, 4);
    auto bigOut = AddNpc(6, 1321 * 512.0f, 1000 * 512.0f, 0, 2, 4);
    // Out of the window on another level: that level's pass takes its priority.
    auto upperOut = AddNpc(7, Centre(2000), Centre(1000), 3, 1, 4);
    for (auto& npc : {outWest, outSouth, bigOut, upperOut}) npc->suppressed = 1;
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(west->pickPriority, 4);
    EXPECT_EQ(east->pickPriority, 4);
    EXPECT_EQ(bigIn->pickPriority, 4);
    for (auto& npc : {outWest, outSouth, bigOut, upperOut}) {
        EXPECT_EQ(npc->pickPriority, -1);
        EXPECT_EQ(npc->suppressed, 0);
    }
    EXPECT_EQ(player->pickPriority, 1);
}

TEST_F(WorldViewStacking, WithoutALocalPlayerNoFlagChanges)
{
    auto a = AddNpc(1, Centre(5), Centre(5), 0, 1, 3);
    auto b = AddNpc(2, Centre(5), Centre(5), 0, 1, 3);
    EXPECT_FALSE(view.UpdateTileStacks());
    localIndex = kLocal;  // an index whose slot is empty
    EXPECT_FALSE(view.UpdateTileStacks());
    EXPECT_EQ(a->suppressed, 9);
    EXPECT_EQ(b->suppressed, 9);
    EXPECT_EQ(a->pickPriority, 3);
}

TEST_F(WorldViewStacking, AnNpcThatNoLongerResolvesEndsTheNpcPasses)
{
    // Index 2 is listed but not in the map: NPC 3 after it keeps its flag and is not counted,
    // so NPC 1 is alone on the tile.
    auto player = AddLocalPlayer(0, 0, 1);
    auto first = AddNpc(1, Centre(12), Centre(12), 0, 1, 3);
    ASSERT_TRUE(npcs.AppendIndex(2));
    auto after = AddNpc(3, Centre(12), Centre(12), 0, 1, 3);
    ASSERT_TRUE(view.UpdateTileStacks());
    EXPECT_EQ(first->suppressed, 0);
    EXPECT_EQ(after->suppressed, 9);

    std::vector<int32_t> seen;
    view.ForEachActiveNpc([&](const std::shared_ptr<NpcEntity>& npc, int32_t index) {
        EXPECT_EQ(npc, npcs.Find(index));
        seen.push_back(index);
    });
    EXPECT_EQ(seen, std::vector<int32_t>{1});
}

TEST_F(WorldViewStacking, ThePlayerWalkSkipsEmptySlotsAndRereadsTheList)
{
    auto player = AddLocalPlayer(3, 3, 1);
    std::vector<int32_t> seen;
    view.ForEachActivePlayer([&](const std::shared_ptr<PlayerEntity>& p, int32_t index) {
        EXPECT_EQ(p, player);
        seen.push_back(index);
    });
    EXPECT_EQ(seen, std::vector<int32_t>{kLocal});

    // The callable empties the list: the walk reads it again and stops.
    seen.clear();
    view.ForEachActivePlayer([&](const std::shared_ptr<PlayerEntity>&, int32_t index) {
        seen.push_back(index);
        players.Clear();
    });
    EXPECT_EQ(seen, std::vector<int32_t>{kLocal});

    // A listed index whose slot holds no entity is passed over.
    auto again = AddLocalPlayer(3, 3, 1);
    ASSERT_TRUE(players.Set(kLocal, nullptr));
    seen.clear();
    view.ForEachActivePlayer([&](const std::shared_ptr<PlayerEntity>&, int32_t index) { seen.push_back(index); });
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(view.UpdateTileStacks()) << "no local player entity";
}

}  // namespace
}  // namespace mrv
