// The ground renderable against ground_expected.py: the packed streams of the fixture square
// byte for byte, the batch map, the material lookup, and on a Mesa device the upload with its
// pass table, the freed arrays and a failing buffer creation.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/EffectMask.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "hal/render/OGL/tests/HalTestSupport.h"
#include "GroundTestSupport.h"

namespace mrv {
namespace {

#include "ground_expected.inc"

// Turns rows of the generated tables into tile grids, builds renderables from them and compares
// streams, bounds, batch records and material slots with the expected values. Build also writes
// the resolved batch numbers back into the grid it is given, so a grid is changed by being built.
// The device tests go one step further: MakeDrawable moves the built arrays into CreateFromArrays,
// which empties them, and the tests read the GL buffers and the pass table that result. Each
// renderable lives in raw storage inside a Held, which runs its destructor.
GroundLayer MakeFixLayer(int index) {
    const FixLayer& f = kFixLayers[index];
    GroundLayer layer;
    layer.texture = f.texture;
    layer.textureScale = f.scale;
    layer.colour = f.colour;
    layer.baseColour = f.base;
    layer.greyBlend = f.grey;
    layer.brighten = f.bright;
    layer.fogProportion = f.fog;
    layer.present = f.present;
    layer.blendFlag = 0;
    return layer;
}

template <size_t Count>
std::shared_ptr<GroundTileGrid> GridOf(int32_t n, const FixTile (&tiles)[Count]) {
    auto grid = std::make_shared<GroundTileGrid>();
    // One border tile on each side: the square's own tiles are 1 to n, and 0 and n + 1 hold
    // neighbours.
    grid->Resize(n + 2);
    for (const FixTile& t : tiles) {
        GroundCell& cell = grid->cells[static_cast<size_t>(t.gx)][static_cast<size_t>(t.gz)];
        // An absent tile keeps the cell as Resize made it, without a builder or a layer.
        if (t.present == 0) continue;
        cell.Base() = MakeFixLayer(t.own);
        // The raw batch number and its override. Build settles the two into kind, which
        // TheBatchMapVisitsEveryBatchInAscendingOrder reads back.
        cell.Base().kind = t.batch;
        cell.Base().region = t.override;
        cell.Base().height = t.height;
        cell.Base().rotation = t.rotation;
        cell.Base().builder = GroundTileBuilders::ForShape(t.shape);
        // A negative index means that the tile has no such layer.
        if (t.a >= 0) cell.layers[GroundCell::kLayerA] = MakeFixLayer(t.a);
        if (t.b >= 0) cell.layers[GroundCell::kLayerB] = MakeFixLayer(t.b);
    }
    return grid;
}

std::shared_ptr<GroundTileGrid> FixtureGrid() { return GridOf(kFixN, kFixTiles); }

std::shared_ptr<GroundMaterialMap> FixtureMaterials() {
    auto map = std::make_shared<GroundMaterialMap>();
    for (const auto& m : kFixMaterials) {
        // Keyed by texture id. The 16-bit value packs two slot bytes, low byte first: 0x0403 gives
        // slots 3 and 4, as TheMaterialLookupIsExact shows.
        map->entries[m[0]] = GroundMaterialEntry{static_cast<uint16_t>(m[1]), static_cast<uint8_t>(m[2]),
                                                 static_cast<uint8_t>(m[3]), m[4]};
    }
    return map;
}

// A side x side grid of shape-0 tiles, every one with fixture layer `layer`.
std::shared_ptr<GroundTileGrid> UniformGrid(int side, int layer) {
    auto grid = std::make_shared<GroundTileGrid>();
    // side counts the border too: a square of 64 tiles needs 66.
    grid->Resize(side);
    for (auto& row : grid->cells) {
        for (GroundCell& cell : row) {
            cell.Base() = MakeFixLayer(layer);
            cell.Base().builder = GroundTileBuilders::ForShape(0);
        }
    }
    return grid;
}

// Storage for one renderable, destroyed with it.
struct Held {
    // Build constructs in place here and r points into these bytes. A copy of a Held would point
    // at the first one's storage and destroy it twice, so a Held is passed around by unique_ptr
    // only.
    alignas(GroundTileRenderable) unsigned char storage[sizeof(GroundTileRenderable)];
    GroundTileRenderable* r = nullptr;
    ~Held() {
        // r is null when nothing was built, and there is then nothing to destroy.
        if (r != nullptr) r->~GroundTileRenderable();
    }
};

TEST(GroundTileBuild, FixtureStreamsEqualTheScriptByteForByte) {
    auto held = std::make_unique<Held>();
    held->r = GroundTileRenderable::Build(held->storage, 1, FixtureMaterials(), FixtureGrid(), kFixN, kFixT);
    GroundTileRenderable& r = *held->r;
    EXPECT_EQ(r.flags, 2);
    EXPECT_EQ(r.triangleCount, kFixTriangles);
    // The sizes are asserted first, as the loop and the memcmp below read as many bytes as the
    // tables hold.
    ASSERT_EQ(r.vertices.size() * sizeof(GroundVertex), sizeof kFixVertexBytes);
    ASSERT_EQ(r.positions.size() * sizeof(GroundPositionVertex), sizeof kFixPositionBytes);
    const auto* vbytes = reinterpret_cast<const uint8_t*>(r.vertices.data());
    for (size_t i = 0; i < sizeof kFixVertexBytes; ++i) {
        // Compared one byte at a time, so that a mismatch names its vertex and its offset in the
        // 36-byte record; a memcmp would only say that something differs.
        ASSERT_EQ(vbytes[i], kFixVertexBytes[i]) << "vertex " << i / 36 << " byte " << i % 36;
    }
    EXPECT_EQ(std::memcmp(r.positions.data(), kFixPositionBytes, sizeof kFixPositionBytes), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.boundsMin[i], kFixBounds[i]);
        EXPECT_EQ(r.boundsMax[i], kFixBounds[3 + i]);
    }
    EXPECT_EQ(r.boundsMax[3], -1.0f);
    // Each triangle is stored as c2, c1, c0 with weights (0, 0, 1), (0, 1, 0), (1, 0, 0).
    for (size_t v = 0; v < r.vertices.size(); ++v) {
        const uint8_t* w = r.vertices[v].weight;
        // For v = 0 the corner is 2, so the weight is (0, 0, 1); v = 1 gives corner 1 and v = 2
        // corner 0. A change of winding in the builders breaks this.
        const int corner = static_cast<int>(2 - v % 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(w[k], k == corner ? 1 : 0) << v;
    }
    EXPECT_EQ(r.FirstViewportMapTextureId(), 77);
}

TEST(GroundTileBuild, TheFullResolutionFixtureEqualsTheScriptByteForByte) {
    auto held = std::make_unique<Held>();
    held->r = GroundTileRenderable::Build(held->storage, 0, FixtureMaterials(), GridOf(kBigN, kBigTiles), kBigN, kBigT);
    const GroundTileRenderable& r = *held->r;
    EXPECT_EQ(r.triangleCount, kBigTriangles);
    ASSERT_EQ(r.vertices.size() * sizeof(GroundVertex), kBigVertexSize);
    ASSERT_EQ(r.positions.size() * sizeof(GroundPositionVertex), kBigPositionSize);
    const auto* vbytes = reinterpret_cast<const uint8_t*>(r.vertices.data());
    // Only the start of this larger stream is held as bytes, to locate an error; the checksum
    // below covers the rest.
    for (size_t i = 0; i < sizeof kBigFirstVertexBytes; ++i) {
        ASSERT_EQ(vbytes[i], kBigFirstVertexBytes[i]) << "vertex " << i / 36 << " byte " << i % 36;
    }
    // The whole streams through zlib's CRC-32 against the script's.
    EXPECT_EQ(crc32(0, vbytes, static_cast<uInt>(kBigVertexSize)), kBigVertexCrc);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(r.positions.data()), static_cast<uInt>(kBigPositionSize)),
              kBigPositionCrc);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.boundsMin[i], kBigBounds[i]);
        EXPECT_EQ(r.boundsMax[i], kBigBounds[3 + i]);
    }
    // Start at the opposite ends of the type, so that the first position replaces both.
    int16_t lo = INT16_MAX, hi = INT16_MIN;
    for (const GroundPositionVertex& p : r.positions) {
        // x and z only: axis 1 is the height, which has no fixed range.
        for (int axis : {0, 2}) {
            lo = std::min(lo, p.position[axis]);
            hi = std::max(hi, p.position[axis]);
        }
    }
    // The range is 32768 wide but shifted by -16383, so that both ends fit into 16 bits: adding
    // 16383 back gives 0 to 32768.
    EXPECT_EQ(lo, -16383);
    EXPECT_EQ(hi, 16385);
}

