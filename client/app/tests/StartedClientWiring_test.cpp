// What the login, the reports and the server packet handlers reach of a started client: the one
// preference block, the one preferences-sent flag, the keyed value store's receive count, the
// client variables emptied when a world accepts the login, the group records a completed login
// empties, the local player's variables the handlers write, and the modifier keys a script reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/app/ClientNetworkBindings.h"
#include "client/app/ClientRecords.h"
#include "client/app/ClientServices.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/GameClient.h"
#include "client/app/WorldViewFrame.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/audio/SoundManager.h"
#include "client/state/ClientUid.h"
#include "client/state/GroupSlots.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/login/LoginRecords.h"
#include "client/ui/InterfaceManager.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/WorldViewModule.h"
#include "core/time/FrameClock.h"
#include "client/scene/world/PathLineModule.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/scene/WorldViewRender.h"
#include "client/state/GroupChannel.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/WorldTextList.h"
#include "core/time/FrameTimer.h"
#include "app/input/Input.h"
#include "app/input/UiScaler.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/widgets/DebugList.h"
#include "client/dev/widgets/DebugWidget.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/ui/components/ObjectSprite.h"
#include "client/renderer/materials/TextureManager.h"
#include "storage/ObjectCacheStores.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct StartedClientWiringTag {};
}  // namespace

template <>
class ClientAppTestAccessT<StartedClientWiringTag> {
public:
    static HandlerContext* Handlers(ClientApp& a) { return a.m_HandlerContext.get(); }
    static ClientServices* Services(ClientApp& a) { return a.m_ClientServices.get(); }
    static VarDomainStore* PlayerVariables(ClientApp& a) { return &a.m_VariableStore; }
    static ScreenFrameServices& Frame(ClientApp& a) { return a.m_ScreenRenderer->FrameServices(); }
    static ScreenRenderer& Screen(ClientApp& a) { return *a.m_ScreenRenderer; }
    static WorldViewModule& WorldView(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static ILoginSteps* TickLogin(ClientApp& a) { return a.m_TickLogin.get(); }
    static WorldTextList* TimedTexts(ClientApp& a) { return a.m_TimedTextList.get(); }
    static FrameTimer& MainFrames(ClientApp& a) { return a.m_frameStats; }
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};
namespace {
using StartedClientWiringAccess = ClientAppTestAccessT<StartedClientWiringTag>;
}  // namespace

namespace {

using Access = StartedClientWiringAccess;
std::vector<uint8_t> Bytes(const PacketT& block) { return {block.Data(), block.Data() + block.position}; }

// The ints a script left when it ended on the application's script system, bottom first.
std::vector<int32_t> RunScript(ClientApp& app, const std::string& text) {
    std::map<std::string, std::string> assembled;
    return test::RunWorldScript(Access::Scripts(app), assembled, text).ints;
}

class StartedClient : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread(true);
        SoundManager::DestroyInstance();
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        ASSERT_TRUE(test::StartGame(*app));
        ASSERT_NE(app->GetPreferences(), nullptr);
        ASSERT_NE(Access::Services(*app), nullptr);
        ASSERT_NE(Access::Handlers(*app), nullptr);
    }
    void TearDown() override {
        if (app) app->Shutdown();
        app.reset();
        SoundManager::DestroyInstance();
        WorkerRegistry::Instance().RunCallbacks();
    }
    LoginHost& Login() { return *app; }
    std::unique_ptr<ClientApp> app;
};

