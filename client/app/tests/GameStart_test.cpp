// Game start-up in this process, without a display: the launch parameters it refuses, the
// cache-set name, the access key limit, the connect message and the store it configures, the
// module order, the client kind, the overlays, an existing sound manager, and the callables it
// installs (preferences, sprites, the content worker's messages, the jingle packet against the
// loopback game server), and the launch values its scripts read.
#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include "client/app/ClientApp.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/dev/overlays/ResourceDisplays.h"
#include "client/app/GameClient.h"
#include "client/app/tests/AddressSupport.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/audio/SoundManager.h"
#include "client/config/TickSyncTable.h"
#include "client/content/ContentWorker.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/Kv5WorkerHarness.h"
#include "client/dev/console/GameConsole.h"
#include "client/login/LoginCodeSession.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/SceneRenderer.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/scene/EntityLists.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldViewModule.h"
#include "client/camera/PointControllers.h"
#include "client/scene/world/MapSquare.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/LoadingScreen.h"
#include "client/ui/components/ComponentFactory.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/MarkupSprite.h"
#include "platform/AudioOutput.h"
#include "client/renderer/materials/MaterialSet.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "core/container/Packet.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct GameStartTag {};
}  // namespace

template <>
class ClientAppTestAccessT<GameStartTag> {
public:
    static auto& LocalPlayer(ClientApp& a) { return a.m_LocalPlayerState; }
    static auto& Players(ClientApp& a) { return a.m_PlayerEntityList; }
    static auto& Npcs(ClientApp& a) { return a.m_NpcEntityList; }
    static void ApplyDiagnostics(ClientApp& a) { a.ApplyDiagnostics(); }
    static void CreateDebugOverlays(ClientApp& a) { a.CreateDebugOverlays(); }
    static auto& Prefs(ClientApp& a) { return a.m_Preferences; }
    static auto& Interface(ClientApp& a) { return a.m_InterfaceManager; }
    static IInterfaceHost& Host(ClientApp& a) { return *a.m_ClientInterfaceHost; }
    static WorldViewModule& WorldView(ClientApp& a) { return dynamic_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};
namespace {
using GameStartAccess = ClientAppTestAccessT<GameStartTag>;
}  // namespace

namespace {

SystemInitParams Params(const std::vector<std::string>& args) {
    SystemInitParams params;
    params.args.Append("morvath");
    for (const std::string& a : args) params.args.Append(a.c_str());
    return params;
}

// Complete launch parameters in the local environment with the content ports given.
std::vector<std::string> LaunchArgs(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The port of "host:port" or "http://host:port".
using test::PortOf;

// What a script left on the application's own script system when it ended, bottom first.
using ClientStacks = test::ScriptStacks;
ClientStacks RunOnClient(ClientApp& app, const std::string& text) {
    std::map<std::string, std::string> assembled;
    return test::RunWorldScript(GameStartAccess::Scripts(app), assembled, text);
}

// Captures the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
    }
    std::string Take() {
        const std::string text = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        taken = true;
        return text;
    }
    ~LogCapture() {
        if (!taken) Take();
    }

private:
    bool taken = false;
};

class GameStart : public ::testing::Test {
protected:
    void SetUp() override { SetMainThread(true); }
    void TearDown() override {
        test::ReleaseStartedApp(app);
    }
    // The application after its start-up step with these parameters (the loading screen shows
    // the progress), and one tick: StartGame's result.
    bool Start(const std::vector<std::string>& args) {
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        app->SetRunning(true);
        EXPECT_TRUE(app->StartUpStep(Params(args)));
        app->Tick(true);  // the stages reach 4 and the game starts
        return app->IsGameStarted();
    }
    float Progress() const { return app->GetLoadingScreen()->GetProgress(); }
    std::unique_ptr<ClientApp> app;
};

TEST_F(GameStart, MissingLaunchParametersOrAStopEndItBeforeOrAtItsFirstProgressPoint) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"node 0", {"35", "http://127.0.0.1:9/", "27", "0", "5", "0", "6", "0", "25", "4"}},
        {"no world host", {"27", "1", "5", "0", "6", "0", "25", "4"}},
        {"no environment", {"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "11"}},
        {"no game", {"35", "http://127.0.0.1:9/", "27", "1", "5", "9", "6", "0", "25", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        app->SetRunning(true);
        ASSERT_TRUE(app->StartUpStep(Params(c.args)));
        app->GetLaunchParameters().Parse(Params(c.args).args);
        EXPECT_FALSE(app->StartGame());
        EXPECT_EQ(Progress(), 6.0f);  // the start-up listeners' point only
        EXPECT_EQ(app->GetArchiveStore(), nullptr);
        app.reset();
    }
    // Without a language: a parameter set whose language was taken away.
    app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
    ASSERT_TRUE(app->StartUpStep(Params(LaunchArgs())));
    app->GetLaunchParameters().Parse(Params(LaunchArgs()).args);
    app->GetLaunchParameters().SetLanguage(nullptr);
    EXPECT_FALSE(app->StartGame());
    EXPECT_EQ(Progress(), 6.0f);
    app.reset();

    // A stop asked for before the call: point 7 is still reported.
    app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
    app->SetRunning(true);
    ASSERT_TRUE(app->StartUpStep(Params(LaunchArgs())));
    app->GetLaunchParameters().Parse(Params(LaunchArgs()).args);
    app->CreateServerSelection();
    app->SetRunning(false);
    EXPECT_FALSE(app->StartGame());
    EXPECT_EQ(Progress(), 7.0f);
    EXPECT_EQ(app->GetArchiveStore(), nullptr);
}

TEST_F(GameStart, TheCacheNameSuffixAndTheAccessKeyAreChecked) {
    struct Case {
        std::string suffix;
        bool accepted;
        const char* name;
    } cases[] = {{"", true, "Thornvale"},     {"x", true, "Thornvale-x"},   {"a_B-9", true, "Thornvale-a_B-9"},
                 {"../x", false, ""},         {"x/y", false, ""},           {"x y", false, ""}};
    for (const Case& c : cases) {
        std::string name = "kept";
        LogCapture log;
        EXPECT_EQ(ClientApp::MakeStoreName("Thornvale", c.suffix, name), c.accepted) << c.suffix;
        const std::string text = log.Take();
        EXPECT_EQ(name, c.accepted ? c.name : "kept");
        EXPECT_EQ(text.find("launch parameter 33") != std::string::npos, !c.accepted) << text;
    }
    // Through the start: the suffix names the store; a bad one and a long key stop it.
    ASSERT_TRUE(Start(LaunchArgs({"33", "x"})));
    EXPECT_EQ(app->GetStoreName(), "Thornvale-x");
    TearDown();
    {
        LogCapture log;
        EXPECT_FALSE(Start(LaunchArgs({"33", "../x"})));
        EXPECT_NE(log.Take().find("launch parameter 33"), std::string::npos);
        EXPECT_EQ(app->GetArchiveStore(), nullptr);
    }
    TearDown();
    {
        LogCapture log;
        EXPECT_FALSE(Start(LaunchArgs({"29", std::string(246, 'k')})));
        EXPECT_NE(log.Take().find("access key (launch parameter 29) is too long"), std::string::npos);
        EXPECT_EQ(app->GetArchiveStore(), nullptr);
    }
    TearDown();
    EXPECT_TRUE(Start(LaunchArgs({"29", std::string(245, 'k')})));
}

TEST_F(GameStart, TheConnectMessageCarriesTheAddressesTheGameAndTheHandshake) {
    PacketT handshake;
    ASSERT_TRUE(ClientApp::BuildContentHandshake("ABCDEFGHIJ", 0, handshake));
    ASSERT_EQ(handshake.Size(), 22u);
    const std::shared_ptr<PacketT> message = ClientApp::BuildConnectMessage("c:2", "http://w:80", "c:1", 0, handshake);
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->Size(), 48u);
    std::vector<uint8_t> expected = {0x02, 'c', ':', '2', 0};
    for (char ch : std::string("http://w:80")) expected.push_back(uint8_t(ch));
    expected.push_back(0);
    for (uint8_t b : {uint8_t('c'), uint8_t(':'), uint8_t('1'), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(22)})
        expected.push_back(b);
    expected.insert(expected.end(), handshake.Data(), handshake.Data() + handshake.Size());
    expected.insert(expected.end(), {0x00, 0x1F});
    EXPECT_EQ(std::vector<uint8_t>(message->Data(), message->Data() + message->Size()), expected);
    // The game id's low byte.
    EXPECT_EQ(ClientApp::BuildConnectMessage("c:2", "http://w:80", "c:1", 3, handshake)->Data()[21], 3);
    // Every per-archive array has a slot for each archive number up to 61.
    static_assert(ArchiveStore::kArchiveSlots == 62);
}

TEST_F(GameStart, TheStoreConfiguresItsWorkerFirstAndTheServerSeesTheLaunchKeyAndLanguage) {
    test::ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--key", "LAUNCHKEY"}));
    const std::string plain = PortOf(server.PlainAddress());
    const std::string secure = PortOf(server.SecureAddress());
    const std::string node = std::to_string(std::stoi(PortOf(server.HttpBase())) - 7000);
    ASSERT_TRUE(Start({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "2", "25", "4", "29", "LAUNCHKEY", "38",
                       node, "41", plain, "42", secure}));
    ArchiveStore* store = app->GetArchiveStore();
    ASSERT_NE(store, nullptr);
    // The highest registered archive has its slot in every per-archive array.
    ASSERT_NE(GetArchiveInfo(60), nullptr);
    EXPECT_EQ(store->GetIndexRequestState(60), IndexIdle);
    EXPECT_FALSE(store->GetIndex(60).IsLoaded());
    EXPECT_EQ(store->FindRequest(60, 0), nullptr);
    auto* worker = static_cast<Kv5WorkerThread*>(store->GetWorker());
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(test::WaitFor([&] { return worker->IsStarted(); }));
    EXPECT_FALSE(worker->Configured());
    // The store's updates hand over the connect message; the worker opens with its handshake.
    EXPECT_TRUE(test::WaitFor([&] {
        store->Update();
        WorkerRegistry::Instance().RunCallbacks();
        return worker->Configured();
    }));
    const test::ByteVector handshake = {0x0F, 19, 0, 0, 3, 0x99, 0, 0, 0, 1, 'L', 'A', 'U', 'N', 'C', 'H', 'K', 'E', 'Y',
                                        0, 2};
    const auto ticksUntil = [&](const std::string& line) {
        return test::WaitFor([&] {
            store->Update();
            WorkerRegistry::Instance().RunCallbacks();
            return server.Has(line);
        }, 20000);
    };
    EXPECT_TRUE(ticksUntil("handshake " + test::UpperHex(handshake) + " c=1"))
        << ::testing::PrintToString(server.LogLines());
    EXPECT_TRUE(ticksUntil("status 0 c=1"));
    // The worker's messages reach the store's handler: a connection report changes its figures.
    ClientApp::OnKv5Message(store, *ConnectionStatusMessage::Make(9, 48));
    EXPECT_EQ(store->ConnectionAttempts(), 9u);
    EXPECT_EQ(store->ConnectionStatus(), 48u);
    worker->OnCallback(ConnectionStatusMessage::Make(4, 6));
    EXPECT_EQ(store->ConnectionAttempts(), 4u);
    EXPECT_EQ(store->ConnectionStatus(), 6u);
}

TEST_F(GameStart, TheLoginPagesOpenInTheLaunchLanguage) {
    // Launch parameter 6 picks the language; the login-code session takes its code.
    const struct {
        const char* language;
        const char* code;
    } cases[] = {{"0", "en"}, {"1", "de"}, {"2", "fr"}, {"6", "es-mx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(Start({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", c.language, "25", "4"}));
        ASSERT_NE(app->GetLoginModule(), nullptr);
        EXPECT_EQ(app->GetLoginModule()->GetLoginCodeSession().LanguageCode(), c.code);
        test::ReleaseStartedApp(app);
    }
}

