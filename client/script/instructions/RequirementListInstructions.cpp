// The requirement-list instructions: a list's name, keyed texts, description, small values and
// flags; its evaluations over the player's stats and domain-0 variables on the server's day;
// and the count, check and text of its single entries. A list still loading suspends the
// instruction with its arguments kept; one the list reports missing fails it.
#include "client/config/DefinitionManager.h"
#include "client/config/TypeListSearch.h"
#include "client/config/records/RequirementListType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/script/instructions/ServerClock.h"
#include "client/state/CellStateArray.h"
#include "client/state/RequirementDefinitions.h"
#include "client/state/VarDomainStore.h"

namespace mrv {
namespace {

// Pops the list id and argCount - 1 more ints (args[0] the id, pushed first) and runs body on
// the list with the other arguments; a list still loading puts the arguments back and suspends.
template <typename Body>
ScriptStatus& WithList(ScriptClient& client, ScriptState& state, int32_t argCount, Body&& body)
{
    // The id is args[0] and the optional arguments follow it. Arguments an instruction does not
    // take stay 0, so body can be handed all of them whatever argCount is. The array bounds
    // argCount to 3, the value the grouped entry instructions use.
    int32_t args[3] = {0, 0, 0};
    // The last value pushed is popped first, so the array is filled from its end. With argCount 3
    // and a script that pushed 7, 1, 2, the loop stores args[2] = 2, args[1] = 1 and args[0] = 7.
    for (int32_t i = argCount; i-- > 0;) args[i] = state.PopInt();
    // Pushing from index 0 upward rebuilds the stack as it was before the pops, so the instruction
    // finds the same arguments when it runs again. This holds because nothing else has been pushed
    // before any of the suspend calls.
    const auto suspend = [&]() -> ScriptStatus& {
        for (int32_t i = 0; i < argCount; ++i) state.PushInt(args[i]);
        return ScriptStatus::Suspend;
    };
    DefinitionManager* definitions = client.Definitions();
    if (definitions == nullptr) return ScriptSystem::Fail();
    // Readiness is tested before the list is asked for, so definitions that are still loading make
    // the script wait and do not fail it.
    if (definitions->State() != DefinitionLoadState::Ready) return suspend();
    auto* list = static_cast<RequirementListTypeList*>(definitions->GetList(RequirementListType::kOrdinal));
    if (list == nullptr) return ScriptSystem::Fail();
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<RequirementListType>* found = list->Get(args[0], &status);
    // Pending is tested before the null check below. In the other order, a lookup that yields no
    // pointer because its data has not arrived would fail the script where it should only wait.
    if (status == ArchiveStatus::Pending) return suspend();
    if (found == nullptr || *found == nullptr) return ScriptSystem::Fail();
    // Body runs before this call returns, which is why the callers' lambdas can capture their
    // locals by reference. The list is passed by reference as well and is to be used only during
    // the call.
    return body(**found, args[1], args[2]);
}

// What the evaluations read besides the list.
struct Evaluation {
    // Stats and variables are held by reference, so an Evaluation is meant to live no longer than
    // the instruction that built it.
    ManagerRequirementDefinitions definitions;
    const CellStateArray& stats;
    VarDomainStore& vars;
    int32_t day;
};

// Gives a usable reference even without player stats, so the evaluations need no null case of
// their own. The empty array is static because the reference outlives this call.
const CellStateArray& StatsOf(ScriptClient& client)
{
    static const CellStateArray empty(0);
    const CellStateArray* stats = client.Stats();
    return stats != nullptr ? *stats : empty;
}

// Today's day number on the server's clock.
int32_t DayOf(ScriptClient& client)
{
    return TypeListSearch::GameDay(ServerTimeMs(client));
}

// As WithList, with the player's state; no variable store fails.
template <typename Body>
ScriptStatus& WithEvaluation(ScriptClient& client, ScriptState& state, int32_t argCount, Body&& body)
{
    // The store is checked before WithList pops anything, so this failure leaves the arguments on
    // the stack.
    VarDomainStore* vars = client.PlayerVariables();
    if (vars == nullptr) return ScriptSystem::Fail();
    // Built on each run, before it is known whether the list is loaded. An instruction that was
    // suspended therefore evaluates with the day and stats of the run that completes, not those of
    // its first try. A null definition manager is turned away by WithList before body can use e.
    Evaluation e{ManagerRequirementDefinitions(client.Definitions()), StatsOf(client), *vars, DayOf(client)};
    return WithList(client, state, argCount, [&](const RequirementListType& list, int32_t a, int32_t b) -> ScriptStatus& {
        return body(e, list, a, b);
    });
}

// For values that depend on the list alone: one argument, the id, is replaced by one int. Since it
// goes through WithList and not WithEvaluation, it works without a variable store.
template <typename Read>
ScriptStatus& PushInt(ScriptClient& client, ScriptState& state, Read&& read)
{
    return WithList(client, state, 1, [&](const RequirementListType& list, int32_t, int32_t) -> ScriptStatus& {
        state.PushInt(read(list));
        return ScriptStatus::Continue;
    });
}

// The text counterpart of PushInt. With argCount 1 the key handed to read is 0 and the readers
// ignore it; with 2 it is the value pushed after the id.
template <typename Read>
ScriptStatus& PushText(ScriptClient& client, ScriptState& state, int32_t argCount, Read&& read)
{
    return WithList(client, state, argCount, [&](const RequirementListType& list, int32_t key, int32_t) -> ScriptStatus& {
        state.PushString(read(list, key));
        return ScriptStatus::Continue;
    });
}

}  // namespace

ScriptStatus& OpGetRequirementListName(ScriptClient& client, ScriptState& state)
{
    // The explicit return type matters here: without it the lambda would deduce a plain string and
    // copy the name before it is pushed.
    return PushText(client, state, 1, [](const RequirementListType& l, int32_t) -> const std::string& { return l.name; });
}

// Takes (id, key); the key goes to the list's own lookup, which also decides what an unknown key
// yields.
ScriptStatus& OpGetRequirementListText(ScriptClient& client, ScriptState& state)
{
    return PushText(client, state, 2, [](const RequirementListType& l, int32_t key) -> const std::string& { return l.Text(key); });
}

ScriptStatus& OpGetRequirementListDescription(ScriptClient& client, ScriptState& state)
{
    return PushText(client, state, 1,
                    [](const RequirementListType& l, int32_t) -> const std::string& { return l.description; });
}

ScriptStatus& OpGetRequirementListPoints(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.points; });
}

