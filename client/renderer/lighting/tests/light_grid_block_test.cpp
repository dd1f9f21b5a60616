// The map-square light grid block and the keyed table without a device: light data, clamp limits
// cut to the square's tile centres, the frame's light spheres, registration, lookups and release,
// the fixed pools of blocks and map nodes running out into the heap and taking their units back.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "client/renderer/lighting/MapSquareLightGrids.h"

namespace mrv {
namespace {

// Checks the light grid block first as plain data: stored light values, limits cut to a map
// square, and a sphere search. It then checks the table that maps a square's two coordinates to a
// grid and its block. Register creates the block and its entry, Find and FindAt look them up, and
// Release takes both away again. The table and the block pool are static and shared by the tests
// in the process, so each test gives back what it registers and the pool tests compare against
// counts taken at their start.
TEST(LightGridBlock, LightDataKeepsElementZeroAndCutsAt256) {
    MapSquareLightGridBlock block(3);
    EXPECT_EQ(block.lightDataCount, 0u);
    struct Case {
        size_t values;
        uint32_t count;
    };
    // The count is the number of values plus one, cut at 256: 0 gives 1, 255 gives 256 and 300
    // still gives 256. The last case follows the longest, so the count must also shrink on a
    // reused block.
    for (const Case c : {Case{0, 1}, Case{2, 3}, Case{254, 255}, Case{255, 256}, Case{300, 256}, Case{1, 2}}) {
        std::vector<float> values(c.values);
        // The half keeps the first value, 0.5, apart from the 0 that element zero must hold.
        for (size_t i = 0; i < values.size(); ++i) values[i] = float(i) + 0.5f;
        block.SetLightData(values.data(), values.size());
        ASSERT_EQ(block.lightDataCount, c.count) << c.values;
        ASSERT_GE(block.lightData.size(), c.count);
        EXPECT_EQ(block.lightData[0], 0.0f);
        // Input value i - 1 lands in element i. Of 300 values the last one kept is 254.5, in
        // element 255.
        for (uint32_t i = 1; i < c.count; ++i) EXPECT_EQ(block.lightData[i], float(i - 1) + 0.5f) << c.values << " " << i;
    }
}

TEST(LightGridBlock, ClampLimitsAreCutToTheSquaresTileCentres) {
    MapSquareLightGridBlock block(0);
    block.SetSquareBounds(2, 5);
    // 32768 x + 256 .. 32768 x + 32512.
    EXPECT_EQ(std::vector<float>(block.squareBounds, block.squareBounds + 4),
              (std::vector<float>{65792.0f, 164096.0f, 98048.0f, 196352.0f}));
    struct Case {
        float in[4];
        float out[4];
    };
    // Lows are only raised and highs only lowered. In the third case 60000 rises to 65792 and
    // 99000 drops to 98048, while the high of 150000 stays although it lies below the square's own
    // low of 164096.
    const Case cases[] = {
        {{0.0f, 0.0f, 1e9f, 1e9f}, {65792.0f, 164096.0f, 98048.0f, 196352.0f}},
        {{70000.0f, 170000.0f, 80000.0f, 180000.0f}, {70000.0f, 170000.0f, 80000.0f, 180000.0f}},
        {{60000.0f, 170000.0f, 99000.0f, 150000.0f}, {65792.0f, 170000.0f, 98048.0f, 150000.0f}},
    };
    for (const Case& c : cases) {
        // The cases share one block, so each call must cut against the square and not against the
        // previous limits: the second case leaves a high of 80000, and the third still reaches
        // 98048.
        block.SetClampLimits(c.in);
        EXPECT_EQ(std::vector<float>(block.clampLimits, block.clampLimits + 4), std::vector<float>(c.out, c.out + 4));
    }
    // Negative levels become 0; a level of 3 is stored as it is.
    block.SetLevel(-2);
    EXPECT_EQ(block.level, 0);
    block.SetLevel(3);
    EXPECT_EQ(block.level, 3);
}

TEST(LightGridBlock, FindLightAtGivesTheFirstSphereReachingThePoint) {
    MapSquareLightGridBlock block(0);
    EXPECT_GE(block.lights.capacity(), MapSquareLightGridBlock::kReservedLights);
    EXPECT_EQ(block.FindLightAt(Vector3{0, 0, 0}), nullptr);
    // Each entry is a centre and a radius. The last two overlap from x = 7 to 15, so a point there
    // tells whether the order of the list decides.
    block.lights = {{0, 0, 0, 1}, {10, 0, 0, 5}, {12, 0, 0, 5}};
    struct Case {
        Vector3 at;
        int32_t index;  // -1 none
    };
    // The surface counts as inside: (0, 0, 1) is exactly one radius away and (17, 0, 0) exactly
    // five from the third sphere. (13, 0, 0) lies in two spheres and gets the earlier one. (14, 3,
    // 4) misses both, with squared distances of 41 and 29 against 25.
    for (const Case& c : {Case{{0, 0, 1}, 0}, Case{{0, 0, 1.01f}, -1}, Case{{13, 0, 0}, 1}, Case{{17, 0, 0}, 2},
                          Case{{13, 3, 0}, 1}, Case{{14, 3, 4}, -1}, Case{{30, 0, 0}, -1}}) {
        const PointLightSphere* found = block.FindLightAt(c.at);
        // Subtracting the array's start works because the result points into the block's own list,
        // not at a copy.
        EXPECT_EQ(found == nullptr ? -1 : int32_t(found - block.lights.data()), c.index) << c.at.x << "," << c.at.z;
    }
}

TEST(LightGridTable, RegisterFindAndRelease) {
    auto grid = std::make_shared<MapSquareLightGrid>();
    EXPECT_EQ(MapSquareLightGrid::Register(nullptr, nullptr, 1, 1), nullptr);
    MapSquareLightGridBlock* block = MapSquareLightGrid::Register(grid, nullptr, 4, 9);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->blockId, 7);
    EXPECT_EQ(block->squareBounds[0], 4.0f * 32768.0f + 256.0f);
    EXPECT_EQ(block->squareBounds[3], 9.0f * 32768.0f + 32512.0f);
    // The shift binds tighter than the or, so the key is 4 + 9 * 256 = 2308: the first coordinate
    // in the low byte, the second above it.
    ASSERT_EQ(MapSquareLightGrids::Entries().count(4 | 9 << 8), 1u);
    EXPECT_EQ(MapSquareLightGrids::Find(4, 9).grid, grid);
    EXPECT_EQ(MapSquareLightGrids::Find(4, 9).block, block);
    // A second registration keeps the block.
    EXPECT_EQ(MapSquareLightGrid::Register(grid, nullptr, 4, 9), block);
    // World positions: square = int(position / 32768).
    EXPECT_EQ(MapSquareLightGrids::FindAt(4.0f * 32768.0f, 9.0f * 32768.0f + 32767.0f).block, block);
    // A position exactly on the border belongs to the next square, 5, which has no entry.
    EXPECT_EQ(MapSquareLightGrids::FindAt(5.0f * 32768.0f, 9.0f * 32768.0f).block, nullptr);
    // A missing key answers the shared empty entry and adds none.
    const size_t entries = MapSquareLightGrids::Entries().size();
    const MapSquareLightGridEntry& empty = MapSquareLightGrids::Find(100, 100);
    EXPECT_EQ(&empty, &MapSquareLightGrids::Find(101, 3));
    EXPECT_EQ(empty.grid, nullptr);
    EXPECT_EQ(empty.block, nullptr);
    EXPECT_EQ(MapSquareLightGrids::Entries().size(), entries);

