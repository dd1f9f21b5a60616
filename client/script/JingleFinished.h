// The client packet that tells the server a jingle has ended.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

class ServerConnection;

// Queues client packet 6 (4 bytes: the id, big-endian) on the connection; nothing without one.
void SendJingleFinished(const std::shared_ptr<ServerConnection>& connection, int32_t id);

}  // namespace mrv
