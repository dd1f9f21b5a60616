// The preload list decoder over arbitrary stored values: it keeps within the value and the
// key limit, and the keys it returns encode back to the bytes they came from.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "storage/PreloadList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The key limit comes from the last byte; the value is everything before it.
    if (size == 0) {
        return 0;
    }
    const size_t maxKeys = data[size - 1];
    std::vector<uint8_t> value(data, data + size - 1);
    const size_t n = value.size();

    std::vector<uint64_t> keys = {0x1122334455667788ull};
    const bool ok = mrv::DecodePreloadList(value.data(), n, maxKeys, keys);
    if (!ok) {
        MRV_FUZZ_CHECK(keys.size() == 1);
        MRV_FUZZ_CHECK(n < mrv::kPreloadListHeaderSize || value[0] != mrv::kPreloadListFormat ||
                       value[1] != mrv::kPreloadListFormat);
        return 0;
    }
    const size_t stated = (size_t(value[2]) << 8) | value[3];
    const size_t got = keys.size() - 1;  // appended after the key already there
    MRV_FUZZ_CHECK(got <= maxKeys && got <= stated && got <= (n - mrv::kPreloadListHeaderSize) / 8);
    MRV_FUZZ_CHECK(got == maxKeys || got == stated || got == (n - mrv::kPreloadListHeaderSize) / 8);

    const std::vector<uint8_t> encoded = mrv::EncodePreloadList(keys.data() + 1, got);
    MRV_FUZZ_CHECK(encoded.size() == mrv::kPreloadListHeaderSize + 8 * got);
    MRV_FUZZ_CHECK(got == 0 ||
                   std::memcmp(encoded.data() + mrv::kPreloadListHeaderSize,
                               value.data() + mrv::kPreloadListHeaderSize, 8 * got) == 0);
    return 0;
}