TEST(GroundTileBuild, TheBatchMapVisitsEveryBatchInAscendingOrder) {
    auto held = std::make_unique<Held>();
    auto grid = FixtureGrid();
    held->r = GroundTileRenderable::Build(held->storage, 0, FixtureMaterials(), grid, kFixN, kFixT);
    const GroundBatchMap& map = held->r->batches;
    // Together with the lookups below this shows that the map holds the expected batches and no
    // others.
    ASSERT_EQ(map.Size(), std::size(kFixBatches));
    for (const auto& expected : kFixBatches) {
        SCOPED_TRACE(testing::Message() << "batch " << expected[0]);
        const GroundBatch* batch = map.Find(expected[0]);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->batchNumber, expected[0]);
        EXPECT_EQ(batch->firstVertex, expected[1]);
        EXPECT_EQ(batch->tileCount, expected[2]);
        EXPECT_EQ(batch->triangleCount, expected[3]);
        EXPECT_EQ(batch->minX, expected[4]);
        EXPECT_EQ(batch->maxX, expected[5]);
        EXPECT_EQ(batch->minZ, expected[6]);
        EXPECT_EQ(batch->maxZ, expected[7]);
    }
    // A number that no tile uses has no record, and Find gives null instead of adding one.
    EXPECT_EQ(map.Find(1), nullptr);
    // The override and the -1 rule are written into the tile records.
    EXPECT_EQ(grid->cells[2][1].Base().kind, 3);
    EXPECT_EQ(grid->cells[1][1].Base().kind, 0);
}

