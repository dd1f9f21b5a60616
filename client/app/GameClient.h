// The game client object: the game's input captures, the touch handlers with their listeners,
// the stat cells, the direct-login table and the flags the tick reads and writes. It follows
// every main-state change and runs the client tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/input/ControllerCapture.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "app/input/TouchHandlers.h"
#include "client/state/CellStateArray.h"
#include "client/app/ClientTick.h"
#include "client/app/TouchShortcuts.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/SimpleVarDomain.h"

namespace mrv {

class Input;
class SettingsTable;

struct GameClientSetup {
    IClientTickHost* host = nullptr;
    ITouchShortcutHost* touchHost = nullptr;
    // The input hub the touch mouse emulation drives, the layer the captures and touch
    // handlers join, and the interface scaler of the mouse capture.
    Input* input = nullptr;
    InputLayer* layer = nullptr;
    UiScaleState* scaler = nullptr;
    // Folder of the per-user settings tables; null opens no "directlogin" table.
    const char* settingsFolder = nullptr;
    ClientNeighbours neighbours;
    ClientModules modules;
};

class GameClient final : public IGameClient {
public:
    static constexpr uint32_t kTickLengthMs = 20;
    static constexpr uint32_t kBackgroundPrefetchLimit = 500;

    explicit GameClient(const GameClientSetup& setup);
    ~GameClient() override;
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    // One logic tick.
    void Update(int32_t tickCount, int32_t frameCount, bool lastTick) override {
        m_tick.Run(tickCount, frameCount, lastTick);
    }
    void ResetHeldInput() override { ResetInputState(); }
    void ApplyDrawDistance(int32_t level) { m_tick.ApplyDrawDistance(level); }
    // Rich presence is not reported by this client.
    void UpdateRichPresence(int32_t) {}
    // The subsystems made after the client object join its neighbours and modules.
    void AttachSubsystems(const ClientNeighbours& neighbours, const ClientModules& modules)
    {
        m_neighbours = neighbours;
        m_tick.Attach(neighbours, modules);
    }
    const ClientNeighbours& Neighbours() const { return m_neighbours; }
    void SelectLoadArchives(int32_t mode) { m_tick.SelectLoadArchives(mode); }
    // The load tracker made at game start (null: none).
    void SetLoadTracker(ILoadTracker* tracker)
    {
        m_neighbours.loadTracker = tracker;
        m_tick.SetLoadTracker(tracker);
    }
    // Drops pending input: mouse buttons and both rings, the touch mouse emulator's listeners.
    void ResetInputState();
    // An application event: nothing to do.
    void OnApplicationEvent(int32_t) {}

    // The language setter of the application.
    void RequestLanguageChange(int32_t language) {
        languageChangeRequested = true;
        newLanguage = language;
    }

    KeyboardCapture keyboard;
    MouseCapture mouse;
    ControllerCapture controller;
    std::function<bool(const SwipeRecord&)> swipeCallback;
    TouchTracker touchTracker;
    TouchMouseEmulator touchMouseEmulator;
    std::function<bool(const TwoTouchRecord&)> twoTouchCallback;
    TwoTouchGesture twoTouchGesture;
    std::unique_ptr<CellStateArray> statCells;
    // A domain server packets create, replace and delete; none at start.
    std::unique_ptr<SimpleVarDomain> serverVars;
    // The client variables with their per-user table (none without a settings folder).
    ClientVarDomain clientVars;
    uint64_t nextPingTime = 0;
    bool pingDue = false;
    bool languageChangeRequested = false;
    int32_t newLanguage = 0;
    bool menuOptionFlag = false;
    bool chatEffectsFlag = false;
    bool windowFlag = false;
    std::unique_ptr<SettingsTable> directLoginTable;

private:
    IClientTickHost* m_host;
    ClientNeighbours m_neighbours;
    InputLayer* m_layer;
    ClientTick m_tick;
};

}  // namespace mrv
