// Vertex layouts, buffers and the vertex-array cache on real GL: an indexed triangle drawn
// through the cache reads back right, geometries with one layout share a vertex array, unused
// ones go after 30 s on an injected frame clock, and destroying a buffer unnames only its own.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>
#include <vector>

#include "ResTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Checks how attribute lists become packed layouts, and how a layout and its buffers lead to a GL
// vertex array. Attr builds the lists; the layout tests run on the CPU alone, the others need the
// GL fixture. Binding a geometry stores a shared entry of the vertex-array cache in it, and
// GeometryReset lets go of that entry. OnEndFrame evicts entries no one holds by the time set
// through FrameClock::UpdateAt, so tests move the clock first and end the frame second.
VertexAttribute Attr(const char* name, uint32_t stream, uint32_t format, uint32_t hash) {
    VertexAttribute a;
    a.name = name;
    a.stream = stream;
    a.format = format;
    a.hash = hash;
    return a;
}

TEST(VertexLayoutTest, OffsetsStridesAndStreams) {
    const VertexAttribute attrs[3] = {Attr("aPos", 0, 2, 11), Attr("aTexCoord", 0, 1, 12), Attr("aColour", 1, 12, 13)};
    VertexLayout one;
    ASSERT_TRUE(one.CopyFrom(attrs, 2));
    // Attributes of one stream are packed in list order: format 2 takes 12 bytes, so the second
    // starts at 12, and format 1 adds 8 for a stride of 20.
    EXPECT_EQ(one.m_offsets, (std::vector<uint32_t>{0, 12}));
    EXPECT_EQ(one.m_strides[0], 20u);
    EXPECT_EQ(one.m_streamCount, 1u);
    VertexLayout two;
    ASSERT_TRUE(two.CopyFrom(attrs, 3));
    // The third attribute opens stream 1, where offsets start again at 0. Its 4 bytes are that
    // stream's whole stride.
    EXPECT_EQ(two.m_offsets, (std::vector<uint32_t>{0, 12, 0}));
    EXPECT_EQ(two.m_strides[1], 4u);
    EXPECT_EQ(two.m_streamCount, 2u);
    EXPECT_NE(one.m_hash, two.m_hash);
    // Format 34 is refused, and CopyFrom reports that through its result instead of building a
    // partial layout for the caller to use.
    const VertexAttribute bad = Attr("aBad", 0, 34, 1);
    VertexLayout refused;
    EXPECT_FALSE(refused.CopyFrom(&bad, 1));
}

TEST(VertexLayoutTest, EqualityAndReset) {
    const VertexAttribute a[2] = {Attr("aPos", 0, 2, 1), Attr("aTexCoord", 0, 1, 2)};
    const VertexAttribute b[2] = {Attr("aPos", 0, 2, 7), Attr("aTexCoord", 0, 1, 8)};  // other attribute hashes
    const VertexAttribute c[2] = {Attr("aPos", 0, 2, 1), Attr("aUV", 0, 1, 2)};
    VertexLayout la, lb, lc;
    la.CopyFrom(a, 2);
    lb.CopyFrom(b, 2);
    lc.CopyFrom(c, 2);
    // Equality goes by names, streams and formats and leaves out the hash stored in each
    // attribute; the next check shows that a different name is enough to break it.
    EXPECT_TRUE(la == lb);
    EXPECT_FALSE(la == lc);
    lb.Reset();
    EXPECT_EQ(lb.m_hash, 0u);
    EXPECT_EQ(lb.m_streamCount, 0u);
    // Reset clears the hash and stream count but leaves both arrays at their length, so the array
    // size does not tell whether a layout is in use.
    EXPECT_EQ(lb.m_attributes.size(), 2u);
    EXPECT_EQ(lb.m_offsets.size(), 2u);
    EXPECT_FALSE(la == lb);
}

