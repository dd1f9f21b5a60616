// A projectile: an effect model flying from a source to a target between two logic ticks. Its
// model, animation and emitters come from an effect-animation definition as for graphic
// effects; every tick the world tick resolves them (UpdateModel) and moves it (UpdateMotion):
// the horizontal velocity is aimed again at the (possibly moving) target so that it arrives at
// the end tick, and the height follows the ground or a parabola that ends at the target's height.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/config/TickSyncTable.h"
#include "client/scene/WorldObjectInterfaces.h"
#include "client/renderer/models/ModelEmitters.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {

class AnimatorState;
class AssetWorkerPool;
class DefinitionManager;
class EffectAnimType;
class Model;
class NpcEntityList;
class PlayerUpdateDecoder;
class SceneRenderer;
struct SequenceState;
using NpcList = NpcEntityList;

// What projectiles read of the client: definitions, renderer, frame source, the character
// lists their ends name, and the logic tick and rendered-frame counters (unset read 0).
struct ProjectileContext {
    SceneRenderer* renderContext = nullptr;
    AssetWorkerPool* frameSource = nullptr;
    DefinitionManager* definitions = nullptr;
    const NpcList* npcs = nullptr;
    const PlayerUpdateDecoder* players = nullptr;
    std::function<uint32_t()> logicTick;
    std::function<uint32_t()> frameCounter;
    // The scene new projectiles join; empty while there is none.
    std::function<std::shared_ptr<EntityWorld>()> currentScene;
};

// An entity reference that names no entity (kind 0xFF, index 0).
inline constexpr uint32_t kNoEntityRef = 0xFF0000;

class ProjectileEntity final : public SceneEntity {
public:
    // Radians per step of the packet's slope value (-1, the packet's 255, is the same angle).
    static constexpr float kSlopeStep = 0.024543693f;

    ProjectileEntity(const ProjectileContext* context, SceneNode* node, std::shared_ptr<EntityWorld> scene,
                     const ProjectileSpawn& spawn, bool useTicket);
    ~ProjectileEntity() override;

    // Resolves the definition, the model and the sequence; true when done, or when the model
    // can never come.
    bool UpdateModel(int32_t tick);
    // The tick's motion: once ready makes the cycles absolute, then, from the start cycle on,
    // aims at the target and steps.
    void UpdateMotion(uint32_t tick, uint32_t frameCounter);
    // Whether the world tick retires it at tick: its cycles are absolute and the end is past.
    bool IsRetiredAt(uint32_t tick) const { return cyclesAbsolute && endCycle < tick; }

    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    // Draws in views that DrawsIn accepts.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    // Views without a shadow or reflection pass (passes 0 to 2 in the pass mask).
    static bool DrawsIn(const RenderViewDesc& view);
    void OnRemove() override;
    bool IsVisible() const override;

    const ProjectileContext* context;
    int32_t graphicId;
    uint32_t startCycle, endCycle;
    uint32_t sourceRef, targetRef;
    int32_t sourceX, sourceZ;
    int32_t targetX, targetZ;
    float slope;
    int32_t startOffset;
    uint8_t followGround;
    int32_t startHeight, endHeight;
    std::shared_ptr<EffectAnimType> type;
    std::shared_ptr<Model> model;
    ModelEmitterList emitters;
    std::shared_ptr<SequenceState> sequence;
    PooledUnique<AnimatorState> animator;
    AnimatorState* renderAnimator = nullptr;
    bool modelReady = false;
    float velocityX = 0.0f, velocityZ = 0.0f;
    float horizontalSpeed = 0.0f;
    float velocityY = 0.0f;
    float accelerationY = 0.0f;
    bool moved = false;
    bool started = false;
    bool useTicket;
    TickTicket ticket{TickTicket::kKeyAnimation};
    bool cyclesAbsolute = false;
    bool motionInitialised = false;

private:
    std::shared_ptr<EffectAnimType> FetchType() const;
    // The entity a reference names (kind 1 NPC, 2 player), or null.
    SceneEntity* Resolve(uint32_t ref) const;
    int32_t GroundAt(int32_t level, float x, float z) const;
    // supportLevel: the first level below the projectile's whose tile at (x, z) carries what
    // stands above it, else 4.
    void FindSupportLevel(float x, float z);
};

// Slots of one projectile, 16-byte aligned.
inline constexpr size_t kProjectileSlotBytes = (sizeof(ProjectileEntity) + 15) / 16 * 16;
using ProjectilePoolType = UniqueObjectPool<ProjectileEntity, kProjectileSlotBytes>;
// The process-wide projectile pool (128 slots), made on first use.
ProjectilePoolType& ProjectilePool();
// A projectile in a ProjectilePool slot, on the heap when the pool is full.
PooledUnique<ProjectileEntity> CreatePooledProjectile(const ProjectileContext* context, SceneNode* node,
                                                      std::shared_ptr<EntityWorld> scene, const ProjectileSpawn& spawn,
                                                      bool useTicket);

}  // namespace mrv