TEST_F(StartedClient, TheLoginBlockAndPacketFourCarryThePreferencesOneEncoderWrites) {
    Preferences& preferences = *app->GetPreferences();
    preferences.Brightness.m_value = 4;
    preferences.DrawDistance.m_value = 3;
    preferences.ConsoleKeyPress.m_value = 0;
    const std::vector<uint8_t> expected = Bytes(preferences.EncodeForServer());
    ASSERT_EQ(expected.size(), 58u);
    EXPECT_EQ(expected[5], 4);
    EXPECT_EQ(expected[7], 3);

    LoginClientInfo info;
    Login().GetLoginClientInfo(info);
    EXPECT_EQ(info.preferences, expected);
    EXPECT_EQ(info.antialiasing, expected[30]);

    // Packet 4's body: its one-byte length, then the same block.
    ClientReportSources& sources = Access::Services(*app)->Sources();
    ASSERT_TRUE(static_cast<bool>(sources.encodePreferences));
    ASSERT_TRUE(static_cast<bool>(sources.antialiasingMode));
    EXPECT_EQ(sources.antialiasingMode(), int32_t(expected[30]));
    OutgoingPacket packet(ClientPacketTable[4], ClientPacketTable[4].m_size, nullptr);
    packet.BeginLength();
    sources.encodePreferences(packet);
    packet.EndLength();
    const PacketT& buffer = packet.Buffer();
    ASSERT_EQ(buffer.position, 2u + 58u);
    EXPECT_EQ(buffer.Data()[1], 58);
    EXPECT_EQ(std::vector<uint8_t>(buffer.Data() + 2, buffer.Data() + 60), expected);
}

TEST_F(StartedClient, TheLoginBlockSetsTheReportsPreferencesSentFlag) {
    ClientServices& services = *Access::Services(*app);
    services.preferencesSent = false;
    EXPECT_FALSE(app->ArePreferencesSent());
    Login().SetPreferencesSent();
    EXPECT_TRUE(services.preferencesSent);
    EXPECT_TRUE(app->ArePreferencesSent());
}

TEST_F(StartedClient, TheLoginBlockCountsWhatTheKeyedValueStoreReceived) {
    KeyedValueStore* store = app->GetKeyedValueStore();
    ASSERT_NE(store, nullptr);
    for (int i = 0; i < 3; ++i) store->MarkChanged();
    LoginClientInfo info;
    Login().GetLoginClientInfo(info);
    EXPECT_EQ(info.updateCounter, 3u);
}

TEST_F(StartedClient, TheServersUidPacketReachesThePlayerTableAndTheNextLogin) {
    PlayerTable* player = app->GetPlayerTable();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(testing::PumpUntil([&] { return player->Table().IsLoaded(); }));
    PlayerTable::Uid placeholder;
    placeholder.fill(0xFF);
    ASSERT_EQ(player->GetUid(), placeholder);
    // Packet 127: bytes 0x01 .. 0x18, then python3's zlib.crc32 of them; with the last CRC digit
    // changed the packet is ignored.
    const std::string uid = "0102030405060708090A0B0C0D0E0F101112131415161718";
    const struct {
        std::string crc;
        bool taken;
    } cases[] = {{"928E10A4", false}, {"928E10A3", true}};
    PlayerTable::Uid sent;
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i + 1);
    for (const auto& c : cases) {
        PacketT in;
        EXPECT_EQ(&test::RunServerHandler(127, uid + c.crc, in), &HandlerStatus::Handled) << c.crc;
        EXPECT_EQ(player->GetUid(), c.taken ? sent : placeholder) << c.crc;
        LoginClientInfo info;
        Login().GetLoginClientInfo(info);
        EXPECT_EQ(info.uid, c.taken ? sent : placeholder) << "the opening packets send the table's uid";
    }
    EXPECT_EQ(FormatUidHex(*player), uid);
}

TEST_F(StartedClient, AWorldAcceptingTheLoginEmptiesTheClientVariables) {
    GameClient* client = app->GetGameClient();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(Access::Handlers(*app)->clientVars, &client->clientVars);
    client->clientVars.Upload().Add(7, Variant());
    client->clientVars.Upload().SetSentCount(1);
    client->clientVars.SetNextSendTime(5000);
    Login().ClearLoginVariables();  // what the login calls on the world's code 2
    EXPECT_TRUE(client->clientVars.Upload().Empty());
    EXPECT_EQ(client->clientVars.Upload().SentCount(), 0);
    EXPECT_EQ(client->clientVars.NextSendTime(), 0u);
}

