/*
 * Flies an effect model from a source to a target, one step per logic tick. UpdateModel first
 * gathers the definition, model and sequence over as many calls as loading takes. UpdateMotion
 * stays idle until they are there, then fixes the cycles, sets the start point and moves the node.
 * Update poses the model and feeds its emitters, and Render draws them at the node's transform.
 * The three stages share a few flags: modelReady, started and moved must all be set before
 * IsVisible can answer true. A projectile that shares its animation start with others also holds a
 * ticket in TickSyncTable until that animation may run.
 */
#include "client/scene/ProjectileEntity.h"

#include <cmath>

#include "client/animation/Animator.h"
#include "client/animation/SequencePlayer.h"
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/EffectAnimType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/sequenceframes/SequenceFrameLoading.h"

namespace mrv {

namespace {

constexpr int32_t kEffectListRow = 32;
constexpr float kPi = 3.14159265358979f;
// Views with a shadow or reflection pass (passes 0 to 2 in the pass mask) draw no projectiles.
constexpr uint32_t kSpecialPasses = 0x7;
constexpr uint8_t kDirtyPosition = 7;
constexpr uint8_t kDirtyRotation = 0x45;
constexpr uint8_t kDirtyDetached = 0x47;

// Tested before each MarkDone, so that a projectile without a registered ticket is left alone and
// a ticket already done is not marked again.
bool TicketWaiting(const TickTicket& ticket) { return ticket.IsRegistered() && !ticket.done; }

// An entity exactly at the origin counts as not placed yet; the start of the flight then uses the
// spawn's coordinates instead.
bool AtOrigin(const Vector3& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

// The ticks left to fly as a divisor: never 0.
uint32_t FlightDivisor(uint32_t ticks) { return ticks == 0 ? 1u : ticks; }

}  // namespace

// The cycles arrive relative to the tick on which the flight becomes ready and stay so until
// UpdateMotion adds that tick. The slope becomes an angle in radians: a spawn slope of 16 gives 16
// * 0.024543693 = 0.3927, or 22.5 degrees.
ProjectileEntity::ProjectileEntity(const ProjectileContext* projectileContext, SceneNode* n,
                                   std::shared_ptr<EntityWorld> s, const ProjectileSpawn& spawn, bool waitForTicket)
    : SceneEntity(n, std::move(s), kEntityProjectile, spawn.level),
      context(projectileContext),
      graphicId(spawn.graphicId),
      startCycle(uint32_t(spawn.startCycle)),
      endCycle(uint32_t(spawn.endCycle)),
      sourceRef(uint32_t(spawn.sourceEntity)),
      targetRef(uint32_t(spawn.targetEntity)),
      sourceX(spawn.sourceX),
      sourceZ(spawn.sourceZ),
      targetX(spawn.targetX),
      targetZ(spawn.targetZ),
      slope(float(spawn.slope) * kSlopeStep),
      startOffset(spawn.startOffset),
      followGround(spawn.followGround ? 1 : 0),
      startHeight(spawn.startHeight),
      endHeight(spawn.endHeight),
      useTicket(waitForTicket)
{
    CreatePooledAnimator(animator);
    if (useTicket) TickSyncTable::AddTicketNow(ticket);
}

ProjectileEntity::~ProjectileEntity()
{
    // Update takes the ticket out once it is ready, so only a projectile destroyed before that
    // still has one registered here.
    if (ticket.IsRegistered()) TickSyncTable::RemoveTicket(ticket);
    animator.reset();
    emitters.Clear();
    model.reset();
    type.reset();
}

// Empty while the definitions are not ready, for a negative id, and when the list or record is
// absent. UpdateModel keeps only a non-null answer, so an early failure is simply tried again on
// its next call.
std::shared_ptr<EffectAnimType> ProjectileEntity::FetchType() const
{
    DefinitionManager* definitions = context != nullptr ? context->definitions : nullptr;
    if (definitions == nullptr || graphicId < 0 || definitions->State() != DefinitionLoadState::Ready) return {};
    auto* list = dynamic_cast<EffectAnimTypeList*>(definitions->RowList(kEffectListRow));
    if (list == nullptr) return {};
    const auto* record = list->Get(graphicId);
    return record != nullptr ? *record : std::shared_ptr<EffectAnimType>();
}

// Works in stages, each stored in a member, so that a later call resumes where the last one
// stopped: definition, then model, then sequence. False means that the definition or the model is
// still awaited.
bool ProjectileEntity::UpdateModel(int32_t tick)
{
    if (type == nullptr) {
        type = FetchType();
        if (type == nullptr) return false;
    }
    if (model == nullptr) {
        const EffectModelAnswer answer =
            ResolveEffectModel(*type, context != nullptr ? context->renderContext : nullptr, ticket, model);
        // With a missing model modelReady stays false, so the projectile is never posed or shown
        // although the call reports true.
        if (answer == EffectModelAnswer::Missing) return true;
        if (answer == EffectModelAnswer::Pending) return false;
    }
    // This alone does not show the projectile: IsVisible also needs moved, which UpdateMotion sets
    // only after the sequence, if the type has one, is prepared.
    modelReady = true;
    if (sequence == nullptr) {
        // An animationId of -1 means a model without animation: there is no sequence to prepare,
        // so the ticket can be marked at once.
        if (type->animationId == -1) {
            if (TicketWaiting(ticket)) ticket.MarkDone(true);
            return true;
        }
        sequence = CreatePooledSequenceState(context != nullptr ? context->frameSource : nullptr,
                                             context != nullptr ? context->definitions : nullptr, type->animationId, 0,
                                             false, false);
        sequence->soundEventHandler = soundEventHandler;
    }
    // UpdateMotion tests the same two fields, so the flight does not begin until the preparation
    // has filled both.
    if (sequence->sequence == nullptr || !sequence->player) {
        if (!EntityModelComponent::PrepareSequenceState(*sequence, context != nullptr ? context->definitions : nullptr,
                                                        graphicId, model.get(), tick)) {
            return true;
        }
    }
    if (TicketWaiting(ticket)) ticket.MarkDone(true);
    return true;
}

// Bits 16 to 23 hold the kind and the low 16 bits the index: 0x020005 is the player in slot 5.
// kNoEntityRef has kind 0xFF and falls to the default. The result is a plain pointer that owns
// nothing, so it is looked up again on each use and not stored.
SceneEntity* ProjectileEntity::Resolve(uint32_t ref) const
{
    if (context == nullptr) return nullptr;
    const int32_t index = int32_t(ref & 0xFFFF);
    switch ((ref >> 16) & 0xFF) {
        case 1:
            return context->npcs != nullptr ? context->npcs->Find(index).get() : nullptr;
        case 2:
            // The 16-bit index can reach 65535, so it is checked against the slot count before the
            // lookup.
            return context->players != nullptr && index < PlayerUpdateDecoder::kSlots
                       ? context->players->Get(index).get()
                       : nullptr;
        default:
            return nullptr;
    }
}

// The coordinates lose their fraction before the lookup, so the height is that of a whole world
// unit.
int32_t ProjectileEntity::GroundAt(int32_t onLevel, float x, float z) const
{
    return mrv::GetGroundHeightAt(scene.get(), onLevel, int32_t(x), int32_t(z), 1, 0).height;
}

void ProjectileEntity::UpdateMotion(uint32_t tick, uint32_t frameCounter)
{
    if (type == nullptr || node == nullptr) return;
    if (type->animationId != -1) {
        if (sequence == nullptr || sequence->sequence == nullptr || !sequence->player) return;
        if (!TickSyncTable::IsTicketReady(ticket, frameCounter)) return;
    }
    // Done once, on the first tick that passes the checks above, so time spent loading delays the
    // flight instead of shortening it. Cycles 10 and 40 made absolute at tick 1000 become 1010 and
    // 1040.
    if (!cyclesAbsolute) {
        cyclesAbsolute = true;
        startCycle += tick;
        endCycle += tick;
    }
    // Until the start cycle nothing is placed and moved stays false, which keeps the waiting
    // projectile invisible.
    if (startCycle > tick) return;

    // Aim at the target so that the flight ends at the end cycle.
    if (scene != nullptr) {
        float tx = 0.0f, tz = 0.0f;
        int32_t targetLevel = 0;
        bool aimed = true;
        // A live target entity comes first, then the spawn's target coordinates, where -1 means
        // none. With neither, the velocities and the acceleration of the previous tick carry on
        // unchanged.
        if (SceneEntity* target = Resolve(targetRef); target != nullptr && target->node != nullptr) {
            tx = target->node->GetPosition().x;
            tz = target->node->GetPosition().z;
            targetLevel = target->GetRenderLevel();
        } else if (targetX != -1 && targetZ != -1) {
            tx = float(targetX);
            tz = float(targetZ);
            targetLevel = GetRenderLevel();
        } else {
            aimed = false;
        }
        if (aimed) {
            // The current tick's step is still to come, hence the + 1 in the count below: with end
            // cycle 109, tick 100 leaves 10 steps and tick 109 leaves 1, which covers the whole
            // remaining distance.
            const uint32_t now = context != nullptr && context->logicTick ? context->logicTick() : tick;
            // A flight that ends before it starts (end = start - 1) leaves no tick to fly: the
            // divisor 0 counts as 1, so the projectile lands on its target at once.
            const uint32_t remaining = FlightDivisor(endCycle + 1 - now);
            const float r = float(remaining);
            const Vector3& at = node->GetPosition();
            velocityX = (tx - at.x) / r;
            velocityZ = (tz - at.z) / r;
            horizontalSpeed = velocityX == 0.0f && velocityZ == 0.0f
                                  ? 0.0f
                                  : std::sqrt(velocityX * velocityX + velocityZ * velocityZ);
            const float ground = float(GroundAt(targetLevel, tx, tz));
            const float squared = float(int32_t(remaining * remaining));
            // Solves y + r * v + a * r * r / 2 = goal for a. From height 100 with v = 10, r = 10
            // and a goal of 50: a = 2 * (50 - 100 - 100) / 100 = -3.
            accelerationY = 2.0f * ((float(endHeight) + ground) - at.y - r * velocityY) / squared;
        }
    }

    // The start point and the first velocities.
    if (!motionInitialised) {
        // The source entity's present position and level replace the spawn's, unless it is gone,
        // has no node or is still at the origin.
        float sx = float(sourceX), sz = float(sourceZ);
        int32_t sourceLevel = GetRenderLevel();
        SceneEntity* source = Resolve(sourceRef);
        if (source != nullptr && source->node != nullptr && !AtOrigin(source->node->GetPosition())) {
            sx = source->node->GetPosition().x;
            sz = source->node->GetPosition().z;
            sourceLevel = source->GetRenderLevel();
        }
        const float ground = float(GroundAt(sourceLevel, sx, sz));
        const float dx = float(targetX - sourceX), dz = float(targetZ - sourceZ);
        // Moves the start point toward the target along the line between the spawn's two points,
        // not between the entities. An offset of 64 over dx 300, dz 400 (length 500) adds 38.4 and
        // 51.2. The test for a zero direction keeps the division from hitting length 0.
        if (startOffset > 0 && (dx != 0.0f || dz != 0.0f)) {
            const float length = std::sqrt(dx * dx + dz * dz);
            sx += float(startOffset) * dx / length;
            sz += float(startOffset) * dz / length;
        }
        float y = ground + float(startHeight);
        if (followGround != 0) y += float(startHeight);
        node->SetPosition(Vector3(sx, y, sz));
        node->MarkDirty(kDirtyPosition);
        // Counts the whole flight from its start cycle, both ends included: 1010 to 1040 is 31
        // steps.
        const float r = float(FlightDivisor(endCycle + 1 - startCycle));
        SceneEntity* target = Resolve(targetRef);
        if (target != nullptr && target->node != nullptr && !AtOrigin(target->node->GetPosition())) {
            velocityX = (target->node->GetPosition().x - sx) / r;
            velocityZ = (target->node->GetPosition().z - sz) / r;
        } else if (targetX != -1 && targetZ != -1) {
            velocityX = (float(targetX) - sx) / r;
            velocityZ = (float(targetZ) - sz) / r;
        }
        horizontalSpeed = std::sqrt(velocityX * velocityX + velocityZ * velocityZ);
        // The slope is the launch angle, so the climb per tick grows with the horizontal speed; a
        // projectile that does not move sideways starts with no climb.
        velocityY = std::tan(slope) * horizontalSpeed;
        motionInitialised = true;
    }

    // One step.
    const Vector3 at = node->GetPosition();
    const float x = at.x + velocityX, z = at.z + velocityZ;
    float y = 0.0f;
    if (followGround != 0) {
        y = float(GroundAt(GetRenderLevel(), x, z) + startHeight);
    } else {
        // The height must use the velocity from before the update below. With the half
        // acceleration added, n such steps give exactly n * v + a * n * n / 2, the formula the aim
        // above solves, so the steps meet the goal without drift.
        y = at.y + velocityY + 0.5f * accelerationY;
        velocityY += accelerationY;
    }
    node->SetPosition(Vector3(x, y, z));
    node->MarkDirty(kDirtyPosition);
    const float pitch = std::atan2(velocityY, horizontalSpeed);
    float yaw = 0.0f;
    if (velocityX != 0.0f || velocityZ != 0.0f) {
        const float t = std::atan2(velocityX, velocityZ);
        // Turns the heading by half a circle while keeping it between -pi and pi: a flight along
        // +z has t = 0 and yaw pi, one along +x has t = pi / 2 and yaw -pi / 2.
        yaw = t > 0.0f ? t - kPi : t + kPi;
    }
    // The turn about the vertical axis after the pitch about x: (0, sy, 0, cy) x (sp, 0, 0, cp).
    const float sy = std::sin(yaw / 2.0f), cy = std::cos(yaw / 2.0f);
    const float sp = std::sin(pitch / 2.0f), cp = std::cos(pitch / 2.0f);
    node->SetRotation(Quaternion(cy * sp, sy * cp, -sy * sp, cy * cp));
    node->MarkDirty(kDirtyRotation);
    moved = true;
    if (scene != nullptr && !scene->hiddenArea.active) FindSupportLevel(x, z);
}

void ProjectileEntity::FindSupportLevel(float x, float z)
{
    const EntityWorld* world = scene.get();
    // A tile is 512 units wide. Rounding down matters below zero: x = -1 lies on tile -1, where a
    // plain cast would give tile 0.
    const int32_t tileX = int32_t(std::floor(x / 512.0f));
    const int32_t tileZ = int32_t(std::floor(z / 512.0f));
    supportLevel = 4;
    const SquareGridView tiles = world->Tiles();
    // Searches downward, so the nearest marked level wins: from level 2 it tries 1, then 0. On
    // level 0 the loop does not run and the value stays 4.
    for (int32_t l = level - 1; l >= 0; --l) {
        if (tiles.GetTileFlagBit4(l, tileX, tileZ) != 0) {
            supportLevel = l;
            return;
        }
    }
}

void ProjectileEntity::Update(uint64_t, int32_t tick, const Matrix4x4& worldTransform)
{
    SoundEmitter::UpdateSounds();
    // Can be true while startCycle is still relative; the separate moved flag covers that time in
    // IsVisible and for the emitters.
    started = startCycle <= uint32_t(tick);
    if (!modelReady || !started) return;
    // Stays null unless the sequence poses the model in this call, so the emitters below never get
    // an animator from an earlier frame.
    renderAnimator = nullptr;
    if (sequence != nullptr && sequence->sequence != nullptr && sequence->player) {
        if (TicketWaiting(ticket)) ticket.MarkDone(true);
        const uint32_t frame = context != nullptr && context->frameCounter ? context->frameCounter() : 0u;
        if (TickSyncTable::IsTicketReady(ticket, frame)) {
            if (ticket.IsRegistered()) TickSyncTable::RemoveTicket(ticket);
            SequencePlayer& player = *sequence->player;
            SequenceFrameLoader::EvictStale(*sequence->sequence);
            if (sequence->sequence->opcode9Mode == 1) player.m_delayTicks = 0;
            player.AdvanceToTick(tick);
            // Frame sounds play only when no delay is left, and after the advance, so that they
            // belong to the frame now shown.
            if (player.m_delayTicks == 0) TriggerSequenceFrameSounds(*sequence);
            player.WriteToAnimator(*animator, 0);
            renderAnimator = animator.get();
            if (model != nullptr && model->buildState == ModelBuildState::Renderable) {
                model->SetPartOverride(animator.get());
            }
            // The animation loops for the whole flight.
            if (player.m_finished) player.Play(tick, 0);
        }
    }
    // The frame fades and poses the models placed this tick before it draws.
    if (model != nullptr) FrameCharacterModels().push_back(model);
    // Emitters wait for the first step, because the node has no start point before it.
    if (model != nullptr && moved && context != nullptr && context->renderContext != nullptr) {
        model->UpdateEmitters(context->renderContext->Particles(), emitters, worldTransform, renderAnimator, nullptr,
                              false);
    }
}

bool ProjectileEntity::DrawsIn(const RenderViewDesc& view) { return (view.passMask & kSpecialPasses) == 0; }

void ProjectileEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&,
                              RenderViewDesc& view, EffectBlockSet& effects)
{
    if (!IsVisible() || !DrawsIn(view)) return;
    for (size_t i = 0; i < emitters.Size(); ++i) emitters[i]->Submit(slots, renderer, view, effects);
    if (model != nullptr && node != nullptr) {
        // The matrix comes from the projectile's own node, not from the parameter, and is set
        // before each draw so that the model follows the last step.
        model->SetWorldTransform(node->GetWorldTransform());
        model->Render(slots, renderer, view, effects, nullptr);
    }
}

// Releases what the flight loaded but keeps the animator, cleared, until destruction. With type
// empty, UpdateMotion returns at its first check.
void ProjectileEntity::OnRemove()
{
    model.reset();
    sequence.reset();
    if (animator != nullptr) {
        // An evaluation may still be running on the animator; it has to end before the reset
        // clears the state it works on.
        animator->WaitForEvaluation();
        if (auto* a = dynamic_cast<Animator*>(animator.get())) (void)a->Reset();
    }
    renderAnimator = nullptr;
    type.reset();
    emitters.Clear();
    // The parent test lets a second call pass without detaching the node again.
    if (node != nullptr && node->GetParent() != nullptr) {
        node->RemoveFromParent();
        node->MarkDirty(kDirtyDetached);
    }
}

bool ProjectileEntity::IsVisible() const
{
    if (!modelReady || !started || !moved) return false;
    const EntityWorld* world = scene.get();
    // Without a world there are no tiles to hide it, and without a node no position to test, so
    // the flags above decide alone.
    if (world == nullptr || node == nullptr) return true;
    // Under roof removal the tile's mark decides; otherwise what the levels below carry.
    const Vector3& at = node->GetWorldPosition();
    if (world->hiddenArea.active && world->hiddenArea.markedTiles > 0) {
        return !world->IsTileHidden(level, int32_t(at.x) / 512, int32_t(at.z) / 512);
    }
    // Uses the supportLevel stored by the last UpdateMotion step instead of searching the tiles on
    // each query.
    return !world->IsCutAway(level, supportLevel);
}

ProjectilePoolType& ProjectilePool()
{
    // As a local static it is built once, even if several threads make the first call together.
    static ProjectilePoolType pool(kEntityPools[kProjectilePool].name, kEntityPools[kProjectilePool].capacity);
    return pool;
}

PooledUnique<ProjectileEntity> CreatePooledProjectile(const ProjectileContext* context, SceneNode* node,
                                                      std::shared_ptr<EntityWorld> scene, const ProjectileSpawn& spawn,
                                                      bool useTicket)
{
    return ProjectilePool().Take(context, node, std::move(scene), spawn, useTicket);
}

// Must go to the same pool that CreatePooledProjectile takes from, which is why both reach it
// through ProjectilePool.
void ReleasePooledProjectile(const PoolDeleter<ProjectileEntity>& deleter, ProjectileEntity* projectile)
{
    ProjectilePool().Release(deleter, projectile);
}

}  // namespace mrv
