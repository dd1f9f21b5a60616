// The stored shader program list decoder over arbitrary stored values: it accepts only lists
// whose bytes hold every record it states, appends nothing when it refuses, and what it accepts
// encodes back to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/renderer/shaders/StoredProgramList.h"
#include "core/container/Packet.h"
#include "fuzz/FuzzCheck.h"

namespace {
// The seeds carry this stamp.
constexpr uint64_t kStamp = 0x000000006b319745ull;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT reader(size);
    if (size != 0) {
        std::memcpy(reader.Data(), data, size);
    }
    std::vector<mrv::StoredProgramRecord> records(1);  // one from an earlier load stays
    const bool ok = mrv::DecodeStoredProgramList(records, reader, kStamp);
    if (!ok) {
        MRV_FUZZ_CHECK(records.size() == 1);
        return 0;
    }
    const size_t got = records.size() - 1;
    MRV_FUZZ_CHECK(got > 0);
    MRV_FUZZ_CHECK(mrv::kStoredListHeaderSize + mrv::kStoredListRecordSize * got <= size);
    const std::vector<mrv::StoredProgramRecord> decoded(records.begin() + 1, records.end());
    const std::vector<uint8_t> encoded = mrv::EncodeStoredProgramList(decoded, kStamp);
    MRV_FUZZ_CHECK(encoded.size() <= size && std::memcmp(encoded.data(), data, encoded.size()) == 0);
    return 0;
}
