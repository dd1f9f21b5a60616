// Buffer recycle pools over real GL buffers: reuse by capacity after four frame ends, the fit
// rule, what is never kept, ageing out, prewarming, and the storage freed on a device reset.
#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "CacheTestSupport.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {
namespace {

// Records the names handed to glDeleteBuffers while installed (the driver still deletes them).
struct DeletedBuffers {
    // Static because Call is a plain C callback with no argument through which an instance could
    // be passed. It also means one instance at a time: a second, nested one would save Call itself
    // as the original, and Call would then recurse without end.
    static inline PFNGLDELETEBUFFERSPROC original = nullptr;
    static inline std::vector<GLuint> names;
    static void GLAPIENTRY Call(GLsizei n, const GLuint* buffers) {
        names.insert(names.end(), buffers, buffers + n);
        original(n, buffers);
    }
    // Names outlive the destructor, so they are cleared here; otherwise a count could include
    // deletions from an earlier test. Deletions made before this point are not seen, which is why
    // tests install the hook just ahead of the step they measure.
    DeletedBuffers() {
        names.clear();
        original = gl.DeleteBuffers;
        gl.DeleteBuffers = &Call;
    }
    ~DeletedBuffers() { gl.DeleteBuffers = original; }
    // Sums occurrences rather than distinct names, so a double deletion shows up: for wanted {5,
    // 7} and recorded {5, 5, 7} the result is 3, not 2.
    static size_t CountOf(const std::vector<GLuint>& wanted) {
        size_t n = 0;
        for (GLuint name : wanted) {
            n += static_cast<size_t>(std::count(names.begin(), names.end(), name));
        }
        return n;
    }
};

class BufferRecyclePoolTest : public test::CacheTest {
protected:
    void SetUp() override {
        StartDevice(false);
        // With recycling off a released buffer is deleted at once, so the tests below would be
        // checking nothing that a pool does.
        ASSERT_TRUE(m_device->m_useBufferRecycling);
    }
    void TearDown() override {
        // Pools are looked up by kind through static functions, so buffers left in one could turn
        // up in the next test. They go before the base TearDown because deleting them needs the GL
        // context. The loop relies on the kinds being numbered from 0 up to Count.
        for (int k = 0; k < static_cast<int>(BufferPoolKind::Count); ++k) {
            BufferRecyclePool::Destroy(static_cast<BufferPoolKind>(k));
        }
        CacheTest::TearDown();
    }
    // Pool age is counted in these notifications, not in time or drawn frames, which lets the
    // tests step to an exact age without rendering.
    void FrameEnds(int count) {
        for (int i = 0; i < count; ++i) {
            m_device->NotifyEndFrame();
        }
    }
    static BufferRecyclePool& Pool(BufferPoolKind kind) { return BufferRecyclePool::GetOrCreate(kind); }
    // Reads the first size bytes, not the whole capacity, which may be larger for a reused buffer.
    // The target is unbound afterwards; a buffer left on GL_PIXEL_UNPACK_BUFFER would make later
    // texture uploads treat their pointers as offsets into it.
    static std::vector<uint8_t> Contents(uint32_t target, uint32_t name, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        glBindBuffer(target, name);
        glGetBufferSubData(target, 0, size, bytes.data());
        glBindBuffer(target, 0);
        return bytes;
    }
};

TEST_F(BufferRecyclePoolTest, ReleasedVertexBufferIsReusedAfterFourFrameEnds) {
    VertexBuffer_OGL first;
    ASSERT_TRUE(CreateFromPool(first, 1000, 0, nullptr));
    // No flags were asked for: with recycling on, CreateFromPool adds these two itself. A buffer
    // that is not dynamic would be refused by the pool on release.
    EXPECT_EQ(first.m_flags, BUFFER_FLAG_DYNAMIC | BUFFER_FLAG_UNTRACKED);
    const uint32_t name = first.m_name;
    ReleaseToPool(first);
    // The pool has taken over the GL name, so the wrapper must drop it, or two owners would hold
    // the same buffer.
    EXPECT_EQ(first.m_name, 0u);
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 1u);

    // One frame end short of the wait. The request below therefore gets a new buffer, and the
    // pooled one stays where it is until the fourth.
    FrameEnds(3);
    VertexBuffer_OGL early;
    ASSERT_TRUE(CreateFromPool(early, 1000, 0, nullptr));
    EXPECT_NE(early.m_name, name) << "a buffer the GPU may still read was handed out";

