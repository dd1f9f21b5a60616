// The script pool: 1024 units, the next live script from the heap, releases from several
// threads at once (the thread sanitizer run checks them).
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "client/script/ScriptPool.h"

namespace mrv {
namespace {

TEST(ScriptPool, The1025thLiveScriptComesFromTheHeap)
{
    SharedObjectPool<Script>& pool = ScriptPool::Instance();
    EXPECT_EQ(pool.Capacity(), 1024);
    const int32_t pooledBefore = pool.PooledLive();
    const int64_t heapBefore = pool.HeapLive();
    std::vector<std::shared_ptr<Script>> live;
    for (int32_t i = pooledBefore; i < ScriptPool::kCapacity; ++i) live.push_back(ScriptPool::Create(i));
    for (const auto& s : live) {
        EXPECT_EQ(pool.InPool(s.get()), !SharedObjectPool<Script>::kPlain);
    }
    auto extra = ScriptPool::Create(5000);
    EXPECT_EQ(extra->Id(), 5000);
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), heapBefore + 1 + (SharedObjectPool<Script>::kPlain ? int64_t(live.size()) : 0));
    // A unit given back is the next one handed out.
    if (!SharedObjectPool<Script>::kPlain) {
        const int32_t unit = pool.UnitIndex(live.back().get());
        live.pop_back();
        auto again = ScriptPool::Create(6000);
        EXPECT_EQ(pool.UnitIndex(again.get()), unit);
    }
    live.clear();
    extra.reset();
    EXPECT_EQ(pool.PooledLive(), pooledBefore);
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    EXPECT_TRUE(pool.OrderIsInverse());
}

TEST(ScriptPool, ReleasesFromFourThreads)
{
    SharedObjectPool<Script>& pool = ScriptPool::Instance();
    const int32_t pooledBefore = pool.PooledLive();
    const int64_t heapBefore = pool.HeapLive();
    constexpr int kThreads = 4;
    // More than the pool holds: pooled and heap scripts, interleaved over the threads.
    std::vector<std::vector<std::shared_ptr<Script>>> shares(kThreads);
    for (int32_t i = 0; i < 1400; ++i) shares[size_t(i % kThreads)].push_back(ScriptPool::Create(i));
    std::vector<std::thread> threads;
    for (auto& share : shares) {
        threads.emplace_back([&share] {
            while (!share.empty()) {
                share.pop_back();
                // Take one back now and then, so takes and gives overlap.
                if (share.size() % 7 == 0) ScriptPool::Create(-1).reset();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(pool.PooledLive(), pooledBefore);
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    EXPECT_TRUE(pool.OrderIsInverse());
}

}  // namespace
}  // namespace mrv
