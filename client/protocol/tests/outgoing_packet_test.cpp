// Outgoing packets without a socket: buffer tiers, the ciphered opcode byte, text in code page
// 1252 with its cuts, the payload room, and the pool of 16.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/protocol/Cp1252Text.h"
#include "client/protocol/OutgoingPacket.h"

namespace mrv {
namespace {

// Builds outgoing packets with no connection behind them and compares the bytes written so far,
// which Bytes copies from the buffer's start up to its write position. The expected bytes include
// the opcode byte that Create puts first and, for variable sizes, the length that BeginLength
// reserves and EndLength fills in. Where a cipher takes part, a second generator with the same
// seed predicts its outputs. The pool tests at the end need a pool with no live packets when they
// start.
std::vector<uint8_t> Bytes(const OutgoingPacket& p)
{
    return std::vector<uint8_t>(p.Buffer().Data(), p.Buffer().Data() + p.Buffer().position);
}

TEST(OutgoingPacket, BufferTiersFollowTheSizeKind)
{
    struct Case {
        int32_t size;
        size_t capacity;
    };
    // A fixed size of 97 plus the opcode byte just fills 98 bytes, so 98 moves up to 260. The
    // smallest tier ends at 18, although 19 plus the opcode byte would still make 20.
    const Case cases[] = {{VarByte, 260}, {VarShort, 10000}, {0, 20}, {18, 20}, {19, 98},
                          {97, 98},       {98, 260},         {200, 260}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const PacketDescriptor d{7, c.size};
        auto p = OutgoingPacket::Create(d, d.m_size, nullptr);
        EXPECT_EQ(p->Buffer().Size(), c.capacity);
        // Create has already written the opcode, so the position is 1; without a cipher the byte
        // is the plain 7.
        EXPECT_EQ(p->Buffer().position, 1u);
        EXPECT_EQ(p->Buffer().Data()[0], 7);
    }
    // Every fixed size the client table uses fits the smallest tier.
    for (const PacketDescriptor& d : ClientPacketTable) {
        if (d.m_size >= 0) {
            EXPECT_LE(OutgoingPacket::CapacityFor(d.m_size), 20u) << d.m_opcode;
        }
    }
}

TEST(OutgoingPacket, EachPacketDrawsTheNextCipherOutputWhateverItsOpcode)
{
    // Both generators get the same seed, and reference is advanced once per packet to predict the
    // byte. ISAAC produces 256 outputs at a time, so 300 packets reach into a second block.
    IsaacRandom cipher;
    IsaacRandom reference;
    cipher.Seed(1, 2, 3, 4);
    reference.Seed(1, 2, 3, 4);
    const int32_t opcodes[] = {96, 0, 125, 14, 96, 2, 1};
    // More packets than one block of outputs.
    for (int i = 0; i < 300; ++i) {
        const PacketDescriptor& d = ClientPacketTable[size_t(opcodes[i % 7])];
        auto p = OutgoingPacket::Create(d, d.m_size, &cipher);
        // The sum is cut to a byte: opcode 96 with an output whose low byte is 0xF0 gives 336,
        // which is stored as 80.
        EXPECT_EQ(p->Buffer().Data()[0], uint8_t(d.m_opcode + reference.Next())) << i;
    }
    auto plain = OutgoingPacket::Create(ClientPacketTable[96], 0, nullptr);
    EXPECT_EQ(Bytes(*plain), (std::vector<uint8_t>{0x60}));
    // Equal next outputs show that the 300 packets drew one output each, and that the packet made
    // without a cipher drew none.
    EXPECT_EQ(cipher.Peek(), reference.Peek());
}

TEST(Cp1252Text, MalformedInputGivesOneQuestionMarkAndNeverAZero)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::vector<uint8_t> wire;
    };
    // A truncated sequence costs one question mark for each of its bytes, so E2 82 at the end
    // gives two, while a complete character outside the code page gives one. Some literals are
    // split because a hex escape would otherwise take a following a or b as another digit. The
    // embedded zero needs the explicit length 5, or the string would end at the zero before
    // reaching the function.
    const Case cases[] = {
        {"ascii", "Ab1", {'A', 'b', '1', 0}},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", {0xE9, 0x80, 0}},
        {"outside the code page", "\xC4\x80", {'?', 0}},
        {"empty", "", {0}},
        {"four-byte character", "a\xF0\x9F\x98\x80" "b", {'a', '?', 'b', 0}},
        {"cut at the end", "a\xE2\x82", {'a', '?', '?', 0}},
        {"cut before ascii", "\xC3" "b", {'?', 'b', 0}},
        {"stray continuation", "\x80" "a\xBF", {'?', 'a', '?', 0}},
        {"overlong zero", "\xC0\x80" "x", {'?', 'x', 0}},
        {"bytes no text holds", "\xF8\xFF", {'?', '?', 0}},
        {"embedded zero ends the text", std::string("ab\0cd", 5), {'a', 'b', 0}},
        {"outside the code page in three bytes", "\xE4\xB8\xAD", {'?', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = OutgoingPacket::Create(ClientPacketTable[2], VarByte, nullptr);
        p->BeginLength();
        p->WriteText(c.utf8);
        p->EndLength();
        const std::vector<uint8_t> bytes = Bytes(*p);
        // The two extra bytes are the opcode and the length byte. The length counts the closing
        // zero: "Ab1" declares 4 and makes 6 bytes in all.
        ASSERT_EQ(bytes.size(), c.wire.size() + 2);
        EXPECT_EQ(bytes[1], c.wire.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2, bytes.end()), c.wire);
        EXPECT_EQ(Cp1252Length(c.utf8), c.wire.size());
        // Cp1252Length counts the closing zero, whereas Utf8ToCp1252 returns the text without it.
        EXPECT_EQ(Utf8ToCp1252(c.utf8), std::string(c.wire.begin(), c.wire.end() - 1));
    }
}

TEST(OutgoingPacket, TextsAreCutToThePayloadRoomWithTheirZeroKept)
{
    struct Case {
        int32_t size;
        size_t characters;
        size_t payload;
    };
    // One length byte can state at most 255, so 300 characters are cut to 254 and the zero. The
    // larger buffer of 10,000 bytes loses one to the opcode and two to the length, which leaves
    // 9,997: 9,996 characters and the zero.
    const Case cases[] = {{VarByte, 300, 255}, {VarByte, 254, 255}, {VarByte, 10, 11},
                          {VarShort, 20000, 9997}, {VarShort, 9996, 9997}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.characters));
        const PacketDescriptor d{1, c.size};
        auto p = OutgoingPacket::Create(d, d.m_size, nullptr);
        p->BeginLength();
        p->WriteText(std::string(c.characters, 'a'));
        p->EndLength();
        const std::vector<uint8_t> bytes = Bytes(*p);
        const size_t header = c.size == VarByte ? 2 : 3;
        ASSERT_EQ(bytes.size(), header + c.payload);
        // The two-byte length has its high byte first: 0x27 and 0x0D give 9,984 + 13 = 9,997.
        const size_t declared = c.size == VarByte ? bytes[1] : size_t(bytes[1]) << 8 | bytes[2];
        EXPECT_EQ(declared, c.payload);
        EXPECT_EQ(bytes.back(), 0);
        EXPECT_EQ(std::count(bytes.begin() + long(header), bytes.end(), 'a'), long(c.payload - 1));
        const size_t room = c.size == VarByte ? OutgoingPacket::kVarByteRoom : OutgoingPacket::kVarShortRoom;
        // Text and zero both use up room: ten characters in a VarByte packet leave 255 - 11 = 244.
        EXPECT_EQ(p->RoomLeft(), room - c.payload);
    }
    // A fixed packet's text is cut to its fixed size.
    const PacketDescriptor fixed{9, 6};
    // The two bytes of the integer leave four of the six, so three letters and the zero fit and
    // "def" is dropped.
    auto p = OutgoingPacket::Create(fixed, fixed.m_size, nullptr);
    p->WriteU16(0x0102);
    p->WriteText("abcdef");
    EXPECT_EQ(Bytes(*p), (std::vector<uint8_t>{9, 1, 2, 'a', 'b', 'c', 0}));
}

