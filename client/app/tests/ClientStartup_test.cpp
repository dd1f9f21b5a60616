// The client's start-up in this process without a display: the key file first, Init up to its
// stop check (addresses and server selection from the launch parameters), the launcher wait,
// the stages of the ticks with the launch configuration fetched from the loopback web service
// on an injected steady clock, the frames against a configuration host that never answers, the
// seed file the start-up step makes, the content handshake block, the language setting, the
// state re-announcement to the world lists, the device-loss steps and the shared thread pool.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ServerSelection.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LaunchModeDescriptor.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/content/tests/Kv5WorkerHarness.h"
#include "client/ui/LoadingScreen.h"
#include "core/container/Packet.h"
#include "core/file/UserPaths.h"
#include "core/log/Logger.h"
#include "core/random/RandomSource.h"
#include "core/thread/Thread.h"
#include "core/thread/ThreadPool.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/SteadyClock.h"
#include "net/tests/LoopbackListener.h"
#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Places the world modules a later subsystem step makes.
// Each test file opens the application through an access class of its own.
namespace {
// An empty type in an unnamed namespace, so the specialization below belongs to this source file
// alone. Other test files can specialize the same template with tags of their own without two
// definitions meeting at link time.
struct ClientStartupTag {};
}  // namespace

// Each accessor hands back a reference to the member itself, not a copy, so a test can place a
// module by assigning a new pointer, take it away with reset(), or look at what the application
// holds. Modules placed this way belong to the application from then on.
template <>
class ClientAppTestAccessT<ClientStartupTag> {
public:
    static auto& Effect(ClientApp& a) { return a.m_EffectEntityList; }
    static auto& Projectiles(ClientApp& a) { return a.m_ProjectileList; }
    static auto& Players(ClientApp& a) { return a.m_PlayerEntityList; }
    static auto& ItemStacks(ClientApp& a) { return a.m_ItemStackList; }
    static auto& Npcs(ClientApp& a) { return a.m_NpcEntityList; }
    static auto& Slots(ClientApp& a) { return a.m_SlotEntitySet; }
    static auto& Hints(ClientApp& a) { return a.m_HintIconSlots; }
    static auto& Markers(ClientApp& a) { return a.m_MarkerEntityList; }
    static auto& WorldView(ClientApp& a) { return a.m_WorldViewModule; }
    static auto& LocalPlayer(ClientApp& a) { return a.m_LocalPlayerState; }
    static auto& Game(ClientApp& a) { return a.m_GameClient; }
    // What Init takes from a launch link.
    static void SetWebHost(ClientApp& a, const std::string& host) { a.m_WebHost = host; }
};
namespace {
using ClientStartupAccess = ClientAppTestAccessT<ClientStartupTag>;
}  // namespace

namespace {

using Calls = std::vector<std::string>;

// Writes every state change into a list shared by several recorders, so one vector shows the order
// across modules. The list is held by reference: it must outlive the application that owns the
// recorder, which is why the tests declare it before the application.
struct Recorder : IClientModule {
    Recorder(const char* n, Calls& c) : name(n), calls(c) {}
    // The entry holds both states, for example "slots 30>30" when state 30 is announced again and
    // "slots 20>30" for a real change from 20 to 30.
    void OnMainStateChange(int32_t o, int32_t n) override { calls.push_back(name + " " + std::to_string(o) + ">" + std::to_string(n)); }
    std::string name;
    Calls& calls;
};
struct EffectRecorder : IEffectEntityList {
    explicit EffectRecorder(Calls& c) : calls(c) {}
    void OnMainStateChange(int32_t o, int32_t n) override { calls.push_back("effects " + std::to_string(o) + ">" + std::to_string(n)); }
    void SetDeviceLost(bool lost) override { calls.push_back(lost ? "effects lost" : "effects kept"); }
    Calls& calls;
};
// The players take a re-announced state through ResendMainState, with one number, and not through
// OnMainStateChange. The two methods write different texts, so a call that took the wrong way
// shows in the list.
struct PlayerRecorder : IPlayerEntityList {
    explicit PlayerRecorder(Calls& c) : calls(c) {}
    void OnMainStateChange(int32_t, int32_t) override { calls.push_back("players state change"); }
    void ResendMainState(int32_t s) override { calls.push_back("players resend " + std::to_string(s)); }
    // Returns null for an index without a name, which is the case GetLocalPlayerName has to turn
    // into an empty text. The pointer leads into the map's string and holds as long as that entry
    // is unchanged.
    const char* PlayerName(int32_t index) const override {
        const auto it = names.find(index);
        return it == names.end() ? nullptr : it->second.c_str();
    }
    Calls& calls;
    std::map<int32_t, std::string> names;
};
// As with the players, the resend and the plain state change leave different entries.
struct NpcRecorder : INpcEntityList {
    explicit NpcRecorder(Calls& c) : calls(c) {}
    void OnMainStateChange(int32_t, int32_t) override { calls.push_back("npcs state change"); }
    void ResendMainState(int32_t s) override { calls.push_back("npcs resend " + std::to_string(s)); }
    Calls& calls;
};
// The state change is ignored on purpose of the counts: a device loss must leave exactly one entry
// from the world view, the rebuild.
struct WorldViewRecorder : IWorldViewModule {
    explicit WorldViewRecorder(Calls& c) : calls(c) {}
    void OnMainStateChange(int32_t, int32_t) override {}
    void RebuildScene() override { calls.push_back("rebuild scene"); }
    Calls& calls;
};

// Records what a tick hands to the client object, above all whether the flag for the last update
// came through, and the input reset.
struct GameClientRecorder : IGameClient {
    explicit GameClientRecorder(Calls& c) : calls(c) {}
    void OnMainStateChange(int32_t, int32_t) override {}
    void Update(int32_t, int32_t, bool last) override { calls.push_back(last ? "update last" : "update"); }
    void ResetHeldInput() override { calls.push_back("reset held input"); }
    Calls& calls;
};

using Access = ClientStartupAccess;

// The application runs on a device without a display. canRender is what that device answers about
// rendering; tests that need the ticks to get past the start-up stage pass true, and the default
// false keeps them waiting.
std::unique_ptr<ClientApp> MakeApp(bool canRender = false) {
    return std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, canRender));
}

// Fills the eight world lists with recorders that share one list. The names given here are the
// ones the expected call orders spell out.
void PlaceWorldLists(ClientApp& app, Calls& calls) {
    Access::Effect(app) = std::make_unique<EffectRecorder>(calls);
    Access::Projectiles(app) = std::make_unique<Recorder>("projectiles", calls);
    Access::Players(app) = std::make_unique<PlayerRecorder>(calls);
    Access::ItemStacks(app) = std::make_unique<Recorder>("itemstacks", calls);
    Access::Npcs(app) = std::make_unique<NpcRecorder>(calls);
    Access::Slots(app) = std::make_unique<Recorder>("slots", calls);
    Access::Hints(app) = std::make_unique<Recorder>("hints", calls);
    Access::Markers(app) = std::make_unique<Recorder>("markers", calls);
}

