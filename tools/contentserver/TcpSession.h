// One TCP connection of the content protocol, from accept to close: the handshake and its
// status, the client frames, and the replies cut into chunks, with the faults asked for.
#pragma once

#include <atomic>
#include <cstdint>

#include "ContentFolder.h"
#include "ServerLog.h"
#include "ServerOptions.h"

namespace mrv::contentserver {

struct ServerContext {
    ServerOptions& options;
    const ContentFolder& folder;
    ServerLog& log;
    // Raised by each SIGUSR1: every request held so far is answered.
    std::atomic<uint32_t> releases{0};
};

// Serves the accepted descriptor until either side closes it; takes ownership of fd.
void ServeConnection(int fd, bool secure, int id, ServerContext& context);

}  // namespace mrv::contentserver
