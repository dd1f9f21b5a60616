// The game client over the real load tracker and the archive store with its content worker and
// disk cache against the loopback content server: the main-state changes restart the tracker,
// set its prefetch limit and the cache's maintenance, and the tick drives the download; a second
// instance (slot 0 of the instance lock held by another descriptor) changes neither the limit
// nor the maintenance. The application hands the tracker it makes at game start to its own game
// client, whichever of the two comes first.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "client/app/ClientApp.h"
#include "client/app/ClientAppTickHost.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/TickContentStore.h"
#include "client/app/GameClient.h"
#include "client/app/GameClientLoadTracker.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/content/ArchiveLoadProgress.h"
#include "client/content/tests/DiskCacheTestSupport.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "core/file/File.h"
#include "core/file/FileSystem.h"

namespace mrv {
namespace {
struct DownloadScriptsTag {};
}  // namespace
template <>
class ClientAppTestAccessT<DownloadScriptsTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};
}  // namespace mrv

namespace mrv::test {
namespace {

// The ints a script left when it ended on the application's script system, bottom first.
std::vector<int32_t> RunOnApp(ClientApp& app, const std::string& text)
{
    std::map<std::string, std::string> assembled;
    return RunWorldScript(ClientAppTestAccessT<DownloadScriptsTag>::Scripts(app), assembled, text).ints;
}

class GameClientDownload : public ::testing::Test {
protected:
    // primary false: another descriptor of the instance lock holds slot 0 first, so this
    // process runs as the second instance.
    void Start(bool primary, std::initializer_list<uint32_t> archives = {2, 3, 12},
               TextureCompressionSupport support = {})
    {
        if (primary) {
            m_home = UseScratchHome();
        } else {
            m_home = MakeScratchDir();
            ::setenv("HOME", m_home.c_str(), 1);
            SetInstanceLockExempt(false);
            InitUserPaths();
            const Path launcher = Path::Join(GetBaseFolder(), "launcher");
            ASSERT_TRUE(CreateDirectories(launcher));
            m_slotZero = std::make_unique<File>(Path::Join(launcher, "instance.lock"), O_RDWR | O_CREAT);
            ASSERT_TRUE(m_slotZero->TryLock(0));
            ASSERT_EQ(GetInstanceIndex(), 1) << "the instance slot was claimed before (run the case alone)";
        }
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey, m_keys,
                                      error))
            << error;
        ASSERT_TRUE(m_server.Start(MRV_CONTENT_STANDARD_DIR));
        m_mask = MaskOf(archives);
        m_archives = &RegisterArchives(&m_mask, support);
        m_store = std::make_unique<DiskStoreHarness>(m_server, *m_archives, m_keys.masterIndex, LanguageTable::Get(0));
        ASSERT_TRUE(m_store->WaitForMasterIndex());
        m_app = std::make_unique<ClientApp>(std::make_unique<NullDevice>(false, true));
        m_tracker = std::make_unique<ArchiveLoadProgress>(m_store->Store(), *m_archives);
        ASSERT_FALSE(m_tracker->Watched().empty());
        m_tickTracker = std::make_unique<TickLoadTracker>(*m_tracker, *m_archives);
        m_content = std::make_unique<TickContentStore>(&m_store->Store(), nullptr);
        m_host = std::make_unique<ClientAppTickHost>(*m_app);
        GameClientSetup setup;
        setup.host = m_host.get();
        setup.touchHost = m_host.get();
        setup.input = m_app->GetInput();
        setup.layer = &m_app->GetInputLayer();
        setup.scaler = &m_app->GetUiScaler();
        setup.neighbours.content = m_content.get();
        setup.neighbours.loadTracker = m_tickTracker.get();
        m_client = std::make_unique<GameClient>(setup);
        m_app->RegisterModule(m_client.get());
    }
    void TearDown() override
    {
        m_client.reset();
        m_app.reset();
        m_tickTracker.reset();
        m_tracker.reset();
        m_store.reset();
        m_server.Stop();
        UnregisterArchives();
        RunCommand("rm -rf '" + m_home + "'");
    }
    // The application's frame: the clock, then one game client tick (worker callbacks, the
    // store, the background download, the state's steps).
    void Tick()
    {
        FrameClock::Update();
        m_client->Update(1, 1, true);
    }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (SteadyClock::now() < deadline) {
            Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool MaintenanceAllowed() { return m_store->Cache().maintenanceAllowed.load() != 0; }
    // The tracker's counted flag of a watched archive (-1: not watched).
    int Counted(uint32_t archive) const
    {
        const auto& watched = m_tracker->Watched();
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i]->number == archive) return m_tracker->PerArchive()[i].counted;
        }
        return -1;
    }

    std::string m_home;
    std::unique_ptr<File> m_slotZero;
    PublicKeys m_keys;
    ContentServer m_server;
    Array<uint8_t> m_mask;
    ArchiveList* m_archives = nullptr;
    std::unique_ptr<DiskStoreHarness> m_store;
    std::unique_ptr<ClientApp> m_app;
    std::unique_ptr<ArchiveLoadProgress> m_tracker;
    std::unique_ptr<TickLoadTracker> m_tickTracker;
    std::unique_ptr<TickContentStore> m_content;
    std::unique_ptr<ClientAppTickHost> m_host;
    std::unique_ptr<GameClient> m_client;
};

