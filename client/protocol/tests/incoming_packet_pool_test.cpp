// The incoming packet pool: body capacity classes holding the id byte, the heap record beyond
// 16 live ones, release orders that keep the units a permutation, and Reset with live records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "client/protocol/IncomingPacket.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {
namespace {

// Takes records from the process-wide incoming packet pool, drops them through their shared
// pointers and checks the unit numbers and live counts that result. The tests share that one pool,
// so each lets go of its records before it ends; a record kept alive would shift the counts of the
// next test. Where kPlain is set, the tests about unit numbers skip themselves and the Reset test
// expects other values.
constexpr bool kPlain = SharedObjectPool<IncomingPacket>::kPlain;

TEST(IncomingPacketPool, BodyCapacityFollowsTheSizeClassAndHoldsTheIdByte)
{
    struct Case {
        int32_t size;
        size_t capacity;
    };
    // The sizes sit on both sides of each step: 18 still gets 20 bytes and 19 gets 98, 98 stays in
    // 98 and 99 gets 260. A larger fixed size does not grow the buffer further, so 5000 also gets
    // 260.
    const Case cases[] = {{0, 20}, {18, 20}, {19, 98}, {98, 98}, {99, 260}, {5000, 260}, {VarByte, 260},
                          {VarShort, 10000}};
    const ServerPacketDescriptor& descriptor = ServerPacketTable[130];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::shared_ptr<IncomingPacket> record = IncomingPacketPool::Acquire(descriptor, c.size);
        EXPECT_EQ(record->m_buffer.bytes.Count(), c.capacity);
        // The id byte is already stored, which makes the length 1, while the read position still
        // stands in front of it at 0.
        EXPECT_EQ(record->m_length, 1);
        EXPECT_EQ(record->m_buffer.Data()[0], uint8_t(130));
        EXPECT_EQ(record->m_buffer.position, 0u);
        EXPECT_EQ(record->m_opcode, 130);
        EXPECT_EQ(record->m_size, c.size);
        EXPECT_EQ(record->m_descriptor, &descriptor);
    }
    // Two-byte ids keep their low byte.
    EXPECT_EQ(IncomingPacketPool::Acquire(ServerPacketTable[193], 2)->m_buffer.Data()[0], uint8_t(193));
}

TEST(IncomingPacketPool, TheSeventeenthLiveRecordComesFromTheHeapAndLeavesTheCountAlone)
{
    if (kPlain) GTEST_SKIP() << "plain-pool build";
    std::vector<std::shared_ptr<IncomingPacket>> held;
    std::set<int32_t> units;
    // The records are held so that no unit can be handed out twice. Sixteen distinct numbers with
    // 0 as the lowest and 15 as the highest mean that each unit was given once.
    for (int i = 0; i < IncomingPacketPool::kCapacity; ++i) {
        held.push_back(IncomingPacketPool::Acquire(ServerPacketTable[5], 8));
        units.insert(IncomingPacketPool::UnitIndex(held.back().get()));
    }
    EXPECT_EQ(units.size(), 16u);
    EXPECT_EQ(*units.begin(), 0);
    EXPECT_EQ(*units.rbegin(), 15);
    std::shared_ptr<IncomingPacket> extra = IncomingPacketPool::Acquire(ServerPacketTable[5], 8);
    EXPECT_EQ(IncomingPacketPool::UnitIndex(extra.get()), -1);
    EXPECT_EQ(IncomingPacketPool::PooledLive(), 16);
    EXPECT_EQ(IncomingPacketPool::HeapLive(), 1);
    extra.reset();
    EXPECT_EQ(IncomingPacketPool::PooledLive(), 16);
    EXPECT_EQ(IncomingPacketPool::HeapLive(), 0);
}

TEST(IncomingPacketPool, AnyReleaseOrderKeepsTheUnitsAPermutation)
{
    if (kPlain) GTEST_SKIP() << "plain-pool build";
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<std::shared_ptr<IncomingPacket>> held;
        for (int i = 0; i < 16; ++i) held.push_back(IncomingPacketPool::Acquire(ServerPacketTable[9], 6));
        std::shuffle(held.begin(), held.end(), random);
        const size_t released = 1 + random() % 16;
        // Shrinking the shuffled vector destroys its tail, which releases a random choice of
        // records. With released at 5, 11 records stay and the pool must count 11.
        held.resize(16 - released);
        EXPECT_EQ(IncomingPacketPool::PooledLive(), int32_t(16 - released));
        while (held.size() < 16) held.push_back(IncomingPacketPool::Acquire(ServerPacketTable[9], 6));
        std::set<int32_t> units;
        for (const auto& record : held) units.insert(IncomingPacketPool::UnitIndex(record.get()));
        EXPECT_EQ(units, (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
        // The seventeenth record is a temporary that dies with this statement, so nothing is left
        // on the heap for the next seed.
        EXPECT_EQ(IncomingPacketPool::UnitIndex(IncomingPacketPool::Acquire(ServerPacketTable[9], 6).get()), -1);
    }
    EXPECT_EQ(IncomingPacketPool::PooledLive(), 0);
}

TEST(IncomingPacketPool, ResetFreesTheBodiesOfLiveRecordsAndKeepsTheBlock)
{
    std::vector<std::shared_ptr<IncomingPacket>> held;
    std::set<const IncomingPacket*> before;
    for (int i = 0; i < 3; ++i) {
        held.push_back(IncomingPacketPool::Acquire(ServerPacketTable[141], VarByte));
        before.insert(held.back().get());
    }
    // The three records are still held here: their bodies go, but their other fields must stay
    // readable, as the opcode check shows.
    IncomingPacketPool::Reset();
    for (const auto& record : held) {
        EXPECT_EQ(record->m_buffer.bytes.Count(), kPlain ? 260u : 0u);
        EXPECT_EQ(record->m_opcode, 141);
    }
    // Releasing them afterwards frees nothing twice, and the same units serve again.
    held.clear();
    EXPECT_EQ(IncomingPacketPool::PooledLive(), 0);
    if (kPlain) return;
    for (int i = 0; i < 3; ++i) {
        held.push_back(IncomingPacketPool::Acquire(ServerPacketTable[141], VarByte));
        // The address must be one seen before Reset, which shows that the records' memory was kept
        // and not allocated anew.
        EXPECT_TRUE(before.count(held.back().get()) == 1);
        EXPECT_EQ(held.back()->m_buffer.bytes.Count(), 260u);
    }
}

}  // namespace
}  // namespace mrv
