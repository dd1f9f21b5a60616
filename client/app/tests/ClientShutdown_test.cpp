// Stopping the client in this process: the running flag before and during the run and while
// the content store's cache folder moves, the close request with and without the launcher's
// pipes, Shutdown's order of releases and stages (recorded, and as the fake launcher receives
// them), the threads it joins (read from /proc/self/task), error reports to the reporter and
// the launcher, and the console key's gate and action.
#include <gtest/gtest.h>
#include <dirent.h>
#include <zlib.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/input/Input.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "core/tests/ThreadNamesSupport.h"
#include "client/app/ClientApp.h"
#include "client/app/ClientRecords.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/tests/LauncherSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/audio/SoundManager.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/dev/report/ClientErrorReporter.h"
#include "client/dev/console/GameConsole.h"
#include "client/prefs/Preferences.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/MarkupSprite.h"
#include "core/crash/CallStack.h"
#include "core/crash/CrashException.h"
#include "core/log/Logger.h"
#include "core/thread/ThreadPool.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// A world view whose detached view the test watches: it counts the toggles and switches on
// only where the test allows it (the camera-mode rule is the world view's own).
class CameraWorldView final : public IWorldViewModule {
public:
    void OnMainStateChange(int32_t, int32_t) override {}
    void RebuildScene() override {}
    void ToggleDetachedView() override {
        ++toggles;
        if (switches) detached = !detached;
    }
    bool IsDetached() const override { return detached; }
    int toggles = 0;
    bool switches = true;
    bool detached = false;
};

// Each test file opens the application through an access class of its own.
namespace {
struct ClientShutdownTag {};
}  // namespace

template <>
class ClientAppTestAccessT<ClientShutdownTag> {
public:
    static void GiveConsole(ClientApp& a) { a.m_GameConsole = std::make_unique<GameConsole>(a.GetGameConsoleHost()); }
    static void GiveErrorReporter(ClientApp& a) {
        a.m_ErrorReporter = std::make_unique<ClientErrorReporter>(&a.m_InfoSource);
    }
    // A negative status: no record.
    static void GivePlayer(ClientApp& a, int32_t status) {
        a.m_LocalPlayerState.reset();
        if (status >= 0) {
            a.m_LocalPlayerState = std::make_unique<LocalPlayerState>();
            a.m_LocalPlayerState->status = status;
        }
    }
    static CameraWorldView& GiveWorldView(ClientApp& a) {
        auto view = std::make_unique<CameraWorldView>();
        CameraWorldView& raw = *view;
        a.m_WorldViewModule = std::move(view);
        return raw;
    }
    static bool OnlyApplicationOwnedModulesListed(ClientApp& a) {
        return a.m_modules == std::vector<IClientModule*>{a.m_SearchResultCursor.get(), a.m_ActivityTimerModule.get()};
    }
    static bool StopRequested(ClientApp& a) { return a.m_StopRequested; }
    static bool DeferredStop(ClientApp& a) { return a.m_DeferredStop; }
    static bool AnySubsystemLeft(ClientApp& a) {
        return a.m_GameClient || a.m_GameClientObject || a.m_LoginModule || a.m_PacketDispatcher ||
               a.m_HuffmanCodec || a.m_WorldViewModule || a.m_objectCacheStores || a.m_serverSelection ||
               a.m_ErrorReporter || a.m_LoadingScreen || a.m_GameConsole || a.m_GroupedRecordCache ||
               a.m_CameraPathSet || a.m_LocalPlayerState || a.m_ArchiveStore;
    }
};
namespace {
using ClientShutdownAccess = ClientAppTestAccessT<ClientShutdownTag>;
}  // namespace