TEST(VertexLayoutTest, RegistryKeepsTheFirstLayout) {
    VertexLayoutRegistry registry(4);
    const VertexAttribute a = Attr("aPos", 0, 2, 1);
    VertexLayout first, second, other;
    first.CopyFrom(&a, 1);
    second.CopyFrom(&a, 1);
    EXPECT_EQ(registry.Add(&first), &first);
    // Add returns the layout already registered under that value, so a caller must go on with the
    // returned pointer and not with the one it passed in.
    EXPECT_EQ(registry.Add(&second), &first);
    EXPECT_EQ(registry.Find(first.m_hash), &first);
    const VertexAttribute o = Attr("aOther", 0, 3, 9);
    other.CopyFrom(&o, 1);
    registry.Remove(&other);  // not registered: nothing changes
    EXPECT_EQ(registry.Find(first.m_hash), &first);
    // Removal goes by hash and not by address: passing the second object takes out the entry that
    // points to the first.
    registry.Remove(&second);  // same hash: the entry goes
    EXPECT_EQ(registry.Find(first.m_hash), nullptr);
}

// Runs each test on the path with one vertex array per geometry, and skips all of them on a driver
// without such objects.
class VertexArrayTest : public test::ResourceTest {
protected:
    void SetUp() override {
        test::ResourceTest::SetUp();
        // Set afresh from the capability for each test, so one that switched the path off cannot
        // affect the next.
        s_device->m_useGeometryVertexArrays = s_device->m_hasVertexArrays;
        if (!s_device->m_hasVertexArrays) {
            GTEST_SKIP() << "the driver has no vertex array objects";
        }
    }
    const std::string kFragment = test::ConstantFragmentText(0, 0, 1);
};

TEST_F(VertexArrayTest, IndexedTriangleThroughTheCacheReadsBack) {
    // Two triangles' worth of vertices; the index buffer picks the lower-left one.
    const float positions[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // Index 3 is left out, so the vertex at (1, 1) must not contribute to the picture.
    const uint16_t indices[3] = {0, 1, 2};
    VertexBuffer_OGL vb;
    IndexBuffer_OGL ib;
    ASSERT_TRUE(vb.Create(sizeof(positions), 0, positions));
    ASSERT_TRUE(ib.Create(sizeof(indices), 0, indices, GL_UNSIGNED_SHORT));
    // The count comes from the size: 6 bytes of 16-bit indices make 3.
    EXPECT_EQ(ib.m_indexCount, 3u);
    VertexLayout layout;
    layout.CopyFrom(test::PositionAttribute(), 1);
    RenderGeometry geometry;
    geometry.SetVertexBuffer(&layout, &vb);
    geometry.SetIndexBuffer(&ib);
    ShaderProgram_OGL program("Indexed");
    ASSERT_TRUE(program.CreateFromSource(test::PositionVertexText(), kFragment, layout, 0));
    RenderTargetHandle target = MakeColourTarget(8, 8);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    BindGeometryVertexArray(*m_immediate, geometry);
    ASSERT_NE(geometry.m_vertexArray, nullptr);
    EXPECT_NE(geometry.m_vertexArray->m_name, 0u);
    // The null pointer means offset 0 in the bound index buffer. That binding belongs to the
    // vertex array, so the draw also proves that the cache stored the index buffer there.
    test::FullScreenTriangle::DrawBound(*m_immediate, program.GetProgramName(),
                                        [] { glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr); });
    // The diagonal is x + y = 0 in clip space. The centre of pixel (1, 1) lies at -0.625 on both
    // axes, inside; that of (7, 7) lies at 0.875 on both, outside.
    EXPECT_EQ(ReadPixel(1, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));  // inside the triangle
    EXPECT_EQ(ReadPixel(7, 7), (std::array<uint8_t, 4>{0, 0, 0, 255}));    // beyond its diagonal
    m_immediate->BindRenderTarget(nullptr);
    // The buffers are locals, so the geometry gives up its cache entry while they still exist.
    GeometryReset(geometry);
}