    FrameEnds(1);
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        // The byte wraps at 256 (index 37 gives 259, stored as 3), and the pattern repeats only
        // after 256 bytes, so data written at a small wrong offset would not compare equal.
        data[i] = static_cast<uint8_t>(i * 7);
    }
    VertexBuffer_OGL reused;
    ASSERT_TRUE(CreateFromPool(reused, 1000, 0, data.data()));
    EXPECT_EQ(reused.m_name, name);
    EXPECT_EQ(reused.m_size, 1000u);
    EXPECT_EQ(Contents(GL_ARRAY_BUFFER, reused.m_name, 1000), data);
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 0u);
    // Taking the last buffer of a size removes that size's entry as well, rather than leaving an
    // empty list behind.
    EXPECT_TRUE(Pool(BufferPoolKind::Vertex).GetSizes().empty());
}

TEST_F(BufferRecyclePoolTest, APooledBufferFitsRequestsUpToItsCapacityOver155) {
    struct Case {
        uint32_t pooled;
        uint32_t request;
        bool taken;
    };
    // For a request of 1000 the accepted capacities run from 1000 to 1550, both ends included: 999
    // is too small, 1550 is exactly 1.55 times the request, and 1600 would waste too much.
    const Case cases[] = {{1600, 1000, false}, {1500, 1000, true}, {1550, 1000, true}, {999, 1000, false}};
    for (const Case& c : cases) {
        BufferRecyclePool::Destroy(BufferPoolKind::Vertex);
        VertexBuffer_OGL pooled;
        ASSERT_TRUE(CreateFromPool(pooled, c.pooled, 0, nullptr));
        const uint32_t name = pooled.m_name;
        ReleaseToPool(pooled);
        // The wait is over for each case, so a refusal can come only from the size.
        FrameEnds(4);
        VertexBuffer_OGL request;
        ASSERT_TRUE(CreateFromPool(request, c.request, 0, nullptr));
        EXPECT_EQ(request.m_name == name, c.taken) << c.pooled << " for " << c.request;
        if (c.taken) {
            // Reuse keeps the storage and changes only the logical size: the 1500-byte buffer
            // still has capacity 1500 while its size becomes 1000.
            EXPECT_EQ(request.m_capacity, c.pooled);
            EXPECT_EQ(request.m_size, c.request);
        }
    }
}

TEST_F(BufferRecyclePoolTest, BuffersThatMayNotBeKeptAreDeleted) {
    DeletedBuffers deleted;
    // 32-bit indices.
    IndexBuffer_OGL wide;
    // Created directly so that the index type can be chosen. The flags match those CreateFromPool
    // gives, leaving the 32-bit type as the one reason to refuse it.
    ASSERT_TRUE(wide.Create(64, BUFFER_FLAG_DYNAMIC | BUFFER_FLAG_UNTRACKED, nullptr, GL_UNSIGNED_INT));
    // Copied now because ReleaseToPool sets the member to 0.
    const uint32_t wideName = wide.m_name;
    ReleaseToPool(wide);
    // Not dynamic, and marked not to be recycled.
    VertexBuffer_OGL fixed, marked;
    ASSERT_TRUE(fixed.Create(64, 0, nullptr));
    ASSERT_TRUE(CreateFromPool(marked, 64, BUFFER_FLAG_NO_RECYCLE, nullptr));
    const uint32_t fixedName = fixed.m_name, markedName = marked.m_name;
    ReleaseToPool(fixed);
    ReleaseToPool(marked);
    // From an earlier context generation.
    VertexBuffer_OGL stale;
    ASSERT_TRUE(CreateFromPool(stale, 64, 0, nullptr));
    // Setting the generation back by one imitates a buffer that outlived a reset, without
    // performing one.
    stale.m_generation = GetContextGeneration() - 1;
    const uint32_t staleName = stale.m_name;
    ReleaseToPool(stale);

    EXPECT_EQ(DeletedBuffers::CountOf({wideName, fixedName, markedName}), 3u);
    // Its name belonged to the earlier context: forgotten, not deleted in this one.
    EXPECT_EQ(stale.m_name, 0u);
    EXPECT_EQ(DeletedBuffers::CountOf({staleName}), 0u);
    glDeleteBuffers(1, &staleName);  // made in this context only to stand for a stale one
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 0u);
    EXPECT_EQ(Pool(BufferPoolKind::Index).GetBufferCount(), 0u);

    // 16-bit indices are kept, with their type and count.
    IndexBuffer_OGL narrow;
    ASSERT_TRUE(CreateFromPool(narrow, 64, 0, nullptr));
    EXPECT_EQ(narrow.m_indexType, GL_UNSIGNED_SHORT);
    ReleaseToPool(narrow);
    EXPECT_EQ(Pool(BufferPoolKind::Index).GetBufferCount(), 1u);
    FrameEnds(4);
    IndexBuffer_OGL again;
    ASSERT_TRUE(CreateFromPool(again, 40, 0, nullptr));
    EXPECT_EQ(again.m_indexType, GL_UNSIGNED_SHORT);
    // The count follows the request: 40 bytes at two bytes per index is 20, whereas the 64 bytes
    // released above would be 32.
    EXPECT_EQ(again.m_indexCount, 20u);
}