namespace {

using test::NullDevice;

std::unique_ptr<ClientApp> MakeShutdownApp() { return std::make_unique<ClientApp>(std::make_unique<NullDevice>()); }

void SetEnvironment(ClientApp& app, int environment) {
    Args args;
    args.Append("morvath");
    args.Append("25");
    args.Append(std::to_string(environment).c_str());
    app.GetLaunchParameters().Parse(args);
}

// The names of this process's threads.
std::multiset<std::string> ThreadNames() {
    const std::vector<std::string> names = test::LiveThreadNames();
    return {names.begin(), names.end()};
}

bool HasThreadStartingWith(const std::string& prefix) {
    for (const std::string& name : ThreadNames()) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The names of this process's threads, listed for a failure message.
std::string ThreadList() {
    std::string listed;
    for (const std::string& name : ThreadNames()) listed += name + ",";
    return listed;
}

// The stages told to the launcher, in order: 0 to 29 without 24 (8 only once).
std::vector<std::string> LauncherStageLines() {
    std::vector<std::string> lines;
    for (int stage = 0; stage <= 29; ++stage) {
        if (stage == 24) continue;
        char line[32];
        std::snprintf(line, sizeof line, "client 22 1 %02x", stage);
        lines.push_back(line);
    }
    return lines;
}

// Captures what the process log writes while alive.
class LogCapture {
public:
    LogCapture() {
        m_wasEnabled = Logger::Instance().OutputEnabled();
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
    }
    std::string Take() {
        if (!m_taken) {
            m_text = ::testing::internal::GetCapturedStderr();
            m_taken = true;
            Logger::Instance().SetOutputEnabled(m_wasEnabled);
        }
        return m_text;
    }
    ~LogCapture() { Take(); }

private:
    bool m_wasEnabled = false;
    bool m_taken = false;
    std::string m_text;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ClientStop, AStopBeforeTheRunIsRecordedAndRepeatedByTheNextTick) {
    SetMainThread(true);
    auto app = MakeShutdownApp();
    app->SetRunning(false);
    EXPECT_TRUE(ClientShutdownAccess::StopRequested(*app));
    EXPECT_TRUE(ClientShutdownAccess::DeferredStop(*app));
    EXPECT_FALSE(app->IsRunning());
    app->SetRunning(true);
    EXPECT_TRUE(app->IsRunning());
    app->Tick(true);
    EXPECT_FALSE(app->IsRunning());

    // Once the run started a stop clears the flag at once and defers nothing.
    auto running = MakeShutdownApp();
    running->SetRunning(true);
    running->SetRunning(false);
    EXPECT_FALSE(running->IsRunning());
    EXPECT_FALSE(ClientShutdownAccess::DeferredStop(*running));
}

TEST(ClientStop, CloseRequestWithClosedLauncherPipesStopsAtOnce) {
    SetMainThread(true);
    auto app = MakeShutdownApp();
    app->SetRunning(true);
    EXPECT_FALSE(app->RequestQuit());
    EXPECT_FALSE(app->IsRunning());

    // Asked on another thread (the window's), the stop is the game thread's.
    app->SetRunning(true);
    bool answer = true;
    std::thread os([&] { answer = app->OnCloseRequest(); });
    os.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(app->IsRunning());
    app->ProcessMainThreadTasks();
    EXPECT_FALSE(app->IsRunning());
}

TEST(ClientShutdown, WithoutALauncherReleasesTheMembersInTheirOrder) {
    SetMainThread(true);
    TickEntityRefs::Destroy();
    auto app = MakeShutdownApp();
    ASSERT_NE(test::CreateGameZeroServerSelection(*app), nullptr);
    app->CreateSubsystems();
    ClientShutdownAccess::GiveConsole(*app);
    ClientShutdownAccess::GiveErrorReporter(*app);
    ClientShutdownAccess::GivePlayer(*app, 2);
    app->ShowLoadingScreen();
    GetSharedThreadPool();
    std::vector<std::string> trace;
    app->SetShutdownTraceForTesting([&](const std::string& event) { trace.push_back(event); });

    app->Shutdown();
    const std::vector<std::string> expected = {
        "m_ObjectCacheStores", "stage 0", "stage 1", "stage 2", "m_LocalPlayerState", "stage 3",
        "m_HuffmanCodec", "m_EffectEntityList", "m_SpriteGlyphMap", "stage 4",
        "m_TargetMarkerModule", "m_PathLineModule", "m_MarkerPathWorld", "m_WorldModelLoader",
        "m_ProjectileList", "m_PlayerEntityList", "m_ItemStackList", "stage 5",
        "m_NpcEntityList", "m_LocRequestQueue", "stage 6",
        "m_SlotEntitySet", "m_HintIconSlots", "m_MarkerEntityList", "m_TextureCreator", "stage 7",
        "m_ScriptSystem", "stage 8", "m_ChatHistory", "m_BitSetModule", "stage 8",
        "m_ServerSlotRecords", "m_SocialNameLists", "m_PhraseSearch", "stage 9",
        "m_SharedRefHolder", "m_InterfaceTextOverlay", "m_Minimenu", "stage 10",
        "m_GameClient", "m_ScreenRenderer", "m_LoginModule", "stage 11",
        "m_InterfaceManager", "m_WorldMapModule", "m_SpriteSetCache", "m_ScriptSenderTexts", "stage 12",
        "m_KeyedValueStore", "m_GameConsole", "stage 13",
        "m_PacketDispatcher", "m_ClientServices", "m_TimedTextList", "stage 14",
        "m_ScriptCache", "m_WorldViewModule", "m_MinimapModule", "stage 15",
        "m_ScriptSenderRefs", "m_LoginProgress", "m_AccountAppealRequest", "stage 16",
        "stage 17", "stage 18", "stage 19", "stage 20", "stage 21",
        "m_CameraPathSet", "stage 22", "TickEntityRefs", "stage 23",
        "m_GroupedRecordCache", "stage 25", "stage 26", "m_LoadingScreen", "stage 27", "stage 28",
        "m_ErrorReporter", "m_ServerSelection", "stage 29", "TPSingleton"};
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(ClientShutdownAccess::AnySubsystemLeft(*app));
    // No freed module is told of a later state; the search cursor and the activity timers go
    // with the application.
    EXPECT_TRUE(ClientShutdownAccess::OnlyApplicationOwnedModulesListed(*app));
    EXPECT_EQ(app->GetGameClient(), nullptr);
    EXPECT_EQ(TickEntityRefs::Get(), nullptr);
    EXPECT_EQ(FindSharedThreadPool(), nullptr);
    EXPECT_EQ(GetArchiveList(), nullptr);

    // It runs once.
    trace.clear();
    app->Shutdown();
    EXPECT_TRUE(trace.empty());
}

// After a real game start: every member game start made goes too, in its place, and no asset
// worker, callback into the application or process-wide object it made is left.
TEST(ClientShutdown, AfterGameStartEveryMemberGoesInItsPlaceAndNothingItMadeIsLeft) {
    SetMainThread(true);
    TickEntityRefs::Destroy();
    SoundManager::DestroyInstance();
    auto app = std::make_unique<ClientApp>(std::make_unique<NullDevice>(false, true));
    ASSERT_TRUE(test::StartGame(*app));
    ASSERT_NE(SoundManager::Instance(), nullptr);
    ASSERT_NE(FreeTypeLibrary::Instance(), nullptr);
    ASSERT_TRUE(static_cast<bool>(MarkupSpriteResolver()));
    ASSERT_TRUE(test::WaitFor([] { return HasThreadStartingWith("AssetWorker-"); })) << ThreadList();

    // The console key's gate reads the game's "ConsoleKeyPress" preference (environment 4), as
    // the last tick saw it.
    ResetInputStateForTests();
    Preferences& preferences = *app->GetPreferences();
    preferences.ConsoleKeyPress.SetBits(0, preferences.Renderer(), preferences.Effects());
    app->Tick(false);
    EXPECT_TRUE(app->ConsoleKeyGatePasses());
    preferences.ConsoleKeyPress.SetBits(1, preferences.Renderer(), preferences.Effects());
    app->Tick(false);
    EXPECT_FALSE(app->ConsoleKeyGatePasses());

    // A world login's records and the local player.
    ClientShutdownAccess::GivePlayer(*app, 2);
    app->ApplyLoginRecords(2, std::make_shared<LoginReplyRecord>(app.get()), std::make_shared<LoginFlagsRecord>(app.get()));

    std::vector<std::string> trace;
    bool jingleSlotEmptyAfterDispatcher = false;
    bool resolverEmptyAfterFonts = false;
    app->SetShutdownTraceForTesting([&](const std::string& event) {
        trace.push_back(event);
        if (event == "stage 14") {
            // A track reported now must not reach the freed dispatcher.
            SoundManager* sound = SoundManager::Instance();
            jingleSlotEmptyAfterDispatcher = sound != nullptr && !sound->jingleFinished;
            if (sound != nullptr) {
                sound->pendingMusicReport = 7;
                sound->ReportStoppedMusic();
            }
        }
        if (event == "stage 17") {
            resolverEmptyAfterFonts = !MarkupSpriteResolver();
        }
    });
    app->Shutdown();

    const std::vector<std::string> expected = {
        "m_ObjectCacheStores", "stage 0", "m_ClientEnvironment", "m_ArchiveLoadProgress", "stage 1", "stage 2",
        "m_PlayerSettings", "m_Preferences", "m_LocalPlayerState", "m_LoginReply", "m_LoginFlags", "stage 3",
        "m_HuffmanCodec", "m_AssetWorkerPool", "m_EffectEntityList", "m_SpriteGlyphMap", "stage 4",
        "m_TargetMarkerModule", "m_PathLineModule", "m_MarkerPathWorld", "m_WorldModelLoader",
        "m_ProjectileList", "m_PlayerEntityList", "m_ItemStackList", "stage 5",
        "m_NpcEntityList", "m_LocRequestQueue", "stage 6",
        "m_SlotEntitySet", "m_HintIconSlots", "m_MarkerEntityList", "m_TextureCreator", "stage 7",
        "m_ScriptSystem", "m_WorldManager", "stage 8", "m_InventoryStore", "m_ChatHistory", "m_BitSetModule", "stage 8",
        "m_ServerSlotRecords", "m_SocialNameLists", "m_PhraseSearch", "stage 9",
        "m_SharedRefHolder", "m_InterfaceTextOverlay", "m_Minimenu", "stage 10",
        "m_GameClient", "m_ScreenRenderer", "m_LoginModule", "stage 11",
        "m_InterfaceManager", "m_WorldMapModule", "m_SpriteSetCache", "m_ScriptSenderTexts", "stage 12",
        "m_KeyedValueStore", "m_DebugOverlays", "m_GameConsole", "stage 13",
        "m_PacketDispatcher", "m_ClientServices", "m_TimedTextList", "stage 14",
        "m_ScriptCache", "m_WorldViewModule", "m_MinimapModule", "stage 15",
        "m_ScriptSenderRefs", "m_LoginProgress", "m_AccountAppealRequest", "stage 16",
        "m_FontRegistry", "stage 17", "m_DefinitionManager", "stage 18", "m_SceneRenderer", "stage 19", "stage 20",
        "m_ArchiveStore", "stage 21",
        "m_CameraPathSet", "stage 22", "m_SoundManager", "m_FreeTypeContext", "TickEntityRefs", "stage 23",
        "m_GroupRecordList", "m_GroupedRecordCache", "stage 25", "stage 26", "m_LoadingScreen", "stage 27",
        "stage 28", "m_ServerSelection", "stage 29", "TPSingleton"};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(jingleSlotEmptyAfterDispatcher);
    EXPECT_TRUE(resolverEmptyAfterFonts);

    // Nothing game start made outlives Shutdown.
    EXPECT_EQ(WorkerRegistry::Instance().RunningCount(), 0u);
    EXPECT_TRUE(test::WaitFor([] { return !HasThreadStartingWith("AssetWorker-"); })) << ThreadList();
    EXPECT_EQ(SoundManager::Instance(), nullptr);
    EXPECT_EQ(FreeTypeLibrary::Instance(), nullptr);
    EXPECT_EQ(app->GetPreferences(), nullptr);
    EXPECT_EQ(app->GetArchiveStore(), nullptr);
    EXPECT_EQ(app->GetDefinitionManager(), nullptr);
    EXPECT_FALSE(ClientShutdownAccess::AnySubsystemLeft(*app));
    // Text measured now resolves no sprite; the gate no longer reads the freed preferences.
    MarkupSpriteFrame frame;
    EXPECT_FALSE(ResolveMarkupSpriteFrame(1, 0, frame));
    EXPECT_FALSE(app->ConsoleKeyGatePasses());
    app.reset();
    EXPECT_EQ(FindSharedThreadPool(), nullptr);
}

// An application destroyed without Shutdown leaves no process-wide callable into itself.
TEST(ClientShutdown, WithoutShutdownTheDestructorTakesBackTheCallbacksGameStartHandedOut) {
    SetMainThread(true);
    TickEntityRefs::Destroy();
    SoundManager::DestroyInstance();
    auto app = std::make_unique<ClientApp>(std::make_unique<NullDevice>(false, true));
    ASSERT_TRUE(test::StartGame(*app));
    SoundManager* sound = SoundManager::Instance();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->jingleFinished && sound->isLocalPlayer && sound->isTrackedEntity);
    ASSERT_TRUE(static_cast<bool>(MarkupSpriteResolver()));

    app.reset();
    ASSERT_EQ(SoundManager::Instance(), sound);
    EXPECT_FALSE(sound->jingleFinished || sound->isLocalPlayer || sound->isTrackedEntity);
    EXPECT_FALSE(static_cast<bool>(MarkupSpriteResolver()));
    sound->pendingMusicReport = 3;
    sound->ReportStoppedMusic();  // reaches nothing freed
    SoundManager::DestroyInstance();
    TickEntityRefs::Destroy();
}

// The content store with its worker and disk cache against the loopback content server.
class ShutdownThreads : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread(true);
        ASSERT_TRUE(server.Start());
        store = std::make_unique<test::StoreWithWorker>(server, true);
        ASSERT_TRUE(store->TickUntil([&] {
            ArchiveCache* cache = store->store->GetArchiveCache();
            return cache != nullptr && cache->IsStarted();
        }));
        app = MakeShutdownApp();
        app->SetSubsystemInputs(store->store.get(), nullptr, nullptr);
    }
    void TearDown() override {
        app.reset();
        store.reset();
    }
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> store;
    std::unique_ptr<ClientApp> app;
};

