// The process-wide pools of parts, pieces, points and geometry cells: heap overflow, slot
// reuse, dense order after out-of-order releases, and churn from eight threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "ModelTestSupport.h"

namespace mrv {
namespace {

// Drives the shared object pools through three kinds of use: filling them past capacity, releasing
// and retaking slots, and churning them from several threads; a small local pool covers the exit
// step. The shared pools may already hold objects and later tests use them too, so counts are
// compared with a baseline read at the start, and a test gives back what it took. Part and piece
// handles go back through an explicit release call, while the shared pointers return their cells
// when the last reference drops. Two tests skip when the pools are plain; the others run either
// way.
constexpr bool kPlain = ObjectSlotPool<ModelPart>::kPlain;

// Fills one pool to capacity and checks what comes next and what goes back where.
template <typename Pool, typename Make, typename InPool>
void CheckOverflow(Pool& pool, int32_t capacity, Make make, InPool inPool)
{
    // Objects already live take up slots, so only the rest is filled: with a capacity of 640 and 3
    // live, 637 are made.
    const int32_t start = pool.PooledLive();
    using Object = decltype(make());
    std::vector<Object> live;
    live.reserve(size_t(capacity - start));
    for (int32_t i = start; i < capacity; ++i) live.push_back(make());
    EXPECT_EQ(pool.PooledLive(), capacity);
    const int64_t heapBefore = pool.HeapLive();
    Object extra = make();
    EXPECT_FALSE(inPool(extra));
    EXPECT_EQ(pool.HeapLive(), heapBefore + 1);
    EXPECT_EQ(pool.PooledLive(), capacity);
    // Assigning an empty object gives the extra one back, through Release for an OwnedHandle and
    // by dropping the last reference for a shared pointer. The pool is still full here, so the
    // heap count alone has to fall.
    extra = Object();
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    live.clear();
    EXPECT_EQ(pool.PooledLive(), start);
}

// A handle that gives its object back when it goes.
template <typename T, ObjectSlotPool<T>& (*Pool)(), void (*Release)(PartHandle<T>&), typename Count>
struct OwnedHandle {
    PartHandle<T> h;
    OwnedHandle() = default;
    explicit OwnedHandle(Model* m) { EmplaceInPool(Pool(), h, m, Count(0)); }
    // The moved-from handle still runs Release in its destructor, so this relies on PartHandle's
    // move leaving its source empty; otherwise one object would be released twice.
    OwnedHandle(OwnedHandle&&) = default;
    OwnedHandle& operator=(OwnedHandle&& o)
    {
        // Comes before the overwrite, while h still names the old object. Release must accept an
        // empty handle, as a default-constructed one reaches it too.
        Release(h);
        h = std::move(o.h);
        return *this;
    }
    ~OwnedHandle() { Release(h); }
};

TEST(ModelPools, FullPoolsOverflowToTheHeap)
{
    if (kPlain) GTEST_SKIP() << "plain pools: every object comes from the heap";
    Model model;
    {
        SCOPED_TRACE("parts");
        using Owned = OwnedHandle<ModelPart, ModelPartPool, ReleasePartHandle, uint32_t>;
        // The literal must match the pool's real capacity: with a larger pool the extra object
        // would still get a slot, with a smaller one the fill would end below the expected count.
        CheckOverflow(ModelPartPool(), 10240, [&] { return Owned(&model); },
                      [](const Owned& o) { return o.h.heap == 0 && ModelPartPool().CellIndex(o.h.object) >= 0; });
    }
    {
        SCOPED_TRACE("pieces");
        using Owned = OwnedHandle<ModelPiece, ModelPiecePool, ReleasePieceHandle, uint16_t>;
        CheckOverflow(ModelPiecePool(), 640, [&] { return Owned(&model); },
                      [](const Owned& o) { return o.h.heap == 0 && ModelPiecePool().CellIndex(o.h.object) >= 0; });
    }
    {
        SCOPED_TRACE("points");
        CheckOverflow(ParticlePointPool(), 768, [] { return ParticlePointPool().Create(); },
                      [](const auto& p) { return ParticlePointPool().InPool(p.get()); });
    }
    {
        SCOPED_TRACE("billboard geometry");
        CheckOverflow(BillboardGeometryPool(), 512, [] { return BillboardGeometryPool().Create(); },
                      [](const auto& p) { return BillboardGeometryPool().InPool(p.get()); });
    }
    {
        SCOPED_TRACE("part geometry");
        CheckOverflow(ModelPartGeometryPool(), 15360, [] { return ModelPartGeometryPool().Create(); },
                      [](const auto& p) { return ModelPartGeometryPool().InPool(p.get()); });
    }
}

TEST(ModelPools, ReleasedSlotIsTakenNextAndOrderStaysDense)
{
    if (kPlain) GTEST_SKIP() << "plain pools: every object comes from the heap";
    Model model;
    ObjectSlotPool<ModelPart>& pool = ModelPartPool();
    const int32_t start = pool.PooledLive();
    // All 64 must fit in free slots, since the release loop below expects PooledLive to fall by
    // one for each handle.
    std::vector<PartHandle<ModelPart>> handles(64);
    std::set<int32_t> cells;
    for (auto& h : handles) {
        EmplaceInPool(pool, h, &model, 0u);
        cells.insert(pool.CellIndex(h.object));
    }
    EXPECT_EQ(cells.size(), handles.size());

    // A released slot is the next one handed out.
    const int32_t released = pool.CellIndex(handles[17].object);
    ReleasePartHandle(handles[17]);
    EmplaceInPool(pool, handles[17], &model, 0u);
    EXPECT_EQ(pool.CellIndex(handles[17].object), released);

    // Out-of-order releases keep the used count exact, and the same cells come back.
    std::vector<size_t> order(handles.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The fixed seed repeats the same release order on each run, so a failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    int32_t live = pool.PooledLive();
    for (size_t i : order) {
        ReleasePartHandle(handles[i]);
        EXPECT_EQ(pool.PooledLive(), --live);
    }
    EXPECT_EQ(pool.PooledLive(), start);
    std::set<int32_t> again;
    for (auto& h : handles) {
        EmplaceInPool(pool, h, &model, 0u);
        again.insert(pool.CellIndex(h.object));
    }
    // Compared as sets: which handle gets which cell may differ from the first round.
    EXPECT_EQ(again, cells);
    for (auto& h : handles) ReleasePartHandle(h);

    // The same for the shared geometry cells: the last released cell is the next taken.
    auto a = BillboardGeometryPool().Create();
    // Held while a goes, so the freed cell is not simply the one taken last.
    auto b = BillboardGeometryPool().Create();
    const int32_t cell = BillboardGeometryPool().UnitIndex(a.get());
    a.reset();
    auto c = BillboardGeometryPool().Create();
    EXPECT_EQ(BillboardGeometryPool().UnitIndex(c.get()), cell);
}

// The exit step leaves held objects to their holders; the storage goes with the last one.
TEST(ModelPools, ExitStepLeavesHeldObjectsAlone)
{
    struct Cell {
        uint64_t value[4];
    };
    // A pool of its own, because Orphan changes how later takes are served and would upset tests
    // on the shared pools.
    ObjectSlotPool<Cell> pool("exit test", 2);
    bool heapA = false, heapB = false;
    // Take reports through the flag whether the cell came from the heap, and Return needs that
    // same flag back with the pointer.
    auto* a = static_cast<Cell*>(pool.Take(heapA));
    auto* b = static_cast<Cell*>(pool.Take(heapB));
    a->value[0] = 11;
    pool.Orphan();
    EXPECT_EQ(a->value[0], 11u);
    EXPECT_EQ(pool.PooledLive(), kPlain ? 0 : 2);
    pool.Return(a, heapA);
    EXPECT_EQ(pool.PooledLive(), kPlain ? 0 : 1);
    bool heapC = false;
    // The slot a gave up is free by now, yet the orphaned pool must not hand it out again.
    void* c = pool.Take(heapC);
    EXPECT_TRUE(heapC) << "an orphaned pool hands out heap cells";
    pool.Return(c, heapC);
    pool.Return(b, heapB);
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), 0);
}

// Each thread keeps a window of live objects of every pool, enough together to overflow them.
TEST(ModelPools, EightThreadsChurn)
{
    constexpr int kThreads = 8;
    constexpr int kObjects = 100000 / kThreads;  // per thread: 100,000 of every pool in all
    // Eight full windows make 12,000 parts against 10,240 slots. The other windows hold 1500 / 8 =
    // 187 each, 1,496 over all threads, against 640 pieces, 768 points and 512 billboards.
    constexpr size_t kWindow = 1500;
    const int32_t partsBefore = ModelPartPool().PooledLive();
    const int64_t partHeapBefore = ModelPartPool().HeapLive();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            Model model;
            std::mt19937 random{uint32_t(t)};
            std::vector<PartHandle<ModelPart>> parts(kWindow);
            std::vector<PartHandle<ModelPiece>> pieces(kWindow / 8);
            std::vector<std::shared_ptr<ModelParticlePoint>> points(kWindow / 8);
            std::vector<std::shared_ptr<BillboardGeometry>> billboards(kWindow / 8);
            for (int i = 0; i < kObjects; ++i) {
                auto& part = parts[random() % parts.size()];
                ReleasePartHandle(part);
                EmplaceInPool(ModelPartPool(), part, &model, 1u);
                auto& piece = pieces[random() % pieces.size()];
                ReleasePieceHandle(piece);
                EmplaceInPool(ModelPiecePool(), piece, &model, uint16_t(1));
                // The new point is created before the old one is dropped, so a thread briefly
                // holds one more; parts and pieces are released first.
                points[random() % points.size()] = ParticlePointPool().Create();
                billboards[random() % billboards.size()] = BillboardGeometryPool().Create();
            }
            // These handles need an explicit release while the model still exists; the shared
            // pointers go with their vectors.
            for (auto& h : parts) ReleasePartHandle(h);
            for (auto& h : pieces) ReleasePieceHandle(h);
        });
    }
    // Counts are exact only once every worker has finished its releases.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ModelPartPool().PooledLive(), partsBefore);
    EXPECT_EQ(ModelPartPool().HeapLive(), partHeapBefore);
}

}  // namespace
}  // namespace mrv
