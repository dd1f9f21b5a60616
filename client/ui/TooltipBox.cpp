#include "client/ui/TooltipBox.h"

namespace mrv {

namespace {
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kInWorld = 30;
constexpr int32_t kWorldSwitch = 37;
}  // namespace

TooltipBox::TooltipBox(ClientApp* app, SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D,
                       FontRegistry* fonts)
    : m_app(app), m_renderer(renderer), m_store(store), m_draw2D(draw2D), m_fonts(fonts) {
    Register(kDeviceGroupDefault);
}

TooltipBox::~TooltipBox() { Unregister(); }

void TooltipBox::OnMainStateChange(int32_t oldState, int32_t newState) {
    if (newState == kLoginScreen || newState == kLobby) {
        m_shown = false;
    }
    const bool enteringWorld = newState == kInWorld && (oldState == kLoginScreen || oldState == kLobby);
    if (newState == kWorldSwitch || enteringWorld) {
        m_shown = true;
        m_active = true;
        if (m_kind < 0 || m_kind > 4) {
            m_kind = kLanguageKind;
            m_text = m_languageText;
        }
    }
}

}  // namespace mrv