TEST(GroundTileBuild, AFullResolutionSquareSpansTheWholePositionRange) {
    // 64 tiles plus the border. 64 * 512 = 32768 units, the full width that the packed positions
    // can span.
    auto grid = UniformGrid(66, 0);
    auto held = std::make_unique<Held>();
    held->r = GroundTileRenderable::Build(held->storage, 0, nullptr, grid, 64, 512);
    int16_t lo = INT16_MAX, hi = INT16_MIN;
    for (const GroundPositionVertex& p : held->r->positions) {
        for (int axis : {0, 2}) {
            lo = std::min(lo, p.position[axis]);
            hi = std::max(hi, p.position[axis]);
        }
    }
    EXPECT_EQ(lo, -16383);
    EXPECT_EQ(hi, 16385);
    // Two triangles for each shape-0 tile, 8192 in all; the border tiles are not drawn.
    EXPECT_EQ(held->r->triangleCount, 64 * 64 * 2);
    // Without a material map every corner keeps slot 0 and no flags.
    for (const GroundVertex& v : held->r->vertices) {
        // Joined with OR, so one comparison catches any of the five bytes that is not 0.
        EXPECT_EQ(v.slots01[0] | v.slots01[1] | v.slot2[0] | v.slot2[1] | v.material[3], 0);
    }
    // -1 stands for no viewport map texture.
    EXPECT_EQ(held->r->FirstViewportMapTextureId(), -1);
}

TEST(GroundTileBuild, AnEmptySquareKeepsEmptyRecords) {
    auto grid = UniformGrid(6, 4);  // invisible
    auto held = std::make_unique<Held>();
    held->r = GroundTileRenderable::Build(held->storage, 0, nullptr, grid, 4, 8192);
    EXPECT_TRUE(held->r->vertices.empty());
    EXPECT_EQ(held->r->triangleCount, 0);
    const GroundBatch* batch = held->r->batches.Find(0);
    ASSERT_NE(batch, nullptr);
    // The 4 x 4 tiles are counted though none of them yields a triangle: the record follows the
    // tiles, not the geometry.
    EXPECT_EQ(batch->tileCount, 16);
    EXPECT_EQ(batch->triangleCount, 0);
    // The extents keep their starting values. The minimum lies above the maximum, so an empty
    // batch covers no tile; code that reads extents must expect this.
    EXPECT_EQ(batch->minX, 999);
    EXPECT_EQ(batch->maxX, -2);
}

