// Into the world with the real client tick loop, in this process: the launch configuration from
// the loopback web service, the archive indexes from the loopback content server, the lobby and
// world logins against the loopback game server (its account table decides the refusals), the
// region and world-ready packets, a world switch to a second world server, and the logout back
// to the lobby. The test calls the login entry points the lobby and login interfaces will call.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/config/DefinitionManager.h"
#include "client/content/ArchiveStore.h"
#include "client/script/ScriptCache.h"
#include "client/app/ServerSelection.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/app/tests/LoginArchivesManifest.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/dev/console/GameConsole.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/WorldViewModule.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/WorldScene.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct WorldEntryTag {};
}  // namespace

template <>
class ClientAppTestAccessT<WorldEntryTag> {
public:
    static GameConsole* Console(ClientApp& a) { return a.m_GameConsole.get(); }
    static WorldViewModule& WorldView(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static PacketDispatcher& Dispatcher(ClientApp& a) { return *a.m_PacketDispatcher; }
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
    // The content keys' file (its master-index key signed the test content), as Init reads a
    // key file (Init itself would open the window).
    static bool ReadKeys(ClientApp& a, std::string& error)
    {
        return ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey | kNeedLoginKey,
                                 a.m_PublicKeys, error);
    }
};
namespace {
using WorldEntryAccess = ClientAppTestAccessT<WorldEntryTag>;
}  // namespace

