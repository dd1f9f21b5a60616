// The local player's record and what reads it, on the running client in this process: the lobby
// and world logins against the loopback game server, its scripted packets, the client's own
// console (its commands, its key, the wheel teleport and the server's debug requests), the body
// type and chat filter instructions, and the overhead chat the chat filter hides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/input/Input.h"
#include "client/app/ClientApp.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/app/tests/LoginArchivesManifest.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/dev/console/GameConsole.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/app/ClientSceneAccess.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/system/Args.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {
struct LocalPlayerWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<LocalPlayerWorldTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
    static TargetMarkerModule* Markers(ClientApp& a) { return a.m_TargetMarkerModule.get(); }
    static bool ReadKeys(ClientApp& a, std::string& error)
    {
        return ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey | kNeedLoginKey,
                                 a.m_PublicKeys, error);
    }
};

namespace {

using Access = ClientAppTestAccessT<LocalPlayerWorldTag>;
using test::GameServerProcess;
using test::HexOfText;
using test::Sized;

constexpr int32_t kLobby = 20;
constexpr int32_t kInWorld = 30;
constexpr int32_t kLocalIndex = 0x123;
const std::string kKeepAlive = "96";
const std::string kRegion = "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\nwait-packet 96\n";

// The world reply record after its trust byte (the layout of the login reply), with the rights
// byte first; the local index 0x123.
std::string WorldRecord(int rights)
{
    char first[3];
    std::snprintf(first, sizeof first, "%02x", rights);
    return std::string(first) + "04" + "01" + "01" + "00" + "01" + "0123" + "01" + "fffffe" + "00" + HexOfText("") +
           "000102030405";
}

// The lobby reply record after its trust byte, its seventh byte (after two bytes, a flag and the
// 24-bit value) the signed body-type byte.
std::string LobbyRecord(int bodyType)
{
    char body[3];
    std::snprintf(body, sizeof body, "%02x", bodyType & 0xFF);
    return std::string("05") + "06" + "01" + "000010" + body + "01" + "00" + "0000000000100000" + "0000001000" + "03" +
           "00000011" + "ffffffff" + "0012" + "0013" + "0016" + "00000017" + "15" + "0014" + "0019" + "01" + "00" +
           HexOfText("lobby text") + "1c" + "0000001d" + "ffff" + "01" + "aa01" + "aa02";
}

std::string WorldLogin(int rights)
{
    return test::kLoginHandshake + "login-read\naccount-reply world\nsend 02\nsend " + Sized("01", 2) +
           "\nwait-raw 1A\nsend 02\nsend " + Sized("00" + WorldRecord(rights), 1) + "\nlogin-done\n";
}

std::string LobbyLogin(int bodyType)
{
    return test::kLoginHandshake + "login-read\naccount-reply lobby\nsend 02\nsend " +
           Sized("00" + LobbyRecord(bodyType)) + "\nlogin-done\nwait 30000\n";
}

// The text's bytes as hex, upper case as the game server logs them.
std::string UpperHex(const std::string& text)
{
    std::string out;
    char b[3];
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

class LocalPlayerWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
        manifest = test::WithLoginArchives(manifest);
        std::string log;
        s_content = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_content.empty()) << log;
        s_dir = test::MakeTempDirRemovedAtExit("mrv_localplayerworld");
        ASSERT_TRUE(test::WriteLoginServerFiles(s_dir, "ada secret ok\n"));
    }

    void SetUp() override
    {
        SetMainThread(true);
        InitUserPaths();
        ResetInputStateForTests();
        folder = testing::MakeTempDir();
    }
    void TearDown() override
    {
        test::ReleaseStartedApp(app);
        ResetInputStateForTests();
        testing::RemoveTree(folder);
    }

    // The servers and the client up to the login screen; environment: launch parameter 25 from
    // then on (0 the default environment).
    void StartClient(const std::string& worldScript, int environment = 4, int lobbyBodyType = -3)
    {
        ASSERT_TRUE(srv->content.Start({}, s_content));
        ASSERT_TRUE(srv->game.Start(worldScript, LobbyLogin(lobbyBodyType), false,
                               {"--login-key", s_dir + "/login.txt", "--accounts", s_dir + "/accounts"}));
        ASSERT_TRUE(srv->web.Start(folder, test::LaunchParams(srv->game.WorldPort(), srv->game.LobbyPort(),
                                                              srv->content.HttpBase(), srv->content.PlainAddress(),
                                                              srv->content.SecureAddress())));
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        std::string error;
        ASSERT_TRUE(Access::ReadKeys(*app, error)) << error;
        app->SetRunning(true);
        SystemInitParams init;
        init.args.Append("morvath");
        const std::string link = "tn-launch://127.0.0.1:" + std::to_string(srv->web.port) + "/l=0/jav_config.ws";
        init.args.Append(link.c_str());
        ASSERT_TRUE(app->StartUpStep(init));
        ASSERT_TRUE(TickUntil([&] { return app->IsGameStarted(); })) << Dump();
        ASSERT_TRUE(TickUntil([&] { return State() == test::kLoginScreen; })) << Dump();
        // The loopback servers answer in the test environment; another one is given the way a
        // command line gives launch parameter 25.
        if (environment != 4) {
            Args args;
            args.Append("morvath");
            args.Append("25");
            args.Append(std::to_string(environment).c_str());
            app->GetLaunchParameters().Parse(args);
        }
    }
    void EnterLobby()
    {
        ASSERT_TRUE(app->GetLoginModule()->LobbyLoginWithPassword("ada", "secret", "", 0));
        ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    }
    // The lobby, the world login and the region with the local player at tile (3200, 3200).
    void EnterWorld()
    {
        ASSERT_NO_FATAL_FAILURE(EnterLobby());
        ASSERT_TRUE(app->GetLoginModule()->WorldLogin("", 0));
        ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
        ASSERT_TRUE(TickUntil([&] { return LocalPlayer() != nullptr; })) << Dump();
    }

    int32_t State() const { return int32_t(app->GetMainState()); }
    PlayerEntity* LocalPlayer() const
    {
        PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
        return players != nullptr ? players->Get(kLocalIndex).get() : nullptr;
    }
    void Tick()
    {
        app->Tick(true);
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
    bool ServerLogged(const std::string& prefix, const std::string& part = "")
    {
        return TickUntil(
            [&] {
                for (const std::string& line : srv->game.LogLines())
                    if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos) return true;
                return false;
            },
            20000);
    }
    bool ConsoleHas(const std::string& text) const
    {
        for (const ConsoleLine& line : app->GetGameConsole()->CopyOutput())
            if (line.text == text) return true;
        return false;
    }
    std::string Dump() const
    {
        std::string out = "state " + std::to_string(app ? State() : -1) + "\n";
        for (const std::string& line : srv->game.LogLines()) out += line + "\n";
        return out;
    }
    // A script assembled from text run on the client's script system; its string stack.
    std::vector<std::string> RunScript(const std::string& text)
    {
        ScriptSystem* scripts = Access::Scripts(*app);
        EXPECT_NE(scripts, nullptr);
        std::vector<std::string> out;
        if (scripts == nullptr) return out;
        PacketT group = test::GroupOf(test::Assemble("script \"t\"\n" + text));
        auto script = std::make_shared<Script>(1);
        EXPECT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready) << text;
        PooledScriptState* state = scripts->AcquireState(script);
        EXPECT_NE(state, nullptr);
        if (state == nullptr) return out;
        scripts->StartRun(script, ScriptSystem::kRunBudget, *state);
        for (uint32_t i = 0; i < state->StringCount(); ++i) out.emplace_back(state->StringEntry(i).AsString());
        ints.clear();
        for (size_t i = state->IntCount(); i-- > 0;) ints.insert(ints.begin(), state->PopInt());
        return out;
    }

    static inline std::string s_content, s_dir;
    // The servers of one client run.
    struct Servers {
        test::ContentServerProcess content;
        GameServerProcess game;
        test::WebService web;
    };
    std::string folder;
    std::unique_ptr<Servers> srv = std::make_unique<Servers>();
    std::unique_ptr<ClientApp> app;
    std::vector<int32_t> ints;
};