TEST_F(ShutdownThreads, AStopWaitsWhileTheCacheFolderMovesAndHappensOnTheFirstTickAfter) {
    ArchiveCache& cache = *store->store->GetArchiveCache();
    app->SetRunning(true);
    cache.moveInProgress.store(1);
    app->SetRunning(false);
    EXPECT_TRUE(app->IsRunning());
    EXPECT_TRUE(app->IsStopPostponed());
    app->Tick(true);
    app->Tick(true);
    EXPECT_TRUE(app->IsRunning());
    cache.moveInProgress.store(0);
    app->Tick(true);
    EXPECT_FALSE(app->IsRunning());
}


// The OS side's stop (a close or SIGTERM, on its own thread) is decided on the game thread,
// which owns the content store it asks: nothing changes until the game thread runs it, and then
// the move postpones it as it does a stop made there.
TEST_F(ShutdownThreads, AStopFromTheOsSideIsDecidedOnTheGameThread) {
    ArchiveCache& cache = *store->store->GetArchiveCache();
    app->SetRunning(true);
    cache.moveInProgress.store(1);
    std::thread os([&] { app->SetRunning(false); });
    os.join();
    EXPECT_TRUE(app->IsRunning());
    EXPECT_FALSE(app->IsStopPostponed());
    app->ProcessMainThreadTasks();
    EXPECT_TRUE(app->IsRunning());
    EXPECT_TRUE(app->IsStopPostponed());
    cache.moveInProgress.store(0);
    app->Tick(true);
    EXPECT_FALSE(app->IsRunning());
}

