// The world's entity modules that follow the main state besides the player and NPC lists:
// projectiles, world effects, markers, hint-icon slots, the slot entity set, and the
// process-wide list of entities the tick keeps references to.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/SceneModuleFaces.h"
#include "core/container/InPlaceNodePool.h"
#include "core/container/InlineList.h"

namespace mrv {

class ClientApp;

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

class ProjectileList final : public IClientModule {
public:
    static constexpr size_t kPoolNodes = 100;
    explicit ProjectileList(ClientApp* app) : m_app(app) {}
    // The projectiles' state changes come with their spawning.
    void OnMainStateChange(int32_t, int32_t) override {}
    PooledEntityList<kPoolNodes>& Projectiles() { return m_projectiles; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    PooledEntityList<kPoolNodes> m_projectiles;
};

class EffectEntityList final : public IEffectEntityList {
public:
    static constexpr size_t kEffectNodes = 1250;
    static constexpr size_t kUpdateNodes = 256;

    explicit EffectEntityList(ClientApp* app) : m_app(app) {}
    // Destroys every world effect; state 0 also empties the update list, state 1 moves to 2
    // on entering the world.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    void SetDeviceLost(bool lost) override { m_deviceLost = lost; }
    bool DeviceLost() const { return m_deviceLost; }

    int32_t State() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    PooledEntityList<kEffectNodes>& Effects() { return m_effects; }
    PooledEntityList<kUpdateNodes>& Updates() { return m_updates; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    PooledEntityList<kEffectNodes> m_effects;
    PooledEntityList<kUpdateNodes> m_updates;
    int32_t m_state = 0;
    bool m_deviceLost = false;
};

class MarkerEntityList final : public IClientModule {
public:
    explicit MarkerEntityList(ClientApp* app) : m_app(app) {}
    // The markers' state changes come with their placement.
    void OnMainStateChange(int32_t, int32_t) override {}
    InlineList<std::shared_ptr<SceneEntity>, 4>& Markers() { return m_markers; }
    bool Enabled() const { return m_enabled; }
    int64_t Selected() const { return m_selected; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    bool m_enabled = true;
    InlineList<std::shared_ptr<SceneEntity>, 4> m_markers;
    int64_t m_selected = -1;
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