namespace {

using test::GameServerProcess;

using test::kLoginScreen;
constexpr int32_t kLobby = 20;
constexpr int32_t kInWorld = 30;
constexpr int32_t kReloggedIn = 36;
constexpr int32_t kWorldSwitch = 37;
constexpr int32_t kBackToLobby = 40;

using test::HexOfText;
using test::LobbyRecord;
using test::Sized;
using test::WorldRecord;
const std::string& kHandshake = test::kLoginHandshake;
const std::string kKeepAlive = std::to_string(KeepAlivePacket.m_opcode);

std::string LobbyScript() { return test::LobbyScript(30000); }

// A world login answered with reply 2: the initial variable blocks (by default one last, empty
// block), packet 26, the second code and the record.
std::string WorldReplyTwo(const std::vector<std::string>& variableBlocks = {"01"})
{
    std::string blocks;
    for (const std::string& block : variableBlocks) blocks += "send " + Sized(block, 2) + "\n";
    return kHandshake + "login-read\naccount-reply world\nsend 02\n" + blocks + "wait-raw 1A\nsend 02\nsend " +
           Sized("00" + WorldRecord(), 1) + "\nlogin-done\n";
}

// A world login answered with reply 15 and the world-entry block for the local index of the
// world record (0x123).
std::string WorldReplyFifteen()
{
    return kHandshake + "login-read\naccount-reply world\nworld-entry 1,7,2,local=291\nlogin-done\n";
}

class WorldEntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The definition manager's set, and every other archive the login packets carry an
        // index CRC of with one empty group.
        std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
        // Client variables (archive 2, group 62): 7 and 8 ints, 9 a text.
        const std::string domainZero = test::GroupJson(60, test::EmptyRecords(4));
        const size_t at = manifest.find(domainZero);
        ASSERT_NE(at, std::string::npos);
        manifest.insert(at + domainZero.size(),
                        ", " + test::GroupJson(62, {{7, "030100"}, {8, "030100"}, {9, "032400"}}));
        manifest = test::WithLoginArchives(manifest);
        std::string log;
        s_content = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_content.empty()) << log;
        s_dir = test::MakeTempDirRemovedAtExit("mrv_worldentry");
        ASSERT_TRUE(test::WriteLoginServerFiles(s_dir, "ada secret ok\nbob pw banned\ncy pw full\n"));
    }

    void SetUp() override
    {
        SetMainThread(true);
        InitUserPaths();
        folder = testing::MakeTempDir();
    }
    void TearDown() override
    {
        test::ReleaseStartedApp(app);
        testing::RemoveTree(folder);
    }

    std::vector<std::string> ServerArgs() const
    {
        return {"--login-key", s_dir + "/login.txt", "--accounts", s_dir + "/accounts"};
    }

    // The content server, the game server with its lobby and world scripts, the web service with
    // a launch configuration naming them, and the client started from a launch link until the
    // login screen.
    void StartClient(const std::string& worldScript, const std::string& lobbyScript = LobbyScript(),
                     const std::vector<std::string>& extraServerArgs = {})
    {
        ASSERT_TRUE(content.Start({}, s_content));
        std::vector<std::string> serverArgs = ServerArgs();
        serverArgs.insert(serverArgs.end(), extraServerArgs.begin(), extraServerArgs.end());
        ASSERT_TRUE(game.Start(worldScript, lobbyScript, false, serverArgs));
        ASSERT_TRUE(web.Start(folder, test::LaunchParams(game.WorldPort(), game.LobbyPort(), content.HttpBase(),
                                                            content.PlainAddress(), content.SecureAddress())));
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        std::string error;
        ASSERT_TRUE(WorldEntryAccess::ReadKeys(*app, error)) << error;
        app->SetRunning(true);
        SystemInitParams params;
        params.args.Append("morvath");
        const std::string link = "tn-launch://127.0.0.1:" + std::to_string(web.port) + "/l=0/jav_config.ws";
        params.args.Append(link.c_str());
        ASSERT_TRUE(app->StartUpStep(params));
        ASSERT_TRUE(TickUntil([&] { return app->IsGameStarted(); })) << Dump();
        ASSERT_TRUE(TickUntil([&] { return State() == kLoginScreen; })) << Dump();
    }

    int32_t State() const { return int32_t(app->GetMainState()); }
    // The content server's request frames for the master index (archive 255, group 255).
    size_t MasterIndexRequests() const
    {
        size_t n = 0;
        for (const std::string& l : content.LogLines()) n += l.rfind("frame ", 0) == 0 && l.compare(8, 10, "FF000000FF") == 0;
        return n;
    }
    LoginModule& Login() const { return *app->GetLoginModule(); }

    // One client tick; the loopback gets a moment.
    void Tick()
    {
        app->Tick(true);
        states.push_back(State());
        usleep(300);
    }
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 40000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            Tick();
        }
        return done();
    }
    // The states the client passed through since the last call, without repeats.
    std::vector<int32_t> TakeStates()
    {
        std::vector<int32_t> out;
        for (int32_t s : states)
            if (out.empty() || out.back() != s) out.push_back(s);
        states.clear();
        return out;
    }
    bool LogHas(const std::string& text) const
    {
        for (const std::string& line : game.LogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    size_t LogCount(const std::string& line) const { return GameServerProcess::Count(game.LogLines(), line); }
    std::string Dump() const
    {
        std::string out = "state " + std::to_string(app ? State() : -1) + "\n";
        for (const std::string& line : game.LogLines()) out += line + "\n";
        return out;
    }
    // In the world of the first server, then switched (with the fallback byte) to a second
    // server whose account table finds the world full.
    void SwitchToAFullWorld(int fallback, GameServerProcess& second)
    {
        ASSERT_TRUE(second.MakeFolder());
        const std::string accounts = second.WriteFile("accounts", "ada secret full\n");
        ASSERT_TRUE(second.Start(WorldReplyTwo(), "", false,
                                 {"--login-key", s_dir + "/login.txt", "--accounts", accounts}));
        const std::string port = std::to_string(second.WorldPort());
        ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n" +
                                            "wait-packet " + kKeepAlive + "\nworld-switch 2 127.0.0.1 " + port + " " +
                                            port + " " + std::to_string(fallback) + "\nwait 30000\n"));
        ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
        ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
        TakeStates();
        ASSERT_TRUE(Login().WorldLogin("", 0));
        ASSERT_TRUE(TickUntil([&] { return State() == kWorldSwitch; })) << Dump();
        ASSERT_TRUE(TickUntil([&] { return State() != kWorldSwitch; })) << Dump();
        ASSERT_TRUE(second.WaitForLog([](const std::vector<std::string>& lines) {
            return GameServerProcess::Count(lines, "world account ada refused 7") == 1;
        })) << Dump();
    }

    bool ConsoleHas(int32_t type, const std::string& text) const
    {
        for (const ConsoleLine& line : WorldEntryAccess::Console(*app)->CopyOutput())
            if (line.type == type && line.text == text) return true;
        return false;
    }

    static std::string s_content, s_dir;
    std::string folder;
    test::ContentServerProcess content;
    GameServerProcess game;
    test::WebService web;
    std::unique_ptr<ClientApp> app;
    std::vector<int32_t> states;
};

std::string WorldEntryTest::s_content, WorldEntryTest::s_dir;