// The disk usage the launcher is told counts the downloaded content's cache files (their sizes
// on disk) beside the stores.
TEST_F(ShutdownThreads, TheDiskUsageCountsTheContentCacheFiles) {
    ArchiveCache& cache = *store->store->GetArchiveCache();
    const ArchiveInfo& info = *store->archives->Get(2);
    ASSERT_TRUE(store->TickUntil([&] {
        store->store->RequestIndex(2, info);
        return store->store->IsIndexReady(info);
    }));
    uint64_t files = 0;
    ASSERT_TRUE(store->TickUntil([&] {
        files = 0;
        DIR* dir = ::opendir(cache.CachePath().c_str());
        if (dir == nullptr) return false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st{};
            if (name.rfind("kv5-", 0) == 0 && ::stat((cache.CachePath() + "/" + name).c_str(), &st) == 0) {
                files += uint64_t(st.st_size);
            }
        }
        ::closedir(dir);
        return files > 0 && ArchiveCache::ProcessTotalSize() >= files;
    }));
    uint64_t cacheBytes = 0, userBytes = 0;
    app->GetDiskUsage(cacheBytes, userBytes);
    EXPECT_GE(cacheBytes, files);
}

TEST_F(ShutdownThreads, ShutdownJoinsTheWorkersTheCacheThreadAndTheSharedPool) {
    GetSharedThreadPool();
    // Each thread names itself once it runs.
    const std::vector<std::string> prefixes = {"Kv5WorkerThread", "SQLCache-1", "TPSingleton-"};
    for (const std::string& prefix : prefixes) {
        ASSERT_TRUE(test::WaitFor([&] { return HasThreadStartingWith(prefix); })) << prefix << ": " << ThreadList();
    }
    ASSERT_GT(WorkerRegistry::Instance().RunningCount(), 0u);
    // The store is borrowed here: its holder frees it when Shutdown lets go of it.
    app->SetShutdownTraceForTesting([&](const std::string& event) {
        if (event == "m_ArchiveStore") store->store.reset();
    });

    app->Shutdown();
    EXPECT_EQ(WorkerRegistry::Instance().RunningCount(), 0u);
    EXPECT_EQ(store->store, nullptr);
    EXPECT_EQ(FindSharedThreadPool(), nullptr);
    // A joined thread can stay listed for a moment while the kernel reaps it.
    for (const char* prefix : {"Kv5WorkerThread", "SQLCache-1", "TPSingleton-", "AssetWorker-"}) {
        EXPECT_TRUE(test::WaitFor([&] { return !HasThreadStartingWith(prefix); })) << prefix << ": " << ThreadList();
    }
    // A new first user makes a new pool.
    ASSERT_NE(GetSharedThreadPool(), nullptr);
    EXPECT_TRUE(test::WaitFor([] { return HasThreadStartingWith("TPSingleton-"); }));
}

