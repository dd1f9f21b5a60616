// What the application calls on the world modules it owns (the entity lists, the world view
// and the client object) when it re-announces the main state, loses the render device or
// resets input. The modules implement these when they are built.
#pragma once

#include <cstdint>
#include <string>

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

class IGameClient : public IClientModule {
public:
    // The per-tick state machine once the game has started.
    virtual void Update(int32_t tickCount, int32_t frameCount, bool lastTick) = 0;
    // Clears the held input bytes and the pooled input listeners.
    virtual void ResetHeldInput() = 0;
};

// The local player's world-login record: the own name and the index in the player list.
struct LocalPlayerState {
    std::string ownName;
    int32_t playerIndex = -1;
};

}  // namespace mrv
