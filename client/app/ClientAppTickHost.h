// The client application as the client tick and the touch shortcuts reach it, and its
// loading screen as the tick drives it.
#pragma once

#include "client/app/ClientNeighbours.h"
#include "client/app/ClientTickHost.h"
#include "client/app/TouchShortcuts.h"

namespace mrv {

class ClientApp;
class LoadingScreen;

// The screen's status shows the error value: 2 cannot connect, 3 out of date, 4 refused.
class TickLoadingScreen final : public ITickLoadingScreen {
public:
    // The screen is borrowed. The wrapper has no destructor that closes it, and a null pointer is
    // accepted here as long as Reset() follows before any call that reaches the screen.
    explicit TickLoadingScreen(LoadingScreen* screen) : m_screen(screen) {}
    void SetErrorValue(int32_t value) override;
    int32_t ErrorValue() const override;
    void SetMode(int32_t mode, int32_t subMode) override;
    void SetProgress(float percent) override;
    void Draw() override;
    void Close() override;
    bool IsVisible() const override;
    bool IsSplashFinished() const override;
    LoadingScreen* Screen() const { return m_screen; }
    // Changes the target only: the earlier screen is neither closed nor freed.
    void Reset(LoadingScreen* screen) { m_screen = screen; }

private:
    // The forwarding methods use this without a null test, so it must point at a living screen
    // whenever one of them runs.
    LoadingScreen* m_screen;
};

class ScriptSystem;

// One object stands behind four interfaces. CreateSubsystems hands the same pointer to the game
// client as tick host, touch host, preferences and script service, so they share m_app and live
// equally long.
class ClientAppTickHost final : public IClientTickHost, public ITouchShortcutHost, public IScriptSystem,
                                public IPreferences {
public:
    // The wrapper starts without a screen; ClientAppTickHost::LoadingScreen() fills it in before
    // giving it out.
    explicit ClientAppTickHost(ClientApp& app) : m_app(app), m_screen(nullptr) {}

    // IClientTickHost
    MainState GetMainState() const override;
    void SetMainState(MainState state) override;
    ITickLoadingScreen* LoadingScreen() override;
    void CreateLoadingScreen() override;
    void DestroyLoadingScreen() override;
    std::string WebHost() const override;
    LaunchConfigFetch FetchLaunchConfig(const std::string& url) override;
    void RebuildContentSession() override;
    void SetLaunchConfigFetchDisabled() override;
    void ShowErrorPageAndQuit(const std::string& errorName, const std::string& reason) override;
    int32_t ClientMode() const override;
    const LaunchParameters& GetLaunchParameters() const override;
    const LanguageRecord* CurrentLanguage() const override;
    void SetCurrentLanguage(const LanguageRecord* language) override;
    void SetReloaded() override;
    void ClearCachedObjects() override {}
    void SetFrameCaps(uint32_t foreground, uint32_t background) override;
    void ClearLoadingFlag() override;
    uint32_t TickLengthMs() const override;
    void RestartTickClock(uint32_t tickLengthMs) override;
    uint32_t TickCount() const override;
    uint64_t NowMs() const override;
    bool IsDeviceUsable() const override;
    void RenderSize(uint32_t& width, uint32_t& height) const override;
    bool WindowHasFocus() const override;
    bool IsPrimaryInstance() override;

    // ITouchShortcutHost
    void RunOnMainThread(std::function<void()> task) override;
    void ToggleConsole() override;
    void DirectLogin() override;
    bool IsDefaultEnvironment() const override;
    // Null until SetInterfaces() has run, which happens only after the interface manager has been
    // built.
    IInterfaceManager* Interfaces() override { return m_interfaces; }
    void SetInterfaces(IInterfaceManager* interfaces) { m_interfaces = interfaces; }

    // IScriptSystem: the tick's script service resumes the waiting runs and serves the queues.
    void Update() override;
    // The script system is made later than this host, so it arrives by setter. The pointer is
    // borrowed.
    void SetScriptSystem(ScriptSystem* scripts) { m_scripts = scripts; }

    // IPreferences: the frame-rate options the caps are made from.
    int32_t MaxForegroundFps() const override;
    int32_t MaxBackgroundFps() const override;

private:
    // The application owns this host and is reached by reference, so it must outlive it.
    ClientApp& m_app;
    TickLoadingScreen m_screen;
    IInterfaceManager* m_interfaces = nullptr;
    // While this is null, Update() skips the script step, which lets the host exist before the
    // scripts do.
    ScriptSystem* m_scripts = nullptr;
};

}  // namespace mrv