TEST_F(LocalPlayerWorld, TheWorldLoginMakesTheRecordTheWorldEntryGivesItsEntityAndTheLogoutEndsIt)
{
    // In the world until a keep-alive came, then logged out back to the lobby (reason 5).
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldLogin(3) + kRegion + "packet 122 05\nwait 30000\n"));
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    EXPECT_EQ(app->GetLocalPlayerState(), nullptr) << "a lobby login makes no record";
    ASSERT_TRUE(app->GetLoginModule()->WorldLogin("", 0));
    ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
    const LocalPlayerState* record = app->GetLocalPlayerState();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->status, LocalPlayerState::kInWorld);
    EXPECT_EQ(record->playerIndex, kLocalIndex);
    EXPECT_EQ(uint32_t(record->trackedEntityId), 0x00FF0000u);
    ASSERT_TRUE(TickUntil([&] { return app->GetLocalPlayerState() && app->GetLocalPlayerState()->entity; })) << Dump();
    EXPECT_EQ(app->GetLocalPlayerState()->entity.get(), LocalPlayer());
    ASSERT_TRUE(TickUntil([&] { return State() != kInWorld; })) << Dump();
    EXPECT_EQ(app->GetLocalPlayerState(), nullptr);
    ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
    EXPECT_EQ(app->GetLocalPlayerState(), nullptr);
}