class ShutdownLauncher : public test::LauncherFixture {};

TEST_F(ShutdownLauncher, EveryStageOnceInOrderThenTheCloseMessage) {
    ASSERT_TRUE(Connect({"hello"}));
    app->Shutdown();
    std::vector<std::string> lines;
    for (std::string line = Next(); !line.empty() && line != "closed"; line = Next()) lines.push_back(line);
    std::vector<std::string> expected = LauncherStageLines();
    expected.push_back("client 12 1");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(app->GetLauncherConnection(), nullptr);
}

TEST_F(ShutdownLauncher, CloseRequestAsksTheLauncherUntilItsPipesClose) {
    ASSERT_TRUE(Connect({"hello", "after 32 send quit"}));
    EXPECT_TRUE(app->RequestQuit());
    EXPECT_EQ(Next(), "client 32 1");
    EXPECT_TRUE(StopsWithin(5000));  // the launcher's 11

    // With the pipes closed the request stops the client itself.
    app->SetRunning(true);
    Connection().Close();
    EXPECT_EQ(Next(), "client 12 1");
    ASSERT_TRUE(WaitUntil([&] { return !Connection().BothPipesOpen(); }));
    app->ProcessMainThreadTasks();
    app->SetRunning(true);
    EXPECT_FALSE(app->RequestQuit());
    EXPECT_FALSE(app->IsRunning());
}

