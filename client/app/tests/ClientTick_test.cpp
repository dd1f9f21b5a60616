// The client tick with recording neighbours: the steps of each state in order, the steps a
// lost device or an absent neighbour skips, the graphics-test tick, content errors, loading
// progress, the language change, frame caps and the draw distance.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/scene/ActivityTimerModule.h"
#include "client/state/ChangeTracker.h"
#include "client/app/PhraseSearch.h"
#include "client/app/SocialLists.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "client/ui/WorldTextList.h"
#include "client/app/tests/ClientTickTestSupport.h"

namespace mrv {
namespace {

using test::ClientRig;
using test::Log;

// The steps every tick runs before the state's own (no content error, no loading screen).
const Log kHead = {"content.Update", "content.SetCacheLoadingDone 1", "load.Update", "renderer.ApplyPendingChanges",
                   "defs.Update"};
// The closing steps, expected after the state's own in a full rig with a usable device and no
// focus change. The 1000 is the host's clock. Without a usable device the last two are skipped.
const Log kTail = {"social.Step",      "sound.AgeCache",  "overlays.TickAll 1000",
                   "fonts.EvictUnused", "assets.PumpJobs", "world.UpdateSceneFocus"};

// Puts the lists together in the given order, so an expected log reads as head, session steps and
// tail.
Log Join(std::initializer_list<Log> parts) {
    Log out;
    for (const Log& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Compares whole lines, arguments included: "menu.Clear 1" does not match "menu.Clear 0". A check
// that something is absent therefore proves something only if the text is spelled exactly as the
// recorder writes it.
bool Has(const Log& log, const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); }

// Compares the complete log, so an added, missing or swapped step fails. A new step in the tick
// has to be entered here at its place.
TEST(ClientTick, LobbyTickRunsTheSessionStepsInOrder) {
    ClientRig rig;
    rig.host.state = MainState::Lobby;
    rig.Tick(7, 3, true);
    // The numbers come from different sources: 7 and 3 are the tick's arguments, 1000 is the
    // host's clock and 100 its tick count. The 77 is the track RecDefs names.
    const Log session = {"menu.Clear 1", "dispatcher.Process 1", "keyed.ApplyDue 1000", "services.SendKeyedValueAck",
                         "login.Update", "world.Tick 7 3", "ui.Update 1", "menu.Build", "accounts.PollAppeal",
                         "accounts.UpdateCreationConnection", "scripts.Update", "ui.RemoveExpiredTimedMessages 100",
                         "grouped.Age", "sound.PlayMusic 77 255 1"};
    EXPECT_EQ(rig.log, Join({kHead, session, kTail}));
}

TEST(ClientTick, InWorldTickAddsTheWorldReportsAndTheWindowStatusOnAResize) {
    ClientRig rig;
    rig.host.state = MainState::InWorld;
    rig.n.dispatcher.worldConnected = true;
    // Changes the width while the renderer applies its pending changes, as a resize would. The
    // window status is then expected directly after that step.
    rig.n.renderer.onApply = [&] { rig.host.width = 1024; };
    // Passing false for the last argument shows as 0 in "menu.Clear" and "ui.Update", while the
    // dispatcher still gets 1.
    rig.Tick(8, 4, false);
    // The head is written out instead of taken from kHead because the window status falls in the
    // middle of it. Compared with the lobby, the variable batch, the in-world reports and the ping
    // report are added, and the login music is gone.
    const Log expected = Join(
        {{"content.Update", "content.SetCacheLoadingDone 1", "load.Update", "renderer.ApplyPendingChanges",
          "services.SendWindowStatus", "defs.Update", "menu.Clear 0", "dispatcher.Process 1", "keyed.ApplyDue 1000",
          "services.SendKeyedValueAck", "services.SendClientVarBatch", "login.Update", "world.Tick 8 4", "ui.Update 0",
          "menu.Build", "accounts.PollAppeal", "accounts.UpdateCreationConnection", "scripts.Update",
          "services.SendInWorldReports", "ui.RemoveExpiredTimedMessages 100", "grouped.Age",
          "services.SendPingReport"},
         kTail});
    EXPECT_EQ(rig.log, expected);

    // Same size, world connection down: neither the window status nor the in-world reports.
    rig.log.clear();
    // The width stays at 1024 from the first tick. With the hook gone nothing changes during this
    // one, so no window status is due.
    rig.n.renderer.onApply = nullptr;
    rig.n.dispatcher.worldConnected = false;
    rig.Tick(9, 4, false);
    EXPECT_FALSE(Has(rig.log, "services.SendWindowStatus"));
    EXPECT_FALSE(Has(rig.log, "services.SendInWorldReports"));
    // The ping report goes with the InWorld state and does not depend on the world connection,
    // unlike the in-world reports.
    EXPECT_TRUE(Has(rig.log, "services.SendPingReport"));
}

// Login music belongs to the three states before the world, the ping report to InWorld alone, and
// the four states in between get neither. Packets are processed in all eight. Each case has a
// fresh rig, so no line carries over from the one before.
TEST(ClientTick, PerStateStepsByState) {
    struct Case {
        MainState state;
        bool music;
        bool ping;
    };
    const Case cases[] = {{MainState::LoginScreen, true, false}, {MainState::Lobby, true, false},
                          {MainState::AccountCreation, true, false}, {MainState::InWorld, false, true},
                          {MainState::Reconnecting, false, false},   {MainState::ReconnectAccepted, false, false},
                          {MainState::WorldSwitch, false, false},    {MainState::ReturningToLobby, false, false}};
    for (const Case& c : cases) {
        ClientRig rig;
        rig.host.state = c.state;
        rig.Tick();
        EXPECT_EQ(Has(rig.log, "sound.PlayMusic 77 255 1"), c.music) << int(c.state);
        EXPECT_EQ(Has(rig.log, "services.SendPingReport"), c.ping) << int(c.state);
        EXPECT_TRUE(Has(rig.log, "dispatcher.Process 1")) << int(c.state);
    }
}

TEST(ClientTick, StartStateWaitsForDefinitionsAndTheWorldMapThenBuildsStatCells) {
    struct Case {
        int32_t stage;
        bool pending;
        const ArchiveStatus* worldMap;
        bool moves;
    };
    // All three conditions must hold: a stage of at least 4, no pending lists and a ready world
    // map. Stage 5 shows that 4 is a lower limit and not the one accepted value. A missing map
    // holds the state back just as a pending one does.
    const Case cases[] = {{4, false, ArchiveStatus::Ready, true},    {3, false, ArchiveStatus::Ready, false},
                          {4, true, ArchiveStatus::Ready, false},    {4, false, ArchiveStatus::Pending, false},
                          {4, false, ArchiveStatus::Missing, false}, {5, false, ArchiveStatus::Ready, true}};
    for (const Case& c : cases) {
        ClientRig rig;
        rig.n.defs.stage = c.stage;
        rig.n.defs.pending = c.pending;
        // Gives the skill table three entries, which should become three stat cells.
        ASSERT_TRUE(rig.n.defs.skills.entries.Resize(3, 0));
        rig.n.worldMap.status = c.worldMap;
        rig.Tick();
        EXPECT_EQ(rig.host.state, c.moves ? MainState::Loading : MainState::Start) << c.stage << c.pending;
        // No session step runs in state 0.
        EXPECT_FALSE(Has(rig.log, "dispatcher.Process 1"));
        EXPECT_FALSE(Has(rig.log, "login.Update"));
        // The cells are built together with the move to Loading, so in the cases that stay in
        // Start they must still be absent.
        EXPECT_EQ(bool(rig.client->statCells), c.moves);
        if (c.moves) {
            const auto& cells = rig.client->statCells->cells;
            ASSERT_EQ(cells.size(), 3u);
            for (size_t i = 0; i < cells.size(); ++i) {
                // Cell i points at record i, so the cells follow the order of the skill table, and
                // both of its levels start at 1 instead of 0.
                EXPECT_EQ(cells[i].record, int32_t(i));
                EXPECT_EQ(cells[i].flag, 0);
                EXPECT_EQ(cells[i].value, 0);
                EXPECT_EQ(cells[i].level, 1);
                EXPECT_EQ(cells[i].currentLevel, 1);
            }
            // The tail still runs after the state change.
            EXPECT_EQ(rig.log.back(), "world.UpdateSceneFocus");
        }
    }
}

TEST(ClientTick, LoadingStateMovesToTheLoginScreenOnceNoScreenIsVisible) {
    ClientRig rig;
    rig.host.state = MainState::Loading;
    // Without a loading screen there is nothing to wait for, and one tick is enough to leave
    // Loading.
    rig.Tick();
    EXPECT_EQ(rig.host.state, MainState::LoginScreen);
    EXPECT_FALSE(Has(rig.log, "dispatcher.Process 1"));

    ClientRig shown;
    shown.host.state = MainState::Loading;
    shown.host.CreateLoadingScreen();
    shown.n.defs.pending = true;  // loading not complete: the screen stays up
    shown.Tick();
    EXPECT_EQ(shown.host.state, MainState::Loading);
    EXPECT_TRUE(Has(shown.log, "screen.Draw"));
    // Loading completes and the splash is finished: the screen closes, then state 10.
    shown.n.defs.pending = false;
    // One tick has to do both: take the screen down and then find none visible. If the state were
    // checked before the screen is closed, the login screen would come a tick later and this would
    // fail.
    shown.Tick();
    EXPECT_EQ(shown.host.screen, nullptr);
    EXPECT_EQ(shown.host.state, MainState::LoginScreen);
}

TEST(ClientTick, LostDeviceSkipsTheDeviceSteps) {
    ClientRig rig;
    rig.host.state = MainState::Lobby;
    rig.host.deviceUsable = false;
    rig.host.CreateLoadingScreen();
    // Keeps loading unfinished, so the screen is not closed and its progress can still be read
    // after the tick.
    rig.n.defs.stage = 3;
    rig.Tick();
    // Content, world, interface and asset steps wait for a usable device. The second list holds
    // steps that go on regardless, so the session is kept up while the device is away.
    for (const char* skipped : {"content.Update", "world.Tick 7 3", "ui.Update 1", "assets.PumpJobs",
                                "world.UpdateSceneFocus"}) {
        EXPECT_FALSE(Has(rig.log, skipped)) << skipped;
    }
    EXPECT_EQ(rig.host.screen->progress, -1.0f);  // no progress step
    for (const char* kept : {"defs.Update", "dispatcher.Process 1", "login.Update", "scripts.Update", "fonts.EvictUnused"}) {
        EXPECT_TRUE(Has(rig.log, kept)) << kept;
    }
}

// The order changes too, not just the number of steps: the world and the interface come first, and
// the dispatcher runs after the scripts with 0 instead of 1. Keyed values, login, accounts and the
// minimenu are left out; the ping report stays because the state is InWorld.
TEST(ClientTick, GraphicsTestShrinksTheSessionSteps) {
    ClientRig rig;
    rig.host.state = MainState::InWorld;
    rig.n.texture.running = true;
    rig.Tick(5, 2, true);
    const Log expected = Join({kHead, {"world.Tick 5 2", "ui.Update 1", "scripts.Update", "dispatcher.Process 0",
                                       "services.SendPingReport"}, kTail});
    EXPECT_EQ(rig.log, expected);
}

// A null neighbour must cost no more than its own step. The tracker, social lists and phrase
// search are supplied, so the steps that use them run with nothing around them, the search even
// without a definition manager.
TEST(ClientTick, AbsentNeighboursSkipTheirSteps) {
    for (MainState state : {MainState::Start, MainState::Loading, MainState::LoginScreen, MainState::Lobby,
                            MainState::InWorld, MainState::Reconnecting}) {
        ChangeTracker tracker;
        SocialLists social(GameTable::Get(0));
        PhraseSearch search(nullptr);
        ClientModules modules;
        modules.changes = &tracker;
        modules.social = &social;
        modules.phraseSearch = &search;
        ClientRig rig(false, modules);
        rig.host.state = state;
        rig.Tick();
        // The second tick is needed from Start, which goes to Loading in the first and to the
        // login screen in the second.
        rig.Tick();
        // Only the host acts; definitions count as loaded and the world map as ready.
        for (const std::string& line : rig.log) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test.
            EXPECT_EQ(line.rfind("host.", 0), 0u) << line;
        }
        if (state == MainState::Start || state == MainState::Loading) {
            EXPECT_EQ(rig.host.state, MainState::LoginScreen) << int(state);
        } else {
            // The session steps ran: the tracker follows the application's tick count.
            EXPECT_EQ(tracker.CurrentTick(), 100u) << int(state);
        }
    }
}

TEST(ClientTick, WorldTextsExpireOncePerTickAgainstTheTickCount) {
    // The host's tick count is 100: an end tick of 99 has passed, 100 and 101 have not; the
    // graphics-test tick expires them too.
    for (bool graphicsTest : {false, true}) {
        SCOPED_TRACE(graphicsTest);
        WorldTextList texts(nullptr);
        for (uint16_t end : {99, 100, 101}) {
            WorldTextList::Entry entry;
            // The text is the end tick itself, so the entries left over can be told apart below.
            entry.text = std::to_string(end);
            entry.endTick = end;
            texts.Add(entry);
        }
        ClientModules modules;
        modules.worldTexts = &texts;
        ClientRig rig(true, modules);
        rig.host.state = MainState::InWorld;
        // Both kinds of tick are covered because the graphics test runs a shorter list of steps,
        // from which the expiry could easily be lost.
        rig.n.texture.running = graphicsTest;
        rig.Tick();
        ASSERT_EQ(texts.Entries().size(), 2u);
        EXPECT_EQ(texts.Entries().front().text, "100");
        EXPECT_EQ(texts.Entries().back().text, "101");
        // An end tick equal to the count has not passed yet: at 101 the entry for 100 goes and the
        // one for 101 stays.
        rig.host.ticks = 101;
        rig.Tick();
        EXPECT_EQ(texts.Entries().size(), 1u);
    }
}

// The module has no clock of its own here; its stamp is the tick count the client handed it last.
TEST(ClientTick, TheActivityStampFollowsTheTickCount) {
    ActivityTimerModule activity;
    ClientModules modules;
    modules.activity = &activity;
    ClientRig rig(true, modules);
    rig.host.state = MainState::InWorld;
    rig.Tick();
    EXPECT_EQ(activity.currentStamp, 100);
    rig.host.ticks = 101;
    rig.Tick();
    EXPECT_EQ(activity.currentStamp, 101);
    // A restarted timer takes the module's current stamp as its start. It gets 101 because the
    // tick has just moved the stamp on; with a stale stamp the timer would start too early.
    activity.At(ActivityTimerModule::kCameraTimer).Restart();
    EXPECT_EQ(activity.At(ActivityTimerModule::kCameraTimer).startStamp, 101);
}

TEST(ClientTick, VariableChangesSetTheFlagsAndPostEveryIdToRingZero) {
    ChangeTracker tracker;
    ClientModules modules;
    modules.changes = &tracker;
    ClientRig rig(true, modules);
    rig.host.state = MainState::Lobby;
    // Ids 3 and 4 have client codes 5 and 6, which drive the two flags. Id 9 has none, so it reads
    // as code 0 and touches no flag, yet it must be posted like the others.
    rig.n.defs.clientCodes = {{3, 5}, {4, 6}};
    rig.n.player.values = {{3, 2}, {4, 0}, {9, 1}};
    rig.n.player.changedIds = {3, 4, 9};
    rig.Tick();
    EXPECT_TRUE(rig.client->menuOptionFlag);
    EXPECT_TRUE(rig.client->chatEffectsFlag);
    EXPECT_EQ(tracker.GetRing(0).count, 3u);
    // The ring keeps the ids in the order they were collected: 3 first, 9 third.
    EXPECT_EQ(tracker.GetRing(0).buffer[0], 3);
    EXPECT_EQ(tracker.GetRing(0).buffer[2], 9);
    EXPECT_EQ(tracker.CurrentTick(), 100u);

    // Values 2 and 0 for ids 3 and 4 set both flags, while 0 and 7 clear both, so the two codes do
    // not share one sense of on and off. Treating both as "non-zero means set" would break this.
    rig.n.player.values = {{3, 0}, {4, 7}};
    rig.n.player.changedIds = {4, 3};
    rig.Tick();
    EXPECT_FALSE(rig.client->menuOptionFlag);
    EXPECT_FALSE(rig.client->chatEffectsFlag);
    // The count runs on over ticks: three changes from the first and two from the second make 5.
    EXPECT_EQ(tracker.GetRing(0).count, 5u);
}

// A notice becomes due when it is more than five seconds old. At 500, Ida's from 490 is posted,
// while Kai's from 495 is exactly 5 old and waits; at 501 it is 6 old and goes out. Notices after
// one that is not due yet are still looked at, as Ida's stands behind Kai's.
TEST(ClientTick, EndOfTickPostsDueFriendNoticesAndCountsDownTheSession) {
    ChangeTracker tracker;
    SocialLists social(GameTable::Get(0));
    uint64_t seconds = 500;
    ClientModules modules;
    modules.changes = &tracker;
    modules.social = &social;
    // Captures the variable by reference, so the test moves the clock by assigning to seconds.
    modules.secondsClock = [&] { return seconds; };
    ClientRig rig(true, modules);
    rig.host.state = MainState::Lobby;
    // Entry 1 of the language table gives the German texts expected below.
    rig.host.language = LanguageTable::Get(1);
    // The third value picks the text: 0 gives the logout line and Kai's 3 the login line. Ola's -1
    // gives no line, though the notice is removed like the others when its time comes.
    social.friendNotices = {{495, "Kai", 3}, {490, "Ida", 0}, {499, "Ola", -1}};
    rig.n.login.countdown = 1;
    // Puts the tracker at 0 first, so the 100 found in the stamp shows that it was made after the
    // tick had taken over the host's tick count.
    tracker.UpdateTick(0);
    rig.Tick();
    EXPECT_TRUE(Has(test::ChatLines(rig.n.chat), "chat.AddMessage 5 0 [][][] Ida loggt sich aus."));
    EXPECT_FALSE(Has(test::ChatLines(rig.n.chat), "chat.AddMessage 5 0 [][][] Kai loggt sich ein."));
    ASSERT_EQ(social.friendNotices.size(), 2u);
    EXPECT_EQ(social.friendNotices[0].name, "Kai");
    EXPECT_EQ(tracker.GetStamp(2).tick, 100u);
    seconds = 501;
    rig.Tick();
    EXPECT_TRUE(Has(test::ChatLines(rig.n.chat), "chat.AddMessage 5 0 [][][] Kai loggt sich ein."));
    ASSERT_EQ(social.friendNotices.size(), 1u);
    EXPECT_EQ(social.friendNotices[0].name, "Ola");
    seconds = 506;
    rig.Tick();
    EXPECT_TRUE(social.friendNotices.empty());
    // Still two lines after Ola's notice has gone: a notice can be removed without leaving a
    // message.
    EXPECT_EQ(test::ChatLines(rig.n.chat).size(), 2u);
}

TEST(ClientTick, PhraseValueTextIsInstalledOnceTheListExists) {
    // The search holds the definition manager it installs into.
    test::Log defsLog;
    test::RecDefs defs(defsLog);
    PhraseSearch search(&defs);
    ClientModules modules;
    modules.phraseSearch = &search;
    ClientRig rig(true, modules);
    rig.host.state = MainState::Lobby;
    // Before the list exists there is nothing to install into, and the tick must leave the search
    // as it is and try again later.
    rig.Tick();
    EXPECT_FALSE(search.ValueTextInstalled());
    // This is the manager the search holds, not the rig's own in rig.n.defs; setting the flag
    // there would have no effect on the search.
    defs.phraseList = true;
    rig.Tick();
    rig.Tick();
    EXPECT_TRUE(search.ValueTextInstalled());
    // Two ticks have run since the list appeared, and a count of 1 shows that the second did not
    // install the function again.
    EXPECT_EQ(std::count(defsLog.begin(), defsLog.end(), "defs.SetPhraseValueText"), 1);
    ASSERT_TRUE(defs.valueText);
    // For these arguments the installed function turns the number into plain decimal text, sign
    // included.
    EXPECT_EQ(defs.valueText(3, "", -7), "-7");
}

TEST(ClientTick, MinimenuIsClearedUnlessOpenAndNotScriptDriven) {
    struct Case {
        bool open, scriptDriven, cleared;
    };
    // Only a menu that is open and not driven by a script keeps its entries. Building is expected
    // in all four cases, so an open menu gets its build step without being cleared first.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true},
                          Case{false, true, true}}) {
        ClientRig rig;
        rig.host.state = MainState::Lobby;
        rig.n.menu.open = c.open;
        rig.n.menu.scriptDriven = c.scriptDriven;
        rig.Tick();
        EXPECT_EQ(Has(rig.log, "menu.Clear 1"), c.cleared) << c.open << c.scriptDriven;
        EXPECT_TRUE(Has(rig.log, "menu.Build"));
    }
}

