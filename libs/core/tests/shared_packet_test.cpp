// Shared packet buffers: empty and sized buffers, the heap buffer past the pool's 16,192 units,
// releases in any order, buffers dropped on another thread, and buffers that outlive the pool
// object at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/container/SharedPacket.h"

namespace mrv {
namespace {

// Needed by the tests that expect particular units or a full pool, neither of which exists when
// each buffer is a heap one.
#define SKIP_WHEN_PLAIN()                                                    \
    if (SharedObjectPool<PacketT>::kPlain) {                                     \
        GTEST_SKIP() << "plain-pool build: every buffer comes from the heap"; \
    }

// The pool's live units are exactly the pooled buffers held.
void ExpectLiveUnitsAre(const std::vector<std::shared_ptr<PacketT>>& held)
{
    // This is an absolute count, not one relative to an earlier reading: a pooled buffer alive
    // outside held makes it fail. Callers must therefore let their probe buffers go before calling
    // it again.
    std::set<int32_t> units;
    for (const auto& p : held) {
        if (p != nullptr && PacketPool().InPool(p.get())) {
            EXPECT_TRUE(units.insert(PacketPool().UnitIndex(p.get())).second) << "a unit handed out twice";
        }
    }
    EXPECT_EQ(PacketPool().PooledLive(), int32_t(units.size()));
}

TEST(SharedPacket, SizeZeroHasNoDataAndASizedBufferHasExactlyItsSize)
{
    auto empty = CreateSharedPacket(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_EQ(empty->Data(), nullptr);
    EXPECT_EQ(empty->position, 0u);
    // Reading past the end yields 0, the same as a real zero byte, so only Failed tells the two
    // apart.
    EXPECT_EQ(empty->ReadU8(), 0);
    EXPECT_TRUE(empty->Failed());

    for (uint64_t size : {1u, 15u, 16u, 4097u, 300000u}) {
        auto p = CreateSharedPacket(size);
        ASSERT_EQ(p->Size(), size);
        EXPECT_EQ(p->position, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p->Data()) % 16, 0u);
        std::memset(p->Data(), 0x5A, size);
        // Moves to the last byte, so the read proves that the whole size is usable and that
        // reaching the end is not itself a failure. For size 1 this is position 0.
        p->position = size - 1;
        EXPECT_EQ(p->ReadU8(), 0x5A);
        EXPECT_FALSE(p->Failed());
        EXPECT_EQ(p.use_count(), 1);
    }
}

TEST(SharedPacket, TheBufferPastTheLastUnitComesFromTheHeapAndBehavesAlike)
{
    SKIP_WHEN_PLAIN();
    const int32_t before = PacketPool().PooledLive();
    std::vector<std::shared_ptr<PacketT>> held;
    // Starts from the units already in use, so exactly the remaining ones are taken and the pool
    // is full afterwards.
    for (int32_t i = before; i < kPacketPoolCapacity; ++i) {
        held.push_back(CreateSharedPacket(4));
        ASSERT_TRUE(PacketPool().InPool(held.back().get()));
    }
    EXPECT_EQ(PacketPool().PooledLive(), kPacketPoolCapacity);
    // Read only once the pool is full, so the rise of one below can come only from extra.
    const int64_t heapBefore = PacketPool().HeapLive();
    auto extra = CreateSharedPacket(8);
    EXPECT_FALSE(PacketPool().InPool(extra.get()));
    EXPECT_EQ(PacketPool().HeapLive(), heapBefore + 1);
    EXPECT_EQ(extra->Size(), 8u);
    EXPECT_EQ(extra->position, 0u);
    EXPECT_TRUE(extra->WriteU32(0xDEADBEEF));
    extra->position = 0;
    EXPECT_EQ(extra->ReadU32(), 0xDEADBEEFu);
    // The bytes go with the last strong reference, the unit with the last weak one.
    std::weak_ptr<PacketT> watch = extra;
    extra.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(PacketPool().HeapLive(), heapBefore + 1);
    watch.reset();
    EXPECT_EQ(PacketPool().HeapLive(), heapBefore);

    // Any pooled release makes the next buffer pooled again, in the freed unit.
    const size_t pick = held.size() / 3;
    const int32_t unit = PacketPool().UnitIndex(held[pick].get());
    held[pick].reset();
    auto again = CreateSharedPacket(4);
    EXPECT_TRUE(PacketPool().InPool(again.get()));
    EXPECT_EQ(PacketPool().UnitIndex(again.get()), unit);
    // held has a null at pick and again owns that unit, so both must be released to get back to
    // the starting count.
    held.clear();
    again.reset();
    EXPECT_EQ(PacketPool().PooledLive(), before);
}

TEST(SharedPacket, ReleasesInAnyOrderKeepTheUsedEntriesExactlyTheLiveUnits)
{
    SKIP_WHEN_PLAIN();
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 4, 0, 5, 1, 3}, {1, 0, 3, 2, 5, 4}, {5, 0, 4, 1, 3, 2},
    };
    const int32_t before = PacketPool().PooledLive();
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        std::vector<std::shared_ptr<PacketT>> held;
        for (size_t i = 0; i < order.size(); ++i) {
            // Sizes run 0, 10, 20 up to 50. The first buffer has no bytes but must still occupy a
            // unit, as the counts below include it.
            held.push_back(CreateSharedPacket(i * 10));
        }
        ExpectLiveUnitsAre(held);
        for (int index : order) {
            // Read before the reset, for comparison with probe. Each probe hands its unit back at
            // the end of the pass, so after dropping 2 and then 4 the newest free unit is that of
            // 4, not the one probe used before.
            const int32_t unit = PacketPool().UnitIndex(held[size_t(index)].get());
            held[size_t(index)].reset();
            ExpectLiveUnitsAre(held);
            // Released entries stay in held as nulls, so they are subtracted: after the first
            // release this is 6 - 1 = 5.
            const auto live = held.size() - size_t(std::count(held.begin(), held.end(), nullptr));
            EXPECT_EQ(PacketPool().PooledLive(), before + int32_t(live));
            // The next buffer takes the unit freed last.
            auto probe = CreateSharedPacket(1);
            EXPECT_EQ(PacketPool().UnitIndex(probe.get()), unit);
        }
        EXPECT_EQ(PacketPool().PooledLive(), before);
    }
}

