// Chunked pools of render-item parts and their small lists.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "hal/render/OGL/caches/RenderItemParts.h"

namespace mrv {
namespace {

// Checks the pools that hand out render-item parts: how chunks grow, which slot is reused next,
// who owns a list's heap block, and that counts stay right with two threads. Most cases use a pool
// of their own; the last two use process-wide pools, so they give back what they take and, where
// counts matter, compare with the count at the start.
TEST(ChunkedPoolTest, GrowsByTheSumOfEarlierChunksAndNeverMovesObjects) {
    ChunkedPool<RenderTargetSetup> pool;
    std::vector<RenderTargetSetup*> taken;
    for (int i = 0; i < 513; ++i) {
        taken.push_back(pool.Allocate());
    }
    // Object 513 is the first that does not fit chunk 0, so the second chunk appears with it. The
    // capacities run 512, 512, 1024, each later one being the sum of those before it, and object
    // 1025 opens the third.
    ASSERT_EQ(pool.ChunkCount(), 2u);
    EXPECT_EQ(pool.GetChunk(1).capacity, 512u);
    for (int i = 513; i < 1025; ++i) {
        taken.push_back(pool.Allocate());
    }
    ASSERT_EQ(pool.ChunkCount(), 3u);
    EXPECT_EQ(pool.GetChunk(2).capacity, 1024u);
    // A set drops duplicates, so equal sizes prove that no slot was handed out twice.
    EXPECT_EQ(std::set<RenderTargetSetup*>(taken.begin(), taken.end()).size(), taken.size());
    // This address was taken before either growth and must still lie in a chunk.
    EXPECT_TRUE(pool.Contains(taken[0]));
    EXPECT_TRUE(pool.Contains(taken[1024]));
}

TEST(ChunkedPoolTest, ReturnedSlotIsHandedOutNext) {
    ChunkedPool<ShaderBindingSet> pool;
    ShaderBindingSet* a = pool.Allocate();
    ShaderBindingSet* b = pool.Allocate();
    ShaderBindingSet* c = pool.Allocate();
    pool.Free(b);
    // Only a and c are out now; the hole left by b is filled before any fresh slot.
    EXPECT_EQ(pool.GetChunk(0).used, 2u);
    EXPECT_EQ(pool.Allocate(), b);
    pool.Free(a);
    pool.Free(c);
    // Slot b was taken again above, so it is the one still in use.
    EXPECT_EQ(pool.GetChunk(0).used, 1u);
    // Clear runs with b still out and c returned last. It has to forget both, so that the next
    // slot is the first of chunk 0 and not c.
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
    // The slot's memory stays in its chunk, which is what lets the next line look at the list
    // through the old pointer.
    pool.Free(set);
    EXPECT_FALSE(set->m_textures.OnHeap()) << "returning frees the heap block";
    // Had the copy shared the source's block, this would read freed memory.
    EXPECT_EQ(copy->m_textures[8].unit, 8u);

    ShaderBindingSet small;
    small.m_textures.PushBack(TextureBinding{nullptr, nullptr, 1, -1, 0});
    ShaderBindingSet smallCopy;
    smallCopy.m_textures.CopyFrom(small.m_textures);
    EXPECT_FALSE(smallCopy.m_textures.OnHeap());
}

// The copy is a set of the process-wide pool with lists of its own: 9 texture bindings spill to
// the heap and must land in a block that is not the source's, 2 uniform buffers stay inline.
TEST(ChunkedPoolTest, BindingSetCopiesComeFromThePoolWithTheirOwnLists) {
    ShaderBindingSet source;
    // A made-up address with no program behind it; the test only compares its value.
    source.m_program = reinterpret_cast<const ShaderProgram_OGL*>(uintptr_t(0x40));
    for (uint32_t i = 0; i < 9; ++i) {
        // Locations run from 10 and units from 0, so a copy that mixed up the two fields would
        // show.
        source.m_textures.PushBack(TextureBinding{nullptr, nullptr, i, int32_t(10 + i), 0});
    }
    source.m_uniformBuffers.PushBack(UniformBufferBinding{3, nullptr});
    source.m_uniformBuffers.PushBack(UniformBufferBinding{5, nullptr});

    ShaderBindingSet* copy = ShaderBindingSetPool::AllocateCopy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(ShaderBindingSetPool::Instance().Contains(copy));
    EXPECT_EQ(copy->m_program, source.m_program);
    ASSERT_EQ(copy->m_textures.Size(), 9u);
    EXPECT_TRUE(copy->m_textures.OnHeap());
    EXPECT_NE(copy->m_textures.Data(), source.m_textures.Data());
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(copy->m_textures[i].unit, i);
        EXPECT_EQ(copy->m_textures[i].location, int32_t(10 + i));
    }
    ASSERT_EQ(copy->m_uniformBuffers.Size(), 2u);
    EXPECT_FALSE(copy->m_uniformBuffers.OnHeap());
    EXPECT_EQ(copy->m_uniformBuffers[1].index, 5u);
    EXPECT_EQ(copy->m_images.Size(), 0u);

    // Changing the source after the copy shows sharing that equal contents alone would not.
    source.m_textures[0].unit = 77;
    EXPECT_EQ(copy->m_textures[0].unit, 0u) << "the copy shares nothing with its source";
    // The pool outlives this test, so a set kept here would stay counted as in use.
    ShaderBindingSetPool::Instance().Free(copy);
}

TEST(ChunkedPoolTest, SharedPoolsAreSafeFromTwoThreads) {
    auto& pool = RenderTargetSetupPool::Instance();
    // Other users of the process may already hold setups, so the count need not start at 0.
    const uint64_t before = pool.UsedCount();
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            RenderTargetSetup* s = pool.Allocate();
            // Writing to the list while holding the slot makes two threads given the same slot
            // collide.
            s->m_viewports.PushBack(Viewport{});
            pool.Free(s);
        }
    };
    std::thread other(work);
    // Both threads run the same loop at once, 4000 pairs of Allocate and Free in all; the count is
    // read only after the join, and a lost update would leave it off.
    work();
    other.join();
    EXPECT_EQ(pool.UsedCount(), before);
}

}  // namespace
}  // namespace mrv
