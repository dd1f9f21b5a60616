// What the subject instructions share: the run's three entity references (the subject, the
// scenery subject and the item-pile subject, held by the pooled state's context slots), the
// client's scene access, and popping and pushing several ints at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "client/scene/SceneEntity.h"
#include "client/scene/entities/LocEntity.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptSceneAccess.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptStatus.h"
#include "client/script/ScriptSystem.h"

namespace mrv::subject {

inline PooledScriptState* Pooled(ScriptState& state) { return dynamic_cast<PooledScriptState*>(&state); }

// The subject: a character (an NPC or a player); null when empty.
inline std::shared_ptr<SceneEntity> Subject(ScriptState& state)
{
    PooledScriptState* pooled = Pooled(state);
    return pooled != nullptr ? pooled->contextA : nullptr;
}
inline void SetSubject(ScriptState& state, std::shared_ptr<SceneEntity> entity)
{
    if (PooledScriptState* pooled = Pooled(state)) pooled->contextA = std::move(entity);
}
// The scenery subject (only scenery objects are put there: one held on its own, or a batched
// instance's own object).
inline std::shared_ptr<LocEntityBase> ScenerySubject(ScriptState& state)
{
    PooledScriptState* pooled = Pooled(state);
    return pooled != nullptr ? std::static_pointer_cast<LocEntityBase>(pooled->contextB) : nullptr;
}
inline void SetScenerySubject(ScriptState& state, std::shared_ptr<LocEntityBase> loc)
{
    if (PooledScriptState* pooled = Pooled(state)) pooled->contextB = std::move(loc);
}
// The item-pile subject (only item piles are put there).
inline std::shared_ptr<ItemStackEntity> PileSubject(ScriptState& state)
{
    PooledScriptState* pooled = Pooled(state);
    return pooled != nullptr ? std::static_pointer_cast<ItemStackEntity>(pooled->contextC) : nullptr;
}
inline void SetPileSubject(ScriptState& state, std::shared_ptr<ItemStackEntity> pile)
{
    if (PooledScriptState* pooled = Pooled(state)) pooled->contextC = std::move(pile);
}

// out[0] is the value pushed first; false once the stack ran dry (the fault mark is set).
template <size_t N>
bool PopInts(ScriptState& state, int32_t (&out)[N])
{
    for (size_t i = N; i-- > 0;) out[i] = state.PopInt();
    return !state.Faulted();
}

inline ScriptStatus& PushInts(ScriptState& state, std::initializer_list<int32_t> values)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    for (int32_t v : values) state.PushInt(v);
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

// The NPC of an entity, null for any other kind.
inline NpcEntity* AsNpc(SceneEntity* entity)
{
    return entity != nullptr && entity->kind == kEntityNpc ? static_cast<NpcEntity*>(entity) : nullptr;
}
inline CharacterEntity* AsCharacter(SceneEntity* entity)
{
    return entity != nullptr && (entity->kind == kEntityNpc || entity->kind == kEntityPlayer)
               ? static_cast<CharacterEntity*>(entity)
               : nullptr;
}

// The key an entity is targeted by: an NPC's index | 0x10000, a player's | 0x20000, else the
// none key.
inline uint32_t GetTargetKey(const SceneEntity& entity) { return entity.GetEntityRef().value & 0x00FFFFFFu; }

}  // namespace mrv::subject