TEST_F(StartedClient, ACompletedLoginEmptiesTheHandlersGroupSlotsAndGroupChannel) {
    HandlerContext& handlers = *Access::Handlers(*app);
    ASSERT_NE(handlers.groupSlots, nullptr);
    ASSERT_NE(handlers.groupChannel, nullptr);
    handlers.groupSlots->Roster(kPrimaryGroupSlot) = std::make_shared<GroupRoster>();
    handlers.groupChannel->Set(std::make_shared<GroupChannel>());
    Login().ApplyLoginRecords(LoginModule::kWorldKind, std::make_shared<LoginReplyRecord>(app.get()),
                              std::make_shared<LoginFlagsRecord>(app.get()));
    EXPECT_TRUE(handlers.groupSlots->IsEmpty());
    EXPECT_EQ(handlers.groupChannel->Get(), nullptr);
}

TEST_F(StartedClient, TheHandlersReachThePlayersVariablesAndTheDefinitions) {
    const HandlerContext& handlers = *Access::Handlers(*app);
    EXPECT_EQ(handlers.playerVars, Access::PlayerVariables(*app));
    EXPECT_EQ(handlers.definitions, app->GetDefinitionManager());
    EXPECT_NE(handlers.definitions, nullptr);
    // The NPCs the update packets make choose their variants by the variables the variable
    // packets write.
    ASSERT_NE(handlers.npcList, nullptr);
    ASSERT_NE(handlers.npcList->Client(), nullptr);
    EXPECT_EQ(handlers.npcList->Client()->variables, handlers.playerVars);
}

TEST_F(StartedClient, TheHandlersReadTheLogicTickCounterAndReachTheTileTextsAndEffects) {
    const HandlerContext& handlers = *Access::Handlers(*app);
    ASSERT_NE(handlers.logicTicks, nullptr);
    EXPECT_EQ(handlers.logicTicks, &app->m_tickCount);
    EXPECT_NE(handlers.tileTexts, nullptr);
    EXPECT_NE(handlers.effects, nullptr);
}

TEST_F(StartedClient, TheInterfaceAndCountdownPacketsReachTheClientsObjectsAndTheTickLowersTheCountdown) {
    const HandlerContext& handlers = *Access::Handlers(*app);
    EXPECT_EQ(handlers.interfaces, app->GetInterfaceManager());
    EXPECT_NE(handlers.interfaces, nullptr);
    EXPECT_NE(handlers.scripts, nullptr);
    EXPECT_EQ(handlers.optionMenu, app->GetMinimenu());
    EXPECT_NE(handlers.console, nullptr);
    auto reply = std::make_shared<LoginReplyRecord>(app.get());
    auto flags = std::make_shared<LoginFlagsRecord>(app.get());
    Login().ApplyLoginRecords(LoginModule::kWorldKind, reply, flags);
    ASSERT_NE(handlers.loginReply, nullptr);
    EXPECT_EQ(handlers.loginReply->get(), reply.get());
    // Packet 60 with 2 outside the lobby: 60 ticks, one fewer after a tick's countdown step.
    PacketT in;
    EXPECT_EQ(&test::RunServerHandler(60, "0002", in), &HandlerStatus::Handled);
    EXPECT_EQ(flags->m_countdown, 60);
    ILoginSteps* login = Access::TickLogin(*app);
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->TickSessionCountdown());
    EXPECT_EQ(flags->m_countdown, 59);
    flags->m_countdown = 0;
    EXPECT_FALSE(login->TickSessionCountdown()) << "nothing runs at 0";
    EXPECT_EQ(flags->m_countdown, 0);
}

