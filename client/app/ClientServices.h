// The client's services module: the first module of the game's list. It owns the two pointer
// recorders and the state of the session reports to the game server (keyed-value
// acknowledgement, client-variable batches, key timing, camera angles, focus, window status,
// preferences, ping), and sends the window status on entering the world.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/app/ClientNeighbours.h"
#include "client/app/PointerRecorders.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/ServerConnection.h"

namespace mrv {

class ClientApp;
class ClientVarDomain;
class VarTypeSource;
class Window;

// One key-down event of the tick, as the interface runtime hands them out.
struct KeyDownEvent {
    int32_t key = 0;
    bool repeat = false;
    uint64_t time = 0;
};

// What the reports read, each from its owner object in the application; an empty callable
// gives the report's zero value.
struct ClientReportSources {
    // Appends this tick's key-down events.
    std::function<void(std::vector<KeyDownEvent>&)> keyDownEvents;
    // When the world view's camera-moved flag is set and the active camera has its targets:
    // clears the flag, sets the look-at orientation (x, y, z, w; identity when it has none)
    // and answers true.
    std::function<bool(std::array<double, 4>& orientation)> takeMovedCamera;
    // The "AntialiasingMode" preference.
    std::function<int32_t()> antialiasingMode;
    // The preference block; the block without preferences when empty.
    std::function<void(OutgoingPacket&)> encodePreferences;
    // The keyed value store's acknowledgement: true with the value while one is pending; the
    // second clears the pending flag once the packet is queued.
    std::function<bool(uint32_t& value)> keyedValueAckPending;
    std::function<void()> clearKeyedValueAck;
    // The shared ping service: whether it exists; whether every entry finished and succeeded
    // (or there are none); restarting every entry's ping.
    std::function<bool()> pingServiceExists;
    std::function<bool()> pingsSucceeded;
    std::function<void()> restartPings;
    // Round trip of the world socket in ms, -1 while none was measured.
    std::function<int32_t()> worldRoundTrip;
    // The application's current integer frame rate.
    std::function<int32_t()> framesPerSecond;
    // The client variables, and the variable definitions their values are serialised by
    // (without them a value is written in its own kind).
    std::function<ClientVarDomain*()> clientVars;
    std::function<VarTypeSource*()> varTypes;
    // Global clock, milliseconds.
    std::function<uint64_t()> clock;
    // The world-else-lobby connection (connected sockets only), and the world connection
    // while its socket is connected.
    std::function<std::shared_ptr<ServerConnection>()> reportConnection;
    std::function<std::shared_ptr<ServerConnection>()> worldConnection;
    // Window facts: present, keyboard focus, and its display mode (1 full screen of non-zero
    // size, 3 the alternate mode, 2 otherwise; 2 also when empty).
    std::function<bool()> hasWindow;
    std::function<bool()> windowFocused;
    std::function<int32_t()> windowMode;
    // The render device's current render size.
    std::function<void(int32_t& width, int32_t& height)> renderSize;
};

class ClientServices final : public IClientModule, public IClientServices {
public:
    static constexpr int32_t kInWorld = 30;
    static constexpr uint32_t kMaxKeyInterval = 16777215;
    static constexpr int32_t kCameraReportTicks = 20;
    static constexpr uint64_t kBatchIntervalMs = 1000;
    static constexpr int32_t kBatchLimitBytes = 1500;
    static constexpr int32_t kCongestedBytes = 1200;
    static constexpr uint64_t kPingIntervalMs = 30000;

    // Stores the owner, builds both recorders and reads the reports' sources from the
    // application (app may be null: every source is then empty).
    explicit ClientServices(ClientApp* app);
    ~ClientServices() override;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // Packet 66 on the world-else-lobby connection; records the mode it sent.
    void SendWindowStatus() override;
    // Packet 82 when the keyed value store has an acknowledgement pending.
    void SendKeyedValueAck() override;
    // One step of the client-variable batch: packet 92 when one is due.
    void SendClientVarBatch() override;
    // The in-world reports of one tick: the pointer recorders, key timing, camera angles,
    // focus, window status and preferences.
    void SendInWorldReports() override;
    // The ping cycle and packet 108.
    void SendPingReport() override;
    void ResetClientVarSentCount() override;

    // 1 full screen, 3 the alternate mode, else 2 (also without a window).
    int32_t CurrentWindowMode() const;
    // The "AntialiasingMode" preference, 0 without one.
    int32_t AntialiasingMode() const;

    ClientReportSources& Sources() { return m_sources; }
    MouseCaptureRecorder& MouseRecorder() { return *m_mouseRecorder; }
    ListenerPointerRecorder& ListenerRecorder() { return *m_listenerRecorder; }
    // The reports' state.
    bool focusReported = true;
    uint64_t lastKeyPressTime = 0;
    int32_t cameraCountdown = 0;
    int32_t lastWindowMode = 2;
    // Cleared by the graphics auto-setup to have the block sent again; set by the login block.
    bool preferencesSent = true;

    // How often SendWindowStatus was asked for (sent or not).
    uint32_t WindowStatusSends() const { return m_windowStatusSends; }

private:
    std::shared_ptr<ServerConnection> ReportConnection() const;
    std::shared_ptr<ServerConnection> WorldConnection() const;
    uint64_t Now() const;
    void SendKeyTiming(ServerConnection& world);
    void SendCameraAngles(ServerConnection& world);

    ClientApp* m_app;
    ClientReportSources m_sources;
    std::unique_ptr<MouseCaptureRecorder> m_mouseRecorder;
    std::unique_ptr<ListenerPointerRecorder> m_listenerRecorder;
    uint32_t m_windowStatusSends = 0;
    // The ping state when there is no game client to hold it.
    uint64_t m_nextPingTime = 0;
    bool m_pingDue = false;
};

// The camera angles report: yaw and pitch in 2048ths of a turn for a look-at orientation.
struct CameraAngles {
    int32_t yaw = 0;
    int32_t pitch = 0;
};
CameraAngles CameraAnglesOf(const std::array<double, 4>& orientation);

}  // namespace mrv
