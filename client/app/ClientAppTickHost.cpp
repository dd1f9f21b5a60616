/*
 * Passes what the client tick and the touch shortcuts ask for on to the ClientApp behind m_app,
 * converting values where the two sides differ. The loading screen goes through one reusable
 * wrapper, m_screen, which LoadingScreen() points at the application's present screen on each
 * call, so that call comes before the wrapper is used. Update() goes to m_scripts instead of the
 * application and does nothing while that pointer is null. Frame caps, tick length and loading
 * flag live in ClientApp's own fields, so a change made there shows here at once.
 */
#include "client/app/ClientAppTickHost.h"

#include "client/app/ClientApp.h"
#include "client/dev/console/GameConsole.h"
#include "client/script/ScriptSystem.h"
#include "client/ui/LoadingScreen.h"
#include "core/file/UserPaths.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// The error value has no storage of its own. It is the screen's status number, so SetErrorValue(3)
// is what ErrorValue() reads back through the same screen.
void TickLoadingScreen::SetErrorValue(int32_t value) { m_screen->SetStatus(value); }
int32_t TickLoadingScreen::ErrorValue() const { return m_screen->GetStatus(); }
void TickLoadingScreen::SetMode(int32_t mode, int32_t subMode) { m_screen->SetMode(mode, subMode); }
void TickLoadingScreen::SetProgress(float percent) { m_screen->SetProgress(percent); }
void TickLoadingScreen::Draw() { m_screen->Draw(); }
void TickLoadingScreen::Close() { m_screen->Close(); }
bool TickLoadingScreen::IsVisible() const { return m_screen->IsVisible(); }
bool TickLoadingScreen::IsSplashFinished() const { return m_screen->IsSplashFinished(); }

MainState ClientAppTickHost::GetMainState() const { return m_app.GetMainState(); }
void ClientAppTickHost::SetMainState(MainState state) { m_app.SetMainState(state); }

// Null means there is no screen now. Otherwise the result is the host's own member, so a second
// call hands out the same wrapper, and a pointer kept past DestroyLoadingScreen() would still lead
// to the old screen.
ITickLoadingScreen* ClientAppTickHost::LoadingScreen() {
    mrv::LoadingScreen* screen = m_app.GetLoadingScreen();
    if (screen == nullptr) {
        return nullptr;
    }
    m_screen.Reset(screen);
    return &m_screen;
}

void ClientAppTickHost::CreateLoadingScreen() { m_app.ShowLoadingScreen(); }
void ClientAppTickHost::DestroyLoadingScreen() { m_app.DestroyLoadingScreen(); }
std::string ClientAppTickHost::WebHost() const { return m_app.WebHost(); }
LaunchConfigFetch ClientAppTickHost::FetchLaunchConfig(const std::string& url) {
    return m_app.FetchLaunchConfig(url);
}
void ClientAppTickHost::RebuildContentSession() { m_app.SendContentHandshake(); }
void ClientAppTickHost::SetLaunchConfigFetchDisabled() { m_app.SetLaunchConfigFetchDisabled(); }
void ClientAppTickHost::ShowErrorPageAndQuit(const std::string& errorName, const std::string& reason) {
    // The true limits the page to a running application: ShowErrorPage returns without effect when
    // the client is not running.
    m_app.ShowErrorPage(errorName, true, reason);
}
int32_t ClientAppTickHost::ClientMode() const { return m_app.ClientMode(); }
const LaunchParameters& ClientAppTickHost::GetLaunchParameters() const { return m_app.GetLaunchParameters(); }
const LanguageRecord* ClientAppTickHost::CurrentLanguage() const { return m_app.CurrentLanguage(); }
void ClientAppTickHost::SetCurrentLanguage(const LanguageRecord* language) { m_app.SetCurrentLanguage(language); }
void ClientAppTickHost::SetReloaded() { m_app.SetReloaded(); }

// This is the option's value, not a finished cap; the application passes the same preference
// through FpsCapFromPreference when it needs a cap.
int32_t ClientAppTickHost::MaxForegroundFps() const { return int32_t(m_app.ForegroundFpsPreference()); }

int32_t ClientAppTickHost::MaxBackgroundFps() const { return int32_t(m_app.BackgroundFpsPreference()); }

// The GPU test runner's setFrameCaps writes the same two fields, so the last writer decides.
void ClientAppTickHost::SetFrameCaps(uint32_t foreground, uint32_t background) {
    m_app.m_foregroundFpsCap = foreground;
    m_app.m_backgroundFpsCap = background;
}

void ClientAppTickHost::ClearLoadingFlag() { m_app.m_logicOnly = false; }
uint32_t ClientAppTickHost::TickLengthMs() const { return m_app.m_tickLengthMs; }
void ClientAppTickHost::RestartTickClock(uint32_t tickLengthMs) { m_app.SetTickLength(tickLengthMs); }
uint32_t ClientAppTickHost::TickCount() const { return static_cast<uint32_t>(m_app.m_tickCount); }
uint64_t ClientAppTickHost::NowMs() const { return static_cast<uint64_t>(FrameClock::NowMs()); }

// A device counts as usable when it exists and has its main context. Where the OpenGL device is
// present, its immediate context must also not be lost.
bool ClientAppTickHost::IsDeviceUsable() const {
    IGraphicsDevice* device = m_app.Device();
    if (device == nullptr || !device->HasMainContext()) {
        return false;
    }
    if (RenderDevice_OGL* ogl = GetRenderDevice()) {
        DeferredRenderContext_OGL* main = ogl->GetMainContext();
        return main != nullptr && !main->Immediate().IsLost();
    }
    return true;
}

// Without a device both sizes are 0. Negative sizes are raised to 0 before the cast, since -1
// would turn into 4294967295; -1 by 720 comes out as 0 by 720.
void ClientAppTickHost::RenderSize(uint32_t& width, uint32_t& height) const {
    int32_t w = 0, h = 0;
    if (IGraphicsDevice* device = m_app.Device()) {
        device->GetRenderSize(w, h);
    }
    width = static_cast<uint32_t>(w < 0 ? 0 : w);
    height = static_cast<uint32_t>(h < 0 ? 0 : h);
}

bool ClientAppTickHost::WindowHasFocus() const { return m_app.IsWindowFocused(); }
bool ClientAppTickHost::IsPrimaryInstance() { return GetInstanceIndex() == 0; }

void ClientAppTickHost::RunOnMainThread(std::function<void()> task) {
    // The task is moved into the closure, which owns it until it has run; the application argument
    // is not needed.
    m_app.RunOnMainThread([task = std::move(task)](BaseApp*) { task(); });
}

void ClientAppTickHost::ToggleConsole() {
    if (GameConsole* console = m_app.GetGameConsole()) {
        console->Toggle();
    }
}

void ClientAppTickHost::Update() {
    if (m_scripts != nullptr) {
        m_scripts->Update();
    }
}

void ClientAppTickHost::DirectLogin() { m_app.DirectLogin(); }
bool ClientAppTickHost::IsDefaultEnvironment() const { return m_app.GetLaunchParameters().EnvironmentValue() == 0; }

}  // namespace mrv
