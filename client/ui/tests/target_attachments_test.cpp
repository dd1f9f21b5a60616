// Target-bound attachments over the real entity lists, item piles and scenery cells: a target
// that is there asks for its trigger script (NPC 24, player 25, scenery 26, item stack 27,
// subject the interface id) and keeps the attachment; one that is gone asks for nothing and the
// interface walk closes it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/TargetAttachments.h"
#include "client/scene/tests/SceneCellGrid.h"

namespace mrv {
namespace {

// Checks attachments bound to an NPC, a player, an item pile or a piece of scenery by comparing
// the trigger requests they make with expected records. The fixture fills a TargetWorld with its
// own containers and a recording script runner, so a check that finds its target leaves one record
// in the shared list and a failed one leaves none. Records are equal only if every field matches,
// with the entity compared by address. The scenery tests add a scene with a grid of cells to that
// fixture, and two tests go through InterfaceManager to see which attachments stay open.
struct RanTrigger {
    int32_t trigger, subject, category, value;
    SceneEntity* entity;
    bool operator==(const RanTrigger&) const = default;
};

// The script system as the attachments see it: the trigger requests they make.
class TriggerRecordingRunner final : public IScriptRunner {
public:
    // ADD_FAILURE marks the test failed but lets it run on, so a request that arrives by an
    // unexpected route is reported without hiding the later checks.
    void ExecuteEvent(const ScriptEvent&, int32_t) override { ADD_FAILURE() << "no events here"; }
    void RunInterfaceLoadHooks(uint32_t) override { ADD_FAILURE() << "no load hooks here"; }
    bool IsIdle() const override { return true; }
    void RunTrigger(const TriggerType& t, int32_t s, int32_t c) override
    {
        ran.push_back({t.number, s, c, -1, nullptr});
    }
    // The two extra arguments are dropped, so this record looks the same as one from RunTrigger.
    void RunTriggerWithArgs(const TriggerType& t, int32_t s, int32_t c, int32_t, int32_t) override
    {
        ran.push_back({t.number, s, c, -1, nullptr});
    }
    // The character's index goes into value; the other recorders store -1 there.
    void RunCharacterTrigger(const TriggerType& t, int32_t s, int32_t c, std::shared_ptr<SceneEntity> e,
                             int32_t index) override
    {
        // Only the raw pointer is kept, so the test must hold the entity until it has compared the
        // records.
        ran.push_back({t.number, s, c, index, e.get()});
    }
    void RunLocTrigger(const TriggerType& t, int32_t s, int32_t c, std::shared_ptr<LocEntity> e) override
    {
        ran.push_back({t.number, s, c, -1, e.get()});
    }
    void RunItemStackTrigger(const TriggerType& t, int32_t s, int32_t c, std::shared_ptr<ItemStackEntity> e) override
    {
        ran.push_back({t.number, s, c, -1, e.get()});
    }
    void RunMenuTrigger(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE(); }
    void RunMenuCloseTrigger(int32_t, int32_t, bool) override { ADD_FAILURE(); }

    std::vector<RanTrigger> ran;
};

class TargetAttachmentTest : public ::testing::Test {
protected:
    // The world points at members of the fixture, so attachments are built in test bodies, after
    // this has run.
    void SetUp() override { world = {&scripts, npcs.get(), players.get(), &piles, &view}; }

