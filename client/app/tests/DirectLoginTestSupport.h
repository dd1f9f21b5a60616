// What the direct-login test programs give the application they test: a console, a login
// module and the client object with its "directlogin" table, without the game start that
// makes them.
#pragma once

#include <memory>

#include "client/app/ClientApp.h"
#include "client/app/ClientAppTickHost.h"
#include "client/app/GameClient.h"
#include "client/dev/console/GameConsole.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct AccessTag {};
}  // namespace

template <>
class ClientAppTestAccessT<AccessTag> {
public:
    static void Give(ClientApp& app) {
        app.m_GameConsole = std::make_unique<GameConsole>(app.GetGameConsoleHost());
        app.m_LoginModule = std::make_unique<LoginModule>(app);
        // As CreateSubsystems makes it.
        app.m_TickHost = std::make_unique<ClientAppTickHost>(app);
        GameClientSetup setup;
        setup.host = app.m_TickHost.get();
        setup.touchHost = app.m_TickHost.get();
        setup.input = &app.m_input;
        setup.layer = &app.m_inputLayer;
        setup.scaler = &app.m_UiScaler;
        setup.settingsFolder = app.SettingsFolder();
        auto client = std::make_unique<GameClient>(setup);
        app.m_GameClientObject = client.get();
        app.m_GameClient = std::move(client);
    }
};
namespace {
using ClientAppTestAccess = ClientAppTestAccessT<AccessTag>;
}  // namespace

}  // namespace mrv
