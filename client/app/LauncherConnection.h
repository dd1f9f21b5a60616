// The client's end of the launcher channel: the hello and its reply (window settings and
// folders), start-up progress, shutdown steps, errors, window placement, the launcher's menu,
// disk usage, file moves, and the quit handshake. Messages are a big-endian u16 opcode and
// u16 version, then the payload; texts end with a zero byte.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/window/Window.h"
#include "client/app/ILauncherReporter.h"
#include "net/launcher/LauncherChannel.h"
#include "storage/FileMoveObserver.h"

namespace mrv {

// What the connection needs of the application that owns it.
class ILauncherConnectionOwner {
public:
    // Clears the running flag; any thread.
    virtual void StopFromLauncher() = 0;
    // Runs the task on the game thread: at once when called there, else queued.
    virtual void RunOnGameThread(std::function<void()> task) = 0;
    // Game thread: the hello reply's window settings for the window to be made (the title;
    // four placement values, width and height; the saved placement bytes), and whether the
    // window exists.
    virtual void SetWindowTitle(const std::string& title) = 0;
    virtual void SetWindowGeometry(int32_t a, int32_t b, int32_t c, int32_t d, int32_t width, int32_t height) = 0;
    virtual void SetWindowPacket(const PacketT& packet) = 0;
    virtual bool HasLauncherWindow() = 0;
    // Makes root the window's root menu item and builds the menu bar from it.
    virtual void InstallLauncherMenu(MenuItem root) = 0;
    // The menu bar dropped (false) or built again (true).
    virtual void SetMenuBarVisible(bool visible) = 0;
    virtual void BringWindowToFront() = 0;
    // Moves the cache folder, then the user folder (pipe reader thread).
    virtual void SetLauncherFolders(const std::string& cacheFolder, const std::string& userFolder) = 0;
    // Message 21's figures: store files of scope 0 with the cache files, then the others.
    virtual void GetDiskUsage(uint64_t& cacheFolderBytes, uint64_t& userFolderBytes) = 0;

protected:
    ~ILauncherConnectionOwner() = default;
};

class LauncherConnection final : public LauncherChannel, public ILauncherReporter, public ILauncherMessageSink {
public:
    enum State : int32_t { kNotConnected = 0, kHelloSent = 1, kConnected = 2, kFailed = 3 };
    enum MenuText : int { kMenuTitle = 0, kItemA = 1, kQuitItem = 2, kItemB = 3, kItemC = 4, kMenuTextCount = 5 };

    static constexpr uint16_t kProtocolVersion = 4;
    static constexpr uint16_t kMessageVersion = 1;
    static constexpr uint32_t kWaitMs = 20000;

    // Time for WaitForConnection; the steady clock and a 1 ms sleep unless replaced.
    struct WaitClock {
        std::function<uint64_t()> nowMs;
        std::function<void()> sleepOneMs;
        static WaitClock Steady();
    };

    // Publishes the connection as the process's file-move reporter.
    LauncherConnection(ILauncherConnectionOwner* owner, uint64_t launcherId);
    // Withdraws the reporter first (under its lock), then stops the pipes silently.
    ~LauncherConnection() override;

    // Polls every 1 ms: true once connected (the hello reply's window settings are then
    // copied into the owner's window parameters), false when the connection failed or closed,
    // or after 20000 ms.
    bool WaitForConnection(const WaitClock& clock = WaitClock::Steady());

    // Channel callbacks (pipe threads).
    void OnConnected() override;
    void OnDisconnected() override { OnClosed(); }
    void OnMessage(PacketT& message) override;
    void OnConnectFailed() override;
    void OnClosed();
    void OnError();

    // A message holding the header and room for payloadCapacity bytes.
    static PacketT BeginMessage(uint16_t opcode, uint16_t version, size_t payloadCapacity);
    // ILauncherReporter
    PacketT BeginFileMove(const std::string& source, const std::string& destination) override;
    PacketT EndFileMove(int result, const std::string& source, const std::string& destination) override;
    bool Send(const PacketT& message) override;
    LauncherConnection* Connection() override { return this; }
    void ResetMovesStarted() override { m_movesStarted.store(0); }
    int32_t MovesStarted() const override { return m_movesStarted.load(); }
    int32_t MovesSecondCount() const override { return m_movesSecondCount.load(); }
    bool MovesPending() const override { return MovesStarted() > 0 && MovesSecondCount() < MovesStarted(); }
    // ILauncherMessageSink: the store files' move reports (a 17 counts as a move begun).
    bool SendLauncherMessage(const uint8_t* payload, size_t size) override;

    // Game thread.
    void SetProgress(float percent);
    void SendShutdownStep(int32_t step);
    void SendErrorReport(uint8_t withValues);
    // Message 24 with the byte 1 from a frame made at construction, in one write with no lock
    // or allocation: for the crash-signal road. Dropped when the pipe has no room.
    void SendErrorNoticeFromSignal();
    void SendWindowPlacement(const PacketT& placement, int32_t centreX, int32_t centreY);
    void SetMenuBarHidden(bool hidden);
    // Only the first call acts: message 3, and the launcher's menu on the window when its
    // texts came and there is a window.
    void SendMenuItems();
    void RequestQuit();
    // Message 12, then both pipes closed and the closed handling run.
    void Close();

    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    int32_t LauncherVersion() const { return m_launcherVersion.load(); }
    bool IsRefused() const { return m_refused.load(); }
    // The hello reply's extra byte was 1: handed to the preferences when they are made.
    bool PreferenceFlag() const { return m_preferenceFlag.load(); }
    std::array<std::string, kMenuTextCount> MenuTexts() const;
    bool BothPipesOpen() const { return m_input.IsOpen() && m_output.IsOpen(); }

private:
    // The hello reply's window settings, kept until the game thread takes them.
    struct HelloWindowSettings {
        bool hasTitle = false;
        std::string title;
        bool hasSizes = false;
        uint16_t sizes[6] = {};
        bool hasPlacement = false;
        PacketT placement;
    };

    void HandleHelloReply(PacketT& message, uint16_t version);
    void Refuse(bool withValue);
    void ApplyFolders(const std::string& cacheFolder, const std::string& userFolder, bool fromHello);
    void HandleFolders(PacketT& message);
    void HandleMenuTexts(PacketT& message);
    bool SendSimple(uint16_t opcode);
    void InstallMenu(const std::array<std::string, kMenuTextCount>& texts);

    ILauncherConnectionOwner* m_owner;
    std::atomic<int32_t> m_movesStarted{0};
    std::atomic<int32_t> m_movesSecondCount{0};
    std::atomic<int32_t> m_state{kNotConnected};
    std::atomic<bool> m_closed{false};
    bool m_menuSent = false;
    float m_lastProgress = -1.0f;
    int32_t m_lastShutdownStep = -1;
    std::atomic<int32_t> m_launcherVersion{-1};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_preferenceFlag{false};
    mutable std::mutex m_menuMutex;
    std::array<std::string, kMenuTextCount> m_menuTexts;
    HelloWindowSettings m_helloWindow;  // written before the state becomes 2
    bool m_helloWindowTaken = false;
    // Menu actions hold this weakly, so one chosen after the connection is gone does nothing.
    // Length, opcode 24, version and the byte 1.
    std::array<uint8_t, 7> m_errorNoticeFrame{};
    std::shared_ptr<LauncherConnection*> m_self;
    std::unique_ptr<FileMoveObserver> m_moveObserver;
};

}  // namespace mrv
