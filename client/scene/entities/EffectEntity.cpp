/*
 * Carries a graphic effect from its placement to its last live particle. Tick resolves the type,
 * then the model, then the sequence, and keeps what it has found, so a call stopped by pending
 * content resumes there next time. Until ready is set, Update only serves the sounds; after that
 * it advances the sequence, poses the model, runs the emitters and sets placed, without which
 * Render draws nothing. IsFinished latches ended, which stops emission and leaves Render only the
 * remaining particles. A registered ticket holds playback back until TickSyncTable reports it
 * ready.
 */
#include "client/scene/entities/EffectEntity.h"

#include "client/renderer/SceneRenderer.h"

#include <chrono>
#include <cmath>

#include "client/animation/Animator.h"
#include "client/animation/SequencePlayer.h"
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/EffectAnimType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/sequenceframes/SequenceFrameLoading.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr int32_t kEffectListRow = 32;
// Node dirty bits: position; rotation; parent.
constexpr uint8_t kDirtyPosition = 7;
constexpr uint8_t kDirtyRotation = 0x45;
// The union of the two masks above: 0x07 | 0x45 = 0x47.
constexpr uint8_t kDirtyDetached = 0x47;
// The shadow passes (0 and 1 in the pass mask) an effect's type may keep it out of.
constexpr uint32_t kShadowPasses = 0x3;

// Registered but not yet reported done; the test keeps MarkDone from being repeated on every tick.
bool TicketWaiting(const TickTicket& ticket) { return ticket.IsRegistered() && !ticket.done; }

}  // namespace

EffectEntity::EffectEntity(SceneRenderer* context, AssetWorkerPool* frames, DefinitionManager* defs, SceneNode* n,
                           std::shared_ptr<EntityWorld> s, const EffectPlacement& placement, const EffectSpawn& spawn)
    : SceneEntity(n, std::move(s), kEntityEffect, placement.level),
      renderContext(context),
      frameSource(frames),
      definitions(defs),
      attachKind(spawn.attachKind),
      effectId(spawn.effectId),
      x(placement.x),
      y(placement.y),
      z(placement.z),
      placementLevel(placement.level),
      angle(placement.angle),
      playMode(spawn.persistent != 0 ? kModePersistent : kModeUnknown),
      delay(spawn.delay),
      useTicket(spawn.useTicket != 0)
{
    CreatePooledAnimator(animator);
    if (useTicket) TickSyncTable::AddTicket(ticket, spawn.ticketTick);
    if (node != nullptr) {
        node->SetPosition(Vector3(float(x), float(y), float(z)));
        node->MarkDirty(kDirtyPosition);
        // Only the placement's angle is known here; Tick turns the node again once the type and
        // its own rotation are there.
        TurnNode(angle);
    }
}

EffectEntity::~EffectEntity()
{
    // Must come first: it waits for a pose evaluation still under way, which has to end before the
    // animator, sequence and model are released.
    OnRemove();
    animator.reset();
    emitters.Clear();
    sequence.reset();
    model.reset();
    type.reset();
    if (ticket.IsRegistered()) TickSyncTable::RemoveTicket(ticket);
}

void EffectEntity::TurnNode(float radians)
{
    if (node == nullptr) return;
    const float h = radians / 2.0f;
    // A turn about the vertical axis as a quaternion, hence the half angle: a quarter turn gives h
    // = 0.785 and y = w = 0.707.
    node->SetRotation(Quaternion(0.0f, std::sin(h), 0.0f, std::cos(h)));
    node->MarkDirty(kDirtyRotation);
}

// Empty while the definitions are not ready as well as for an id without a record; Tick does not
// tell these apart and asks again on its next call.
std::shared_ptr<EffectAnimType> EffectEntity::FetchType() const
{
    if (definitions == nullptr || effectId < 0 || definitions->State() != DefinitionLoadState::Ready) return {};
    auto* list = dynamic_cast<EffectAnimTypeList*>(definitions->RowList(kEffectListRow));
    if (list == nullptr) return {};
    const auto* record = list->Get(effectId);
    return record != nullptr ? *record : std::shared_ptr<EffectAnimType>();
}