TEST_F(GameClientDownload, TheLobbyRestartsTheTrackerWithLimit500AndTheWorldStopsIt)
{
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    m_store->Cache().SetMaintenanceAllowed(false);
    m_app->SetMainState(MainState::Lobby);
    EXPECT_EQ(m_tracker->MaxOutstanding(), 500);
    EXPECT_TRUE(MaintenanceAllowed());
    ASSERT_TRUE(TickUntil([&] { return !m_tracker->IsStarting() && m_tracker->OutstandingCount() > 0; }));

    // In the world: limit 0 and no maintenance; the tracker does not even poll its probes.
    m_app->SetMainState(MainState::InWorld);
    EXPECT_EQ(m_tracker->MaxOutstanding(), 0);
    EXPECT_FALSE(MaintenanceAllowed());
    const LoadProgressState state = m_tracker->State();
    const size_t outstanding = m_tracker->OutstandingCount();
    const int32_t available = m_tracker->AvailableGroups();
    const int32_t current = m_tracker->Current();
    const int32_t group = m_tracker->CurrentGroup();
    TickUntil([] { return false; }, 1500);
    EXPECT_EQ(m_tracker->State(), state);
    EXPECT_EQ(m_tracker->OutstandingCount(), outstanding);
    EXPECT_EQ(m_tracker->AvailableGroups(), available);
    EXPECT_EQ(m_tracker->Current(), current);
    EXPECT_EQ(m_tracker->CurrentGroup(), group);

    // Back in the lobby the tracker starts over and, ticked by the client, finishes the download.
    m_app->SetMainState(MainState::Lobby);
    EXPECT_EQ(m_tracker->State(), LoadProgressState::Start);
    EXPECT_EQ(m_tracker->Current(), -1);
    EXPECT_EQ(m_tracker->AvailableGroups(), 0);
    EXPECT_EQ(m_tracker->MaxOutstanding(), 500);
    EXPECT_TRUE(MaintenanceAllowed());
    ASSERT_TRUE(TickUntil([&] { return m_tracker->State() == LoadProgressState::Done; }, 60000));
    EXPECT_EQ(m_tracker->GetPercent(), 100.0f);
    for (const ArchiveInfo* info : m_tracker->Watched()) {
        const ArchiveIndex& index = m_store->Store().GetIndex(info->number);
        for (size_t i = 0; i < index.groupIds.Count(); ++i) {
            EXPECT_EQ(m_store->Cache().GetGroupState(info->number, int32_t(index.groupIds[i])), GroupCacheState::Cached)
                << info->number << "/" << index.groupIds[i];
        }
    }
}

TEST_F(GameClientDownload, ASecondInstanceChangesNeitherTheLimitNorTheMaintenanceNorDownloads)
{
    Start(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(m_store->Cache().IsPrimaryInstance());
    m_tracker->SetMaxOutstanding(7);
    m_store->Cache().SetMaintenanceAllowed(true);
    for (MainState state : {MainState::LoginScreen, MainState::Lobby, MainState::InWorld, MainState::Lobby}) {
        m_app->SetMainState(state);
        EXPECT_EQ(m_tracker->MaxOutstanding(), 7) << int(state);
        EXPECT_TRUE(MaintenanceAllowed()) << int(state);
    }
    // The background download runs only in the primary instance.
    TickUntil([] { return false; }, 1000);
    EXPECT_EQ(m_tracker->State(), LoadProgressState::Start);
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), 0u);
}