TEST_F(BufferRecyclePoolTest, RecyclingOffCreatesAsAskedAndAlwaysDeletes) {
    m_device->m_useBufferRecycling = false;
    DeletedBuffers deleted;
    VertexBuffer_OGL buffer;
    ASSERT_TRUE(CreateFromPool(buffer, 128, BUFFER_FLAG_DYNAMIC, nullptr));
    // The flags come back exactly as passed; the untracked bit that the recycling path adds is
    // absent.
    EXPECT_EQ(buffer.m_flags, BUFFER_FLAG_DYNAMIC);
    const uint32_t name = buffer.m_name;
    ReleaseToPool(buffer);
    EXPECT_EQ(DeletedBuffers::CountOf({name}), 1u);
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 0u);
    m_device->m_useBufferRecycling = true;
}

TEST_F(BufferRecyclePoolTest, ExpiringBuffersAgeOutAfter300FrameEndsAndNoExpiryOnesStay) {
    VertexBuffer_OGL expiring, lasting;
    ASSERT_TRUE(CreateFromPool(expiring, 256, 0, nullptr));
    ASSERT_TRUE(CreateFromPool(lasting, 256, BUFFER_FLAG_NO_EXPIRY, nullptr));
    const uint32_t expiringName = expiring.m_name, lastingName = lasting.m_name;
    ReleaseToPool(expiring);
    ReleaseToPool(lasting);
    // No-expiry buffers first in their size, whatever the release order.
    const auto& list = Pool(BufferPoolKind::Vertex).GetSizes().at(256);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].buffer.m_name, lastingName);
    EXPECT_EQ(list[1].buffer.m_name, expiringName);

    // A request with the no-expiry bit never takes a pooled buffer.
    FrameEnds(4);
    VertexBuffer_OGL fresh;
    ASSERT_TRUE(CreateFromPool(fresh, 256, BUFFER_FLAG_NO_EXPIRY, nullptr));
    EXPECT_NE(fresh.m_name, expiringName);
    EXPECT_NE(fresh.m_name, lastingName);

    DeletedBuffers deleted;
    // 4 + 296 = 300, and both are still there: the limit is passed at the 301st frame end, not
    // reached at the 300th. The held buffer named fresh is not in the pool and does not count.
    FrameEnds(296);  // 300 frame ends in the pool
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 2u);
    FrameEnds(1);
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 1u);
    EXPECT_EQ(DeletedBuffers::CountOf({expiringName}), 1u);
    FrameEnds(1000);
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 1u);
    // A device loss overrides the no-expiry bit: the entry that 1301 frame ends left alone is
    // deleted here.
    Pool(BufferPoolKind::Vertex).OnDeviceLost();
    EXPECT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 0u);
    EXPECT_EQ(DeletedBuffers::CountOf({lastingName}), 1u);
}