// Finds the nearest level below the placement whose tile has the flag set; from level 2 it tests
// 1, then 0. IsVisible hands the result to the cut-away test, with 4 standing for no such level.
void EffectEntity::FindSupportLevel()
{
    const EntityWorld* world = scene.get();
    if (world == nullptr || node == nullptr) return;
    const Vector3& at = node->GetWorldPosition();
    // Floor rather than a plain cast, which would round toward zero: x = -1 belongs to tile -1, x
    // = 1300 to tile 2.
    const int32_t tileX = int32_t(std::floor(at.x / 512.0f));
    const int32_t tileZ = int32_t(std::floor(at.z / 512.0f));
    supportLevel = 4;
    const SquareGridView tiles = world->Tiles();
    for (int32_t l = placementLevel - 1; l >= 0; --l) {
        if (tiles.GetTileFlagBit4(l, tileX, tileZ) != 0) {
            supportLevel = l;
            return;
        }
    }
}

bool EffectEntity::Tick(int32_t tick)
{
    if (type == nullptr) {
        type = FetchType();
        if (type == nullptr) return false;
        // Added to the placement's angle, not to the node's current rotation; zero leaves the
        // constructor's turn as it is.
        if (type->rotation != 0.0f) TurnNode(angle + type->rotation);
        // Op 10 (the record's playsOnce flag) plays counted loops; without it the sequence plays once.
        if (playMode == kModeUnknown) playMode = type->playsOnce ? kModeLoop : kModeOnce;
    }
    if (model == nullptr) {
        const EffectModelAnswer answer = ResolveEffectModel(*type, renderContext, ticket, model);
        // True tells the caller to stop waiting, but ready stays false, so IsVisible keeps the
        // effect undrawn.
        if (answer == EffectModelAnswer::Missing) return true;
        if (answer == EffectModelAnswer::Pending) return false;
        if (attachKind == kWorldEffect) FindSupportLevel();
    }
    if (sequence == nullptr) {
        // A type without an animation is ready with its model alone. The ticket is reported done
        // here because no frames will follow to do it.
        if (type->animationId == -1) {
            if (TicketWaiting(ticket)) ticket.MarkDone(true);
            ready = true;
            return true;
        }
        sequence = CreatePooledSequenceState(frameSource, definitions, type->animationId, playMode, false, false);
        sequence->soundEventHandler = soundEventHandler;
    }
    // The sequence state exists before its definition and player do. Until both are prepared this
    // returns ready, which is still false on the first pass, and the next tick tries again.
    if (sequence->sequence == nullptr || !sequence->player) {
        // The frames are keyed by the effect id: every effect of a type shares them.
        if (!EntityModelComponent::PrepareSequenceState(*sequence, definitions, effectId, model.get(), tick)) {
            return ready;
        }
    }
    ready = true;
    if (TicketWaiting(ticket)) ticket.MarkDone(true);
    return true;
}

bool EffectEntity::EmittersLive() const
{
    return HasLiveParticles(emitters);
}

bool EffectEntity::IsFinished()
{
    // The ready test comes first because a null sequence before that means unresolved, not over.
    // Once ready, an effect without a sequence ends at once and lasts only as long as its
    // particles.
    if (ready && (sequence == nullptr || sequence->finished != 0 || (sequence->player && sequence->player->m_finished))) {
        ended = true;
    }
    return ended && !EmittersLive();
}

void EffectEntity::Restart(int32_t newDelay, int32_t newTicketTick)
{
    // Only requests the restart: Update performs it once the new ticket is ready, and hands the
    // delay to the player there. A sequence that has already finished returns in Update before the
    // request is looked at.
    restart = true;
    delay = newDelay;
    if (ticket.IsRegistered()) TickSyncTable::RemoveTicket(ticket);
    TickSyncTable::AddTicket(ticket, newTicketTick);
}