TEST(ClientTick, BackgroundContentNeedsThePrimaryInstanceAnIdleLoginAReadyViewAndDefinitions) {
    struct Case {
        bool primary, loginRunning, focus;
        int32_t readiness, stage;
        bool runs;
    };
    // The first row is the good case, and the others change what matters. Readiness counts only
    // with a valid focus, where it must be above 90: 90 blocks and 91 passes, while without a
    // focus 0 is enough. A second instance, a running login request or stage 3 each stop the work.
    const Case cases[] = {{true, false, false, 0, 4, true},  {false, false, false, 0, 4, false},
                          {true, true, false, 0, 4, false},  {true, false, true, 90, 4, false},
                          {true, false, true, 91, 4, true},  {true, false, false, 0, 3, false}};
    for (const Case& c : cases) {
        ClientRig rig;
        rig.host.state = MainState::LoginScreen;
        rig.host.primary = c.primary;
        rig.n.login.running = c.loginRunning;
        rig.n.world.focus = c.focus;
        rig.n.world.readiness = c.readiness;
        rig.n.defs.stage = c.stage;
        rig.Tick();
        // The two lines stand for one block of background work, so they must appear together or
        // not at all.
        EXPECT_EQ(Has(rig.log, "content.SetCacheLoadingDone 1"), c.runs);
        EXPECT_EQ(Has(rig.log, "load.Update"), c.runs);
    }
}