// Three rounds: no list present, all eight present, and two taken out again. The last round shows
// that a missing list is passed over and the others keep their order.
TEST(ClientStartup, ResendMainStateTellsEveryPresentWorldListInItsOrder) {
    Calls calls;
    auto app = MakeApp();
    Recorder other("module", calls);
    app->RegisterModule(&other);
    app->SetMainState(MainState::InWorld);
    // Drops whatever the state change itself recorded, so the next check sees the resend alone.
    calls.clear();
    app->ResendMainState();  // none of the lists: nothing, not even the registered modules
    EXPECT_TRUE(calls.empty());

    PlaceWorldLists(*app, calls);
    app->ResendMainState();
    // InWorld is state 30. Lists told through OnMainStateChange get it as both the old and the new
    // state, while the players and the NPCs get the single number of a resend.
    EXPECT_EQ(calls, (Calls{"effects 30>30", "projectiles 30>30", "players resend 30", "itemstacks 30>30",
                            "npcs resend 30", "slots 30>30", "hints 30>30", "markers 30>30"}));
    calls.clear();
    Access::Players(*app).reset();
    Access::Slots(*app).reset();
    app->ResendMainState();
    EXPECT_EQ(calls, (Calls{"effects 30>30", "projectiles 30>30", "itemstacks 30>30", "npcs resend 30",
                            "hints 30>30", "markers 30>30"}));
}

// A graphic effect in slot 2 of the character, as the effect packets place one.
void GiveEffect(CharacterEntity& character, const std::shared_ptr<EntityWorld>& world)
{
    // An assertion in a helper ends the helper only, not the calling test. The check makes sure
    // the slot is filled beforehand, since a later "slot is empty" would prove nothing if it had
    // never been set.
    character.SetEffectSlot(CreatePooledEffectEntity(nullptr, nullptr, nullptr, nullptr, world, {}, {}), 2);
    ASSERT_NE(character.GetEffectSlot(2), nullptr);
}

// Uses the real NPC list, not a recorder. The indexes in view are 4, 9 and 12, with NPCs at 4 and
// 12 only, so the walk handles 4, meets the gap at 9 and never reaches 12.
TEST(ClientStartup, ResendMainStateDropsTheScenesOfTheNpcsInViewUpToTheFirstMissingOne) {
    auto app = MakeApp();
    app->SetMainState(MainState::InWorld);
    auto list = std::make_unique<NpcEntityList>();
    auto world = std::make_shared<EntityWorld>();
    auto first = std::make_shared<NpcEntity>();
    auto behindGap = std::make_shared<NpcEntity>();
    first->scene = world;
    behindGap->scene = world;
    GiveEffect(*first, world);
    GiveEffect(*behindGap, world);
    ASSERT_TRUE(list->Add(4, first));
    ASSERT_TRUE(list->Add(12, behindGap));
    // Index 9 goes into the list of indexes without an NPC behind it, which makes the gap. The
    // order of the appended indexes is the order of the walk.
    for (int32_t index : {4, 9, 12}) ASSERT_TRUE(list->AppendIndex(index));
    Access::Npcs(*app) = std::move(list);

    app->ResendMainState();

    EXPECT_EQ(first->scene, nullptr);
    EXPECT_EQ(first->GetEffectSlot(2), nullptr) << "its graphic effects are cleared";
    // Index 9 has no NPC: the walk ends there, as the world tick's does.
    EXPECT_EQ(behindGap->scene, world);
    EXPECT_NE(behindGap->GetEffectSlot(2), nullptr);
    // The application holds the list through its interface, which has no Count. The cast is sound
    // because this test placed an NpcEntityList there itself.
    auto* npcs = static_cast<NpcEntityList*>(Access::Npcs(*app).get());
    EXPECT_EQ(npcs->Count(), 2u) << "a re-announced state keeps every NPC";
}

// Players 3 and 8 both exist with a scene and an effect, but only 3 is among the indexes in view.
// That list decides whose scene is dropped, not the presence of the entity.
TEST(ClientStartup, ResendMainStateDropsTheScenesOfThePlayersInViewOnly) {
    auto app = MakeApp();
    app->SetMainState(MainState::InWorld);
    auto players = std::make_unique<PlayerUpdateDecoder>();
    auto world = std::make_shared<EntityWorld>();
    auto inView = std::make_shared<PlayerEntity>();
    auto outside = std::make_shared<PlayerEntity>();
    inView->scene = world;
    outside->scene = world;
    GiveEffect(*inView, world);
    GiveEffect(*outside, world);
    ASSERT_TRUE(players->Set(3, inView));
    ASSERT_TRUE(players->Set(8, outside));
    players->InViewIndexes().PushBack(3);
    players->InViewIndexes().PushBack(5);  // a slot without an entity is passed over
    Access::Players(*app) = std::move(players);

    app->ResendMainState();

    EXPECT_EQ(inView->scene, nullptr);
    EXPECT_EQ(inView->GetEffectSlot(2), nullptr) << "its graphic effects are cleared";
    EXPECT_EQ(outside->scene, world) << "a player not in view keeps its scene";
    EXPECT_NE(outside->GetEffectSlot(2), nullptr);
    auto* decoder = static_cast<PlayerUpdateDecoder*>(Access::Players(*app).get());
    EXPECT_EQ(decoder->Get(3), inView) << "a re-announced state keeps every player";
}

// Phase 0 leaves ten entries: the effects' lost mark, eight lists told the current state again,
// and the scene rebuild. The mark comes before the resend and the rebuild comes last.
TEST(ClientStartup, DeviceLossMarksEffectsResendsAndRebuildsOnlyForPhaseZero) {
    Calls calls;
    auto app = MakeApp();
    PlaceWorldLists(*app, calls);
    Access::WorldView(*app) = std::make_unique<WorldViewRecorder>(calls);
    app->SetMainState(MainState::Lobby);
    calls.clear();
    // Any of these phases must leave the list empty; the vector is not cleared inside the loop, so
    // a stray call would also fail the rounds after it.
    for (int32_t phase : {1, 2, -1}) {
        app->OnRenderDeviceReset(phase);
        EXPECT_TRUE(calls.empty()) << phase;
    }
    app->OnRenderDeviceReset(0);
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls.front(), "effects lost");
    // Lobby is state 20, so the resend carries 20 as both old and new state.
    EXPECT_EQ(calls[1], "effects 20>20");
    EXPECT_EQ(calls.back(), "rebuild scene");
    calls.clear();
    app->OnDeviceLost();  // the device listener's loss runs the same steps
    EXPECT_EQ(calls.size(), 10u);
}

