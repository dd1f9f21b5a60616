// The inventory queries: the declared slot count and stock of an inventory type, and what the
// server's inventories hold (flag 0 or 1 of an id), their counts, parameter sums and the slots'
// bit-variables. They only read; an inventory the server never sent answers as empty.
#include "client/config/DefinitionManager.h"
#include "client/config/records/InventoryType.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/state/InventoryStore.h"

namespace mrv {
namespace {

// Each instruction pops its operands in the reverse of the order the script pushed them, looks the
// id up and pushes a single int. What an inventory holds comes from the store through this lookup,
// by id and flag, while the declared figures come from the definitions through TypeOf. Both
// lookups give null when their source is absent, and the callers turn that null into a fixed
// answer, 0 or -1 depending on the query. The paired instructions share one helper and differ only
// in the flag or the weighting they pass.
Inventory* InventoryOf(ScriptClient& client, int32_t id, int32_t flag)
{
    InventoryStore* store = client.Inventories();
    return store != nullptr ? store->Find(id, flag) : nullptr;
}

// The inventory type; null (read as the default type) while the definitions are not ready.
std::shared_ptr<InventoryType> TypeOf(ScriptClient& client, int32_t id)
{
    DefinitionManager* definitions = client.Definitions();
    // Until the state is Ready the list is not touched, so a script that asks early gets the same
    // answer as for a type without a record.
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return nullptr;
    // The cast is unchecked: it relies on kOrdinal selecting the list that holds InventoryType
    // records.
    auto* list = static_cast<InventoryTypeList*>(definitions->GetList(InventoryType::kOrdinal));
    // The shared pointer is copied out, so the caller's own reference keeps the record alive while
    // it reads the fields.
    return list != nullptr ? *list->Get(id) : nullptr;
}

// The script pushes the id and then the slot. Without an inventory the answer is -1, where
// SlotCount answers 0 for the same slot.
ScriptStatus& SlotObject(ScriptClient& client, ScriptState& state, int32_t flag)
{
    const int32_t slot = state.PopInt();
    const int32_t id = state.PopInt();
    const Inventory* inventory = InventoryOf(client, id, flag);
    state.PushInt(inventory != nullptr ? inventory->GetObject(slot) : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& SlotCount(ScriptClient& client, ScriptState& state, int32_t flag)
{
    const int32_t slot = state.PopInt();
    const int32_t id = state.PopInt();
    const Inventory* inventory = InventoryOf(client, id, flag);
    state.PushInt(inventory != nullptr ? inventory->GetCount(slot) : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& ObjectTotal(ScriptClient& client, ScriptState& state, int32_t flag)
{
    const int32_t object = state.PopInt();
    const int32_t id = state.PopInt();
    const Inventory* inventory = InventoryOf(client, id, flag);
    state.PushInt(inventory != nullptr ? inventory->CountObject(object) : 0);
    return ScriptStatus::Continue;
}

// Pushed as id, slot, bit-variable. Both the inventory and the bit-variable's definition must be
// found; if either is missing the result is 0, which a script cannot tell from bits that are
// really 0.
ScriptStatus& SlotBits(ScriptClient& client, ScriptState& state, int32_t flag)
{
    const int32_t bitVariable = state.PopInt();
    const int32_t slot = state.PopInt();
    const int32_t id = state.PopInt();
    const Inventory* inventory = InventoryOf(client, id, flag);
    DefinitionManager* definitions = client.Definitions();
    const VarBitTypeRef bits = definitions != nullptr ? definitions->GetVarBitType(bitVariable) : nullptr;
    state.PushInt(inventory != nullptr && bits ? inventory->GetSlotVariableBits(slot, bits) : 0);
    return ScriptStatus::Continue;
}

// Looks only at the flag 0 inventory. A missing inventory gives -1, so a script can tell it from a
// sum of 0.
ScriptStatus& ParamSum(ScriptClient& client, ScriptState& state, bool weighted)
{
    const int32_t param = state.PopInt();
    const int32_t id = state.PopInt();
    const Inventory* inventory = InventoryOf(client, id, 0);
    state.PushInt(inventory != nullptr ? inventory->SumParam(param, weighted) : -1);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpGetInventoryTypeSlotCount(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    const std::shared_ptr<InventoryType> type = TypeOf(client, id);
    state.PushInt(type ? type->slotCount : 0);
    return ScriptStatus::Continue;
}

// Without a flag 0 inventory the whole declared size counts as free: a type with 28 slots gives
// 28, and a type that cannot be read gives 0. Once the inventory exists its own FreeSlots decides
// and the declared count is ignored.
ScriptStatus& OpGetInventoryFreeSlots(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    const std::shared_ptr<InventoryType> type = TypeOf(client, id);
    const int32_t declared = type ? type->slotCount : 0;
    const Inventory* inventory = InventoryOf(client, id, 0);
    state.PushInt(inventory != nullptr ? inventory->FreeSlots(id) : declared);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetInventorySlotObject(ScriptClient& client, ScriptState& state) { return SlotObject(client, state, 0); }
ScriptStatus& OpGetInventorySlotCount(ScriptClient& client, ScriptState& state) { return SlotCount(client, state, 0); }
ScriptStatus& OpGetOtherInventorySlotObject(ScriptClient& client, ScriptState& state) { return SlotObject(client, state, 1); }
ScriptStatus& OpGetOtherInventorySlotCount(ScriptClient& client, ScriptState& state) { return SlotCount(client, state, 1); }
ScriptStatus& OpGetInventoryObjectTotal(ScriptClient& client, ScriptState& state) { return ObjectTotal(client, state, 0); }
ScriptStatus& OpGetOtherInventoryObjectTotal(ScriptClient& client, ScriptState& state) { return ObjectTotal(client, state, 1); }

// Unlike the object total, which gives 0, this gives -1 when there is no flag 0 inventory.
ScriptStatus& OpGetInventoryCategoryTotal(ScriptClient& client, ScriptState& state)
{
    const int32_t category = state.PopInt();
    const int32_t id = state.PopInt();
    const Inventory* inventory = InventoryOf(client, id, 0);
    state.PushInt(inventory != nullptr ? inventory->CountByCategory(category) : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetInventoryParamSlotSum(ScriptClient& client, ScriptState& state) { return ParamSum(client, state, false); }
ScriptStatus& OpGetInventoryParamWeightedSum(ScriptClient& client, ScriptState& state) { return ParamSum(client, state, true); }

ScriptStatus& OpGetInventoryTypeStock(ScriptClient& client, ScriptState& state)
{
    const int32_t object = state.PopInt();
    const int32_t id = state.PopInt();
    const std::shared_ptr<InventoryType> type = TypeOf(client, id);
    // found may point into the type's own stock table, so type has to stay in scope until the
    // value has been read. An unreadable type and an object that is not in the stock both end as
    // 0.
    const auto* found = type ? type->stock.Find(object) : nullptr;
    state.PushInt(found != nullptr ? found->value : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetInventorySlotBits(ScriptClient& client, ScriptState& state) { return SlotBits(client, state, 0); }
ScriptStatus& OpGetOtherInventorySlotBits(ScriptClient& client, ScriptState& state) { return SlotBits(client, state, 1); }

}  // namespace mrv
