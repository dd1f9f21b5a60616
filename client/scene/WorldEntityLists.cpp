/*
 * Makes, ticks and drops projectiles, world effects and the effects in character slots, and holds
 * one process-wide list of entity references. A new entity gets its own scene node, which is told
 * its owner, and then lives in a list or slot until it expires, is displaced or the main state
 * changes. World effects are destroyed with every state change, but persistent ones leave a record
 * behind. A lost device sets the replay state, entering the world makes the replay due, and the
 * next TickWorldEffects builds the effects again from those records.
 */
#include "client/scene/WorldEntityLists.h"

#include <chrono>

#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/EffectAnimType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv {

namespace {
// Owned here: Create fills it, Destroy deletes it and sets it back to null.
TickEntityRefs* g_tickEntityRefs = nullptr;
constexpr int32_t kEffectListRow = 32;

// Empty when the manager is missing or not Ready, the id is negative, the row holds another list
// type or the id has no record. SetCharacterEffect takes an empty result as an unknown type.
std::shared_ptr<EffectAnimType> FetchEffectType(DefinitionManager* definitions, int32_t id)
{
    if (definitions == nullptr || id < 0 || definitions->State() != DefinitionLoadState::Ready) return {};
    auto* list = dynamic_cast<EffectAnimTypeList*>(definitions->RowList(kEffectListRow));
    if (list == nullptr) return {};
    const auto* record = list->Get(id);
    return record != nullptr ? *record : std::shared_ptr<EffectAnimType>();
}

// Attaches a new node to the scene's entity root; null (nothing made) without a scene object.
SceneNode* MakeSceneNode(const std::shared_ptr<EntityWorld>& scene)
{
    // Checked before the allocation, so a failed call leaves no node without a parent.
    if (scene == nullptr || scene->entityRoot == nullptr) return nullptr;
    auto* node = new SceneNode(0);
    scene->entityRoot->AddChild(node);
    return node;
}
}  // namespace

// Drops the references while m_context, whose address each projectile was given, is still alive.
ProjectileList::~ProjectileList() { m_projectiles.Entries().clear(); }

void ProjectileList::OnMainStateChange(int32_t, int32_t)
{
    // OnRemove runs before the references go, since another holder may keep a projectile alive
    // after the list is cleared.
    for (const std::shared_ptr<SceneEntity>& projectile : m_projectiles.Entries()) {
        if (projectile) projectile->OnRemove();
    }
    m_projectiles.Entries().clear();
}

ProjectileEntity* ProjectileList::Spawn(const ProjectileSpawn& spawn)
{
    auto& entries = m_projectiles.Entries();
    // At 100 entries the front one, the oldest, makes room: the count falls to 99 and the push
    // below brings it back to 100.
    if (entries.size() >= kMaxProjectiles) {
        if (entries.front()) entries.front()->OnRemove();
        entries.pop_front();
    }
    std::shared_ptr<EntityWorld> scene = m_context.currentScene ? m_context.currentScene() : nullptr;
    SceneNode* node = MakeSceneNode(scene);
    if (node == nullptr) return nullptr;
    // The projectile is given the address of m_context, so this list has to outlive it. The scene
    // is moved only here, after MakeSceneNode has used it.
    PooledUnique<ProjectileEntity> pooled = CreatePooledProjectile(&m_context, node, std::move(scene), spawn, true);
    // The list shares its entries; the last reference sends the projectile back to its pool.
    const PoolDeleter<ProjectileEntity> deleter = pooled.get_deleter();
    // The deleter was copied out by value because pooled ends with this call, while the last
    // reference may go much later.
    std::shared_ptr<SceneEntity> projectile(pooled.release(), [deleter](SceneEntity* entity) {
        ReleasePooledProjectile(deleter, static_cast<ProjectileEntity*>(entity));
    });
    node->SetOwner(projectile.get());
    // Taken before the move empties the pointer. The caller gets a borrowed pointer that holds
    // only while the list or another reference keeps the projectile.
    auto* made = static_cast<ProjectileEntity*>(projectile.get());
    entries.push_back(std::move(projectile));
    return made;
}

void ProjectileList::Tick(uint32_t tick, uint32_t frameCounter)
{
    auto& entries = m_projectiles.Entries();
    for (auto it = entries.begin(); it != entries.end();) {
        // Only Spawn fills the list.
        auto* projectile = static_cast<ProjectileEntity*>(it->get());
        // Tested before the updates, so a projectile past its end neither resolves a model nor
        // moves again.
        if (projectile->IsRetiredAt(tick)) {
            projectile->OnRemove();
            it = entries.erase(it);
            continue;
        }
        projectile->UpdateModel(int32_t(tick));
        projectile->UpdateMotion(tick, frameCounter);
        ++it;
    }
}

