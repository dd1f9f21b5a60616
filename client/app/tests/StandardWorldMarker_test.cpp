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

// The served player's world, the local player's look with body type 1 (the first byte of its
// appearance block, the flags, bit 0), and after the client's console line "next" the marker
// packet for slot 0: kind 10 (a player), frame 0, target index 7, second value 0, no model.
class StandardWorldMarker : public StandardWorldServedPlayer {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(StandardWorldServedPlayer::SetUpTestSuite());
        const std::string path = s_playerDir + "/served-update.json";
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::string update = text.str();
        const std::string look = "\"appearance\": \"00";
        const size_t at = update.find(look);
        ASSERT_NE(at, std::string::npos) << update;
        update.replace(at, look.size(), "\"appearance\": \"01");
        std::ofstream(path) << update;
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
    Frame();
    // One hint-target slot set: 2048 more.
    EXPECT_EQ(players->Get(kIndex)->ComputePickPriority(int32_t(app->TickCount()), 0), 306 + 2048);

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

}  // namespace
}  // namespace mrv
