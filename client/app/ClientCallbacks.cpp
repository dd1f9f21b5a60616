// What the client answers to the outside between start and stop: error reports to the error
// reporter and the launcher, the window's placement, the launcher's window settings, and the
// console key (its gate on the input thread, its action on the game thread).
#include "client/app/ClientApp.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "app/input/Input.h"
#include "client/dev/report/ClientErrorReporter.h"
#include "client/prefs/Preferences.h"
#include "client/dev/console/GameConsole.h"
#include "core/container/Packet.h"
#include "core/crash/CrashException.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {
// The flags every client error report is made with.
constexpr int32_t kReportFlags = 7;

// macOS key codes of the modifiers the console key looks at.
constexpr int kShift = 56, kRightShift = 60;
constexpr int kOption = 58, kRightOption = 61;
constexpr int kControl = 59, kRightControl = 62;

bool Held(int left, int right) { return IsKeyDown(left) || IsKeyDown(right); }
}  // namespace

void ClientInput::OnKeyDown(int key) {
    if (key != kConsoleKey) {
        Input::OnKeyDown(key);
        return;
    }
    if (!m_app->ConsoleKeyGatePasses()) {
        return;
    }
    m_consoleKeyHeld.store(true);  // held: the characters of this press reach nobody
    m_app->RunOnMainThread([](BaseApp* app) { static_cast<ClientApp*>(app)->ConsoleKeyAction(); });
}

void ClientInput::OnKeyUp(int key) {
    // The key's own codes count too: a focus loss releases only the keys in the held table,
    // which never holds the pseudo-key. Cleared before the release is dispatched: the console
    // key's action either sees the key let go or is followed by this release.
    if (key == kConsoleKey || key == 10 || key == 50) {
        m_consoleKeyHeld.store(false);
    }
    Input::OnKeyUp(key);
}

void ClientInput::OnChar(int codeUnit) {
    if (m_consoleKeyHeld.load()) {
        return;
    }
    Input::OnChar(codeUnit);
}

void ClientApp::SetConsoleKeyPreference(std::optional<int32_t> value) {
    m_consoleKeyPreference.store(value ? *value : kNoConsoleKeyPreference);
}

void ClientApp::PublishConsoleKeyPreference() {
    SetConsoleKeyPreference(m_Preferences ? std::optional<int32_t>(m_Preferences->ConsoleKeyPress.m_value)
                                          : std::nullopt);
}

bool ClientApp::ConsoleKeyGatePasses() const {
    // kNoConsoleKeyPreference while there are no preferences.
    const int32_t preference = m_consoleKeyPreference.load();
    // Without an environment the client runs in the default one.
    const bool defaultEnvironment = m_launchParameters.EnvironmentValue() <= 0;
    const bool needsOption = defaultEnvironment || preference == kNoConsoleKeyPreference || preference == 1;
    return !needsOption || Held(kOption, kRightOption);
}

void ClientApp::ConsoleKeyAction() {
    const bool defaultEnvironment = m_launchParameters.EnvironmentValue() <= 0;
    if (!defaultEnvironment && Held(kShift, kRightShift)) {
        Logger::Instance().Printf("Console key: direct login");
        DirectLogin();
    }
    if (Held(kControl, kRightControl) && m_LocalPlayerState && m_LocalPlayerState->status >= LocalPlayerState::kInWorld) {
        if (m_WorldViewModule) {
            const bool was = m_WorldViewModule->IsDetached();
            m_WorldViewModule->ToggleDetachedView();
            if (m_WorldViewModule->IsDetached() != was) {
                Logger::Instance().Printf("Console key: free camera %s", was ? "off" : "on");
            }
        }
        return;
    }
    if (m_GameConsole) {
        // One lock over the opening and the check, so no key release slips in between.
        auto lock = m_GameConsole->Lock();
        m_GameConsole->Toggle();
        // On a frame slower than the press the key was let go before this task ran: its release
        // reached the console while it was closed, and the opening's swallow flag would drop the
        // next letter typed instead of the key's own character (kept back by the input already).
        // The release is handed on now.
        if (m_GameConsole->IsOpen() && !m_input.IsConsoleKeyHeld()) {
            m_GameConsole->OnKeyUp(kConsoleKey);
        }
        Logger::Instance().Printf("Console key: console %s", m_GameConsole->IsOpen() ? "opened" : "closed");
    } else {
        Logger::Instance().Printf("Console key: no console to toggle");
    }
}