// A render device lost in the world: the world link's socket goes to the spare slot unclosed
// and the dispatcher step the rebuild runs reports the link lost (main state 35, the login's
// reconnection) while the server still sees the old session open.
TEST_F(LocalPlayerWorld, ALostRenderDeviceInTheWorldRetiresTheWorldSocketAndTheStepReportsTheLinkLost)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldLogin(0) + kRegion + "wait 30000\n"));
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    PacketDispatcher* dispatcher = app->GetPacketDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    const std::shared_ptr<ServerConnection> world = dispatcher->World();
    ASSERT_TRUE(world->IsConnected());
    ASSERT_EQ(world->RetiredSocket(), nullptr);
    app->OnDeviceLost();
    EXPECT_FALSE(world->IsConnected());
    ASSERT_NE(world->RetiredSocket(), nullptr);
    EXPECT_EQ(world->RetiredSocket()->GetState(), TcpSocket::kConnected);
    EXPECT_EQ(State(), 35);
    usleep(200000);
    const std::vector<std::string> lines = srv->game.LogLines();
    EXPECT_EQ(GameServerProcess::Count(lines, "world eof"), 0) << Dump();
    EXPECT_EQ(GameServerProcess::Count(lines, "world close"), 0) << Dump();
}

TEST_F(LocalPlayerWorld, TheRightsByteOfTheWorldLoginDecidesTheConsoleInTheDefaultEnvironment)
{
    // Rights from the first byte of the world reply; client mode 7 shuts the console key without
    // rights.
    struct Case {
        int rights;
        bool rightsCommands, opens;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        ASSERT_NO_FATAL_FAILURE(StartClient(WorldLogin(c.rights) + kRegion + "wait 30000\n", 0));
        ASSERT_NO_FATAL_FAILURE(EnterWorld());
        GameConsole* console = app->GetGameConsole();
        ASSERT_NE(console, nullptr);
        for (const char* name : {"getclientvarpbit", "getclientvarp", "clientdrop", "debugcamera", "360camera",
                                 "toggleoverlays", "copydevicetoken"}) {
            EXPECT_EQ(console->Registry().Find(name) != nullptr, c.rightsCommands) << name;
        }
        EXPECT_NE(console->Registry().Find("getcamerapos"), nullptr);
        app->SetClientMode(7);
        ASSERT_FALSE(console->IsOpen());
        app->ConsoleKeyAction();
        EXPECT_EQ(console->IsOpen(), c.opens);
        test::ReleaseStartedApp(app);
        srv = std::make_unique<Servers>();
    }
}

TEST_F(LocalPlayerWorld, TheWheelTeleportTheTileRequestAndTheFreeCameraFindTheLocalPlayer)
{
    // Once in the world the server asks for the tile (debug request 1), then waits for the
    // client's console line.
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldLogin(0) + kRegion + "packet 176 0001\nwait 30000\n"));
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(TickUntil([&] { return ConsoleHas("3200 3200"); }, 20000)) << Dump();

    // Control + Shift with two wheel steps: level 0 + 2, square (50, 50), tile (0, 0) inside it.
    // Packet 86: the length (characters + 3), dispatch flag 1, completion flag 0, text, 0.
    const std::string line = "tele 2,50,50,0,0";
    ClientInputStack* input = app->GetInputStack();
    input->OnKeyDown(GameConsole::kControlKey);
    input->OnKeyDown(GameConsole::kShiftKey);
    // The console's wheel listener, as the input stack offers the wheel.
    EXPECT_FALSE(app->GetGameConsole()->OnScrollWheel(10.0f, 10.0f, 2.0f)) << "the teleport leaves the wheel";
    EXPECT_TRUE(ServerLogged("world recv 86 ", "0100" + UpperHex(line) + "00")) << Dump();
    input->OnKeyUp(GameConsole::kShiftKey);

    // Control + the console key: the free camera, not the console.
    // (The view itself switches only in the free camera mode, which no packet set here.)
    ASSERT_FALSE(app->GetGameConsole()->IsOpen());
    app->ConsoleKeyAction();
    EXPECT_FALSE(app->GetGameConsole()->IsOpen()) << "the key went to the free camera";
    input->OnKeyUp(GameConsole::kControlKey);
}