// A job whose input is ready at once and whose task answers a text on a worker thread.
class EchoJob final : public AssetJob {
public:
    EchoJob() : AssetJob(kModelAssemblyJobKind, 4096) {}
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override {
        m_input = std::make_shared<int>(7);
        return ArchiveStatus::Ready;
    }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override {
        struct Task final : AssetWorkerTask {
            int32_t GetKind() const override { return kModelAssemblyJobKind; }
            const ArchiveStatus* Run(void*) override {
                m_output = std::make_shared<int>(*std::static_pointer_cast<int>(m_input) * 6);
                return ArchiveStatus::Ready;
            }
        };
        return std::make_shared<Task>();
    }
    const void* GetInput() const override { return m_input.get(); }
};

TEST_F(StartedClient, TheWorldViewFrameTakesTheWorldPreferencesAndTheActivityTimers) {
    Preferences& preferences = *app->GetPreferences();
    // An empty "Config" table: every option at its default.
    preferences.ApplyLoad({}, false);
    SceneRenderer& renderer = *app->GetSceneRenderer();
    WorldViewRenderParts parts;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(PrepareWorldViewFrame(*app, parts, width, height));
    // The defaults: roof mode 2, decoration, blending and the cut-out on.
    EXPECT_EQ(parts.removeRoof, 2);
    EXPECT_EQ(parts.groundDecor, 1);
    EXPECT_EQ(parts.groundBlending, 1);
    EXPECT_EQ(parts.canopyCutout, 1);
    for (int32_t mode : {0, 1, 3}) {
        // Scripts set the roof removal through index 16, which the world view reads back
        // from the second record.
        preferences.SetByIndex(Preferences::kFirstRoofIndex, mode, renderer, renderer.EffectBlocks());
        preferences.GroundDecor.m_value = 0;
        preferences.CanopyCutout.m_value = 0;
        WorldViewRenderParts next;
        ASSERT_TRUE(PrepareWorldViewFrame(*app, next, width, height));
        EXPECT_EQ(next.removeRoof, mode);
        EXPECT_EQ(next.groundDecor, 0);
        EXPECT_EQ(next.canopyCutout, 0);
    }
    // The entry report's reset is the application's frame-rate statistics reset.
    app->m_frameStats.averageFps = 55;
    app->m_frameStats.minimumFps = 12;
    app->m_frameStats.maximumFps = 70;
    app->m_frameStats.averageIntervalMs = 16.5f;
    app->m_frameStats.averageCount = 40;
    ASSERT_TRUE(parts.resetFrameStats);
    parts.resetFrameStats();
    EXPECT_EQ(app->m_frameStats.averageFps, 0);
    EXPECT_EQ(app->m_frameStats.minimumFps, 0x7FFFFFFF);
    EXPECT_EQ(app->m_frameStats.maximumFps, 0);
    EXPECT_EQ(app->m_frameStats.averageIntervalMs, 0.0f);
    EXPECT_EQ(app->m_frameStats.averageCount, 0);
    // The activity timers are the application's module and follow its main state.
    ActivityTimerModule* activity = app->GetActivityTimers();
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(parts.activity, activity);
    // The world view marks its stamp in the tracker the interfaces read.
    ASSERT_NE(app->GetChangeTracker(), nullptr);
    EXPECT_EQ(parts.changes, app->GetChangeTracker());
    activity->At(ActivityTimerModule::kCameraTimer).startStamp = 9;
    app->SetMainState(app->GetMainState() == MainState::LoginScreen ? MainState::Lobby : MainState::LoginScreen);
    EXPECT_EQ(activity->At(ActivityTimerModule::kCameraTimer).startStamp, 0);
}