TEST(GroundTileBuild, TheMaterialLookupIsExact) {
    auto grid = UniformGrid(3, 0);
    // One id on each side of the single entry. A search that returned the nearest key would
    // wrongly hit for 9 or 11.
    for (int32_t texture : {9, 10, 11}) {
        grid->cells[1][1].Base().texture = texture;
        auto map = std::make_shared<GroundMaterialMap>();
        map->entries[10] = GroundMaterialEntry{0x0403, 1, 1, -1};
        auto held = std::make_unique<Held>();
        held->r = GroundTileRenderable::Build(held->storage, 0, map, grid, 1, 512);
        // A grid of 3 has a single inner tile, so there are two triangles, six vertices.
        ASSERT_EQ(held->r->vertices.size(), 6u);
        const GroundVertex& v = held->r->vertices[0];
        const bool hit = texture == 10;
        // The low byte of 0x0403 is slot 3, the high byte slot 4. A miss gives 0, the same as
        // having no material map.
        EXPECT_EQ(v.slots01[0], hit ? 3 : 0) << texture;
        EXPECT_EQ(v.slots01[1], hit ? 4 : 0) << texture;
        EXPECT_EQ(v.material[3], hit ? 0x0F : 0) << texture;
    }
}

TEST(GroundTileBatchMap, OverflowsIntoTheHeapAndMovesWhole) {
    GroundBatchMap map;
    // Get adds a record that is not there yet. 300 must stay above kInlineRecords, or the heap
    // part is not reached.
    for (int32_t b = 0; b < 300; ++b) map.Get(b).tileCount = b;
    EXPECT_EQ(map.InlineInUse(), GroundBatchMap::kInlineRecords);
    GroundBatchMap taken(std::move(map));
    // The moved-from map must be empty, which MakeDrawable also relies on after handing its
    // batches over.
    EXPECT_EQ(map.Size(), 0u);
    ASSERT_EQ(taken.Size(), 300u);
    // The last key added, so its record was made after the inline ones were used up.
    EXPECT_EQ(taken.Find(299)->tileCount, 299);
    EXPECT_EQ(taken.SortedKeys().front(), 0);
    EXPECT_EQ(taken.SortedKeys().back(), 299);
}

// ---- On a device ----

uint32_t Index(const char* name) {
    for (uint32_t i = 0; i < kEffectCount; ++i) {
        if (std::strcmp(EffectDefineName(i), name) == 0) return i;
    }
    // Out of range as a feature number, so an unknown name fails the comparison instead of passing
    // for feature 0.
    return kEffectCount;
}


class GroundTileUpload : public test::GroundDeviceTest {
protected:
    // Builds the fixture on this thread and makes it drawable.
    std::unique_ptr<Held> MakeDrawable(std::vector<GroundVertex>* kept = nullptr, bool empty = false) {
        auto built = std::make_unique<Held>();
        auto grid = FixtureGrid();
        // Resizing to the same size drops the fixture's tiles, which leaves a grid of the right
        // size that builds no triangles.
        if (empty) grid->Resize(kFixN + 2);
        built->r = GroundTileRenderable::Build(built->storage, 2, FixtureMaterials(), grid, kFixN, kFixT);
        // Copied before the moves below, after which the built renderable no longer has its
        // vertices.
        if (kept != nullptr) *kept = built->r->vertices;
        std::vector<GroundVertex> v = std::move(built->r->vertices);
        std::vector<GroundPositionVertex> p = std::move(built->r->positions);
        GroundBatchMap batches = std::move(built->r->batches);
        auto held = std::make_unique<Held>();
        // built must still be alive here, as its bounds are read. Node and fade may be null
        // because nothing here is drawn.
        held->r = GroundTileRenderable::CreateFromArrays(held->storage, 2, built->r->boundsMin, built->r->boundsMax,
                                                         v, p, kFixN, kFixT, 5, nullptr, batches, nullptr, nullptr);
        // These three hold for every caller, the one with a failing buffer included: the arrays
        // are taken even when the upload does not succeed.
        EXPECT_TRUE(v.empty());
        EXPECT_TRUE(p.empty());
        EXPECT_EQ(batches.Size(), 0u);
        return held;
    }
};

TEST_F(GroundTileUpload, ThePassTableEqualsTheScriptsDefineNumbers) {
    auto held = MakeDrawable();
    const GroundTileRenderable& r = *held->r;
    EXPECT_EQ(r.flags, 0);
    // Bits 0, 2, 3, 4, 5 and 9 are set: the passes the ground takes part in.
    EXPECT_EQ(r.drawState.passMask, 0x23Du);
    EXPECT_EQ(r.drawState.viewportMapTextureId, 5);
    // All ten entries are compared, also those whose bit in the mask is clear.
    for (int pass = 0; pass < 10; ++pass) {
        EffectMask expected;
        for (uint32_t index : kPassFeatures[pass].indices) {
            // kNoFeature fills up the shorter rows of the table and is not a bit to set.
            if (index != kNoFeature) expected.Set(index);
        }
        EXPECT_EQ(r.drawState.programs[static_cast<size_t>(pass)].allow, expected) << "pass " << pass;
    }
    // The names the code looks up are the script's numbers.
    EXPECT_EQ(Index("VIEW_TRANSFORMS"), 71u);
    EXPECT_EQ(Index("TRANSITIONS"), 83u);
}