TEST_F(WorldEntryTest, LobbyWorldRegionSwitchAndLogoutBackToTheLobby)
{
    // The second world answers its login with 15, sends its region and the world-ready packet,
    // and logs the client out with reason 5 once a keep-alive came.
    GameServerProcess second;
    ASSERT_TRUE(second.Start(WorldReplyFifteen() + "region 60 60 6 0 -1 -1 start=0,3300,3300,local=291\npacket 130\nwait-packet " +
                                 kKeepAlive + "\npacket 122 05\nwait 30000\n",
                             "", false, ServerArgs()));
    const std::string port = std::to_string(second.WorldPort());
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n" +
                                        "wait-packet " + kKeepAlive + "\nworld-switch 2 127.0.0.1 " + port + " " +
                                        port + " 1\nwait 30000\n"));

    // Lobby: reply 2, then ISAAC-ciphered keep-alives every 51 ticks.
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    EXPECT_EQ(Login().GetLobbyReplyCode(), 2);
    ASSERT_TRUE(LogHas("lobby login 19 ")) << Dump();
    for (int i = 0; i < 3 * 51; ++i) Tick();
    ASSERT_TRUE(game.WaitForLog([](const std::vector<std::string>& lines) {
        return GameServerProcess::Count(lines, "lobby recv 96 0") >= 3;
    })) << Dump();
    EXPECT_LE(LogCount("lobby recv 96 0"), 4u) << "one keep-alive per 51 ticks";

    // World login with reply 2; the world server's region and world-ready packets.
    TakeStates();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    WorldLoadingModule* loading = app->GetWorldLoadingModule();
    ASSERT_NE(loading, nullptr);
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    EXPECT_EQ(Login().GetWorldReplyCode(), 2);
    EXPECT_TRUE(loading->OverlayShown());
    WorldViewModule& view = WorldEntryAccess::WorldView(*app);
    ASSERT_TRUE(TickUntil([&] { return view.ZoneSet() && loading->ReadyReceived(); })) << Dump();
    EXPECT_EQ(view.BaseX(), (50 - 16) * 8);
    EXPECT_EQ(view.BaseZ(), (50 - 16) * 8);
    EXPECT_EQ(view.RegionMode(), 3);
    EXPECT_FALSE(WorldEntryAccess::Dispatcher(*app).m_initialWorldUpdatePending);

    // The switch: state 37, a world login at the second server answered with 15, state 30.
    ASSERT_TRUE(TickUntil([&] { return State() == kWorldSwitch; })) << Dump();
    const ServerAddressPtr previous = app->GetServerSelection()->PreviousWorld();
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->port, game.WorldPort());
    EXPECT_EQ(app->GetServerSelection()->CurrentWorld()->port, second.WorldPort());
    EXPECT_TRUE(app->GetServerSelection()->FallbackToPreviousWorld());
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    EXPECT_EQ(Login().GetWorldReplyCode(), 15);
    ASSERT_TRUE(TickUntil([&] { return view.BaseX() == (60 - 16) * 8 && loading->ReadyReceived(); })) << Dump();

    // 122 with reason 5: back to the lobby (state 40), which logs in again (state 20).
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    const std::vector<int32_t> passed = TakeStates();
    EXPECT_EQ(passed, (std::vector<int32_t>{kLobby, kInWorld, kWorldSwitch, kInWorld, kBackToLobby, kLobby}));
    EXPECT_EQ(WorldEntryAccess::Dispatcher(*app).m_disconnectReason, 5);
    EXPECT_EQ(LogCount("lobby account ada accepted"), 2u) << Dump();
}

// The world's initial variables are the client variables scripts read: two blocks, the first
// with ints 7 = 0x12C (300) and 8 = 0xFFFFFFFE (-2), the last with the text 9 = "Ada" (a client
// variable without a value reads -1).
TEST_F(WorldEntryTest, TheWorldsInitialVariablesAreTheClientVariablesAScriptReads)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo({"00" "0007" "0000012C" "0008" "FFFFFFFE", "01" "0009" "41646100"}) +
                                        "wait 30000\n"));
    ScriptSystem* scripts = WorldEntryAccess::Scripts(*app);
    ASSERT_NE(scripts, nullptr);
    PacketT group = test::GroupOf(test::Assemble("script \"t\"\nvar get 2 7 0\nvar get 2 8 0\nvar get 2 9 0\nreturn\n"));
    auto script = std::make_shared<Script>(1);
    ASSERT_EQ(Script::Decode(*script, group, app->GetDefinitionManager()), ArchiveStatus::Ready);
    struct Read {
        int32_t seven = 0, eight = 0;
        std::string nine;
        bool ran = false;
    };
    const auto read = [&] {
        Read out;
        PooledScriptState* state = scripts->AcquireState(script);
        if (state == nullptr) return out;
        scripts->StartRun(script, ScriptSystem::kRunBudget, *state);
        if (state->IntCount() != 2 || state->StringCount() != 1) return out;
        out.nine = state->PopString().AsString();
        out.eight = state->PopInt();
        out.seven = state->PopInt();
        out.ran = true;
        return out;
    };
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    EXPECT_EQ(Login().GetWorldReplyCode(), 2);
    const Read got = read();
    ASSERT_TRUE(got.ran);
    EXPECT_EQ(got.seven, 300);
    EXPECT_EQ(got.eight, -2);
    EXPECT_EQ(got.nine, "Ada");
}

