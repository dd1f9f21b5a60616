// The requirement-list searches: by value 3, by value 3 and value 16, by a nested list and by a
// day value after today; the counting forms and those that make the answer the current search
// result, which the script then steps through. The definitions still loading suspend the
// instruction with its arguments kept.
#include "client/config/DefinitionManager.h"
#include "client/config/TypeListSearch.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/script/instructions/ServerClock.h"

namespace mrv {
namespace {

enum class Search { ByValue, ByPair, ByNestedList, AfterToday };

int32_t Today(ScriptClient& client)
{
    return TypeListSearch::GameDay(ServerTimeMs(client));
}

// Pops the search's arguments and runs it; keep makes the answer the current search result.
// Pushes the number of ids.
ScriptStatus& RunSearch(ScriptClient& client, ScriptState& state, Search search, bool keep)
{
    const int32_t argCount = search == Search::ByPair ? 2 : search == Search::AfterToday ? 0 : 1;
    int32_t args[2] = {0, 0};
    for (int32_t i = argCount; i-- > 0;) args[i] = state.PopInt();
    DefinitionManager* definitions = client.Definitions();
    if (definitions == nullptr) return ScriptSystem::Fail();
    if (definitions->State() != DefinitionLoadState::Ready) {
        for (int32_t i = 0; i < argCount; ++i) state.PushInt(args[i]);
        return ScriptStatus::Suspend;
    }
    auto* list = static_cast<RequirementLists*>(definitions->GetList(RequirementListType::kOrdinal));
    if (list == nullptr) return ScriptSystem::Fail();
    IdVectorRef found;
    switch (search) {
    case Search::ByValue: found = TypeListSearch::FindIdsByCategory(args[0], list); break;
    case Search::ByPair: found = TypeListSearch::FindIdsByCategoryAndSubcategory(args[0], args[1], list); break;
    case Search::ByNestedList: found = TypeListSearch::FindIdsByNestedList(args[0], list); break;
    case Search::AfterToday: found = TypeListSearch::FindIdsNotYetReleased(Today(client), list); break;
    }
    const int32_t count = found ? int32_t(found->size()) : 0;
    if (keep) client.SetRequirementSearchResult(std::move(found));
    state.PushInt(count);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpCountRequirementListsByValue(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::ByValue, false);
}

ScriptStatus& OpCountRequirementListsByValues(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::ByPair, false);
}

ScriptStatus& OpCountRequirementListsByNestedList(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::ByNestedList, false);
}

ScriptStatus& OpCountRequirementListsAfterToday(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::AfterToday, false);
}

ScriptStatus& OpFindRequirementListsByValue(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::ByValue, true);
}

ScriptStatus& OpFindRequirementListsByValues(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::ByPair, true);
}

ScriptStatus& OpFindRequirementListsByNestedList(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::ByNestedList, true);
}

ScriptStatus& OpFindRequirementListsAfterToday(ScriptClient& client, ScriptState& state)
{
    return RunSearch(client, state, Search::AfterToday, true);
}

ScriptStatus& OpNextRequirementListResult(ScriptClient& client, ScriptState& state)
{
    state.PushInt(client.NextRequirementSearchResult());
    return ScriptStatus::Continue;
}

ScriptStatus& OpRestartRequirementListResults(ScriptClient& client, ScriptState& state)
{
    state.PushInt(client.RestartRequirementSearch());
    return ScriptStatus::Continue;
}

}  // namespace mrv
