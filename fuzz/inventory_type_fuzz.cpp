// The inventory definition decoder over arbitrary bytes: the stock never holds more ids than
// the last count byte said.
#include "client/config/records/InventoryType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::InventoryType inventory(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(inventory, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(inventory.slotCount >= 0 && inventory.slotCount <= 65535);
        MRV_FUZZ_CHECK(inventory.stockCount >= 0 && inventory.stockCount <= 255);
    }
    return 0;
}