// The name is looked for in steps: the record's own name first, then the player list's name for
// the record's index, and an empty text when neither gives one. Callers can therefore use the
// result as a C string without a null check.
TEST(ClientStartup, LocalPlayerNameIsNeverNull) {
    Calls calls;
    auto app = MakeApp();
    EXPECT_STREQ(app->GetLocalPlayerName(), "");  // no local-player record
    auto players = std::make_unique<PlayerRecorder>(calls);
    players->names = {{3, "Bob"}, {4, ""}};
    Access::Players(*app) = std::move(players);
    struct Case {
        const char* own;
        int32_t index;
        const char* name;
    } cases[] = {{"", -1, ""}, {"Me", -1, "Me"}, {"Me", 3, "Me"}, {"", 3, "Bob"}, {"", 4, ""}, {"", 5, ""}};
    // "Me" with index 3 stays "Me", because the own name goes before the list's "Bob". An empty
    // own name with index 3 gives "Bob". Index 5 has no entry, so the list answers null and the
    // result is the empty text.
    for (const Case& c : cases) {
        Access::LocalPlayer(*app) = std::make_unique<LocalPlayerState>(LocalPlayerState{c.own, c.index, nullptr, -1});
        const char* name = app->GetLocalPlayerName();
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name) << c.own << " " << c.index;
    }
    // With no player list at all, an index that gave "Bob" above gives the empty text.
    Access::Players(*app).reset();
    Access::LocalPlayer(*app) = std::make_unique<LocalPlayerState>(LocalPlayerState{"", 3, nullptr, -1});
    EXPECT_STREQ(app->GetLocalPlayerName(), "");
}

// Each "TPSingleton-i" thread of this process, counted by the name the system holds.
std::map<std::string, int> PoolThreadNames() {
    std::map<std::string, int> names;
    // Linux keeps one directory per thread here, with the thread's name in its comm file. The
    // kernel holds at most 15 characters of a name; "TPSingleton-" takes 12, so indexes up to 999
    // are seen whole.
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return names;
    while (dirent* entry = readdir(tasks)) {
        // Passes over "." and "..", which are not threads.
        if (entry->d_name[0] == '.') continue;
        std::string comm = test::ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
        // The file ends with a line break that must go before names are compared. The test for
        // empty comes first because back() on an empty string is undefined.
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        // rfind with position 0 looks at the start of the name only, so this is a prefix test.
        // Names are counted, not just noted: a second pool would give "TPSingleton-0" a count of
        // 2, which no expected map holds.
        if (comm.rfind("TPSingleton-", 0) == 0) ++names[comm];
    }
    closedir(tasks);
    return names;
}

std::map<std::string, int> ExpectedPoolNames() {
    std::map<std::string, int> names;
    // The expected number comes from the same function the client code offers for sizing the pool,
    // so the test follows the machine it runs on. A count of 3 gives the names TPSingleton-0, -1
    // and -2, once each.
    const int n = SharedPoolThreadCount(std::thread::hardware_concurrency());
    for (int i = 0; i < n; ++i) names["TPSingleton-" + std::to_string(i)] = 1;
    return names;
}