TEST(ClientTick, SocialLoginAndFocusInTheTail) {
    // The social login steps once per tick, in the tail, whatever the main state.
    for (MainState state : {MainState::Start, MainState::LoginScreen}) {
        ClientRig rig;
        rig.host.state = state;
        // Unfinished definitions keep the first case in Start, so the step is really tested in
        // that state.
        rig.n.defs.stage = 3;
        rig.Tick();
        EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "social.Step"), 1);
    }
    ClientRig rig;
    rig.host.focused = true;
    rig.Tick();
    // The second focused tick must add nothing: the call marks the change from unfocused to
    // focused, not the focus itself. Losing the focus for a tick and getting it back makes the
    // second call.
    rig.Tick();
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "sound.OnFocusRegained"), 1);
    EXPECT_TRUE(rig.client->windowFlag);
    rig.host.focused = false;
    rig.Tick();
    rig.host.focused = true;
    rig.Tick();
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "sound.OnFocusRegained"), 2);
}

TEST(ClientTick, FrameCapsFromThePreferences) {
    struct Case {
        int32_t preference;
        uint32_t cap;
    };
    // From 300 upwards the cap becomes 0; anything lower is passed on unchanged, 299 being the
    // largest. Both caps follow the same rule, so one preference value serves for the two.
    for (const Case& c : {Case{300, 0}, Case{299, 299}, Case{1000, 0}, Case{30, 30}, Case{1, 1}}) {
        ClientRig rig;
        rig.n.prefs.foreground = c.preference;
        rig.n.prefs.background = c.preference;
        rig.Tick();
        EXPECT_EQ(rig.host.foregroundCap, c.cap) << c.preference;
        EXPECT_EQ(rig.host.backgroundCap, c.cap) << c.preference;
    }
}