TEST_F(StartedClient, TheWorldViewFrameWavesTheApplicationsPathLines) {
    PathLineModule* paths = app->GetPathLines();
    ASSERT_NE(paths, nullptr);
    WorldViewModule* view = app->GetWorldView();
    ASSERT_NE(view, nullptr);
    paths->HeightOffset() = 1000.0f;
    FrameClock::Reset();
    FrameClock::UpdateAt(5000ull * 1000000ull);
    WorldViewRenderParts parts;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(PrepareWorldViewFrame(*app, parts, width, height));
    // No camera target: the frame ends after the wave, before anything is drawn.
    WorldViewRender(*view, parts, 0, 0, 64, 64);
    // sin(5000 x 0.0027777778) x 25, by hand.
    EXPECT_NEAR(paths->HeightOffset(), 24.233426f, 1e-3f);
    FrameClock::Reset();
}

TEST_F(StartedClient, AJobSubmittedAfterGameStartIsFinishedByTheTicksPump) {
    AssetWorkerPool* pool = app->GetAssetWorkerPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->PendingLimit(), 256u);
    auto job = std::make_shared<EchoJob>();
    ASSERT_TRUE(pool->Submit(job));
    int ticks = 0;
    while (job->State() != AssetJobState::Done && ticks < 100) {
        app->Tick(true);
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(job->State(), AssetJobState::Done) << "after " << ticks << " ticks";
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
    EXPECT_EQ(*std::static_pointer_cast<int>(job->Result()), 42);
}

TEST_F(StartedClient, ItemIconsRenderWithTheClientsServicesAndTheRecentListPinsTheirTextures) {
    // What a component's icon render reaches.
    ObjectIconServices reach;
    ASSERT_TRUE(app->ComponentIconServices(reach));
    EXPECT_EQ(reach.renderer, app->GetSceneRenderer());
    EXPECT_NE(reach.renderer, nullptr);
    EXPECT_EQ(reach.workers, app->GetAssetWorkerPool());
    EXPECT_EQ(reach.definitions, app->GetDefinitionManager());
    EXPECT_EQ(reach.tick, app->m_tickCount);

    // A shown icon moves to the end of the recent list, which holds its texture back from ageing.
    ObjectCacheStores* recent = app->ComponentObjectCache();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent, app->GetObjectCacheStores());
    TextureManager& textures = app->GetSceneRenderer()->Textures();
    recent->SetPreloadComplete(true);  // the list takes icons once the preload is done
    const int64_t key = ObjectSprite::PackKey(995, 2, false, 0x302020);
    ASSERT_NE(textures.ReserveSprite(key), nullptr);
    recent->TouchRecentId(uint64_t(key));
    EXPECT_EQ(recent->GetRecentKeys().back(), uint64_t(key));
    const TextureHandle icon = textures.GetTexture(key);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pinCount, 1) << "the recent list pins the icon through the texture manager";

    // The screen frame steps the preload over that list, with the client's reach.
    const ScreenFrameServices& frame = Access::Frame(*app);
    ASSERT_NE(frame.iconPreload, nullptr);
    ASSERT_TRUE(frame.iconPreloadFrame);
    recent->SetPreloadPercentage(37);
    recent->SetPreloadComplete(false);
    EXPECT_EQ(frame.iconPreload->Percent(), 37u);
    EXPECT_FALSE(frame.iconPreload->Done());
    const ItemIconPreload::Frame step = frame.iconPreloadFrame();
    EXPECT_EQ(step.definitions, app->GetDefinitionManager());
    EXPECT_EQ(step.textures, &textures);
    EXPECT_EQ(step.icons.renderer, app->GetSceneRenderer());
    EXPECT_EQ(step.icons.definitions, app->GetDefinitionManager());
}

// The completion reply of packet 140, as the loopback game server's encoder sends it on the
// started client's world connection, fills the game console's popup.
// Runs the server's packet lines on the client's world connection and reads until the reply
// reached the console (bounded); false when it did not.
bool PlayCompletion(ClientApp& app, const std::string& lines, const std::function<bool()>& arrived) {
    test::GameServerProcess server;
    if (!server.Start("seed 1 2 3 4\n" + lines + "wait 20000\n")) return false;
    std::shared_ptr<ServerConnection> world = app.GetPacketDispatcher()->World();
    if (!test::ConnectCiphered(*world, server.WorldPort())) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        app.GetPacketDispatcher()->Process(true);
        done = arrived();
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    world->Close();
    return done;
}

