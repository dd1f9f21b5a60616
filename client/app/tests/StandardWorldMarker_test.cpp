// The standard world with a second player the game server lists: the target marker the game
// server points at that player (packet 54) once the marker sprite set has loaded, the pick
// priority the marker's slot gives the players, and the body-type text of the local player's
// appearance.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/app/tests/StandardWorldSubjectsFixture.h"
#include "client/dev/console/GameConsole.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {

namespace {
struct MarkerWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<MarkerWorldTag> {
public:
    static TargetMarkerModule* Markers(ClientApp& a) { return a.m_TargetMarkerModule.get(); }
};

namespace {

using MarkerAccess = ClientAppTestAccessT<MarkerWorldTag>;

// The served player's world, both players in group 5, the local player's look with body type 1,
// and after the client's console line "next" the marker
// packet for slot 0: kind 10 (a player), frame 0, target index 7, second value 0, no model.
class StandardWorldMarker : public StandardWorldServedPlayer {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(StandardWorldServedPlayer::SetUpTestSuite());
        // Both looks rewritten by the game server's appearance writer: each player transformed
        // (slot 0) into NPC 0 with group byte 5; the local look with body type 1.
        const std::string path = s_playerDir + "/served-update.json";
        int status = -1;
        const std::string out = test::RunCommand(
            "cd " + std::string(MRV_SOURCE_DIR) + "/tools/gameserver && python3 -B -c '"
            "import json, world_entry, content\n"
            "from gamesrv import appearance\n"
            "slots = [(\"npc\", 0, 5)] + [None] * (len(content.BODY_SLOT_KINDS) - 1)\n"
            "body = appearance.body(content.BODY_SLOT_KINDS, slots)\n"
            "update = json.load(open(\"" + path + "\"))\n"
            "update[\"blocks\"][0][\"appearance\"] = appearance.appearance(body, \"Ada\", body_type=1, "
            "levels=(3, -1, -1)).hex()\n"
            "update[\"blocks\"][1][\"appearance\"] = appearance.appearance(body, \"Wanderer\", "
            "levels=(5, -1, -1)).hex()\n"
            "json.dump(update, open(\"" + path + "\", \"w\"))\n"
            "'",
            &status);
        ASSERT_EQ(status, 0) << out;
        s_markerScript = s_playerScript;
        const size_t line = s_markerScript.find("player-update ");
        ASSERT_NE(line, std::string::npos);
        const size_t end = s_markerScript.find('\n', line);
        s_markerScript.insert(end + 1, "wait-packet 86\nmarker 0 10 0 7 0 -1\n");
    }

    static inline std::string s_markerScript;
};

TEST_F(StandardWorldMarker, APlayerMarkerShowsItsSlotRaisesThePickPriorityAndTheLooksBodyTypePicksTheText)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_markerScript, s_playerDir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return players->Get(kIndex) != nullptr; }, 600)) << Dump();
    TargetMarkerModule* markers = MarkerAccess::Markers(*app);
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(markers->Marker(0), nullptr);
    // Without a marker: 1 (not suppressed) - 4 x size 1 + 20 + 288 (no state flags, option 0) + 1.
    const int32_t tick = int32_t(app->TickCount());
    EXPECT_EQ(players->Get(kIndex)->ComputePickPriority(tick, 0), 306);

    app->GetGameConsole()->Dispatch("next", false, nullptr, -1);
    ASSERT_TRUE(FramesUntil([&] { return markers->Marker(0) != nullptr; }, 600)) << Dump();
    const TargetIconEntity* marker = markers->Marker(0);
    EXPECT_EQ(marker->targetType, kTargetPlayer);
    EXPECT_EQ(marker->targetIndex, kIndex);
    // One hint-target slot set: 2048 more, from the next world tick on.
    int32_t priority = 0;
    EXPECT_TRUE(FramesUntil([&] {
        priority = players->Get(kIndex)->ComputePickPriority(int32_t(app->TickCount()), 0);
        return priority != 306;
    }, 60));
    EXPECT_EQ(priority, 306 + 2048);

    // The local player's appearance holds body type 1: the body-type instruction picks the
    // second text.
    ASSERT_TRUE(FramesUntil([&] {
        const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
        return local && local->appearance;
    }, 600)) << Dump();
    EXPECT_EQ(players->Get(players->LocalIndex())->appearance->bodyType, 1);
    EXPECT_EQ(Run("push_string \"first\"\npush_string \"second\"\nop 962\nreturn\n").strings,
              std::vector<std::string>{"second"});
}

TEST_F(StandardWorldMarker, AServedPlayerOfTheLocalPlayersGroupGetsTheGroupHighlight)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_markerScript, s_playerDir));
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
        const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
        const std::shared_ptr<PlayerEntity>& other = players->Get(kIndex);
        return local && other && local->groupId == 5 && other->groupId == 5;
    }, 600)) << Dump();
    Frame();
    // Hovered at a tick past any earlier evaluation: the shared non-zero group gives style 1.
    PlayerEntity& other = *players->Get(kIndex);
    other.OnHovered(int32_t(app->TickCount()) + 100000);
    EXPECT_EQ(other.highlightStyle, 1);
    // The console line lets the game server's script go on (its marker).
    app->GetGameConsole()->Dispatch("next", false, nullptr, -1);
    Frame();
}

}  // namespace
}  // namespace mrv