TEST(OutgoingPacket, IntegersAreBigEndian)
{
    // The size is the exact sum of the writes below, 1 + 2 + 4 + 3 + 1 = 11, so the room must end
    // at 0.
    const PacketDescriptor d{100, 11};
    auto p = OutgoingPacket::Create(d, d.m_size, nullptr);
    p->WriteU8(0xAB);
    p->WriteU16(0x1234);
    p->WriteU32(0x89ABCDEF);
    p->WriteU24(0x010203);
    p->WriteU8(0);
    EXPECT_EQ(Bytes(*p), (std::vector<uint8_t>{100, 0xAB, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 1, 2, 3, 0}));
    EXPECT_EQ(p->RoomLeft(), 0u);
}

using OutgoingPacketDeathTest = ::testing::Test;

TEST_F(OutgoingPacketDeathTest, AWritePastThePayloadRoomIsAnAssertion)
{
    // In this style the death test's child runs the test binary afresh instead of carrying on from
    // a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto p = OutgoingPacket::Create(ClientPacketTable[6], 4, nullptr);
            p->WriteU32(1);
            p->WriteU8(2);
        },
        "write of 1 bytes with 0 left");
    EXPECT_DEATH(
        {
            auto p = OutgoingPacket::Create(ClientPacketTable[2], VarByte, nullptr);
            p->BeginLength();
            std::vector<uint8_t> big(256, 1);
            p->WriteBytes(big.data(), big.size());
        },
        "write of 256 bytes with 255 left");
    // Even an empty text needs one byte for its zero, and a packet of size 0 has no room for it.
    EXPECT_DEATH(
        {
            auto p = OutgoingPacket::Create(ClientPacketTable[96], 0, nullptr);
            p->WriteText("");
        },
        "with 0 left");
}

