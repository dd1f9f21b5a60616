// The record field readers on their extremes, and on a buffer one byte short.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/config/RecordFields.h"

namespace mrv {
namespace {

using Reader = int32_t (*)(PacketT&);

// Gives ReadLeb128 the signature the case table needs. The cast turns the full 32-bit pattern
// 0xFFFFFFFF into -1, which is what the five-byte row expects.
int32_t ReadLeb128AsInt(PacketT& packet) { return int32_t(ReadLeb128(packet)); }

PacketT PacketOf(const std::vector<uint8_t>& bytes)
{
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. That case occurs when a one-byte field is cut short.
    PacketT packet(bytes.size());
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

TEST(RecordFields, ReadersGiveTheirValuesAndFailOneByteShort)
{
    struct Case {
        const char* name;
        Reader read;
        std::vector<uint8_t> bytes;
        int32_t value;
    };
    // The rows sit on the edges between encodings. ReadBigSmart takes four bytes when the top bit
    // of the first is set: 80 00 12 34 without that bit is 0x1234 = 4660. The signed form
    // subtracts 64 from one byte and 0xC000 from two, so BF FF gives -1. For ReadLeb128, AC 02 is
    // 0x2C + (2 << 7) = 300.
    const Case cases[] = {
        {"ReadBigSmart", ReadBigSmart, {0x7F, 0xFF}, -1},
        {"ReadBigSmart", ReadBigSmart, {0x00, 0x00}, 0},
        {"ReadBigSmart", ReadBigSmart, {0x80, 0x00, 0x12, 0x34}, 4660},
        {"ReadBigSmart", ReadBigSmart, {0xFF, 0xFF, 0xFF, 0xFF}, 2147483647},
        {"ReadSmart", ReadSmart, {0x7F}, 127},
        {"ReadSmart", ReadSmart, {0x80, 0x80}, 128},
        {"ReadSmartMinusOne", ReadSmartMinusOne, {0x00}, -1},
        {"ReadSignedSmart", ReadSignedSmart, {0x00}, -64},
        {"ReadSignedSmart", ReadSignedSmart, {0x40}, 0},
        {"ReadSignedSmart", ReadSignedSmart, {0x80, 0x00}, -16384},
        {"ReadSignedSmart", ReadSignedSmart, {0xBF, 0xFF}, -1},
        {"ReadSignedSmart", ReadSignedSmart, {0xFF, 0xFF}, 16383},
        {"ReadU16OrNone", ReadU16OrNone, {0xFF, 0xFF}, -1},
        {"ReadU16OrNone", ReadU16OrNone, {0xFF, 0xFE}, 65534},
        {"ReadU24", ReadU24, {0xFF, 0xFF, 0xFF}, 16777215},
        {"ReadU24", ReadU24, {0x01, 0x02, 0x03}, 0x010203},
        {"ReadS8", ReadS8, {0x80}, -128},
        {"ReadS8", ReadS8, {0x7F}, 127},
        {"ReadU8", ReadU8, {0xFF}, 255},
        {"ReadS16", ReadS16, {0x80, 0x00}, -32768},
        {"ReadS32", ReadS32, {0x80, 0x00, 0x00, 0x00}, INT32_MIN},
        {"ReadS32", ReadS32, {0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX},
        {"ReadLeb128", ReadLeb128AsInt, {0x7F}, 127},
        {"ReadLeb128", ReadLeb128AsInt, {0x80, 0x01}, 128},
        {"ReadLeb128", ReadLeb128AsInt, {0xAC, 0x02}, 300},
        {"ReadLeb128", ReadLeb128AsInt, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, -1},
    };
    for (const Case& c : cases) {
        PacketT whole = PacketOf(c.bytes);
        EXPECT_EQ(c.read(whole), c.value) << c.name;
        // The right value is not enough: a reader that consumed too little or too much would throw
        // off every field after it.
        EXPECT_EQ(whole.position, c.bytes.size()) << c.name;
        EXPECT_FALSE(whole.Failed()) << c.name;

        // No row is empty, so taking one byte off the end is valid.
        std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.end() - 1);
        PacketT shorter = PacketOf(cut);
        (void)c.read(shorter);
        EXPECT_TRUE(shorter.Failed()) << c.name << " one byte short";
        // A failed read may leave the position anywhere up to the end of the buffer, but never
        // beyond it.
        EXPECT_LE(shorter.position, cut.size()) << c.name;
    }
}

}  // namespace
}  // namespace mrv
