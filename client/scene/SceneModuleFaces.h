// What the application calls on the world modules beyond the main-state change: the effect
// list's device-lost flag, the player and NPC lists' re-announcement, the world view's scene
// rebuild.
#pragma once

#include <cstdint>

#include "app/IClientModule.h"

namespace mrv {

// The world-effect list: told when the render device is lost.
class IEffectEntityList : public IClientModule {
public:
    virtual void SetDeviceLost(bool lost) = 0;
};

// The player list: re-announces the state to every listed player and names a player by index.
class IPlayerEntityList : public IClientModule {
public:
    virtual void ResendMainState(int32_t state) = 0;
    // The player's name at the index, null or empty when there is none.
    virtual const char* PlayerName(int32_t index) const = 0;
};

// The NPC list: re-announces the state to every listed NPC.
class INpcEntityList : public IClientModule {
public:
    virtual void ResendMainState(int32_t state) = 0;
};

class IWorldViewModule : public IClientModule {
public:
    // Re-creates the current world scene after a device loss.
    virtual void RebuildScene() = 0;
};

}  // namespace mrv
