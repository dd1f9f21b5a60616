// The drop-down entry and selection instructions: entries added, hidden, disabled and given
// sprites, the selection limit, selecting and reading the selection back, clearing. A component
// other than a drop-down fails the run; an entry id without a slot is no error.
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/components/DropDownData.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

DropDownData* AsDropDown(const ComponentPtr& c)
{
    return c && c->type == DropDownData::kType ? dynamic_cast<DropDownData*>(c.get()) : nullptr;
}

// Pops N ints, then requires a drop-down.
template <size_t N>
DropDownData* TakeOperands(const ComponentPtr& c, ScriptState& state, int32_t (&v)[N])
{
    if (!PopInts(state, v)) return nullptr;
    return AsDropDown(c);
}

ScriptStatus& SetEntryEnabled(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // id, enabled flag
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    drop->SetEntryEnabled(v[0], v[1] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& SetEntryVisible(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // id, visible flag
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    drop->SetEntryVisible(v[0], v[1] == 1);
    return ScriptStatus::Continue;
}

// A test of one entry id: pushes 1 or 0.
template <bool (DropDownData::*Test)(int32_t) const>
ScriptStatus& TestEntry(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    state.PushInt((drop->*Test)(v[0]) ? 1 : 0);
    return ScriptStatus::Continue;
}

bool HasSlot(const DropDownData& drop, int32_t id) { return drop.FindSlot(id) != DropDownData::kNoSlot; }

ScriptStatus& HasEntry(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(HasSlot(*drop, v[0]) ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetSelectionLimit(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    drop->SetMaxSelections(v[0] & 0xFF);
    return ScriptStatus::Continue;
}

ScriptStatus& GetSelectionLimit(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(drop->maxSelections);
    return ScriptStatus::Continue;
}

ScriptStatus& GetSelectedCount(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(int32_t(drop->selection.Size()));
    return ScriptStatus::Continue;
}

ScriptStatus& GetSelectedId(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr || v[0] < 0 || size_t(v[0]) >= drop->selection.Size()) return Refuse(state);
    const uint16_t slot = drop->selection[size_t(v[0])];
    if (slot >= drop->entries.size()) return Refuse(state);
    state.PushInt(drop->entries[slot].id);
    return ScriptStatus::Continue;
}

ScriptStatus& SelectEntry(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // id, select flag, notify flag
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    drop->SelectEntry(drop->FindSlot(v[0]), v[1] == 1, v[2] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& ClearSelection(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    if (drop->maxSelections < 2) return ScriptStatus::Continue;
    for (uint16_t slot : drop->selection) {
        if (slot < drop->entries.size()) drop->entries[slot].flags &= uint8_t(~DropDownEntry::kSelected);
    }
    drop->selection.Clear();
    return ScriptStatus::Continue;
}

ScriptStatus& ClearEntries(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    DropDownData* drop = AsDropDown(c);
    if (drop == nullptr) return Refuse(state);
    drop->ClearEntries();
    return ScriptStatus::Continue;
}

ScriptStatus& SetEntrySprite(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // id, sprite id
    DropDownData* drop = TakeOperands(c, state, v);
    if (drop == nullptr) return Refuse(state);
    drop->SetEntrySprite(v[0], v[1]);
    return ScriptStatus::Continue;
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetDropDownEntryEnabled, SetEntryEnabled)
MRV_COMPONENT_OP_PAIR(SetDropDownEntryVisible, SetEntryVisible)
MRV_COMPONENT_OP_PAIR(IsDropDownEntryEnabled, TestEntry<&DropDownData::IsEntryEnabled>)
MRV_COMPONENT_OP_PAIR(IsDropDownEntryVisible, TestEntry<&DropDownData::IsEntryVisible>)
MRV_COMPONENT_OP_PAIR(SetDropDownSelectionLimit, SetSelectionLimit)
MRV_COMPONENT_OP_PAIR(GetDropDownSelectionLimit, GetSelectionLimit)
MRV_COMPONENT_OP_PAIR(GetDropDownSelectedCount, GetSelectedCount)
MRV_COMPONENT_OP_PAIR(GetDropDownSelectedId, GetSelectedId)
MRV_COMPONENT_OP_PAIR(SelectDropDownEntry, SelectEntry)
MRV_COMPONENT_OP_PAIR(IsDropDownEntrySelected, TestEntry<&DropDownData::IsEntrySelected>)
MRV_COMPONENT_OP_PAIR(ClearDropDownSelection, ClearSelection)
MRV_COMPONENT_OP_PAIR(HasDropDownEntry, HasEntry)
MRV_COMPONENT_OP_PAIR(ClearDropDownEntries, ClearEntries)
MRV_COMPONENT_OP_PAIR(SetDropDownEntrySprite, SetEntrySprite)

// The active drop-down gains an entry and, when new and the sprite is not -1, its sprite.
ScriptStatus& OpAddDropDownEntryWithSprite(ScriptClient&, ScriptState& state)
{
    const ComponentPtr component = ActiveSlot(state).component;
    int32_t v[2];  // id, sprite id
    if (!PopInts(state, v)) return Refuse(state);
    std::string text(state.PopString().AsString());
    if (state.Faulted()) return Refuse(state);
    DropDownData* drop = AsDropDown(component);
    if (drop == nullptr) return Refuse(state);
    const bool added = drop->AddEntry(std::move(text), v[0]);
    if (added && v[1] != -1) drop->SetEntrySprite(v[0], v[1]);
    state.PushInt(added ? 1 : 0);
    return ScriptStatus::Continue;
}

// The drop-down at the packed id gains an entry.
ScriptStatus& OpAddDropDownEntry(ScriptClient& client, ScriptState& state)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const ComponentPtr component = FindStaticComponent(client, packedId);
    std::string text(state.PopString().AsString());
    const int32_t id = state.PopInt();
    if (state.Faulted()) return Refuse(state);
    DropDownData* drop = AsDropDown(component);
    if (drop == nullptr) return Refuse(state);
    state.PushInt(drop->AddEntry(std::move(text), id) ? 1 : 0);
    return ScriptStatus::Continue;
}

}  // namespace mrv
