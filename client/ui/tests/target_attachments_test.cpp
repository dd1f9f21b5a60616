// Target-bound attachments over the real entity lists and item piles: a target that is there
// asks for its trigger script (NPC 24, player 25, item stack 27, subject the interface id) and
// keeps the attachment; one that is gone asks for nothing and the interface walk closes it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/ui/TargetAttachments.h"

namespace mrv {
namespace {

struct Ran {
    int32_t trigger, subject, category, value;
    SceneEntity* entity;
    bool operator==(const Ran&) const = default;
};

// The script system as the attachments see it: the trigger requests they make.
class RecordingRunner final : public IScriptRunner {
public:
    void ExecuteEvent(const ScriptEvent&, int32_t) override { ADD_FAILURE() << "no events here"; }
    void RunInterfaceLoadHooks(uint32_t) override { ADD_FAILURE() << "no load hooks here"; }
    bool IsIdle() const override { return true; }
    void RunTrigger(const TriggerType& t, int32_t s, int32_t c) override
    {
        ran.push_back({t.number, s, c, -1, nullptr});
    }
    void RunTriggerWithArgs(const TriggerType& t, int32_t s, int32_t c, int32_t, int32_t) override
    {
        ran.push_back({t.number, s, c, -1, nullptr});
    }
    void RunCharacterTrigger(const TriggerType& t, int32_t s, int32_t c, std::shared_ptr<SceneEntity> e,
                             int32_t index) override
    {
        ran.push_back({t.number, s, c, index, e.get()});
    }
    void RunLocTrigger(const TriggerType& t, int32_t s, int32_t c, std::shared_ptr<LocEntity>) override
    {
        ran.push_back({t.number, s, c, -1, nullptr});
    }
    void RunItemStackTrigger(const TriggerType& t, int32_t s, int32_t c, std::shared_ptr<ItemStackEntity> e) override
    {
        ran.push_back({t.number, s, c, -1, e.get()});
    }
    void RunMenuTrigger(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE(); }
    void RunMenuCloseTrigger(int32_t, int32_t, bool) override { ADD_FAILURE(); }

    std::vector<Ran> ran;
};

class TargetAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override { world = {&scripts, npcs.get(), players.get(), &piles, &view}; }

    RecordingRunner scripts;
    std::vector<Ran>& ran = scripts.ran;
    std::unique_ptr<NpcEntityList> npcs = std::make_unique<NpcEntityList>();
    std::unique_ptr<PlayerUpdateDecoder> players = std::make_unique<PlayerUpdateDecoder>();
    WorldViewModule view;
    ItemStackList piles{&view};
    TargetWorld world;
};

TEST_F(TargetAttachmentTest, NpcAndPlayerTargetsRunWhilePresent)
{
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
    EXPECT_EQ(ran, (std::vector<Ran>{{24, 700, -1, 42, npc.get()}, {25, 701, -1, 9, player.get()}}));

    // An entry that holds no NPC counts as gone.
    npcs->Remove(42);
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
    piles.Entries().Insert(ItemStackKey{1, 10, 20}, pile);
    EXPECT_FALSE(target.IsValid());
    pile->entries.push_back({995, 3});
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(ran, (std::vector<Ran>{{27, 703, -1, -1, pile.get()}}));
}

TEST_F(TargetAttachmentTest, LocTargetWithoutLoadedSquaresIsGone)
{
    view.SetLoadedArea(0, 0, 104);
    SceneryAttachment target(704, 704 << 16, 0, false, world, SceneryPlacementKey{0, 5, 6, 0, {}, uint64_t(1) << 32});
    EXPECT_FALSE(target.IsValid());
    EXPECT_TRUE(ran.empty());
}

TEST_F(TargetAttachmentTest, InterfaceWalkClosesAttachmentsWhoseTargetHasGone)
{
    InterfaceManager manager;
    auto npc = std::make_shared<NpcEntity>();
    npcs->Add(1, npc);
    manager.OpenSubInterface(std::make_shared<NpcAttachment>(710, 1, 0, false, world, 1), true);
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
    EXPECT_EQ(ran.size(), 1u);
}

}  // namespace
}  // namespace mrv