// The lobby and world login packets carry the scene renderer's size: the device's drawable of
// 1280 x 720 at backing scale 1, with no window.
TEST_F(WorldEntryTest, TheLoginPacketsCarryTheRenderersSize)
{
    ASSERT_TRUE(game.MakeFolder());
    const std::string expect = game.WriteFile(
        "expect.json", R"({"render": [1280, 720], "only": ["render width", "render height"]})");
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "wait 30000\n", LobbyScript(), {"--login-expect", expect}));
    SceneRenderer* renderer = app->GetSceneRenderer();
    ASSERT_NE(renderer, nullptr);
    renderer->SetRenderSizeSource([] {
        RenderSizeSource source;
        source.drawableWidth = 1280;
        source.drawableHeight = 720;
        return source;
    });
    // What the device's resize event does.
    renderer->OnDeviceEvent(nullptr);
    ASSERT_EQ(app->GetWindow(), nullptr);
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    EXPECT_TRUE(LogHas("login 19 ok ")) << Dump();
    EXPECT_TRUE(LogHas("login 16 ok ")) << Dump();
    EXPECT_FALSE(LogHas(" bad render")) << Dump();
}

TEST_F(WorldEntryTest, AReplyFifteenPlacesTheLocalPlayerFromItsOwnBlock)
{
    // In the world of the first server (reply 2 gives local index 0x123), then switched to a
    // second one whose reply 15 carries the world-entry block for level 1, tile (3200, 3264) and
    // which sends nothing else: what the client holds then comes from that block alone.
    GameServerProcess second;
    ASSERT_TRUE(second.Start(kHandshake + "login-read\naccount-reply world\n"
                                          "world-entry 1,3200,3264,local=291\nlogin-done\nwait 30000\n",
                             "", false, ServerArgs()));
    const std::string port = std::to_string(second.WorldPort());
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n" +
                                        "wait-packet " + kKeepAlive + "\nworld-switch 2 127.0.0.1 " + port + " " +
                                        port + " 1\nwait 30000\n"));
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kWorldSwitch; })) << Dump();
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    ASSERT_EQ(Login().GetWorldReplyCode(), 15);

    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    const std::shared_ptr<PlayerEntity>& local = players->Get(291);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->level, 1);
    // Tile x 512 plus half a one-tile footprint.
    EXPECT_FLOAT_EQ(local->position.x, 3200.0f * 512.0f + 256.0f);
    EXPECT_FLOAT_EQ(local->position.z, 3264.0f * 512.0f + 256.0f);
    ASSERT_EQ(players->InViewIndexes().Size(), 1u);
    EXPECT_EQ(players->InViewIndexes()[0], 291);
    // Every other slot came from its 20 zero bits: level 0, square (0, 0), marked for pass 3.
    for (int32_t index : {1, 290, 292, 2047}) {
        SCOPED_TRACE(index);
        const PlayerSlot* slot = players->Slot(index);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->level, 0);
        EXPECT_EQ(slot->x, 0);
        EXPECT_EQ(slot->z, 0);
        EXPECT_EQ(slot->skippedBefore, 1);
        EXPECT_FALSE(slot->entity);
    }
}

