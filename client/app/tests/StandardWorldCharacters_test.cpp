// What the characters read of the running client, in the standard world entered by the world
// login against the loopback game server:
// - a crowd the game server lists in its player update (crowd_update.py, written with the game
//   server's own encoders): with more than 50 players listed a served player without an action
//   and without a movement sequence may not animate now; once one of them leaves the view (50
//   listed) every one may;
// - the camera reset of the local player's first attachment to the scene: a free camera asked
//   for before the region packet (which leaves a free camera as it is) leaves the orbit camera
//   with nothing to look at until the region's world-entry block attaches the local player,
//   which puts it on the player; a later update of the local player resets nothing;
// - the worn-slot overrides of an action sequence: while the served player plays sequence 8
//   (its first override: no item) the body shown is the one without the worn object in the
//   defaults' first override slot; once it ends the body with the object shows again;
// - the facing the player update sends (facing_update.py): a player turns to it with its model
//   shown, with its model hidden from view, and without a model while its look waits, ready.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/tests/StandardWorldClient.h"
#include "client/dev/console/GameConsole.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/camera/OrbitCamera.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/PlayerAppearance.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// The local player's index (world.LOCAL_INDEX) and the world units of a tile's centre for a
// one-tile player: tile x 512 + 256.
constexpr int32_t kLocalIndex = 291;
constexpr float TileCentre(int32_t tile) { return float(tile * 512 + 256); }

// Each case edits the world-entry script (waits shortened, no main interface).
class StandardWorldCharacters : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_characters", s_dir, s_script));
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // The first line of the script that starts with `start`, replaced by `with`.
    static void ReplaceLine(std::string& script, const std::string& start, const std::string& with)
    {
        const size_t at = script.find(start);
        ASSERT_NE(at, std::string::npos) << start << " in\n" << script;
        const size_t end = script.find('\n', at);
        script.replace(at, end - at, with);
    }
    static std::string LineOf(const std::string& script, const std::string& start)
    {
        const size_t at = script.find(start);
        if (at == std::string::npos) return "";
        return script.substr(at, script.find('\n', at) - at);
    }
    // The console line "next" reaches the game server as a command packet, which its script
    // waits for (wait-packet 86) before it goes on.
    void Next() { app->GetGameConsole()->Dispatch("next", false, nullptr, -1); }

    PlayerUpdateDecoder& Players() { return *app->GetPlayerUpdateDecoder(); }

    // The world-entry script with served players: TOOL (a script of this folder) writes them
    // into dir (TOOL DIR ARG); the region packet takes its others.json, its `first` update
    // replaces the script's player update and, after the console's first "next", its `next`
    // update comes.
    void ServedPlayersScript(const std::string& tool, const std::string& dir, const std::string& arg,
                             const std::string& first, const std::string& next, std::string& script)
    {
        int status = -1;
        const std::string out = test::RunCommand("/usr/bin/python3 -B " + std::string(MRV_SOURCE_DIR) +
                                                     "/client/app/tests/" + tool + " " + dir + " " + arg + " 2>&1",
                                                 &status);
        ASSERT_EQ(status, 0) << out;
        script = s_script;
        const std::string region = LineOf(script, "region ");
        ASSERT_NE(region.find("local=291"), std::string::npos) << region;
        ASSERT_NO_FATAL_FAILURE(ReplaceLine(script, "region ", region + ",others=" + dir + "/others.json"));
        ASSERT_NO_FATAL_FAILURE(ReplaceLine(script, "player-update ", "player-update " + dir + "/" + first));
        ASSERT_NO_FATAL_FAILURE(
            ReplaceLine(script, "wait 60000", "wait-packet 86\nplayer-update " + dir + "/" + next + "\nwait 60000"));
    }

    static inline std::string s_dir, s_script;
};

