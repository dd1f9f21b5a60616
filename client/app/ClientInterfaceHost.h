// What the interface runtime reaches of the application: main state, language, connections,
// defaults, the screen renderer, the back buffer and scaler, the world marker, and what its
// per-tick update reads and drives (input, tick clock, launcher, console, dispatcher, changes).
#pragma once

#include "client/ui/InterfaceManager.h"

namespace mrv {

class ClientApp;

class ClientInterfaceHost final : public IInterfaceHost {
public:
    explicit ClientInterfaceHost(ClientApp& app) : m_app(app) {}

    int32_t MainState() const override;
    int32_t LanguageIndex() const override;
    std::shared_ptr<ServerConnection> OpConnection() const override;
    std::shared_ptr<ServerConnection> WorldConnection() const override;
    const ClientDefaults* ObjectDefaults() const override;
    int32_t KeyedChangeCount() const override;
    ScreenRenderer* Screen() const override;
    bool BackBufferSize(int32_t& width, int32_t& height) const override;
    const UiScaler* Scaler() const override;
    // The kind-1405 components are walked (and place the overlays) only while these show.
    bool DeveloperDisplay() const override;
    Window* LayoutWindow() const override;
    MarkerEntityList* Markers() const override;
    MinimapModule* Minimap() const override;
    IScriptRunner* Scripts() const override;
    int32_t LocalPlayerLevel() const override;

    // The game client's captures and the input stack's pointers.
    MouseCapture* Mouse() const override;
    KeyboardCapture* Keyboard() const override;
    ControllerCapture* Controller() const override;
    int32_t TouchCount() const override;
    uint32_t TickCount() const override;
    bool DefinitionsReady() const override;
    void ResumeNormalTicks() override;
    void SendMenuItems() override;
    void UpdateNpcIcons() override;
    // The console's step of the tick (at most one queued line); nothing without a console.
    void ConsoleTick() override;
    bool ConsoleOpen() const override;
    // The option menu, which the walk files component options into.
    IInterfaceMenu* Menu() const override;
    bool DispatcherHeld() const override;
    const ChangeTracker* ChangeLog() const override;
    bool FreeCameraOn() const override;
    // A mouse-blocking component under the pointer ends the world map's press or drag.
    void ResetWorldMapPointer() override;

private:
    ClientApp& m_app;
};

}  // namespace mrv
