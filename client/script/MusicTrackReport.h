// Client packet 6: the sound id of a music track that has ended or was stopped.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

class ServerConnection;

// Queues client packet 6 (4 bytes: the id, big-endian) on the connection; nothing without one.
void SendMusicTrackReport(const std::shared_ptr<ServerConnection>& connection, int32_t id);

}  // namespace mrv