ScriptStatus& OpGetRequirementListDayValue(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.releaseDay; });
}

// Value 3 is the list's category field; value 16 below is its subcategory.
ScriptStatus& OpGetRequirementListValue3(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.category; });
}

ScriptStatus& OpGetRequirementListValue16(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.subcategory; });
}

ScriptStatus& OpGetRequirementListValue4(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.id4; });
}

// Flags reach the script as 1 or 0, since it has ints and no separate boolean here.
ScriptStatus& OpIsRequirementListSwitchedOff(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.disabled ? 1 : 0; });
}

ScriptStatus& OpGetRequirementListValue18(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.value18; });
}

ScriptStatus& OpGetRequirementListFlag19(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.flag19 ? 1 : 0; });
}

ScriptStatus& OpGetRequirementListValue26(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.value26; });
}

ScriptStatus& OpGetRequirementListFlag27(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.flag27 ? 1 : 0; });
}

// ---- evaluations ----

namespace {

// Pushes a single int computed from the list and the player's state. Only the first argument after
// the id is passed on, so argCount is 1 or 2. The cast lets read return an enum or another integer
// type as well as an int32_t.
template <typename Read>
ScriptStatus& PushEvaluated(ScriptClient& client, ScriptState& state, int32_t argCount, Read&& read)
{
    return WithEvaluation(client, state, argCount,
                          [&](Evaluation& e, const RequirementListType& list, int32_t a, int32_t) -> ScriptStatus& {
                              state.PushInt(int32_t(read(e, list, a)));
                              return ScriptStatus::Continue;
                          });
}

}  // namespace

// The result of Evaluate is pushed as its integer value, not reduced to 1 or 0 as the checks below
// do.
ScriptStatus& OpEvaluateRequirementList(ScriptClient& client, ScriptState& state)
{
    return PushEvaluated(client, state, 1, [](Evaluation& e, const RequirementListType& l, int32_t) {
        return l.Evaluate(e.definitions, e.stats, e.vars, e.day);
    });
}