// Threads name themselves as they start: wait (bounded) until all have.
bool PoolNamesSettle(const std::map<std::string, int>& expected) {
    // Waits at most about 20 seconds, 2000 rounds of 10 ms, and returns at once when the names
    // already match. The whole map is compared, so an empty expected map waits until the last pool
    // thread is gone.
    for (int i = 0; i < 2000; ++i) {
        if (PoolThreadNames() == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The pool belongs to the process and not to an application: the first application makes it, a
// second finds it, and it stays when both are gone. Only DestroySharedThreadPool ends it, and
// after that the next user makes a new one.
TEST(ClientStartup, ASecondApplicationReusesTheSharedPoolAndALaterFirstUserMakesItAgain) {
    const auto expected = ExpectedPoolNames();
    auto first = MakeApp();
    EXPECT_TRUE(WorkerRegistry::Instance().HasFactory("Kv5WorkerThread"));  // the constructor registers it
    ThreadPool* pool = FindSharedThreadPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetName(), "TPSingleton");
    EXPECT_TRUE(PoolNamesSettle(expected)) << PoolThreadNames().size();
    auto second = MakeApp();
    EXPECT_EQ(FindSharedThreadPool(), pool);
    // No waiting here: the names had settled before the second application was made, so an extra
    // set of threads would be an addition to a complete map.
    EXPECT_EQ(PoolThreadNames(), expected);  // no second set of threads
    second.reset();
    first.reset();
    EXPECT_EQ(FindSharedThreadPool(), pool);  // the applications do not own it

    DestroySharedThreadPool();
    EXPECT_EQ(FindSharedThreadPool(), nullptr);
    EXPECT_TRUE(PoolNamesSettle({}));
    auto third = MakeApp();
    ASSERT_NE(FindSharedThreadPool(), nullptr);
    EXPECT_TRUE(PoolNamesSettle(expected));

    // Two first users on different threads make one pool.
    third.reset();
    // The pool must be gone before the two threads start; otherwise both would just find the
    // existing one and nothing would be raced.
    DestroySharedThreadPool();
    // Each thread writes an element of its own, and the elements are read only after both joins,
    // so the array needs no lock.
    ThreadPool* seen[2] = {};
    std::thread a([&] { seen[0] = GetSharedThreadPool(); });
    std::thread b([&] { seen[1] = GetSharedThreadPool(); });
    a.join();
    b.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_TRUE(PoolNamesSettle(expected));
}

// Key files and launch parameters for Init.
class InitTest : public ::testing::Test {
protected:
    // Each case gets a fresh folder and the key file that works, so a case that needs a broken one
    // has to set it itself.
    void SetUp() override {
        SetMainThread(true);
        folder = testing::MakeTempDir();
        ::setenv("MRV_KEY_FILE", test::KeyFile().c_str(), 1);
    }
    void TearDown() override {
        ::setenv("MRV_KEY_FILE", test::KeyFile().c_str(), 1);
        // The clock source is shared by the whole process. Taking it out here keeps a clock
        // installed by a derived fixture from reaching the next case.
        SetSteadyClockSource(nullptr);
        testing::RemoveTree(folder);
    }
    // Builds a command line whose first entry is the program name, as the parser meets it in a
    // real start. The callers then give either number and value in turn, such as "35" and an
    // address, or a single launch link.
    static SystemInitParams Params(const std::vector<std::string>& args) {
        SystemInitParams params;
        params.args.Append("morvath");
        for (const std::string& a : args) params.args.Append(a.c_str());
        return params;
    }
    // Runs Init with a stop already requested: it ends at its stop check, before the window.
    static bool InitUntilStopCheck(ClientApp& app, const SystemInitParams& params) {
        // Going from running to not running is what counts as a requested stop; an application
        // that never ran has none. Init then returns false even when all went well, so the tests
        // look at what it built and not at its result.
        app.SetRunning(true);
        app.SetRunning(false);
        return app.Init(params);
    }
    std::string folder;
};

// Each broken key file must end Init before anything else is built, and the message must name the
// file. For a malformed line it also names the line: the bad entry follows a comment line, which
// counts, so the mention ends in ":2".
TEST_F(InitTest, AMissingOrIncompleteKeyFileIsAStartUpErrorNamingIt) {
    const std::string missing = folder + "/no-such-keys";
    const std::string noMaster = test::WriteKeysWithoutMasterIndex(folder);
    const std::string badLine = folder + "/bad-keys";
    {
        std::ofstream out(badLine);
        out << "# keys\nmaster_index_exponent=zz\n";
    }
    struct Case {
        std::string file;
        std::string mention;
    } cases[] = {{missing, missing}, {noMaster, noMaster}, {badLine, badLine + ":2"}};
    for (const Case& c : cases) {
        ::setenv("MRV_KEY_FILE", c.file.c_str(), 1);
        auto app = MakeApp();
        ::testing::internal::CaptureStderr();
        // No stop is requested and the launch parameters are complete, so the failure can come
        // from the key file only.
        EXPECT_FALSE(app->Init(Params({"35", "http://h/", "27", "1"}))) << c.file;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Start-up error: " + c.mention), std::string::npos) << err;
        EXPECT_EQ(app->GetServerSelection(), nullptr);  // nothing was started
    }
    ::setenv("MRV_KEY_FILE", test::KeyFile().c_str(), 1);
    auto app = MakeApp();
    // With the good file the false result is the stop check's. That the master index key is
    // present shows that Init got past the keys this time.
    EXPECT_FALSE(InitUntilStopCheck(*app, Params({})));
    EXPECT_TRUE(app->GetPublicKeys().masterIndex.present);
}

TEST_F(InitTest, AcceptedParametersGiveTheCutWorldHostAndTheLocalEnvironmentFillsEmptyHosts) {
    struct Case {
        const char* url;
        const char* environment;
        const char* world;
        const char* others;
    } cases[] = {
        {"https://w.ex:443/p", "4", "w.ex", "w.ex"},
        {"https://w.ex:443/p", "1", "w.ex", ""},
        {"w", "4", "w", "w"},
        {"http://127.0.0.1:8080/", "0", "127.0.0.1", ""},
        {"//w.ex:80/p", "4", "w.ex", "w.ex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " environment " + c.environment);
        auto app = MakeApp();
        EXPECT_FALSE(InitUntilStopCheck(*app, Params({"35", c.url, "27", "1", "5", "0", "6", "0", "25", c.environment})));
        ServerSelection* selection = app->GetServerSelection();
        ASSERT_NE(selection, nullptr);
        // The server selection must be the first registered module, and front() needs a list that
        // is not empty, so that is asserted first.
        ASSERT_FALSE(app->Modules().empty());
        EXPECT_EQ(app->Modules().front(), selection);
        EXPECT_EQ(selection->DefaultWorld()->host, c.world);
        EXPECT_EQ(selection->DefaultWorld()->nodeId, 1);
        EXPECT_EQ(selection->DefaultLobby()->host, c.others);
        EXPECT_EQ(selection->DefaultContent()->host, c.others);
        EXPECT_EQ(selection->ContentHttp()->host, c.others);
        EXPECT_NE(app->GetClientErrorReporter(), nullptr);
        EXPECT_EQ(app->m_windowParams.title, "Thornvale");
    }
    // Incomplete parameters are no error: Init goes on without addresses.
    auto app = MakeApp();
    // Only parameter 35 is given. No server selection is made from that, but the error reporter
    // and the auxiliary data are there all the same.
    EXPECT_FALSE(InitUntilStopCheck(*app, Params({"35", "http://h/"})));
    EXPECT_EQ(app->GetServerSelection(), nullptr);
    EXPECT_NE(app->GetClientErrorReporter(), nullptr);
    EXPECT_NE(app->AuxData(), nullptr);
}

// Two launchers that never complete the connection. One has its pipes ready but says nothing and
// runs into the time limit; the other does not exist and must fail long before it.
TEST_F(InitTest, ASilentLauncherFailsInitAfterTwentySecondsAndAFailingOneAtOnce) {
    test::ChildProcess launcher;
    // The process id goes into the launcher id so that test processes running side by side do not
    // meet on the same pipes. Process 5, for example, gets 0x500077.
    const uint64_t id = (uint64_t(getpid()) << 20) | 0x77;
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(id));
    ASSERT_TRUE(launcher.Start({MRV_FAKELAUNCHER_PATH, "--id", hex}));
    // Waits for the helper's own word that it is ready, so that Init does not look for it too
    // early.
    ASSERT_EQ(launcher.ReadLine(), "ready");
    auto app = MakeApp();
    app->SetRunning(true);
    uint64_t now = 7, sleeps = 0;
    // The wait runs on a counted clock: each sleep moves it on by one millisecond and takes no
    // real time. Starting at 7 and not at 0 shows that the limit is measured from the start of the
    // wait; it ends after 20000 sleeps, with the clock at 20007.
    app->SetLauncherWaitClock({[&] { return now; }, [&] { ++now, ++sleeps; }});
    EXPECT_FALSE(app->Init(Params({"35", "http://h/", "27", "1", "launcher", hex})));
    EXPECT_EQ(sleeps, 20000u);
    EXPECT_EQ(app->GetLauncherConnection(), nullptr);
    EXPECT_NE(app->GetServerSelection(), nullptr);  // built before the wait

    auto failing = MakeApp();
    failing->SetRunning(true);
    uint64_t polls = 0;
    // Here each sleep takes a real millisecond, so that the failing connection attempt has time to
    // show its error. The counter serves as the clock too, and staying under 20000 means the time
    // limit was not what ended the wait.
    failing->SetLauncherWaitClock({[&] { return polls; },
                                   [&] {
                                       ++polls;
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   }});
    EXPECT_FALSE(failing->Init(Params({"launcher", "7FFFFFFFFFFFFFF3"})));  // nobody made its pipes
    EXPECT_LT(polls, 20000u);
    EXPECT_EQ(failing->GetLauncherConnection(), nullptr);
}

// The block is two leading bytes, four for the build number, four more, the key, a zero byte and
// the language. That makes the key's length plus 12 in all, and the second byte counts what
// follows it, the key's length plus 10.
TEST(ClientStartupHandshake, BlockBytesAndTheKeyLengthLimit) {
    PacketT block;
    ASSERT_TRUE(ClientApp::BuildContentHandshake("ABCDEFGHIJ", 0, block));
    // A key of ten letters gives 22 bytes, and the second byte is 20 (0x14). The bytes 00 00 03 99
    // are 921 with the high byte first, 3 * 256 + 153, the same version the ticks accept as the
    // current build.
    const std::vector<uint8_t> expected = {0x0F, 0x14, 0x00, 0x00, 0x03, 0x99, 0x00, 0x00, 0x00, 0x01, 0x41,
                                           0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(block.Data(), block.Data() + block.Size()), expected);
    EXPECT_EQ(block.position, expected.size());

    // 245 is the longest key: 245 + 10 is 255, the most one byte can hold. The packet was used
    // before, and its size of 257 shows that the old 22 bytes were replaced and not added to.
    ASSERT_TRUE(ClientApp::BuildContentHandshake(std::string(245, 'k'), 0x106, block));
    EXPECT_EQ(block.Size(), 257u);
    EXPECT_EQ(block.Data()[1], 255);
    EXPECT_EQ(block.Data()[256], 0x06);  // the language id's low byte

    PacketT kept;
    ASSERT_TRUE(ClientApp::BuildContentHandshake("x", 1, kept));
    // One letter more would need a length of 256. The call refuses before it touches the packet,
    // which keeps the 13 bytes of the key "x".
    EXPECT_FALSE(ClientApp::BuildContentHandshake(std::string(246, 'k'), 0, kept));
    EXPECT_EQ(kept.Size(), 13u);  // untouched
}

// The handshake block is made from the launch parameters at the time of the call and kept by the
// worker for its next connection. The test walks through three connections: a refused key, the
// changed key, and one more after a failed rebuild.
TEST(ClientStartupHandshake, SendHandsTheBlockToTheWorkersNextConnection) {
    auto app = MakeApp();
    EXPECT_FALSE(app->SendContentHandshake());  // no worker yet
    // Parameter 29 carries the key and parameter 6 the language, here 2, which comes back as the
    // last byte of the block.
    const auto parse = [&](const std::string& key) {
        Args args;
        args.Append("morvath");
        args.Append("29");
        args.Append(key.c_str());
        args.Append("6");
        args.Append("2");
        app->GetLaunchParameters().Parse(args);
    };
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char root[] = "/tmp/mrv-content-root-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    test::ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--key", "NEWKEY"}, root));
    test::WorkerHarness worker;
    ASSERT_TRUE(worker.started);
    app->SetContentWorker(worker.worker);

    // The worker starts with the block of a key the server refuses.
    parse("OLDKEY");
    PacketT stale;
    // Built while the parameters still hold the old key; after the next parse the same call would
    // give the new one.
    ASSERT_TRUE(app->BuildContentHandshake(stale));
    worker.Configure(server, test::ByteVector(stale.Data(), stale.Data() + stale.Size()));
    const int refused = worker.WaitStatus(1, 48);
    ASSERT_GE(refused, 0);

    // The key changes; the next connection opens with the rebuilt block and is accepted.
    parse("NEWKEY");
    ASSERT_TRUE(app->SendContentHandshake());
    // The search starts one past the refusal found above, so that only a status reported after it
    // can match.
    ASSERT_GE(worker.WaitStatus(0, 0, size_t(refused) + 1), 0);
    // Six letters of key give the length byte 16, and 18 bytes in all. The server must have seen
    // exactly these on its second connection.
    const test::ByteVector fresh = {0x0F, 16, 0, 0, 3, 0x99, 0, 0, 0, 1, 'N', 'E', 'W', 'K', 'E', 'Y', 0, 2};
    EXPECT_TRUE(server.Has("handshake " + test::UpperHex(fresh) + " c=2"));
    EXPECT_TRUE(server.Has("status 0 c=2"));

    // A refused key sends nothing: the next connection would still open with the last block.
    parse(std::string(246, 'k'));
    EXPECT_FALSE(app->SendContentHandshake());
    // Closing the socket alone shows nothing. The task posted next makes the worker connect again,
    // and that third connection reveals which block it still keeps.
    worker.worker->CloseSocket();
    worker.Post({ContentTask::FetchMasterIndex});  // wants a connection again
    ASSERT_TRUE(server.WaitLog("handshake " + test::UpperHex(fresh) + " c=3"));
    (void)std::system(("rm -rf '" + std::string(root) + "'").c_str());
}

