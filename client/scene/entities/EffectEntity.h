// A graphic effect: a short animated model with optional particle emitters, standing on a tile
// (a world effect) or hung under a character's node (a character effect). Built from an
// EffectAnimType record: the model, an optional sequence, a turn, a ground mode and render
// flags. Resolved once per logic tick by Tick, advanced by Update, drawn by Render. World units
// are 1/512 of a tile; a tick is one 20 ms logic tick. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/config/TickSyncTable.h"
#include "client/renderer/models/ModelEmitters.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {

class AnimSequenceType;
class AssetWorkerPool;
class DefinitionManager;
class EffectAnimType;
class Model;
class SceneRenderer;
struct SequenceState;

// Where an effect stands: for a character effect relative to the character's node (x = z = 0,
// y the height). Angle in radians about the vertical axis.
struct EffectPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    float angle = 0.0f;
    int32_t level = 0;
};

// What the server announced: the list operations set attachKind and useTicket.
struct EffectSpawn {
    uint8_t attachKind = 0;
    int32_t effectId = -1;
    int32_t delay = 0;
    uint8_t persistent = 0;
    uint8_t useTicket = 0;
    int32_t startTick = 0;
    int32_t ticketTick = 0;
};

class EffectEntity final : public SceneEntity {
public:
    static constexpr uint8_t kWorldEffect = 0;
    static constexpr uint8_t kCharacterEffect = 1;
    // Play modes handed to the sequence state.
    static constexpr int32_t kModeUnknown = -1;
    static constexpr int32_t kModeLoop = 0;
    static constexpr int32_t kModePersistent = 1;
    static constexpr int32_t kModeOnce = 2;

    // Takes node (owned from now on; the caller attaches it and makes the effect its owner).
    EffectEntity(SceneRenderer* renderContext, AssetWorkerPool* frameSource, DefinitionManager* definitions,
                 SceneNode* node, std::shared_ptr<EntityWorld> scene, const EffectPlacement& placement,
                 const EffectSpawn& spawn);
    ~EffectEntity() override;

    // Resolves the definition, the model and the sequence; true when ready, or when it can
    // never be because the content has no model.
    bool Tick(int32_t tick);
    // Sets ended once the sequence or its player finished; true when ended and no emitter has
    // live particles left.
    bool IsFinished();
    bool EmittersLive() const;
    void Restart(int32_t newDelay, int32_t newTicketTick);
    int32_t GetSequenceReplayMode() const;
    std::shared_ptr<AnimSequenceType> GetSequenceDefinition() const;

    // SceneEntity.
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    void OnRemove() override;
    uint32_t GetTargetTag() const override { return uint32_t(effectId); }
    EntityRef GetEntityRef() const override { return ownerRef; }
    bool IsVisible() const override;

    // The client's frame counter the ticket is checked against; 0 while unset.
    std::function<uint32_t()> frameCounter;
    SceneRenderer* renderContext = nullptr;
    AssetWorkerPool* frameSource = nullptr;
    DefinitionManager* definitions = nullptr;
    uint8_t attachKind = kWorldEffect;
    int32_t effectId = -1;
    int32_t x = 0, y = 0, z = 0;
    int32_t placementLevel = 0;
    float angle = 0.0f;
    int32_t playMode = kModeUnknown;
    int32_t delay = 0;
    std::shared_ptr<EffectAnimType> type;
    std::shared_ptr<Model> model;
    ModelEmitterList emitters;
    std::shared_ptr<SequenceState> sequence;
    PooledUnique<AnimatorState> animator;
    AnimatorState* renderAnimator = nullptr;
    bool ready = false;
    bool started = false;
    EntityRef ownerRef;
    bool ended = false;
    bool placed = false;
    bool useTicket = false;
    TickTicket ticket{TickTicket::kKeyAnimation};
    bool restart = false;
    bool hidden = false;
    // The transform the emitters were last placed with (tilted to the ground in ground mode 3).
    Matrix4x4 emitterTransform;

private:
    std::shared_ptr<EffectAnimType> FetchType() const;
    void TurnNode(float radians);
    void FindSupportLevel();
};

// The EffectPool row: character effects in 256 slots, heap objects once every slot is in use.
inline constexpr size_t kEffectSlotBytes = 2048;
using EffectPoolType = UniqueObjectPool<EffectEntity, kEffectSlotBytes>;
// The effect definition's built model for an entity that shows it: Ready with a pooled copy
// sharing its geometry in out; Missing (the ticket removed) when the content has none; Pending
// while it is on its way or not yet renderable.
enum class EffectModelAnswer { Pending, Missing, Ready };
EffectModelAnswer ResolveEffectModel(const EffectAnimType& type, SceneRenderer* renderContext, TickTicket& ticket,
                                     std::shared_ptr<Model>& out);

EffectPoolType& EffectPool();
PooledUnique<EffectEntity> CreatePooledEffectEntity(SceneRenderer* renderContext, AssetWorkerPool* frameSource,
                                                    DefinitionManager* definitions, SceneNode* node,
                                                    std::shared_ptr<EntityWorld> scene,
                                                    const EffectPlacement& placement, const EffectSpawn& spawn);
void ReleasePooledEffectEntity(const PoolDeleter<EffectEntity>& deleter, EffectEntity* effect);

template <>
struct PoolRelease<EffectEntity> {
    static void Release(const PoolDeleter<EffectEntity>& d, EffectEntity* e) { ReleasePooledEffectEntity(d, e); }
};

}  // namespace mrv