int32_t EffectEntity::GetSequenceReplayMode() const
{
    if (sequence == nullptr || sequence->sequence == nullptr) return 0;
    return sequence->sequence->repeatMode;
}

std::shared_ptr<AnimSequenceType> EffectEntity::GetSequenceDefinition() const
{
    return sequence != nullptr ? sequence->sequence : std::shared_ptr<AnimSequenceType>();
}

void EffectEntity::Update(uint64_t, int32_t tick, const Matrix4x4& worldTransform)
{
    // Ahead of the visibility test, so sounds are still served while the effect is hidden or not
    // ready.
    SoundEmitter::UpdateSounds();
    if (!IsVisible()) return;
    if (sequence != nullptr) {
        if (sequence->sequence == nullptr || !sequence->player) return;
        if (TicketWaiting(ticket)) ticket.MarkDone(true);
        // Nothing is advanced or placed until the ticket is ready; an unset frame counter is
        // passed as 0. Once passed, the ticket is removed so that it no longer takes part in the
        // table.
        if (!TickSyncTable::IsTicketReady(ticket, frameCounter ? frameCounter() : 0u)) return;
        if (ticket.IsRegistered()) TickSyncTable::RemoveTicket(ticket);
        SequencePlayer& player = *sequence->player;
        SequenceFrameLoader::EvictStale(*sequence->sequence);
        if (sequence->sequence->opcode9Mode == 1) player.m_delayTicks = 0;
        player.AdvanceToTick(tick);
        // Frame sounds wait until the start delay has run out.
        if (player.m_delayTicks == 0) TriggerSequenceFrameSounds(*sequence);
        if (sequence->finished != 0 || player.m_finished) return;
        if (restart || !started) {
            // A negative delay is raised to 0 before the cast, as -1 would become 4294967295
            // ticks. The delay is then cleared, having been handed to the player.
            player.Play(tick, uint32_t(std::max(delay, 0)));
            delay = 0;
            started = true;
            restart = false;
        }
        player.WriteToAnimator(*animator, 0);
        renderAnimator = animator.get();
        if (model != nullptr && model->buildState == ModelBuildState::Renderable) model->SetPartOverride(animator.get());
    } else {
        renderAnimator = nullptr;
    }
    if (model != nullptr) {
        // A copy, because the ground fit tilts it in place and the caller's transform is const.
        Matrix4x4 transform = worldTransform;
        if (type != nullptr && type->groundFitMode == EffectAnimType::kGroundFitMode) {
            (void)AlignToGround(scene.get(), placementLevel, model->bounds, transform, 1);
        }
        emitterTransform = transform;
        if (renderContext != nullptr) {
            // An ended effect emits no more: its particles run out and it can go.
            model->UpdateEmitters(renderContext->Particles(), emitters, transform, renderAnimator, nullptr, ended);
        }
        // The lighting of the square under the node, as scenery takes it.
        if (scene != nullptr && node != nullptr) {
            const Vector3& at = node->GetWorldPosition();
            SHIrradianceTerms terms;
            if (scene->GetEnvironmentAt(at.x, at.z, uint64_t(FrameClock::NowMs()), terms)) model->irradiance = terms;
        }
        // The model is this effect's own copy, so its level and lighting can be set without
        // touching other effects of the type.
        model->drawLevel = placementLevel;
        // The frame fades and poses the models placed this tick before it draws.
        FrameCharacterModels().push_back(model);
        placed = true;
    }
}

// A character effect shows as soon as it is ready. For a world effect, an active hidden area with
// marked tiles decides alone; otherwise the cut-away test does, using the support level found in
// Tick.
bool EffectEntity::IsVisible() const
{
    if (!ready) return false;
    if (sequence != nullptr && !sequence->player) return false;
    const EntityWorld* world = scene.get();
    if (attachKind != kWorldEffect || world == nullptr) return true;
    if (world->hiddenArea.active && world->hiddenArea.markedTiles > 0) {
        return !world->IsTileHidden(placementLevel, x / 512, z / 512);
    }
    return !world->IsCutAway(placementLevel, supportLevel);
}

void EffectEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&, RenderViewDesc& view,
                          EffectBlockSet& effects)
{
    if (hidden || !IsVisible() || !placed) return;
    // During the start delay neither the model nor its particles are drawn.
    if (sequence != nullptr && sequence->player && sequence->player->m_delayTicks > 0) return;
    if ((view.passMask & kShadowPasses) != 0 && type != nullptr && !type->visibleInSpecialViews) return;
    // An ended effect no longer draws its model, while the emitters below are still submitted
    // until their particles are gone.
    if (!ended && model != nullptr && node != nullptr) {
        model->SetWorldTransform(node->GetWorldTransform());
        model->Render(slots, renderer, view, effects, nullptr);
    }
    for (size_t i = 0; i < emitters.Size(); ++i) emitters[i]->Submit(slots, renderer, view, effects);
}

// The destructor calls this again after an earlier removal, so each step tolerates a repeat: the
// node is detached only while it has a parent.
void EffectEntity::OnRemove()
{
    if (animator != nullptr) {
        // Resetting the animator during an evaluation would change the pose while it is being
        // computed, so the wait precedes it.
        animator->WaitForEvaluation();
        if (auto* a = dynamic_cast<Animator*>(animator.get())) (void)a->Reset();
    }
    if (node != nullptr && node->GetParent() != nullptr) {
        node->RemoveFromParent();
        node->MarkDirty(kDirtyDetached);
    }
    StopAllSounds();
    emitters.Clear();
}

EffectModelAnswer ResolveEffectModel(const EffectAnimType& type, SceneRenderer* renderContext, TickTicket& ticket,
                                     std::shared_ptr<Model>& out)
{
    // Starts as Pending so that, without a render context, a type that names a model keeps
    // waiting; only model id -1 is then reported Missing.
    const ArchiveStatus* status = ArchiveStatus::Pending;
    std::shared_ptr<Model> built;
    if (renderContext != nullptr) {
        built = type.GetModel(status, *renderContext);
    } else if (type.modelId == -1) {
        status = ArchiveStatus::Missing;
    }
    if (built == nullptr) {
        if (status != ArchiveStatus::Missing) return EffectModelAnswer::Pending;
        // With no model nothing will ever play, so the ticket leaves the table instead of waiting
        // there for good.
        if (ticket.IsRegistered()) TickSyncTable::RemoveTicket(ticket);
        return EffectModelAnswer::Missing;
    }
    if (built->buildState != ModelBuildState::Renderable) return EffectModelAnswer::Pending;
    // Copied only once the built model is renderable; out is left untouched in the other two
    // answers.
    out = CreatePooledModelCopy(*built, ModelCopyMode::Shared);
    return EffectModelAnswer::Ready;
}

EffectPoolType& EffectPool()
{
    // Destroyed at exit; effects still held keep its state until their release.
    static EffectPoolType pool(kEntityPools[kEffectPool].name, kEntityPools[kEffectPool].capacity);
    return pool;
}

PooledUnique<EffectEntity> CreatePooledEffectEntity(SceneRenderer* renderContext, AssetWorkerPool* frameSource,
                                                    DefinitionManager* definitions, SceneNode* node,
                                                    std::shared_ptr<EntityWorld> scene,
                                                    const EffectPlacement& placement, const EffectSpawn& spawn)
{
    return EffectPool().Take(renderContext, frameSource, definitions, node, std::move(scene), placement, spawn);
}

// Reached through PoolRelease when a PooledUnique lets go, so an effect returns to the same pool
// it was taken from.
void ReleasePooledEffectEntity(const PoolDeleter<EffectEntity>& deleter, EffectEntity* effect)
{
    EffectPool().Release(deleter, effect);
}

}  // namespace mrv