TEST_F(WorldEntryTest, PlayerUpdateBlocksReachTheLocalPlayerOfTheRunningClient)
{
    // Once in the world, a player update lists the local player (index 0x123) in view with one
    // block group, state A 200; the skipping reader would leave it at 0.
    ASSERT_TRUE(game.MakeFolder());
    const std::string update = game.WriteFile(
        "update.json", R"({"passes": [[{"view": {"blocks": 1, "move": 0}}], [], [{"skip": 2045}], []],
                          "blocks": [{"stateA": 200}]})");
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n" +
                                        "wait-packet " + kKeepAlive + "\nplayer-update " + update + "\nwait 30000\n"));
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    ASSERT_TRUE(TickUntil([&] {
        const std::shared_ptr<PlayerEntity>& local = players->Get(291);
        return local && local->stateFlagA == 200;
    })) << Dump();
}

TEST_F(WorldEntryTest, TheLocalPlayersAppearanceBlockNamesItInTheRunningClient)
{
    // The local player (index 0x123) in view with an appearance block over the set's body slot
    // record of no slots: flags 0, hidden 0, mask 0000, twenty colour bytes 0, movement set
    // FFFF, "Ada", levels 07 03 FF, no sounds. The bytes as the game server's encoder writes
    // them (tools/gameserver: appearance(body([], []), "Ada", levels=(7, 3, -1))), checked by
    // hand against the layout.
    const std::string bytes = "0000" "0000" + std::string(40, '0') + "ffff" "41646100" "0703ff" "00";
    ASSERT_EQ(bytes, "000000000000000000000000000000000000000000000000ffff416461000703ff00");
    ASSERT_TRUE(game.MakeFolder());
    const std::string update = game.WriteFile(
        "update.json", R"({"passes": [[{"view": {"blocks": 1, "move": 0}}], [], [{"skip": 2045}], []],
                          "blocks": [{"appearance": ")" + bytes + R"("}]})");
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n" +
                                        "wait-packet " + kKeepAlive + "\nplayer-update " + update + "\nwait 30000\n"));
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    const uint64_t storesBefore = Login().SavedNameStores();
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    // The block waits for a rendered frame.
    ASSERT_TRUE(TickUntil([&] {
        app->Render(0.0f, 0.0f);
        const std::shared_ptr<PlayerEntity>& local = players->Get(291);
        return local && local->name == "Ada";
    })) << Dump();
    const PlayerEntity& local = *players->Get(291);
    EXPECT_TRUE(local.IsLocalPlayer());
    EXPECT_EQ(local.listName, "Ada");
    EXPECT_EQ(local.levels, (std::array<int32_t, 4>{7, 3, -1, 0}));
    EXPECT_EQ(local.size, 1);
    EXPECT_TRUE(local.inNameList);
    EXPECT_STREQ(app->GetLocalPlayerName(), "Ada");
    EXPECT_EQ(Login().SavedNameStores(), storesBefore + 1);
    EXPECT_EQ(Login().LoadSavedName(), "Ada");
    // More frames apply nothing again: the name is stored once.
    for (int i = 0; i < 20; ++i) {
        app->Render(0.0f, 0.0f);
        Tick();
    }
    EXPECT_EQ(Login().SavedNameStores(), storesBefore + 1);
}

TEST_F(WorldEntryTest, ScriptsSeeTheDomainSixStoreBetweenTheServersStartAndDropPackets)
{
    // Packet 43 gives the game client its domain-6 store and packet 52 takes it away; op 1263
    // answers whether the store is there.
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n" +
                                        "wait-packet " + kKeepAlive + "\npacket 43\nwait-packet " + kKeepAlive +
                                        "\nwait-packet " + kKeepAlive + "\npacket 52\nwait 30000\n"));
    ScriptSystem* scripts = WorldEntryAccess::Scripts(*app);
    ASSERT_NE(scripts, nullptr);
    std::map<std::string, std::string> assembled;
    const auto domainSix = [&] {
        const std::vector<int32_t> ints = test::RunWorldScript(scripts, assembled, "op 1263\nreturn\n").ints;
        return ints.size() == 1 ? ints[0] : -1;
    };
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    EXPECT_EQ(domainSix(), 0) << "no store before packet 43";
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    ASSERT_TRUE(TickUntil([&] { return domainSix() == 1; })) << Dump();
    ASSERT_TRUE(TickUntil([&] { return domainSix() == 0; })) << Dump();
}

