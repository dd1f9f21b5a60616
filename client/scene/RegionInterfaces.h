// What the region handlers reach of the world and the camera, declared beside the scene that
// implements them: the world manager with its current scene, the minimap renderer and the
// texture manager (IRegionWorld), the NPC update decoder's region settings (IRegionEntities)
// and the camera reset (ICameraControl). The handlers skip an absent one.
#pragma once

#include <cstdint>
#include <memory>

#include "client/scene/ChunkGridSource.h"
#include "core/math/DoubleVector.h"

namespace mrv {
class PacketT;
}

namespace mrv {

class EnvironmentPlacementType;

// The south-west corner of a dynamic region: level 0 and its tiles.
struct RegionOrigin {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
};

class IRegionWorld {
public:
    virtual ~IRegionWorld() = default;

    virtual bool HasCurrentScene() const = 0;
    // The environment placement record the current scene was made with; null without a scene or
    // for a scene built from a chunk grid.
    virtual const EnvironmentPlacementType* CurrentEnvironmentRecord() const = 0;
    // A new current scene over the map squares (x1, z1) to (x2, z2) with the record as its
    // environment source; reset drops every existing scene first.
    virtual void CreateScene(std::shared_ptr<const EnvironmentPlacementType> record, int32_t squareX1, int32_t squareZ1,
                             int32_t squareX2, int32_t squareZ2, bool reset) = 0;
    // A new current scene from a chunk grid in scene mode 4 to 7; false when none could be made.
    virtual bool CreateSceneWithSource(const RegionOrigin& origin, int32_t rows, int32_t columns,
                                       std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool reset) = 0;
    // Installs the grid and mode on the current scene; true when any square changed.
    virtual bool SetEnvironmentSource(std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool force) = 0;
    // The minimap renderer's region reset; nothing while the client has no minimap renderer.
    virtual void ResetMinimapForRegion() = 0;
    // The texture manager's next periodic sweep moved out; nothing without a texture manager.
    virtual void PostponeTextureSweep() = 0;
};

class IRegionEntities {
public:
    virtual ~IRegionEntities() = default;
    // The bit width of relative NPC coordinates in the NPC update.
    virtual void SetNpcCoordinateWidth(int32_t bits) = 0;
    // The next NPC update removes the NPCs queued for removal.
    virtual void SetDropRemovedNpcs() = 0;
};

class ICameraControl {
public:
    virtual ~ICameraControl() = default;
    // The camera back to its default behaviour; true selects the free camera (mode 6).
    virtual void ResetCamera(bool freeCamera) = 0;
    // The cameras look the entities they follow up again (a player or NPC has appeared).
    virtual void ResolveTargetRefs() {}

    // The server's camera packets; the world view implements each. The defaults stand for a camera
    // that cannot move: they do nothing and report success, so no packet waits for it.
    // 6 selects the plain camera, other modes the orbit camera.
    virtual int32_t CameraMode() const { return 1; }
    // The position channel (and in mode 6 the look-at channel) to the tile centre at height
    // above its ground; false when the ground there is not loaded (the target is kept).
    virtual bool MoveCameraTo(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }
    // The look-at channel (and in mode 6 the position channel), as MoveCameraTo.
    virtual bool TurnCameraTo(int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }
    // False when the camera's world query resolves nothing.
    virtual bool RetargetCamera() { return true; }
    // The plain camera reads a whole camera message from in; false for a cut message.
    virtual bool ApplyCameraMessage(PacketT&, int32_t) { return true; }
    // Bit 0 of the first byte of the last camera message.
    virtual bool CameraMessageFlag() const { return false; }
    // The active camera's pitch and yaw in 2048ths; the camera-changed flag is set.
    virtual void SetCameraAngles(int32_t, int32_t) {}
    virtual void ResetRotationSpeed() {}
    // One shake channel of the orbit camera; a channel of the same type is replaced.
    virtual void SetShake(int32_t, int32_t, int32_t, int32_t, int32_t) {}
    // The tile the world view keeps visible when roofs are removed; set false clears it
    // (level -1, tile 0 0).
    virtual void SetHiddenAreaFocus(bool, int32_t, int32_t, int32_t) {}
};

}  // namespace mrv