TEST_F(GameStart, ItBuildsEveryObjectAndReportsEachPointInOrder) {
    ASSERT_TRUE(Start(LaunchArgs()));
    EXPECT_EQ(Progress(), 25.0f);
    // The server selection, the subsystems' modules, the world-loading overlay, the console last.
    const std::vector<IClientModule*>& modules = app->Modules();
    ASSERT_EQ(modules.size(), 38u);
    EXPECT_EQ(modules.front(), static_cast<IClientModule*>(app->GetServerSelection()));
    EXPECT_EQ(modules[modules.size() - 2], static_cast<IClientModule*>(app->GetWorldLoadingModule()));
    EXPECT_EQ(modules.back(), static_cast<IClientModule*>(app->GetGameConsole()));
    EXPECT_EQ(app->GetClientKind(), 235777u);
    EXPECT_EQ(app->GetStoreName(), "Thornvale");
    ASSERT_NE(app->GetClientEnvironment(), nullptr);
    EXPECT_STREQ(app->GetClientEnvironment()->m_name.c_str(), "client");
    EXPECT_EQ(app->GetClientEnvironment()->m_environment, ServerEnvironment::Local);
    ASSERT_NE(app->GetAssetWorkerPool(), nullptr);
    EXPECT_EQ(app->GetAssetWorkerPool()->ThreadCount(), 6u);
    ASSERT_NE(app->GetSceneRenderer(), nullptr);
    EXPECT_TRUE(app->GetSceneRenderer()->IsInitialised());
    EXPECT_TRUE(app->GetSceneRenderer()->EffectBlocksEnabled());
    ShaderManager& shaders = app->GetSceneRenderer()->Shaders();
    EXPECT_EQ(shaders.GetEffectBlockSet(), &app->GetSceneRenderer()->EffectBlocks());
    ASSERT_NE(shaders.Store(), nullptr);
    EXPECT_EQ(shaders.Store()->GetName(), "ShaderManager");
    EXPECT_EQ(shaders.Store()->GetFolderKind(), FolderKind::CacheFolder);
    ASSERT_NE(app->GetFontRegistry(), nullptr);
    EXPECT_EQ(app->GetFontRegistry()->Store(), app->GetArchiveStore());
    EXPECT_NE(app->GetFontRegistry()->Textures(), nullptr);
    EXPECT_EQ(app->GetFontRegistry()->FontCount(), 0u);
    EXPECT_NE(FreeTypeLibrary::Instance(), nullptr);
    ASSERT_NE(app->GetInventoryStore(), nullptr);
    EXPECT_GE(app->GetInventoryStore()->Room(), 8u);
    ASSERT_NE(app->GetWorldManager(), nullptr);
    EXPECT_EQ(app->GetWorldManager()->preferences, app->GetPreferences());
    ASSERT_NE(app->GetDefinitionManager(), nullptr);
    EXPECT_NE(TickSyncTable::Instance(), nullptr);
    ASSERT_NE(app->GetSoundManager(), nullptr);
    EXPECT_EQ(app->GetSoundManager(), SoundManager::Instance());
    ASSERT_TRUE(app->GetSoundManager()->Audio().Mixer());
    EXPECT_EQ(app->GetSoundManager()->Audio().Mixer()->GetState(), AudioMixer::kRunning);
    ASSERT_NE(app->GetPlayerTable(), nullptr);
    ASSERT_NE(app->GetDebugOverlays(), nullptr);
    // Two frame-rate displays, then memory usage, the disk cache and the connection display.
    const auto& displays = app->GetDebugOverlays()->Displays();
    ASSERT_EQ(displays.size(), 5u);
    for (size_t i : {0u, 1u}) {
        const auto* fps = dynamic_cast<const FpsCounterDisplay*>(displays[i].get());
        ASSERT_NE(fps, nullptr);
        EXPECT_EQ(fps->GetName(), i == 0 ? "Main" : "Render");
        EXPECT_EQ(fps->m_id, 1);
        EXPECT_TRUE(fps->m_visible);
    }
    EXPECT_EQ(static_cast<const FpsCounterDisplay&>(*displays[0]).GetFrameStats(), &app->m_frameStats);
    EXPECT_EQ(displays[2]->m_id, 8);
    EXPECT_TRUE(displays[2]->m_visible);
    EXPECT_EQ(displays[3]->m_id, 10);
    EXPECT_TRUE(displays[3]->m_visible);
    EXPECT_EQ(displays[4]->m_id, 19);
    EXPECT_FALSE(displays[4]->m_visible);
    const std::vector<std::string> lines = static_cast<ConnectionStatusDisplay&>(*displays[4]).Lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Game : Disconnected", "Lobby : Disconnected"}));
}

