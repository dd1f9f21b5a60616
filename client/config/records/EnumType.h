// The enumeration definition: a read-only map from integer keys to integer or string values,
// sparse (a hash map) or dense (one slot per key), with defaults for keys without a value and
// a reverse index from values to their keys built on the first reverse lookup.
#pragma once

#include <cstdint>
#include <vector>

#include "client/config/DefinitionType.h"
#include "client/values/ChainedHashMap.h"
#include "client/values/KeyedVariantMap.h"
#include "client/values/ScriptValueType.h"
#include "client/values/Variant.h"

namespace mrv {

// Buckets by the value's own hash callback (0 without one).
struct VariantHashBucketing {
    static size_t Of(const Variant& key, size_t buckets) { return size_t(key.Hash() % buckets); }
};

class EnumType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 128;
    static constexpr const char* kPoolName = "EnumTypePool";
    static constexpr const char* kTypeName = "EnumType";
    static constexpr int32_t kOrdinal = 8;
    static constexpr int32_t kCacheBudget = 128;
    // The registered id of the string type.
    static constexpr int32_t kStringTypeId = 36;

    using KeyList = std::vector<Variant>;
    using ValueIndex = ChainedHashMap<Variant, KeyList, VariantHashBucketing>;

    EnumType(TypeList* list, int32_t id);

    // 1, 2: key and value type by code; 3: string default; 4: integer default; 5, 6: sparse
    // entries with string or integer values; 7, 8: dense slots (the first array stays; a slot
    // at or beyond its capacity refuses the record); 101, 102: key and value type by id. A type
    // the registry lacks leaves the pointer null. Other opcodes read nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The value of a key; the shared empty Variant with found false when it has none. A dense
    // enumeration answers from its slots only.
    const Variant& GetValue(int32_t key, bool& found) const;
    // Whether any key carries value; keys then points at the record's list of them (ascending
    // in a dense enumeration, in the entry map's order in a sparse one).
    bool FindKeysByValue(const Variant& value, const KeyList** keys) const;

    // The queries of the scripts. The value of a key, else the string default when the value
    // type is the string type, else the integer default.
    const Variant& GetValueOrDefault(int32_t key) const;
    // How many keys carry value (0 when none).
    int32_t CountKeysOf(const Variant& value) const;
    // The index-th key carrying value; null when index is outside the key list.
    const Variant* KeyOf(const Variant& value, int32_t index) const;

    bool IsStringValued() const { return valueType != nullptr && valueType->Id() == kStringTypeId; }

    const ScriptValueType* keyType = nullptr;
    const ScriptValueType* valueType = nullptr;
    Variant integerDefault;
    Variant stringDefault;
    KeyedVariantMap entries;
    // Slot i holds the value of key i; a slot without a value is a Variant without a kind.
    std::vector<Variant> denseValues;
    // The count field of the last of ops 5 to 8.
    int32_t entryCount = 0;

private:
    void BuildValueIndex() const;
    const ArchiveStatus* ReadSparse(PacketT& buffer, bool strings);
    const ArchiveStatus* ReadDense(PacketT& buffer, bool strings);

    mutable ValueIndex m_valueIndex;
};

}  // namespace mrv