ScriptStatus& OpMeetsRequirementListGroups(ScriptClient& client, ScriptState& state)
{
    return PushEvaluated(client, state, 1, [](Evaluation& e, const RequirementListType& l, int32_t) {
        return l.MeetsPrerequisites(e.definitions, e.stats, e.vars, e.day) ? 1 : 0;
    });
}

// Counting needs no player state, so this goes through PushInt and still answers when there is no
// variable store, unlike the group checks around it.
ScriptStatus& OpGetRequirementListGroupCount(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return l.PrerequisiteRowCount(); });
}

// Takes (id, group), with the group pushed last.
ScriptStatus& OpMeetsRequirementListGroup(ScriptClient& client, ScriptState& state)
{
    return PushEvaluated(client, state, 2, [](Evaluation& e, const RequirementListType& l, int32_t group) {
        return l.MeetsPrerequisiteGroup(e.definitions, e.stats, e.vars, e.day, group) ? 1 : 0;
    });
}

ScriptStatus& OpCountRequirementListGroupEntries(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return int32_t(l.CountPrerequisiteEntries()); });
}

ScriptStatus& OpCountRequirementListProgressEntries(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const RequirementListType& l) { return int32_t(l.CountStepEntries()); });
}

// Names no list, so it cannot use WithList and repeats the checks that apply. With no arguments
// popped there is nothing to put back, and it can suspend directly. No day is needed for the
// total.
ScriptStatus& OpGetCompletedRequirementListPoints(ScriptClient& client, ScriptState& state)
{
    VarDomainStore* vars = client.PlayerVariables();
    DefinitionManager* manager = client.Definitions();
    if (vars == nullptr || manager == nullptr) return ScriptSystem::Fail();
    if (manager->State() != DefinitionLoadState::Ready) return ScriptStatus::Suspend;
    ManagerRequirementDefinitions definitions(manager);
    state.PushInt(RequirementListType::TotalCompletedPoints(definitions, StatsOf(client), *vars));
    return ScriptStatus::Continue;
}

// Uses WithEvaluation directly because PushEvaluated pushes only one value. The current value is
// pushed first and the target second, so the script pops the target first.
ScriptStatus& OpGetRequirementListTrackedProgress(ScriptClient& client, ScriptState& state)
{
    return WithEvaluation(client, state, 1,
                          [&](Evaluation& e, const RequirementListType& l, int32_t, int32_t) -> ScriptStatus& {
                              state.PushInt(l.GetTrackedCounterValue(e.definitions, e.stats, e.vars));
                              state.PushInt(l.GetTrackedCounterTarget());
                              return ScriptStatus::Continue;
                          });
}

// ---- single entries ----