// 50 served players and the local one listed: 51, one more than the throttle's count. The
// game server's next update (after the console's "next") takes player 50 out of view.
TEST_F(StandardWorldCharacters, OverFiftyListedPlayersAServedPlayerWithNothingPlayingWaitsToAnimate)
{
    constexpr int32_t kServed = 50;
    std::string script;
    ASSERT_NO_FATAL_FAILURE(ServedPlayersScript("crowd_update.py", s_dir + "/crowd", std::to_string(kServed),
                                                "crowd-update.json", "leave-update.json", script));
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, script, s_dir));

    PlayerUpdateDecoder& players = Players();
    ASSERT_EQ(players.LocalIndex(), kLocalIndex);
    // Whether each listed player may animate now, in list (index) order; -1 for an empty slot.
    auto animating = [&] {
        std::vector<int32_t> answers;
        const auto& indexes = players.InViewIndexes();
        for (size_t i = 0; i < indexes.Size(); ++i) {
            const std::shared_ptr<PlayerEntity>& player = players.Get(indexes[i]);
            answers.push_back(player ? int32_t(player->CanAnimateNow()) : -1);
        }
        return answers;
    };
    auto text = [](const std::vector<int32_t>& v) {
        std::ostringstream s;
        for (int32_t b : v) s << b;
        return s.str();
    };
    // In index order 1 to 50, then the local 291: player 2 plays its movement set's stance, the
    // others have nothing playing; the local player always animates.
    std::vector<int32_t> crowded(size_t(kServed) + 1, 0);
    crowded[1] = crowded[size_t(kServed)] = 1;
    std::vector<int32_t> seen;
    EXPECT_TRUE(FramesUntil([&] { return (seen = animating()) == crowded; }, 600))
        << "listed " << players.InViewIndexes().Size() << ": " << text(seen) << " not " << text(crowded) << "\n"
        << Dump();

    // 50 listed: no longer more than the count.
    Next();
    ASSERT_TRUE(FramesUntil([&] { return players.InViewIndexes().Size() == size_t(kServed); }, 600)) << Dump();
    EXPECT_EQ(players.Get(kServed), nullptr);
    const std::vector<int32_t> uncrowded(size_t(kServed), 1);
    EXPECT_TRUE(FramesUntil([&] { return (seen = animating()) == uncrowded; }, 60)) << text(seen);
}

