// The map element definition instructions: an element's text, sprite, text size, category and
// parameters. The element list is asked with a status; an element that is not ready (the
// manager not ready, no list, still loading, missing) reads as absent.
#include <cstdint>
#include <memory>
#include <string>

#include "client/config/DefinitionLists.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/ParamType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/DefinitionRecords.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

constexpr int32_t kMapElementOrdinal = 36;

std::shared_ptr<MapElementType> Element(ScriptClient& client, int32_t id)
{
    return ReadyRecord<MapElementType>(ReadyList<MapElementType, MapElementTypeList>(client, kMapElementOrdinal), id);
}

template <typename Read>
ScriptStatus& PushField(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<MapElementType> element = Element(client, id);
    state.PushInt(element ? read(*element) : -1);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpMapElementText(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<MapElementType> element = Element(client, id);
    state.PushString(element ? element->text : std::string());
    return ScriptStatus::Continue;
}

ScriptStatus& OpMapElementSprite(ScriptClient& client, ScriptState& state)
{
    return PushField(client, state, [](const MapElementType& e) { return e.spriteId; });
}

ScriptStatus& OpMapElementTextSize(ScriptClient& client, ScriptState& state)
{
    return PushField(client, state, [](const MapElementType& e) { return e.textSize; });
}

ScriptStatus& OpMapElementCategory(ScriptClient& client, ScriptState& state)
{
    return PushField(client, state, [](const MapElementType& e) { return e.category; });
}

// The parameter definition must be ready; the element's value, else the definition's default,
// on the stack the parameter's value type names.
ScriptStatus& OpMapElementParam(ScriptClient& client, ScriptState& state)
{
    const int32_t paramId = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<ParamType> param =
        ReadyRecord<ParamType>(ReadyList<ParamType>(client, ParamType::kOrdinal), paramId);
    if (!param) return ScriptSystem::Fail();
    const std::shared_ptr<MapElementType> element = Element(client, id);
    const ParamMap* params = element ? element->Params().get() : nullptr;
    const Variant* value = params != nullptr ? params->Find(paramId) : nullptr;
    if (param->IsStringType())
        state.PushString(value != nullptr ? std::string(value->AsString()) : param->defaultString);
    else
        state.PushInt(value != nullptr ? value->AsInt() : param->defaultInt);
    return ScriptStatus::Continue;
}

}  // namespace mrv