namespace {

// Entries in group g of a kind's group list; 0 outside the groups.
int32_t GroupEntries(const RequirementListType& list, int32_t kind, int32_t group)
{
    // The kind is not checked: it comes from a template constant, never from the script. The group
    // does come from the script and is checked on both sides.
    const std::vector<RequirementGroup>& groups = list.prerequisites[size_t(kind)];
    return group >= 0 && size_t(group) < groups.size() ? int32_t(groups[size_t(group)].size()) : 0;
}

// The flat lists have no groups, so the kind alone selects the entries.
int32_t ProgressEntries(const RequirementListType& list, int32_t kind)
{
    return int32_t(list.steps[size_t(kind)].Count());
}

// The count of a group list (r, g) or a flat list (r).
template <int32_t Kind, bool Grouped>
ScriptStatus& CountEntries(ScriptClient& client, ScriptState& state)
{
    // The flat form pops only the id, and group is then 0 and unused. An unknown group counts as 0
    // entries and does not fail the script, whereas the check and text of an entry in such a group
    // do.
    return WithList(client, state, Grouped ? 2 : 1,
                    [&](const RequirementListType& list, int32_t group, int32_t) -> ScriptStatus& {
                        state.PushInt(Grouped ? GroupEntries(list, Kind, group) : ProgressEntries(list, Kind));
                        return ScriptStatus::Continue;
                    });
}

// The check of entry n: (r, g, n) for a group list, (r, n) for a flat one; an index outside
// the list fails the script.
template <int32_t Kind, bool Grouped>
ScriptStatus& CheckEntry(ScriptClient& client, ScriptState& state)
{
    return WithEvaluation(client, state, Grouped ? 3 : 2,
                          [&](Evaluation& e, const RequirementListType& l, int32_t a, int32_t b) -> ScriptStatus& {
                              // The arguments shift with the form. Grouped, a script's (7, 1, 2)
                              // gives a = 1 and b = 2: group 1, entry 2 of list 7. Flat, (7, 2)
                              // gives a = 2 and b = 0, so the entry index is in a and the group is
                              // fixed at 0.
                              const int32_t group = Grouped ? a : 0;
                              const int32_t index = Grouped ? b : a;
                              const int32_t count = Grouped ? GroupEntries(l, Kind, group) : ProgressEntries(l, Kind);
                              // This one test also covers a bad group: GroupEntries returns 0 for
                              // it, so even index 0 is out of range and the list is never asked
                              // about an entry that does not exist.
                              if (index < 0 || index >= count) return ScriptSystem::Fail();
                              const bool met =
                                  Grouped ? l.CheckPrerequisiteEntry(e.definitions, e.stats, e.vars, e.day, Kind, group, index)
                                          : l.CheckProgressEntry(e.definitions, e.stats, e.vars, e.day, Kind, index);
                              state.PushInt(met ? 1 : 0);
                              return ScriptStatus::Continue;
                          });
}

// Takes the same arguments as CheckEntry and applies the same range rule, but the text depends on
// the list alone. It therefore uses WithList and needs no variable store.
template <int32_t Kind, bool Grouped>
ScriptStatus& EntryText(ScriptClient& client, ScriptState& state)
{
    return WithList(client, state, Grouped ? 3 : 2,
                    [&](const RequirementListType& l, int32_t a, int32_t b) -> ScriptStatus& {
                        const int32_t group = Grouped ? a : 0;
                        const int32_t index = Grouped ? b : a;
                        const int32_t count = Grouped ? GroupEntries(l, Kind, group) : ProgressEntries(l, Kind);
                        if (index < 0 || index >= count) return ScriptSystem::Fail();
                        // The set tells the list which of its two collections the kind and index
                        // refer to; for the flat one the group passed is 0.
                        state.PushString(l.EntryText(Grouped ? RequirementSet::Prerequisite : RequirementSet::Progress,
                                                     Kind, group, index));
                        return ScriptStatus::Continue;
                    });
}

}  // namespace

// Each use defines six instructions for one kind: count, check and text, each for the groups and
// for the flat list. The name is pasted into the function names, so Stat gives
// OpCountStatGroupEntries and OpCheckStatProgressEntry. Kind becomes a template argument and must
// be a compile-time constant.
#define MRV_REQUIREMENT_ENTRY_OPS(Name, Kind)                                                                    \
    ScriptStatus& OpCount##Name##GroupEntries(ScriptClient& c, ScriptState& s) { return CountEntries<Kind, true>(c, s); } \
    ScriptStatus& OpCheck##Name##GroupEntry(ScriptClient& c, ScriptState& s) { return CheckEntry<Kind, true>(c, s); }     \
    ScriptStatus& OpGet##Name##GroupEntryText(ScriptClient& c, ScriptState& s) { return EntryText<Kind, true>(c, s); }    \
    ScriptStatus& OpCount##Name##ProgressEntries(ScriptClient& c, ScriptState& s) { return CountEntries<Kind, false>(c, s); } \
    ScriptStatus& OpCheck##Name##ProgressEntry(ScriptClient& c, ScriptState& s) { return CheckEntry<Kind, false>(c, s); }     \
    ScriptStatus& OpGet##Name##ProgressEntryText(ScriptClient& c, ScriptState& s) { return EntryText<Kind, false>(c, s); }

// The same constant indexes both the list's prerequisites and its steps, so a kind added here
// needs a valid slot in both.
MRV_REQUIREMENT_ENTRY_OPS(Stat, kStatRequirement)
MRV_REQUIREMENT_ENTRY_OPS(Variable, kVariableRequirement)
MRV_REQUIREMENT_ENTRY_OPS(BitVariable, kBitVariableRequirement)
MRV_REQUIREMENT_ENTRY_OPS(VariableBit, kVariableBitRequirement)
MRV_REQUIREMENT_ENTRY_OPS(BitVariableBit, kBitVariableBitRequirement)
MRV_REQUIREMENT_ENTRY_OPS(NestedList, kNestedListRequirement)
MRV_REQUIREMENT_ENTRY_OPS(Quest, kQuestRequirement)

#undef MRV_REQUIREMENT_ENTRY_OPS

}  // namespace mrv