    TriggerRecordingRunner scripts;
    // An alias of the runner's list: clearing it in a test also empties what the runner has
    // recorded.
    std::vector<RanTrigger>& ran = scripts.ran;
    std::unique_ptr<NpcEntityList> npcs = std::make_unique<NpcEntityList>();
    std::unique_ptr<PlayerUpdateDecoder> players = std::make_unique<PlayerUpdateDecoder>();
    // Declared before piles, which takes its address on construction.
    WorldViewModule view;
    ItemStackList piles{&view};
    TargetWorld world;
};

TEST_F(TargetAttachmentTest, NpcAndPlayerTargetsRunWhilePresent)
{
    // The first argument is the interface id that returns as the trigger's subject, the last the
    // target's index. The attachments are built before their targets exist, so the later success
    // shows that IsValid looks the target up when called.
    NpcAttachment npcTarget(700, 700 << 16 | 3, 1, false, world, 42);
    PlayerAttachment playerTarget(701, 701 << 16, 0, false, world, 9);
    PlayerAttachment noPlayer(702, 702 << 16, 0, false, world, -1);
    EXPECT_FALSE(npcTarget.IsValid());
    EXPECT_FALSE(playerTarget.IsValid());
    EXPECT_FALSE(noPlayer.IsValid());
    EXPECT_TRUE(ran.empty());

    auto npc = std::make_shared<NpcEntity>();
    auto player = std::make_shared<PlayerEntity>();
    ASSERT_TRUE(npcs->Add(42, npc));
    ASSERT_TRUE(players->Set(9, player));
    EXPECT_TRUE(npcTarget.IsValid());
    EXPECT_TRUE(playerTarget.IsValid());
    EXPECT_EQ(ran, (std::vector<RanTrigger>{{24, 700, -1, 42, npc.get()}, {25, 701, -1, 9, player.get()}}));

    // An entry that holds no NPC counts as gone.
    npcs->Remove(42);
    // Index 42 is taken again but with a null pointer, so a lookup that tested only for an entry
    // would wrongly succeed. The count stays at the two records made above.
    npcs->Add(42, nullptr);
    EXPECT_FALSE(npcTarget.IsValid());
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(TargetAttachmentTest, ItemPileEntryIsFoundByTileAndObjectId)
{
    // Level 1, tile (10, 20), in world units.
    ItemStackAttachment target(703, 703 << 16, 0, false, world, 995, 1, 10 * 512 + 100, 20 * 512 + 511);
    EXPECT_FALSE(target.IsValid());
    auto pile = std::make_shared<ItemStackEntity>();
    pile->entries.push_back({996, 1});
    // World units divide by 512 to give the tile: 5220 falls in tile 10, and 10751 is the last
    // unit of tile 20. The pile is now found, but it holds only object 996.
    piles.Entries().Insert(ItemStackKey{1, 10, 20}, pile);
    EXPECT_FALSE(target.IsValid());
    // The list shares this pile, so the new entry counts without another insert.
    pile->entries.push_back({995, 3});
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(ran, (std::vector<RanTrigger>{{27, 703, -1, -1, pile.get()}}));
}

TEST_F(TargetAttachmentTest, LocTargetWithoutLoadedSquaresIsGone)
{
    view.SetLoadedArea(0, 0, 104);
    SceneryAttachment target(704, 704 << 16, 0, false, world, SceneryPlacementKey{0, 5, 6, 0, {}, uint64_t(1) << 32});
    EXPECT_FALSE(target.IsValid());
    EXPECT_TRUE(ran.empty());
}

// The current scene of the world view over squares 49 to 51, whose square (50, 50) holds a
// 4 x 4 grid of scenery cells of 16 tiles each; square (51, 50) is not loaded.
class SceneryTargetTest : public TargetAttachmentTest {
protected:
    static constexpr int32_t kBase = 50 * 64;  // tile 3200

    void SetUp() override
    {
        TargetAttachmentTest::SetUp();
        SceneNodeRegistry::Create();
        grid.Make();
        // This is the view that world already points at, so attachments reach the scene through
        // the manager.
        view.SetFocusSources(&manager, nullptr, nullptr);
        manager.scenes.push_back(scene);
        manager.currentIndex = 0;
    }
    void TearDown() override
    {
        // The manager is a member of this derived class and is destroyed before the base's view,
        // so the view must drop its pointer first. The registry goes last because it has to
        // outlast the grid's nodes.
        view.SetFocusSources(nullptr, nullptr, nullptr);
        manager.scenes.clear();
        manager.currentIndex = -1;
        grid.Drop();
        SceneNodeRegistry::Destroy();
    }
    // The cell of a tile of square (50, 50): row from x, column from z.
    LocEntityManager& CellOf(int32_t x, int32_t z)
    {
        // Tile (3217, 3240) has offsets 17 and 40 in its square, giving row 1 and column 2. The
        // mask discards the square, so a tile of another square would silently map to a cell of
        // this one.
        return static_cast<LocEntityManager&>(*square->sceneryCells[size_t((x & 63) >> 4)][size_t((z & 63) >> 4)]);
    }
    // A static object of the cell of its tile, in the given load state.
    std::shared_ptr<LocEntity> Place(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape,
                                     uint8_t rotation, uint8_t loadState)
    {
        LocEntityManager& cell = CellOf(x, z);
        LocShapeBlock transform;
        transform.shape = shape;
        transform.rotation = rotation;
        auto* node = new SceneNode(0);
        auto loc = LocEntity::CreatePooled(node, scene, level, typeId, transform, 0, 0, x, z, (x & 63) - cell.cellMinX,
                                           (z & 63) - cell.cellMinZ, int8_t(level), -1, 0);
        node->SetOwner(loc.get());
        cell.Node()->AddChild(node);
        // Set directly, so a test picks the state without any loading taking place.
        loc->loadState = loadState;
        cell.standaloneLocs.push_back(loc);
        return loc;
    }
    static SceneryPlacementKey Key(int32_t level, int32_t x, int32_t z, uint8_t shape, uint8_t rotation, int32_t locId)
    {
        // The shape fills the low byte and the rotation the next: shape 10 with rotation 2 gives
        // 522. The id sits in the upper 32 bits of the last member.
        return SceneryPlacementKey{level, x, z, uint16_t(rotation << 8 | shape), {}, uint64_t(locId) << 32};
    }

    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    test::SceneCellGrid grid;
    std::shared_ptr<WorldScene>& scene = grid.scene;
    std::shared_ptr<MapSquare>& square = grid.square;
};

TEST_F(SceneryTargetTest, TheLocationAtThePlacementRunsItsTriggerOnlyInLoadStatesOneAndThree)
{
    // A central object (shape 10) on tile (3217, 3240), level 1: cell row 1, column 2.
    const int32_t x = kBase + 17, z = kBase + 40;
    const struct {
        uint8_t loadState;
        bool present;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.loadState));
        ran.clear();
        std::shared_ptr<LocEntity> loc = Place(4411, 1, x, z, 10, 0, c.loadState);
        // The attachment carries rotation 2; the rotation and the id are not compared.
        SceneryAttachment target(704, 704 << 16, 0, false, world, Key(1, x, z, 10, 2, 4411));
        EXPECT_EQ(target.RunTargetTrigger(), c.present);
        if (c.present) {
            EXPECT_EQ(ran, (std::vector<RanTrigger>{{26, 704, -1, -1, loc.get()}}));
        } else {
            EXPECT_TRUE(ran.empty());
        }
        // Without this removal the object in state 1 would still stand on the tile and satisfy the
        // case for state 2.
        CellOf(x, z).Unlink(*loc, true);
        CellOf(x, z).standaloneLocs.clear();
    }
}

TEST_F(SceneryTargetTest, AnAbsentLocationClosesTheAttachmentAndRunsNothing)
{
    const int32_t x = kBase + 17, z = kBase + 40;
    std::shared_ptr<LocEntity> loc = Place(4411, 1, x, z, 10, 0, 1);
    // Its key below matches in level, tile and shape, so only the hidden flag can make that case
    // fail.
    std::shared_ptr<LocEntity> hidden = Place(4412, 0, x, z, 0, 0, 1);
    hidden->hidden = 1;
    // The unloaded tile is x = 3281, in square 51 at offset 17, the same offset as the object that
    // is present.
    const struct {
        const char* what;
        SceneryPlacementKey key;
    } cases[] = {
        {"another tile of the same cell", Key(1, x + 1, z, 10, 0, 4411)},
        {"another level", Key(0, x, z, 10, 0, 4411)},
        {"a wall (another shape class) on the tile", Key(1, x, z, 0, 0, 4411)},
        {"a hidden object", Key(0, x, z, 0, 0, 4412)},
        {"a square that is not loaded", Key(1, kBase + 64 + 17, z, 10, 0, 4411)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneryAttachment target(705, 705 << 16, 0, false, world, c.key);
        EXPECT_FALSE(target.RunTargetTrigger());
    }
    EXPECT_TRUE(ran.empty());

    // Through the interface walk: the present one stays open, the absent one closes.
    InterfaceManager interfaces;
    interfaces.OpenSubInterface(
        std::make_shared<SceneryAttachment>(706, 1, 0, false, world, Key(1, x, z, 10, 0, 4411)), false);
    interfaces.OpenSubInterface(
        std::make_shared<SceneryAttachment>(707, 2, 0, false, world, Key(1, x, z + 1, 10, 0, 4411)), false);
    interfaces.CloseInvalidAttachments();
    ASSERT_EQ(interfaces.Attachments().size(), 1u);
    EXPECT_EQ(interfaces.FindAttachment(1)->m_interfaceId, 706);
    // The list was empty before the two were opened, so this single record means that the present
    // target was asked for once and the absent one not at all.
    EXPECT_EQ(ran, (std::vector<RanTrigger>{{26, 706, -1, -1, loc.get()}}));
}

TEST_F(TargetAttachmentTest, InterfaceWalkClosesAttachmentsWhoseTargetHasGone)
{
    InterfaceManager manager;
    auto npc = std::make_shared<NpcEntity>();
    npcs->Add(1, npc);
    manager.OpenSubInterface(std::make_shared<NpcAttachment>(710, 1, 0, false, world, 1), true);
    // No NPC has index 2, so the first walk closes this one. The plain attachment below has no
    // target and survives both walks.
    manager.OpenSubInterface(std::make_shared<NpcAttachment>(711, 2, 0, false, world, 2), false);
    manager.OpenSubInterface(std::make_shared<InterfaceAttachment>(712, 3, 0, false), false);
    EXPECT_EQ(manager.FindAttachment(1)->m_state, 0);
    manager.CloseInvalidAttachments();
    ASSERT_EQ(manager.Attachments().size(), 2u);
    EXPECT_EQ(manager.FindAttachment(1)->m_interfaceId, 710);
    EXPECT_EQ(manager.FindAttachment(3)->m_interfaceId, 712);
    npcs->Remove(1);
    manager.CloseInvalidAttachments();
    ASSERT_EQ(manager.Attachments().size(), 1u);
    EXPECT_NE(manager.FindAttachment(3), nullptr);
    // The one record comes from the first walk, for interface 710; the second walk finds its NPC
    // removed and adds nothing.
    EXPECT_EQ(ran.size(), 1u);
}

}  // namespace
}  // namespace mrv
