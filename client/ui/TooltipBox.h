// The tooltip box: follows the main state and, as a render-device listener of group 1, the
// device's loss and reset. It keeps the scene renderer, the archive store, the application's
// 2-D drawing record and the font registry it draws with.
#pragma once

#include <cstdint>
#include <string>

#include "app/IClientModule.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class ClientApp;
class SceneRenderer;
class ArchiveStore;
struct Draw2DRecord;
class FontRegistry;

class TooltipBox final : public IClientModule, public IDeviceListener {
public:
    static constexpr int32_t kLanguageKind = 5;

    TooltipBox(ClientApp* app, SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D,
               FontRegistry* fonts);
    ~TooltipBox() override;

    // Hidden on the login screen and in the lobby; shown with the language's text (kind 5,
    // unless one of kinds 0 to 4 is up) on a world switch or on entering the world from them.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    // No device objects are held yet: the drawing resources come with the font registry.
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}

    int32_t Kind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    bool Shown() const { return m_shown; }
    bool Active() const { return m_active; }
    const std::string& Text() const { return m_text; }
    // The current language's tooltip text, set on a language change.
    void SetLanguageText(std::string text) { m_languageText = std::move(text); }
    SceneRenderer* Renderer() const { return m_renderer; }
    ArchiveStore* Store() const { return m_store; }
    Draw2DRecord* Draw2D() const { return m_draw2D; }
    FontRegistry* Fonts() const { return m_fonts; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    SceneRenderer* m_renderer;
    ArchiveStore* m_store;
    Draw2DRecord* m_draw2D;
    FontRegistry* m_fonts;
    std::string m_text;
    std::string m_languageText;
    int32_t m_kind = -1;
    bool m_shown = false;
    bool m_active = false;
};

}  // namespace mrv
