// The server slot table's packet: kind and second value from the code byte (signed, shifted
// unsigned), the empty
// code, stamp 6, and updates outside the 3 x 8 table or cut short refused without a change.
#include <gtest/gtest.h>

#include <vector>

#include "client/state/ChangeTracker.h"
#include "client/state/ServerSlotTable.h"
#include "core/container/Packet.h"

namespace mrv {
namespace {

// The packet is exactly as long as the list, so a short list makes one that ends early; an empty
// list gives size zero and the loop writes nothing.
PacketT Packet(const std::vector<uint8_t>& bytes) {
    PacketT p(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) p.Data()[i] = bytes[i];
    return p;
}

// group, slot, code, id 0x1234, values 1, 0x01020304, 0xFFFFFFFF, 0x80000000.
std::vector<uint8_t> Update(uint8_t group, uint8_t slot, uint8_t code) {
    // Multi-byte fields are big-endian: 1, 2, 3, 4 must read back as 0x01020304. The length is 3 +
    // 2 + 4 * 4 = 21 bytes, the position expected after a full read.
    return {group, slot, code, 0x12, 0x34, 0, 0, 0, 1, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0};
}

TEST(ServerSlotTable, CodeByteGivesKindAndSecondValue) {
    struct Case {
        uint8_t code;
        int32_t kind;
        uint32_t secondValue;
    };
    // 0x89 is -119: 0xFFFFFF89 >> 3 = 0x1FFFFFF1; 0x80 is -128: 0x1FFFFFF0 = 2^29 - 16.
    const Case cases[] = {{0x0A, 2, 1},          {0x89, 1, 0x1FFFFFF1u}, {0x01, 1, 0},         {0x05, 5, 0},
                          {0xFF, 7, 0x1FFFFFFFu}, {0x80, 0, 0x1FFFFFF0u}, {0x15, 5, 2},        {0x7F, 7, 15}};
    // Each case gets a fresh table, so no earlier result can satisfy it. The kind is the low three
    // bits: 0x15 is 10101 in binary, giving kind 5 and, shifted by three, second value 2.
    for (const Case& c : cases) {
        ChangeTracker tracker;
        ServerSlotTable table(&tracker);
        // Group 2, slot 7 is the last cell of the table, so the upper bounds must still be
        // accepted.
        PacketT p = Packet(Update(2, 7, c.code));
        ASSERT_TRUE(table.ApplyPacket(p)) << int(c.code);
        EXPECT_EQ(p.position, 21u);
        const ServerSlotTable::Slot* slot = table.Get(2, 7);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->kind, c.kind) << int(c.code);
        EXPECT_EQ(slot->secondValue, c.secondValue) << int(c.code);
        EXPECT_EQ(slot->id, 0x1234);
        EXPECT_EQ(slot->values[0], 1u);
        EXPECT_EQ(slot->values[1], 0x01020304u);
        EXPECT_EQ(slot->values[2], 0xFFFFFFFFu);
        EXPECT_EQ(slot->values[3], 0x80000000u);
    }
}

TEST(ServerSlotTable, CodeZeroEmptiesTheSlotReadingThreeBytesAndMarksStampSix) {
    ChangeTracker tracker;
    tracker.UpdateTick(33);
    ServerSlotTable table(&tracker);
    // The slot is filled first; a fresh one already has kind 0 and id -1, so emptying it would
    // prove nothing.
    PacketT fill = Packet(Update(1, 3, 0x0A));
    ASSERT_TRUE(table.ApplyPacket(fill));
    EXPECT_EQ(tracker.GetStamp(6).tick, 33u);
    // A new tick tells the second mark of stamp 6 from the first.
    tracker.UpdateTick(34);
    // Trailing bytes stay unread.
    PacketT empty = Packet({1, 3, 0, 0xAA, 0xBB});
    ASSERT_TRUE(table.ApplyPacket(empty));
    EXPECT_EQ(empty.position, 3u);
    EXPECT_EQ(tracker.GetStamp(6).tick, 34u);
    const ServerSlotTable::Slot* slot = table.Get(1, 3);
    EXPECT_EQ(slot->kind, 0);
    EXPECT_EQ(slot->secondValue, 0u);
    EXPECT_EQ(slot->id, -1);
    for (uint32_t v : slot->values) EXPECT_EQ(v, 0u);
}

TEST(ServerSlotTable, OutsideTheTableOrCutShortChangesNothing) {
    // Group 3 and slot 8 are the first values out of range, also with the empty code. The
    // eight-byte entry ends one byte short of its first value.
    const std::vector<std::vector<uint8_t>> refused = {
        Update(3, 0, 0x0A), Update(0, 8, 0x0A), Update(255, 255, 0x0A), {3, 0, 0}, {0, 8, 0},
        {0, 0, 0x0A, 0x12, 0x34, 0, 0, 0}, {0, 0}, {},
    };
    for (const auto& bytes : refused) {
        ChangeTracker tracker;
        // With the tick at 8, a wrongly marked stamp would read 8, not 0.
        tracker.UpdateTick(8);
        ServerSlotTable table(&tracker);
        PacketT p = Packet(bytes);
        EXPECT_FALSE(table.ApplyPacket(p)) << bytes.size();
        EXPECT_EQ(tracker.GetStamp(6).tick, 0u);
        // Every cell is checked, so a write that landed in a neighbouring cell would show too.
        for (uint32_t g = 0; g < 3; ++g) {
            for (uint32_t s = 0; s < 8; ++s) {
                const ServerSlotTable::Slot* slot = table.Get(g, s);
                EXPECT_EQ(slot->kind, 0);
                EXPECT_EQ(slot->id, -1);
            }
        }
    }
    ServerSlotTable table(nullptr);
    EXPECT_EQ(table.Get(3, 0), nullptr);
    EXPECT_EQ(table.Get(0, 8), nullptr);
    PacketT p = Packet(Update(0, 0, 0x0A));
    EXPECT_TRUE(table.ApplyPacket(p));  // no tracker: nothing to mark
}

}  // namespace
}  // namespace mrv
