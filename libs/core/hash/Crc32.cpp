// CRC-32 step over the standard table.
#include "core/hash/Crc32.h"

#include <array>

namespace mrv {

namespace {

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

const uint32_t* Crc32Table() { return kTable.data(); }

uint32_t Crc32Update(const void* data, size_t length, uint32_t crcRegister)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        crcRegister = kTable[(crcRegister ^ bytes[i]) & 0xFFu] ^ (crcRegister >> 8);
    }
    return ~crcRegister;
}

}  // namespace mrv