TEST_F(LocalPlayerWorld, TheBodyTypeTextFollowsTheLobbyReplysByteWhileThereIsNoLocalPlayer)
{
    // The lobby reply's body-type byte (1, or -3) picks the text while there is no local player;
    // in the world the local player's entity answers, and without an appearance yet it counts as
    // another body type than 1 (the world reply holds no body-type byte).
    const std::string choose = "push_string \"first\"\npush_string \"second\"\nop 962\nreturn\n";
    struct Case {
        int lobbyByte;
        const char* lobbyText;
    } cases[] = {{1, "second"}, {-3, "first"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lobbyByte);
        ASSERT_NO_FATAL_FAILURE(StartClient(WorldLogin(0) + kRegion + "wait 30000\n", 4, c.lobbyByte));
        EXPECT_EQ(RunScript(choose), std::vector<std::string>{"first"}) << "no login record yet";
        ASSERT_NO_FATAL_FAILURE(EnterLobby());
        EXPECT_EQ(RunScript(choose), std::vector<std::string>{c.lobbyText});
        ASSERT_TRUE(app->GetLoginModule()->WorldLogin("", 0));
        ASSERT_TRUE(TickUntil([&] { return State() == kInWorld && LocalPlayer() != nullptr; })) << Dump();
        ASSERT_FALSE(LocalPlayer()->appearance);
        EXPECT_EQ(RunScript(choose), std::vector<std::string>{"first"});
        test::ReleaseStartedApp(app);
        srv = std::make_unique<Servers>();
    }
}

TEST_F(LocalPlayerWorld, PacketSeventyThreeSetsTheChatFilterThatHidesOverheadChatAndNames)
{
    // The local player says "hello" (overhead chat); after the client's console line "next" the
    // server sends packet 73 with the byte 0xFE: filter mode (256 - 254) % 256 = 2, which hides
    // every player's overhead chat.
    ASSERT_TRUE(srv->game.MakeFolder());
    const std::string update = srv->game.WriteFile(
        "update.json", R"({"passes": [[{"view": {"blocks": 1, "move": 0}}], [], [{"skip": 2045}], []],
                          "blocks": [{"chat": {"text": "hello", "flags": 0}}]})");
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldLogin(0) + kRegion + "player-update " + update +
                                        "\nwait-packet 86\npacket 73 FE80\nwait 30000\n"));
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(TickUntil([&] {
        const std::string* text = LocalPlayer() ? LocalPlayer()->GetOverheadText() : nullptr;
        return text != nullptr && *text == "hello";
    }, 20000)) << Dump();
    RunScript("op 1453\nreturn\n");
    EXPECT_EQ(ints, std::vector<int32_t>{0});

    app->GetGameConsole()->Dispatch("next", false, nullptr, -1);
    ASSERT_TRUE(TickUntil([&] { return app->ChatFilterMode() == 2; }, 20000)) << Dump();
    RunScript("op 1453\nreturn\n");
    EXPECT_EQ(ints, std::vector<int32_t>{2});
    // The same mode decides which players' names the scripts' subject instructions show.
    ClientSceneAccess scene(*app);
    EXPECT_EQ(scene.NameDisplayMode(), 2);
    Tick();
    EXPECT_EQ(LocalPlayer()->GetOverheadText(), nullptr);
}

TEST_F(LocalPlayerWorld, AMarkerPacketWaitsForTheMarkerSpritesAndHoldsThePacketsBehindIt)
{
    // This content has no marker sprite set: the tile marker (kind 2 at tile (3200, 3200)) is
    // offered again every run, and packet 73 behind it waits.
    ASSERT_NO_FATAL_FAILURE(StartClient(WorldLogin(0) + kRegion +
                                        "marker 0 2 0 0 3200 3200 0 0 -1\npacket 73 FE80\nwait 30000\n"));
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(ServerLogged("world sent 73 ")) << Dump();
    for (int i = 0; i < 200; ++i) Tick();
    EXPECT_EQ(app->ChatFilterMode(), 0);
    EXPECT_EQ(Access::Markers(*app)->Marker(0), nullptr);
}

}  // namespace
}  // namespace mrv