// Content errors over the worker's connection report.
struct ErrorCase {
    uint32_t attempts, status;
    const char* page;  // null: nothing shown
    int32_t screenValue;
    const char* reason;  // said on standard error with the page
};
// Status 6 and 48 count from the first attempt. The others need at least 4 attempts: 26 and 7 mean
// full, any other status here means not reached. With 0 attempts nothing counts as an error. The
// last row checks that a status with all bits set is printed as an unsigned number and not as -1.
const ErrorCase kErrorCases[] = {
    {1, 6, "kv5connect_outofdate", 3, "the content server refused this client as out of date (error code 6)"},
    {4, 6, "kv5connect_outofdate", 3, "the content server refused this client as out of date (error code 6)"},
    {1, 48, "sessionexpired", 4, "the content server ended the session (error code 48)"},
    {3, 26, nullptr, 0, ""},
    {4, 26, "kv5connect_full", 4, "the content server is full after 4 attempts (error code 26)"},
    {5, 7, "kv5connect_full", 4, "the content server is full after 5 attempts (error code 7)"},
    {3, 9, nullptr, 0, ""},
    {4, 9, "kv5connect", 2, "the content server could not be reached after 4 attempts (error code 9)"},
    {0, 6, nullptr, 0, ""},
    {0, 48, nullptr, 0, ""},
    {4, 0xFFFFFFFF, "kv5connect", 2, "the content server could not be reached after 4 attempts (error code 4294967295)"},
};

