// The appearance packets over a ciphered world connection from the loopback game server, with the
// standard set's body slot defaults loaded by a definition manager from the loopback content
// server: display players made under their negative ids and removed in order, the local
// player's appearance waiting for its entity, and bad bodies refused whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/records/DefaultsRecords.h"
#include "client/handlers/AppearanceHandlers.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {
namespace {

class AppearanceHandlersTest : public test::WorldPacketsTest {
protected:
    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        ASSERT_TRUE(served.Start(""));
        ASSERT_TRUE(served.store->TickUntil([&] {
            served.manager->Update();
            return served.manager->IsLoadingComplete();
        }, 30000));
        context.definitions = served.manager.get();
        const BodySlotDefaults* defaults = served.manager->Defaults().group6.get();
        ASSERT_NE(defaults, nullptr);
        for (size_t i = 0; i < defaults->slotKinds.Count(); ++i) kinds.push_back(defaults->slotKinds[i]);
        for (size_t i = 0; i < kinds.size() && kitSlot < 0; ++i) {
            if (kinds[i] != 1) kitSlot = int32_t(i);
        }
        ASSERT_GE(kitSlot, 0);
    }

    // A body as the layout gives it: kit part 3 (3 + 256 = 01 03) in the first sent slot, the
    // other sent slots empty (00), no customisation mask bit, twenty zero colour bytes and the
    // movement set.
    std::string Body(const std::string& moveSet = "0009") const
    {
        std::string hex;
        bool kitWritten = false;
        for (int32_t kind : kinds) {
            if (kind == 1) continue;
            hex += kitWritten ? "00" : "0103";
            kitWritten = true;
        }
        return hex + "0000" + std::string(40, '0') + moveSet;
    }
    std::vector<int32_t> DisplayIds()
    {
        std::vector<int32_t> ids;
        PlayerEntityList& list = players.PreviewPlayers();
        for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list.At(i).id);
        return ids;
    }
    // The player shows kit part 3 in the first sent slot and the movement set.
    void ExpectBodyApplied(const std::shared_ptr<PlayerEntity>& player, int32_t moveSet)
    {
        ASSERT_TRUE(player);
        ASSERT_NE(player->appearance, nullptr);
        ASSERT_GT(player->appearance->slots.size(), size_t(kitSlot));
        EXPECT_EQ(player->appearance->slots[size_t(kitSlot)], (EntityUpdateBlock::Slot{3, -1}));
        EXPECT_EQ(player->moveAnimSetId, moveSet);
    }

    test::ServedDefinitions served;
    std::vector<int32_t> kinds;
    int32_t kitSlot = -1;
};

TEST_F(AppearanceHandlersTest, DisplayPlayersLiveUnderNegativeIdsAndLeaveInOrder)
{
    // Numbers 0, 255 and 1 (mode 0), then 137 for a number never made and for number 255.
    ASSERT_TRUE(Serve("packet 146 00 00 " + Body() + "\n" + "packet 146 FF 00 " + Body("0004") + "\n" +
                      "packet 146 01 00 " + Body() + "\n" + "packet 137 07\n"));
    EXPECT_EQ(DisplayIds(), (std::vector<int32_t>{-257, -3, -2}));
    ExpectBodyApplied(players.PreviewPlayers().GetOrCreateById(-2, false), 9);
    ExpectBodyApplied(players.PreviewPlayers().GetOrCreateById(-257, false), 4);
    EXPECT_EQ(players.PreviewPlayers().GetOrCreateById(-2, false)->appearanceApplies, 1);

    std::weak_ptr<PlayerEntity> removed = players.PreviewPlayers().GetOrCreateById(-3, false);
    ASSERT_TRUE(Serve("packet 137 01\n"));
    EXPECT_EQ(DisplayIds(), (std::vector<int32_t>{-257, -2})) << "the others keep their order";
    EXPECT_TRUE(removed.expired()) << "the list held the only reference";
}

TEST_F(AppearanceHandlersTest, TheLocalPlayersAppearanceWaitsForItsEntity)
{
    // Without a session (no local index) and with one whose player is not made yet: Retry.
    EXPECT_EQ(&Run(160, "00 " + Body()), &HandlerStatus::Retry);
    context.localPlayerIndex = 5;
    EXPECT_EQ(&Run(160, "00 " + Body()), &HandlerStatus::Retry);

    // Over the connection the dispatcher offers the packet again until the entity exists.
    int stalled = 0;
    CharacterCreation creation;
    creation.index = 5;
    ASSERT_TRUE(Serve("packet 160 01 " + Body("0007") + "\n", [&] {
        if (dispatcher && dispatcher->m_stalled && ++stalled == 5) {
            ASSERT_TRUE(players.Set(5, CreatePlayerEntity(creation, nullptr, nullptr, nullptr, 0)));
        }
    }));
    EXPECT_GE(stalled, 5);
    const std::shared_ptr<PlayerEntity>& local = players.Get(5);
    ExpectBodyApplied(local, 7);
    EXPECT_EQ(local->appearanceApplies, 1) << "applied once, when the entity was there";
    EXPECT_EQ(local->appearance->bodyType, 1) << "the mode byte";
}

TEST_F(AppearanceHandlersTest, BadBodiesAreRefusedWhole)
{
    const std::string body = Body();
    // Cut inside the colours, and a customisation bit for a slot without a worn object.
    std::string masked = body;
    const size_t mask = masked.size() - 4 - 40 - 4;
    masked.replace(mask, 4, "0001");
    for (const std::string& bad : {body.substr(0, body.size() - 10), masked}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(&Run(146, "03 00 " + bad), &HandlerStatus::Failed);
        EXPECT_TRUE(DisplayIds().empty()) << "no display player is left behind";
    }
    EXPECT_EQ(&Run(146, "03"), &HandlerStatus::Failed);
    EXPECT_EQ(&Run(137, ""), &HandlerStatus::Failed);

    // An existing display player keeps its looks.
    ASSERT_EQ(&Run(146, "03 00 " + body), &HandlerStatus::Handled);
    EXPECT_EQ(&Run(146, "03 00 " + body.substr(0, body.size() - 10)), &HandlerStatus::Failed);
    ExpectBodyApplied(players.PreviewPlayers().GetOrCreateById(-5, false), 9);
    EXPECT_EQ(players.PreviewPlayers().GetOrCreateById(-5, false)->appearanceApplies, 1);
}

}  // namespace
}  // namespace mrv
