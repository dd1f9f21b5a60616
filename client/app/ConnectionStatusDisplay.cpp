/*
 * Builds the text of a debug panel from the state of two server connections. Lines() asks the
 * dispatcher for both on each call and stores nothing between calls, so a missing dispatcher or
 * connection simply reads as "Disconnected". Byte counts go through FormatBytes on their way into
 * a line.
 */
#include "client/app/ConnectionStatusDisplay.h"

#include <cstdio>

#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"

namespace mrv {

ConnectionStatusDisplay::ConnectionStatusDisplay(DebugOverlays* overlays, const PacketDispatcher* dispatcher)
    : DebugDisplay(overlays, kTypeCode, false), m_overlays(overlays), m_dispatcher(dispatcher) {
    m_lines.reserve(4);
}

std::string ConnectionStatusDisplay::FormatBytes(int64_t bytes) {
    char text[64];
    // Units step by 1024: 1023 gives "1023 bytes", 1536 gives "1.500KB" and 1048576 gives
    // "1.000MB". The cast to int loses nothing for counts from 0 to 1023.
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.3fKB", double(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.3fMB", double(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

std::vector<std::string> ConnectionStatusDisplay::Lines() const {
    const PacketDispatcher* dispatcher = m_dispatcher;
    const ServerConnection* game = dispatcher ? dispatcher->World().get() : nullptr;
    const ServerConnection* lobby = dispatcher ? dispatcher->Lobby().get() : nullptr;
    // A connected socket shows what moved over it; otherwise the state it is in.
    const auto line = [](const char* name, const ServerConnection* c) {
        char text[160];
        if (c != nullptr && c->IsConnected()) {
            // The strings FormatBytes returns are temporaries that live until this statement ends,
            // so their c_str() pointers stay valid throughout the snprintf call.
            std::snprintf(text, sizeof text, "%s : Sent: %s Rec: %s", name, FormatBytes(c->BytesSent()).c_str(),
                          FormatBytes(c->m_bytesReceived).c_str());
        } else {
            std::snprintf(text, sizeof text, "%s : %s", name,
                          c != nullptr && c->IsConnecting() ? "Connecting" : "Disconnected");
        }
        return std::string(text);
    };
    std::vector<std::string> lines;
    lines.push_back(line("Game", game));
    if (game == nullptr || !game->IsConnected()) {
        lines.push_back(line("Lobby", lobby));
    }
    return lines;
}

}  // namespace mrv