TEST(ClientTick, ContentErrorsWithoutALoadingScreenShowThePage) {
    for (const ErrorCase& c : kErrorCases) {
        ClientRig rig;
        rig.host.state = MainState::LoginScreen;
        rig.n.content.attempts = c.attempts;
        rig.n.content.status = c.status;
        rig.Tick();
        EXPECT_EQ(Has(rig.log, std::string("host.ShowErrorPageAndQuit ") + (c.page ? c.page : "")), c.page != nullptr)
            << c.attempts << " " << c.status;
        // For rows without a page the reason must have stayed empty, which also rules out that a
        // page was shown under some other name.
        EXPECT_EQ(rig.host.lastErrorReason, c.reason) << c.attempts << " " << c.status;
        // Being out of date is the one error that stops the worker and turns off config fetches.
        // The status alone does not decide it: with 0 attempts, status 6 is no error, hence the
        // check of the page.
        const bool outOfDate = c.page != nullptr && c.status == 6;
        EXPECT_EQ(Has(rig.log, "content.StopWorker"), outOfDate);
        EXPECT_EQ(rig.host.fetchDisabled, outOfDate);
        // The tick goes on.
        EXPECT_TRUE(Has(rig.log, "renderer.ApplyPendingChanges"));
        EXPECT_TRUE(Has(rig.log, "dispatcher.Process 1"));
    }
}

// Modes 7 and 8 suppress the page and nothing more; the worker is still stopped and config fetches
// are still turned off.
TEST(ClientTick, ContentErrorsInTheSpecialClientModesShowNoPage) {
    for (int32_t mode : {7, 8}) {
        ClientRig rig;
        rig.host.clientMode = mode;
        rig.n.content.attempts = 1;
        rig.n.content.status = 6;
        rig.Tick();
        EXPECT_FALSE(Has(rig.log, "host.ShowErrorPageAndQuit kv5connect_outofdate"));
        EXPECT_TRUE(Has(rig.log, "content.StopWorker"));
        EXPECT_TRUE(rig.host.fetchDisabled);
    }
}

TEST(ClientTick, ContentErrorsWhileLoadingSetTheScreenValueAndEndTheTick) {
    for (const ErrorCase& c : kErrorCases) {
        ClientRig rig;
        rig.host.state = MainState::Start;
        rig.host.CreateLoadingScreen();
        // Creating the screen has written two lines already. They are dropped so that the
        // comparison below starts with the tick.
        rig.log.clear();
        rig.n.defs.stage = 3;
        rig.n.content.attempts = c.attempts;
        rig.n.content.status = c.status;
        rig.Tick();
        // The screen starts with error value -1, so the 0 found here was set by the tick. Mode 4 4
        // is the ordinary display, against 2 4 in the error case.
        if (c.page == nullptr) {
            // No error: step 5 resets the screen's error mode and the tick goes on.
            EXPECT_EQ(rig.host.screen->errorValue, 0);
            EXPECT_TRUE(Has(rig.log, "screen.SetMode 4 4"));
            EXPECT_TRUE(Has(rig.log, "defs.Update"));
            continue;
        }
        // For status 6 the two extra steps come after the screen value and before the redraw. The
        // list ends with the draw, so neither the definitions nor the closing steps run in a tick
        // that shows an error.
        const Log expected = c.status == 6
            ? Log{"content.Update", "screen.SetErrorValue " + std::to_string(c.screenValue), "content.StopWorker",
                  "host.SetLaunchConfigFetchDisabled", "screen.SetMode 2 4", "screen.Draw"}
            : Log{"content.Update", "screen.SetErrorValue " + std::to_string(c.screenValue), "screen.SetMode 2 4",
                  "screen.Draw"};
        // Background content does not run at stage 3; everything after the error is skipped.
        EXPECT_EQ(rig.log, expected) << c.attempts << " " << c.status;
        EXPECT_EQ(rig.host.screen->errorValue, c.screenValue);
    }
}