    // Removing releases the block's texture; Release drops the holder's texture and block.
    // (A share of the texture's ownership stands in for the texture.)
    auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares the owner's count but holds a null pointer, so the count
    // shows who keeps the texture without a real one being needed.
    block->SetTexture(std::shared_ptr<Texture_OGL>(owner, nullptr));
    EXPECT_EQ(owner.use_count(), 2);
    // Keeps the block alive through Release. The drop in the owner's count below must then come
    // from the removal itself and not from the block's destructor.
    std::shared_ptr<MapSquareLightGridBlock> held = grid->block;
    MapSquareLightGrid::Release(*grid, 4, 9);
    EXPECT_EQ(grid->block, nullptr);
    EXPECT_EQ(grid->texture, nullptr);
    EXPECT_EQ(owner.use_count(), 1) << "removal released the block's texture";
    // Once the last strong reference known here is dropped, expired() shows that neither the table
    // nor the grid still holds the block.
    std::weak_ptr<MapSquareLightGridBlock> kept = held;
    held.reset();
    EXPECT_TRUE(kept.expired());
    EXPECT_EQ(MapSquareLightGrids::Entries().count(4 | 9 << 8), 0u);
    MapSquareLightGrids::Remove(4, 9);  // no entry: nothing happens
    MapSquareLightGrid::Release(*grid, 4, 9);
    // The size was taken while the square was registered, so exactly one entry has gone, and the
    // repeated removals took nothing more.
    EXPECT_EQ(MapSquareLightGrids::Entries().size(), entries - 1);
}

TEST(LightGridTable, BlocksAndNodesComeFromTheirPoolsThenTheHeapAndGoBackOnRelease) {
    SharedObjectPool<MapSquareLightGridBlock>& pool = MapSquareLightGrid::BlockPool();
    // In plain mode the blocks come from the heap, so the expectations on pooled blocks apply only
    // when it is false. The node counts are checked in both modes.
    const bool plain = SharedObjectPool<MapSquareLightGridBlock>::kPlain;
    const int32_t pooledBefore = pool.PooledLive();
    const int64_t heapBefore = pool.HeapLive();
    const size_t nodesBefore = MapSquareLightGrids::Nodes().InUse();
    const size_t entriesBefore = MapSquareLightGrids::Entries().size();
    // The counts below are absolute and assume an empty block pool, so a pooled block left behind
    // by an earlier test stops this one here.
    ASSERT_EQ(pooledBefore, 0);
    ASSERT_EQ(entriesBefore, nodesBefore);

    // Two squares more than the pools hold; squares (i % 16, 200 + i / 16).
    const int32_t squares = MapSquareLightGrid::kPooledBlocks + 2;
    // Equal sizes let one number of squares overflow both pools.
    ASSERT_EQ(size_t(MapSquareLightGrid::kPooledBlocks), MapSquareLightGrids::kPooledNodes);
    std::vector<std::shared_ptr<MapSquareLightGrid>> grids;
    for (int32_t i = 0; i < squares; ++i) {
        grids.push_back(std::make_shared<MapSquareLightGrid>());
        ASSERT_NE(MapSquareLightGrid::Register(grids.back(), nullptr, i % 16, 200 + i / 16), nullptr);
    }
    // Dereferencing the iterator and taking the address gives the element inside its map node,
    // which is what Owns can compare with the pool's storage.
    const auto node = [](int32_t i) {
        return &*MapSquareLightGrids::Entries().find(MapSquareLightGrids::Key(i % 16, 200 + i / 16));
    };
    const size_t pooledNodes = MapSquareLightGrids::kPooledNodes;
    EXPECT_EQ(MapSquareLightGrids::Nodes().InUse(), std::min(nodesBefore + size_t(squares), pooledNodes));
    EXPECT_TRUE(MapSquareLightGrids::Nodes().Owns(node(0)));
    EXPECT_FALSE(MapSquareLightGrids::Nodes().Owns(node(squares - 1))) << "a full node pool lends heap nodes";
    if (plain) {
        EXPECT_EQ(pool.HeapLive(), heapBefore + squares);
    } else {
        EXPECT_EQ(pool.PooledLive(), MapSquareLightGrid::kPooledBlocks);
        EXPECT_EQ(pool.HeapLive(), heapBefore + 2);
        EXPECT_TRUE(pool.InPool(grids[0]->block.get()));
        EXPECT_FALSE(pool.InPool(grids[squares - 1]->block.get())) << "a full block pool lends heap blocks";
    }
    // Every square still finds its own block, pooled or not.
    for (int32_t i = 0; i < squares; ++i) {
        ASSERT_EQ(MapSquareLightGrids::Find(i % 16, 200 + i / 16).block, grids[size_t(i)]->block.get()) << i;
    }

    // A released square gives its unit and node back; the next square takes them.
    MapSquareLightGridBlock* released = grids[3]->block.get();
    MapSquareLightGrid::Release(*grids[3], 3, 200);
    EXPECT_EQ(MapSquareLightGrids::Find(3, 200).block, nullptr);
    if (!plain) {
        EXPECT_EQ(pool.PooledLive(), MapSquareLightGrid::kPooledBlocks - 1);
    }
    EXPECT_EQ(MapSquareLightGrids::Nodes().InUse(), std::min(nodesBefore + size_t(squares), pooledNodes) - 1);
    auto next = std::make_shared<MapSquareLightGrid>();
    MapSquareLightGridBlock* reused = MapSquareLightGrid::Register(next, nullptr, 15, 250);
    EXPECT_TRUE(MapSquareLightGrids::Nodes().Owns(&*MapSquareLightGrids::Entries().find(MapSquareLightGrids::Key(15, 250))));
    if (!plain) {
        // The pool was full and one unit came back, so the next block can only be pooled at that
        // same address. The unchanged heap count shows that a free unit is taken before the heap.
        EXPECT_EQ(reused, released) << "the freed unit";
        EXPECT_EQ(pool.PooledLive(), MapSquareLightGrid::kPooledBlocks);
        EXPECT_EQ(pool.HeapLive(), heapBefore + 2);
    }
    MapSquareLightGrid::Release(*next, 15, 250);

    // A holder keeping its block past the release keeps the unit until it lets go.
    std::shared_ptr<MapSquareLightGridBlock> kept = grids[0]->block;
    // Square 3 was released earlier and is released again here, which changes nothing.
    for (int32_t i = 0; i < squares; ++i) MapSquareLightGrid::Release(*grids[size_t(i)], i % 16, 200 + i / 16);
    EXPECT_EQ(MapSquareLightGrids::Entries().size(), entriesBefore);
    EXPECT_EQ(MapSquareLightGrids::Nodes().InUse(), nodesBefore);
    // The kept block is the heap's where every block comes from the heap.
    EXPECT_EQ(pool.HeapLive(), heapBefore + (plain ? 1 : 0));
    if (!plain) {
        EXPECT_EQ(pool.PooledLive(), 1);
    }
    kept.reset();
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    EXPECT_TRUE(pool.OrderIsInverse());
}

TEST(LightGridTable, BlocksMadeOnSeveralThreadsAllGoBack) {
    SharedObjectPool<MapSquareLightGridBlock>& pool = MapSquareLightGrid::BlockPool();
    const int64_t heapBefore = pool.HeapLive();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            std::vector<std::shared_ptr<MapSquareLightGridBlock>> held;
            for (int i = 0; i < 300; ++i) {
                held.push_back(pool.Create(i));
                // At 41 blocks the oldest 20 go, leaving 21, so returns on one thread mix with
                // creations on the others. The four threads can hold up to 164 blocks at once.
                if (held.size() > 40) held.erase(held.begin(), held.begin() + 20);
            }
        });
    }
    // Each thread's list is destroyed as its function ends, so after the joins no block is held
    // and the counts can be read without a race.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    EXPECT_TRUE(pool.OrderIsInverse());
}

}  // namespace
}  // namespace mrv
