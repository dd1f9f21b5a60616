// The quest instructions: a quest definition's fields and lists, and whether the player has
// started or completed it and meets its requirements, over domain 0, the stat table and the
// cached quest-point total. A quest (or parameter) still loading suspends the instruction with
// its arguments kept; one the list reports missing, or a list index out of range, fails it.
#include "client/config/DefinitionManager.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/QuestType.h"
#include "client/login/LoginRecords.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/state/CellStateArray.h"
#include "client/state/RequirementDefinitions.h"
#include "client/state/VarDomainStore.h"

namespace mrv {
namespace {

// Answers script questions about quests and about how far the player meets them. QuestOf sorts a
// lookup into ready, still loading or missing, and WithQuest turns that into running the body,
// suspending with the arguments back on the stack, or failing. WithCheck wraps WithQuest and adds
// the player's variables, stats and level mode for the instructions that judge progress. Most
// instructions are one lambda handed to these helpers, so the popping and the suspend rule stay in
// one place. A suspended instruction depends on finding its arguments in the same order when it
// runs again, so a body must not have side effects before the quest is ready.
enum class Fetch { Ready, Pending, Missing };

// Writes out only when it returns Ready; for the other two results the caller's pointer is
// untouched and must not be used.
Fetch QuestOf(ScriptClient& client, int32_t id, std::shared_ptr<QuestType>& out)
{
    DefinitionManager* definitions = client.Definitions();
    if (definitions == nullptr) return Fetch::Missing;
    // Definitions that are not ready yet count as loading, so the script waits, while having no
    // manager at all fails it at once.
    if (definitions->State() != DefinitionLoadState::Ready) return Fetch::Pending;
    auto* list = static_cast<QuestTypeList*>(definitions->GetList(QuestType::kOrdinal));
    if (list == nullptr) return Fetch::Missing;
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<QuestType>* found = list->Get(id, &status);
    // Tested before the pointer, because a record still loading must suspend the script and not be
    // reported as missing.
    if (status == ArchiveStatus::Pending) return Fetch::Pending;
    // Two levels can be null: the pointer to the list's entry and the shared pointer stored in it.
    if (found == nullptr || *found == nullptr) return Fetch::Missing;
    // Copies the shared pointer, so the quest stays alive for the caller whatever later happens to
    // the list's entry.
    out = *found;
    return Fetch::Ready;
}

// What the checks read besides the quest.
struct QuestContext {
    // Built for a single instruction and held on WithCheck's stack. The variables and stats are
    // references to state owned elsewhere, so a body must not keep the context after it returns.
    ManagerRequirementDefinitions definitions;
    VarDomainStore& variables;
    const CellStateArray& stats;
    StatLevelMode mode;
};

const CellStateArray& StatsOf(ScriptClient& client)
{
    // Static because the function returns a reference, which has to outlive the call. With this
    // empty table every stat index is out of range, so checks that need a stat fail instead of
    // reading past the end.
    static const CellStateArray empty(0);
    const CellStateArray* stats = client.Stats();
    return stats != nullptr ? *stats : empty;
}

StatLevelMode ModeOf(ScriptClient& client)
{
    const LoginReplyRecord* login = client.LoginRecord();
    // Base needs both a login record and its bit set; with no record the mode is Capped.
    return login != nullptr && login->lobbyBit0 ? StatLevelMode::Base : StatLevelMode::Capped;
}

// For a list of 2 entries, 0 and 1 pass while -1 and 2 do not. An empty list accepts nothing.
bool InRange(int32_t index, size_t count) { return index >= 0 && size_t(index) < count; }

// Pops the quest id and argCount - 1 more ints (args[0] the quest id, pushed first) and runs
// body on the quest; a quest still loading puts the arguments back and suspends.
template <typename Body>
ScriptStatus& WithQuest(ScriptClient& client, ScriptState& state, int32_t argCount, Body&& body)
{
    // Room for two ints, so argCount must be 1 or 2. With 1, the second stays 0 and the body
    // receives 0 as an index it should ignore.
    int32_t args[2] = {0, 0};
    // Fills from the last slot down, since the last pushed argument is on top. After pushing quest
    // 57 and index 3, args[1] gets 3 first and then args[0] gets 57.
    for (int32_t i = argCount; i-- > 0;) args[i] = state.PopInt();
    std::shared_ptr<QuestType> quest;
    switch (QuestOf(client, args[0], quest)) {
    case Fetch::Pending:
        // Pushes in ascending order, the reverse of the pops: 57, then 3 again on top, so the next
        // run pops the same pair.
        for (int32_t i = 0; i < argCount; ++i) state.PushInt(args[i]);
        return ScriptStatus::Suspend;
    case Fetch::Missing:
        return ScriptSystem::Fail();
    case Fetch::Ready:
        break;
    }
    // The local shared pointer keeps the quest alive while the body runs; the reference is not
    // valid after that.
    return body(*quest, args[1]);
}

// As WithQuest, with the player's state for the checks; no variable store fails.
template <typename Body>
ScriptStatus& WithCheck(ScriptClient& client, ScriptState& state, int32_t argCount, Body&& body)
{
    VarDomainStore* variables = client.PlayerVariables();
    // Happens before anything is popped, so this failure leaves the arguments on the stack.
    if (variables == nullptr) return ScriptSystem::Fail();
    QuestContext context{ManagerRequirementDefinitions(client.Definitions()), *variables, StatsOf(client),
                         ModeOf(client)};
    // Adapts a body with three parameters to WithQuest's two by passing the context in front. The
    // context is captured by reference, which holds because WithQuest calls the body before it
    // returns.
    return WithQuest(client, state, argCount,
                     [&](const QuestType& quest, int32_t n) -> ScriptStatus& { return body(context, quest, n); });
}

// For plain int fields: pops just the quest id and calls read once the quest is ready, so read
// needs no null or loading test.
template <typename Read>
ScriptStatus& PushInt(ScriptClient& client, ScriptState& state, Read&& read)
{
    return WithQuest(client, state, 1, [&](const QuestType& quest, int32_t) -> ScriptStatus& {
        state.PushInt(read(quest));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& PushBool(ScriptState& state, bool value)
{
    state.PushInt(value ? 1 : 0);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpGetQuestName(ScriptClient& client, ScriptState& state)
{
    return WithQuest(client, state, 1, [&](const QuestType& quest, int32_t) -> ScriptStatus& {
        state.PushString(quest.name);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpGetQuestSecondText(ScriptClient& client, ScriptState& state)
{
    return WithQuest(client, state, 1, [&](const QuestType& quest, int32_t) -> ScriptStatus& {
        // Same path as the name, but pushes the quest's secondName text.
        state.PushString(quest.secondName);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpGetQuestValue6(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const QuestType& q) { return q.scriptValueA; });
}

ScriptStatus& OpGetQuestValue7(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const QuestType& q) { return q.scriptValueB; });
}

ScriptStatus& OpGetQuestFlag8(ScriptClient& client, ScriptState& state)
{
    // The bool is turned into 1 or 0, since the stack holds ints.
    return PushInt(client, state, [](const QuestType& q) { return q.scriptFlag ? 1 : 0; });
}

ScriptStatus& OpGetQuestPoints(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const QuestType& q) { return q.points; });
}

ScriptStatus& OpGetQuestPrerequisiteCount(ScriptClient& client, ScriptState& state)
{
    // The count bounds the index of the two prerequisite instructions below: with a count of 3,
    // indexes 0 to 2 are accepted.
    return PushInt(client, state, [](const QuestType& q) { return int32_t(q.prerequisiteQuests.Count()); });
}

ScriptStatus& OpGetQuestPrerequisite(ScriptClient& client, ScriptState& state)
{
    return WithQuest(client, state, 2, [&](const QuestType& quest, int32_t n) -> ScriptStatus& {
        // Tested here because the list is indexed directly on the next line; a bad index fails the
        // script and pushes nothing.
        if (!InRange(n, quest.prerequisiteQuests.Count())) return ScriptSystem::Fail();
        state.PushInt(quest.prerequisiteQuests[size_t(n)]);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpIsQuestPrerequisiteComplete(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 2, [&](QuestContext& c, const QuestType& quest, int32_t n) -> ScriptStatus& {
        if (!InRange(n, quest.prerequisiteQuests.Count())) return ScriptSystem::Fail();
        // Passes the position in the list, not the id of the prerequisite quest; the quest finds
        // that id itself.
        return PushBool(state, quest.IsPrerequisiteComplete(c.definitions, c.variables, n));
    });
}

ScriptStatus& OpGetQuestRequiredPoints(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const QuestType& q) { return q.requiredPoints; });
}

ScriptStatus& OpHasQuestRequiredPoints(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 1, [&](QuestContext& c, const QuestType& quest, int32_t) -> ScriptStatus& {
        // Compares through the quest with the player's variables, while the instruction above just
        // reports the number needed.
        return PushBool(state, quest.HasRequiredQuestPoints(c.definitions, c.variables));
    });
}

ScriptStatus& OpGetQuestStatRequirementCount(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const QuestType& q) { return int32_t(q.statRequirements.Count()); });
}

ScriptStatus& OpGetQuestStatRequirementStat(ScriptClient& client, ScriptState& state)
{
    return WithQuest(client, state, 2, [&](const QuestType& quest, int32_t n) -> ScriptStatus& {
        if (!InRange(n, quest.statRequirements.Count())) return ScriptSystem::Fail();
        // The stat and the level of one requirement are read by two instructions with the same
        // quest id and index, so a script pairs them by index.
        state.PushInt(quest.statRequirements[size_t(n)].stat);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpGetQuestStatRequirementLevel(ScriptClient& client, ScriptState& state)
{
    return WithQuest(client, state, 2, [&](const QuestType& quest, int32_t n) -> ScriptStatus& {
        if (!InRange(n, quest.statRequirements.Count())) return ScriptSystem::Fail();
        state.PushInt(quest.statRequirements[size_t(n)].level);
        return ScriptStatus::Continue;
    });
}

// An index past the list gives 0; a stat index outside the stat table fails.
ScriptStatus& OpMeetsQuestStatRequirement(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 2, [&](QuestContext& c, const QuestType& quest, int32_t n) -> ScriptStatus& {
        // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is past
        // any list here, so a negative index answers 0 as well.
        if (uint32_t(n) >= quest.statRequirements.Count()) return PushBool(state, false);
        // Comes after the index test because it reads the entry at n. It guards the stat table,
        // which the check below reads by that stat number.
        if (!InRange(quest.statRequirements[size_t(n)].stat, c.stats.cells.size())) return ScriptSystem::Fail();
        return PushBool(state, quest.MeetsStatRequirement(c.definitions, c.stats, n, c.mode));
    });
}

ScriptStatus& OpGetQuestVarRequirementCount(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const QuestType& q) { return int32_t(q.varRequirements.Count()); });
}

ScriptStatus& OpGetQuestVarRequirementText(ScriptClient& client, ScriptState& state)
{
    return WithQuest(client, state, 2, [&](const QuestType& quest, int32_t n) -> ScriptStatus& {
        if (!InRange(n, quest.varRequirements.Count())) return ScriptSystem::Fail();
        // The text belongs to the requirement itself, so it can be shown whether or not the player
        // meets it.
        state.PushString(quest.varRequirements[size_t(n)].text);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpMeetsQuestVarRequirement(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 2, [&](QuestContext& c, const QuestType& quest, int32_t n) -> ScriptStatus& {
        // Unlike the stat check, a bad index here fails the script and does not answer 0.
        if (!InRange(n, quest.varRequirements.Count())) return ScriptSystem::Fail();
        return PushBool(state, quest.MeetsVarRequirement(c.definitions, c.variables, n));
    });
}

ScriptStatus& OpGetQuestVarBitRequirementCount(ScriptClient& client, ScriptState& state)
{
    return PushInt(client, state, [](const QuestType& q) { return int32_t(q.varBitRequirements.Count()); });
}

ScriptStatus& OpGetQuestVarBitRequirementText(ScriptClient& client, ScriptState& state)
{
    return WithQuest(client, state, 2, [&](const QuestType& quest, int32_t n) -> ScriptStatus& {
        if (!InRange(n, quest.varBitRequirements.Count())) return ScriptSystem::Fail();
        state.PushString(quest.varBitRequirements[size_t(n)].text);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpMeetsQuestVarBitRequirement(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 2, [&](QuestContext& c, const QuestType& quest, int32_t n) -> ScriptStatus& {
        if (!InRange(n, quest.varBitRequirements.Count())) return ScriptSystem::Fail();
        // The variable bit requirements are a list of their own, so an index from the plain
        // variable list does not carry over.
        return PushBool(state, quest.MeetsBitVarRequirement(c.definitions, c.variables, n));
    });
}

ScriptStatus& OpMeetsQuestRequirements(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 1, [&](QuestContext& c, const QuestType& quest, int32_t) -> ScriptStatus& {
        // All stat numbers are checked before the verdict, so one outside the table fails the
        // instruction even if another requirement would have made the answer 0. A quest without
        // stat requirements passes straight through.
        for (const QuestStatRequirement& r : quest.statRequirements)
            if (!InRange(r.stat, c.stats.cells.size())) return ScriptSystem::Fail();
        return PushBool(state, quest.MeetsRequirements(c.definitions, c.variables, c.stats, c.mode));
    });
}

ScriptStatus& OpIsQuestStarted(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 1, [&](QuestContext& c, const QuestType& quest, int32_t) -> ScriptStatus& {
        // Started and complete are separate questions to the quest, both worked out from the
        // player's variables on each call and not remembered here.
        return PushBool(state, quest.IsStarted(c.definitions, c.variables));
    });
}

ScriptStatus& OpIsQuestComplete(ScriptClient& client, ScriptState& state)
{
    return WithCheck(client, state, 1, [&](QuestContext& c, const QuestType& quest, int32_t) -> ScriptStatus& {
        return PushBool(state, quest.IsComplete(c.definitions, c.variables));
    });
}

// The parameter's type names the stack: its text or default text, else its int or default int.
ScriptStatus& OpGetQuestParam(ScriptClient& client, ScriptState& state)
{
    // The parameter id is on top of the quest id. This instruction handles its own pops because
    // WithQuest waits for a quest alone, and here either of two records may still be loading.
    const int32_t paramId = state.PopInt();
    const int32_t questId = state.PopInt();
    DefinitionManager* definitions = client.Definitions();
    if (definitions == nullptr) return ScriptSystem::Fail();
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<ParamType> param = definitions->GetParamType(paramId, &status);
    std::shared_ptr<QuestType> quest;
    const Fetch fetched = QuestOf(client, questId, quest);
    // Both lookups are made before either is judged, and loading wins over missing: a missing
    // parameter with a quest still loading suspends now and fails on a later run.
    if (status == ArchiveStatus::Pending || fetched == Fetch::Pending) {
        // The quest id goes back first so that the parameter id is on top again, as the two pops
        // above expect.
        state.PushInt(questId);
        state.PushInt(paramId);
        return ScriptStatus::Suspend;
    }
    if (!param || fetched != Fetch::Ready) return ScriptSystem::Fail();
    // A quest may have no parameter map at all; that is treated like a map without this parameter,
    // and the type's default is used.
    const Variant* value = quest->Params() ? quest->Params()->Find(paramId) : nullptr;
    if (param->IsStringType()) {
        // The default is wrapped in a view so that both branches have the same type and the text
        // is not copied just to choose between them.
        state.PushString(value != nullptr ? value->AsString() : std::string_view(param->defaultString));
    } else {
        state.PushInt(value != nullptr ? value->AsInt() : param->defaultInt);
    }
    return ScriptStatus::Continue;
}

}  // namespace mrv
