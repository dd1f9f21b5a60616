// The interface of the client modules that follow the application's main state. The state is
// a plain 32-bit number here, so modules below the client application can follow it too.
#pragma once

#include <cstdint>

namespace mrv {

class IClientModule {
public:
    virtual ~IClientModule() = default;
    // Told before the new state is stored, so the application still reads oldState. An equal
    // pair re-announces the current state: rebuild what belongs to it, keep what is held.
    virtual void OnMainStateChange(int32_t oldState, int32_t newState) = 0;
};

}  // namespace mrv
