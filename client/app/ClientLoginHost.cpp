// What the login module reaches of the client: the main state, the connections, the settings
// folder, the launch parameters, the login addresses, the launcher and the console.
#include "client/app/ClientApp.h"
#include "client/app/ServerSelection.h"
#include "client/dev/GameConsole.h"

namespace mrv {

int32_t ClientApp::GetEnvironment() const {
    const ServerEnvironment* environment = m_launchParameters.Environment();
    return environment ? environment->value : -1;
}

std::string ClientApp::GetLaunchText(int32_t index) const {
    return index > 0 ? m_launchParameters.String(uint32_t(index)) : std::string();
}

bool ClientApp::GetLoginAddress(int32_t kind, std::string& host, uint16_t& port) const {
    if (!m_serverSelection) {
        return false;
    }
    const ServerAddressPtr& address =
        kind == LoginModule::kLobbyKind ? m_serverSelection->CurrentLobby() : m_serverSelection->CurrentWorld();
    if (!address || address->host.empty()) {
        return false;
    }
    host = address->host;
    port = address->GetPort();
    return true;
}

void ClientApp::ToggleLoginPort(int32_t kind) {
    if (!m_serverSelection) {
        return;
    }
    const ServerAddressPtr& address =
        kind == LoginModule::kLobbyKind ? m_serverSelection->CurrentLobby() : m_serverSelection->CurrentWorld();
    if (address) {
        address->TogglePort();
    }
}

bool ClientApp::HasWorldFallback() const {
    return m_serverSelection && m_serverSelection->FallbackToPreviousWorld();
}

bool ClientApp::ReturnToPreviousWorld() {
    if (!m_serverSelection) {
        return false;
    }
    const ServerAddressPtr previous = m_serverSelection->PreviousWorld();
    if (!previous || previous->nodeId == -1 || previous->host.empty()) {
        return false;
    }
    return m_serverSelection->SetWorldServer(previous->nodeId, previous->host, previous->port, previous->securePort);
}

void ClientApp::ShowLauncherMenuBar() {
    if (m_launcherConnection) {
        m_launcherConnection->SetMenuBarHidden(false);
    }
}

void ClientApp::ConsoleLine(int32_t type, const std::string& text) {
    if (m_GameConsole) {
        m_GameConsole->Printf(type, "%s", text.c_str());
    }
}

}  // namespace mrv
