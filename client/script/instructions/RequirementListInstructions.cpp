// The requirement-list field reads: a list's name, keyed texts, description, small values and
// flags. A list still loading suspends the instruction with its arguments kept; one the list
// reports missing fails it.
#include "client/config/DefinitionManager.h"
#include "client/config/records/RequirementListType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

// Pops the list id and argCount - 1 more ints (args[0] the id, pushed first) and runs body on
// the list; a list still loading puts the arguments back and suspends.
template <typename Body>
ScriptStatus& WithList(ScriptClient& client, ScriptState& state, int32_t argCount, Body&& body)
{
    int32_t args[2] = {0, 0};
    for (int32_t i = argCount; i-- > 0;) args[i] = state.PopInt();
    const auto suspend = [&]() -> ScriptStatus& {
        for (int32_t i = 0; i < argCount; ++i) state.PushInt(args[i]);
        return ScriptStatus::Suspend;
    };
    DefinitionManager* definitions = client.Definitions();
    if (definitions == nullptr) return ScriptSystem::Fail();
    if (definitions->State() != DefinitionLoadState::Ready) return suspend();
    auto* list = static_cast<RequirementListTypeList*>(definitions->GetList(RequirementListType::kOrdinal));
    if (list == nullptr) return ScriptSystem::Fail();
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<RequirementListType>* found = list->Get(args[0], &status);
    if (status == ArchiveStatus::Pending) return suspend();
    if (found == nullptr || *found == nullptr) return ScriptSystem::Fail();
    return body(**found, args[1]);
}

template <typename Read>
ScriptStatus& PushInt(ScriptClient& client, ScriptState& state, Read&& read)
{
    return WithList(client, state, 1, [&](const RequirementListType& list, int32_t) -> ScriptStatus& {
        state.PushInt(read(list));
        return ScriptStatus::Continue;
    });
}

template <typename Read>
ScriptStatus& PushText(ScriptClient& client, ScriptState& state, int32_t argCount, Read&& read)
{
    return WithList(client, state, argCount, [&](const RequirementListType& list, int32_t key) -> ScriptStatus& {
        state.PushString(read(list, key));
        return ScriptStatus::Continue;
    });
}

}  // namespace

ScriptStatus& OpGetRequirementListName(ScriptClient& client, ScriptState& state)
{
    return PushText(client, state, 1, [](const RequirementListType& l, int32_t) -> const std::string& { return l.name; });
}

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

}  // namespace mrv
