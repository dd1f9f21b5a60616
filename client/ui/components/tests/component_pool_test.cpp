// Component pools: capacities by type, spill-over to the heap, slot reuse, weak references that
// keep a slot, and releases from several threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "client/ui/components/ComponentPool.h"
#include "client/ui/components/tests/ComponentTestSupport.h"

namespace mrv {
namespace {

// A model component counting its destructions (type 6: a pool of 48).
class CountedModel : public test::Concrete<ModelData> {
public:
    CountedModel() = default;
    ~CountedModel() override { ++destroyed; }
    // Atomic because components are destroyed on several threads at once in the last test; inline
    // so that it can be initialised inside the class. It is never reset, so tests compare it with
    // a value read earlier.
    static inline std::atomic<int> destroyed{0};
};

// Has to stand directly in a test body, since GTEST_SKIP returns only from the function that
// contains it.
#define SKIP_WHEN_POOL_PLAIN()                                                                 \
    if (SharedObjectPool<CountedModel>::kPlain) {                                             \
        GTEST_SKIP() << "plain-pool build: every component comes from the heap";          \
    }

TEST(ComponentPool, CapacitiesByType)
{
    const std::pair<uint8_t, int32_t> table[] = {{0, 7168}, {3, 4096}, {4, 6144}, {5, 20480}, {6, 48},
                                                 {9, 256},  {10, 256}, {11, 7168}, {12, 128}, {13, 128},
                                                 {15, 7168}, {16, 128}};
    for (const auto& [type, capacity] : table) EXPECT_EQ(ComponentPoolCapacity(type), capacity) << int(type);
    // A capacity of 0 is the answer for a type that has no pool.
    for (uint8_t type : {1, 2, 7, 8, 14, 17, 200}) EXPECT_EQ(ComponentPoolCapacity(type), 0) << int(type);
    EXPECT_EQ(ComponentPool<CountedModel>().Capacity(), 48);
    // Capacity and name are those of the model pool although the class is CountedModel.
    EXPECT_STREQ(ComponentPool<CountedModel>().Name(), "ModelComponentPool");
}

TEST(ComponentPool, FullPoolSpillsToTheHeap)
{
    SKIP_WHEN_POOL_PLAIN();
    auto& pool = ComponentPool<CountedModel>();
    const int32_t before = pool.PooledLive();
    std::vector<std::shared_ptr<CountedModel>> live;
    for (int32_t i = before; i < pool.Capacity(); ++i) live.push_back(MakePooledComponent<CountedModel>());
    EXPECT_EQ(pool.PooledLive(), pool.Capacity());
    auto extra = MakePooledComponent<CountedModel>();
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), pool.Capacity());
    live.clear();
    EXPECT_EQ(pool.PooledLive(), before);
}

TEST(ComponentPool, ReleasedSlotIsReusedAndWeakReferencesKeepIt)
{
    SKIP_WHEN_POOL_PLAIN();
    auto& pool = ComponentPool<CountedModel>();
    auto a = MakePooledComponent<CountedModel>();
    // Keeps a second slot in use while the first is released and taken again.
    auto b = MakePooledComponent<CountedModel>();
    const int32_t slot = pool.UnitIndex(a.get());
    ASSERT_GE(slot, 0);
    a.reset();
    auto c = MakePooledComponent<CountedModel>();
    EXPECT_EQ(pool.UnitIndex(c.get()), slot);

    const int32_t live = pool.PooledLive();
    // Read before the release, because the counter also includes the destructions of earlier
    // tests.
    const int destroyedBefore = CountedModel::destroyed;
    std::weak_ptr<CountedModel> weak = c;
    c.reset();
    EXPECT_EQ(CountedModel::destroyed, destroyedBefore + 1);  // destroyed at once
    EXPECT_EQ(pool.PooledLive(), live);                       // the slot stays in use
    // Only now are the reference counts no longer needed, so the slot is returned: one fewer than
    // before c was released.
    weak.reset();
    EXPECT_EQ(pool.PooledLive(), live - 1);
}

TEST(ComponentPool, ReleasesFromFourThreads)
{
    auto& pool = ComponentPool<CountedModel>();
    const int32_t before = pool.PooledLive();
    const int destroyedBefore = CountedModel::destroyed;
    std::vector<std::shared_ptr<CountedModel>> live;
    for (int i = 0; i < 40; ++i) live.push_back(MakePooledComponent<CountedModel>());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Copies ten pointers per thread, so the originals live until both this share and live
        // have dropped them.
        std::vector<std::shared_ptr<CountedModel>> share(live.begin() + t * 10, live.begin() + (t + 1) * 10);
        threads.emplace_back([share = std::move(share)]() mutable {
            for (int round = 0; round < 50; ++round) {
                // Makes the new component before releasing the old one. While live still holds its
                // 40, the shares can hold 40 others; that is 80 against a capacity of 48, so some
                // may come from the heap.
                for (auto& p : share) p = MakePooledComponent<CountedModel>();
            }
            share.clear();
        });
    }
    live.clear();
    for (auto& t : threads) t.join();
    EXPECT_EQ(pool.PooledLive(), before);
    // Each component made must be destroyed exactly once: the 40 originals plus 4 threads times 10
    // places times 50 rounds, 2040 in all.
    EXPECT_EQ(CountedModel::destroyed, destroyedBefore + 40 + 4 * 10 * 50);
}

}  // namespace
}  // namespace mrv
