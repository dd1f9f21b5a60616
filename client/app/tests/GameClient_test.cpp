// The game client object following the main state: the frame clock at the login screen, the
// player state emptied on every change, tick synchronisation, the background download limit
// of the primary instance, and the input it drops or books at the end of a tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/app/tests/ClientTickTestSupport.h"

namespace mrv {
namespace {

using test::ClientRig;
using test::Log;

// Each test builds its own ClientRig, sets the rig's host, UI or content fields, then drives the
// client object with a state change or a tick. The calls the client makes on its neighbours show
// up as text lines in the rig's log, with arguments after a space. Has looks for a whole line, so
// it proves that a call was made with that exact argument, but not how often or in which order.
// Input effects are read straight from the client's mouse and keyboard instead.
bool Has(const Log& log, const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); }

TEST(GameClient, LoginScreenWithAnOpenInterfaceRestartsTheTickClock) {
    struct Case {
        bool root;
        uint32_t tickLength;
        bool restart;
    };
    for (const Case& c : {Case{true, 25, true}, Case{true, 20, false}, Case{false, 25, false}}) {
        ClientRig rig;
        rig.n.ui.root = c.root;
        rig.host.tickLength = c.tickLength;
        rig.client->OnMainStateChange(1, 10);
        // The loading flag depends on the open interface alone, so a tick length already at 20
        // still clears it.
        EXPECT_EQ(Has(rig.log, "host.ClearLoadingFlag"), c.root);
        EXPECT_EQ(Has(rig.log, "host.RestartTickClock 20"), c.restart) << c.root << " " << c.tickLength;
        EXPECT_EQ(rig.host.tickLength, c.restart ? 20u : c.tickLength);
    }
    // Other states never touch the clock.
    ClientRig rig;
    rig.n.ui.root = true;
    rig.host.tickLength = 25;
    rig.client->OnMainStateChange(10, 20);
    EXPECT_FALSE(Has(rig.log, "host.RestartTickClock 20"));
}

TEST(GameClient, EveryChangeResetsStatCellsAndEmptiesThePlayerState) {
    // The pair 30 to 30 is included because a change to the same state must empty everything too.
    const std::pair<int32_t, int32_t> changes[] = {{0, 1}, {1, 10}, {10, 20}, {20, 30}, {30, 35}, {35, 30}, {30, 30}};
    for (auto [from, to] : changes) {
        ClientRig rig;
        rig.client->statCells = std::make_unique<CellStateArray>(2);
        rig.client->statCells->cells[1] = CellState{1, 0, 55, 9, 8};
        rig.client->OnMainStateChange(from, to);
        // A reset cell is not all zeros: its value goes to 0, but both levels and the record go to
        // 1.
        EXPECT_EQ(rig.client->statCells->cells[1].value, 0);
        EXPECT_EQ(rig.client->statCells->cells[1].level, 1);
        EXPECT_EQ(rig.client->statCells->cells[1].currentLevel, 1);
        EXPECT_EQ(rig.client->statCells->cells[1].record, 1);
        EXPECT_TRUE(Has(rig.log, "player.ClearVariables")) << from << "->" << to;
        EXPECT_TRUE(Has(rig.log, "player.ClearInventories")) << from << "->" << to;
    }
}

TEST(GameClient, StateChangesDriveSentCountTickSyncAndTheDownloadLimit) {
    struct Case {
        int32_t from, to;
        bool resetSent;
        int32_t tickSync;  // -1: untouched
        int32_t limit;
        bool restartLoad;
    };
    // The rows follow four rules. The sent count resets on entering 35, 36 or 37. Entering 30 from
    // another state sets the tick to 1, and any change out of 30 sets it to 0, with 30 to 30
    // counting as leaving. The limit is 500 in 10, 20 and 23, and 0 in 0, 30 and 35 to 37. The
    // load restarts on entering 20, but not on 20 to 23.
    const Case cases[] = {
        {1, 10, false, -1, 500, false}, {10, 20, false, -1, 500, true},  {20, 23, false, -1, 500, false},
        {20, 30, false, 1, 0, false},   {30, 35, true, 0, 0, false},     {35, 36, true, -1, 0, false},
        {36, 37, true, -1, 0, false},   {30, 30, false, 0, 0, false},    {30, 20, false, 0, 500, true},
        {37, 30, false, 1, 0, false},   {30, 10, false, 0, 500, false},  {10, 0, false, -1, 0, false},
    };
    for (const Case& c : cases) {
        ClientRig rig;
        rig.client->OnMainStateChange(c.from, c.to);
        const std::string label = std::to_string(c.from) + "->" + std::to_string(c.to);
        EXPECT_EQ(Has(rig.log, "services.ResetClientVarSentCount"), c.resetSent) << label;
        // Together these two checks cover -1 as well: neither line may then be in the log.
        EXPECT_EQ(Has(rig.log, "tickSync.SetCurrentTick 1"), c.tickSync == 1) << label;
        EXPECT_EQ(Has(rig.log, "tickSync.SetCurrentTick 0"), c.tickSync == 0) << label;
        EXPECT_TRUE(Has(rig.log, "load.SetMaxOutstanding " + std::to_string(c.limit))) << label;
        // The comparison prints as 1 or 0, so a limit of 500 expects "1" and a limit of 0 expects
        // "0".
        EXPECT_TRUE(Has(rig.log, "content.SetMaintenanceAllowed " + std::to_string(c.limit != 0))) << label;
        EXPECT_EQ(Has(rig.log, "load.Reset"), c.restartLoad) << label;
    }
}

TEST(GameClient, ASecondInstanceNeverChangesTheLimitOrMaintenance) {
    for (int32_t to : {10, 20, 30}) {
        ClientRig rig;
        rig.host.primary = false;
        rig.client->OnMainStateChange(0, to);
        for (const std::string& line : rig.log) {
            // Searching backwards from position 0 is a prefix test, so a call with any argument
            // fails.
            EXPECT_NE(line.rfind("load.SetMaxOutstanding", 0), 0u) << line;
            EXPECT_NE(line.rfind("content.SetMaintenanceAllowed", 0), 0u) << line;
        }
        // Shows that the state change really ran, as an empty log would pass the loop above.
        EXPECT_TRUE(Has(rig.log, "player.ClearVariables"));
    }
    // A primary instance without a disk cache still gets its download limit, but maintenance is
    // not allowed.
    ClientRig noCache;
    noCache.n.content.diskCache = false;
    noCache.client->OnMainStateChange(0, 20);
    EXPECT_TRUE(Has(noCache.log, "load.SetMaxOutstanding 500"));
    EXPECT_FALSE(Has(noCache.log, "content.SetMaintenanceAllowed 1"));
}

TEST(GameClient, ResetInputStateDropsMouseInputAndTheEmulatorListeners) {
    ClientRig rig;
    std::function<bool(uint64_t, float, float)> listener = [](uint64_t, float, float) { return false; };
    rig.client->touchMouseEmulator.listeners.Add(&listener);
    rig.client->mouse.OnLeftDown(10, 10);
    rig.client->mouse.OnMove(12, 12);
    // Without this check the ones after the reset could pass on input that was never taken in.
    EXPECT_TRUE(rig.client->mouse.IsButtonDown(0));
    rig.client->ResetInputState();
    MouseEvent event;
    EXPECT_FALSE(rig.client->mouse.PeekPress(event));
    EXPECT_FALSE(rig.client->mouse.PeekMove(event));
    EXPECT_FALSE(rig.client->mouse.IsButtonDown(0));
    EXPECT_EQ(rig.client->touchMouseEmulator.listeners.Count(), 0u);
}

TEST(GameClient, EachSessionTickConsumesOneClickAndCopiesTheKeyTable) {
    ClientRig rig;
    rig.host.state = MainState::Lobby;
    rig.client->mouse.OnLeftDown(10, 10);
    rig.client->mouse.OnLeftUp(10, 10);
    rig.client->mouse.OnRightDown(20, 20);
    int keyValue = -1;
    // Takes the first key value that maps to a non-zero game key, so the test relies on no
    // particular key.
    for (int k = 0; k < 512 && keyValue < 0; ++k) {
        if (GameKeyForKeyValue(k) != 0) keyValue = k;
    }
    ASSERT_GE(keyValue, 0);
    const int gameKey = GameKeyForKeyValue(keyValue);
    // Pressed and released within the tick: the end of the tick copies the held table over.
    rig.client->keyboard.OnKeyDown(keyValue);
    rig.client->keyboard.OnKeyUp(keyValue);
    EXPECT_TRUE(rig.client->keyboard.WasHeldThisTick(gameKey));
    rig.Tick();
    EXPECT_FALSE(rig.client->keyboard.WasHeldThisTick(gameKey));
    MouseEvent event;
    ASSERT_TRUE(rig.client->mouse.PeekPress(event));
    // The left release between the two presses is not returned as a press, so one tick is enough
    // to bring the right press forward.
    EXPECT_EQ(event.button, 2);  // the left press was consumed
    rig.Tick();
    EXPECT_FALSE(rig.client->mouse.PeekPress(event));
    // States 0 and 1 book nothing.
    ClientRig start;
    start.client->mouse.OnLeftDown(10, 10);
    start.n.defs.stage = 3;
    start.Tick();
    // The press is still waiting after the tick, unlike in the lobby above.
    EXPECT_TRUE(start.client->mouse.PeekPress(event));
}

}  // namespace
}  // namespace mrv
