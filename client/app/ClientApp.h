// The client application: the process's application object. It owns the client's subsystems,
// reports errors for the whole process, turns its preferences into frame-rate caps every tick
// and handles the console key.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/GraphicsApp.h"
#include "app/input/Input.h"
#include "client/app/ClientAuxData.h"
#include "client/app/GraphicsDevice_OGL.h"
#include "core/crash/ErrorReporter.h"
#include "core/system/MachineInfoBlock.h"

namespace mrv {

class ILauncherMessageSink;
class ITextureManager;
class ObjectCacheStores;
class FileMoveObserver;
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

class ClientApp : public GraphicsApp, public IErrorReporter {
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

    // The launcher connection's message sink; null without a launcher.
    void SetLauncherConnection(ILauncherMessageSink* launcher) { m_launcher = launcher; }
    ILauncherMessageSink* LauncherConnection() const { return m_launcher; }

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
    void SendLauncherNotice(uint8_t value);

    ClientInput m_input{this};
    ClientAuxData* m_aux = nullptr;
    MachineInfoBlock m_machineInfo;
    uint32_t m_foregroundFpsPreference = 60;
    uint32_t m_backgroundFpsPreference = 30;
    bool m_consoleAllowed = true;
    uint32_t m_consoleToggles = 0;
    std::function<bool()> m_archiveCacheBusy;
    bool m_stopPostponed = false;
    ILauncherMessageSink* m_launcher = nullptr;
    std::unique_ptr<ObjectCacheStores> m_objectCacheStores;
    uint64_t m_ticksRun = 0;
    uint64_t m_rendersRun = 0;
};

}  // namespace mrv
