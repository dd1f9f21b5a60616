/*
 * Wires the input captures and touch handlers into the input layer and passes main-state changes
 * on to the neighbouring subsystems. The constructor registers pointers to its own members with
 * the layer, and the destructor takes them out again. OnMainStateChange resets per-state data
 * first, then sets how much background prefetching the new state allows.
 */
#include "client/app/GameClient.h"

#include "client/state/ChangeTracker.h"

#include "client/app/LauncherConnection.h"
#include "storage/SettingsTable.h"

namespace mrv {

// m_tick is declared last in the class, so the other members are already built when it receives
// *this.
GameClient::GameClient(const GameClientSetup& setup)
    : keyboard(*setup.layer),
      mouse(*setup.layer, *setup.scaler),
      controller(*setup.layer),
      touchMouseEmulator(setup.input),
      clientVars(setup.settingsFolder),
      m_host(setup.host),
      m_neighbours(setup.neighbours),
      m_layer(setup.layer),
      m_tick(*this, *setup.host, setup.neighbours, setup.modules) {
    if (setup.settingsFolder != nullptr) {
        directLoginTable = std::make_unique<SettingsTable>(setup.settingsFolder, SettingsTable::kUserScope, "directlogin");
    }
    if (setup.touchHost != nullptr) {
        swipeCallback = SwipeShortcutListener(setup.touchHost);
        twoTouchCallback = TwoTouchForwarder(setup.touchHost);
    }
    m_layer->touchHandlers.insert(&touchMouseEmulator);
    m_layer->touchHandlers.insert(&touchTracker);
    // An empty callback is not added. The listener list gets the address of the member itself, so
    // swipeCallback has to stay in place as long as the tracker may call it.
    if (swipeCallback) {
        touchTracker.listeners.Add(&swipeCallback);
    }
    m_layer->touchHandlers.insert(&twoTouchGesture);
    if (twoTouchCallback) {
        twoTouchGesture.listeners.Add(&twoTouchCallback);
    }
}

GameClient::~GameClient() {
    // The layer outlives the client here, so the handlers leave it before they go.
    m_layer->touchHandlers.erase(&twoTouchGesture);
    m_layer->touchHandlers.erase(&touchTracker);
    m_layer->touchHandlers.erase(&touchMouseEmulator);
}

// Only the emulator loses its listeners; those the constructor added to touchTracker and
// twoTouchGesture stay.
void GameClient::ResetInputState() {
    mouse.Reset();
    touchMouseEmulator.listeners.Clear();
}

void GameClient::OnMainStateChange(int32_t oldState, int32_t newState) {
    const ClientNeighbours& n = m_neighbours;
    // The change tracker is the client's own, told with it.
    if (ChangeTracker* changes = m_tick.Changes()) {
        changes->OnMainStateChange(oldState, newState);
    }
    if (newState == 10 && n.interfaces != nullptr && n.interfaces->HasRootInterface()) {
        m_host->ClearLoadingFlag();
        // The clock is restarted only when the length differs from 20 ms, so entering state 10
        // again does not disturb a clock that already runs at that rate.
        if (m_host->TickLengthMs() != kTickLengthMs) {
            m_host->RestartTickClock(kTickLengthMs);
        }
        if (LauncherConnection* launcher = m_tick.Launcher()) {
            launcher->SendMenuItems();
        }
    }
    if (statCells) {
        statCells->Reset();
    }
    if (newState == 35 || newState == 36 || newState == 37) {
        // An unacknowledged batch goes again from its first entry.
        clientVars.Upload().Rewind();
        if (n.services != nullptr) n.services->ResetClientVarSentCount();
    }
    if (n.playerState != nullptr) {
        n.playerState->ClearVariables();
        n.playerState->ClearInventories();
    }
    // States 10, 20 and 23 allow 500 outstanding prefetches and other states 0; a limit of 0 also
    // turns cache maintenance off below.
    uint32_t limit = (newState == 10 || newState == 20 || newState == 23) ? kBackgroundPrefetchLimit : 0;
    if (newState == 20 && n.loadTracker != nullptr) {
        n.loadTracker->Reset();
    }
    // Leaving state 30 is tested first, so a change from 30 to 30 sets the tick to 0, not 1.
    if (oldState == 30) {
        if (n.tickSync != nullptr) n.tickSync->SetCurrentTick(0);
    } else if (newState == 30) {
        if (n.tickSync != nullptr) n.tickSync->SetCurrentTick(1);
        limit = 0;
    }
    // The resets above run in every instance; the prefetch limit and cache maintenance are left to
    // the primary one.
    if (!m_host->IsPrimaryInstance()) {
        return;
    }
    if (n.loadTracker != nullptr) {
        n.loadTracker->SetMaxOutstanding(limit);
    }
    if (n.content != nullptr && n.content->HasPrimaryDiskCache()) {
        n.content->SetMaintenanceAllowed(limit != 0);
    }
}

}  // namespace mrv