TEST_F(BufferRecyclePoolTest, InsertingAtTheFrontOfAFullListDoublesItAndDeletesNothing) {
    std::vector<BufferRecyclePool::Entry> list;
    std::vector<uint32_t> names;
    for (int i = 0; i < 5; ++i) {
        VertexBuffer_OGL b;
        ASSERT_TRUE(CreateFromPool(b, 32, 0, nullptr));
        names.push_back(b.m_name);
        if (i < 4) {
            BufferRecyclePool::InsertVertexEntry(list, list.size(), b, -1, 0);
            continue;
        }
        // The list must be exactly full, or the insertion at 0 would only shift entries and not
        // exercise the move to larger storage.
        ASSERT_EQ(list.capacity(), 4u);
        DeletedBuffers deleted;
        BufferRecyclePool::InsertVertexEntry(list, 0, b, -1, 0);
        // Growing moves the four existing entries; if one were deleted on the way, the list would
        // go on holding a name that GL may give to another buffer.
        EXPECT_TRUE(DeletedBuffers::names.empty());
        EXPECT_EQ(b.m_name, 0u);
    }
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.capacity(), 8u);
    EXPECT_EQ(list[0].buffer.m_name, names[4]);
    for (int i = 0; i < 4; ++i) {
        // The earlier entries keep their relative order, each one place further back.
        EXPECT_EQ(list[i + 1].buffer.m_name, names[i]);
    }
    // This list belongs to no pool, so TearDown cannot reach its buffers. Each is moved into a
    // VertexBuffer_OGL through the Buffer_OGL part, giving it an owner again.
    for (auto& e : list) {
        VertexBuffer_OGL owner;
        static_cast<Buffer_OGL&>(owner) = std::move(e.buffer);
    }
}

TEST_F(BufferRecyclePoolTest, PrewarmedPixelUnpackBuffersServeUploadsAfterFourFrameEnds) {
    BufferRecyclePool::PrewarmPixelUnpackBuffers(4096, 3);
    BufferRecyclePool& pool = Pool(BufferPoolKind::PixelUnpack);
    ASSERT_EQ(pool.GetBufferCount(), 3u);
    ASSERT_EQ(pool.GetSizes().count(4096), 1u);
    std::vector<uint32_t> names;
    for (const auto& e : pool.GetSizes().at(4096)) {
        names.push_back(e.buffer.m_name);
    }
    FrameEnds(4);
    PixelUnpackBuffer_OGL upload;
    std::vector<uint8_t> data(3000, 0x5A);
    // 3000 times 1.55 is 4650, so a 4096-byte buffer is within the fit rule for this upload.
    ASSERT_TRUE(CreateFromPool(upload, 3000, 0, data.data()));
    // Which of the three is handed out is left open; it must merely be one of them.
    EXPECT_NE(std::find(names.begin(), names.end(), upload.m_name), names.end());
    EXPECT_EQ(Contents(GL_PIXEL_UNPACK_BUFFER, upload.m_name, 3000), data);
    EXPECT_EQ(pool.GetBufferCount(), 2u);
}

TEST_F(BufferRecyclePoolTest, ADeviceResetFreesThreeSizesOfTwoBuffers) {
    std::vector<uint32_t> names;
    for (uint32_t size : {512u, 2048u, 8192u}) {
        for (int i = 0; i < 2; ++i) {
            VertexBuffer_OGL b;
            // No frame ends inside these loops, so the second request of a size cannot receive the
            // buffer just released, and six different names are collected.
            ASSERT_TRUE(CreateFromPool(b, size, 0, nullptr));
            names.push_back(b.m_name);
            ReleaseToPool(b);
        }
    }
    VertexBuffer_OGL held;
    // Also a new buffer, for the same reason, so the pool still holds six. It stays outside the
    // pool across the reset.
    ASSERT_TRUE(CreateFromPool(held, 512, 0, nullptr));
    BufferRecyclePool& pool = Pool(BufferPoolKind::Vertex);
    ASSERT_EQ(pool.GetSizes().size(), 3u);
    ASSERT_EQ(pool.GetBufferCount(), 6u);

    DeletedBuffers deleted;
    ASSERT_NO_FATAL_FAILURE(ResetDevice());
    EXPECT_EQ(DeletedBuffers::CountOf(names), 6u) << "the loss did not delete the pooled GL buffers";
    EXPECT_TRUE(pool.GetSizes().empty());
    // The pool object itself survives the reset and only its contents go, so references to it
    // taken earlier remain valid.
    EXPECT_EQ(BufferRecyclePool::Get(BufferPoolKind::Vertex), &pool);

    // A buffer from before the reset is not pooled when it comes back.
    ReleaseToPool(held);
    EXPECT_EQ(held.m_name, 0u);
    EXPECT_EQ(pool.GetBufferCount(), 0u);

    // The pool works on the new context.
    VertexBuffer_OGL next;
    ASSERT_TRUE(CreateFromPool(next, 512, 0, nullptr));
    const uint32_t nextName = next.m_name;
    ReleaseToPool(next);
    FrameEnds(4);
    VertexBuffer_OGL reused;
    ASSERT_TRUE(CreateFromPool(reused, 512, 0, nullptr));
    // Both names come from the new context. Comparing with a name from before the reset would
    // prove nothing, since a new context may hand out the same numbers.
    EXPECT_EQ(reused.m_name, nextName);
}

