// The client application object.
#include "client/app/ClientApp.h"

#include <cstdio>
#include <string>

#include "client/app/ServerSelection.h"
#include "core/container/Packet.h"
#include "core/crash/CrashException.h"
#include "core/file/UserPaths.h"
#include "core/log/Logger.h"
#include "core/system/SystemInfo.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/RenderDevice_OGL.h"
#include "storage/FileMoveObserver.h"
#include "storage/FileSystemSQL.h"
#include "storage/ObjectCacheStores.h"

namespace mrv {

namespace {
// The process reports errors through the client from its first moment on, before any thread
// of the pool exists.
template <typename App>
std::unique_ptr<IGraphicsDevice> InstallReporterThenDevice(App* app, const GraphicsDeviceOptions& options) {
    SetErrorReporter(app);
    return MakeGraphicsDevice_OGL(app, options);
}
}  // namespace

void ClientInput::OnKeyDown(int key) {
    if (key == kConsoleKey) {
        if (m_app->IsConsoleAllowed()) {
            m_consoleKeyHeld.store(true);  // held: its characters are not typed
            m_app->RunOnMainThread([](BaseApp* app) { static_cast<ClientApp*>(app)->ToggleConsole(); });
        }
        return;
    }
    Input::OnKeyDown(key);
}

void ClientInput::OnKeyUp(int key) {
    Input::OnKeyUp(key);
    if (key == kConsoleKey) {
        m_consoleKeyHeld.store(false);
    }
}

void ClientInput::OnChar(int codeUnit) {
    if (m_consoleKeyHeld.load()) {
        return;
    }
    Input::OnChar(codeUnit);
}

ClientApp::ClientApp(const GraphicsDeviceOptions& options) : GraphicsApp(InstallReporterThenDevice(this, options)) {
    GetSharedThreadPool();
    m_windowParams.title = kWindowTitle;
}

ClientApp::ClientApp(std::unique_ptr<IGraphicsDevice> device) : GraphicsApp(std::move(device)) {
    SetErrorReporter(this);
    m_windowParams.title = kWindowTitle;
}

ClientApp::~ClientApp() {
    // First, so no pipe thread reaches the application while it is taken apart.
    m_launcherConnection.reset();
    m_objectCacheStores.reset();
    ClientAuxData::Release(m_aux);
    m_aux = nullptr;
    // A report arriving after this object is gone must not call into it.
    if (GetErrorReporter() == static_cast<IErrorReporter*>(this)) {
        SetErrorReporter(nullptr);
    }
}

void ClientApp::SetRunning(bool running) {
    if (!running && m_archiveCacheBusy && m_archiveCacheBusy()) {
        m_stopPostponed = true;
        return;
    }
    m_stopPostponed = false;
    GraphicsApp::SetRunning(running);
}

bool ClientApp::Initialise(const SystemInitParams& params) {
    ClientAuxData::Release(m_aux);
    m_aux = ClientAuxData::Create();
    return GraphicsApp::Initialise(params);
}

bool ClientApp::OnSystemInitParams(const SystemInitParams& params) {
    if (!GraphicsApp::OnSystemInitParams(params)) {
        return false;
    }
    if (RenderDevice_OGL* device = GetRenderDevice(); device && g_systemInfo) {
        std::string renderer, version;
        device->GetDescription(renderer, 3);
        device->GetDescription(version, 4);
        m_machineInfo.FillFromSystemInfo(*g_systemInfo, renderer, version);
    }
    return true;
}

void ClientApp::Shutdown() {
    m_objectCacheStores.reset();
    m_machineInfo.Clear();
    GraphicsApp::Shutdown();
}

bool ClientApp::OnCloseRequest() {
    if (m_launcherConnection && m_launcherConnection->BothPipesOpen()) {
        // The launcher closes the game itself once it has let the player confirm.
        m_launcherConnection->RequestQuit();
        return true;
    }
    return GraphicsApp::OnCloseRequest();
}

void ClientApp::OnWindowGeometryChanged(Window&) { ReportWindowPlacement(); }

void ClientApp::SetMainState(MainState state) {
    const MainState old = m_mainState;
    if (state == old) {
        return;
    }
    Logger::Instance().Printf("Main state %d -> %d", int32_t(old), int32_t(state));
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) {
        (*it)->OnMainStateChange(int32_t(old), int32_t(state));
    }
    m_mainState = state;
}