// The standard defaults ask for the free camera (their opcode 16), so every reset leaves the
// free camera (mode 6) on and puts the orbit camera on the local player; the camera packet 116
// then moves the orbit camera's eye and makes it the frame's camera (mode 2).
TEST_F(StandardWorldCharacters, TheLocalPlayersFirstAttachmentPutsTheOrbitCameraOnThePlayerAndLaterUpdatesDoNot)
{
    // Before the region packet: packet 69 with 1 (a reset with no local player yet gives the
    // default orbit camera, which has nothing to look at). After the world-ready packet, each
    // after a console "next": the eye move 116 of the world entry, then a step of the local
    // player (direction 4: one tile east) with its look.
    int status = -1;
    const std::string later = s_dir + "/later-update.json";
    const std::string out = test::RunCommand(
        "cd " + std::string(MRV_SOURCE_DIR) + "/tools/gameserver && /usr/bin/python3 -B -c '"
        "import json, world_entry\n"
        "print(json.dumps({\"passes\": [[{\"view\": {\"blocks\": 1, \"move\": 1, \"dir\": 4, \"first\": 0}}], [], "
        "[{\"skip\": 2045}], []], \"blocks\": [{\"appearance\": world_entry.standard_look().hex()}]}))\n"
        "' > " + later + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    const size_t done = s_script.find("login-done\n");
    ASSERT_NE(done, std::string::npos) << s_script;
    const std::string script = s_script.substr(0, done) + "login-done\nencode 69 1\nwait-packet 86\n" +
                               LineOf(s_script, "region ") + "\n" + LineOf(s_script, "player-update ") +
                               "\npacket 130\nwait-packet 86\n" + LineOf(s_script, "encode 116 ") +
                               "\nwait-packet 86\nplayer-update " + later + "\nwait 60000\n";
    ASSERT_NO_FATAL_FAILURE(StartClient(MRV_CONTENT_STANDARD_DIR, script, s_dir));
    ASSERT_TRUE(app->GetLoginModule()->LoginWithPassword("ada", "secret", "", 0));
    WorldViewModule& view = Access::WorldView(*app);
    OrbitCamera& orbit = view.GetOrbitCamera();
    PlayerUpdateDecoder& players = Players();
    Vector3 eye, look;

    // In the world without a local player: the free camera, the orbit camera without targets.
    ASSERT_TRUE(FramesUntil([&] { return State() == kInWorld && view.CameraMode() == 6; })) << Dump();
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(players.Get(kLocalIndex), nullptr);
    EXPECT_FALSE(orbit.HasTargets());

    // The region packet leaves a free camera alone; its world-entry block makes the local player
    // and attaches it, which resets the camera: the orbit camera looks at the player's tile
    // centre (3200, 3200), the default look-at offset being straight up.
    Next();
    auto attached = [&] {
        const std::shared_ptr<PlayerEntity>& local = players.Get(kLocalIndex);
        return local && local->node != nullptr && local->node->GetParent() != nullptr;
    };
    ASSERT_TRUE(FramesUntil(attached, 2000)) << Dump();
    EXPECT_EQ(view.CameraMode(), 6);
    EXPECT_TRUE(orbit.HasTargets());
    ASSERT_TRUE(FramesUntil([&] { return ReadySquares() == 9 && !view.m_loading; }, 6000)) << Dump();
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();

    // The eye to the world entry's eye tile (3200, 3193): the orbit camera draws the frame,
    // still looking at the player.
    Next();
    ASSERT_TRUE(FramesUntil([&] { return view.CameraMode() == 2; }, 600)) << Dump();
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    EXPECT_EQ(&view.ViewCamera(), static_cast<ICamera*>(&orbit));
    EXPECT_FLOAT_EQ(eye.x, TileCentre(3200));
    EXPECT_FLOAT_EQ(eye.z, TileCentre(3193));

    // The step and the look of a later update reset nothing: the eye stays, the look-at follows
    // the player to (3201, 3200), the orbit camera keeps drawing the frame.
    Next();
    const std::shared_ptr<PlayerEntity> local = players.Get(kLocalIndex);
    ASSERT_TRUE(local);
    int32_t otherModes = 0;
    EXPECT_TRUE(FramesUntil([&] {
        if (view.CameraMode() != 2) ++otherModes;
        const Vector3& at = *local->GetPosition();
        return at.x == TileCentre(3201) && at.z == TileCentre(3200);
    }, 600)) << local->GetPosition()->x << " " << local->GetPosition()->z;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    EXPECT_EQ(otherModes, 0);
    EXPECT_EQ(view.CameraMode(), 2);
    EXPECT_EQ(&view.ViewCamera(), static_cast<ICamera*>(&orbit));
    EXPECT_FLOAT_EQ(eye.x, TileCentre(3200));
    EXPECT_FLOAT_EQ(eye.z, TileCentre(3193));
    EXPECT_EQ(players.Get(kLocalIndex), local) << "the same player, attached once";
}

// The look: the standard one with the tunic (object 5) in slot 4, the first override slot of
// the standard body slot defaults (which hides slots 7 and 2, holding kit parts only). The later
// update plays sequence 8 once, 100 ticks, whose first override (65535) leaves slot 4 empty; the
// last one stops it.
TEST_F(StandardWorldCharacters, AnActionSequencesWornSlotOverrideShowsItsBodyWhileItPlaysAndTheWornBodyAfter)
{
    constexpr int32_t kTunic = 5;
    constexpr int32_t kOverrideSlot = 4;
    int status = -1;
    const std::string look = s_dir + "/tunic-update.json";
    const std::string action = s_dir + "/action-update.json";
    const std::string stop = s_dir + "/stop-update.json";
    const std::string out = test::RunCommand(
        "cd " + std::string(MRV_SOURCE_DIR) + "/tools/gameserver && /usr/bin/python3 -B -c '"
        "import json, world_entry\n"
        "from world_entry import appearance, content, world\n"
        "slots = [None] * len(content.BODY_SLOT_KINDS)\n"
        "for kit, slot in enumerate(content.SENT_BODY_SLOTS): slots[slot] = (\"kit\", kit)\n"
        "slots[4] = (\"obj\", 5)\n"
        "look = appearance.appearance(appearance.body(content.BODY_SLOT_KINDS, slots, "
        "colours=world.PLAYER_COLOUR_BYTES), world.PLAYER_NAME, levels=(3, -1, -1))\n"
        "view = [[{\"view\": {\"blocks\": 1, \"move\": 0}}], [], [{\"skip\": 2045}], []]\n"
        "open(\"" + look + "\", \"w\").write(json.dumps({\"passes\": view, \"blocks\": [{\"appearance\": look.hex()}]}))\n"
        "open(\"" + action + "\", \"w\").write(json.dumps({\"passes\": view, "
        "\"blocks\": [{\"action\": {\"ids\": [8, 8, 8, 8], \"delay\": 0}}]}))\n"
        "open(\"" + stop + "\", \"w\").write(json.dumps({\"passes\": view, "
        "\"blocks\": [{\"action\": {\"ids\": [-1, -1, -1, -1], \"delay\": 0}}]}))\n"
        "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::string script = s_script;
    ASSERT_NO_FATAL_FAILURE(ReplaceLine(script, "player-update ", "player-update " + look));
    ASSERT_NO_FATAL_FAILURE(
        ReplaceLine(script, "wait 60000", "wait-packet 86\nplayer-update " + action +
                                                           "\nwait-packet 86\nplayer-update " + stop + "\nwait 60000"));
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, script, s_dir));

    const std::shared_ptr<PlayerEntity> local = Players().Get(kLocalIndex);
    ASSERT_TRUE(local);
    // The body the layer shows, and the recent body built for the worn object in slot 4 (item)
    // or for the slot left empty.
    auto body = [&](int32_t item) -> std::shared_ptr<Model> {
        if (local->appearance == nullptr) return nullptr;
        for (const CharacterAppearanceModel::RecentModel& entry : local->appearance->recentBodies) {
            if (entry.lastUse == -1 || entry.snapshot.slots.size() <= size_t(kOverrideSlot)) continue;
            if (entry.snapshot.slots[kOverrideSlot].wornItemId == item && entry.handle) return entry.handle->result;
        }
        return nullptr;
    };
    CharacterModelComponent& models = local->modelComponent;
    ASSERT_TRUE(FramesUntil([&] { return models.primarySlot.source != nullptr && body(kTunic) != nullptr; }, 2000))
        << Dump();
    EXPECT_EQ(models.primarySlot.source, body(kTunic));
    EXPECT_EQ(body(-1), nullptr) << "no body without the tunic before the sequence";

    Next();
    ASSERT_TRUE(FramesUntil([&] { return models.BaseLayer().current.sequenceId == 8 && models.baseSlot.source; }, 2000))
        << Dump();
    const std::shared_ptr<Model> bare = body(-1);
    ASSERT_NE(bare, nullptr) << "the sequence's body";
    EXPECT_EQ(models.baseSlot.source, bare);
    EXPECT_NE(bare, body(kTunic));
    // Around the fetch only: the appearance itself keeps the tunic and no override stays on.
    EXPECT_EQ(local->appearance->slots[kOverrideSlot].wornItemId, kTunic);
    EXPECT_FALSE(local->appearance->slotOverrides[0].active);
    EXPECT_FALSE(local->appearance->slotOverrides[1].active);

    // The server stops the action (all four ids -1): the movement layer's body with the tunic
    // shows again.
    Next();
    ASSERT_TRUE(FramesUntil([&] { return models.BaseLayer().current.sequenceId == -1; }, 2000))
        << "playing " << models.BaseLayer().current.sequenceId << " count " << models.BaseLayer().current.playCount;
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(models.primarySlot.source, body(kTunic));
    EXPECT_EQ(models.DisplayedModel(), models.primarySlot.instance);
}

