// DecodeContainer over arbitrary bytes: a failure leaves the output empty; a success gives
// the payload itself (kind 0) or exactly the declared uncompressed size.
#include <cstdint>
#include <cstring>

#include "client/content/Container.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT out(3);
    int32_t failed = -1;
    mrv::DecodeContainer(out, data, size, failed);
    MRV_FUZZ_CHECK(failed == 0 || failed == 1);
    MRV_FUZZ_CHECK(out.position == 0);
    if (failed != 0) {
        MRV_FUZZ_CHECK(out.Size() == 0);
        return 0;
    }
    MRV_FUZZ_CHECK(size >= 5);
    const uint32_t length = uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4];
    if (data[0] == 0) {
        MRV_FUZZ_CHECK(out.Size() == length);
        MRV_FUZZ_CHECK(length == 0 || std::memcmp(out.Data(), data + 5, length) == 0);
    } else {
        MRV_FUZZ_CHECK(size >= 9 && data[0] <= 3);
        const uint32_t declared = uint32_t(data[5]) << 24 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 8 | data[8];
        MRV_FUZZ_CHECK(out.Size() == declared);
    }
    return 0;
}