// A launcher that never answers the close request: the player's second request stops the client.
TEST_F(ShutdownLauncher, ASecondCloseRequestStopsTheClientWhenTheLauncherNeverAnswers) {
    ASSERT_TRUE(Connect({"hello"}));
    EXPECT_TRUE(app->RequestQuit());
    EXPECT_EQ(Next(), "client 32 1");
    app->ProcessMainThreadTasks();
    EXPECT_TRUE(app->IsRunning()) << "the first request is the launcher's to answer";
    EXPECT_FALSE(app->RequestQuit());
    app->ProcessMainThreadTasks();
    EXPECT_FALSE(app->IsRunning());
}

// Whether the thread waits in a poll system call now.
bool WaitsInPoll(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_poll || number == SYS_ppoll;
}

// A hang-up lands on the game thread while it waits for room in the launcher's pipe (the
// launcher reads no more), holding the pipe's write lock: the crash road tells the launcher
// without that lock and the client ends by the signal. A hang shows as exit code 77.
TEST_F(ShutdownLauncher, AHangUpDuringAStuckLauncherWriteEndsTheClient) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGALRM, [](int) { _exit(77); });
            alarm(10);
            if (!Connect({"hello", "after 0 wait 60000"})) _exit(2);
            std::atomic<pid_t> gameThread{0};
            std::thread game([&] {
                gameThread.store(pid_t(syscall(SYS_gettid)));
                for (int i = 0;; ++i) Connection().SetProgress(float(i));
            });
            while (gameThread.load() == 0 || !WaitsInPoll(gameThread.load())) usleep(1000);
            pthread_kill(game.native_handle(), SIGHUP);
            for (;;) pause();
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

