// The stored program list's bytes: a 14-byte header (63, format 3, the build stamp and the
// record count, both big-endian), then 23-byte records (program, two mask words, layout hash,
// age; little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

class PacketT;

// One program of the stored list.
struct StoredProgramRecord {
    uint8_t program = 0;
    uint64_t effects[2] = {0, 0};
    uint32_t layoutHash = 0;
    uint16_t age = 0;  // whole seconds since last use, at saving time
};

inline constexpr uint8_t kStoredListMagic = 63;
inline constexpr uint8_t kStoredListVersion = 3;
inline constexpr size_t kStoredListHeaderSize = 14;
inline constexpr size_t kStoredListRecordSize = 23;

std::vector<uint8_t> EncodeStoredProgramList(const std::vector<StoredProgramRecord>& records, uint64_t stamp);
// Appends the records of a list at the reader's position; false (nothing appended) when the
// magic, version or stamp is wrong, the count is 0 or the bytes are fewer than the count needs
// (checked before anything is reserved).
bool DecodeStoredProgramList(std::vector<StoredProgramRecord>& records, PacketT& reader, uint64_t stamp);

}  // namespace mrv
