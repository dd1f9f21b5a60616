// What the direct-login test programs give the application they test: a console and a login
// module, without the game start that makes them.
#pragma once

#include <memory>

#include "client/app/ClientApp.h"
#include "client/dev/GameConsole.h"

namespace mrv {

class ClientAppTestAccess {
public:
    static void Give(ClientApp& app) {
        app.m_GameConsole = std::make_unique<GameConsole>(&app);
        app.m_LoginModule = std::make_unique<LoginModule>(app);
    }
};

}  // namespace mrv