TEST(ClientTick, ContentErrorsAfterLoadingWithAScreenShowNothing) {
    ClientRig rig;
    rig.host.state = MainState::Loading;
    rig.host.CreateLoadingScreen();
    // Loading counts as complete here, so with a finished splash the screen could be closed and
    // the case under test, an error with a screen still up, would be lost.
    rig.host.screen->splashFinished = false;
    rig.log.clear();
    // The same report shows a page without a screen and value 4 while loading in Start. Here it
    // does neither, and the rest of the tick goes on.
    rig.n.content.attempts = 4;
    rig.n.content.status = 26;
    rig.Tick();
    EXPECT_FALSE(Has(rig.log, "screen.SetErrorValue 4"));
    EXPECT_FALSE(Has(rig.log, "host.ShowErrorPageAndQuit kv5connect_full"));
    EXPECT_FALSE(Has(rig.log, "screen.SetMode 4 4"));  // step 5 is skipped after an error
    EXPECT_TRUE(Has(rig.log, "defs.Update"));
}

// Checks the classification on its own, apart from the tick. A null name means no error, and the
// screen value is compared only where there is one.
TEST(ClientTick, ContentErrorNamesAndValues) {
    for (const ErrorCase& c : kErrorCases) {
        const ContentError error = ContentErrorFor(c.attempts, c.status);
        EXPECT_EQ(error.name == nullptr, c.page == nullptr) << c.attempts << " " << c.status;
        if (c.page) {
            EXPECT_STREQ(error.name, c.page);
            EXPECT_EQ(error.loadingScreenValue, c.screenValue);
        }
    }
}

// The figure the tick shows is the definition manager's own plus 25; 100 without a manager.
TEST(ClientTick, LoadingProgressIsTheManagersFigurePlus25) {
    // The manager's figure tops out at 75, its own 45 plus 30 for the start-up jobs, so the added
    // 25 brings the display to exactly 100.
    const std::pair<float, float> cases[] = {{1.0f, 26.0f}, {11.0f, 36.0f}, {28.0f, 53.0f}, {75.0f, 100.0f}};
    for (const auto& [figure, shown] : cases) {
        test::Log log;
        test::RecDefs defs(log);
        defs.progress = figure;
        EXPECT_FLOAT_EQ(LoadingProgress(&defs), shown) << figure;
    }
    EXPECT_EQ(LoadingProgress(nullptr), 100.0f);
}

TEST(ClientTick, LoadingProgressReachesTheScreen) {
    ClientRig rig;
    rig.host.state = MainState::Start;
    rig.host.CreateLoadingScreen();
    // Loading must be unfinished, or the tick could take the screen down before its progress is
    // read.
    rig.n.defs.stage = 3;
    rig.n.defs.progress = 11.0f;
    rig.Tick();
    EXPECT_FLOAT_EQ(rig.host.screen->progress, 36.0f);
}

// A request is filed first and carried out by the next tick. The fixture's single rig is reused
// within a test, so a test that makes several requests has to clear the log between them.
class LanguageChange : public ::testing::Test {
protected:
    // Only records the request; no step is logged until Tick runs. The focus is valid while
    // readiness stays at 0, below the 91 that background content needs, so its lines do not mix
    // into the log.
    void Request(int32_t environment, MainState state, int32_t index) {
        rig.host.SetParameters({"25", std::to_string(environment)});
        rig.host.state = state;
        rig.n.world.focus = true;
        rig.client->RequestLanguageChange(index);
    }
    // The log from the language step on, without the per-state and tail steps.
    Log LanguageSteps() {
        Log out;
        bool in = false;
        // Collects from the creation of the loading screen up to and including "host.SetReloaded".
        // That last line is taken even if no screen was created, so an empty result means that
        // neither happened.
        for (const std::string& line : rig.log) {
            if (line.rfind("host.CreateLoadingScreen", 0) == 0) in = true;
            if (line == "host.SetReloaded") {
                out.push_back(line);
                break;
            }
            if (in) out.push_back(line);
        }
        return out;
    }
    ClientRig rig;
};

TEST_F(LanguageChange, AtTheLoginScreenInTheLiveEnvironmentRefetchesAndRestartsLoading) {
    Request(0, MainState::LoginScreen, 2);
    rig.Tick();
    // The order carries meaning. The new config is fetched before anything is thrown away, and the
    // host and the definitions get the language before the state goes back to 0. Variables,
    // scenes, indexes and caches are then dropped, the content session is rebuilt before the
    // worker's socket is closed, and the reload is marked at the very end, when everything old is
    // gone.
    const Log expected = {"host.CreateLoadingScreen", "screen.SetMode 2 2",
                          "host.FetchLaunchConfig http://127.0.0.1:1/l=2/jav_config.ws?binaryType=3",
                          "login.SetConfigReloaded", "host.SetCurrentLanguage 2", "defs.SetLanguage 2",
                          "screen.SetMode 5 4", "host.SetMainState 0", "player.ClearVariables", "player.ClearInventories",
                          "load.SetMaxOutstanding 0", "content.SetMaintenanceAllowed 0", "scene.ResetScenes",
                          "world.ClearFocus", "load.Reset", "content.DropMasterIndex", "content.ResetCaches",
                          "defs.Reset", "host.RebuildContentSession", "content.CloseWorkerSocket",
                          "ui.RestartRootModelAnimations", "ui.DropLoadedInterfaces", "host.ClearCachedObjects",
                          "host.SetReloaded"};
    EXPECT_EQ(LanguageSteps(), expected);
    EXPECT_FALSE(rig.client->languageChangeRequested);
    EXPECT_EQ(rig.host.state, MainState::Start);
    EXPECT_EQ(rig.host.language->id, 2);
}

