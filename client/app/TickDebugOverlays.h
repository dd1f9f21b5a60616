// The debug overlays as the game client reaches them; start-up makes them after the game client.
#pragma once

#include <cstdint>
#include <memory>

#include "client/app/ClientNeighbours.h"
#include "client/dev/overlays/DebugOverlays.h"

namespace mrv {

class TickDebugOverlays final : public IDebugOverlays {
public:
    explicit TickDebugOverlays(const std::shared_ptr<DebugOverlays>& overlays) : m_overlays(overlays) {}

    void TickAll(uint64_t nowMs) override
    {
        if (m_overlays) m_overlays->TickAll(nowMs);
    }

private:
    const std::shared_ptr<DebugOverlays>& m_overlays;
};

}  // namespace mrv
