// What the direct-login test programs give the application they test: a console and a login
// module, without the game start that makes them.
#pragma once

#include <memory>

#include "client/app/ClientApp.h"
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
    }
};
namespace {
using ClientAppTestAccess = ClientAppTestAccessT<AccessTag>;
}  // namespace

}  // namespace mrv
