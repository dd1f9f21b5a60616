// The application's debug panel of the two game connections: the bytes sent and received on a
// connected one, else the state its socket is in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/dev/overlays/DebugOverlays.h"

namespace mrv {

class PacketDispatcher;

class ConnectionStatusDisplay final : public DebugDisplay {
public:
    static constexpr int32_t kTypeCode = 19;

    ConnectionStatusDisplay(DebugOverlays* overlays, const PacketDispatcher* dispatcher);

    // The "Game : …" line, then the "Lobby : …" line while the world connection is not connected:
    // "Sent: … Rec: …" when connected, else "Connecting" or "Disconnected".
    std::vector<std::string> Lines() const;
    // "%d bytes" below a kilobyte, "%.3fKB" below a megabyte, else "%.3fMB".
    static std::string FormatBytes(int64_t bytes);

    DebugOverlays* Overlays() const { return m_overlays; }

private:
    DebugOverlays* m_overlays;
    const PacketDispatcher* m_dispatcher;
    std::vector<std::string> m_lines;
};

}  // namespace mrv