// The tracker made at game start reaches the application's own game client whether the client
// objects exist already or are made afterwards; once destroyed, state changes reach none.
TEST_F(GameClientDownload, TheApplicationsTrackerReachesItsGameClient)
{
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    for (bool trackerFirst : {true, false}) {
        SCOPED_TRACE(trackerFirst ? "tracker first" : "client objects first");
        TickEntityRefs::Destroy();
        auto app = std::make_unique<ClientApp>(std::make_unique<NullDevice>(false, true));
        ASSERT_NE(test::CreateGameZeroServerSelection(*app), nullptr);
        if (trackerFirst) app->CreateLoadTracker(m_store->Store(), *m_archives);
        app->CreateSubsystems();
        if (!trackerFirst) app->CreateLoadTracker(m_store->Store(), *m_archives);
        ArchiveLoadProgress* tracker = app->GetArchiveLoadProgress();
        ASSERT_NE(tracker, nullptr);
        app->SetMainState(MainState::Lobby);
        EXPECT_EQ(tracker->MaxOutstanding(), 500);
        // A second game start replaces it; the client follows the new one.
        ArchiveLoadProgress* replaced = app->CreateLoadTracker(m_store->Store(), *m_archives);
        ASSERT_NE(replaced, nullptr);
        EXPECT_EQ(app->GetArchiveLoadProgress(), replaced);
        app->SetMainState(MainState::InWorld);
        app->SetMainState(MainState::AccountCreation);
        EXPECT_EQ(replaced->MaxOutstanding(), 500);
        app->DestroyLoadTracker();
        EXPECT_EQ(app->GetArchiveLoadProgress(), nullptr);
        app->SetMainState(MainState::InWorld);
        app->GetGameClient()->SelectLoadArchives(1);
        app.reset();
        TickEntityRefs::Destroy();
    }
}

// The overall progress a script reads while the tracker fetches the indexes is the share of the
// index list up to the archive it waits on: (position + 1) / count x 10, truncated. On the first
// step only the master index is there, so it waits on the first archive; once every index is in,
// its position is the last one and the figure 10.
TEST_F(GameClientDownload, TheOverallProgressFollowsTheIndexTheTrackerWaitsOn)
{
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    TickEntityRefs::Destroy();
    auto app = std::make_unique<ClientApp>(std::make_unique<NullDevice>(false, true));
    ASSERT_NE(test::CreateGameZeroServerSelection(*app), nullptr);
    app->CreateSubsystems();
    ArchiveLoadProgress* tracker = app->CreateLoadTracker(m_store->Store(), *m_archives);
    ASSERT_NE(tracker, nullptr);
    const size_t count = tracker->Watched().size();
    ASSERT_EQ(count, 3u) << "archives 2, 3 and 12";
    EXPECT_EQ(RunOnApp(*app, "op 43\nop 671\nreturn\n"), (std::vector<int32_t>{0, 1})) << "before the first step";
    // The lobby lets the tracker work (its prefetch limit of 500).
    app->SetMainState(MainState::Lobby);
    tracker->Update();
    ASSERT_EQ(tracker->State(), LoadProgressState::Start);
    // (0 + 1) / 3 x 10 = 3.33: 3.
    EXPECT_EQ(RunOnApp(*app, "op 43\nop 671\nreturn\n"), (std::vector<int32_t>{3, 1})) << "waiting on the first";
    ASSERT_TRUE(TickUntil([&] {
        tracker->Update();
        return tracker->State() != LoadProgressState::Start;
    }));
    if (tracker->State() == LoadProgressState::CacheScan) {
        EXPECT_EQ(RunOnApp(*app, "op 43\nreturn\n"), (std::vector<int32_t>{10})) << "every index in";
    }
    app.reset();
    TickEntityRefs::Destroy();
}

// Selecting the texture format counts its archives; the tracker starts over and takes the new
// counted flags from the registration.
TEST_F(GameClientDownload, SelectLoadArchivesCountsTheFormatsArchivesWhenTheTrackerStartsOver)
{
    Start(true, {5, 52, 54, 55}, TextureCompressionSupport{true, false});
    ASSERT_FALSE(HasFatalFailure());
    m_app->SetMainState(MainState::Lobby);
    for (int32_t mode : {1, 2, 0}) {
        m_client->SelectLoadArchives(mode);
        EXPECT_EQ(m_tracker->State(), LoadProgressState::Start);
        ASSERT_TRUE(TickUntil([&] { return !m_tracker->IsStarting(); })) << mode;
        EXPECT_EQ(Counted(52), mode == 1 ? 1 : 0) << mode;
        EXPECT_EQ(Counted(54), mode == 2 ? 1 : 0) << mode;
        EXPECT_EQ(Counted(55), -1) << mode;  // without its texture compression
        EXPECT_EQ(Counted(5), 1) << mode;
    }
    TickLoadTracker face(*m_tracker, *m_archives);
    face.SetCounted(200, true);  // not registered: nothing to set
    face.SetMaxOutstanding(0xFFFFFFFFu);
    EXPECT_EQ(m_tracker->MaxOutstanding(), INT32_MAX);
}

}  // namespace
}  // namespace mrv::test
