// The registry of script value types: 102 descriptors, each a numeric id, a one-byte code, a
// value kind and a default value, found by id or by code. Built after the value kinds exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/values/Variant.h"

namespace mrv {

class ValueKind;

class ScriptValueType {
public:
    // Fills the fields, copies the default and enters the descriptor in both lookup maps; an
    // id or code already there keeps its earlier descriptor.
    ScriptValueType(int32_t id, uint8_t code, const ValueKind* kind, const Variant& defaultValue);
    ScriptValueType(const ScriptValueType&) = delete;
    ScriptValueType& operator=(const ScriptValueType&) = delete;

    int32_t Id() const { return m_id; }
    uint8_t Code() const { return m_code; }
    const ValueKind* Kind() const { return m_kind; }
    const Variant& DefaultValue() const { return m_default; }

private:
    int32_t m_id;
    uint8_t m_code;
    const ValueKind* m_kind;
    Variant m_default;
};

// Creates and registers the 102 types in their order. Does nothing when they exist.
void RegisterValueTypes();
// Releases every type and empties both lookup maps, so no lookup leads to a freed type.
void UnregisterValueTypes();

// The registered type of a numeric id or a code; null when there is none.
const ScriptValueType* FindValueTypeById(int32_t id);
const ScriptValueType* FindValueTypeByCode(uint8_t code);

// The registered types in registration order.
size_t ValueTypeCount();
const ScriptValueType* ValueTypeAt(size_t index);

}  // namespace mrv
