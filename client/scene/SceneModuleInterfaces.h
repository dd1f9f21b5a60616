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

class FreeCameraController;

class IWorldViewModule : public IClientModule {
public:
    // The camera mode in which the detached view can be switched on.
    static constexpr int32_t kFreeCameraMode = 6;

    // Re-creates the current world scene after a device loss.
    virtual void RebuildScene() = 0;
    // The camera mode; 0 while the world view has no cameras.
    virtual int32_t CameraMode() const { return 0; }
    // The developer's detached view: flipped on and off in camera mode 6; in another mode the
    // toggle only re-places a view that is on.
    virtual void ToggleDetachedView() {}
    virtual bool IsDetached() const { return false; }
    // The controller that flies the detached view; null while the view is off.
    virtual FreeCameraController* DetachedController() { return nullptr; }
    // The position of the camera the view is currently seen through; false when there is none.
    virtual bool GetViewCameraPosition(float (&position)[3]) const
    {
        (void)position;
        return false;
    }
};

}  // namespace mrv
