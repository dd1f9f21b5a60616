// The world-loading overlay's state changes and its loading messages.
#include "client/scene/WorldLoadingModule.h"

#include <array>

namespace mrv {

namespace {

constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kInWorld = 30;
constexpr int32_t kWorldSwitch = 37;
// Status values above this are replaced by the loading status when the overlay is shown.
constexpr int32_t kLastKeptStatus = 4;

constexpr std::array<const char*, 7> kLoadingMessages = {
    "Loading - please wait.",
    "Ladevorgang - bitte warte.",
    "Chargement en cours. Veuillez patienter.",
    "Carregando. Aguarde.",
    "",
    "",
    "Cargando. Por favor, espera.",
};

}  // namespace

const char* WorldLoadingModule::LoadingMessage(int32_t languageIndex)
{
    if (languageIndex < 0 || size_t(languageIndex) >= kLoadingMessages.size()) return kLoadingMessages[0];
    return kLoadingMessages[size_t(languageIndex)];
}

void WorldLoadingModule::OnMainStateChange(int32_t oldState, int32_t newState)
{
    if (newState == kLoginScreen || newState == kLobby) {
        m_overlayShown = 0;
        return;
    }
    const bool entering = newState == kInWorld && (oldState == kLoginScreen || oldState == kLobby);
    if (!entering && newState != kWorldSwitch) return;
    m_overlayShown = 1;
    m_readyReceived = 0;
    if (m_status == kNoStatus || m_status > kLastKeptStatus) {
        m_status = kLoadingStatus;
        m_statusText = LoadingMessage(m_languageIndex ? m_languageIndex() : 0);
    }
}

}  // namespace mrv