// The stored number picks a row of the language table: 6 gives "es-mx" and 2 gives "fr". The
// numbers 7 and -1 lie outside the table and give "en" instead of reading past it.
TEST(ClientStartupLanguage, StoredLanguageIsReadOnceAndBoundedToTheTable) {
    InitUserPaths();
    struct Case {
        int64_t stored;
        const char* code;
    } cases[] = {{6, "es-mx"}, {7, "en"}, {-1, "en"}, {2, "fr"}};
    for (const Case& c : cases) {
        SettingsTable config("Thornvale", SettingsTable::kUserScope, "Config");
        config.SetInt("Language", c.stored);
        // Lets the write reach the store before the application reads it; otherwise the
        // application could still find the value of the round before.
        ASSERT_TRUE(testing::Drain(config.GetStore()));
        auto app = MakeApp();
        const LanguageRecord* language = app->LoadLanguageSetting();
        ASSERT_NE(language, nullptr);
        EXPECT_STREQ(language->code, c.code) << c.stored;
        // A later change is not read again: the table is opened once.
        config.SetInt("Language", 1);
        ASSERT_TRUE(testing::Drain(config.GetStore()));
        // The same pointer comes back although the stored language is now 1. A new application, as
        // in the next round, reads the setting afresh.
        EXPECT_EQ(app->LoadLanguageSetting(), language);
    }
}

// Ticks, a moment apart, while a launch-configuration fetch runs (bounded).
void TickWhileFetching(ClientApp& app) {
    // The fetch moves on with the ticks, so waiting alone would not finish it. The bound of 10000
    // rounds turns a fetch that hangs into a failed check instead of an endless loop.
    for (int i = 0; i < 10000 && app.IsLaunchConfigFetchRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app.Tick(true);
    }
    EXPECT_FALSE(app.IsLaunchConfigFetchRunning());
}

// The ticks of start-up, driven on an injected steady clock against the web service.
uint64_t g_nowMs = 0;
// The steady clock's source is a plain function without a context, so the time it reports has to
// be a global. Milliseconds become nanoseconds: 5000000 ms is read as 5000 seconds.
uint64_t InjectedNs() { return g_nowMs * 1000000u; }

// Adds a stopped clock and a local web service to the Init fixture. Time passes only when a test
// sets it, which makes the one-second retry rule testable to the millisecond.
class StartupTicks : public InitTest {
protected:
    void SetUp() override {
        InitTest::SetUp();
        InitUserPaths();
        // Set before the source is installed, so the first reading is this start time and not what
        // the last case left behind.
        g_nowMs = 5000000;
        SetSteadyClockSource(&InjectedNs);
    }
    std::vector<std::string> LaunchTemplate(const char* extra = nullptr) {
        // The lines of a configuration that is complete enough to start the game. The service puts
        // its own port in place of ${port}, and the value of 57 is in milliseconds.
        std::vector<std::string> lines = {"param=35=http://127.0.0.1:${port}/", "param=27=1", "param=5=0",
                                          "param=6=0", "param=25=4", "param=57=2500"};
        if (extra) lines.push_back(extra);
        return lines;
    }
    // The application after its start-up step, started with a launch link to the service.
    std::unique_ptr<ClientApp> StartedWithLink() {
        auto app = MakeApp(true);
        app->SetRunning(true);
        // The link's scheme is exchanged for http when the address is fetched; the rest is used as
        // it stands. The service must be running by now, since its port goes into the link.
        const std::string link = "tn-launch://127.0.0.1:" + std::to_string(web.port) + "/l=0/jav_config.ws";
        // A failed step is recorded but does not leave the function, as a fatal assertion cannot
        // be used where a value is returned.
        EXPECT_TRUE(app->StartUpStep(Params({link})));
        EXPECT_EQ(app->GetStartupStage(), ClientApp::kStageWaitingForConfig);
        return app;
    }
    // A tick at ms, and more at the same ms while a fetch it started runs: the clock stands
    // still while the service answers.
    void TickAt(ClientApp& app, uint64_t ms) {
        // Holding the clock still during the fetch keeps its duration out of the retry timing, so
        // a slow answer cannot bring a second request forward.
        g_nowMs = ms;
        app.Tick(true);
        TickWhileFetching(app);
    }
    test::WebService web;
};