void ClientApp::ReportError(const CrashException& exception) {
    if (exception.IsSignalForm()) {
        ReportSignalError(exception);
        return;
    }
    if (m_ErrorReporter) {
        m_ErrorReporter->ReportRecord(exception, nullptr, kReportFlags);
    } else {
        std::fprintf(stderr, "Client error: %s\n", exception.Message());  // never silent
    }
    std::lock_guard<std::recursive_mutex> lock(m_launcherLock);
    if (m_launcherConnection) {
        m_launcherConnection->SendErrorReport(1);
    }
}

// The handler may have interrupted any lock holder, the heap's too: nothing here locks or
// allocates.
void ClientApp::ReportSignalError(const CrashException& exception) {
    if (m_ErrorReporter) {
        m_ErrorReporter->ReportRecord(exception, nullptr, kReportFlags);
    } else {
        const char* message = exception.Message();
        (void)!write(2, "Client error: ", 14);
        (void)!write(2, message, std::strlen(message));
        (void)!write(2, "\n", 1);
    }
    m_signalLauncherUsers.fetch_add(1);
    if (LauncherConnection* launcher = m_signalLauncher.load()) {
        launcher->SendErrorNoticeFromSignal();
    }
    m_signalLauncherUsers.fetch_sub(1);
}

void ClientApp::WithdrawSignalLauncher() {
    m_signalLauncher.store(nullptr);
    // A handler that took the pointer finishes its one write within moments.
    for (int i = 0; i < 100000 && m_signalLauncherUsers.load() != 0; ++i) {
        std::this_thread::yield();
    }
}

void ClientApp::ReportErrorObject(const std::exception& exception) {
    if (m_ErrorReporter) {
        m_ErrorReporter->Report(exception.what(), nullptr, kReportFlags);  // an object has no stack
    } else {
        std::fprintf(stderr, "Client error: %s\n", exception.what());
    }
    std::lock_guard<std::recursive_mutex> lock(m_launcherLock);
    if (m_launcherConnection) {
        m_launcherConnection->SendErrorReport(0);
    }
}

void ClientApp::OnWindowGeometryChanged(Window&) {
    RequestRedraw();
    RunOnMainThread([](BaseApp* app) { static_cast<ClientApp*>(app)->ReportWindowPlacement(); });
}

void ClientApp::ReportWindowPlacement() {
    Window* window = GetWindow();
    if (!m_launcherConnection || window == nullptr) {
        return;
    }
    PacketT placement;
    window->SaveContentRect(placement);
    int32_t x = 0, y = 0;
    window->GetContentCentre(x, y);
    m_launcherConnection->SendWindowPlacement(placement, x, y);
}

void ClientApp::SetWindowTitle(const std::string& title) {
    m_windowParams.flag2 = true;
    m_windowParams.title = title;
}

void ClientApp::SetWindowGeometry(int32_t a, int32_t b, int32_t c, int32_t d, int32_t width, int32_t height) {
    m_windowParams.values[0] = a;
    m_windowParams.values[1] = b;
    m_windowParams.values[2] = c;
    m_windowParams.values[3] = d;
    m_windowParams.width = width > 0 ? uint32_t(width) : 0;
    m_windowParams.height = height > 0 ? uint32_t(height) : 0;
}

void ClientApp::SetWindowPacket(const PacketT& packet) {
    PacketT& own = m_windowParams.placement;
    if (own.Size() != packet.Size()) {
        own = PacketT(packet.Size());
    }
    if (packet.Size() > 0) {
        std::memcpy(own.Data(), packet.Data(), packet.Size());
    }
    own.position = packet.position;
}

}  // namespace mrv
