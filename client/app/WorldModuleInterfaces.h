// What the application calls on the world modules it owns (the entity lists, the world view
// and the client object) when it re-announces the main state, loses the render device or
// resets input. The modules implement these when they are built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/IClientModule.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/SceneModuleInterfaces.h"
#include "client/scene/entities/PlayerVisibilityEstimate.h"

namespace mrv {

class IGameClient : public IClientModule {
public:
    // The per-tick state machine once the game has started.
    virtual void Update(int32_t tickCount, int32_t frameCount, bool lastTick) = 0;
    // Clears the held input bytes and the pooled input listeners.
    virtual void ResetHeldInput() = 0;
};

// The local player's world-login record: made by each world login and dropped at the logout;
// the own name, the index in the player list and the login status (2 and above: logged in to the
// world).
struct LocalPlayerState {
    static constexpr int32_t kInWorld = 2;
    // The shared no-entity key.
    static constexpr int32_t kNoEntity = 0x00FF0000;
    std::string ownName;
    int32_t playerIndex = -1;
    // The local player's own entity (may be empty) and the entity the camera tracks.
    std::shared_ptr<SceneEntity> entity;
    int32_t trackedEntityId = -1;
    int32_t status = 0;
    // The integer the world tick hands to the world manager every tick.
    int32_t handedOverValue = 1;
    // How much of the local player shows on screen, sampled once a drawn frame.
    PlayerVisibilityEstimate visibility{};
};

}  // namespace mrv