// The service answers the first request with 503. The next one may go out only when more than 1000
// ms have passed: none at 500 or at exactly 1000, one at 1001, and that one starts the game.
TEST_F(StartupTicks, AFailedFetchIsRetriedOnlyAfterMoreThanASecond) {
    ASSERT_TRUE(web.Start(folder, LaunchTemplate(), {"--status-first", "1", "503"}));
    auto app = StartedWithLink();
    const uint64_t t = g_nowMs;
    TickAt(*app, t);
    ASSERT_EQ(web.Requests().size(), 1u);
    EXPECT_EQ(app->GetLoadingScreen()->GetStatus(), LoadingScreen::kStatusConfigNotFetched);
    EXPECT_EQ(app->GetStartupStage(), ClientApp::kStageWaitingForConfig);
    EXPECT_EQ(app->GetLoadingScreen()->GetTimeValue(), 0.0f) << "nothing accepted yet";
    TickAt(*app, t + 500);
    TickAt(*app, t + 1000);  // not more than a second
    EXPECT_EQ(web.Requests().size(), 1u);
    TickAt(*app, t + 1001);
    // Both requests are the same, so the retry asks for the same address, with binaryType=3 added
    // to the link's path.
    EXPECT_EQ(web.Requests(), (std::vector<std::string>(2, "GET /l=0/jav_config.ws binaryType=3")));
    EXPECT_TRUE(app->IsGameStarted());
    EXPECT_EQ(app->GetStartupStage(), ClientApp::kStageDownloadsAccepted);
    // The fetched parameter 57 (2500 ms) in seconds.
    EXPECT_FLOAT_EQ(app->GetLoadingScreen()->GetTimeValue(), 2.5f);
    ASSERT_NE(app->GetServerSelection(), nullptr);
    EXPECT_EQ(app->GetServerSelection()->DefaultWorld()->host, "127.0.0.1");
    EXPECT_EQ(app->GetServerSelection()->DefaultLobby()->host, "127.0.0.1");  // environment 4
    EXPECT_EQ(app->GetServerBranch(), "Live");
    EXPECT_EQ(app->GetStreamName(), "Live");
    EXPECT_EQ(app->WebHost(), "http://127.0.0.1:8088");  // Init did not run: the build's host
}

// A configuration for version 922 marks this client, build 921, as out of date and switches
// fetching off for good; version 921 starts the game.
TEST_F(StartupTicks, ANewerServerStopsFetchingAndTheSameBuildStarts) {
    ASSERT_TRUE(web.Start(folder, LaunchTemplate("server_version=922")));
    auto app = StartedWithLink();
    const uint64_t t = g_nowMs;
    TickAt(*app, t);
    EXPECT_EQ(app->GetLoadingScreen()->GetStatus(), LoadingScreen::kStatusClientOutOfDate);
    EXPECT_TRUE(app->IsLaunchConfigFetchDisabled());
    // These times all lie well past the retry interval, the last a full minute, so a fetch that
    // was merely waiting its turn would show as a second request.
    for (uint64_t later : {2000u, 3500u, 5000u, 60000u}) TickAt(*app, t + later);
    EXPECT_EQ(web.Requests().size(), 1u);
    EXPECT_EQ(app->GetStartupStage(), ClientApp::kStageWaitingForConfig);
    EXPECT_FALSE(app->IsGameStarted());

    test::WebService same;
    const std::string other = testing::MakeTempDir();
    ASSERT_TRUE(same.Start(other, LaunchTemplate("server_version=921")));
    // StartedWithLink makes its link from the fixture's service, so its port is pointed at the
    // second one. The requests are then counted on that service.
    web.port = same.port;
    auto current = StartedWithLink();
    TickAt(*current, t);
    EXPECT_TRUE(current->IsGameStarted());
    EXPECT_EQ(same.Requests().size(), 1u);
    testing::RemoveTree(other);
}

