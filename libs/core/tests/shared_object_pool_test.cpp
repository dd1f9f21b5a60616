// Shared objects from a fixed pool: release orders, heap spill-over, release on another thread
// and a pool that ends before its last object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/container/SharedObjectPool.h"

namespace mrv {
namespace {

// alive goes up in this constructor and down in the destructor, so 0 means each object made
// through it has been destroyed. A copy would go uncounted on the way in but not on the way out.
// The counter is atomic because one test builds objects on four threads at once.
struct Tracked {
    explicit Tracked(int v) : value(v) { ++alive; }
    ~Tracked() { --alive; }
    int value;
    uint64_t payload[5] = {};
    static inline std::atomic<int> alive{0};
};

using Pool = SharedObjectPool<Tracked>;

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body,
// before any check that needs pool slots.
#define SKIP_WHEN_PLAIN()                                                  \
    if (Pool::kPlain) {                                                    \
        GTEST_SKIP() << "plain-pool build: every object comes from the heap"; \
    }

// The live units must be distinct pool slots and their count must match the pool's.
void ExpectConsistent(const Pool& pool, const std::vector<std::shared_ptr<Tracked>>& live)
{
    // The final comparison holds only if live contains every pooled object that exists at the
    // call; one held elsewhere raises PooledLive and fails it. Null entries and heap objects,
    // whose UnitIndex is negative, are not counted.
    std::set<int32_t> units;
    int pooled = 0;
    for (const auto& p : live) {
        if (!p) continue;
        const int32_t unit = pool.UnitIndex(p.get());
        if (unit >= 0) {
            ++pooled;
            EXPECT_LT(unit, pool.Capacity());
            EXPECT_TRUE(units.insert(unit).second) << "unit " << unit << " handed out twice";
        }
    }
    EXPECT_EQ(pool.PooledLive(), pooled);
}

TEST(SharedObjectPool, ReleasesInAnyOrderKeepThePoolConsistentAndFreedUnitsAreReused)
{
    SKIP_WHEN_PLAIN();
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}, {0, 3, 1, 2},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        Pool pool("test", 4);
        std::vector<std::shared_ptr<Tracked>> live;
        for (int i = 0; i < 4; ++i) {
            live.push_back(pool.Create(i));
            ASSERT_TRUE(pool.InPool(live.back().get()));
        }
        // Units freed so far under this order. With {1, 3, 0, 2}, the first probe must land in
        // object 1's unit, while the second may take the unit of object 1 or 3; which free unit is
        // picked is left open here.
        std::set<int32_t> freed;
        for (size_t step = 0; step < order.size(); ++step) {
            // The index is read before the reset, since the pointer is null afterwards.
            freed.insert(pool.UnitIndex(live[size_t(order[step])].get()));
            live[size_t(order[step])].reset();
            // Runs before probe exists, because probe takes a unit that live does not list.
            ExpectConsistent(pool, live);
            // A create now takes one of the freed units and gives it back at once.
            auto probe = pool.Create(99);
            EXPECT_TRUE(freed.count(pool.UnitIndex(probe.get())) == 1);
            EXPECT_EQ(probe->value, 99);
        }
        EXPECT_EQ(pool.PooledLive(), 0);
        EXPECT_EQ(Tracked::alive, 0);
    }
}

TEST(SharedObjectPool, TheObjectPastCapacityComesFromTheHeapAndBehavesAlike)
{
    SKIP_WHEN_PLAIN();
    Pool pool("test", 3);
    std::vector<std::shared_ptr<Tracked>> live;
    for (int i = 0; i < 3; ++i) live.push_back(pool.Create(i));
    auto extra = pool.Create(7);
    ASSERT_TRUE(extra);
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    EXPECT_EQ(extra->value, 7);
    std::weak_ptr<Tracked> weak = extra;
    auto copy = extra;
    extra.reset();
    EXPECT_FALSE(weak.expired());
    copy.reset();
    EXPECT_TRUE(weak.expired());
    // The unit holds the ownership record, so it goes back once the last weak reference goes.
    EXPECT_EQ(pool.HeapLive(), 1);
    weak.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), 3);
    // Dropping one pooled object takes the count from 3 to 2, so the next create must return to
    // the pool even though an earlier one spilled to the heap.
    live.erase(live.begin() + 1);
    live.push_back(pool.Create(8));
    EXPECT_TRUE(pool.InPool(live.back().get()));
    ExpectConsistent(pool, live);
}

TEST(SharedObjectPool, AnObjectReleasedOnAnotherThreadReturnsItsUnit)
{
    SKIP_WHEN_PLAIN();
    Pool pool("test", 2);
    std::vector<std::shared_ptr<Tracked>> made = {pool.Create(1), pool.Create(2)};
    const int32_t unit = pool.UnitIndex(made[0].get());
    // The move leaves made[0] null, so the thread holds the only reference and its reset is the
    // real release. The lambda is mutable because reset changes the captured pointer.
    std::thread other([p = std::move(made[0])]() mutable { p.reset(); });
    other.join();
    EXPECT_EQ(pool.PooledLive(), 1);
    auto next = pool.Create(3);
    EXPECT_EQ(pool.UnitIndex(next.get()), unit);
    // Many threads creating and dropping at once leave nothing behind.
    std::vector<std::thread> threads;
    // made[1] and next still hold both units, so the objects made in this loop spill to the heap
    // and the final counts are 2 pooled and 0 on the heap. Resetting a first releases the pair in
    // creation order, the reverse of what scope exit would do.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            for (int i = 0; i < 2000; ++i) {
                auto a = pool.Create(i);
                auto b = pool.Create(i);
                a.reset();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(pool.PooledLive(), 2);
    EXPECT_EQ(pool.HeapLive(), 0);
}

TEST(SharedObjectPool, ObjectsOutliveTheirPool)
{
    // Both pointers are declared outside the block so that the pool is destroyed first. With
    // capacity 1, a pooled build puts the second object on the heap, which covers both kinds of
    // release after the pool has gone.
    std::shared_ptr<Tracked> pooled;
    std::shared_ptr<Tracked> spilled;
    {
        Pool pool("test", 1);
        pooled = pool.Create(1);
        spilled = pool.Create(2);
    }
    EXPECT_EQ(pooled->value, 1);
    EXPECT_EQ(spilled->value, 2);
    pooled.reset();
    spilled.reset();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(SharedObjectPool, PlainBuildsTakeEveryObjectFromTheHeap)
{
    if (!Pool::kPlain) {
        GTEST_SKIP() << "pooled build";
    }
    // Four slots are asked for and none is taken, yet the first object must already count as a
    // heap one.
    Pool pool("test", 4);
    auto a = pool.Create(1);
    EXPECT_FALSE(pool.InPool(a.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
}

}  // namespace
}  // namespace mrv
