// The client application object.
#include "client/app/ClientApp.h"

#include <cstdio>
#include <string>

#include "core/container/Packet.h"
#include "core/crash/CrashException.h"
#include "core/system/SystemInfo.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/RenderDevice_OGL.h"
#include "storage/FileMoveObserver.h"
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
    if (m_launcher) {
        // The launcher closes the game itself once it has let the player confirm.
        static const uint8_t kCloseRequest[] = {2};
        if (m_launcher->SendLauncherMessage(kCloseRequest, sizeof(kCloseRequest))) {
            return true;
        }
    }
    return GraphicsApp::OnCloseRequest();
}

void ClientApp::OnWindowGeometryChanged(Window& window) {
    if (!m_launcher) {
        return;
    }
    PacketT placement;
    window.SaveContentRect(placement);
    int32_t x = 0, y = 0;
    window.GetContentCentre(x, y);
    PacketT message(placement.Size() + 8);
    message.WriteBytes(placement.Data(), placement.Size());
    message.WriteI32(x);
    message.WriteI32(y);
    m_launcher->SendLauncherMessage(message.Data(), message.Size());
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

void ClientApp::SendLauncherNotice(uint8_t value) {
    if (m_launcher) {
        m_launcher->SendLauncherMessage(&value, 1);
    }
}

void ClientApp::ReportError(const CrashException& exception) {
    const CallStackRecord& stack = exception.CallStack();
    std::fprintf(stderr, "Client error: %s\n", exception.what());
    (void)stack;
    SendLauncherNotice(1);
}

void ClientApp::ReportErrorObject(const std::exception& exception) {
    std::fprintf(stderr, "Client error: %s\n", exception.what());
    SendLauncherNotice(0);
}

void ClientApp::CreateObjectCacheStores(const char* subFolder, ITextureManager* textures) {
    m_objectCacheStores = std::make_unique<ObjectCacheStores>(subFolder, textures);
}

FileMoveObserver* ClientApp::GetFileMoveObserver() { return FileMoveObserver::Get(); }

}  // namespace mrv
