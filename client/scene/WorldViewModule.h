// The world view's loaded area: the square of tiles around the player whose map squares are
// loaded, which the per-tile modules keep their entries inside.
#pragma once

#include <cstdint>

#include "client/scene/SceneModuleFaces.h"

namespace mrv {

// A map square's cell of scenery; made with the map squares.
struct LocCell;

class WorldViewModule final : public IWorldViewModule {
public:
    int32_t BaseX() const { return m_baseX; }
    int32_t BaseZ() const { return m_baseZ; }
    int32_t Size() const { return m_size; }
    void SetLoadedArea(int32_t baseX, int32_t baseZ, int32_t size)
    {
        m_baseX = baseX;
        m_baseZ = baseZ;
        m_size = size;
    }

    // The scenery cell of a tile in the loaded area's squares; none while no square is loaded.
    const LocCell* FindLocCell(int32_t tileX, int32_t tileZ) const;

    // Set by a completed login; the client object consumes it.
    void SetResendFlag() { m_resendPending = true; }
    bool TakeResendFlag()
    {
        const bool pending = m_resendPending;
        m_resendPending = false;
        return pending;
    }

    void OnMainStateChange(int32_t, int32_t) override {}
    // The world scene is made by the world manager; until it exists there is none to rebuild.
    void RebuildScene() override {}

    // After a texture change: the hold counters restart and the hold flag follows them.
    void ReevaluateHold()
    {
        holdCounterA = 0;
        holdCounterB = holdCounterB < 0 ? holdCounterB : 0;
        if (holdFlag && holdCounterC <= 0) {
            holdFlag = false;
            holdCounterD = 0;
        } else if (!holdFlag && holdCounterE > 0) {
            holdFlag = true;
        }
    }

    bool holdFlag = false;
    int32_t holdCounterA = 0;
    int32_t holdCounterB = 0;
    int32_t holdCounterC = 0;
    int32_t holdCounterD = 0;
    int32_t holdCounterE = 0;

private:
    int32_t m_baseX = 0;
    int32_t m_baseZ = 0;
    int32_t m_size = 0;
    bool m_resendPending = false;
};

}  // namespace mrv
