// The stored form of the inventory-icon preload list: bytes 3, 3, a big-endian 16-bit count,
// then the keys oldest first, each 8 bytes little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

inline constexpr uint8_t kPreloadListFormat = 3;
inline constexpr size_t kPreloadListHeaderSize = 4;

std::vector<uint8_t> EncodePreloadList(const uint64_t* keys, size_t count);
// Appends at most maxKeys complete keys of a well-formed value to out; false when the value
// is too short or its format bytes are wrong.
bool DecodePreloadList(const uint8_t* data, size_t size, size_t maxKeys, std::vector<uint64_t>& out);

}  // namespace mrv
