// A scenery change request: what the server asked to add, change or remove on one tile,
// queued until the world tick applies it and remembered per placement.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

// Models and recolours a request brings with it.
struct LocCustomisation {
    int32_t serial = 0;
};

struct LocRequest {
    int32_t level = -1;
    int32_t x = 0;
    int32_t z = 0;
    bool pending = false;
    int32_t locId = -1;
    int32_t animationId = -1;
    std::shared_ptr<LocCustomisation> customisation;

    // The cleared state: level -1, tile 0 0, flag clear, both indexes -1, no handle.
    void Reset()
    {
        level = -1;
        x = 0;
        z = 0;
        pending = false;
        locId = -1;
        animationId = -1;
        customisation.reset();
    }
};

}  // namespace mrv