TEST(SharedPacket, ABufferMadeOnOneThreadAndDroppedOnAnotherReturnsItsUnit)
{
    // Comparing with the starting counts works whether buffers come from the pool or the heap, so
    // this test needs no skip.
    const int32_t pooled = PacketPool().PooledLive();
    const int64_t heap = PacketPool().HeapLive();
    std::vector<std::shared_ptr<PacketT>> made(64);
    std::thread maker([&] {
        for (size_t i = 0; i < made.size(); ++i) {
            made[i] = CreateSharedPacket(i + 1);
            made[i]->Data()[0] = uint8_t(i);
        }
    });
    // Joining before the droppers start makes the maker's writes to the vector and the buffers
    // visible to them without a lock.
    maker.join();
    std::vector<std::thread> droppers;
    for (int t = 0; t < 4; ++t) {
        droppers.emplace_back([&, t] {
            // Each thread takes every fourth entry, for example 1, 5, 9 up to 61 for t = 1, so no
            // two threads touch the same pointer.
            for (size_t i = size_t(t); i < made.size(); i += 4) {
                EXPECT_EQ(made[i]->Data()[0], uint8_t(i));
                made[i].reset();
                // Churn on this thread too.
                auto local = CreateSharedPacket(32);
                local->Data()[31] = 1;
            }
        });
    }
    for (auto& d : droppers) {
        d.join();
    }
    EXPECT_EQ(PacketPool().PooledLive(), pooled);
    EXPECT_EQ(PacketPool().HeapLive(), heap);
}

// Made before the pool (static initialisation), so destroyed after it at exit.
struct LateHolder {
    std::vector<std::shared_ptr<PacketT>> buffers;
};
LateHolder g_lateHolder;

TEST(SharedPacketDeathTest, BuffersReleasedAfterThePoolObjectAtExitAreSafe)
{
    // The threadsafe style runs the test program afresh for the child, so only the child fills
    // g_lateHolder and the parent's stays empty.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The buffers are released by the static destructors that std::exit runs, after the
    // statement's own code is done. A crash there would end the child with a signal instead of
    // code 0.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 100; ++i) {
                g_lateHolder.buffers.push_back(CreateSharedPacket(size_t(i) * 3));
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mrv