// Facing 4096 of 16384 is a quarter turn: the node's rotation about the up axis by pi / 2 is
// (0, sin(pi / 4), 0, cos(pi / 4)).
TEST_F(StandardWorldCharacters, APlayerTurnsToTheServersFacingShownHiddenOrWhileItsReadyLookWaits)
{
    constexpr int32_t kFacing = 4096;
    constexpr float kHalfRoot2 = 0.70710678f;
    std::string script;
    ASSERT_NO_FATAL_FAILURE(ServedPlayersScript("facing_update.py", s_dir + "/facing", std::to_string(kFacing),
                                                "enter-update.json", "facing-update.json", script));
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, script, s_dir));

    PlayerUpdateDecoder& players = Players();
    struct Case {
        int32_t index;
        const char* what;
        // What the player shows before the facing comes.
        std::function<bool(const PlayerEntity&)> before;
    };
    const Case cases[] = {
        {2, "shown", [](const PlayerEntity& p) { return p.IsVisible(); }},
        {kLocalIndex, "hidden from view, its look applied",
         [](const PlayerEntity& p) {
             return p.hiddenMode == 1 && p.modelComponent.DisplayedModel() != nullptr && p.appearanceUpdate == nullptr;
         }},
        {1, "hidden from view, its look ready and waiting",
         [](const PlayerEntity& p) {
             return p.hiddenMode == 1 && p.modelComponent.DisplayedModel() == nullptr && p.appearanceUpdate != nullptr &&
                    p.appearanceUpdate->ready;
         }},
    };
    auto describe = [&](int32_t index) {
        const std::shared_ptr<PlayerEntity>& p = players.Get(index);
        if (!p) return std::string("not listed");
        return "hidden mode " + std::to_string(p->hiddenMode) + ", model " +
               std::to_string(p->modelComponent.DisplayedModel() != nullptr) + ", look waiting " +
               std::to_string(p->appearanceUpdate != nullptr) + ", suppressed " + std::to_string(p->suppressed);
    };
    auto turned = [](const PlayerEntity& p) {
        const Quaternion q = p.node->GetRotation();
        return std::fabs(q.x) < 1e-4f && std::fabs(q.y - kHalfRoot2) < 1e-4f && std::fabs(q.z) < 1e-4f &&
               std::fabs(q.w - kHalfRoot2) < 1e-4f;
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(FramesUntil([&] {
            const std::shared_ptr<PlayerEntity>& p = players.Get(c.index);
            return p && p->node != nullptr && c.before(*p);
        }, 2000)) << c.what << ": " << describe(c.index) << "\n" << Dump();
        EXPECT_FALSE(turned(*players.Get(c.index))) << c.what;
    }
    for (int i = 0; i < 20; ++i) Frame();
    for (const Case& c : cases) EXPECT_TRUE(c.before(*players.Get(c.index))) << c.what << ": still so";

    Next();
    FramesUntil([&] {
        for (const Case& c : cases) {
            if (!turned(*players.Get(c.index))) return false;
        }
        return true;
    }, 600);
    for (const Case& c : cases) {
        const Quaternion q = players.Get(c.index)->node->GetRotation();
        EXPECT_TRUE(turned(*players.Get(c.index)))
            << c.what << ": rotation " << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
}

}  // namespace
}  // namespace mrv
