// The world's entity modules that follow the main state besides the player and NPC lists:
// projectiles, world effects with their persistent records, markers, hint-icon slots, the slot
// entity set, and the process-wide list of entities the tick keeps references to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/scene/ProjectileEntity.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/SceneModuleInterfaces.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "core/container/InPlaceNodePool.h"
#include "core/container/InlineList.h"

namespace mrv {

class AssetWorkerPool;
class CharacterEntity;
class ClientApp;
class DefinitionManager;
class EntityWorld;
class SceneRenderer;

// A list of shared entities whose first N nodes come from an in-place pool.
template <size_t N>
class PooledEntityList {
public:
    using Entry = std::shared_ptr<SceneEntity>;
    using Pool = InPlaceNodePool<kListNodeBytes<Entry>, N>;
    using List = std::list<Entry, PoolAllocator<Entry, Pool>>;

    PooledEntityList() : m_list(PoolAllocator<Entry, Pool>(&m_pool)) {}
    List& Entries() { return m_list; }
    const List& Entries() const { return m_list; }
    const Pool& NodePool() const { return m_pool; }

private:
    Pool m_pool;
    List m_list;
};

// The live projectiles in spawn order (oldest first), at most 100, their first 100 list nodes
// in place.
class ProjectileList final : public IClientModule {
public:
    static constexpr size_t kPoolNodes = 100;
    static constexpr size_t kMaxProjectiles = 100;
    explicit ProjectileList(ClientApp* app, ProjectileContext context = {}) : m_app(app), m_context(std::move(context))
    {
    }
    ~ProjectileList() override;
    ProjectileList(const ProjectileList&) = delete;
    ProjectileList& operator=(const ProjectileList&) = delete;

    // Every projectile leaves the scene and the list.
    void OnMainStateChange(int32_t, int32_t) override;
    // A new projectile on a node under the current scene's entity root, displacing the oldest
    // when 100 fly; null without a scene or an entity root.
    ProjectileEntity* Spawn(const ProjectileSpawn& spawn);
    // The world tick's pass: a projectile whose absolute end cycle is below tick is retired,
    // every other one resolves its model and moves.
    void Tick(uint32_t tick, uint32_t frameCounter);

    PooledEntityList<kPoolNodes>& Projectiles() { return m_projectiles; }
    ProjectileContext& Context() { return m_context; }
    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    ProjectileContext m_context;
    PooledEntityList<kPoolNodes> m_projectiles;
};

// A persistent world effect as announced, kept to make it again after the scene is rebuilt.
struct PersistentEffectRecord {
    EffectEntity* effect = nullptr;
    uint64_t createdSeconds = 0;
    int32_t effectId = -1;
    int32_t x = 0, y = 0, z = 0;
    float angle = 0.0f;
    int32_t level = 0;
    int32_t delay = 0;
    int32_t startTick = 0;
    int32_t ticketTick = 0;
};

// What the effect list reads of the client application. Empty functions answer no scene,
// frame 0 and the steady clock.
struct EffectListContext {
    SceneRenderer* renderContext = nullptr;
    AssetWorkerPool* frameSource = nullptr;
    DefinitionManager* definitions = nullptr;
    std::function<std::shared_ptr<EntityWorld>()> currentScene;
    std::function<uint32_t()> frameCounter;
    // Whole seconds of a steady clock.
    std::function<uint64_t()> steadySeconds;
};

// The world effects (in place for the first 1250) and the persistent records (256 in place,
// 256 at most) with their replay after a scene rebuild; the character effect slots are filled
// through SetCharacterEffect.
class EffectEntityList final : public IEffectEntityList {
public:
    static constexpr size_t kEffectNodes = 1250;
    static constexpr size_t kRecordNodes = 256;
    static constexpr size_t kMaxRecords = 256;
    static constexpr uint64_t kRecordLifetimeSeconds = 180;
    static constexpr int32_t kInWorld = 30;
    // replayState values.
    static constexpr int32_t kReplayIdle = 0;
    static constexpr int32_t kReplayRebuilding = 1;
    static constexpr int32_t kReplayDue = 2;

    using EffectNodePool = InPlaceNodePool<kListNodeBytes<EffectEntity>, kEffectNodes>;
    using EffectList = std::list<EffectEntity, PoolAllocator<EffectEntity, EffectNodePool>>;
    using RecordNodePool = InPlaceNodePool<kListNodeBytes<PersistentEffectRecord>, kRecordNodes>;
    using RecordList = std::list<PersistentEffectRecord, PoolAllocator<PersistentEffectRecord, RecordNodePool>>;