TEST(OutgoingPacketPool, TheSeventeenthLivePacketComesFromTheHeapAndBehavesAlike)
{
    if (SharedObjectPool<OutgoingPacket>::kPlain) GTEST_SKIP() << "plain-pool build";
    auto& pool = OutgoingPacketPool();
    // This is an assertion because a packet left alive by an earlier test would make the counts
    // below meaningless.
    ASSERT_EQ(pool.PooledLive(), 0);
    IsaacRandom cipher;
    IsaacRandom reference;
    cipher.Seed(9, 9, 9, 9);
    reference.Seed(9, 9, 9, 9);
    std::vector<std::shared_ptr<OutgoingPacket>> live;
    for (int i = 0; i < 17; ++i) {
        live.push_back(OutgoingPacket::Create(ClientPacketTable[6], 4, &cipher));
        live.back()->WriteU32(uint32_t(i));
    }
    EXPECT_EQ(pool.PooledLive(), 16);
    EXPECT_EQ(pool.HeapLive(), 1);
    EXPECT_FALSE(pool.InPool(live[16].get()));
    for (int i = 0; i < 17; ++i) {
        const std::vector<uint8_t> bytes = Bytes(*live[size_t(i)]);
        // The reference advances in creation order, so the heap packet at index 16 must carry the
        // seventeenth output just as a pooled one would.
        EXPECT_EQ(bytes, (std::vector<uint8_t>{uint8_t(6 + reference.Next()), 0, 0, 0, uint8_t(i)}));
    }
    live.clear();
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), 0);
}

TEST(OutgoingPacketPool, ReleasesInAnyOrderKeepThePoolConsistent)
{
    if (SharedObjectPool<OutgoingPacket>::kPlain) GTEST_SKIP() << "plain-pool build";
    auto& pool = OutgoingPacketPool();
    // Each row is a permutation of 0 to 15: oldest first, newest first, mixed, and the odd
    // positions before the even ones.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
        {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {7, 0, 15, 3, 12, 1, 9, 4, 14, 2, 11, 6, 13, 5, 10, 8},
        {1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        std::vector<std::shared_ptr<OutgoingPacket>> live;
        for (int i = 0; i < 16; ++i) live.push_back(OutgoingPacket::Create(KeepAlivePacket, 0, nullptr));
        for (size_t step = 0; step < order.size(); ++step) {
            // The unit has to be read before the reset, since the packet may not be touched once
            // its last owner is gone.
            const int32_t freed = pool.UnitIndex(live[size_t(order[step])].get());
            live[size_t(order[step])].reset();
            std::set<int32_t> units;
            for (const auto& p : live) {
                if (p) {
                    // An insert that reports false means that two live packets share a unit.
                    EXPECT_TRUE(units.insert(pool.UnitIndex(p.get())).second);
                }
            }
            EXPECT_EQ(units.count(-1), 0u);
            EXPECT_EQ(pool.PooledLive(), int32_t(units.size()));
            if (step == order.size() / 2) {
                // The next create reuses a freed slot.
                auto again = OutgoingPacket::Create(KeepAlivePacket, 0, nullptr);
                // The unit freed last is the first to be handed out again. The new packet dies at
                // the end of this block, so the counts of the following steps still match.
                EXPECT_EQ(pool.UnitIndex(again.get()), freed);
            }
        }
        EXPECT_EQ(pool.PooledLive(), 0);
    }
}

}  // namespace
}  // namespace mrv