TEST_F(StartedClient, TheServersCompletionReplyFillsTheConsolesPopup) {
    GameConsole* console = app->GetGameConsole();
    ASSERT_NE(console, nullptr);
    const auto listed = [console] {
        const std::shared_ptr<DebugList> list = console->MatchesList();
        return list ? list->Items() : std::vector<std::string>{};
    };
    const auto info = [console] {
        const std::shared_ptr<DebugText> text = console->MatchInfo();
        return text ? text->Label() : std::string();
    };
    // The world connection is read in the world.
    app->SetMainState(MainState::InWorld);
    // Arguments: the candidates under the prefix and the counts line, the typed line kept.
    console->InputLine().Clear();
    console->InputLine().SetText("set ");
    console->InputLine().m_cursor = 4;
    ASSERT_TRUE(PlayCompletion(*app, "ui 140 req set 120 3 alpha beta gamma\n",
                                             [&] { return !listed().empty(); }));
    EXPECT_EQ(listed(), (std::vector<std::string>{"set alpha", "set beta", "set gamma"}));
    EXPECT_EQ(info(), "<col=ffff80>120</col> matches, <col=ff8080>3 sent");
    EXPECT_EQ(console->InputLine().Text(), "set ");

    // Command names with descriptions: the names listed, the selected one's text shown.
    console->CloseCompletion();
    console->InputLine().Clear();
    console->InputLine().SetText("se");
    console->InputLine().m_cursor = 2;
    ASSERT_TRUE(PlayCompletion(*app, "ui 140 req '' 2 2 'seek: finds:it' 'send: sends a thing'\n",
                                             [&] { return !listed().empty(); }));
    const std::vector<std::string> names = listed();
    EXPECT_NE(std::find(names.begin(), names.end(), "seek"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "send"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(info(), "finds:it");
}

TEST_F(StartedClient, TheServersDebugRequestsEmptyTheTimedTextsAndPrintTheMainFrameRate) {
    GameConsole* console = app->GetGameConsole();
    WorldTextList* texts = Access::TimedTexts(*app);
    ASSERT_NE(console, nullptr);
    ASSERT_NE(texts, nullptr);
    const auto printed = [console](const std::string& text) {
        for (const ConsoleLine& line : console->CopyOutput()) {
            if (line.type == Result && line.text == text) return true;
        }
        return false;
    };
    app->SetMainState(MainState::InWorld);
    // The rate the main thread's frame timer measured.
    Access::MainFrames(*app).fps = 47.6f;
    // A tile text placed by the server, then request 7 empties the list and 19 prints the rate.
    ASSERT_TRUE(PlayCompletion(*app, "packet 194 00 23 04D2 09 123456 41 00\n",
                               [&] { return texts->Entries().size() == 1; }));
    ASSERT_TRUE(PlayCompletion(*app, "control console-action 7\ncontrol console-action 19\n",
                               [&] { return printed("47"); }));
    EXPECT_TRUE(texts->Entries().empty());
}

TEST_F(StartedClient, TheConsolesPointerHandlersTakeWindowPointsAtTheInterfaceScale) {
    GameConsole* console = app->GetGameConsole();
    ASSERT_NE(console, nullptr);
    // The factor the interface scaler publishes for an interface twice the back buffer's size
    // (UiScaler::Publish; this device has no back buffer for the scaler to measure), so each
    // window point is two interface pixels. The console height is the one a 720-pixel view
    // gives at scale 1: trunc(720 x 0.30769232).
    app->GetUiScaler().renderToUiFactor.store(2.0f);
    console->SetHeight(221);
    {
        auto lock = console->Lock();
        console->Toggle();
    }
    ASSERT_TRUE(console->IsOpen());
    // Opening printed the version and welcome lines: without a font each is one row and no row
    // fits, so the largest scroll offset is 2 + 1 and one wheel step (3 rows) reaches it.
    ASSERT_EQ(console->OutputLineTotal(), 2);
    Input* input = app->GetInput();
    // 150 window points are 300 interface pixels: below the console, the wheel is not its.
    input->OnMouseMoved(10.0f, 150.0f);
    input->OnScrollWheel(0.0f, 1.0f);
    EXPECT_EQ(console->ScrollOffset(), 0) << "a wheel below the console in interface pixels";
    // 50 window points are 100 interface pixels: over the console, the output scrolls.
    input->OnMouseMoved(10.0f, 50.0f);
    input->OnScrollWheel(0.0f, 1.0f);
    EXPECT_EQ(console->ScrollOffset(), 3);
    {
        auto lock = console->Lock();
        console->Toggle();
    }
    app->GetUiScaler().renderToUiFactor.store(1.0f);
}

TEST_F(StartedClient, EachFrameUpdatesTheSoundManagerAndPutsTheListenerAtTheLocalPlayer) {
    SoundManager* sound = app->GetSoundManager();
    ASSERT_NE(sound, nullptr);
    const ScreenFrameServices& frame = Access::Frame(*app);
    ASSERT_TRUE(frame.frameUpdates);
    // A voice with a start delay of 3 counts it down once per drawn frame.
    SoundVoice* voice = sound->PlayDelayed(SoundVoice::kTypeEffect, 1, 1, 255, 1, SoundManager::kRangeUnlimited, 0, 0,
                                           Vector3(), -1, 256, 3);
    ASSERT_NE(voice, nullptr);
    for (int32_t left : {2, 1, 0}) {
        frame.frameUpdates(0.02f);
        EXPECT_EQ(voice->delay, left);
    }
    // Without a local player entity the listener stays where it was.
    sound->listenerPosition = Vector3(7.0f, 7.0f, 7.0f);
    sound->listenerLevel = 0;
    frame.frameUpdates(0.02f);
    EXPECT_EQ(sound->listenerPosition.x, 7.0f);
    EXPECT_EQ(sound->listenerPosition.y, 7.0f);
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    auto player = std::make_shared<PlayerEntity>();
    player->node = new SceneNode();
    player->node->SetPosition(Vector3(1536.0f, 300.0f, -2560.0f));
    player->level = 2;
    ASSERT_TRUE(players->Set(5, player));
    players->SetLocalIndex(5);
    frame.frameUpdates(0.02f);
    // On the ground plane at the player, on its level.
    EXPECT_EQ(sound->listenerPosition.x, 1536.0f);
    EXPECT_EQ(sound->listenerPosition.y, 0.0f);
    EXPECT_EQ(sound->listenerPosition.z, -2560.0f);
    EXPECT_EQ(sound->listenerLevel, 2);
    players->Set(5, nullptr);
}

// The scripts' input flag bits (ops 919, 1612, 202) are the modifier keys held, pressed through
// the application's input on a thread of their own as the view delivers them: Shift (key value 56
// or 60) bit 0, Option (58 or 61) bit 1, Control (59 or 62) bit 2; Command (55) is none of them.
TEST_F(StartedClient, TheScriptsInputFlagsAreTheModifierKeysHeld) {
    ClientInputStack* input = app->GetInputStack();
    const auto deliver = [&](const std::vector<int>& keys, bool down) {
        std::thread([&] {
            for (int key : keys) down ? input->OnKeyDown(key) : input->OnKeyUp(key);
        }).join();
    };
    struct Case {
        const char* what;
        std::vector<int> keys;
        bool letGoFirst;
        std::vector<int32_t> flags;
    } cases[] = {
        {"none", {}, false, {0, 0, 0}},
        {"Shift", {56}, false, {1, 0, 0}},
        {"Option", {58}, false, {0, 1, 0}},
        {"Control and Shift", {59, 56}, false, {1, 0, 1}},
        {"the right-hand three", {60, 61, 62}, false, {1, 1, 1}},
        {"Command", {55}, false, {0, 0, 0}},
        {"Shift let go", {56}, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        deliver(c.keys, true);
        if (c.letGoFirst) deliver(c.keys, false);
        app->Tick(true);
        EXPECT_EQ(RunScript(*app, "op 919\nop 1612\nop 202\nreturn\n"), c.flags) << c.what;
        if (!c.letGoFirst) deliver(c.keys, false);
        app->Tick(true);
    }
}

// The world preload's status line reads the world view's scene focus: on while the focus is
// complete and active, at the readiness the focus last reached; its end rebuilds the reload
// list's programs once.
TEST_F(StartedClient, TheWorldPreloadLineFollowsTheSceneFocusAndItsEndReloadsTheShadersOnce) {
    ScreenFrameServices& frame = Access::Frame(*app);
    ScreenRenderer& screen = Access::Screen(*app);
    WorldViewModule& view = Access::WorldView(*app);
    ASSERT_TRUE(frame.progress);
    ASSERT_TRUE(frame.reloadShaders);
    int reloads = 0;
    frame.reloadShaders = [&reloads, real = frame.reloadShaders] {
        ++reloads;
        real();
    };
    EXPECT_FALSE(frame.progress().worldPreloadActive) << "no focus yet";
    view.m_focusActive = true;
    view.SetSceneFocus(0, 50, 50);
    view.m_lastReadiness = 42;
    const FrameProgress on = frame.progress();
    EXPECT_TRUE(on.worldPreloadActive);
    EXPECT_EQ(on.worldLoadedPercent, 42);
    screen.UpdateProgressMessages(on);
    EXPECT_EQ(screen.StatusText(), "Pre-loading world... 42%");
    EXPECT_EQ(screen.StatusKind(), ScreenRenderer::kWorldPreloadKind);
    // Switched off (as the GPU test run does) the focus is not a preload.
    view.m_focusActive = false;
    EXPECT_FALSE(frame.progress().worldPreloadActive);
    view.m_focusActive = true;
    EXPECT_TRUE(frame.progress().worldPreloadActive);
    view.ClearSceneFocus();
    for (int i = 0; i < 3; ++i) screen.UpdateProgressMessages(frame.progress());
    EXPECT_NE(screen.StatusKind(), ScreenRenderer::kWorldPreloadKind);
    EXPECT_EQ(reloads, 1);
    // No auto-configuration runs in this client.
    EXPECT_FALSE(frame.progress().autoSetupRunning);
}

// The loading message's end reads the world view's area: ready above 94 percent, or once the
// region that came last has been drawn (its entry report gone); and the script system idle.
TEST_F(StartedClient, TheLoadingMessageReadsTheAreaFromTheReadinessAndTheRegionFlag) {
    ScreenFrameServices& frame = Access::Frame(*app);
    WorldViewModule& view = Access::WorldView(*app);
    ASSERT_TRUE(frame.progress);
    struct Case {
        int32_t readiness;
        bool regionPending;
        bool ready;
    };
    for (const Case& c : {Case{94, true, false}, Case{95, true, true}, Case{100, true, true}, Case{0, false, true},
                          Case{94, false, true}}) {
        view.m_lastReadiness = c.readiness;
        view.m_entryReportPending = c.regionPending;
        EXPECT_EQ(frame.progress().worldAreaReady, c.ready) << c.readiness << " " << c.regionPending;
    }
    view.m_lastReadiness = 0;
    view.m_entryReportPending = false;
    EXPECT_TRUE(frame.progress().scriptsIdle) << "nothing queued in a fresh client";
}

}  // namespace
}  // namespace mrv