    explicit EffectEntityList(ClientApp* app, EffectListContext context = {});
    ~EffectEntityList() override;
    EffectEntityList(const EffectEntityList&) = delete;
    EffectEntityList& operator=(const EffectEntityList&) = delete;

    // Destroys every world effect; replayState 0 drops every record, 1 becomes 2 on a change
    // into the world from another state.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    // The render device was lost or the scene is rebuilt: the records wait for the replay.
    void SetDeviceLost(bool lost) override
    {
        if (lost) replayState = kReplayRebuilding;
    }

    // A world effect on the current scene's entity root, recorded when persistent; null when
    // there is no current scene.
    EffectEntity* AddWorldEffect(EffectPlacement placement, EffectSpawn spawn);
    // Fills or clears (effect id -1) a character's effect slot 0..4.
    void SetCharacterEffect(int32_t slot, CharacterEntity& character, EffectPlacement placement, EffectSpawn spawn);
    // Removes every world effect whose truncated node-local x and z equal x and z, on any level.
    void RemoveWorldEffectsAt(int32_t x, int32_t z);
    // The world tick's pass before the entities tick: old records go, a due replay runs,
    // finished effects go, the rest tick.
    void TickWorldEffects(int32_t tick);

    EffectList& WorldEffects() { return worldEffects; }
    const RecordList& Records() const { return records; }
    const EffectNodePool& WorldEffectPool() const { return worldEffectPool; }
    const RecordNodePool& RecordPool() const { return recordPool; }
    const EffectListContext& Context() const { return context; }
    ClientApp* App() const { return app; }

    int32_t replayState = kReplayIdle;

private:
    uint64_t NowSeconds() const;
    std::shared_ptr<EntityWorld> CurrentScene() const;
    EffectEntity* MakeWorldEffect(const std::shared_ptr<EntityWorld>& scene, const EffectPlacement& placement,
                                  const EffectSpawn& spawn);
    void DropRecordsOf(const EffectEntity* effect);
    void DestroyWorldEffects();

    ClientApp* app;
    EffectListContext context;
    EffectNodePool worldEffectPool;
    EffectList worldEffects{PoolAllocator<EffectEntity, EffectNodePool>(&worldEffectPool)};
    RecordNodePool recordPool;
    RecordList records{PoolAllocator<PersistentEffectRecord, RecordNodePool>(&recordPool)};
};

// Removes (remove hook) and releases every held entity on each state change.
template <size_t N>
class HeldEntitySlots {
public:
    void ReleaseAll()
    {
        for (std::shared_ptr<SceneEntity>& entity : m_entities) {
            if (entity) {
                entity->OnRemove();
                entity.reset();
            }
        }
    }
    std::array<std::shared_ptr<SceneEntity>, N>& Entities() { return m_entities; }

private:
    std::array<std::shared_ptr<SceneEntity>, N> m_entities;
};

class HintIconSlots final : public IClientModule {
public:
    static constexpr size_t kSlots = 8;
    struct SlotRecord {
        std::array<int32_t, 10> values{-1, 0, 0, 0, 0, 0, -1, 0, 0, 0};
    };

    explicit HintIconSlots(ClientApp* app) : m_app(app) {}
    void OnMainStateChange(int32_t, int32_t) override { m_entities.ReleaseAll(); }
    // Two entity references per slot.
    std::array<std::shared_ptr<SceneEntity>, 2 * kSlots>& Entities() { return m_entities.Entities(); }
    const std::array<SlotRecord, kSlots>& Slots() const { return m_slots; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    HeldEntitySlots<2 * kSlots> m_entities;
    std::array<SlotRecord, kSlots> m_slots{};
};

class SlotEntitySet final : public IClientModule {
public:
    static constexpr size_t kSlots = 8;
    explicit SlotEntitySet(ClientApp* app) : m_app(app) {}
    void OnMainStateChange(int32_t, int32_t) override { m_entities.ReleaseAll(); }
    std::array<std::shared_ptr<SceneEntity>, kSlots>& Entities() { return m_entities.Entities(); }
    int32_t Count() const { return m_count; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    HeldEntitySlots<kSlots> m_entities;
    int32_t m_count = 0;
};

// The process-wide references the tick keeps to entities; made once, freed at shutdown.
class TickEntityRefs {
public:
    // The list, null before Create.
    static TickEntityRefs* Get();
    // Makes the list when there is none; an existing one is kept with its entries.
    static TickEntityRefs* Create();
    static void Destroy();

    std::vector<std::shared_ptr<SceneEntity>>& Entries() { return m_entries; }

private:
    std::vector<std::shared_ptr<SceneEntity>> m_entries;
};

}  // namespace mrv
