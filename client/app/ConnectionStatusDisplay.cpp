#include "client/app/ConnectionStatusDisplay.h"

#include <cstdio>

#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"

namespace mrv {

ConnectionStatusDisplay::ConnectionStatusDisplay(DebugOverlays* overlays, const PacketDispatcher* dispatcher)
    : m_overlays(overlays), m_dispatcher(dispatcher) {
    m_x = 0;
    m_y = 128;
    m_period = 60;
    m_padding = 10;
    m_scaleX = 1;
    m_scaleY = 1;
    m_flags = 0;
    m_typeCode = kTypeCode;
    m_width = 128.0f;
    m_lines.reserve(4);
}

std::string ConnectionStatusDisplay::FormatBytes(int64_t bytes) {
    char text[64];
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
    std::vector<std::string> lines;
    const ServerConnection* game = dispatcher ? dispatcher->World().get() : nullptr;
    const ServerConnection* lobby = dispatcher ? dispatcher->Lobby().get() : nullptr;
    const auto state = [](const ServerConnection* c) {
        return c != nullptr && c->IsConnecting() ? "Connecting" : "Disconnected";
    };
    const auto bytes = [](const ServerConnection* c, bool sent) {
        return FormatBytes(c == nullptr ? 0 : sent ? c->BytesSent() : c->m_bytesReceived);
    };
    char line[160];
    std::snprintf(line, sizeof line, "Game : %s", state(game));
    lines.emplace_back(line);
    std::snprintf(line, sizeof line, "Lobby : %s", state(lobby));
    lines.emplace_back(line);
    std::snprintf(line, sizeof line, "Game : Sent: %s Rec: %s", bytes(game, true).c_str(), bytes(game, false).c_str());
    lines.emplace_back(line);
    std::snprintf(line, sizeof line, "Lobby : Sent: %s Rec: %s", bytes(lobby, true).c_str(),
                  bytes(lobby, false).c_str());
    lines.emplace_back(line);
    return lines;
}

}  // namespace mrv
