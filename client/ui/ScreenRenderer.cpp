#include "client/ui/ScreenRenderer.h"

#include "client/ui/InterfaceManager.h"

namespace mrv {

namespace {
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kWorld = 30;
constexpr int32_t kWorldSwitch = 37;
constexpr int32_t kLoading = 40;
}  // namespace

ScreenRenderer::ScreenRenderer(ClientApp* app, SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D,
                               FontRegistry* fonts, int32_t (*languageIndex)(const ClientApp*))
    : m_app(app), m_tooltip(renderer, store, draw2D, fonts), m_languageIndex(languageIndex)
{
}

void ScreenRenderer::OnMainStateChange(int32_t oldState, int32_t newState)
{
    if (newState == kLoginScreen || newState == kLobby) m_loadingMessageShown = false;
    if (newState == kWorldSwitch || (newState == kWorld && (oldState == kLoginScreen || oldState == kLobby))) {
        m_loadingMessageShown = true;
        m_worldReadySignal = false;
        const int32_t language = m_languageIndex != nullptr ? m_languageIndex(m_app) : 0;
        SetStatus(InterfaceManager::StatusText(kLoading, language), kLoadingKind);
    }
}

bool ScreenRenderer::SetStatus(std::string_view text, int32_t kind)
{
    if (m_statusKind != kNoKind && m_statusKind < kind) return false;
    m_statusKind = kind;
    m_tooltip.SetText(text);
    return true;
}

void ScreenRenderer::ClearStatus(int32_t kind)
{
    if (m_statusKind != kind) return;
    m_statusKind = kNoKind;
    m_tooltip.SetText({});
}

}  // namespace mrv
