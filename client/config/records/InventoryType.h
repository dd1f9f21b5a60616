// The inventory definition record: the container's slot count and the objects it holds from
// the start.
#pragma once

#include <cstdint>

#include "client/config/DefinitionType.h"
#include "client/values/ChainedHashMap.h"

namespace mrv {

class InventoryType : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr const char* kPoolName = "InventoryTypePool";
    static constexpr const char* kTypeName = "InventoryType";
    static constexpr int32_t kOrdinal = 5;
    static constexpr int32_t kCacheBudget = 32;

    InventoryType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    int32_t slotCount = 0;
    // The count byte of the stock opcode, repeated ids included.
    int32_t stockCount = 0;
    // Object id to count; a repeated id keeps the later count.
    ChainedHashMap<int32_t, int32_t> stock{1.0f, 2.0f};
};

}  // namespace mrv