TEST_F(GroundTileUpload, TheBuffersHoldTheArraysWhichAreFreed) {
    std::vector<GroundVertex> kept;
    auto held = MakeDrawable(&kept);
    GroundTileRenderable& r = *held->r;
    EXPECT_TRUE(r.vertices.empty());
    // Emptying a vector keeps its memory; a capacity of 0 shows that it was given back.
    EXPECT_EQ(r.vertices.capacity(), 0u);
    EXPECT_EQ(r.positions.capacity(), 0u);
    // The count must outlast the arrays, since it can no longer be taken from their size.
    EXPECT_EQ(r.triangleCount, kFixTriangles);
    ASSERT_NE(r.vertexBuffer.GetName(), 0u);
    ASSERT_NE(r.positionBuffer.GetName(), 0u);
    EXPECT_EQ(r.vertexBuffer.m_size, sizeof kFixVertexBytes);
    std::vector<uint8_t> bytes(sizeof kFixVertexBytes);
    gl.BindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer.GetName());
    // Reads back what GL really holds, which is then compared with both the script's bytes and the
    // copy taken before the upload.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
    EXPECT_EQ(std::memcmp(bytes.data(), kFixVertexBytes, bytes.size()), 0);
    EXPECT_EQ(std::memcmp(bytes.data(), kept.data(), bytes.size()), 0);
    std::vector<uint8_t> positions(sizeof kFixPositionBytes);
    gl.BindBuffer(GL_ARRAY_BUFFER, r.positionBuffer.GetName());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(positions.size()), positions.data());
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(std::memcmp(positions.data(), kFixPositionBytes, positions.size()), 0);
    EXPECT_EQ(r.vertexBinding.m_vertexLayout, &kGroundVertexLayout);
    EXPECT_EQ(r.positionBinding.m_vertexLayout, &kGroundPositionLayout);
    // The binding refers to the buffer by its GL name, so the two must agree.
    EXPECT_EQ(r.vertexBinding.m_vertexBufferNames[0], r.vertexBuffer.GetName());
    ASSERT_NE(r.batches.Find(3), nullptr);
    EXPECT_EQ(r.batches.Find(3)->triangleCount, 6);
}

TEST_F(GroundTileUpload, AFailedSecondBufferReleasesBoth) {
    std::unique_ptr<Held> held;
    int creates = 0;
    {
        // Makes the second buffer creation fail. The inner scope ends the shim before the checks,
        // so the count is taken while it is still in place.
        test::BufferCreationShim shim(2);
        held = MakeDrawable();
        creates = test::BufferCreationShim::Count();
    }
    const GroundTileRenderable& r = *held->r;
    EXPECT_EQ(creates, 2);
    // The first buffer was created, yet it must be released as well: vertices without positions
    // are of no use, and a name left here would look like a finished upload.
    EXPECT_EQ(r.vertexBuffer.GetName(), 0u);
    EXPECT_EQ(r.positionBuffer.GetName(), 0u);
    EXPECT_EQ(r.vertexBuffer.m_size + r.positionBuffer.m_size, 0u);
    EXPECT_EQ(r.vertexBinding.m_vertexLayout, nullptr);
    EXPECT_EQ(r.positionBinding.m_vertexLayout, nullptr);
    // With no feature allowed in any pass, the table stays as unfilled as the bindings.
    for (const ShaderProgramRef& ref : r.drawState.programs) EXPECT_TRUE(ref.allow.Empty());
}

TEST_F(GroundTileUpload, AnEmptySquareCreatesNoBuffer) {
    std::unique_ptr<Held> held;
    {
        // Here the shim only counts; no creation is expected at all.
        test::BufferCreationShim shim(0);
        held = MakeDrawable(nullptr, true);
        EXPECT_EQ(test::BufferCreationShim::Count(), 0);
    }
    EXPECT_EQ(held->r->triangleCount, 0);
    EXPECT_EQ(held->r->vertexBuffer.GetName(), 0u);
    // The pass mask is set even without geometry, unlike the buffers, so a caller cannot tell an
    // empty square by its mask and has to look at triangleCount.
    EXPECT_EQ(held->r->drawState.passMask, 0x23Du);
}

}  // namespace
}  // namespace mrv
