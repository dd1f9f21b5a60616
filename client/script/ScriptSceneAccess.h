// What the subject, world-view and option-menu instructions reach of the client: the world
// manager and the world view's viewport and camera, the NPCs, players and item piles, the local
// player, the option menu, the destination markers, the world connection and the property
// tables. The application implements it; every answer has a neutral default.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/PropertyTable.h"

namespace mrv {

class ItemStackEntity;
class MapVarDefinitions;
class MarkerEntityList;
class Minimenu;
class NpcEntity;
class PlayerEntity;
class ServerConnection;
class VarDomain;
class WorldManager;

class ScriptSceneAccess {
public:
    virtual ~ScriptSceneAccess() = default;

    virtual WorldManager* Scenes() { return nullptr; }
    // The screen rectangle the world is drawn into: left, top, width, height in pixels.
    virtual void WorldViewport(int32_t (&out)[4])
    {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
    // The x and z components of the first column of the world view camera's rotation; false
    // when the camera's look-at channel has no controller.
    virtual bool CameraAxis(float& vx, float& vz)
    {
        vx = vz = 0.0f;
        return false;
    }

    // The NPC of an index in the client's NPC map, null for none.
    virtual std::shared_ptr<NpcEntity> FindNpc(int32_t /*index*/) { return nullptr; }
    // The player of a slot, null for an empty slot or an index outside the slots.
    virtual std::shared_ptr<PlayerEntity> PlayerAt(int32_t /*index*/) { return nullptr; }
    // The local player's entity: the login record's own, else the player slot at its index.
    virtual std::shared_ptr<PlayerEntity> LocalPlayer() { return nullptr; }
    // The item pile of a tile in the client's object-stack map.
    virtual std::shared_ptr<ItemStackEntity> FindItemStack(int32_t /*level*/, int32_t /*x*/, int32_t /*z*/)
    {
        return nullptr;
    }
    // The client's name-display mode (0 and 3 show every name).
    virtual int32_t NameDisplayMode() { return 0; }

    virtual Minimenu* Menu() { return nullptr; }
    virtual MarkerEntityList* Markers() { return nullptr; }

    // The variables and their definitions an NPC's transform is chosen by.
    virtual VarDomain* TransformVariables() { return nullptr; }
    virtual MapVarDefinitions* TransformDefinitions() { return nullptr; }
    // The definition manager's property tables (ordered by id), null without them.
    virtual const PropertyTableList* PropertyTables() { return nullptr; }
};

}  // namespace mrv