TEST_F(GameStart, TheNextStartLoadsTheProgramListTheStoreHolds) {
    // A first start makes the store; the list a run of this build saved goes in by hand, with
    // bytes the packing script writes from the list format.
    ASSERT_TRUE(Start(LaunchArgs()));
    const std::string database = app->GetSceneRenderer()->Shaders().Store()->GetDatabasePath();
    test::ReleaseStartedApp(app);
    std::string hex = testing::Run(std::string("python3 '") + MRV_SOURCE_DIR +
                                   "/client/renderer/shaders/tests/program_list_bytes.py' '" +
                                   ShaderManager::BuildDateText() + "' '" + ShaderManager::BuildTimeText() +
                                   "' 16:0:0:0x12345678:7 30:0x5:0x80:0x9abcdef0:40");
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    ASSERT_EQ(hex.size(), 2 * (14 + 2 * 23u)) << hex;
    testing::Sqlite(database, "DELETE FROM cache WHERE KEY = CAST('PreloadList' AS BLOB); "
                              "INSERT INTO cache (KEY, DATA) VALUES (CAST('PreloadList' AS BLOB), X'" + hex + "');");
    ASSERT_EQ(testing::Sqlite(database, "SELECT hex(DATA) FROM cache WHERE KEY = CAST('PreloadList' AS BLOB);"),
              hex + "\n");

    // The second start asks for it; the ticks deliver it.
    ASSERT_TRUE(Start(LaunchArgs()));
    const ShaderManager& shaders = app->GetSceneRenderer()->Shaders();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shaders.IsListLoaded() && std::chrono::steady_clock::now() < deadline) {
        app->Tick(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(shaders.IsListLoaded()) << "the start never read the stored list";
    const std::vector<StoredProgramRecord>& records = shaders.StoredRecords();
    ASSERT_EQ(records.size(), 2u);
    // In ascending request key, as the script sorts them.
    const StoredProgramRecord& a = records[0].program == 16 ? records[0] : records[1];
    const StoredProgramRecord& b = records[0].program == 16 ? records[1] : records[0];
    EXPECT_EQ(a.program, 16u);
    EXPECT_EQ(a.effects[0], 0u);
    EXPECT_EQ(a.effects[1], 0u);
    EXPECT_EQ(a.layoutHash, 0x12345678u);
    EXPECT_EQ(a.age, 7u);
    EXPECT_EQ(b.program, 30u);
    EXPECT_EQ(b.effects[0], 5u);
    EXPECT_EQ(b.effects[1], 0x80u);
    EXPECT_EQ(b.layoutHash, 0x9abcdef0u);
    EXPECT_EQ(b.age, 40u);
}

TEST_F(GameStart, EnteringAndLeavingTheWorldResetsTheTickTable) {
    ASSERT_TRUE(Start(LaunchArgs()));
    TickSyncTable* table = TickSyncTable::Instance();
    ASSERT_NE(table, nullptr);
    table->SetCurrentTick(77);
    app->SetMainState(MainState(30));
    EXPECT_EQ(table->CurrentTick(), 1);
    table->AdvanceTick();
    app->SetMainState(MainState(25));
    EXPECT_EQ(table->CurrentTick(), 0);
}


TEST_F(GameStart, TheClientKindAndTheOverlaysFollowTheEnvironment) {
    struct Case {
        const char* environment;
        uint64_t kind;
        bool shownAtFirst;
    } cases[] = {{"4", 235777u, true}, {"0", 0u, false}, {"10", 0u, false}, {"1", 0u, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        ASSERT_TRUE(Start({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", c.environment}));
        EXPECT_EQ(app->GetClientKind(), c.kind);
        // The scripts' client kind is 5 whatever the environment, so 1568 answers 0.
        EXPECT_EQ(RunOnClient(*app, "op 248\nop 1568\nreturn\n").ints, (std::vector<int32_t>{5, 0}));
        // Diagnostics at 0 hid them whatever the environment made them.
        EXPECT_FALSE(app->GetDebugOverlays()->m_enabled);
        // As the environment makes them, then as Diagnostics decides.
        GameStartAccess::CreateDebugOverlays(*app);
        EXPECT_EQ(app->GetDebugOverlays()->m_enabled, c.shownAtFirst);
        EXPECT_TRUE(app->GetDebugOverlays()->m_hoverExpand);
        GameStartAccess::ApplyDiagnostics(*app);
        EXPECT_FALSE(app->GetDebugOverlays()->m_enabled);
        // Diagnostics 1: enabled with graphs, the connection panel visible, no hover expansion.
        DebugDisplay::s_showGraphs = false;
        app->GetPreferences()->Diagnostics.m_value = 1;
        GameStartAccess::ApplyDiagnostics(*app);
        EXPECT_TRUE(app->GetDebugOverlays()->m_enabled);
        EXPECT_FALSE(app->GetDebugOverlays()->m_hoverExpand);
        EXPECT_TRUE(app->GetDebugOverlays()->Displays()[2]->m_visible);
        EXPECT_TRUE(DebugDisplay::s_showGraphs);
        EXPECT_EQ(app->GetPreferences()->Diagnostics.m_overlays, app->GetDebugOverlays());
        TearDown();
    }
}

// The launch values held for scripts: 970 pushes 34 then 18, 1555 52 then 51, 1037 text 30,
// 1068 flag 17, 842 value 11, and 1530 compares with text 22, which a login reply replaces.
TEST_F(GameStart, ScriptsReadTheLaunchValuesHeldForThem) {
    ASSERT_TRUE(Start(LaunchArgs({"34", "1", "18", "-2", "52", "-5", "51", "123456789", "30", "h\xC3\xA9llo", "11",
                                  "42", "17", "true", "22", "abc"})));
    ClientStacks r = RunOnClient(*app, "op 970\nop 1555\nop 1037\nop 1068\nop 842\npush_string \"abc\"\nop 1530\n"
                                       "push_string \"ab\"\nop 1530\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, -2, -5, 123456789, 1, 42, 1, 0}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"h\xC3\xA9llo"}));
    app->SetLaunchText(22, "xyz");  // as a login reply does
    r = RunOnClient(*app, "push_string \"xyz\"\nop 1530\npush_string \"abc\"\nop 1530\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 0}));
}

// The client tick ends by ticking every panel of the application's overlays, shown or not.
TEST_F(GameStart, TheClientTickTicksTheDebugOverlaysPanels) {
    ASSERT_TRUE(Start(LaunchArgs()));
    auto& connection = static_cast<ConnectionStatusDisplay&>(*app->GetDebugOverlays()->Displays()[4]);
    ASSERT_FALSE(app->GetDebugOverlays()->m_enabled);
    const int32_t before = connection.m_tickCount;
    for (int i = 0; i < 3; ++i) app->Tick(true);
    EXPECT_EQ(connection.m_tickCount, before + 3);
}

// The anchor component (kind 1405, container form) is handed its position by the interface
// walk only while the overlays show, and then puts them at its top right, 12 units up.
TEST_F(GameStart, TheAnchorComponentPlacesTheOverlaysOnlyWhileTheyShow) {
    ASSERT_TRUE(Start(LaunchArgs()));
    DebugOverlays& overlays = *app->GetDebugOverlays();
    InterfaceManager& manager = *GameStartAccess::Interface(*app);
    ClientApp* client = app.get();
    std::shared_ptr<Component> anchor;
    ComponentFactory::Create(anchor, &client, nullptr, 0, 1405);
    ASSERT_NE(anchor, nullptr);
    anchor->x = 500;
    anchor->y = 60;
    anchor->width = 100;
    anchor->height = 20;
    const InterfaceManager::SlotList slots{ComponentSlot{0, anchor}};
    const struct {
        bool enabled;
        int32_t x, y;
    } cases[] = {{false, 0, 0}, {true, 600 + 40, 48 + 30}, {false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled);
        overlays.m_enabled = c.enabled;
        overlays.m_anchorX = overlays.m_anchorY = 0;
        EXPECT_EQ(GameStartAccess::Host(*app).DeveloperDisplay(), c.enabled);
        manager.UpdateInteraction(nullptr, slots, 40, 30, 0, 0, 1280, 720, 0.0f, 0.0f, false);
        EXPECT_EQ(overlays.m_anchorX, c.x);
        EXPECT_EQ(overlays.m_anchorY, c.y);
    }
}

// Gives a camera point controllers on both channels or on the position channel only.
void PlaceCamera(Camera& camera, int32_t level, const Vector3d& eye, const Vector3d* look) {
    auto position = std::make_shared<PointPositionController>();
    position->m_active = true;
    position->m_current = position->m_target = eye;
    position->m_level = level;
    camera.GetPositionControllerHandle() = position;
    auto lookAt = std::make_shared<PointLookAtController>();
    lookAt->m_active = look != nullptr;
    if (look != nullptr) lookAt->m_current = lookAt->m_target = *look;
    lookAt->m_level = level;
    camera.GetLookAtControllerHandle() = lookAt;
}

// getcamerapos prints both channels of the camera the world is seen through: the orbit camera,
// or the plain camera in mode 6; a channel that is not active prints level -1 and zeros.
TEST_F(GameStart, TheCameraCommandPrintsBothChannelsOfTheWorldViewsActiveCamera) {
    ASSERT_TRUE(Start(LaunchArgs()));
    WorldViewModule& view = GameStartAccess::WorldView(*app);
    GameConsole& console = *app->GetGameConsole();
    app->SetMainState(MainState(30));
    const auto run = [&] {
        const size_t before = console.CopyOutput().size();
        {
            auto lock = console.Lock();
            console.InputLine().SetText("getcamerapos");
            console.SubmitLine(nullptr, -1);
            console.InputLine().Clear();
        }
        std::vector<std::string> lines;
        const std::vector<ConsoleLine> output = console.CopyOutput();
        for (size_t i = before + 1; i < output.size(); ++i) lines.push_back(output[i].text);
        return lines;
    };
    // Hand-computed: x = 3222 * 512 + 100 is square 50, tile 22, +100; z = 3218 * 512 + 7 is
    // square 50, tile 18, +7; 3200 * 512 + 256 and 3210 * 512 + 300 are 50/0/+256 and 50/10/+300;
    // 3300 * 512 + 5 and 3100 * 512 + 511 are 51/36/+5 and 48/28/+511.
    view.ResetCamera(false);
    const Vector3d look{3200.0 * 512 + 256, -96.0, 3210.0 * 512 + 300};
    PlaceCamera(view.GetOrbitCamera(), 1, {3222.0 * 512 + 100, 640.0, 3218.0 * 512 + 7}, &look);
    PlaceCamera(view.GetCamera(), 2, {3300.0 * 512 + 5, 0.0, 3100.0 * 512 + 511}, nullptr);
    EXPECT_EQ(run(), (std::vector<std::string>{"Pos: 1,50,50,22,18 (+100,+7,Y=640)",
                                               "Look: 1,50,50,0,10 (+256,+300,Y=-96)"}));
    // Mode 6 sees through the plain camera, whose look-at channel is not active.
    view.ResetCamera(true);
    EXPECT_EQ(run(), (std::vector<std::string>{"Pos: 2,51,48,36,28 (+5,+511,Y=0)", "Look: -1,0,0,0,0 (+0,+0,Y=0)"}));
}

TEST_F(GameStart, AnExistingSoundManagerKeepsItsCallbacks) {
    std::vector<int32_t> ended;
    SoundManager* existing = SoundManager::CreateInstance(nullptr, nullptr, [&](int32_t id) { ended.push_back(id); },
                                                          nullptr, nullptr);
    ASSERT_TRUE(Start(LaunchArgs()));
    EXPECT_EQ(app->GetSoundManager(), existing);
    EXPECT_EQ(existing->Store(), nullptr);
    EXPECT_FALSE(existing->isLocalPlayer);
    existing->pendingMusicReport = 5;
    existing->ReportStoppedMusic();
    EXPECT_EQ(ended, (std::vector<int32_t>{5}));
    // Letting go of the start-up callables, or of the application, leaves its callback alone.
    app->ReleaseStartupCallbacks();
    existing->pendingMusicReport = 6;
    existing->ReportStoppedMusic();
    app.reset();
    existing->pendingMusicReport = 7;
    existing->ReportStoppedMusic();
    EXPECT_EQ(ended, (std::vector<int32_t>{5, 6, 7}));
}

// The audio-restart event of the input layer opens a stopped output again, on the same mixer;
// a running output is left as it is.
TEST_F(GameStart, TheAudioRestartEventOpensAStoppedOutputAgain) {
    ASSERT_TRUE(Start(LaunchArgs()));
    SoundManager* sound = app->GetSoundManager();
    ASSERT_NE(sound, nullptr);
    const std::shared_ptr<AudioQueueMixer> mixer = sound->Audio().Mixer();
    ASSERT_TRUE(mixer);
    ASSERT_EQ(mixer->GetState(), AudioMixer::kRunning);
    EXPECT_TRUE(app->GetInputLayer().extra19.Fire(nullptr));
    EXPECT_EQ(sound->Audio().Mixer(), mixer);
    EXPECT_EQ(mixer->GetState(), AudioMixer::kRunning);

    mixer->Stop();
    ASSERT_EQ(mixer->GetState(), AudioMixer::kStopped);
    EXPECT_TRUE(app->GetInputLayer().extra19.Fire(nullptr));
    EXPECT_EQ(sound->Audio().Mixer(), mixer) << "a restart keeps the mixer";
    EXPECT_EQ(mixer->GetState(), AudioMixer::kRunning);
}

// Suspending leaves the output as it is (the mixer's pause does nothing); resuming starts its
// queue again. Watched through the bytes the disk driver's device is handed.
TEST_F(GameStart, TheSoundOutputResumesWithTheApplication) {
    app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
    app->OnSuspend();
    app->OnResume();  // no sound manager: nothing to do

    // The disk driver plays whether or not a sound card is there (the audio system is not yet
    // started in this process, so the driver is read when the output opens).
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const std::string previousDriver = driver != nullptr ? driver : "";
    const std::string disk = ::testing::TempDir() + "resume_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    platform::SetAudioCapture(true);
    // Bytes handed to the device within ms milliseconds (polling stops at 8192).
    const auto captured = [](int ms) {
        size_t bytes = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (bytes < 8192 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bytes += platform::TakeAudioCapture().size();
        }
        return bytes;
    };
    SoundManager* sound = SoundManager::CreateInstance(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(sound->StartAudio());
    EXPECT_GE(captured(5000), 8192u) << "the output plays";

    platform::AudioQueueStop(sound->Audio().Mixer()->Queue(), true);
    platform::TakeAudioCapture();
    app->OnSuspend();
    EXPECT_EQ(captured(300), 0u) << "a stopped output stays stopped through a suspend";
    app->OnResume();
    EXPECT_GE(captured(5000), 8192u) << "resuming starts the queue again";

    SoundManager::DestroyInstance();
    platform::SetAudioCapture(false);
    if (previousDriver.empty()) {
        unsetenv("SDL_AUDIODRIVER");
    } else {
        setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
    }
    unlink(disk.c_str());
}

// The started client with a scene, players and sprites to act on.
class StartupCallbacks : public GameStart {
protected:
    void SetUp() override {
        GameStart::SetUp();
        ASSERT_TRUE(Start(LaunchArgs()));
        prefs = app->GetPreferences();
        scene = std::make_shared<WorldScene>();
        // One atlas in use, of the small layout (tier 0) where a device exists, to watch the
        // rebuilds on.
        if (RenderDevice_OGL* device = GetRenderDevice()) device->m_videoMemoryLevel = 0;
        materials = MaterialSet::CreateDefault(app->GetSceneRenderer()->Atlases(), &AtlasKind::kValues[0]);
        ASSERT_NE(materials, nullptr);
        ASSERT_NE(materials->Atlas(), nullptr);
    }
    void TearDown() override {
        materials.reset();
        GameStart::TearDown();
    }
    void UseScene() { app->GetWorldManager()->defaultScene = scene; }
    // An option set through its change protocol with the renderer's context.
    template <typename Option, typename Value>
    void Set(Option& option, Value value) {
        option.SetValue(value, *app->GetSceneRenderer(), app->GetSceneRenderer()->EffectBlocks());
    }
    uint32_t Builds() { return materials->Atlas()->BuildCount(); }
    // The square of cell (0, 0), Ready, hanging from the scene's root.
    std::shared_ptr<MapSquare> PlaceSquare() {
        scene->SetGridBounds(0, 0, 0, 0);
        auto square = MapSquare::Create(new SceneNode(8), scene, 0, 0, nullptr);
        square->node->SetOwner(square.get());
        scene->RootNode()->AddChild(square->node);
        scene->MutableCell(0, 0)->square = square;
        scene->MutableCell(0, 0)->status = ArchiveStatus::Ready;
        return square;
    }
    // Whether the reload took the square out: its cell Missing and empty, its node off the root.
    bool Reloaded(const MapSquare& square) {
        return scene->GetCellState(0, 0) == ArchiveStatus::Missing && scene->SquareAt(0, 0) == nullptr &&
               square.node->GetParent() == nullptr;
    }

    Preferences* prefs = nullptr;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MaterialSet> materials;
};

struct CountingPlayer final : PlayerEntity {
    void OnRemove() override { ++removed; }
    int removed = 0;
};

TEST_F(StartupCallbacks, APreferenceChangedBeforeInstallationIsReplayedOnceWithTheLatestPreviousValue) {
    UseScene();
    const std::shared_ptr<MapSquare> square = PlaceSquare();
    // Nothing installed: Texturing 2 -> 0 -> 1 is remembered with the previous value 0.
    prefs->Texturing.m_preApplyCallback = nullptr;
    prefs->Texturing.m_postApplyCallback = nullptr;
    prefs->Texturing.m_value = 2;
    Set(prefs->Texturing, 0);
    Set(prefs->Texturing, 1);
    ASSERT_TRUE(prefs->Texturing.m_pendingPrevious.has_value());
    EXPECT_EQ(*prefs->Texturing.m_pendingPrevious, 0);
    const uint32_t before = Builds();
    app->InstallPreferenceCallbacks();
    // One call with (1, 0): the atlases once, and (coming from 0) the entities reloaded.
    EXPECT_EQ(Builds(), before + 1);
    EXPECT_FALSE(prefs->Texturing.m_pendingPrevious.has_value());
    EXPECT_TRUE(Reloaded(*square));
    // Installed callbacks: Texturing's after apply, ShadowQuality's before; GroundBlending has
    // its test.
    EXPECT_FALSE(prefs->Texturing.m_preApplyCallback);
    EXPECT_TRUE(prefs->Texturing.m_postApplyCallback);
    EXPECT_TRUE(prefs->ShadowQuality.m_preApplyCallback);
    EXPECT_FALSE(prefs->ShadowQuality.m_postApplyCallback);
    EXPECT_TRUE(prefs->GroundBlending.m_mayChangePredicate);
}

TEST_F(StartupCallbacks, DrawDistanceZeroLowersDepthOfFieldToItsMinimumNeverBelowZero) {
    struct Case {
        int32_t minimum, start, expected;
        int calls;
    } cases[] = {{-1, 2, 0, 1}, {1, 2, 1, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        std::vector<std::pair<int32_t, int32_t>> seen;
        prefs->DOF.m_min = c.minimum;
        prefs->DOF.m_max = 2;
        prefs->DOF.m_value = c.start;
        prefs->DOF.m_postApplyCallback = [&](int32_t v, int32_t p) { seen.emplace_back(v, p); };
        prefs->DrawDistance.m_value = 2;
        Set(prefs->DrawDistance, 0);
        ASSERT_EQ(prefs->DrawDistance.m_value, 0);
        EXPECT_EQ(prefs->DOF.m_value, c.expected) << c.minimum;
        ASSERT_EQ(int(seen.size()), c.calls) << c.minimum;
        if (c.calls == 1) {
            EXPECT_EQ(seen[0], std::make_pair(c.expected, c.start));
        }
    }
    // A level above 0 leaves it alone.
    prefs->DOF.m_value = 2;
    Set(prefs->DrawDistance, 1);
    EXPECT_EQ(prefs->DOF.m_value, 2);
}

// The tick makes the frame caps from the frame-rate options: their defaults (70 in front, 15
// behind) until one is set, a value of 300 or more being no cap.
TEST_F(StartupCallbacks, TheTickMakesTheFrameCapsFromTheFrameRateOptions) {
    app->Tick(true);
    EXPECT_EQ(app->m_foregroundFpsCap, 70u) << "before the stored options are applied";
    EXPECT_EQ(app->m_backgroundFpsCap, 15u) << "before the stored options are applied";
    // A frame applies the stored options (none are stored here).
    for (int i = 0; i < 500 && !prefs->IsLoaded(); ++i) {
        app->RunFrame(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(prefs->IsLoaded());
    app->Tick(true);
    EXPECT_EQ(app->m_foregroundFpsCap, 70u);
    EXPECT_EQ(app->m_backgroundFpsCap, 15u);
    struct Case {
        int32_t foreground, background;
        uint32_t foregroundCap, backgroundCap;
    } cases[] = {{299, 15, 299, 15}, {300, 15, 0, 15}, {120, 300, 120, 0}, {5, 5, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.foreground) + " " + std::to_string(c.background));
        Set(prefs->MaxForegroundFps, c.foreground);
        Set(prefs->MaxBackgroundFps, c.background);
        app->Tick(true);
        EXPECT_EQ(app->m_foregroundFpsCap, c.foregroundCap);
        EXPECT_EQ(app->m_backgroundFpsCap, c.backgroundCap);
    }
    Set(prefs->MaxForegroundFps, 70);
    Set(prefs->MaxBackgroundFps, 15);
}

TEST_F(StartupCallbacks, TexturingRebuildsTheAtlasesAndOnlyToOrFromZeroReloadsEntities) {
    UseScene();
    auto player = std::make_shared<CountingPlayer>();
    auto* players = dynamic_cast<PlayerUpdateDecoder*>(GameStartAccess::Players(*app).get());
    ASSERT_NE(players, nullptr);
    players->Set(7, player);
    app->GetWorldManager()->resources[1] = std::make_shared<int>(1);
    struct Case {
        int32_t from, to;
        bool reload;
        bool counted54, counted52;
    } cases[] = {{2, 1, false, false, true}, {1, 2, false, true, false}, {2, 0, true, false, false},
                 {0, 1, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const std::shared_ptr<MapSquare> square = PlaceSquare();
        app->GetWorldManager()->resources[1] = std::make_shared<int>(1);
        const int removedBefore = player->removed;
        const uint32_t before = Builds();
        prefs->Texturing.m_value = c.from;
        Set(prefs->Texturing, c.to);
        EXPECT_EQ(Builds(), before + 1);
        const TextureAtlas& atlas = *materials->Atlas();
        const RenderDevice_OGL* device = GetRenderDevice();
        EXPECT_EQ(atlas.TexturesExist(), device != nullptr);
        const bool s3tc = device != nullptr && device->m_hasS3TC;
        const bool etc2 = device != nullptr && device->m_hasETC2;
        const uint32_t format = c.to == 2 || !(s3tc || etc2) ? 0x20u : s3tc ? 0x02u : 0x04u;
        EXPECT_EQ(atlas.FormatFlags() & 0x7Fu, format);
        EXPECT_EQ(Reloaded(*square), c.reload);
        if (!c.reload) {
            EXPECT_EQ(scene->GetCellState(0, 0), ArchiveStatus::Ready);
            EXPECT_EQ(scene->SquareAt(0, 0), square.get());
            scene->RootNode()->RemoveChild(square->node);
            scene->MutableCell(0, 0)->square.reset();
        }
        EXPECT_EQ(player->removed, removedBefore + (c.reload ? 1 : 0));
        EXPECT_EQ(app->GetWorldManager()->resources.empty(), c.reload);
        EXPECT_EQ(GetArchiveInfo(54)->counted, c.counted54 ? 1 : 0);
        EXPECT_EQ(GetArchiveInfo(52)->counted, c.counted52 ? 1 : 0);
        EXPECT_EQ(GetArchiveInfo(55)->counted, c.counted52 ? 1 : 0);
    }
}

TEST_F(StartupCallbacks, LanguageBrightnessHighlightsAndTheGroundBlendingTest) {
    // Language rows: the option holds 0..3, so 7 and 9 are clamped to row 3.
    struct LanguageCase {
        int32_t value, row;
    } languages[] = {{2, 2}, {7, 3}, {0, 0}, {9, 3}};
    for (const LanguageCase& c : languages) {
        app->GetGameClient()->languageChangeRequested = false;
        Set(prefs->Language, c.value);
        EXPECT_EQ(app->CurrentLanguage(), LanguageTable::Get(uint32_t(c.row))) << c.value;
        EXPECT_TRUE(app->GetGameClient()->languageChangeRequested) << c.value;
        EXPECT_EQ(app->GetGameClient()->newLanguage, LanguageTable::Get(uint32_t(c.row))->id);
    }
    // The same row again marks nothing.
    app->GetGameClient()->languageChangeRequested = false;
    prefs->Language.m_value = 2;
    Set(prefs->Language, 3);
    EXPECT_FALSE(app->GetGameClient()->languageChangeRequested);

    // Without a scene brightness changes nothing and ground blending may change.
    Set(prefs->Brightness, 4);
    EXPECT_TRUE(app->CanChangeGroundBlending());
    // A scene of the manager's own (it knows its owner), made at brightness 4.
    WorldManager* manager = app->GetWorldManager();
    manager->CreateScene(nullptr, 0, 0, 1, 1, true);
    WorldScene* made = manager->CurrentScene();
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->brightnessOffset, 0.5f);
    const float offsets[] = {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f};
    for (int32_t level = 0; level <= 4; ++level) {
        manager->environmentDirty = false;
        made->targetEnvironment = std::make_shared<EnvironmentParameters>();
        prefs->Brightness.m_value = level == 0 ? 1 : 0;
        Set(prefs->Brightness, level);
        EXPECT_FLOAT_EQ(made->brightnessOffset, offsets[level]);
        EXPECT_TRUE(manager->environmentDirty);
        EXPECT_EQ(made->targetEnvironment, nullptr);
    }
    manager->ClearScenes();
    UseScene();
    // Custom cursors off puts the system cursor back; on leaves the interfaces' cursor.
    ASSERT_NE(GameStartAccess::Interface(*app), nullptr);
    // (The world flow shows a content cursor first: StandardWorldWalkClick.)
    InterfaceManager& interfaces = *GameStartAccess::Interface(*app);
    Set(prefs->CustomCursors, 1);
    Set(prefs->CustomCursors, 0);
    EXPECT_EQ(interfaces.CurrentCursor(), -1);
    Set(prefs->EntityHighlights, 1);
    EXPECT_EQ(app->GetWorldManager()->highlight.enable[0], 1);
    Set(prefs->EntityHighlights, 0);
    EXPECT_EQ(app->GetWorldManager()->highlight.enable[0], 0);

    // Squares: all listed ones built -> true; one unbuilt or missing -> false, and the option
    // refuses the change.
    scene->SetGridBounds(0, 0, 1, 1);
    auto square = [](uint8_t stage, uint8_t target) {
        auto made = std::make_shared<MapSquare>(nullptr, nullptr, 0, 0, nullptr);
        made->builtDetail = stage;
        made->wantedDetail = target;
        return made;
    };
    // Cells (x, z): (0, 0) built, (1, 0) unbuilt, (0, 1) none, (1, 1) built.
    scene->MutableCell(0, 0)->square = square(3, 3);
    scene->MutableCell(1, 0)->square = square(6, 2);
    scene->MutableCell(1, 1)->square = square(0, 0);
    scene->wantedSquares = {{0, 0, 0, 0}, {1, 1, 0, 0}};
    EXPECT_TRUE(app->CanChangeGroundBlending());
    scene->wantedSquares.push_back({1, 0, 0, 0});
    EXPECT_FALSE(app->CanChangeGroundBlending());
    prefs->GroundBlending.m_value = 1;
    Set(prefs->GroundBlending, 0);
    EXPECT_EQ(prefs->GroundBlending.m_value, 1);
    scene->wantedSquares = {{0, 1, 0, 0}};
    EXPECT_FALSE(app->CanChangeGroundBlending());
}

TEST_F(StartupCallbacks, ALanguageChosenAtTheLoginScreenReloadsTheDefinitionsInIt) {
    ASSERT_EQ(app->GetLanguageIndex(), 0);
    ASSERT_NE(app->GetLaunchParameters().Language(), nullptr);
    ASSERT_EQ(app->GetLaunchParameters().Language()->id, 0);
    app->SetMainState(MainState::LoginScreen);
    Set(prefs->Language, 2);
    app->GetGameClient()->Update(1, 1, true);
    EXPECT_FALSE(app->GetGameClient()->languageChangeRequested);
    EXPECT_EQ(app->GetMainState(), MainState::Start) << "loading starts over";
    EXPECT_EQ(app->CurrentLanguage()->id, 2);
    EXPECT_EQ(app->GetLanguageIndex(), 2) << "the definitions and the login read this one";
    ASSERT_NE(app->GetLaunchParameters().Language(), nullptr);
    EXPECT_EQ(app->GetLaunchParameters().Language()->id, 2);
    // The content handshake names it in its last byte.
    PacketT handshake;
    ASSERT_TRUE(app->BuildContentHandshake(handshake));
    ASSERT_GT(handshake.Size(), 0u);
    EXPECT_EQ(handshake.Data()[handshake.Size() - 1], 2);
}

TEST_F(StartupCallbacks, ShadowQualityGivesTheScenesLightsTheirShadowRegionsBack) {
    UseScene();
    const std::shared_ptr<MapSquare> square = PlaceSquare();
    // Two shadow-casting lights of the square, in the scene's light map as a square build puts them.
    const auto record = [](float x, float z) {
        auto light = std::make_shared<PointLight>();
        light->level = 0;
        light->x = x;
        light->z = z;
        light->range = 512;
        light->castsShadow = 1;
        return light;
    };
    square->BuildLightsFrom({record(8192.0f, 8192.0f), record(16384.0f, 16384.0f)}, app->GetSceneRenderer(), 1);
    ASSERT_EQ(square->lightEntities.size(), 2u);
    ASSERT_EQ(scene->LightCount(), 2u);
    // Regions handed out as the shadow pass does, through the light; their holders count the releases.
    int released = 0;
    for (const auto& light : square->lightEntities) {
        light->SetShadowRegion(std::shared_ptr<ShadowMapAllocation>(new ShadowMapAllocation(),
                                                                    [&released](ShadowMapAllocation* a) {
                                                                        ++released;
                                                                        delete a;
                                                                    }));
    }
    Set(prefs->ShadowQuality, 2);
    EXPECT_EQ(released, 2);
    for (const auto& light : square->lightEntities) EXPECT_EQ(light->ShadowRegion(), nullptr);
    // As the world manager lets a scene go: its squares and lights let go of it.
    square->ReleaseLights();
    scene->Reset();
}

TEST_F(StartupCallbacks, MarkupSpritesResolveOnlyFramesInsideTheSet) {
    auto set = std::make_shared<SpriteSet>();
    set->frames = {{1, 2, MakeTextureEntry(10)}, {3, 4, nullptr}, {5, 6, MakeTextureEntry(30)}};
    app->GetSpriteSetCache()->Insert(40, set);
    struct Case {
        int32_t set, frame;
        bool found;
        int32_t a;
    } cases[] = {{40, 0, true, 1}, {40, 2, true, 5}, {40, 3, false, 0}, {40, -1, false, 0}, {41, 0, false, 0}};
    for (const Case& c : cases) {
        MarkupSpriteFrame out;
        EXPECT_EQ(ResolveMarkupSpriteFrame(c.set, c.frame, out), c.found) << c.set << " " << c.frame;
        EXPECT_EQ(out.width, c.a);
        if (c.found) {
            EXPECT_EQ(out.texture, set->frames[size_t(c.frame)].texture);
        }
    }
    // Emptied, the slot resolves nothing.
    app->ReleaseStartupCallbacks();
    MarkupSpriteFrame out;
    EXPECT_FALSE(ResolveMarkupSpriteFrame(40, 0, out));
    EXPECT_FALSE(app->GetSoundManager()->jingleFinished);
}

TEST_F(StartupCallbacks, SoundSourcesAreComparedByTheirLowTwentyFourBits) {
    auto* players = dynamic_cast<PlayerUpdateDecoder*>(GameStartAccess::Players(*app).get());
    ASSERT_NE(players, nullptr);
    auto listed = std::make_shared<PlayerEntity>();
    listed->index = 12;
    players->Set(12, listed);
    auto own = std::make_shared<PlayerEntity>();
    own->index = 0x3456;
    // Without a local player record: the placeholder (player 0), and no tracked entity.
    EXPECT_TRUE(app->IsLocalPlayerSound(0x7F020000));
    EXPECT_FALSE(app->IsLocalPlayerSound(0x0002000C));
    EXPECT_FALSE(app->IsLocalPlayerSound(0x00010000)) << "NPC 0 is not player 0";
    EXPECT_FALSE(app->IsTrackedEntitySound(0));
    GameStartAccess::LocalPlayer(*app) = std::make_unique<LocalPlayerState>(LocalPlayerState{"", 12, nullptr, 0x01000042});
    EXPECT_TRUE(app->IsLocalPlayerSound(0x3302000C));
    EXPECT_FALSE(app->IsLocalPlayerSound(0x0001000C)) << "NPC 12 is not player 12";
    EXPECT_FALSE(app->IsLocalPlayerSound(0x00020000));
    EXPECT_TRUE(app->IsTrackedEntitySound(0x00000042));
    EXPECT_FALSE(app->IsTrackedEntitySound(0x00000043));
    GameStartAccess::LocalPlayer(*app)->entity = own;
    EXPECT_TRUE(app->IsLocalPlayerSound(0x00023456));
    GameStartAccess::LocalPlayer(*app)->entity = nullptr;
    GameStartAccess::LocalPlayer(*app)->playerIndex = 13;  // an empty slot
    EXPECT_TRUE(app->IsLocalPlayerSound(0x00020000));
}

// An animation sound through the entity's own handler and the started client's sound
// callbacks: an NPC's is placed in the world and scaled, the local player's own is not.
TEST_F(StartupCallbacks, AnNpcSoundIsPlacedInTheWorldAndOnlyTheLocalPlayersIsItsOwn) {
    auto* players = dynamic_cast<PlayerUpdateDecoder*>(GameStartAccess::Players(*app).get());
    auto* npcs = dynamic_cast<NpcEntityList*>(GameStartAccess::Npcs(*app).get());
    ASSERT_NE(players, nullptr);
    ASSERT_NE(npcs, nullptr);
    SoundManager* sound = app->GetSoundManager();
    ASSERT_NE(sound, nullptr);
    prefs->VolumeMainEffects.m_value = 255;
    prefs->VolumeBackgroundEffects.m_value = 255;
    sound->Update(0.0f);
    ASSERT_TRUE(test::WaitFor([&] {
        return sound->Audio().GetBusVolume(SoundManager::kOwnSoundBus) > 0.0f &&
               sound->Audio().GetBusVolume(SoundManager::kOtherSoundBus) > 0.0f;
    }));
    // NPC 12 and the local player in slot 12: the same index, different kinds.
    const std::shared_ptr<NpcEntity> npc = npcs->CreateNpc(12);
    ASSERT_NE(npc, nullptr);
    auto local = std::make_shared<PlayerEntity>();
    local->index = 12;
    players->Set(12, local);
    auto other = std::make_shared<PlayerEntity>();
    other->index = 13;
    players->Set(13, other);
    GameStartAccess::LocalPlayer(*app) =
        std::make_unique<LocalPlayerState>(LocalPlayerState{"", 12, nullptr, LocalPlayerState::kNoEntity});
    // 200 at 50 % is 100; 10 tiles are 5120 units; range type 4 is the unplaced own sound.
    struct Case {
        const char* what;
        SceneEntity* entity;
        int32_t range;
        bool plays;
        int32_t volume, rangeType, outer;
    } cases[] = {
        {"an NPC's", npc.get(), 10, true, 100, 0, 5120},
        {"another player's", other.get(), 10, true, 100, 0, 5120},
        {"the local player's own", local.get(), 10, true, 200, 4, 5120},
        {"an NPC's at range 0", npc.get(), 0, false, 0, 0, 0},
        {"the local player's own at range 0", local.get(), 0, true, 200, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.entity->StopAllSounds();
        sound->listenerLevel = c.entity->level;
        c.entity->soundEventHandler(9, 2, 200, 50, c.range, 256);
        ASSERT_EQ(c.entity->ActiveVoices(), c.plays ? 1 : 0);
        if (!c.plays) continue;
        const SoundVoice& v = *c.entity->voices[0];
        EXPECT_EQ(v.volume, c.volume);
        EXPECT_EQ(v.rangeType, c.rangeType);
        EXPECT_EQ(v.outerRange, c.outer);
        c.entity->StopAllSounds();
    }
}

// The jingle packet on the connection the dispatcher would choose, seen by the game server.
class JingleFinished : public StartupCallbacks {
protected:
    void Connect(const std::shared_ptr<ServerConnection>& c, uint16_t port) {
        c->Connect("127.0.0.1", port);
        ASSERT_TRUE(c->IsConnected());
        const uint32_t seed[4] = {1, 2, 3, 4};
        c->InstallSessionCiphers(seed);
    }
    // The listener's packet-6 lines once count have arrived (a short wait for none).
    std::vector<std::string> Sent(const std::string& listener, size_t count) {
        PacketDispatcher* d = app->GetPacketDispatcher();
        d->World()->FlushSendQueue();
        d->Lobby()->FlushSendQueue();
        std::vector<std::string> seen;
        server.WaitForLog(
            [&](const std::vector<std::string>& lines) {
                seen.clear();
                for (const std::string& l : lines)
                    if (l.rfind(listener + " recv 6 ", 0) == 0) seen.push_back(l);
                return count != 0 && seen.size() >= count;
            },
            count == 0 ? 300 : 10000);
        return seen;
    }
    test::GameServerProcess server;
};

TEST_F(JingleFinished, TheWorldIsChosenThenTheLobbyThenNothing) {
    ASSERT_TRUE(server.Start("seed 1 2 3 4\n", "seed 1 2 3 4\n"));
    PacketDispatcher* d = app->GetPacketDispatcher();
    ClientApp::OnJingleFinished(d, 3);  // nothing connected: nothing queued
    EXPECT_EQ(d->World()->QueuedPackets() + d->Lobby()->QueuedPackets(), 0u);
    Connect(d->Lobby(), server.LobbyPort());
    ASSERT_TRUE(server.WaitForLine("lobby seed 1 2 3 4"));
    ClientApp::OnJingleFinished(d, 0x01020304);
    EXPECT_EQ(Sent("lobby", 1), (std::vector<std::string>{"lobby recv 6 4 01020304"}));
    Connect(d->World(), server.WorldPort());
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4"));
    // Through the sound manager's music-finished slot, as a kept track is reported.
    app->GetSoundManager()->pendingMusicReport = 77;
    app->GetSoundManager()->ReportStoppedMusic();
    EXPECT_EQ(Sent("world", 1), (std::vector<std::string>{"world recv 6 4 0000004D"}));
    ClientApp::OnJingleFinished(d, 300);
    EXPECT_EQ(Sent("world", 2), (std::vector<std::string>{"world recv 6 4 0000004D", "world recv 6 4 0000012C"}));
    EXPECT_EQ(Sent("lobby", 1).size(), 1u) << "both connected: the world only";
}

TEST_F(JingleFinished, MutingTheMusicStopsTheTrackAndReportsItOnlyWhenRaisedAgain) {
    ASSERT_TRUE(server.Start("seed 1 2 3 4\n"));
    PacketDispatcher* d = app->GetPacketDispatcher();
    Connect(d->World(), server.WorldPort());
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4"));
    SoundManager* sound = app->GetSoundManager();
    prefs->VolumeMainMusic.m_value = 127;
    // The music bus follows the preference from the manager's next update and mixing step.
    sound->Update(0.0f);
    ASSERT_TRUE(test::WaitFor([&] { return sound->Audio().GetBusVolume(SoundManager::kMusicBus) > 0.0f; }));
    // Track 0 is reported too: only -1 means none.
    size_t reports = 0;
    for (int32_t track : {21, 0}) {
        SCOPED_TRACE(track);
        sound->runState = SoundManager::kRunning;
        sound->PlayMusic(track, 255, 0);
        ASSERT_NE(sound->currentMusicVoice, nullptr);
        Set(prefs->VolumeMainMusic, 0);
        EXPECT_EQ(sound->currentMusicVoice, nullptr);
        EXPECT_EQ(sound->currentMusicId, -1);
        EXPECT_EQ(sound->pendingMusicReport, track);
        EXPECT_EQ(Sent("world", 0).size(), reports);
        Set(prefs->VolumeMainMusic, 0);  // still muted: nothing
        EXPECT_EQ(Sent("world", 0).size(), reports);
        Set(prefs->VolumeMainMusic, 128);
        EXPECT_EQ(sound->pendingMusicReport, -1);
        char want[40];
        std::snprintf(want, sizeof want, "world recv 6 4 %08X", unsigned(track));
        const std::vector<std::string> sent = Sent("world", reports + 1);
        ASSERT_EQ(sent.size(), reports + 1);
        EXPECT_EQ(sent.back(), want);
        ++reports;
        Set(prefs->VolumeMainMusic, 255);  // reported once
        EXPECT_EQ(Sent("world", 0).size(), reports);
    }
}

}  // namespace
}  // namespace mrv
