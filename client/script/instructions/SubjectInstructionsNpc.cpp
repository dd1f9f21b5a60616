// The NPC subject and what it reads, the named property tables, the script's own error
// report, and the local player's appearance edits.
#include <cstdint>
#include <memory>
#include <string>

#include "client/config/PropertyTable.h"
#include "client/config/records/NpcType.h"
#include "client/definitionmodels/CharacterAppearanceColours.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/SubjectInstructions.h"

namespace mrv {
namespace {

using namespace subject;

// Bound for both rows of customSlots in OpGetSubjectNpcSlots, so n runs from 0 to 5.
constexpr int32_t kNpcValueSlots = 6;
constexpr int32_t kKitSlotSets = 7;
// Same number as kKitSlotSets but another meaning: an index, that of the part after 0 to 6, where
// kKitSlotSets is a count.
constexpr int32_t kLastKitIndex = 7;
// Exclusive end of the slot range: two sets of seven plus the two slots that share the last part,
// 7 + 7 + 2 = 16.
constexpr int32_t kKitSlotEnd = 16;

// The subject as an NPC; null (the script fails) for any other subject or none.
NpcEntity* SubjectNpc(ScriptState& state)
{
    // Testing for a fault here lets an instruction pop its arguments first and check once: a pop
    // that faulted ends up as the same null as a wrong subject.
    if (state.Faulted()) return nullptr;
    // The pointer is borrowed from the state's subject reference. Use it within the instruction
    // and do not hold it across a SetSubject.
    return AsNpc(Subject(state).get());
}

// Looks a table up by id through the scene access. Null covers three cases that callers cannot
// tell apart: no scene access, no table list, or no table with that id. The list keeps ownership,
// so the result is for use at once.
const PropertyTable* FindTable(ScriptClient& client, int32_t id)
{
    ScriptSceneAccess* access = client.SceneAccess();
    const PropertyTableList* tables = access != nullptr ? access->PropertyTables() : nullptr;
    const std::shared_ptr<PropertyTable>* found = tables != nullptr ? FindPropertyTable(*tables, id) : nullptr;
    return found != nullptr ? found->get() : nullptr;
}

// The local player's appearance, null (the script fails) before the local player exists.
CharacterAppearanceModel* LocalAppearance(ScriptClient& client, ScriptState& state)
{
    // Checked before the lookup so that callers which popped a single value need no fault test of
    // their own; OpSetLocalBodyType relies on this.
    if (state.Faulted()) return nullptr;
    ScriptSceneAccess* access = client.SceneAccess();
    std::shared_ptr<PlayerEntity> player = access != nullptr ? access->LocalPlayer() : nullptr;
    // The local shared_ptr ends with this function, so the returned pointer holds nothing alive.
    // It is good only as long as something else still owns the player.
    return player != nullptr ? player->appearance.get() : nullptr;
}

}  // namespace

// Makes the NPC with the popped index the subject and pushes 1. An index that finds nothing is no
// failure: it pushes 0 and the previous subject stays in place, so a script has to test the result
// before it reads the subject.
ScriptStatus& OpTakeNpcSubject(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptSceneAccess* access = client.SceneAccess();
    std::shared_ptr<NpcEntity> npc = access != nullptr ? access->FindNpc(index) : nullptr;
    if (npc == nullptr) return PushInts(state, {0});
    SetSubject(state, std::move(npc));
    return PushInts(state, {1});
}

// Pushes the name of the type the NPC currently resolves to, which can differ from its base type.
// An NPC without a base type gives an empty string and the run goes on; only a subject that is no
// NPC fails.
ScriptStatus& OpGetSubjectNpcName(ScriptClient& client, ScriptState& state)
{
    NpcEntity* npc = SubjectNpc(state);
    if (npc == nullptr) return ScriptSystem::Fail();
    std::string name;
    if (npc->baseType != nullptr) {
        ScriptSceneAccess* access = client.SceneAccess();
        // ResolveTransform needs somewhere to put this flag, but it is not read here: the null
        // test on the result below decides.
        bool notFound = false;
        std::shared_ptr<NpcType> resolved = npc->baseType->ResolveTransform(
            access != nullptr ? access->TransformVariables() : nullptr,
            access != nullptr ? access->TransformDefinitions() : nullptr, notFound);
        // When nothing resolves, the base type's own name stands in. The text is copied into a
        // string, so it does not depend on the resolved type, which is released at the end of this
        // block.
        name = std::string((resolved != nullptr ? resolved : npc->baseType)->name.View());
    }
    state.PushString(name);
    return ScriptStatus::Continue;
}

// Reads the level held by the entity itself, not one from its type, so it works for an NPC without
// a base type too.
ScriptStatus& OpGetSubjectNpcCombatLevel(ScriptClient&, ScriptState& state)
{
    NpcEntity* npc = SubjectNpc(state);
    if (npc == nullptr) return ScriptSystem::Fail();
    return PushInts(state, {npc->combatLevel});
}

ScriptStatus& OpGetSubjectNpcVariant(ScriptClient&, ScriptState& state)
{
    NpcEntity* npc = SubjectNpc(state);
    if (npc == nullptr) return ScriptSystem::Fail();
    return PushInts(state, {npc->activeVariantId});
}

// A missing base type reads as 0 and does not fail. A 0 alone therefore does not tell a missing
// type from a stored 0; OpSubjectNpcHasType does.
ScriptStatus& OpGetSubjectNpcTypeByte(ScriptClient&, ScriptState& state)
{
    NpcEntity* npc = SubjectNpc(state);
    if (npc == nullptr) return ScriptSystem::Fail();
    return PushInts(state, {npc->baseType != nullptr ? npc->baseType->value140 : 0});
}

ScriptStatus& OpSubjectNpcHasType(ScriptClient&, ScriptState& state)
{
    NpcEntity* npc = SubjectNpc(state);
    if (npc == nullptr) return ScriptSystem::Fail();
    return PushInts(state, {npc->baseType != nullptr ? 1 : 0});
}

// Entry n of the NPC's two six-entry arrays; n outside 0..5 fails instead of reading past them.
ScriptStatus& OpGetSubjectNpcSlots(ScriptClient&, ScriptState& state)
{
    // Popped before the subject is looked up, so that SubjectNpc sees a fault from this pop.
    const int32_t n = state.PopInt();
    NpcEntity* npc = SubjectNpc(state);
    if (npc == nullptr || n < 0 || n >= kNpcValueSlots) return ScriptSystem::Fail();
    // Two results per call, the entry from the first array and then the one from the second.
    return PushInts(state, {npc->customSlots[0][size_t(n)], npc->customSlots[1][size_t(n)]});
}

// Looks a property up by name in the table v[0], with v[1] as the caller's default. A table that
// lacks the name yields the default normally; a table that does not exist pushes the default as
// well but fails the script.
ScriptStatus& OpGetNamedProperty(ScriptClient& client, ScriptState& state)
{
    // Copied into a string of its own, so the later pops cannot affect the text.
    const std::string name(state.PopString().AsString());
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const PropertyTable* table = FindTable(client, v[0]);
    if (table == nullptr) {
        state.PushInt(v[1]);
        return ScriptSystem::Fail();
    }
    // FindByName reports through this which table held the entry; only the entry's value matters
    // here.
    const PropertyTable* owner = nullptr;
    const PropertyTable::Entry* entry = table->FindByName(name, true, owner);
    return PushInts(state, {entry != nullptr ? entry->value : v[1]});
}

// Answers 1 or 0 for a table that exists. An unknown table pushes -1 and fails, which keeps it
// apart from a plain "no".
ScriptStatus& OpHasNamedProperty(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const PropertyTable* table = FindTable(client, id);
    if (table == nullptr) {
        state.PushInt(-1);
        return ScriptSystem::Fail();
    }
    const PropertyTable* owner = nullptr;
    return PushInts(state, {table->FindByName(name, true, owner) != nullptr ? 1 : 0});
}

// A parent id of -1 stands for no parent. An unknown table pushes 0 and fails.
ScriptStatus& OpPropertyTableHasParent(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const PropertyTable* table = FindTable(client, id);
    if (table == nullptr) {
        state.PushInt(0);
        return ScriptSystem::Fail();
    }
    return PushInts(state, {table->ParentId() != -1 ? 1 : 0});
}

// A table without a parent pushes -1, and so does an unknown table; the difference is that the
// unknown one also fails the script.
ScriptStatus& OpGetPropertyTableParent(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const PropertyTable* table = FindTable(client, id);
    if (table == nullptr) {
        state.PushInt(-1);
        return ScriptSystem::Fail();
    }
    return PushInts(state, {table->ParentId()});
}

// The report goes out at once with the script's position, every time it is asked for and
// without the native stack (flags 0); the run goes on.
ScriptStatus& OpReportScriptError(ScriptClient& client, ScriptState& state)
{
    // Popped to take the argument off the stack; the text itself is not handed to ReportError.
    state.PopString();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Fail() is called here just for the status object that ReportError takes. It is not returned:
    // the function ends with Continue, which is what keeps the script running after the report.
    ScriptStatus& error = ScriptSystem::Fail();
    if (ScriptSystem* system = client.RunningSystem()) system->ReportError(state, error, "S", nullptr, 0);
    return ScriptStatus::Continue;
}

// Slots 0-6 and 7-13 are the two sets of the seven kit parts, 14 and 15 both the eighth; any
// other slot changes nothing.
ScriptStatus& OpSetLocalKitPart(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    CharacterAppearanceModel* appearance = LocalAppearance(client, state);
    if (appearance == nullptr) return ScriptSystem::Fail();
    const int32_t slot = v[0];
    if (slot < 0 || slot >= kKitSlotEnd) return ScriptStatus::Continue;
    // Folds the slot onto a part index from 0 to 7: slot 3 stays 3, slot 9 becomes 9 - 7 = 2, and
    // slots 14 and 15 become 7. The range test above has to come first, since a negative slot
    // would pass the first comparison unchanged.
    const int32_t kit = slot < kKitSlotSets ? slot : slot < 2 * kKitSlotSets ? slot - kKitSlotSets : kLastKitIndex;
    appearance->SetKitPart(kit, v[1]);
    return ScriptStatus::Continue;
}

// A colour index outside the appearance's list fails the script.
// A colour index outside the appearance's slots fails the script.
template <void (CharacterAppearanceModel::*Set)(int32_t, uint8_t)>
ScriptStatus& SetLocalColourSlot(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    CharacterAppearanceModel* appearance = LocalAppearance(client, state);
    // Only the index is checked. The colour value is cut to its low byte below, so 300 is stored
    // as 44 and -1 as 255.
    if (appearance == nullptr || v[0] < 0 || size_t(v[0]) >= CharacterAppearanceColours::kColourSlots) {
        return ScriptSystem::Fail();
    }
    (appearance->*Set)(v[0], uint8_t(v[1] & 0xFF));
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetLocalColour(ScriptClient& client, ScriptState& state)
{
    // The setter is a template argument, so both colour instructions share one set of checks and
    // differ only in the member they call.
    return SetLocalColourSlot<&CharacterAppearanceModel::SetColour>(client, state);
}

ScriptStatus& OpSetLocalSecondaryColour(ScriptClient& client, ScriptState& state)
{
    return SetLocalColourSlot<&CharacterAppearanceModel::SetSecondaryColour>(client, state);
}

ScriptStatus& OpSetLocalBodyType(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    CharacterAppearanceModel* appearance = LocalAppearance(client, state);
    if (appearance == nullptr) return ScriptSystem::Fail();
    // Any value other than 1 counts as 0, so 2 or -1 selects body type 0 and does not fail.
    appearance->SetBodyType(value == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

// A worn-item slot outside the appearance's slots fails the script.
ScriptStatus& OpSetLocalWornItem(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    CharacterAppearanceModel* appearance = LocalAppearance(client, state);
    // The limit is the size of the appearance's own slot list, not a constant. The item value v[1]
    // is passed on as given.
    if (appearance == nullptr || v[0] < 0 || size_t(v[0]) >= appearance->slots.size()) return ScriptSystem::Fail();
    appearance->SetWornItem(v[0], v[1]);
    return ScriptStatus::Continue;
}

}  // namespace mrv
