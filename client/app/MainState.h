// The client's coarse mode. The numbers are stored, compared and passed to modules as they
// stand, gaps included.
#pragma once

#include <cstdint>

namespace mrv {

enum class MainState : int32_t {
    Start = 0,
    Loading = 1,
    LoginScreen = 10,
    Lobby = 20,
    AccountCreation = 23,
    InWorld = 30,
    Reconnecting = 35,
    ReconnectAccepted = 36,
    WorldSwitch = 37,
    ReturningToLobby = 40,
};

}  // namespace mrv
