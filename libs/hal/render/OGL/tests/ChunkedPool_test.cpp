// Chunked pools of render-item parts and their small lists.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "hal/render/OGL/caches/RenderItemParts.h"

namespace mrv {
namespace {

TEST(ChunkedPoolTest, GrowsByTheSumOfEarlierChunksAndNeverMovesObjects) {
    ChunkedPool<RenderTargetSetup> pool;
    std::vector<RenderTargetSetup*> taken;
    for (int i = 0; i < 513; ++i) {
        taken.push_back(pool.Allocate());
    }
    ASSERT_EQ(pool.ChunkCount(), 2u);
    EXPECT_EQ(pool.GetChunk(1).capacity, 512u);
    for (int i = 513; i < 1025; ++i) {
        taken.push_back(pool.Allocate());
    }
    ASSERT_EQ(pool.ChunkCount(), 3u);
    EXPECT_EQ(pool.GetChunk(2).capacity, 1024u);
    EXPECT_EQ(std::set<RenderTargetSetup*>(taken.begin(), taken.end()).size(), taken.size());
    EXPECT_TRUE(pool.Contains(taken[0]));
    EXPECT_TRUE(pool.Contains(taken[1024]));
}

TEST(ChunkedPoolTest, ReturnedSlotIsHandedOutNext) {
    ChunkedPool<ShaderBindingSet> pool;
    ShaderBindingSet* a = pool.Allocate();
    ShaderBindingSet* b = pool.Allocate();
    ShaderBindingSet* c = pool.Allocate();
    pool.Free(b);
    EXPECT_EQ(pool.GetChunk(0).used, 2u);
    EXPECT_EQ(pool.Allocate(), b);
    pool.Free(a);
    pool.Free(c);
    EXPECT_EQ(pool.GetChunk(0).used, 1u);
    pool.Clear();
    EXPECT_EQ(pool.UsedCount(), 0u);
    EXPECT_EQ(pool.Allocate(), pool.GetChunk(0).objects);  // order back to 0, 1, 2, ...
}

TEST(ChunkedPoolTest, ListsSpillToTheHeapAndCopiesOwnTheirBlock) {
    ChunkedPool<ShaderBindingSet> pool;
    ShaderBindingSet* set = pool.Allocate();
    for (uint32_t i = 0; i < 9; ++i) {
        set->m_textures.PushBack(TextureBinding{nullptr, nullptr, i, -1, 0});
    }
    EXPECT_TRUE(set->m_textures.OnHeap());
    ShaderBindingSet* copy = pool.Allocate();
    copy->m_textures.CopyFrom(set->m_textures);
    EXPECT_TRUE(copy->m_textures.OnHeap());
    EXPECT_NE(copy->m_textures.Data(), set->m_textures.Data());
    ASSERT_EQ(copy->m_textures.Size(), 9u);
    EXPECT_EQ(copy->m_textures[8].unit, 8u);
    pool.Free(set);
    EXPECT_FALSE(set->m_textures.OnHeap()) << "returning frees the heap block";
    EXPECT_EQ(copy->m_textures[8].unit, 8u);

    ShaderBindingSet small;
    small.m_textures.PushBack(TextureBinding{nullptr, nullptr, 1, -1, 0});
    ShaderBindingSet smallCopy;
    smallCopy.m_textures.CopyFrom(small.m_textures);
    EXPECT_FALSE(smallCopy.m_textures.OnHeap());
}

TEST(ChunkedPoolTest, SharedPoolsAreSafeFromTwoThreads) {
    auto& pool = RenderTargetSetupPool::Instance();
    const uint64_t before = pool.UsedCount();
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            RenderTargetSetup* s = pool.Allocate();
            s->m_viewports.PushBack(Viewport{});
            pool.Free(s);
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(pool.UsedCount(), before);
}

}  // namespace
}  // namespace mrv