TEST_F(ShutdownLauncher, ErrorReportsReachTheReporterOncePerMessageAndTheLauncherEveryTime) {
    ASSERT_TRUE(Connect({"hello"}));
    CallStackRecord stack;
    stack.count = 3;
    stack.addresses[0] = 0x1000;
    stack.addresses[1] = 0x2000;
    stack.addresses[2] = 0x3000;
    const CrashException record(stack, nullptr, 0, "texture %d lost", 7);
    const std::runtime_error object("socket closed");

    // Without a reporter the launcher is still told.
    app->ReportError(record);
    app->ReportErrorObject(object);
    EXPECT_EQ(Next(), "client 24 1 01");
    EXPECT_EQ(Next(), "client 24 1 00");
    // The crash signal handler's record: the same notice, from the frame made beforehand.
    const CrashException fromSignal(stack, "SIGHUP", "Hangup");
    ASSERT_TRUE(fromSignal.IsSignalForm());
    app->ReportError(fromSignal);
    EXPECT_EQ(Next(), "client 24 1 01");

    ClientShutdownAccess::GiveErrorReporter(*app);
    LogCapture log;
    app->ReportError(record);
    app->ReportError(record);
    app->ReportErrorObject(object);
    const std::string text = log.Take();
    EXPECT_EQ(Next(), "client 24 1 01");
    EXPECT_EQ(Next(), "client 24 1 01");
    EXPECT_EQ(Next(), "client 24 1 00");
    const ClientErrorReporter& reporter = *app->GetClientErrorReporter();
    EXPECT_EQ(reporter.ReportedCount(), 2u);
    const auto zlibCrc = [](const std::string& s) {
        return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
    };
    EXPECT_TRUE(reporter.WasReported(zlibCrc(record.Message())));
    EXPECT_TRUE(reporter.WasReported(zlibCrc("socket closed")));
    EXPECT_TRUE(Has(text, "(flags 7, 3 frames): texture 7 lost")) << text;
    EXPECT_TRUE(Has(text, "(flags 7, 0 frames): socket closed")) << text;
    size_t reports = 0;
    for (size_t at = text.find("Client error report"); at != std::string::npos; at = text.find("Client error report", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u);
}

// The console key as the view delivers it: the pseudo-key, the key's own code, its character.
class ConsoleKey : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread(true);
        ResetInputStateForTests();
        app = MakeShutdownApp();
        input = app->GetInputStack();
        input->SetBaseLayer(&layer);
        layer.character.Add(&onChar);
    }
    void TearDown() override {
        layer.character.Remove(&onChar);
        input->SetBaseLayer(nullptr);
        app.reset();
        ResetInputStateForTests();
    }
    // On the input thread, as the view delivers it.
    void Press(const std::vector<int>& modifiers) {
        std::thread([&] { PressHere(modifiers); }).join();
    }
    void PressHere(const std::vector<int>& modifiers) {
        for (int key : modifiers) input->OnKeyDown(key);
        input->OnKeyDown(ClientInput::kConsoleKey);
        input->OnKeyDown(50);
        input->OnChar('`');
        input->OnKeyUp(ClientInput::kConsoleKey);
        input->OnKeyUp(50);
        input->OnChar('x');  // after the key-up characters arrive again
        for (int key : modifiers) input->OnKeyUp(key);
    }

    std::unique_ptr<ClientApp> app;
    ClientInput* input = nullptr;
    InputLayer layer;
    std::string typed;
    CharListeners::Callback onChar = [this](int c) {
        typed += char(c);
        return false;
    };
};

TEST_F(ConsoleKey, TheGateByEnvironmentPreferenceAndOption) {
    struct Case {
        int environment;
        std::optional<int32_t> preference;
        std::vector<int> modifiers;
        bool passes;
    } cases[] = {
        {0, std::nullopt, {}, false},   {0, std::nullopt, {58}, true}, {0, 0, {}, false},
        {0, 0, {61}, true},             {4, std::nullopt, {}, false},  {4, std::nullopt, {58}, true},
        {4, 1, {}, false},              {4, 1, {58}, true},            {4, 0, {}, true},
        {4, 0, {56}, true},             {0, 1, {56}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "environment " << c.environment << " preference "
                                          << (c.preference ? std::to_string(*c.preference) : "none") << " modifiers "
                                          << c.modifiers.size());
        SetEnvironment(*app, c.environment);
        app->SetConsoleKeyPreference(c.preference);
        typed.clear();
        const size_t queued = app->QueuedTaskCount();
        Press(c.modifiers);
        EXPECT_EQ(app->QueuedTaskCount() - queued, c.passes ? 1u : 0u);
        // The press's own character reaches nobody once the key was taken.
        EXPECT_EQ(typed, c.passes ? "x" : "`x");
        EXPECT_FALSE(input->IsConsoleKeyHeld());
        app->ProcessMainThreadTasks();
    }
}

