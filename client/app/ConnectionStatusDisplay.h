// The application's debug panel of the two game connections: their state and the bytes sent
// and received on each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/dev/DebugOverlays.h"

namespace mrv {

class PacketDispatcher;

class ConnectionStatusDisplay final : public DebugDisplay {
public:
    static constexpr int32_t kTypeCode = 19;

    ConnectionStatusDisplay(DebugOverlays* overlays, const PacketDispatcher* dispatcher);

    // "Game : …" and "Lobby : …" state lines, then their byte lines.
    std::vector<std::string> Lines() const override;
    // "%d bytes" below a kilobyte, "%.3fKB" below a megabyte, else "%.3fMB".
    static std::string FormatBytes(int64_t bytes);

    DebugOverlays* Overlays() const { return m_overlays; }

private:
    DebugOverlays* m_overlays;
    const PacketDispatcher* m_dispatcher;
    std::vector<std::string> m_lines;
};

}  // namespace mrv