// The world-selection instructions in the lobby the login left: op 604 asks for the world list
// on the lobby connection (stamp 0 before any list, the list's 77 once it is older than a
// second) and op 1111 chooses a listed world (ports node + 40000 and node + 50000 outside the
// default environment, kept to 16 bits); while a login runs neither asks nor chooses. The list
// is the world-selection cases' message from the game server's own encoder.
TEST_F(WorldEntryTest, TheLobbysWorldListIsAskedForAndChosenFromWhileNoLoginRuns)
{
    int status = -1;
    std::string list = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_SOURCE_DIR +
                                            "/client/script/instructions/tests/world_cases.py",
                                        &status);
    ASSERT_EQ(status, 0);
    list = list.substr(0, list.find('\n'));
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo(), test::LobbyScriptThen("wait-packet 10\npacket 150 " + list +
                                                                              "\nwait 30000\n")));
    ScriptSystem* scripts = WorldEntryAccess::Scripts(*app);
    ASSERT_NE(scripts, nullptr);
    std::map<std::string, std::string> assembled;
    const auto run = [&](const std::string& text) {
        return test::RunWorldScript(scripts, assembled, text + "return\n").ints;
    };
    const auto keepCurrent = [&] { return run("op 604\n"); };
    const auto choose = [&](int32_t node, const std::string& host) {
        return run("push_int " + std::to_string(node) + "\npush_string \"" + host + "\"\nop 1111\n");
    };
    const auto requests = [&] {
        std::vector<std::string> seen;
        for (const std::string& line : game.LogLines())
            if (line.rfind("lobby recv 10 ", 0) == 0) seen.push_back(line);
        return seen;
    };
    const std::vector<int32_t> asks = {0}, fresh = {1}, chosen = {1}, refused = {0};

    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_FALSE(Login().IsLoginRunning());
    ServerSelection& selection = *app->GetServerSelection();
    EXPECT_EQ(keepCurrent(), asks);
    ASSERT_TRUE(TickUntil([&] { return selection.WorldList().m_loaded; })) << Dump();
    EXPECT_EQ(keepCurrent(), fresh);
    usleep(1100 * 1000);
    EXPECT_EQ(keepCurrent(), asks) << "a second after the list";
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_TRUE(game.WaitForLog([](const std::vector<std::string>& lines) {
        return GameServerProcess::Count(lines, "lobby recv 10 4 0000004D") == 1;
    })) << Dump();
    EXPECT_EQ(requests(), (std::vector<std::string>{"lobby recv 10 4 00000000", "lobby recv 10 4 0000004D"}));
    EXPECT_EQ(choose(29999, "w5.test"), chosen);
    ASSERT_NE(selection.CurrentWorld(), nullptr);
    EXPECT_EQ(selection.CurrentWorld()->nodeId, 29999);
    EXPECT_EQ(selection.CurrentWorld()->host, "w5.test");
    EXPECT_EQ(selection.CurrentWorld()->port, (29999 + 40000) - 65536);
    EXPECT_EQ(selection.CurrentWorld()->securePort, (29999 + 50000) - 65536);

    // A world login runs: the list is left as it is and no world is chosen.
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(Login().IsLoginRunning());
    ASSERT_EQ(State(), kLobby);
    usleep(1100 * 1000);
    EXPECT_EQ(keepCurrent(), fresh);
    EXPECT_EQ(choose(29998, "w4.test"), refused);
    EXPECT_EQ(selection.CurrentWorld()->nodeId, 29999);
    EXPECT_EQ(WorldEntryAccess::Dispatcher(*app).Lobby()->QueuedPackets(), 0u);
}

