// Connection choice of the reports and senders.
#include "client/app/ReportConnections.h"

#include "client/app/ClientApp.h"
#include "client/app/ServerSelection.h"
#include "client/protocol/PacketDispatcher.h"

namespace mrv {

std::shared_ptr<ServerConnection> WorldElseLobbyConnection(ClientApp* app)
{
    if (app == nullptr) return nullptr;
    if (ServerSelection* selection = app->GetServerSelection()) {
        if (std::shared_ptr<ServerConnection> connection = selection->GetConnectedServerConnection()) {
            return connection;
        }
    }
    // The selection knows the dispatcher only once it was handed it.
    PacketDispatcher* dispatcher = app->GetPacketDispatcher();
    return dispatcher != nullptr ? dispatcher->GetConnectedConnection() : nullptr;
}

std::shared_ptr<ServerConnection> ConnectedWorldConnection(ClientApp* app)
{
    PacketDispatcher* dispatcher = app != nullptr ? app->GetPacketDispatcher() : nullptr;
    if (dispatcher == nullptr || !dispatcher->World()->IsConnected()) return nullptr;
    return dispatcher->World();
}

}  // namespace mrv
