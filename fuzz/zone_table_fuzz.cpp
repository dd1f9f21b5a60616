// Zone-table files of any bytes: 24-bit keys, the single key -1 or a key the runs gave.
#include "client/config/ZoneEnvironmentTable.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const mrv::ZoneEnvironmentTable table = mrv::ZoneEnvironmentTable::Decode(data, size);
    for (int32_t key : table.keys) MRV_FUZZ_CHECK(key >= 0 && key <= 0xFFFFFF);
    MRV_FUZZ_CHECK(table.singleKey >= -1 && table.singleKey <= 0xFFFFFF);
    if (size < 3) MRV_FUZZ_CHECK(table.singleKey == 0);
    if (size == 3) {
        for (int32_t key : table.keys) MRV_FUZZ_CHECK(key == table.singleKey);
    }
    return 0;
}
