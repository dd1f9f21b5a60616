// The client application's game client object and small client modules, made when the game
// starts, the error page of a fatal game error and the language change request.
#include "client/app/ClientApp.h"

#include "app/system/Clipboard.h"
#include "client/app/ChangeTracker.h"
#include "client/app/ClientAppTickHost.h"
#include "client/app/ClientUid.h"
#include "client/app/ErrorPage.h"
#include "client/app/GameClient.h"
#include "client/app/PhraseSearch.h"
#include "client/app/ServerSlotTable.h"
#include "client/app/SocialLists.h"
#include "core/log/Logger.h"
#include "ui/LoadingScreen.h"

namespace mrv {

namespace {
// The error pages' base address.
constexpr uint32_t kParamErrorPageBase = 40;
}  // namespace

void ClientApp::CreateClientModules() {
    if (m_GameClient) {
        return;
    }
    m_TickHost = std::make_unique<ClientAppTickHost>(*this);
    m_ChangeTracker = std::make_unique<ChangeTracker>();
    m_SocialLists = std::make_unique<SocialLists>(m_launchParameters.Game());
    m_ServerSlotTable = std::make_unique<ServerSlotTable>(m_ChangeTracker.get());
    m_PhraseSearch = std::make_unique<PhraseSearch>(nullptr);

    GameClientSetup setup;
    setup.host = m_TickHost.get();
    setup.touchHost = m_TickHost.get();
    setup.input = &m_input;
    setup.layer = &m_inputLayer;
    setup.scaler = &m_UiScaler;
    setup.settingsFolder = SettingsFolder();
    setup.modules.changes = m_ChangeTracker.get();
    setup.modules.social = m_SocialLists.get();
    setup.modules.phraseSearch = m_PhraseSearch.get();
    setup.modules.serverSelection = m_serverSelection.get();
    setup.modules.launcher = m_launcherConnection.get();
    auto client = std::make_unique<GameClient>(setup);
    m_GameClientObject = client.get();
    m_GameClient = std::move(client);

    RegisterModule(m_GameClient.get());
    RegisterModule(m_SocialLists.get());
    RegisterModule(m_ServerSlotTable.get());
    RegisterModule(m_ChangeTracker.get());
    m_PlayerTable = std::make_unique<PlayerTable>(SettingsFolder());
}

void ClientApp::DestroyLoadingScreen() { m_LoadingScreen.reset(); }

void ClientApp::SetCurrentLanguage(const LanguageRecord* language) {
    if (language == nullptr) {
        return;
    }
    m_Language = language;
    m_launchParameters.SetLanguage(language);
}

void ClientApp::RequestLanguageChange(int32_t languageIndex) {
    if (m_GameClientObject != nullptr) {
        m_GameClientObject->RequestLanguageChange(languageIndex);
    }
}

void ClientApp::ShowErrorPage(const std::string& code, bool onlyWhenRunning) {
    if (m_stopPostponed || m_StopRequested || m_ErrorPageShown) {
        return;
    }
    if (onlyWhenRunning && !IsRunning()) {
        return;
    }
    m_ErrorPageShown = true;
    const std::string url = ErrorPageUrl(m_launchParameters.String(kParamErrorPageBase), m_WebHost, code);
    if (!OpenUrl(url)) {
        Logger::Instance().Printf("The error page %s could not be opened", url.c_str());
    }
    SetRunning(false);
}

}  // namespace mrv
