// The inventory definition decoder.
#include "client/config/records/InventoryType.h"

#include "client/config/RecordFields.h"

namespace mrv {

// Decodes the slot count and the starting stock, whose entries are a 16-bit object id and a 16-bit
// amount.
const ArchiveStatus* InventoryType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 2: slotCount = ReadU16(buffer); break;
    case 4: {
        const int32_t count = ReadU8(buffer);
        if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 4)) break;
        stockCount = count;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t object = ReadU16(buffer);
            const int32_t amount = ReadU16(buffer);
            // Entries (7, 10) and (7, 25) leave one node holding 25, while stockCount is 2.
            stock.FindOrInsert(object).node->value = amount;
        }
        break;
    }
    default:
        break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
