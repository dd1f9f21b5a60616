// The client application: the process's application object. It owns the client's subsystems,
// the launch parameters, the main state with the modules that follow it, the server selection
// and the launcher connection; reports errors for the whole process, turns its preferences into
// frame-rate caps every tick and handles the console key.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/GraphicsApp.h"
#include "app/IClientModule.h"
#include "app/input/Input.h"
#include "client/app/ClientAuxData.h"
#include "client/app/GraphicsDevice_OGL.h"
#include "client/app/LaunchParameters.h"
#include "client/app/LauncherConnection.h"
#include "client/app/MainState.h"
#include "core/crash/ErrorReporter.h"
#include "core/system/MachineInfoBlock.h"

namespace mrv {

class ITextureManager;
class ObjectCacheStores;
class FileMoveObserver;
class ServerSelection;
class ClientApp;

// The Input the view delivers to: the console key 7331 is the client's own.
class ClientInput final : public Input {
public:
    static constexpr int kConsoleKey = 7331;

    explicit ClientInput(ClientApp* app) : m_app(app) {}
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void OnChar(int codeUnit) override;
    bool IsConsoleKeyHeld() const { return m_consoleKeyHeld.load(); }

private:
    ClientApp* m_app;
    std::atomic<bool> m_consoleKeyHeld{false};
};

class ClientApp : public GraphicsApp, public IErrorReporter, public ILauncherConnectionOwner {
public:
    static constexpr uint32_t kNoCapPreference = 300;
    static constexpr const char* kWindowTitle = "Morvath";

    explicit ClientApp(const GraphicsDeviceOptions& options = {});
    // With a given device (tests).
    explicit ClientApp(std::unique_ptr<IGraphicsDevice> device);
    ~ClientApp() override;

    // A preference of 300 or more is no cap (0).
    static uint32_t FpsCapFromPreference(uint32_t preference) { return preference >= kNoCapPreference ? 0 : preference; }

    // BaseApp / GraphicsApp
    void SetRunning(bool running) override;
    bool Initialise(const SystemInitParams& params) override;
    void Shutdown() override;
    bool OnSystemInitParams(const SystemInitParams& params) override;
    Input* GetInput() override { return &m_input; }
    bool OnCloseRequest() override;
    void OnWindowGeometryChanged(Window& window) override;
    void Tick(bool isLast) override;
    void Render(float frameSeconds, float clockSeconds) override;
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}

    // IErrorReporter
    void ReportError(const CrashException& exception) override;
    void ReportErrorObject(const std::exception& exception) override;

    // Preferences the caps are written from every tick (the preferences subsystem sets them).
    void SetFpsPreferences(uint32_t foreground, uint32_t background) {
        m_foregroundFpsPreference = foreground;
        m_backgroundFpsPreference = background;
    }
    // Whether the console key may open the console.
    void SetConsoleAllowed(bool allowed) { m_consoleAllowed = allowed; }
    bool IsConsoleAllowed() const { return m_consoleAllowed; }
    // Runs on the main thread when the console key was pressed.
    void ToggleConsole() { ++m_consoleToggles; }
    uint32_t ConsoleToggleCount() const { return m_consoleToggles; }

    // While this answers true a stop is postponed to a later tick (the archive cache writes).
    void SetArchiveCacheBusyPredicate(std::function<bool()> busy) { m_archiveCacheBusy = std::move(busy); }
    bool IsStopPostponed() const { return m_stopPostponed; }

    // The main state: the only setter notifies every module, last registered first, while the
    // field still holds the old state; setting the current state notifies nobody.
    MainState GetMainState() const { return m_mainState; }
    void SetMainState(MainState state);
    // Appends a module to the notification list (the list does not own it).
    void RegisterModule(IClientModule* module) { m_modules.push_back(module); }
    const std::vector<IClientModule*>& Modules() const { return m_modules; }

    LaunchParameters& GetLaunchParameters() { return m_launchParameters; }
    const LaunchParameters& GetLaunchParameters() const { return m_launchParameters; }
    // Builds the four launch addresses and the server selection from the launch parameters
    // and appends it to the module list.
    ServerSelection* CreateServerSelection();
    ServerSelection* GetServerSelection() const { return m_serverSelection.get(); }

    // With a launcher id: opens the launcher connection, starts both pipes and waits for the
    // hello reply. True when connected or when there is no launcher id.
    bool ConnectLauncher(const LauncherConnection::WaitClock& clock = LauncherConnection::WaitClock::Steady());
    LauncherConnection* GetLauncherConnection() const { return m_launcherConnection.get(); }
    // The launcher's leave to quit when both pipes are open, else a stop.
    void RequestQuit();
    // The window's content rectangle and centre to the launcher.
    void ReportWindowPlacement();

    // ILauncherConnectionOwner
    void StopFromLauncher() override;
    void RunOnGameThread(std::function<void()> task) override;
    WindowInitParams& LauncherWindowParams() override { return m_windowParams; }
    bool HasLauncherWindow() override { return GetWindow() != nullptr; }
    void InstallLauncherMenu(MenuItem root) override;
    void SetMenuBarVisible(bool visible) override;
    void BringWindowToFront() override;
    void SetLauncherFolders(const std::string& cacheFolder, const std::string& userFolder) override;
    void GetDiskUsage(uint64_t& cacheFolderBytes, uint64_t& userFolderBytes) override;

    // Made by the client's subsystem build step after the other interface modules.
    void CreateObjectCacheStores(const char* subFolder, ITextureManager* textures);
    ObjectCacheStores* GetObjectCacheStores() const { return m_objectCacheStores.get(); }
    // The launcher connection publishes itself as the process's file-move observer.
    static FileMoveObserver* GetFileMoveObserver();

    ClientAuxData* AuxData() const { return m_aux; }
    const MachineInfoBlock& GetMachineInfo() const { return m_machineInfo; }
    uint64_t TickCount() const { return m_ticksRun; }
    uint64_t RenderCount() const { return m_rendersRun; }

private:
    ClientInput m_input{this};
    ClientAuxData* m_aux = nullptr;
    MachineInfoBlock m_machineInfo;
    uint32_t m_foregroundFpsPreference = 60;
    uint32_t m_backgroundFpsPreference = 30;
    bool m_consoleAllowed = true;
    uint32_t m_consoleToggles = 0;
    std::function<bool()> m_archiveCacheBusy;
    bool m_stopPostponed = false;
    MainState m_mainState = MainState::Start;
    std::vector<IClientModule*> m_modules;
    LaunchParameters m_launchParameters;
    std::unique_ptr<ServerSelection> m_serverSelection;
    std::unique_ptr<LauncherConnection> m_launcherConnection;
    std::unique_ptr<ObjectCacheStores> m_objectCacheStores;
    uint64_t m_ticksRun = 0;
    uint64_t m_rendersRun = 0;
};

}  // namespace mrv
