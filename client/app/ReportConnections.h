// The connections the client's reports and senders go out on.
#pragma once

#include <memory>

#include "client/protocol/ServerConnection.h"

namespace mrv {

class ClientApp;

// The world connection when its socket is connected, else the lobby connection when its
// socket is; null otherwise (also without an application or its dispatcher).
std::shared_ptr<ServerConnection> WorldElseLobbyConnection(ClientApp* app);
// The world connection while its socket is connected; null otherwise.
std::shared_ptr<ServerConnection> ConnectedWorldConnection(ClientApp* app);

}  // namespace mrv
