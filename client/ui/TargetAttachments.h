// Sub-interface attachments bound to a target in the world: each runs its trigger script
// against the target while the target exists and answers false once it has gone.
#pragma once

#include <cstdint>

#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/WorldViewModule.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ScriptRunner.h"

namespace mrv {

// The parts of the application the target attachments reach.
struct TargetWorld {
    IScriptRunner* scripts = nullptr;
    NpcEntityList* npcs = nullptr;
    PlayerUpdateDecoder* players = nullptr;
    ItemStackList* itemStacks = nullptr;
    const WorldViewModule* worldView = nullptr;
};

// The triggers of the four target kinds.
inline constexpr int32_t kNpcTargetTrigger = NpcTrigger;
inline constexpr int32_t kPlayerTargetTrigger = PlayerTrigger;
inline constexpr int32_t kLocTargetTrigger = LocTrigger;
inline constexpr int32_t kItemStackTargetTrigger = ItemStackTrigger;

class TargetAttachment : public InterfaceAttachment {
public:
    TargetAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                     const TargetWorld& world)
        : InterfaceAttachment(interfaceId, parentId, kind, fromScript), m_world(world)
    {
    }

protected:
    TargetWorld m_world;
};

class NpcTargetAttachment final : public TargetAttachment {
public:
    NpcTargetAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                        const TargetWorld& world, int32_t npcIndex)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world), m_npcIndex(npcIndex)
    {
    }
    bool IsValid() override;

    int32_t m_npcIndex;
};

class PlayerTargetAttachment final : public TargetAttachment {
public:
    PlayerTargetAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                           const TargetWorld& world, int32_t playerIndex)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world), m_playerIndex(playerIndex)
    {
    }
    bool IsValid() override;

    int32_t m_playerIndex;
};

// A copy of a location's placement: its key and its tile.
struct LocPlacement {
    uint64_t key = 0;
    int32_t x = 0;
    int32_t z = 0;
};

class LocTargetAttachment final : public TargetAttachment {
public:
    LocTargetAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                        const TargetWorld& world, const LocPlacement& placement)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world), m_placement(placement)
    {
    }
    bool IsValid() override;

    LocPlacement m_placement;
};

class ItemStackTargetAttachment final : public TargetAttachment {
public:
    // x and z in world units (1/512 tile).
    ItemStackTargetAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                              const TargetWorld& world, int32_t objectId, int32_t level, int32_t x, int32_t z)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world),
          m_objectId(objectId),
          m_level(level),
          m_x(x),
          m_z(z)
    {
    }
    bool IsValid() override;

    int32_t m_objectId;
    int32_t m_level;
    int32_t m_x;
    int32_t m_z;
};

}  // namespace mrv