TEST(LanguageChangeFetch, AFetchStillRunningOrFailedKeepsTheRequestForTheNextTick) {
    for (LaunchConfigFetch first : {LaunchConfigFetch::Pending, LaunchConfigFetch::Failed}) {
        SCOPED_TRACE(first == LaunchConfigFetch::Pending ? "pending" : "failed");
        test::ClientRig rig;
        int fetches = 0;
        rig.host.fetchResult = [&](const std::string&) {
            // Gives the case's result on the first call and succeeds from the second on, so
            // exactly one tick meets the pending or failed fetch.
            return ++fetches >= 2 ? LaunchConfigFetch::Fetched : first;
        };
        rig.host.SetParameters({"25", "0"});
        rig.host.state = MainState::LoginScreen;
        rig.n.world.focus = true;
        rig.client->RequestLanguageChange(1);
        rig.Tick();
        // The request survives, and nothing has been touched: same state, same language, no index
        // dropped. A fetch that has not succeeded thus leaves the running client as it was.
        EXPECT_TRUE(rig.client->languageChangeRequested);
        EXPECT_EQ(rig.host.state, MainState::LoginScreen);
        EXPECT_FALSE(Has(rig.log, "content.DropMasterIndex"));
        EXPECT_FALSE(Has(rig.log, "login.SetConfigReloaded"));
        EXPECT_EQ(rig.host.language->id, 0);
        rig.Tick();
        // Two fetches for two ticks: the second tick repeats the whole request instead of waiting
        // for the first answer.
        EXPECT_EQ(fetches, 2);
        EXPECT_FALSE(rig.client->languageChangeRequested);
        EXPECT_EQ(rig.host.state, MainState::Start);
        EXPECT_EQ(rig.host.language->id, 1);
    }
}

TEST_F(LanguageChange, OutsideTheLoginScreenTheRequestIsDropped) {
    for (MainState state : {MainState::Lobby, MainState::InWorld}) {
        rig.log.clear();
        Request(0, state, 1);
        rig.Tick();
        // The request is used up without effect. Left set, it would take hold later, on reaching
        // the login screen.
        EXPECT_FALSE(rig.client->languageChangeRequested);
        EXPECT_EQ(rig.host.state, state);
        EXPECT_TRUE(LanguageSteps().empty());
        EXPECT_FALSE(Has(rig.log, "host.FetchLaunchConfig http://127.0.0.1:1/l=1/jav_config.ws?binaryType=3"));
        EXPECT_EQ(rig.host.language->id, 0);
    }
}

TEST_F(LanguageChange, IndexSevenSelectsTheFirstEntry) {
    // Starts from entry 3 so that ending on entry 0 is a visible change. The definitions already
    // read 0 in this case, and the switch is still carried out.
    rig.host.language = LanguageTable::Get(3);
    Request(0, MainState::LoginScreen, 7);
    rig.Tick();
    // The index is turned into 0 before the URL is built, so 7 appears neither here nor in the
    // definitions' call.
    EXPECT_TRUE(Has(rig.log, "host.FetchLaunchConfig http://127.0.0.1:1/l=0/jav_config.ws?binaryType=3"));
    EXPECT_EQ(rig.host.language, LanguageTable::English);
    EXPECT_TRUE(Has(rig.log, "defs.SetLanguage 0"));
}

TEST_F(LanguageChange, OtherEnvironmentsFetchNothing) {
    // With a screen already up, the language change must use it instead of creating another.
    rig.host.CreateLoadingScreen();
    rig.host.screen->splashFinished = false;  // stays up through the completion step
    rig.log.clear();
    Request(4, MainState::LoginScreen, 2);
    rig.Tick();
    // Tests the beginning of each line, so a fetch with any URL would be caught. The rest of the
    // change, back to Start and language 2, takes place without it.
    for (const std::string& line : rig.log) EXPECT_NE(line.rfind("host.FetchLaunchConfig", 0), 0u) << line;
    EXPECT_FALSE(Has(rig.log, "login.SetConfigReloaded"));
    EXPECT_FALSE(Has(rig.log, "host.CreateLoadingScreen"));  // one was up already
    EXPECT_EQ(rig.host.state, MainState::Start);
    EXPECT_EQ(rig.host.language->id, 2);
}

// Whether the language changes follows the definitions' language, whatever record the
// application holds: the option callback gives it the new record before the tick runs.
TEST(LanguageChangeRule, TheDefinitionsLanguageDecides) {
    const struct {
        int32_t application, definitions, requested;
        bool changes;
    } cases[] = {
        {2, 2, 2, false},  // nothing to change
        {2, 0, 2, true},   // the option callback's state: the application already on 2
        {0, 2, 0, true},
        {0, 0, 2, true},
    };
    for (const auto& c : cases) {
        test::ClientRig rig;
        // An environment other than 0 skips the config fetch, so the rule is tested without it.
        rig.host.SetParameters({"25", "4"});
        rig.host.state = MainState::LoginScreen;
        rig.host.language = LanguageTable::Get(uint32_t(c.application));
        rig.n.defs.language = c.definitions;
        rig.client->RequestLanguageChange(c.requested);
        rig.Tick();
        const std::string set = std::to_string(c.requested);
        EXPECT_EQ(Has(rig.log, "host.SetCurrentLanguage " + set), c.changes) << c.application << c.definitions;
        EXPECT_EQ(Has(rig.log, "defs.SetLanguage " + set), c.changes) << c.application << c.definitions;
        EXPECT_EQ(rig.n.defs.language, c.requested);
        EXPECT_EQ(rig.host.language->id, c.requested);
        // Expected in all rows: even the request that changes no language restarts the loading,
        // only without the two SetLanguage calls.
        EXPECT_TRUE(Has(rig.log, "host.SetReloaded"));
    }
}

