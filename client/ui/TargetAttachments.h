// Sub-interface attachments bound to a target in the world: each runs its trigger script
// against the target while the target exists and answers false once it has gone.
#pragma once

#include <cstdint>

#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequest.h"
#include "client/scene/WorldViewModule.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ScriptRunner.h"
#include "core/container/SharedObjectPool.h"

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

// The plain attachment records the server and the scripts open: 128 in one pool made on first
// use, then from the heap; each goes back where it came from with its last reference, on any
// thread.
SharedObjectPool<InterfaceAttachment>& PlainAttachmentPool();
std::shared_ptr<InterfaceAttachment> MakePlainAttachment(int32_t interfaceId, int32_t parentId, int32_t mode,
                                                         bool fromScript = false);

class TargetAttachment : public InterfaceAttachment {
public:
    TargetAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                     const TargetWorld& world)
        : InterfaceAttachment(interfaceId, parentId, kind, fromScript), m_world(world)
    {
    }
    // A target-bound attachment stays open exactly while its target does.
    bool IsValid() final { return RunTargetTrigger(); }
    // True when the target still exists, after running its trigger script against it; false
    // once it has gone.
    virtual bool RunTargetTrigger() = 0;

protected:
    TargetWorld m_world;
};

class NpcAttachment final : public TargetAttachment {
public:
    NpcAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                        const TargetWorld& world, int32_t npcIndex)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world), m_npcIndex(npcIndex)
    {
    }
    bool RunTargetTrigger() override;

    int32_t m_npcIndex;
};

class PlayerAttachment final : public TargetAttachment {
public:
    PlayerAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                           const TargetWorld& world, int32_t playerIndex)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world), m_playerIndex(playerIndex)
    {
    }
    bool RunTargetTrigger() override;

    int32_t m_playerIndex;
};

// Where a scenery object stands: level (-1 none), tile, rotation << 8 | shape, the placement
// transform and the loc id in the upper 32 bits of the key.
struct SceneryPlacementKey {
    int32_t level = -1;
    int32_t x = 0;
    int32_t z = 0;
    uint16_t shape = 0;
    LocTransform transform;
    uint64_t locKey = 0;
};

class SceneryAttachment final : public TargetAttachment {
public:
    SceneryAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                        const TargetWorld& world, const SceneryPlacementKey& placement)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world), m_placement(placement)
    {
    }
    bool RunTargetTrigger() override;

    SceneryPlacementKey m_placement;
};

class ItemStackAttachment final : public TargetAttachment {
public:
    // x and z in world units (1/512 tile).
    ItemStackAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript,
                              const TargetWorld& world, int32_t objectId, int32_t level, int32_t x, int32_t z)
        : TargetAttachment(interfaceId, parentId, kind, fromScript, world),
          m_objectId(objectId),
          m_level(level),
          m_x(x),
          m_z(z)
    {
    }
    bool RunTargetTrigger() override;

    int32_t m_objectId;
    int32_t m_level;
    int32_t m_x;
    int32_t m_z;
};

}  // namespace mrv
