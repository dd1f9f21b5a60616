// The world marker's target as the option menu or the server last set it.
#pragma once

#include <cstdint>

#include "app/IClientModule.h"

namespace mrv {

struct MarkerTargetState final : public IClientModule {
    void OnMainStateChange(int32_t, int32_t) override {}

    int32_t targetX = 0;
    int32_t targetZ = 0;
    // The server's keyed value set the target (the option menu clears it).
    bool setByServer = false;
};

}  // namespace mrv
