// The int-keyed map of Variants inside every simple variable domain.
#pragma once

#include <cstdint>

#include "client/values/ChainedHashMap.h"
#include "client/values/Variant.h"

namespace mrv {

class KeyedVariantMap : public ChainedHashMap<int32_t, Variant, SignExtendedBucketing> {
public:
    // Finds or inserts the key, then copy-assigns value into its Variant; the old value is
    // released only after the new one is in place.
    Node* Set(int32_t key, const Variant& value)
    {
        Entry entry = FindOrInsert(key);
        entry.node->value.Assign(value);
        return entry.node;
    }
    // The key's value, or null.
    const Variant* Get(int32_t key) const
    {
        const Node* n = Find(key);
        return n != nullptr ? &n->value : nullptr;
    }
};

}  // namespace mrv