// The buffer path (no vertex arrays per geometry): a geometry bound after one with more
// attributes leaves none of the earlier arrays enabled, and matrix attributes feed one column
// per location.
TEST_F(VertexArrayTest, BufferPathSetsEveryArrayOfTheLayoutAndNoOther) {
    s_device->m_useGeometryVertexArrays = false;
    // The contents do not matter because nothing is drawn; the test looks at the attribute
    // pointers alone.
    std::vector<uint8_t> zeros(4096, 0);
    VertexBuffer_OGL vb;
    ASSERT_TRUE(vb.Create(static_cast<uint32_t>(zeros.size()), 0, zeros.data()));
    struct Expect {
        // Expected GL state of one location. For a disabled one just the first two values count,
        // and the -1 and zeros after them are not compared.
        GLint location, enabled, size;
        uintptr_t offset;
        GLint stride;
    };
    struct Case {
        const char* what;
        std::vector<VertexAttribute> attributes;
        std::vector<Expect> arrays;
    };
    // The order matters, since each case meets the arrays the previous one left enabled: after
    // three attributes, locations 1 and 2 must go off for the single one. A mat4 behind an 8-byte
    // position takes locations 1 to 4 at offsets 8, 24, 40 and 56 with stride 8 + 64 = 72. A mat3
    // has three 12-byte columns.
    const Case cases[] = {
        {"three attributes",
         {Attr("aPos", 0, 1, 1), Attr("aColour", 0, 12, 2), Attr("aUV", 0, 1, 3)},
         {{0, 1, 2, 0, 20}, {1, 1, 4, 8, 20}, {2, 1, 2, 12, 20}, {3, 0, -1, 0, 0}}},
        {"one attribute after three", {Attr("aPos", 0, 1, 1)}, {{0, 1, 2, 0, 8}, {1, 0, -1, 0, 0}, {2, 0, -1, 0, 0}}},
        {"a mat4 after a position",
         {Attr("aPos", 0, 1, 1), Attr("aWorld", 0, 29, 4)},
         {{0, 1, 2, 0, 72}, {1, 1, 4, 8, 72}, {2, 1, 4, 24, 72}, {3, 1, 4, 40, 72}, {4, 1, 4, 56, 72}, {5, 0, -1, 0, 0}}},
        {"a mat3", {Attr("aBasis", 0, 28, 5)}, {{0, 1, 3, 0, 36}, {1, 1, 3, 12, 36}, {2, 1, 3, 24, 36}, {3, 0, -1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VertexLayout layout;
        ASSERT_TRUE(layout.CopyFrom(c.attributes.data(), static_cast<uint32_t>(c.attributes.size())));
        RenderGeometry geometry;
        geometry.SetVertexBuffer(&layout, &vb);
        BindGeometryVertexArray(*m_immediate, geometry);
        EXPECT_EQ(geometry.m_vertexArray, nullptr);
        for (const Expect& e : c.arrays) {
            GLint enabled = -1, size = -1, stride = -1, buffer = -1;
            void* pointer = nullptr;
            glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            EXPECT_EQ(enabled, e.enabled) << "location " << e.location;
            if (!e.enabled) {
                continue;
            }
            glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
            glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
            glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
            glGetVertexAttribPointerv(e.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
            EXPECT_EQ(size, e.size) << "location " << e.location;
            EXPECT_EQ(stride, e.stride) << "location " << e.location;
            // With a vertex buffer bound, GL keeps the byte offset into it in the pointer value.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), e.offset) << "location " << e.location;
            EXPECT_EQ(static_cast<uint32_t>(buffer), vb.GetName()) << "location " << e.location;
        }
        GeometryReset(geometry);
    }
    s_device->m_useGeometryVertexArrays = s_device->m_hasVertexArrays;
}

TEST_F(VertexArrayTest, SharingEvictionAndBufferDestruction) {
    VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get();
    ASSERT_NE(cache, nullptr);
    // The cache is shared and may hold entries already, so counts are compared with this one.
    const size_t before = cache->GetEntryCount();
    const float positions[6] = {-1, -1, 3, -1, -1, 3};
    // Both buffers get the same bytes, so a difference between their vertex arrays can come from
    // the buffer's identity alone.
    VertexBuffer_OGL vb, other;
    ASSERT_TRUE(vb.Create(sizeof(positions), 0, positions));
    ASSERT_TRUE(other.Create(sizeof(positions), 0, positions));
    VertexLayout layoutA, layoutB;  // two objects, one value
    layoutA.CopyFrom(test::PositionAttribute(), 1);
    layoutB.CopyFrom(test::PositionAttribute(), 1);
    RenderGeometry g1, g2, g3;
    g1.SetVertexBuffer(&layoutA, &vb);
    g2.SetVertexBuffer(&layoutB, &vb);
    g3.SetVertexBuffer(&layoutA, &other);
    // The clock stands still at one second during the three binds, which fixes the start of the 30
    // s wait for all of them.
    FrameClock::UpdateAt(1'000'000'000ull);
    BindGeometryVertexArray(*m_immediate, g1);
    BindGeometryVertexArray(*m_immediate, g2);
    BindGeometryVertexArray(*m_immediate, g3);
    ASSERT_NE(g1.m_vertexArray, nullptr);
    EXPECT_EQ(g1.m_vertexArray, g2.m_vertexArray);
    EXPECT_NE(g1.m_vertexArray, g3.m_vertexArray);
    // Three geometries make two entries: the layouts match by value, and the second buffer
    // accounts for the other entry.
    EXPECT_EQ(cache->GetEntryCount(), before + 2);

    // A layout of equal value keeps the vertex array; an unequal one drops it.
    VertexLayout wider;
    const VertexAttribute two[2] = {*test::PositionAttribute(), Attr("aExtra", 0, 0, 5)};
    wider.CopyFrom(two, 2);
    g2.SetVertexBuffer(&layoutA, &vb);
    EXPECT_EQ(g2.m_vertexArray, g1.m_vertexArray);
    g2.SetVertexBuffer(&wider, &vb);
    // The pointer is just cleared here; finding a vertex array for the wider layout is left to the
    // next bind.
    EXPECT_EQ(g2.m_vertexArray, nullptr);

    // Destroying a buffer unnames only the vertex arrays that use it.
    const uint32_t otherName = g3.m_vertexArray->m_name;
    other.Destroy();
    // The entry itself lives on because g3 still holds it. A name of 0 marks that its GL object is
    // gone.
    EXPECT_EQ(g3.m_vertexArray->m_name, 0u);
    EXPECT_FALSE(glIsVertexArray(otherName));
    EXPECT_NE(g1.m_vertexArray->m_name, 0u);

    // Nobody holds them any more: they go once 30 s pass without a bind, not before.
    std::shared_ptr<VertexArrayObject_OGL> held = g1.m_vertexArray;
    const uint32_t heldName = held->m_name;
    // g2 lost its pointer with the wider layout, so these resets and the one of held drop the last
    // holders outside the cache.
    GeometryReset(g1);
    GeometryReset(g3);
    held.reset();
    FrameClock::UpdateAt(1'000'000'000ull + 29'500'000'000ull);
    cache->OnEndFrame();
    // 29.5 s after the binds both entries remain, the one without a GL name included.
    EXPECT_EQ(cache->GetEntryCount(), before + 2);
    FrameClock::UpdateAt(1'000'000'000ull + 30'500'000'000ull);
    cache->OnEndFrame();
    EXPECT_EQ(cache->GetEntryCount(), before);
    EXPECT_FALSE(glIsVertexArray(heldName));
}

// 6144 vertex arrays live in the preallocated blocks; one more comes from the heap and goes back
// to it at release, and a freed pool block is taken again before the heap.
TEST_F(VertexArrayTest, BlocksPastThePoolComeFromTheHeapAndGoBackAtRelease) {
    constexpr int32_t kPoolBlocks = 6144;
    VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get();
    ASSERT_NE(cache, nullptr);
    VertexArrayBlockPool& pool = VertexArrayBlockPool::Instance();
    // Blocks taken before this test reduce what is needed to fill the pool. With 2 in use the
    // count below is 6144 - 2 + 1 = 6143.
    const int32_t pooled0 = pool.InUseCount();
    const int64_t heap0 = pool.HeapCount();
    // Enough geometries, one buffer each, to fill the pool and take one heap block.
    const size_t count = size_t(kPoolBlocks - pooled0 + 1);
    const float positions[6] = {-1, -1, 3, -1, -1, 3};
    // Sized once and not grown afterwards, because the geometries keep pointers into this vector.
    std::vector<VertexBuffer_OGL> buffers(count);
    std::vector<RenderGeometry> geometries(count);
    VertexLayout layout;
    layout.CopyFrom(test::PositionAttribute(), 1);
    FrameClock::UpdateAt(1'000'000'000ull);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(buffers[i].Create(sizeof(positions), 0, positions));
        // A buffer of its own keeps each geometry from sharing an entry, so every bind takes one
        // more block.
        geometries[i].SetVertexBuffer(&layout, &buffers[i]);
        m_immediate->BindGeometry(&geometries[i]);
        ASSERT_NE(geometries[i].m_vertexArray, nullptr);
    }
    // Plain-pool builds take every block from the heap.
    const bool plain = VertexArrayBlockPool::kPlain;
    const int32_t fullPool = plain ? 0 : kPoolBlocks;
    const int64_t heapAll = plain ? heap0 + int64_t(count) : heap0 + 1;
    EXPECT_EQ(pool.InUseCount(), fullPool);
    EXPECT_EQ(pool.HeapCount(), heapAll);

    // Nobody holds the last one (the heap block) once its entry goes 31 s later.
    uint64_t now = 1'000'000'000ull;
    auto dropAndEvict = [&](RenderGeometry& g) {
        GeometryReset(g);
        // Each step of 31 s passes the 30 s limit, and the time keeps rising across calls. The
        // remaining entries are just as old but stay, since their geometries still hold them.
        now += 31'000'000'000ull;
        FrameClock::UpdateAt(now);
        cache->OnEndFrame();
    };
    // The last geometry was bound when the pool was already full, so its entry is the one in the
    // heap block.
    dropAndEvict(geometries.back());
    EXPECT_EQ(pool.InUseCount(), fullPool);
    EXPECT_EQ(pool.HeapCount(), heapAll - 1);

    // A pool block freed is the next one taken.
    dropAndEvict(geometries.front());
    EXPECT_EQ(pool.InUseCount(), plain ? 0 : kPoolBlocks - 1);
    geometries.front().SetVertexBuffer(&layout, &buffers.front());
    m_immediate->BindGeometry(&geometries.front());
    ASSERT_NE(geometries.front().m_vertexArray, nullptr);
    // The heap count staying the same below shows that the new entry went into the freed block.
    EXPECT_EQ(pool.InUseCount(), fullPool);
    EXPECT_EQ(pool.HeapCount(), heapAll - 1);

    for (RenderGeometry& g : geometries) {
        GeometryReset(g);
    }
    // One eviction pass must clear all entries at once and bring both counters back to their
    // starting values.
    now += 31'000'000'000ull;
    FrameClock::UpdateAt(now);
    cache->OnEndFrame();
    EXPECT_EQ(pool.InUseCount(), pooled0);
    EXPECT_EQ(pool.HeapCount(), heap0);
}

TEST_F(VertexArrayTest, DeviceLossUnnamesEverythingAndKeepsHeldEntries) {
    VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get();
    const float positions[6] = {-1, -1, 3, -1, -1, 3};
    VertexBuffer_OGL vb;
    ASSERT_TRUE(vb.Create(sizeof(positions), 0, positions));
    VertexLayout layout;
    layout.CopyFrom(test::PositionAttribute(), 1);
    RenderGeometry held, dropped;
    held.SetVertexBuffer(&layout, &vb);
    BindGeometryVertexArray(*m_immediate, held);
    const size_t withHeld = cache->GetEntryCount();
    cache->OnDeviceLost();
    // Held geometries keep a valid pointer across the loss, so the entry must stay and merely lose
    // its name. The next bind sees the 0 and makes a new GL object.
    EXPECT_EQ(held.m_vertexArray->m_name, 0u);
    EXPECT_EQ(cache->GetEntryCount(), withHeld);
    BindGeometryVertexArray(*m_immediate, held);  // named and filled again
    EXPECT_NE(held.m_vertexArray->m_name, 0u);
    GeometryReset(held);
}

TEST_F(VertexArrayTest, BuffersReleaseOldNamesAndUpload) {
    VertexBuffer_OGL vb;
    const uint8_t first[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(vb.Create(sizeof(first), BUFFER_FLAG_DYNAMIC, first));
    const uint32_t oldName = vb.GetName();
    ASSERT_TRUE(vb.Create(sizeof(first), BUFFER_FLAG_DYNAMIC, first));
    // GL may reuse the freed name for the new buffer, so an existing old name counts as a leak
    // only when the buffer now has another one.
    EXPECT_FALSE(glIsBuffer(oldName) && oldName != vb.GetName());
    const uint8_t patch[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    for (BufferUploadMode mode : {BufferUploadMode::SubData, BufferUploadMode::SubDataNow,
                                  BufferUploadMode::Unsynchronised, BufferUploadMode::DiscardNow}) {
        vb.Upload(4, sizeof(patch), patch, mode);
        uint8_t back[16] = {};
        glBindBuffer(GL_ARRAY_BUFFER, vb.GetName());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(back), back);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(std::memcmp(back + 4, patch, 4), 0) << static_cast<int>(mode);
        // A discard gives up the old contents, so bytes outside the patch are undefined and go
        // unchecked in that mode. The other modes must leave the first four as they were.
        if (mode != BufferUploadMode::DiscardNow) {
            EXPECT_EQ(std::memcmp(back, first, 4), 0) << static_cast<int>(mode);
        }
    }
    // A write mapping of length 0 reaches from the offset to the end.
    uint8_t* mapped = static_cast<uint8_t*>(vb.Map(BufferMapAccess::Write, 12, 0));
    ASSERT_NE(mapped, nullptr);
    // From offset 12 to the end of the 16 bytes there are exactly 4 to write.
    std::memset(mapped, 0x77, 4);
    // GL does not allow a mapped buffer to be read back, so the unmap has to come before the
    // query.
    EXPECT_TRUE(vb.Unmap());
    uint8_t tail[4] = {};
    glBindBuffer(GL_ARRAY_BUFFER, vb.GetName());
    glGetBufferSubData(GL_ARRAY_BUFFER, 12, 4, tail);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(tail[3], 0x77);

    IndexBuffer_OGL ib;
    const std::vector<uint8_t> indices(600, 0);
    struct Case {
        int32_t type;
        uint32_t count;
    };
    // The count is the size divided by the index width: 600 bytes make 300, 600 or 150 indices. A
    // type of -1 has no width and gives 0.
    for (Case c : {Case{GL_UNSIGNED_SHORT, 300}, Case{GL_UNSIGNED_BYTE, 600}, Case{GL_UNSIGNED_INT, 150}, Case{-1, 0}}) {
        ASSERT_TRUE(ib.Create(600, 0, indices.data(), c.type));
        EXPECT_EQ(ib.m_indexCount, c.count);
    }
    ib.Reset();
    EXPECT_EQ(ib.m_indexType, -1);
    EXPECT_EQ(ib.m_indexCount, 0u);
    EXPECT_EQ(ib.m_size, 0u);

    Buffer_OGL moved;
    Buffer_OGL source;
    ASSERT_TRUE(source.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 8, 0, nullptr));
    const uint32_t name = source.GetName();
    moved = std::move(source);
    // The move must leave the source without a name. Otherwise its Destroy below would delete the
    // GL buffer that moved now owns.
    EXPECT_EQ(source.GetName(), 0u);
    source.Destroy(GL_ARRAY_BUFFER);
    EXPECT_TRUE(glIsBuffer(name));
    moved.Destroy(GL_ARRAY_BUFFER);
    EXPECT_FALSE(glIsBuffer(name));
}

}  // namespace
}  // namespace mrv
