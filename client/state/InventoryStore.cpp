// The inventories and their definition lookups.
#include "client/state/InventoryStore.h"

#include <algorithm>

#include "client/config/DefinitionManager.h"

namespace mrv {

namespace {

// Keeps a row of item slots per inventory in a vector ordered by key, and answers counts and sums
// over the rows with the help of the definitions. A writer gets its inventory from InventoryStore,
// calls EnsureSize to make the slot addressable and then SetSlot, which drops a write outside the
// row. Queries treat object -1 as an empty slot. They look definitions up on each call, so a
// result can change once the definitions become ready.
bool Ready(DefinitionManager* definitions)
{
    return definitions != nullptr && definitions->State() == DefinitionLoadState::Ready;
}

// The object's record; null while it cannot be had (read as the default record).
std::shared_ptr<ObjType> ObjectOf(DefinitionManager* definitions, int32_t object)
{
    if (!Ready(definitions) || definitions->Objects() == nullptr) return nullptr;
    return *definitions->Objects()->Get(object);
}

int32_t CategoryOf(const ObjType* object)
{
    const int32_t category = object != nullptr ? object->category : ObjType::kNone16;
    // An object without a record and one without a category both read as -1, so
    // CountByCategory(-1) counts both.
    return category == ObjType::kNone16 ? -1 : category;
}

}  // namespace

int32_t Inventory::TypeSlotCount(DefinitionManager* definitions, int32_t type)
{
    if (!Ready(definitions)) return 0;
    auto* list = static_cast<InventoryTypeList*>(definitions->GetList(InventoryType::kOrdinal));
    if (list == nullptr) return 0;
    const std::shared_ptr<InventoryType> record = *list->Get(type);
    return record ? record->slotCount : 0;
}

void Inventory::EnsureSize(int32_t slot, bool withVariables)
{
    if (slot < 0) return;
    const size_t at = size_t(slot);
    if (at < m_slots.size() && (!withVariables || at < m_variables.size())) return;
    // With 28 declared slots, slot 5 gives a target of 28 and slot 30 one of 31; while the type
    // cannot be had, the target is slot + 1.
    const size_t target = std::max(size_t(std::max(TypeSlotCount(m_definitions, m_id), 0)), at + 1);
    // When only the variable sets are missing, the row may already be longer than target; the test
    // keeps resize from cutting stored items off.
    if (target >= m_slots.size()) m_slots.resize(target);
    if (withVariables && target >= m_variables.size()) {
        const size_t from = m_variables.size();
        m_variables.resize(target);
        // Each new entry gets its set at once, because GetSlotVariableBits dereferences it without
        // a null test.
        for (size_t i = from; i < target; ++i) m_variables[i] = std::make_unique<SimpleVarDomain>();
    }
}

void Inventory::SetSlot(int32_t slot, int32_t object, int32_t count)
{
    if (slot < 0 || size_t(slot) >= m_slots.size()) return;
    m_slots[size_t(slot)] = InventorySlot{object, count};
}

SimpleVarDomain* Inventory::SlotVariables(int32_t slot)
{
    return slot >= 0 && size_t(slot) < m_variables.size() ? m_variables[size_t(slot)].get() : nullptr;
}

int32_t Inventory::GetObject(int32_t slot) const
{
    return slot >= 0 && size_t(slot) < m_slots.size() ? m_slots[size_t(slot)].object : -1;
}

int32_t Inventory::GetCount(int32_t slot) const
{
    return slot >= 0 && size_t(slot) < m_slots.size() ? m_slots[size_t(slot)].count : 0;
}

int32_t Inventory::GetSlotVariableBits(int32_t slot, const VarBitTypeRef& bitVariable) const
{
    if (slot < 0 || size_t(slot) >= m_variables.size()) return 0;
    return m_variables[size_t(slot)]->GetBits(bitVariable);
}

int32_t Inventory::CountObject(int32_t objectId) const
{
    if (objectId == -1) return 0;
    // The sum runs in uint32_t so that an overflow wraps; in a signed type it would be undefined.
    uint32_t total = 0;
    for (const InventorySlot& s : m_slots) total += s.object == objectId ? uint32_t(s.count) : 0u;
    return int32_t(total);
}

int32_t Inventory::CountByCategory(int32_t category) const
{
    uint32_t total = 0;
    for (const InventorySlot& s : m_slots) {
        if (s.object == -1) continue;
        const std::shared_ptr<ObjType> object = ObjectOf(m_definitions, s.object);
        if (CategoryOf(object.get()) == category) total += uint32_t(s.count);
    }
    return int32_t(total);
}

int32_t Inventory::FreeSlots(int32_t type) const
{
    const auto empty = std::count_if(m_slots.begin(), m_slots.end(), [](const InventorySlot& s) { return s.object == -1; });
    // With 28 declared slots and 10 stored, 4 of them empty, this gives 4 + 28 - 10 = 22.
    return int32_t(empty) + TypeSlotCount(m_definitions, type) - int32_t(m_slots.size());
}

int32_t Inventory::SumParam(int32_t paramId, bool multiplyByCount) const
{
    int32_t fallback = 0;
    if (Ready(m_definitions)) {
        if (const std::shared_ptr<ParamType> param = m_definitions->GetParamType(paramId, nullptr)) {
            fallback = param->defaultInt;
        }
    }
    uint32_t sum = 0;
    for (const InventorySlot& s : m_slots) {
        if (s.object == -1) continue;
        const std::shared_ptr<ObjType> object = ObjectOf(m_definitions, s.object);
        int32_t value = fallback;
        if (object && object->Params()) {
            if (const Variant* found = object->Params()->Find(paramId)) value = found->AsInt();
        }
        // A slot of 3 objects with value 5 adds 15 when multiplied and 5 otherwise.
        if (multiplyByCount) {
            sum += uint32_t(s.count) * uint32_t(value);
        } else if (s.count > 0) {
            sum += uint32_t(value);
        }
    }
    return int32_t(sum);
}

std::vector<InventoryStore::Record>::iterator InventoryStore::LowerBound(int32_t key)
{
    return std::lower_bound(m_records.begin(), m_records.end(), key,
                            [](const Record& r, int32_t k) { return r.key < k; });
}

Inventory* InventoryStore::Find(int32_t id, int32_t flag)
{
    const int32_t key = KeyOf(id, flag);
    const auto at = LowerBound(key);
    return at != m_records.end() && at->key == key ? &at->inventory : nullptr;
}

Inventory& InventoryStore::FindOrInsert(int32_t key)
{
    auto at = LowerBound(key);
    // The id comes back from the key by a shift: id 5 with flag 1 has key 11, and 11 >> 1 is 5.
    // The insertion shifts later records or reallocates the vector, so pointers from an earlier
    // Find must not be kept across it.
    if (at == m_records.end() || at->key != key) at = m_records.insert(at, Record{key, Inventory(m_definitions, key >> 1)});
    return at->inventory;
}

Inventory& InventoryStore::ResetInventory(int32_t id, int32_t flag)
{
    Inventory& inventory = FindOrInsert(KeyOf(id, flag));
    // The record keeps its place in the vector, but its old variable sets are destroyed, so
    // pointers from SlotVariables end here.
    inventory = Inventory(m_definitions, id);
    return inventory;
}

void InventoryStore::Remove(int32_t id, int32_t flag)
{
    const int32_t key = KeyOf(id, flag);
    const auto at = LowerBound(key);
    if (at != m_records.end() && at->key == key) m_records.erase(at);
}

void InventoryStore::Clear()
{
    for (Record& r : m_records) r.inventory = Inventory();
    m_records.clear();
}

}  // namespace mrv
