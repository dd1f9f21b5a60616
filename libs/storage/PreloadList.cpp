// Encoding and bounds-checked decoding of the preload list value.
#include "storage/PreloadList.h"

#include <algorithm>

namespace mrv {

// Turns the key list into a flat byte value and back, using shifts so that the layout does not
// depend on the machine's byte order. Decoding checks the header first, then appends only keys
// that are wholly present.
std::vector<uint8_t> EncodePreloadList(const uint64_t* keys, size_t count) {
    std::vector<uint8_t> out(kPreloadListHeaderSize + 8 * count);
    out[0] = kPreloadListFormat;
    out[1] = kPreloadListFormat;
    out[2] = static_cast<uint8_t>((count >> 8) & 0xFF);  // the count modulo 65,536
    out[3] = static_cast<uint8_t>(count & 0xFF);
    uint8_t* p = out.data() + kPreloadListHeaderSize;
    for (size_t i = 0; i < count; ++i) {
        for (int b = 0; b < 8; ++b) {
            *p++ = static_cast<uint8_t>(keys[i] >> (8 * b));
        }
    }
    return out;
}

bool DecodePreloadList(const uint8_t* data, size_t size, size_t maxKeys, std::vector<uint64_t>& out) {
    if (size < kPreloadListHeaderSize || data[0] != kPreloadListFormat || data[1] != kPreloadListFormat) {
        return false;
    }
    size_t count = (static_cast<size_t>(data[2]) << 8) | data[3];
    // The stored count is just an upper bound: if it says 1536 but the value has 20 bytes, (20 -
    // 4) / 8 gives 2 keys. Trailing bytes short of a full key are ignored.
    count = std::min({count, maxKeys, (size - kPreloadListHeaderSize) / 8});
    const uint8_t* p = data + kPreloadListHeaderSize;
    for (size_t i = 0; i < count; ++i, p += 8) {
        uint64_t key = 0;
        for (int b = 7; b >= 0; --b) {
            key = (key << 8) | p[b];
        }
        out.push_back(key);
    }
    return true;
}

}  // namespace mrv