EffectEntityList::EffectEntityList(ClientApp* owner, EffectListContext ctx) : app(owner), context(std::move(ctx)) {}

// The records go first, so none is left pointing at an effect that is being destroyed.
EffectEntityList::~EffectEntityList()
{
    records.clear();
    DestroyWorldEffects();
}

// Record ages are differences between two of these values, so the clock's starting point doesn't
// matter, but one list must stay with one clock.
uint64_t EffectEntityList::NowSeconds() const
{
    if (context.steadySeconds) return context.steadySeconds();
    return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

std::shared_ptr<EntityWorld> EffectEntityList::CurrentScene() const
{
    return context.currentScene ? context.currentScene() : std::shared_ptr<EntityWorld>();
}

// The effect is built inside the list, and std::list never moves its elements, so the returned
// pointer, the node's owner and a record's effect pointer hold until that element is erased.
EffectEntity* EffectEntityList::MakeWorldEffect(const std::shared_ptr<EntityWorld>& scene,
                                                const EffectPlacement& placement, const EffectSpawn& spawn)
{
    SceneNode* node = MakeSceneNode(scene);
    if (node == nullptr) return nullptr;
    EffectEntity& effect = worldEffects.emplace_back(context.renderContext, context.frameSource, context.definitions,
                                                     node, scene, placement, spawn);
    effect.frameCounter = context.frameCounter;
    node->SetOwner(&effect);
    return &effect;
}

EffectEntity* EffectEntityList::AddWorldEffect(EffectPlacement placement, EffectSpawn spawn)
{
    // Overrides whatever the caller put in these two fields; the replay passes useTicket 0
    // instead.
    spawn.attachKind = EffectEntity::kWorldEffect;
    spawn.useTicket = 1;
    EffectEntity* effect = MakeWorldEffect(CurrentScene(), placement, spawn);
    // With 256 records held the effect still plays, but it gets no record and so won't come back
    // after a scene rebuild.
    if (effect == nullptr || spawn.persistent == 0 || records.size() >= kMaxRecords) return effect;
    PersistentEffectRecord& record = records.emplace_back();
    record.effect = effect;
    record.createdSeconds = NowSeconds();
    record.effectId = spawn.effectId;
    record.x = placement.x;
    record.y = placement.y;
    record.z = placement.z;
    record.angle = placement.angle;
    record.level = placement.level;
    record.delay = spawn.delay;
    record.startTick = spawn.startTick;
    record.ticketTick = spawn.ticketTick;
    return effect;
}

// Decides whether the new effect may take the slot from the one playing there, then clears the
// slot and builds the new one. Id -1 skips the comparison and only clears.
void EffectEntityList::SetCharacterEffect(int32_t slot, CharacterEntity& character, EffectPlacement placement,
                                          EffectSpawn spawn)
{
    EffectEntity* existing = character.GetEffectSlot(slot);
    if (existing != nullptr && spawn.effectId != -1) {
        const std::shared_ptr<EffectAnimType> next = FetchEffectType(context.definitions, spawn.effectId);
        const std::shared_ptr<AnimSequenceType> playing = existing->GetSequenceDefinition();
        if (existing->effectId == spawn.effectId) {
            // Op 10 (the record's playsOnce flag) with a replaying sequence restarts or replaces.
            const int32_t mode = playing != nullptr ? playing->repeatMode : 0;
            // The same effect announced again plays on undisturbed, unless its type is known,
            // plays once and its sequence has a nonzero repeat mode. Mode 2 restarts it in place;
            // another nonzero mode falls through and is replaced.
            if (next == nullptr || !next->playsOnce || mode == 0) return;
            if (mode == 2) {
                existing->Restart(spawn.delay, spawn.ticketTick);
                return;
            }
        } else if (next != nullptr && playing != nullptr) {
            const std::shared_ptr<AnimSequenceType> wanted = FetchSequenceRecord(context.definitions, next->animationId);
            // Priorities compare as bytes and only a strictly higher playing one keeps the slot: 6
            // against 5 stays, 5 against 5 is replaced. If a type or sequence can't be found, the
            // new effect wins.
            if (wanted != nullptr && uint8_t(playing->priority) > uint8_t(wanted->priority)) return;
        }
    }
    if (existing != nullptr) character.ClearEffectSlot(slot);
    if (spawn.effectId == -1) return;
    auto* node = new SceneNode(0);
    if (character.node != nullptr) character.node->AddChild(node);
    spawn.attachKind = EffectEntity::kCharacterEffect;
    spawn.useTicket = 1;
    PooledUnique<EffectEntity> effect = CreatePooledEffectEntity(
        context.renderContext, context.frameSource, context.definitions, node, CurrentScene(), placement, spawn);
    effect->ownerRef = character.GetEntityRef();
    effect->frameCounter = context.frameCounter;
    // Must come before the move below, after which effect.get() would be null.
    node->SetOwner(effect.get());
    // A slot past the five releases the new effect at once.
    character.SetEffectSlot(std::move(effect), slot);
}

// Matches by address alone, so it has to run before the effect is erased: a later effect may be
// built at the same address.
void EffectEntityList::DropRecordsOf(const EffectEntity* effect)
{
    records.remove_if([effect](const PersistentEffectRecord& record) { return record.effect == effect; });
}

void EffectEntityList::RemoveWorldEffectsAt(int32_t x, int32_t z)
{
    for (auto it = worldEffects.begin(); it != worldEffects.end();) {
        EffectEntity& effect = *it;
        // The casts below cut toward zero, so a node at x 100.9 matches 100 and one at -0.5
        // matches 0. Without a node the effect's own x and z are used.
        const Vector3 at = effect.node != nullptr ? effect.node->GetPosition() : Vector3(float(effect.x), 0.0f, float(effect.z));
        if (int32_t(at.x) != x || int32_t(at.z) != z) {
            ++it;
            continue;
        }
        if (effect.playMode == EffectEntity::kModePersistent) DropRecordsOf(&effect);
        it = worldEffects.erase(it);
    }
}

// The records stay, with null pointers, so that a replay can fill them again.
void EffectEntityList::DestroyWorldEffects()
{
    worldEffects.clear();
    for (PersistentEffectRecord& record : records) record.effect = nullptr;
}

void EffectEntityList::OnMainStateChange(int32_t oldState, int32_t newState)
{
    DestroyWorldEffects();
    // While a replay is pending or due the records survive. In state 1 a change from 20 to 30
    // makes the replay due; 30 to 20 leaves it waiting.
    if (replayState == kReplayIdle) {
        records.clear();
    } else if (replayState == kReplayRebuilding && oldState != newState && newState == kInWorld) {
        replayState = kReplayDue;
    }
}

void EffectEntityList::TickWorldEffects(int32_t tick)
{
    const uint64_t now = NowSeconds();
    // A record made at second 1000 is kept through 1180 and dropped at 1181. Only the record goes;
    // its effect plays on. Running this before the replay keeps expired records from being built
    // again.
    records.remove_if([now](const PersistentEffectRecord& r) { return r.createdSeconds + kRecordLifetimeSeconds < now; });
    if (replayState == kReplayDue) {
        const std::shared_ptr<EntityWorld> scene = CurrentScene();
        for (PersistentEffectRecord& record : records) {
            EffectPlacement placement{record.x, record.y, record.z, record.angle, record.level};
            EffectSpawn spawn;
            spawn.attachKind = EffectEntity::kWorldEffect;
            spawn.effectId = record.effectId;
            spawn.delay = record.delay;
            spawn.persistent = 1;
            spawn.useTicket = 0;
            spawn.startTick = record.startTick;
            spawn.ticketTick = record.ticketTick;
            // Calls MakeWorldEffect directly, since AddWorldEffect would append new records to the
            // list being walked.
            record.effect = MakeWorldEffect(scene, placement, spawn);
            // A rebuilt effect starts a new 180-second lifetime for its record.
            if (record.effect != nullptr) record.createdSeconds = now;
        }
        // The replay is tried once: without a scene every record comes back null and is dropped
        // here, and the state turns idle either way.
        records.remove_if([](const PersistentEffectRecord& r) { return r.effect == nullptr; });
        replayState = kReplayIdle;
    }
    for (auto it = worldEffects.begin(); it != worldEffects.end();) {
        EffectEntity& effect = *it;
        if (!effect.IsFinished()) {
            ++it;
            continue;
        }
        if (effect.playMode == EffectEntity::kModePersistent) DropRecordsOf(&effect);
        it = worldEffects.erase(it);
    }
    // Runs after the sweep, so an effect that finishes during this tick stays in the list until
    // the next call.
    for (EffectEntity& effect : worldEffects) effect.Tick(tick);
}

TickEntityRefs* TickEntityRefs::Get() { return g_tickEntityRefs; }

TickEntityRefs* TickEntityRefs::Create() {
    if (g_tickEntityRefs == nullptr) {
        g_tickEntityRefs = new TickEntityRefs();
    }
    return g_tickEntityRefs;
}

// Setting the pointer to null lets Get answer null again and a later Create make a new, empty
// list.
void TickEntityRefs::Destroy() {
    delete g_tickEntityRefs;
    g_tickEntityRefs = nullptr;
}

}  // namespace mrv
