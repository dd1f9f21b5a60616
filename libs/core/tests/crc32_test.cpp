// CRC-32 step against zlib's crc32, an independent implementation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/hash/Crc32.h"

namespace mrv {
namespace {

TEST(Crc32Update, CheckValueAndEmptyInput)
{
    EXPECT_EQ(Crc32Update("123456789", 9, 0xFFFFFFFFu), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(nullptr, 0, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(Crc32Update(nullptr, 0, 0x12345678u), ~0x12345678u);
}

TEST(Crc32Update, MatchesZlibAndContinuesAcrossBuffers)
{
    std::mt19937 random(99);
    for (size_t size : {1u, 3u, 64u, 1000u, 65537u}) {
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data) {
            b = static_cast<uint8_t>(random());
        }
        const uint32_t reference = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(size)));
        EXPECT_EQ(Crc32Update(data.data(), size, 0xFFFFFFFFu), reference) << size;
        const size_t split = size / 3;
        const uint32_t head = Crc32Update(data.data(), split, 0xFFFFFFFFu);
        EXPECT_EQ(Crc32Update(data.data() + split, size - split, ~head), reference) << size;
    }
    EXPECT_EQ(Crc32Table()[1], 0x77073096u);
}

}  // namespace
}  // namespace mrv