// The view's thread presses the key while the game thread changes the preference, as a
// script's option instruction does, and ticks: the gate reads only the tick's copy (the thread
// sanitizer run sees no race). Each value is the gate's answer once the tick has run.
TEST(ConsoleKeyGate, ThePreferenceChangesOnTheGameThreadWhileTheViewsThreadPresses) {
    SetMainThread(true);
    TickEntityRefs::Destroy();
    SoundManager::DestroyInstance();
    ResetInputStateForTests();
    auto app = std::make_unique<ClientApp>(std::make_unique<NullDevice>(false, true));
    ASSERT_TRUE(test::StartGame(*app));
    Preferences& preferences = *app->GetPreferences();
    ClientInput* input = app->GetInputStack();
    std::atomic<bool> stop{false};
    std::atomic<int> presses{0};
    std::thread view([&] {
        while (!stop.load() || presses.load() < 100) {
            input->OnKeyDown(ClientInput::kConsoleKey);
            input->OnKeyUp(ClientInput::kConsoleKey);
            presses.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const int32_t value = i % 2;
        preferences.ConsoleKeyPress.SetBits(value, preferences.Renderer(), preferences.Effects());
        app->Tick(false);
        EXPECT_EQ(app->ConsoleKeyGatePasses(), value == 0) << i;
    }
    stop.store(true);
    view.join();
    app->Shutdown();
    app.reset();
}

// Focus leaves while the key is held: the key-up goes elsewhere, typing must work again.
TEST_F(ConsoleKey, AFocusLossWhileTheKeyIsHeldLetsCharactersThroughAgain) {
    SetEnvironment(*app, 4);
    app->SetConsoleKeyPreference(0);
    for (int code : {50, 10}) {
        SCOPED_TRACE(code);
        typed.clear();
        std::thread([&] {
            input->OnKeyDown(ClientInput::kConsoleKey);
            input->OnKeyDown(code);
            input->OnChar('`');
            ReleaseAllInput(input);
            input->OnChar('a');
        }).join();
        EXPECT_FALSE(input->IsConsoleKeyHeld());
        EXPECT_EQ(typed, "a");
        app->ProcessMainThreadTasks();
    }
}

TEST_F(ConsoleKey, TheActionLogsInTogglesTheConsoleOrTheFreeCamera) {
    ClientShutdownAccess::GiveConsole(*app);
    CameraWorldView& view = ClientShutdownAccess::GiveWorldView(*app);
    struct Case {
        const char* name;
        int environment;
        std::vector<int> modifiers;
        int32_t playerStatus;  // -1: no record
        bool viewSwitches;     // whether the world view lets the toggle switch the view
        bool directLogin, consoleToggled, cameraToggled;
    } cases[] = {
        {"plain", 0, {}, -1, true, false, true, false},
        {"shift in environment 0", 0, {56}, -1, true, false, true, false},
        {"shift in environment 4", 4, {56}, -1, true, true, true, false},
        {"right shift in environment 4", 4, {60}, -1, true, true, true, false},
        {"control in the world", 0, {59}, 2, true, false, false, true},
        {"right control in the world", 0, {62}, 3, true, false, false, true},
        {"control in the world, the view refusing", 0, {59}, 2, false, false, false, true},
        {"control before the world", 0, {59}, 1, true, false, true, false},
        {"control without a record", 0, {59}, -1, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironment(*app, c.environment);
        ClientShutdownAccess::GivePlayer(*app, c.playerStatus);
        view.toggles = 0;
        view.detached = false;
        view.switches = c.viewSwitches;
        ResetInputStateForTests();
        for (int key : c.modifiers) input->OnKeyDown(key);
        const bool wasOpen = app->GetGameConsole()->IsOpen();
        const size_t lines = app->GetGameConsole()->CopyOutput().size();
        LogCapture log;
        app->ConsoleKeyAction();
        // The direct login reads its table once that has loaded, on a later tick (bounded).
        for (int i = 0; i < 5000 && app->IsDirectLoginPending(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            app->StepDirectLogin();
        }
        const std::string text = log.Take();
        EXPECT_EQ(Has(text, "Console key: direct login"), c.directLogin) << text;
        bool loginLine = false;
        const std::vector<ConsoleLine> output = app->GetGameConsole()->CopyOutput();
        for (size_t i = lines; i < output.size(); ++i) {
            loginLine |= Has(output[i].text, "No previous direct login attempt found");
        }
        EXPECT_EQ(loginLine, c.directLogin);
        EXPECT_EQ(app->GetGameConsole()->IsOpen() != wasOpen, c.consoleToggled);
        EXPECT_EQ(view.toggles, c.cameraToggled ? 1 : 0);
        const bool on = c.cameraToggled && c.viewSwitches;
        EXPECT_EQ(view.detached, on);
        EXPECT_EQ(Has(text, "Console key: free camera on"), on) << text;
        if (on) {
            LogCapture again;
            app->ConsoleKeyAction();  // and off again
            EXPECT_FALSE(view.detached);
            EXPECT_EQ(view.toggles, 2);
            EXPECT_TRUE(Has(again.Take(), "Console key: free camera off"));
        }
        for (int key : c.modifiers) input->OnKeyUp(key);
        ResetInputStateForTests();
    }
}

}  // namespace
}  // namespace mrv