TEST(ClientTick, LanguageConfigUrlUsesTheConfiguredHostAndScheme) {
    // The host text is taken as it is, scheme and port included, and must come without a slash at
    // the end, since the path adds its own.
    EXPECT_EQ(LanguageConfigUrl("https://web.example:8443", 6), "https://web.example:8443/l=6/jav_config.ws?binaryType=3");
}

TEST(ClientTick, DrawDistanceLevels) {
    struct Case {
        int32_t level;
        int32_t code;  // -1: nothing happens
        float far;
    };
    // Levels 0 to 2 map to the code of the same number, but level 3 maps to code 4 and is the only
    // one with the longer far distance. Levels outside 0 to 3 are ignored altogether, without a
    // single call.
    for (const Case& c : {Case{0, 0, 9800.0f}, Case{1, 1, 9800.0f}, Case{2, 2, 9800.0f}, Case{3, 4, 15400.0f},
                          Case{4, -1, 0}, Case{-1, -1, 0}}) {
        ClientRig rig;
        rig.n.worldManager.scene = true;
        rig.client->ApplyDrawDistance(c.level);
        if (c.code < 0) {
            EXPECT_TRUE(rig.log.empty()) << c.level;
            continue;
        }
        // The scene has no fog here, so the fog steps do not appear between the scene's call and
        // the renderer's two.
        EXPECT_EQ(rig.log, (Log{"scene.SetDrawDistance " + std::to_string(c.code),
                                "renderer.SetDrawDistanceCode " + std::to_string(c.code), "renderer.SetFarDistance"}));
        EXPECT_EQ(rig.n.renderer.farDistance, c.far);
        EXPECT_EQ(CurrentDrawDistanceBand(), c.code) << "the band new distance bands start from";
    }
    // The band is kept outside the client, so the 4 left by level 3 is still there after that rig
    // is gone. This puts it at 1 before the next part.
    SetCurrentDrawDistanceBand(1);
    // A scene minimum above the new code keeps the scene's target.
    ClientRig rig;
    rig.n.worldManager.scene = true;
    // The scene asks for at least 3 and level 2 gives code 2, so the scene's own target is left
    // alone while the renderer still gets the 2.
    rig.n.worldManager.minimumCode = 3;
    rig.client->ApplyDrawDistance(2);
    EXPECT_FALSE(Has(rig.log, "scene.SetDrawDistance 2"));
    EXPECT_TRUE(Has(rig.log, "renderer.SetDrawDistanceCode 2"));
}

TEST(ClientTick, DrawDistanceFogOverMaximumViewDistanceAndStart) {
    // Reference values from python3 over the same definition.
    struct Case {
        float m, d, k, far, nearDistance;
    };
    // The far distance is 256 times the smaller of m and d, or of d alone if m is not positive: 40
    // and 60 give 10240, -5 and 30 give 7680. With k at 0 the near distance is about 0.931 of the
    // far one. A larger k pulls it closer, from about 9533.6 to 9257.7 for k 100 at far 10240, and
    // it stops at 0, as k 20000 shows.
    const Case cases[] = {
        {0, 60, 0, 15360, 14300.404224f},  {40, 60, 0, 10240, 9533.602816f},  {80, 60, 0, 15360, 14300.404224f},
        {40, 60, 100, 10240, 9257.666416f}, {-5, 30, 250, 7680, 6632.821362f}, {10, 10, 0, 2560, 2383.400704f},
        {1, 200, 2000, 256, 100.3718704f},  {1, 200, 20000, 256, 0.0f},
    };
    for (const Case& c : cases) {
        ClientRig rig;
        rig.n.worldManager.scene = true;
        rig.n.worldManager.fog = true;
        rig.n.worldManager.fogMax = c.m;
        rig.n.worldManager.fogStart = c.k;
        rig.n.world.cameraTargets = true;
        rig.n.world.viewDistance = c.d;
        rig.client->ApplyDrawDistance(1);
        EXPECT_NEAR(rig.n.worldManager.fogFar, c.far, 1e-3) << c.m << " " << c.d << " " << c.k;
        // Neighbouring floats near 14300 are about 0.001 apart, so the tolerance leaves room for
        // two such steps.
        EXPECT_NEAR(rig.n.worldManager.fogNear, c.nearDistance, 2e-3) << c.m << " " << c.d << " " << c.k;
        // With fog, the rebuild mark, the camera notice and the fog distances come after the
        // scene's draw distance and before the renderer's calls.
        EXPECT_EQ(rig.log, (Log{"scene.SetDrawDistance 1", "scene.MarkForRebuild", "camera.ViewDistanceSet",
                                "scene.SetFogDistances", "renderer.SetDrawDistanceCode 1", "renderer.SetFarDistance"}));
    }
}

TEST(ClientTick, SelectLoadArchivesCountsTheTextureArchivesOfTheFormat) {
    for (int32_t mode : {0, 1, 2}) {
        ClientRig rig;
        rig.client->SelectLoadArchives(mode);
        // Mode 2 counts archive 54, mode 1 counts 52 and 55, and mode 0 counts none of them. All
        // three are set on each call, so a switch of mode also turns off the archives of the mode
        // before, and the tracker is reset once the selection is complete.
        EXPECT_EQ(rig.log, (Log{"load.SetCounted 54 " + std::to_string(mode == 2),
                                "load.SetCounted 52 " + std::to_string(mode == 1),
                                "load.SetCounted 55 " + std::to_string(mode == 1), "load.Reset"}));
    }
}

}  // namespace
}  // namespace mrv