// The fetched configuration's web-page base (40) and text 9 reach the environment record as
// (40, 40, 9); the game it names is the launch mode the definition lists receive, the live one
// only for the first game.
TEST_F(StartupTicks, TheLaunchTextsReachTheEnvironmentAndTheGameIsTheDefinitionsLaunchMode) {
    // Parameter 5 names the game and picks the row of the game table; row 0 alone counts as the
    // live launch mode.
    const struct {
        const char* game;
        uint32_t row;
        bool live;
    } cases[] = {{"0", 0, true}, {"3", 3, false}, {"1", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        test::WebService service;
        const std::string root = testing::MakeTempDir();
        ASSERT_TRUE(service.Start(root, {"param=35=http://127.0.0.1:${port}/", "param=27=1",
                                         std::string("param=5=") + c.game, "param=6=0", "param=25=4",
                                         "param=40=https://pages.example/base", "param=9=lantern 7"}));
        web.port = service.port;
        auto app = StartedWithLink();
        TickAt(*app, g_nowMs);
        ASSERT_TRUE(app->IsGameStarted());
        const ClientEnvironment* environment = app->GetClientEnvironment();
        ASSERT_NE(environment, nullptr);
        EXPECT_EQ(environment->m_game, GameTable::Get(c.row));
        EXPECT_EQ(environment->m_text1, "https://pages.example/base");
        EXPECT_EQ(environment->m_text2, "https://pages.example/base");
        EXPECT_EQ(environment->m_text3, "lantern 7");
        ASSERT_NE(app->GetDefinitionManager(), nullptr);
        EXPECT_EQ(app->GetDefinitionManager()->LaunchMode(), GameTable::Get(c.row));
        EXPECT_EQ(IsLiveLaunchMode(app->GetDefinitionManager()->LaunchMode()), c.live);
        // The application is let go before the folder is removed and before the service, which was
        // made earlier in the round, goes away.
        test::ReleaseStartedApp(app);
        testing::RemoveTree(root);
    }
}

// With the needed parameters on the command line, the first tick goes straight on to the accepted
// stage without asking for a configuration. The address in parameter 35 is not contacted for one,
// and the status stays at none.
TEST_F(StartupTicks, CompleteCommandLineParametersNeedNoFetch) {
    auto app = MakeApp(true);
    app->SetRunning(true);
    ASSERT_TRUE(app->StartUpStep(Params({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4", "57", "1500"})));
    // Checked before the first tick, because that tick already brings the splash image up.
    EXPECT_FALSE(app->GetLoadingScreen()->ShowsSplash()) << "phase 2 shows no splash image";
    TickAt(*app, g_nowMs);
    EXPECT_EQ(app->GetStartupStage(), ClientApp::kStageDownloadsAccepted);
    EXPECT_TRUE(app->GetLoadingScreen()->ShowsSplash());
    EXPECT_EQ(app->GetLoadingScreen()->SplashStage(), 4);
    EXPECT_EQ(app->GetLoadingScreen()->GetStatus(), LoadingScreen::kStatusNone);  // nothing was fetched
    EXPECT_FLOAT_EQ(app->GetLoadingScreen()->GetTimeValue(), 1.5f) << "parameter 57's 1500 ms";
    EXPECT_TRUE(app->IsGameStarted());
    EXPECT_NE(app->GetServerSelection(), nullptr);
}

// The pointer records and the client object's held input are cleared by one call, and the first
// part must work while there is no client object yet.
TEST_F(StartupTicks, ResetInputClearsThePointerRecordsAndTheClientsHeldInput) {
    Calls calls;
    auto app = MakeApp(true);
    TouchState& touches = app->GetInputLayer().touches;
    touches.count = 2;
    touches.slots[0] = TouchSlot{7, 1.0f, 2.0f, 3};
    // Together with slot 0 this marks both ends of the table, so a reset that stopped short of the
    // last slot would be noticed.
    touches.slots[255].id = 9;
    app->ResetInput();  // without a client object
    EXPECT_EQ(touches.count, 0);
    EXPECT_EQ(touches.slots[0].id, TouchSlot::kFree);
    EXPECT_EQ(touches.slots[0].carried, 0u);
    EXPECT_EQ(touches.slots[255].id, TouchSlot::kFree);
    Access::Game(*app) = std::make_unique<GameClientRecorder>(calls);
    app->ResetInput();
    EXPECT_EQ(calls, (Calls{"reset held input"}));

    // Once the game has started every tick goes to the client object.
    ASSERT_TRUE(app->StartUpStep(Params({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "0"})));
    TickAt(*app, g_nowMs);
    ASSERT_TRUE(app->IsGameStarted());
    // The game start made its own client object; the recorder takes its place.
    Access::Game(*app) = std::make_unique<GameClientRecorder>(calls);
    calls.clear();
    // The tick's argument reaches the client object as its flag for the last update: false gives
    // "update", true gives "update last".
    app->Tick(false);
    app->Tick(true);
    EXPECT_EQ(calls, (Calls{"update", "update last"}));
}

// Which address the first fetch used, from its log line.
std::string FetchedUrl(const std::vector<std::string>& args) {
    auto app = MakeApp(true);
    app->SetRunning(true);
    SystemInitParams params;
    // The arguments are added as given, program name included, because their number matters to the
    // caller's cases.
    for (const std::string& a : args) params.args.Append(a.c_str());
    EXPECT_TRUE(app->StartUpStep(params));
    // The address is read from a log line, so output has to be on before the tick that starts the
    // fetch. It is switched off again afterwards to keep the other cases quiet.
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    app->Tick(true);
    TickWhileFetching(*app);
    const std::string err = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    // The address starts six characters on, after " from ", and ends at the next space or line
    // break. Without such a line the whole captured text is returned, so the failed comparison
    // shows what was logged instead.
    const size_t from = err.find(" from ");
    return from == std::string::npos ? err : err.substr(from + 6, err.find_first_of(" \n", from + 6) - from - 6);
}

// The link counts only when it is the one argument after the program name and longer than
// "tn-launch". The bare scheme and a link followed by "extra" both fall back to the configured
// address. One more character is enough: "tn-launchX" becomes "httpX".
TEST_F(StartupTicks, OnlyALaunchLinkLongerThanItsSchemeNamesTheAddress) {
    const std::string configured = std::string(ClientApp::ConfiguredWebHost()) + "/l=0/jav_config.ws?binaryType=3";
    EXPECT_EQ(FetchedUrl({"morvath", "tn-launch"}), configured);
    EXPECT_EQ(FetchedUrl({"morvath", "tn-launch://127.0.0.1:9/x", "extra"}), configured);
    EXPECT_EQ(FetchedUrl({"morvath", "tn-launch://127.0.0.1:9/l=3/jav_config.ws"}),
              "http://127.0.0.1:9/l=3/jav_config.ws?binaryType=3");
    EXPECT_EQ(FetchedUrl({"morvath", "tn-launchX"}), "httpX?binaryType=3");
}

TEST_F(StartupTicks, NothingStartsBeforeTheDeviceCanRender) {
    ASSERT_TRUE(web.Start(folder, LaunchTemplate()));
    auto app = MakeApp(false);
    app->SetRunning(true);
    const std::string link = "tn-launch://127.0.0.1:" + std::to_string(web.port) + "/l=0/jav_config.ws";
    ASSERT_TRUE(app->StartUpStep(Params({link})));
    // Each round moves the clock on by two seconds from where it stands, so three ticks fall due
    // for a fetch. None goes out, because the device cannot render.
    for (int i = 0; i < 3; ++i) TickAt(*app, g_nowMs + 2000);
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_EQ(app->GetStartupStage(), ClientApp::kStageWaitingForConfig);
}

// Running the start-up step twice must not double anything: one seed file and one listener for
// each event. The rest of the test follows the loading progress and a stop, both during start-up
// and before it.
TEST_F(StartupTicks, TheStartUpStepMakesTheSeedFileOnceAndRegistersTheListeners) {
    // In a process of its own, where no other case (nor a login module) made the seed file: two
    // start-up steps make one, and a new thread's first draw seeds from it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto first = MakeApp(true);
            const bool started = first->StartUpStep(Params({}));
            RandomFile* const made = RandomFile::Get();
            const bool again = first->StartUpStep(Params({}));
            std::fprintf(stderr, "steps %d made %d kept %d\n", started && again, made != nullptr,
                         RandomFile::Get() == made);
            std::thread draw([] { (void)GetThreadRandom().NextInt(); });
            draw.join();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "steps 1 made 1 kept 1");
    auto app = MakeApp(true);
    ASSERT_TRUE(app->StartUpStep(Params({})));
    // The repeat is what the counts of 1 below rest on; listeners added again by the second step
    // would give 2.
    ASSERT_TRUE(app->StartUpStep(Params({})));
    EXPECT_EQ(app->GetInputStack()->BaseLayer(), &app->GetInputLayer());
    EXPECT_EQ(app->GetInputLayer().extra19.Count(), 1u);
    EXPECT_EQ(app->GetInputLayer().touchDown.Count(), 1u);
    // The loading screen comes after the listeners; the next report reaches it.
    EXPECT_EQ(app->GetLoadingScreen()->GetProgress(), 0.0f);
    EXPECT_TRUE(app->RegisterStartupListeners());
    EXPECT_EQ(app->GetLoadingScreen()->GetProgress(), 6.0f);
    EXPECT_EQ(app->GetInputLayer().extra19.Count(), 1u);  // registered once
    // The input-flag listener makes the flag byte and lets the event go on.
    EXPECT_FALSE(app->GetInputLayer().touchDown.Fire(1, 2.0f, 3.0f));
    ASSERT_NE(ClientApp::InputFlagByte(), nullptr);
    EXPECT_EQ(*ClientApp::InputFlagByte(), 0);
    // This listener answers true, unlike the touch one above, which reports false.
    EXPECT_TRUE(app->GetInputLayer().extra19.Fire(nullptr));
    EXPECT_TRUE(app->SetLoadingProgress(9.0f));
    EXPECT_EQ(app->GetLoadingScreen()->GetProgress(), 9.0f);
    app->SetRunning(true);
    app->SetRunning(false);  // a stop during start-up is recorded
    EXPECT_TRUE(app->IsStopRequested());
    // After a stop the report returns false to tell the caller to give up, but the value is still
    // stored, as the next line shows.
    EXPECT_FALSE(app->SetLoadingProgress(10.0f));
    EXPECT_EQ(app->GetLoadingScreen()->GetProgress(), 10.0f);
    // A stop requested before it: the step gives up.
    auto stopped = MakeApp(true);
    stopped->SetRunning(true);
    stopped->SetRunning(false);
    // The step ends before it makes the loading screen, so there is none to ask for progress.
    EXPECT_FALSE(stopped->StartUpStep(Params({})));
    EXPECT_EQ(stopped->GetLoadingScreen(), nullptr);
}

// A configuration host that takes every connection and never answers: it holds each one open
// without a word, or drops it at once. It counts them.
class MuteConfigHost {
public:
    explicit MuteConfigHost(bool dropAtOnce) : m_drop(dropAtOnce), m_thread([this] { Serve(); }) {}
    // The serving thread is ended and joined first. Only then are the held connections closed,
    // without the lock, as nobody else can reach them any more.
    ~MuteConfigHost() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_held) ::close(fd);
    }
    std::string HostPort() const { return m_listener.HostPort(); }
    std::string Origin() const { return "http://" + HostPort(); }
    int Connections() const { return m_connections.load(); }
    // Held connections the client has not closed yet.
    int OpenHeld() {
        // The serving thread may be adding a connection at the same time, so the list is read
        // under the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        int open = 0;
        for (int fd : m_held) {
            // The request's bytes first; then the end of the stream once the client closed it.
            char bytes[512];
            ssize_t n;
            // Reads without waiting until there is nothing more. A result of 0 is the end of the
            // stream, meaning the client closed its side; a negative one means no bytes are there
            // for now.
            while ((n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
            }
            // Adds one for a connection that has not ended. With three held and one of them closed
            // by the client, the result is 2.
            open += n != 0;
        }
        return open;
    }

private:
    void Serve() {
        while (!m_stop) {
            // The wait is cut into pieces of 20 ms so that the stop flag is seen soon even when
            // nobody connects; the destructor's join depends on it.
            pollfd p{m_listener.ListenFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            // Close-on-exec keeps the descriptor out of helper processes. A copy held there would
            // keep the connection open after this process has closed it.
            const int fd = ::accept4(m_listener.ListenFd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Counted before the connection is dropped or held, so both kinds of host report the
            // same number of attempts.
            ++m_connections;
            if (m_drop) {
                ::close(fd);
            } else {
                std::lock_guard<std::mutex> guard(m_lock);
                m_held.push_back(fd);
            }
        }
    }

    test::LoopbackListener m_listener;
    const bool m_drop;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::vector<int> m_held;
    // Declared last because members are made in this order: the thread starts serving at once and
    // uses the listener, the flags, the lock and the list, which must all exist by then.
    std::thread m_thread;
};

// The client's frames for about `seconds` of wall time: the longest one and the time they took.
struct FrameSpan {
    // The longest single call of RunFrame, without the pause between frames.
    double longestMs = 0;
    // The time really taken, which can be more than was asked for. The limit on connections is
    // worked out from this one.
    double seconds = 0;
    int frames = 0;
};
FrameSpan RunFramesFor(ClientApp& app, double seconds) {
    using Clock = std::chrono::steady_clock;
    FrameSpan span;
    const Clock::time_point start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        const Clock::time_point before = Clock::now();
        // The frame is told a fixed sixtieth of a second, whatever time has really passed. Only
        // the call itself is timed.
        app.RunFrame(1.0f / 60);
        span.longestMs =
            std::max(span.longestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        ++span.frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    span.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return span;
}

// A launch-configuration host that never answers neither holds the frames nor is asked more than
// once a second: at start-up from a launch link to it, and at the login screen after the language
// option changed. A fetch still open at shutdown is given up there.
TEST_F(InitTest, AConfigurationHostThatNeverAnswersNeitherStallsTheFramesNorIsAskedMoreThanOnceASecond) {
    InitUserPaths();
    const struct {
        const char* name;
        bool languageStep;
        bool dropAtOnce;
    } cases[] = {
        {"start-up, held silent", false, false},
        {"start-up, dropped at once", false, true},
        {"language step, held silent", true, false},
        {"language step, dropped at once", true, true},
    };
    // Both ways into a fetch, start-up and the language step, are run against both kinds of host.
    // A host that drops at once is the harder test of the retry limit, a silent one of the frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a frame stuck in the transfer would hang the run.
        test::Watchdog watchdog(30, "frames against a configuration host that never answers");
        // Made before the application, so it is still there when the application is destroyed,
        // even if an assertion ends the case early.
        MuteConfigHost host(c.dropAtOnce);
        auto app = MakeApp(true);
        app->SetRunning(true);
        if (c.languageStep) {
            // Complete parameters, so the game starts in one tick without the mute host. Only then
            // is the web host pointed at it, which leaves the language step as the one reason to
            // fetch.
            ASSERT_TRUE(app->StartUpStep(
                Params({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "0"})));
            app->Tick(true);
            ASSERT_TRUE(app->IsGameStarted());
            Access::SetWebHost(*app, host.Origin());
            app->SetMainState(MainState::LoginScreen);
            Preferences* prefs = app->GetPreferences();
            ASSERT_NE(prefs, nullptr);
            // The stored options are applied by a frame first; the player's choice comes later.
            for (int i = 0; i < 500 && !prefs->IsLoaded(); ++i) {
                app->RunFrame(1.0f / 60);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The choice below must come after the stored options are applied, as loading them
            // later could overwrite it. The next check makes sure that loading alone asked for no
            // language change.
            ASSERT_TRUE(prefs->IsLoaded());
            ASSERT_FALSE(app->GetGameClient()->languageChangeRequested);
            // Picks a language that differs from the current one, so that setting it is a real
            // change: 2 becomes 1, and anything else becomes 2.
            const int32_t other = prefs->Language.m_value == 2 ? 1 : 2;
            prefs->Language.SetValue(other, *app->GetSceneRenderer(), app->GetSceneRenderer()->EffectBlocks());
            ASSERT_TRUE(app->GetGameClient()->languageChangeRequested);
        } else {
            ASSERT_TRUE(app->StartUpStep(Params({"tn-launch://" + host.HostPort() + "/l=0/jav_config.ws"})));
        }
        const FrameSpan span = RunFramesFor(*app, 3.0);
        // A frame that waited for the host's answer would take far longer than this; the limit
        // leaves room for a slow machine.
        EXPECT_LT(span.longestMs, 1000.0) << span.frames << " frames";
        EXPECT_GE(host.Connections(), 1);
        // One request at the start and one more for each full second: 3.02 seconds allow 1 + 3,
        // four in all.
        EXPECT_LE(host.Connections(), 1 + int(span.seconds)) << "in " << span.seconds << " s";
        if (c.languageStep) {
            // The request is cleared by a successful fetch only, so the player's choice is not
            // lost while the host is silent, and the client stays at the login screen meanwhile.
            EXPECT_TRUE(app->GetGameClient()->languageChangeRequested) << "kept until a fetch succeeds";
            EXPECT_EQ(app->GetMainState(), MainState::LoginScreen);
        } else {
            EXPECT_EQ(app->GetStartupStage(), ClientApp::kStageWaitingForConfig);
            EXPECT_FALSE(app->IsGameStarted());
        }
        // The held connection is the fetch still open: shutdown gives it up.
        app->Shutdown();
        // A host that drops at once holds nothing, so there this is zero anyway. For the silent
        // one it means that shutdown closed the fetch that was still waiting.
        EXPECT_EQ(host.OpenHeld(), 0);
        test::ReleaseStartedApp(app);
    }
}

}  // namespace
}  // namespace mrv
