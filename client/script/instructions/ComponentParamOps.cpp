// The component parameter instructions: set an integer or a string parameter (a value equal to
// the definition's default removes it, so a component keeps only what differs), read one back
// from the active component, and the root interface id.
#include <string>
#include <string_view>

#include "client/config/ParamMap.h"
#include "client/config/records/ParamType.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/InterfaceManager.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// What a parameter id's definition says: its string flag and defaults.
struct ParamDefaults {
    bool isString = false;
    int32_t defaultInt = 0;
    std::string defaultString;
};

// The definition of id; false while the definitions are not ready (no source, or pending). An
// id the definitions lack answers the empty default.
bool FetchParamDefaults(ScriptClient& client, int32_t id, ParamDefaults& out)
{
    ParamTypeSource* source = client.ParamTypes();
    if (source == nullptr) return false;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<ParamType> type = source->GetParamType(id, &status);
    if (status == ArchiveStatus::Pending) return false;
    if (type) {
        out.isString = type->IsStringType();
        out.defaultInt = type->defaultInt;
        out.defaultString = type->defaultString;
    }
    return true;
}

// Inserts or replaces the parameter, making the component's list (room for four) first.
void SetParam(Component& component, int32_t id, Variant&& value)
{
    if (!component.params) {
        component.params = std::make_unique<ParamMap>();
        component.params->Reserve(4);
    }
    component.params->Erase(id);
    component.params->Insert(id, std::move(value));
}

// Removes the parameter when present; the list stays, also when empty.
void RemoveParam(Component& component, int32_t id)
{
    if (component.params) component.params->Erase(id);
}

ScriptStatus& SetParamIntBody(const ComponentPtr& component, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t operands[2];
    if (!component || !PopInts(state, operands)) return Refuse(state);
    const auto [id, value] = operands;
    ParamDefaults defaults;
    if (!FetchParamDefaults(client, id, defaults)) {
        for (int32_t v : operands) state.PushInt(v);
        return Refuse(state);
    }
    if (value == defaults.defaultInt) {
        RemoveParam(*component, id);
    } else {
        Variant stored;
        stored.SetInt(value);
        SetParam(*component, id, std::move(stored));
    }
    return ScriptStatus::Continue;
}

ScriptStatus& SetParamStringBody(const ComponentPtr& component, const InterfacePtr&, ScriptClient& client,
                                 ScriptState& state)
{
    if (!component) return Refuse(state);
    if (state.IntCount() == 0 || state.StringCount() == 0) {
        state.MarkFault(state.IntCount() == 0 ? "int stack empty" : "string stack empty");
        return ScriptStatus::Failed;
    }
    const int32_t id = state.PopInt();
    ParamDefaults defaults;
    if (!FetchParamDefaults(client, id, defaults)) {
        state.PushInt(id);
        return Refuse(state);
    }
    const Variant text = state.PopString();
    if (text.AsString() == std::string_view(defaults.defaultString)) {
        RemoveParam(*component, id);
    } else {
        Variant stored;
        stored.AssignStringCopy(text.AsString());
        SetParam(*component, id, std::move(stored));
    }
    return ScriptStatus::Continue;
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetComponentParamInt, &SetParamIntBody)
MRV_COMPONENT_OP_PAIR(SetComponentParamString, &SetParamStringBody)

// The second active opcode of the integer setter.
ScriptStatus& OpSetComponentParamIntOnActiveAlt(ScriptClient& client, ScriptState& state)
{
    return RunComponentOpOnActive(client, state, &SetParamIntBody);
}

// The active component's value of a parameter, else the definition's default. A stored value of
// the other kind than the definition's type reads as the default too.
ScriptStatus& OpGetActiveComponentParam(ScriptClient& client, ScriptState& state)
{
    const ComponentPtr component = ActiveSlot(state).component;
    if (!component) return Refuse(state);
    if (state.IntCount() == 0) {
        state.MarkFault("int stack empty");
        return ScriptStatus::Failed;
    }
    const int32_t id = state.PopInt();
    ParamDefaults defaults;
    if (!FetchParamDefaults(client, id, defaults)) defaults = ParamDefaults{};
    const Variant* value = component->params ? component->params->Find(id) : nullptr;
    if (defaults.isString) {
        const bool own = value != nullptr && value->Kind() == GetStringValueKind();
        state.PushString(own ? value->AsString() : std::string_view(defaults.defaultString));
    } else {
        const bool own = value != nullptr && value->Kind() == GetIntValueKind();
        state.PushInt(own ? value->AsInt() : defaults.defaultInt);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetRootInterfaceId(ScriptClient& client, ScriptState& state)
{
    InterfaceManager* manager = client.InterfaceRuntime();
    state.PushInt(manager != nullptr ? manager->RootInterfaceId() : -1);
    return ScriptStatus::Continue;
}

}  // namespace mrv
