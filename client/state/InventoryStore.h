// The item containers the server tells the client about: per inventory a row of (object,
// count) slots and, per slot, an optional set of slot variables; the store keeps them in one
// vector sorted by key (id × 2 + flag). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/state/SimpleVarDomain.h"

namespace mrv {

class DefinitionManager;

struct InventorySlot {
    int32_t object = -1;
    int32_t count = 0;
};

class Inventory {
public:
    Inventory() = default;
    Inventory(DefinitionManager* definitions, int32_t id) : m_definitions(definitions), m_id(id) {}

    int32_t Id() const { return m_id; }
    const std::vector<InventorySlot>& Slots() const { return m_slots; }
    size_t SlotCount() const { return m_slots.size(); }
    size_t VariableSetCount() const { return m_variables.size(); }

    // Makes slot (>= 0) addressable: below the slot count nothing changes (with variables,
    // nothing either while the slot has a set); else both grow to max(the type's slot count,
    // slot + 1), new slots empty, new variable sets empty (only withVariables grows the sets).
    void EnsureSize(int32_t slot, bool withVariables);
    // Stores (object, count) in an addressable slot.
    void SetSlot(int32_t slot, int32_t object, int32_t count);
    // The slot's variable set, null when it has none.
    SimpleVarDomain* SlotVariables(int32_t slot);

    // -1 (object) and 0 (count, bits) outside the stored slots.
    int32_t GetObject(int32_t slot) const;
    int32_t GetCount(int32_t slot) const;
    int32_t GetSlotVariableBits(int32_t slot, const VarBitTypeRef& bitVariable) const;
    // Sum of the counts of the slots holding objectId; 0 for -1.
    int32_t CountObject(int32_t objectId) const;
    // Sum of the counts of the non-empty slots whose object has the category (65535 reads -1).
    int32_t CountByCategory(int32_t category) const;
    // Empty slots plus (the type's slot count - the stored slots); negative when more slots
    // are stored than declared.
    int32_t FreeSlots(int32_t type) const;
    // Over the non-empty slots: the object's value of the parameter (else the parameter's
    // default), times the count, or once per slot of count > 0 without multiplyByCount.
    int32_t SumParam(int32_t paramId, bool multiplyByCount) const;

    // The declared slot count of an inventory type; 0 while it cannot be had.
    static int32_t TypeSlotCount(DefinitionManager* definitions, int32_t type);

private:
    DefinitionManager* m_definitions = nullptr;
    int32_t m_id = -1;
    std::vector<InventorySlot> m_slots;
    // Entry i holds slot i's variables; may be shorter than the slots.
    std::vector<std::unique_ptr<SimpleVarDomain>> m_variables;
};

class InventoryStore {
public:
    static constexpr size_t kInitialRoom = 8;

    struct Record {
        int32_t key = 0;
        Inventory inventory;
    };

    explicit InventoryStore(DefinitionManager* definitions) : m_definitions(definitions) {
        m_records.reserve(kInitialRoom);
    }

    static int32_t KeyOf(int32_t id, int32_t flag) { return id * 2 + (flag & 1); }

    DefinitionManager* Definitions() const { return m_definitions; }
    const std::vector<Record>& Records() const { return m_records; }
    size_t Room() const { return m_records.capacity(); }

    Inventory* Find(int32_t id, int32_t flag);
    // The record of key, inserted empty at its sorted place when missing.
    Inventory& FindOrInsert(int32_t key);
    // The record (found or inserted) with a fresh inventory: the id, no slots, no variables.
    Inventory& ResetInventory(int32_t id, int32_t flag);
    // Removes the record, if any, keeping the others in order.
    void Remove(int32_t id, int32_t flag);
    // Every record's variable sets, then its slots, then the vector.
    void Clear();

private:
    std::vector<Record>::iterator LowerBound(int32_t key);

    DefinitionManager* m_definitions;
    std::vector<Record> m_records;
};

}  // namespace mrv
