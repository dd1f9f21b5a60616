// What the region handlers reach of subsystems that come later: the world manager with its
// current scene, the minimap renderer and the texture manager (IRegionWorld), the NPC update
// decoder's region settings (IRegionEntities) and the camera reset (ICameraControl). The
// subsystems implement them when they land; the handlers skip an absent one.
#pragma once

#include <cstdint>
#include <memory>

#include "client/scene/ChunkGridSource.h"

namespace mrv {

class EnvironmentType;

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
    // The zone-environment record the current scene was made with; null without a scene or
    // for a scene built from a chunk grid.
    virtual const EnvironmentType* CurrentEnvironmentRecord() const = 0;
    // A new current scene over the map squares (x1, z1) to (x2, z2) with the record as its
    // environment source; reset drops every existing scene first.
    virtual void CreateScene(std::shared_ptr<const EnvironmentType> record, int32_t squareX1, int32_t squareZ1,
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
};

}  // namespace mrv