TEST_F(WorldEntryTest, TheErrorReportsStatusRecordDescribesTheRunningWorld)
{
    // In the world with the region's start tile (level 0, 3200, 3200) for the local player, who
    // is named by its appearance block; the status record the error report carries then holds
    // the current scene's square bounds, the player's packed tile and the preferences.
    const std::string bytes = "0000" "0000" + std::string(40, '0') + "ffff" "41646100" "0703ff" "00";
    ASSERT_TRUE(game.MakeFolder());
    const std::string update = game.WriteFile(
        "update.json", R"({"passes": [[{"view": {"blocks": 1, "move": 0}}], [], [{"skip": 2045}], []],
                          "blocks": [{"appearance": ")" + bytes + R"("}]})");
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo() + "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n" +
                                        "wait-packet " + kKeepAlive + "\nplayer-update " + update + "\nwait 30000\n"));
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    ASSERT_TRUE(TickUntil([&] {
        app->Render(0.0f, 0.0f);
        const std::shared_ptr<PlayerEntity>& local = players->Get(291);
        return local && local->name == "Ada" && app->GetWorldManager()->CurrentScene() != nullptr;
    })) << Dump();
    Preferences* prefs = app->GetPreferences();
    ASSERT_NE(prefs, nullptr);
    SceneRenderer* renderer = app->GetSceneRenderer();
    ASSERT_NE(renderer, nullptr);
    prefs->Reflections.SetValue(1, *renderer, renderer->EffectBlocks());
    prefs->Bloom.SetValue(0, *renderer, renderer->EffectBlocks());

    PacketT out;
    app->GetInfoSource().WriteStatusRecord(out);
    const std::vector<uint8_t> record(out.Data(), out.Data() + out.position);
    const std::array<int32_t, 4> bounds = app->GetWorldManager()->CurrentScene()->Bounds();
    std::vector<uint8_t> want = {1, uint8_t(bounds[0] >> 8), uint8_t(bounds[0]), uint8_t(bounds[1] >> 8),
                                 uint8_t(bounds[1])};
    for (int32_t squares : {bounds[2] - bounds[0] + 1, bounds[3] - bounds[1] + 1}) {
        if (squares < 128) {
            want.push_back(uint8_t(squares));
        } else {
            want.push_back(uint8_t(0x80 | (squares >> 8)));
            want.push_back(uint8_t(squares));
        }
    }
    // Level 0, tile (3200, 3200): 3200 << 14 | 3200.
    const uint32_t tile = (3200u << 14) | 3200u;
    want.insert(want.end(), {1, uint8_t(tile >> 24), uint8_t(tile >> 16), uint8_t(tile >> 8), uint8_t(tile)});
    ASSERT_GE(record.size(), want.size() + 12);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + std::ptrdiff_t(want.size())), want);
    const size_t at = want.size();
    // Then 1, antialiasing, window mode, render width and height, 1, 1, reflections, 1, bloom.
    EXPECT_EQ(record[at], 1);
    EXPECT_EQ(record[at + 3], uint8_t(renderer->RenderWidth() >> 8));
    EXPECT_EQ(record[at + 4], uint8_t(renderer->RenderWidth()));
    EXPECT_EQ(record[at + 5], uint8_t(renderer->RenderHeight() >> 8));
    EXPECT_EQ(record[at + 6], uint8_t(renderer->RenderHeight()));
    EXPECT_EQ(record[at + 9], 1) << "Reflections 1";
    EXPECT_EQ(record[at + 11], 0) << "Bloom 0";
    prefs->Bloom.SetValue(2, *renderer, renderer->EffectBlocks());
    app->GetInfoSource().WriteStatusRecord(out);
    EXPECT_EQ(out.Data()[at + 11], 1) << "Bloom 2";
}

TEST_F(WorldEntryTest, AWrongPasswordOrABannedAccountLeavesTheLoginScreenWithTheLobbyCode)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(""));
    struct Case {
        const char* user;
        const char* password;
        int32_t code;
    } cases[] = {{"ada", "wrong", 3}, {"nobody", "secret", 3}, {"bob", "pw", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(Login().LobbyLoginWithPassword(c.user, c.password, "", 0));
        ASSERT_TRUE(TickUntil([&] { return !Login().IsLoginRunning(); })) << Dump();
        EXPECT_EQ(Login().GetLobbyReplyCode(), c.code);
        EXPECT_EQ(State(), kLoginScreen);
        EXPECT_FALSE(WorldEntryAccess::Dispatcher(*app).Lobby()->IsConnected());
    }
    // The server may log its refusal after the client has read it.
    EXPECT_TRUE(game.WaitForLog([](const std::vector<std::string>& lines) {
        return GameServerProcess::Count(lines, "lobby account bob refused 4") > 0;
    })) << Dump();
    EXPECT_EQ(LogCount("lobby account bob refused 4"), 1u) << Dump();
}

TEST_F(WorldEntryTest, AFullWorldKeepsTheClientInTheLobbyWithCodeSevenAndItsConsoleLine)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldReplyTwo()));
    ASSERT_TRUE(Login().LobbyLoginWithPassword("cy", "pw", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return !Login().IsLoginRunning(); })) << Dump();
    EXPECT_EQ(Login().GetWorldReplyCode(), 7) << Dump();
    EXPECT_EQ(State(), kLobby);
    EXPECT_TRUE(ConsoleHas(3, "Login Result: 7 (This world is full.)")) << Dump();
}