// The order of GL deletions of vertex arrays and buffers while installed.
struct DeletionOrder {
    static inline PFNGLDELETEBUFFERSPROC buffers = nullptr;
    static inline PFNGLDELETEVERTEXARRAYSPROC arrays = nullptr;
    // GL numbers buffers and vertex arrays separately, so buffer 5 and vertex array 5 can exist
    // together; the letter tells them apart. One shared log is what preserves the order between
    // the two kinds.
    static inline std::vector<std::pair<char, GLuint>> log;  // 'b' buffer, 'v' vertex array
    static void GLAPIENTRY DeleteBuffers(GLsizei n, const GLuint* names) {
        for (GLsizei i = 0; i < n; ++i) log.emplace_back('b', names[i]);
        buffers(n, names);
    }
    static void GLAPIENTRY DeleteArrays(GLsizei n, const GLuint* names) {
        for (GLsizei i = 0; i < n; ++i) log.emplace_back('v', names[i]);
        arrays(n, names);
    }
    DeletionOrder() {
        log.clear();
        buffers = gl.DeleteBuffers;
        // Vertex array deletions go through GLEW's own function pointer, which the
        // glDeleteVertexArrays macro expands to, while buffer deletions go through the gl table,
        // so the two hooks are installed in different places.
        arrays = __glewDeleteVertexArrays;
        gl.DeleteBuffers = &DeleteBuffers;
        __glewDeleteVertexArrays = &DeleteArrays;
    }
    ~DeletionOrder() {
        gl.DeleteBuffers = buffers;
        __glewDeleteVertexArrays = arrays;
    }
};

TEST_F(BufferRecyclePoolTest, DestroyingAPoolDropsTheVertexArraysOfItsBuffersFirst) {
    VertexBuffer_OGL buffer;
    // Three x, y corners, (-1, -1), (3, -1) and (-1, 3): one triangle that covers the whole
    // clip-space square.
    const float positions[6] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
    ASSERT_TRUE(CreateFromPool(buffer, sizeof(positions), 0, positions));
    VertexAttribute position;
    position.name = "aPos";
    position.format = 1;
    position.hash = 1;
    VertexLayout layout;
    ASSERT_TRUE(layout.CopyFrom(&position, 1));
    RenderGeometry geometry;
    geometry.SetVertexBuffer(&layout, &buffer);
    // Binding the geometry is what puts its vertex array into the cache; the default one is bound
    // next so that it is not the current one when the pool is destroyed.
    BindGeometryVertexArray(m_main->Immediate(), geometry);
    m_main->Immediate().BindDefaultVertexArray();
    VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get();
    ASSERT_NE(cache, nullptr);
    std::shared_ptr<VertexArrayObject_OGL> vao = cache->FindForGeometry(geometry);
    ASSERT_TRUE(vao) << "the geometry has no cached vertex array";
    const uint32_t bufferName = buffer.m_name;
    ReleaseToPool(buffer);
    ASSERT_EQ(Pool(BufferPoolKind::Vertex).GetBufferCount(), 1u);
    // The test's own reference has to go first. Held, it would keep the vertex array alive after
    // the cache drops it, and its deletion would be logged too late or not at all.
    vao.reset();

    DeletionOrder order;
    BufferRecyclePool::Destroy(BufferPoolKind::Vertex);
    auto bufferAt = std::find(order.log.begin(), order.log.end(), std::make_pair('b', static_cast<GLuint>(bufferName)));
    ASSERT_NE(bufferAt, order.log.end()) << "the pooled buffer was not deleted";
    // Searches only the entries before the buffer's, and getting bufferAt back means none was a
    // vertex array. With the log v3, b5 it finds index 0 and passes; with b5, v3 the range is
    // empty and it fails.
    EXPECT_NE(std::find_if(order.log.begin(), bufferAt, [](const auto& e) { return e.first == 'v'; }), bufferAt)
        << "the buffer went before the vertex array that uses it";
}

}  // namespace
}  // namespace mrv