ServerSelection* ClientApp::CreateServerSelection() {
    if (!m_serverSelection) {
        m_serverSelection =
            std::make_unique<ServerSelection>(this, LaunchAddresses::FromParameters(m_launchParameters));
        RegisterModule(m_serverSelection.get());
    }
    return m_serverSelection.get();
}

bool ClientApp::ConnectLauncher(const LauncherConnection::WaitClock& clock) {
    const uint64_t id = m_launchParameters.LauncherId();
    if (id == 0) {
        return true;
    }
    m_launcherConnection = std::make_unique<LauncherConnection>(this, id);
    m_launcherConnection->Start();
    return m_launcherConnection->WaitForConnection(clock);
}

void ClientApp::RequestQuit() {
    if (m_launcherConnection && m_launcherConnection->BothPipesOpen()) {
        m_launcherConnection->RequestQuit();
    } else {
        SetRunning(false);
    }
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

void ClientApp::StopFromLauncher() {
    // The stop may be postponed behind the archive cache, which the game thread decides.
    RunOnMainThread([](BaseApp* app) { app->SetRunning(false); });
}

void ClientApp::RunOnGameThread(std::function<void()> task) {
    RunOnMainThread([task = std::move(task)](BaseApp*) { task(); });
}

void ClientApp::InstallLauncherMenu(MenuItem root) {
    if (Window* window = GetWindow()) {
        window->RootMenu() = std::move(root);  // the previous menu and its items go
        window->BuildMenu();
    }
}

void ClientApp::SetMenuBarVisible(bool visible) {
    if (Window* window = GetWindow()) {
        window->SetMenuWanted(visible);
    }
}

void ClientApp::BringWindowToFront() {
    if (Window* window = GetWindow()) {
        window->BringToFront();
    }
}

void ClientApp::SetLauncherFolders(const std::string& cacheFolder, const std::string& userFolder) {
    SetCacheFolder(cacheFolder.c_str());
    SetUserFolder(userFolder.c_str());
}

void ClientApp::GetDiskUsage(uint64_t& cacheFolderBytes, uint64_t& userFolderBytes) {
    cacheFolderBytes = FileSystemSQL::TotalCacheFolderBytes.load();
    userFolderBytes = FileSystemSQL::TotalUserFolderBytes.load();
}

void ClientApp::Tick(bool) {
    ++m_ticksRun;
    m_foregroundFpsCap = FpsCapFromPreference(m_foregroundFpsPreference);
    m_backgroundFpsCap = FpsCapFromPreference(m_backgroundFpsPreference);
    if (m_stopPostponed && !(m_archiveCacheBusy && m_archiveCacheBusy())) {
        SetRunning(false);
    }
}

void ClientApp::Render(float, float) {
    ++m_rendersRun;
    RenderDevice_OGL* device = GetRenderDevice();
    if (DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr) {
        main->ClearRenderTargetColour(nullptr, 0.05f, 0.06f, 0.08f, 1.0f);
    }
}

void ClientApp::ReportError(const CrashException& exception) {
    const CallStackRecord& stack = exception.CallStack();
    std::fprintf(stderr, "Client error: %s\n", exception.what());
    (void)stack;
    if (m_launcherConnection) {
        m_launcherConnection->SendErrorReport(1);
    }
}

void ClientApp::ReportErrorObject(const std::exception& exception) {
    std::fprintf(stderr, "Client error: %s\n", exception.what());
    if (m_launcherConnection) {
        m_launcherConnection->SendErrorReport(0);
    }
}

void ClientApp::CreateObjectCacheStores(const char* subFolder, ITextureManager* textures) {
    m_objectCacheStores = std::make_unique<ObjectCacheStores>(subFolder, textures);
}

FileMoveObserver* ClientApp::GetFileMoveObserver() { return FileMoveObserver::Get(); }

}  // namespace mrv