TEST_F(WorldEntryTest, AFullWorldAfterASwitchWithoutFallbackGivesTheSavedResultAndTheLobby)
{
    GameServerProcess second;
    ASSERT_NO_FATAL_FAILURE(SwitchToAFullWorld(0, second));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    EXPECT_EQ(TakeStates(), (std::vector<int32_t>{kLobby, kInWorld, kWorldSwitch, kBackToLobby, kLobby}));
    int32_t code = 0, value45 = 0, value29 = 0;
    Login().TakeWorldSwitchResult(code, value45, value29);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(value45, -1);
    EXPECT_EQ(value29, -1);
    EXPECT_EQ(LogCount("lobby account ada accepted"), 2u) << "the lobby login after the return";
}

TEST_F(WorldEntryTest, AFullWorldAfterASwitchWithFallbackLogsInToThePreviousWorld)
{
    GameServerProcess second;
    ASSERT_NO_FATAL_FAILURE(SwitchToAFullWorld(1, second));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    EXPECT_EQ(TakeStates(), (std::vector<int32_t>{kLobby, kInWorld, kWorldSwitch, kReloggedIn, kInWorld}));
    EXPECT_EQ(Login().GetWorldReplyCode(), 2);
    EXPECT_EQ(app->GetServerSelection()->CurrentWorld()->port, game.WorldPort()) << "back at the first server";
    EXPECT_EQ(LogCount("world account ada accepted"), 2u) << Dump();
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// Records each main-state change a module is told, with the module's name, in one shared list.
class RecordingModule final : public IClientModule {
public:
    RecordingModule(const char* name, std::vector<std::string>& calls) : m_name(name), m_calls(calls) {}
    void OnMainStateChange(int32_t from, int32_t to) override
    {
        m_calls.push_back(m_name + " " + std::to_string(from) + " " + std::to_string(to));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_calls;
};

TEST_F(WorldEntryTest, SessionRestartTellsEveryModuleEmptiesTheCachesAndLogsInToTheWorldAgain)
{
    const std::string region = "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\n";
    // The second login carries the lobby session's value instead of the user: no account check.
    std::string again = WorldReplyTwo();
    again.erase(again.find("account-reply world\n"), std::string("account-reply world\n").size());
    ASSERT_NO_FATAL_FAILURE(StartClient("connection 1\n" + WorldReplyTwo() + region + "wait-packet " + kKeepAlive +
                                        "\npacket 174\nwait 30000\nconnection 2\n" + again + region + "wait 30000\n"));
    std::vector<std::string> calls;
    RecordingModule first("first", calls), last("last", calls);
    app->RegisterModule(&first);
    app->RegisterModule(&last);
    ASSERT_TRUE(Login().LobbyLoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    ASSERT_TRUE(Login().WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    TakeStates();
    calls.clear();
    const size_t handshakes = content.Count("handshake ");
    const size_t masterFetches = MasterIndexRequests();
    ASSERT_GE(masterFetches, 1u) << "the first session fetched it";
    // The restart: state 0 after the logout's 10, then a world login on the same address.
    ASSERT_TRUE(TickUntil([&] { return State() == 0; })) << Dump();
    const std::vector<std::string> told = calls;
    EXPECT_EQ(told, (std::vector<std::string>{"last 30 10", "first 30 10", "last 10 0", "first 10 0"}));
    EXPECT_FALSE(app->GetArchiveStore()->MasterIndexRequested() && app->GetArchiveStore()->GetMasterIndex() != nullptr);
    ASSERT_NE(app->GetInterfaceManager()->Interfaces(), nullptr);
    EXPECT_EQ(app->GetInterfaceManager()->Interfaces()->EntryCount(), 0u);
    EXPECT_FALSE(app->GetDefinitionManager()->IsLoadingComplete());
    EXPECT_EQ(app->GetScriptCache()->Entries().Count(), 0u);
    ASSERT_TRUE(game.WaitForLog([](const std::vector<std::string>& lines) {
        int logins = 0;
        for (const std::string& line : lines) logins += line.rfind("world login ", 0) == 0;
        return logins >= 2;
    })) << Dump();
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    EXPECT_EQ(Login().GetWorldReplyCode(), 2);
    // The content session was closed and opened again, and the master index fetched again.
    EXPECT_TRUE(content.WaitLog("close peer"));
    EXPECT_TRUE(content.WaitLog("handshake ", handshakes + 1));
    EXPECT_TRUE(test::WaitFor([&] { return MasterIndexRequests() > masterFetches; }));
}

}  // namespace
}  // namespace mrv
