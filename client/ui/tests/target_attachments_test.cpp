// Target-bound attachments over the real entity lists, item piles and script system: a target
// that is there runs its trigger script and keeps the attachment; one that is gone runs nothing
// and the interface walk closes it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "client/ui/TargetAttachments.h"

namespace mrv {
namespace {

// Scripts the loader has decoded, by id.
class LoadedScripts final : public IScriptCache {
public:
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override
    {
        auto it = scripts.find(id);
        if (it == scripts.end()) return ArchiveStatus::Missing;
        out = it->second;
        return ArchiveStatus::Ready;
    }
    void AgeScripts(uint64_t) override {}
    std::map<int32_t, std::shared_ptr<Script>> scripts;
};

struct Ran {
    int32_t script, trigger, value;
    SceneEntity* entity;
    bool operator==(const Ran&) const = default;
};

class TargetAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One default script per target trigger: 113 for entry 13 and so on.
        for (int32_t trigger = 13; trigger <= 16; ++trigger) {
            loaded.scripts[100 + trigger] = std::make_shared<Script>(100 + trigger);
            scripts.SetTriggerScript(trigger, ScriptSystem::TriggerScope::Default, 0, 100 + trigger);
        }
        scripts.SetInterpreter([this](const Script& s, ScriptRun& run) {
            ran.push_back({s.Id(), run.trigger, run.value, run.entity.get()});
        });
        world = {&scripts, npcs.get(), players.get(), &piles, &view};
    }

    LoadedScripts loaded;
    ScriptSystem scripts{&loaded};
    std::unique_ptr<NpcEntityList> npcs = std::make_unique<NpcEntityList>();
    std::unique_ptr<PlayerUpdateDecoder> players = std::make_unique<PlayerUpdateDecoder>();
    WorldViewModule view;
    ItemStackList piles{&view};
    TargetWorld world;
    std::vector<Ran> ran;
};

TEST_F(TargetAttachmentTest, NpcAndPlayerTargetsRunWhilePresent)
{
    NpcTargetAttachment npcTarget(700, 700 << 16 | 3, 1, false, world, 42);
    PlayerTargetAttachment playerTarget(701, 701 << 16, 0, false, world, 9);
    PlayerTargetAttachment noPlayer(702, 702 << 16, 0, false, world, -1);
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
    EXPECT_EQ(ran, (std::vector<Ran>{{113, 13, 42, npc.get()}, {114, 14, 9, player.get()}}));

    // An entry that holds no NPC counts as gone.
    npcs->Remove(42);
    npcs->Add(42, nullptr);
    EXPECT_FALSE(npcTarget.IsValid());
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(TargetAttachmentTest, ItemPileEntryIsFoundByTileAndObjectId)
{
    // Level 1, tile (10, 20), in world units.
    ItemStackTargetAttachment target(703, 703 << 16, 0, false, world, 995, 1, 10 * 512 + 100, 20 * 512 + 511);
    EXPECT_FALSE(target.IsValid());
    auto pile = std::make_shared<ItemStackEntity>();
    pile->entries.push_back({996, 1});
    piles.Entries().Insert(ItemPileKey{1, 10, 20}, pile);
    EXPECT_FALSE(target.IsValid());
    pile->entries.push_back({995, 3});
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(ran, (std::vector<Ran>{{116, 16, 995, pile.get()}}));
}

TEST_F(TargetAttachmentTest, LocTargetWithoutLoadedSquaresIsGone)
{
    view.SetLoadedArea(0, 0, 104);
    LocTargetAttachment target(704, 704 << 16, 0, false, world, LocPlacement{uint64_t(1) << 32 | 5 << 14 | 6, 5, 6});
    EXPECT_FALSE(target.IsValid());
    EXPECT_TRUE(ran.empty());
}

TEST_F(TargetAttachmentTest, InterfaceWalkClosesAttachmentsWhoseTargetHasGone)
{
    InterfaceManager manager;
    auto npc = std::make_shared<NpcEntity>();
    npcs->Add(1, npc);
    manager.OpenSubInterface(std::make_shared<NpcTargetAttachment>(710, 1, 0, false, world, 1), true);
    manager.OpenSubInterface(std::make_shared<NpcTargetAttachment>(711, 2, 0, false, world, 2), false);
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
