// PacketT: big-endian layout, and reads and writes that never pass the buffer's end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {
namespace {

// The widths 1 + 2 + 4 + 8 fill the 15 bytes exactly, so the last write also shows that ending
// right on the buffer's end is no failure. The raw bytes are compared before anything is read
// back, because a matching byte-order mistake in write and read would pass a mere round trip.
TEST(Packet, WritesBigEndianAndReadsBack)
{
    PacketT packet(15);
    EXPECT_TRUE(packet.WriteU8(0xAB));
    EXPECT_TRUE(packet.WriteU16(0x1234));
    EXPECT_TRUE(packet.WriteI32(-2));
    EXPECT_TRUE(packet.WriteU64(0x0102030405060708ull));
    EXPECT_EQ(packet.position, 15u);
    EXPECT_FALSE(packet.Failed());
    const uint8_t expected[] = {0xAB, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(packet.Data(), expected, sizeof(expected)), 0);

    // Reads and writes share one position, so it has to go back to 0 before the written bytes can
    // be read.
    ASSERT_TRUE(packet.Seek(0));
    EXPECT_EQ(packet.ReadU8(), 0xAB);
    EXPECT_EQ(packet.ReadU16(), 0x1234);
    EXPECT_EQ(packet.ReadI32(), -2);
    EXPECT_EQ(packet.ReadU64(), 0x0102030405060708ull);
    EXPECT_EQ(packet.Remaining(), 0u);
    EXPECT_FALSE(packet.Failed());
}

// Every case asks for more bytes than remain: {8, 5, 4} has three left for a four-byte read, and
// {4, 4, 1} starts on the very end.
TEST(Packet, ReadPastTheEndFailsStickilyWithoutMoving)
{
    struct Case {
        size_t size;
        size_t start;
        int width;  // bytes read
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {3, 0, 4}, {7, 0, 8}, {8, 5, 4}, {4, 4, 1}};
    for (const Case& c : cases) {
        PacketT packet(c.size);
        // With non-zero bytes here and value starting at 1, the 0 expected below can come only
        // from the failed read itself.
        for (size_t i = 0; i < c.size; ++i) {
            packet.Data()[i] = 0x11;
        }
        ASSERT_TRUE(packet.Seek(c.start));
        uint64_t value = 1;
        switch (c.width) {
            case 1: value = packet.ReadU8(); break;
            case 2: value = packet.ReadU16(); break;
            case 4: value = packet.ReadU32(); break;
            default: value = packet.ReadU64(); break;
        }
        EXPECT_EQ(value, 0u) << c.size << "/" << c.start;
        EXPECT_TRUE(packet.Failed());
        EXPECT_EQ(packet.position, c.start) << "a failed read does not move";
        // The flag stays set across later reads that fit.
        if (c.start > 0) {
            ASSERT_TRUE(packet.Seek(0));
            EXPECT_EQ(packet.ReadU8(), 0x11);
        }
        EXPECT_TRUE(packet.Failed());
        packet.ClearFailure();
        EXPECT_FALSE(packet.Failed());
    }
}

TEST(Packet, BytesSeekAndWritesAreBoundedToo)
{
    PacketT packet(4);
    uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(packet.ReadBytes(out, 5));
    EXPECT_EQ(out[0], 9) << "nothing is copied on failure";
    EXPECT_TRUE(packet.Failed());
    packet.ClearFailure();

    EXPECT_TRUE(packet.ReadBytes(out, 0));
    EXPECT_TRUE(packet.WriteU16(0xCAFE));
    EXPECT_FALSE(packet.WriteU32(0x01020304)) << "two bytes left";
    EXPECT_EQ(packet.position, 2u);
    // The two free bytes are not filled with half of the value. The check relies on a new packet's
    // buffer starting out as zeros.
    EXPECT_EQ(packet.Data()[2], 0) << "a refused write changes nothing";
    EXPECT_TRUE(packet.Failed());
    packet.ClearFailure();

    const uint8_t tail[] = {7, 8};
    EXPECT_TRUE(packet.WriteBytes(tail, 2));
    EXPECT_FALSE(packet.WriteBytes(tail, 1));
    packet.ClearFailure();

    // The position may equal the size, 4 here, but not pass it; a refused seek leaves it where it
    // was.
    EXPECT_FALSE(packet.Seek(5));
    EXPECT_EQ(packet.position, 4u);
    EXPECT_TRUE(packet.Seek(4));
    EXPECT_FALSE(packet.Skip(1));
    ASSERT_TRUE(packet.Seek(1));
    EXPECT_TRUE(packet.Skip(3));
    EXPECT_EQ(packet.Remaining(), 0u);

    // A position set directly past the end (fields are public) is still caught.
    packet.ClearFailure();
    packet.position = 100;
    // In unsigned arithmetic 4 - 100 wraps to a huge count, so a bare size minus position would
    // let the next read through.
    EXPECT_EQ(packet.Remaining(), 0u);
    EXPECT_EQ(packet.ReadU8(), 0u);
    EXPECT_TRUE(packet.Failed());
}

// Each smart form on bytes at both width boundaries, and every cut value failing in place.
TEST(Packet, SmartReadsTakeTheirWidthFromTheFirstByte)
{
    enum Kind { kSmart, kLarge, kBig, kSigned, kFloat };
    struct Case {
        Kind kind;
        std::vector<uint8_t> bytes;
        int64_t value;     // expected value when the read fits
        uint64_t advance;  // bytes consumed; 0 means the read must fail
    };
    // The first byte's top bit picks the width. kSmart takes one byte, or two less 0x8000: 0x8080
    // gives 128. kLarge takes two bytes, or four with the top bit cleared: 0x80001234 gives 4660.
    // kBig does the same but turns 0x7FFF into -1. kSigned centres its ranges on zero, taking off
    // 64 or 0xC000: 0xC040 gives 64. A spare 0xAA after a short form must stay unread.
    const Case cases[] = {
        {kSmart, {0x00}, 0, 1},
        {kSmart, {0x7F, 0xAA}, 127, 1},
        {kSmart, {0x80, 0x80}, 128, 2},
        {kSmart, {0xFF, 0xFF}, 32767, 2},
        {kSmart, {0x80}, 0, 0},
        {kSmart, {}, 0, 0},
        {kLarge, {0x00, 0x00}, 0, 2},
        {kLarge, {0x7F, 0xFF}, 32767, 2},
        {kLarge, {0x80, 0x00, 0x12, 0x34}, 4660, 4},
        {kLarge, {0xFF, 0xFF, 0xFF, 0xFF}, 2147483647, 4},
        {kLarge, {0x12}, 0, 0},
        {kLarge, {0x80, 0x00, 0x12}, 0, 0},
        {kBig, {0x7F, 0xFF}, -1, 2},
        {kBig, {0x00, 0x00}, 0, 2},
        {kBig, {0x80, 0x00, 0x12, 0x34}, 4660, 4},
        {kBig, {0xFF, 0xFF, 0xFF, 0xFF}, 2147483647, 4},
        {kBig, {0xC0, 0x00}, 0, 0},
        {kBig, {}, 0, 0},
        {kSigned, {0x00}, -64, 1},
        {kSigned, {0x40}, 0, 1},
        {kSigned, {0x7F, 0xAA}, 63, 1},
        {kSigned, {0x80, 0x00}, -16384, 2},
        {kSigned, {0xC0, 0x40}, 64, 2},
        {kSigned, {0xFF, 0xFF}, 16383, 2},
        {kSigned, {0x80}, 0, 0},
        {kSigned, {}, 0, 0},
        {kFloat, {0xC0, 0x20, 0x00, 0x00}, -2, 4},  // -2.5, truncated below
        {kFloat, {0x7F, 0x7F, 0xFF}, 0, 0},
    };
    for (const Case& c : cases) {
        PacketT packet(c.bytes.size());
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!c.bytes.empty()) {
            std::memcpy(packet.Data(), c.bytes.data(), c.bytes.size());
        }
        // Each result is cast inside its own arm: a float arm would otherwise make the whole
        // expression float, which cannot hold 2147483647 exactly.
        const int64_t got = c.kind == kSmart    ? int64_t(packet.ReadSmart())
                            : c.kind == kLarge  ? int64_t(packet.ReadLargeSmart())
                            : c.kind == kSigned ? int64_t(packet.ReadSignedSmart())
                            : c.kind == kFloat  ? int64_t(packet.ReadFloat())
                                                : int64_t(packet.ReadBigSmart());
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << c.bytes.size());
        // A failed read must not consume even the first byte, which it had to look at to learn the
        // width.
        if (c.advance == 0) {
            EXPECT_TRUE(packet.Failed());
            EXPECT_EQ(packet.position, 0u);
            EXPECT_EQ(got, 0);
        } else {
            EXPECT_FALSE(packet.Failed());
            EXPECT_EQ(packet.position, c.advance);
            EXPECT_EQ(got, c.value);
        }
    }
}

}  // namespace
}  // namespace mrv
