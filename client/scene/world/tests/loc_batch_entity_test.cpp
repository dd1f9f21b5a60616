// Batched scenery and its interactive instance entities on a 2 x 2-square scene whose tile
// counters are real ground entities: construction (nodes, bounds against loc_batch_reference.py,
// the fade-in rule, the draw flag), the scenery queries, the hide lists and the height offsets
// they move, and the instance entity's sizes, highlight target and pickable offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/records/LocType.h"
#include "client/config/records/LocTypeList.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelPart.h"
#include "client/audio/SoundManager.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/world/SceneTileQueries.h"
#include "core/math/Noise.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/WorldScene.h"
#include "core/container/SharedObjectPool.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// A square whose tile counters are a ground entity's.
class CountingSquare final : public SquareGround {
public:
    // Each square makes a ground entity of its own, so a count that lands in the wrong square
    // shows up as a difference between two sets of counters. The other answers below are
    // constants: tests here read a square through its tile counters and its irradiance terms.
    CountingSquare() : ground(std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr)) {}
    int32_t GetTileFlags(int32_t, int32_t, int32_t) const override { return 0; }
    bool HasTileData(TileData) const override { return true; }
    bool IsTileDataComplete(TileData) const override { return true; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return -1; }
    const TileDataEntry* GetEntry(TileData, int32_t) const override { return nullptr; }
    // Counts asked of the scene reach this call for the square they fall in and are passed on
    // unchanged, with tile positions local to the square. The tests read the result back from the
    // ground entity with TileOffsets, through Snapshot or TileAt.
    void AddTileCounts(int32_t level, int32_t x, int32_t z, int32_t w, int32_t l, int32_t a, int32_t b) override
    {
        ground->AddTileCounts(level, x, z, w, l, a, b);
    }
    void SubtractTileCounts(int32_t level, int32_t x, int32_t z, int32_t w, int32_t l, int32_t a, int32_t b) override
    {
        ground->SubtractTileCounts(level, x, z, w, l, a, b);
    }
    // The square's own tag and the asked time in the first term.
    bool GetEnvironmentAt(SHIrradianceTerms& out, uint64_t nowMs) const override
    {
        // The tag is 10 x + z of the square's cell, so square (1, 0) answers 10 and square (0, 1)
        // answers 1 and the two can't be mixed up. Whole milliseconds survive the change to float
        // below 2^24, which holds for the 123456 used further down.
        out.terms[0][0] = tag;
        out.terms[0][1] = float(nowMs);
        return true;
    }
    std::shared_ptr<MapSquareGeometryEntity> ground;
    float tag = 0.0f;
};

using Counters = std::vector<int16_t>;

// Gives the batch one source of random sounds heard everywhere, its timer run out.
void AddRandomSource(LocBatchEntity& batch, const std::vector<int32_t>& ids, int32_t rateMin, int32_t rateMax,
                     int32_t intervalMin, int32_t intervalMax)
{
    // The ASSERT macros return from this helper alone, not from the test that called it, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE. Without that a failed Resize would let the
    // test run on with a half-made source.
    LocBatchSoundSource source;
    source.volume = 255;
    source.innerRange = 100;
    source.rateMin = rateMin;
    source.rateMax = rateMax;
    source.intervalMin = intervalMin;
    source.intervalMax = intervalMax;
    source.randomMode = SoundManager::kRangeUnlimited;
    // The array gets its full length first, because std::copy writes through begin() and can't
    // make room for itself.
    ASSERT_TRUE(source.randomSoundIds.Resize(ids.size(), kArrayReallocate));
    std::copy(ids.begin(), ids.end(), source.randomSoundIds.begin());
    batch.soundSources.push_back(std::move(source));
    // Timers run parallel to the sources: entry i belongs to source i, so the array must grow with
    // every source added. A timer of 0 has run out, and the next Update therefore plays a sound at
    // once, without waiting out a first interval.
    ASSERT_TRUE(batch.soundTimers.Resize(batch.soundSources.size(), kArrayReallocate));
    batch.soundTimers[batch.soundSources.size() - 1] = 0;
}

// The fixture owns a scene, its four squares and at most one current batch. A test fills records
// with Instance, hands them to Build and then works on batch->instances. Where offsets matter it
// compares Snapshot values taken before and after, which works because all squares stay alive for
// the whole test.
class LocBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The node registry comes first and goes last: the scene and each batch use scene nodes,
        // and those are made and dropped between Create and Destroy.
        SceneNodeRegistry::Create();
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0,
                                             1, 1, nullptr);
        for (int32_t x = 0; x < 2; ++x) {
            for (int32_t z = 0; z < 2; ++z) {
                auto square = std::make_shared<CountingSquare>();
                square->tag = float(x * 10 + z);
                // Squares are pushed with x in the outer loop, so square (x, z) sits at index 2x +
                // z. TileAt relies on this order to find a square from a tile position.
                squares.push_back(square);
                SquareCell* cell = scene->MutableCell(x, z);
                cell->square = square;
                cell->status = ArchiveStatus::Ready;
            }
        }
        // Highlight styles are global and some tests change them through MutableHighlightStyle.
        // Resetting them here and again in TearDown keeps one test's mode, width or colour from
        // deciding the result of another.
        ResetHighlightStyles();
    }
    void TearDown() override
    {
        // The batch goes before the scene and the squares, because dropping it withdraws the
        // height offsets of its instances from the tile counters. It needs both of them alive for
        // that.
        batch.reset();
        for (SquareCell& cell : scene->cells) cell.square.reset();
        scene.reset();
        squares.clear();
        ResetHighlightStyles();
        SceneNodeRegistry::Destroy();
    }

    // Every counter of every square and level, in one vector.
    Counters Snapshot() const
    {
        // The vector holds 4 squares x 4 levels x 64 x 64 tiles x 2 counters = 131072 values in a
        // fixed order. Two snapshots can thus be compared with ==, and a change on any tile is
        // caught, also one far away from the instance under test.
        Counters out;
        for (const auto& square : squares) {
            for (int32_t level = 0; level < 4; ++level) {
                for (int32_t x = 0; x < 64; ++x) {
                    for (int32_t z = 0; z < 64; ++z) {
                        const auto v = square->ground->TileOffsets(level, x, z);
                        out.push_back(v[0]);
                        out.push_back(v[1]);
                    }
                }
            }
        }
        return out;
    }
    std::array<int16_t, 2> TileAt(int32_t level, int32_t tileX, int32_t tileZ) const
    {
        // Takes scene tile positions. Tile (64, 40), for example, gives square index (64 / 64) x 2
        // + 40 / 64 = 2, which is square (1, 0), and local tile (0, 40). It holds for tiles 0 to
        // 127 on both axes, as there are two squares each way.
        return squares[size_t((tileX / 64) * 2 + tileZ / 64)]->ground->TileOffsets(level, tileX & 63, tileZ & 63);
    }

    static std::shared_ptr<LocType> Type(int32_t id, int32_t sizeX = 1, int32_t sizeZ = 1)
    {
        // The type belongs to no list. Its one option matters to the highlight tests, where a
        // definition with nothing but an examine text is refused as a target. The interactive
        // field is left as the type makes it, so tests that depend on picking set it themselves.
        auto type = std::make_shared<LocType>(nullptr, id);
        type->sizeX = sizeX;
        type->sizeZ = sizeZ;
        type->options[0].Assign("Open", 4);
        return type;
    }
    static LocBatchInstance Instance(int32_t key, int32_t level, int32_t x, int32_t z, uint8_t shape, uint8_t rotation,
                                     std::shared_ptr<LocType> type)
    {
        // A null type gives a record without an instance entity: locId is -1 and hasEntity is 0,
        // so the queries pass it by although the batch still holds it. The record's sizeX, sizeZ
        // and height offsets keep their defaults, and tests with larger footprints must set them
        // as well as the type's sizes.
        LocBatchInstance out;
        out.key = key;
        out.level = level;
        out.renderLevel = level;
        out.tileX = x;
        out.tileZ = z;
        out.shape = shape;
        out.rotation = rotation;
        // The id and the entity flag are read from the type before it is moved into the record
        // below. After the move the pointer is null, and every record would look like one without
        // an entity.
        out.locId = type != nullptr ? type->Id() : -1;
        out.hasEntity = type != nullptr ? 1 : 0;
        out.definition = std::move(type);
        // A tile is 512 units wide and the loc stands in its middle, so tile 10 gives 10 x 512 +
        // 256 = 5376. The area tests and the camera positions are worked out from the same sum.
        out.position = {float(x * 512 + 256), 0.0f, float(z * 512 + 256)};
        out.bounds = AABB({out.position.x - 100, 0, out.position.z - 100}, {out.position.x + 100, 300, out.position.z + 100});
        return out;
    }
    // A batch on a node at the given position, made as the spawner makes one.
    std::shared_ptr<LocBatchEntity> Build(const std::vector<LocBatchInstance>& records,
                                          std::shared_ptr<Model> model = nullptr, Vector3 at = {})
    {
        // Construct reads the records through a pointer, and many callers pass a temporary list
        // that is gone once this call returns. Later steps must therefore go through
        // batch->instances and not through the list given here.
        auto* node = new SceneNode(8);
        // The position is set before Construct, because the bounds of the instances are worked out
        // during construction and can depend on where the batch's node stands.
        node->SetPosition(at);
        LocBatchEntity::Arguments arguments;
        arguments.node = node;
        arguments.scene = scene;
        arguments.model = std::move(model);
        arguments.instances = &records;
        auto made = LocBatchEntity::Construct(arguments);
        node->SetOwner(made.get());
        made->builtDetail = 0;
        made->wantedDetail = 0;
        // Hiding the instances marked initiallyHidden is a step of its own after construction.
        // When Build returns, their entities already have removed set and their keys stand in the
        // hide lists, with no view prepared yet.
        made->ApplyInitialHides();
        return made;
    }
    // The spawner's add of every instance's offsets, in its order (A, B).
    void SpawnerAdds(const std::vector<LocBatchInstance>& records)
    {
        // Tests that give their records height offsets must call this, since a batch withdraws
        // offsets that it takes to be on the tiles already. Dropping a batch without these adds
        // would leave the counters away from their starting values by the full offsets.
        for (const LocBatchInstance& r : records) {
            scene->AddTileCounts(r.renderLevel, r.tileX, r.tileZ, r.sizeX, r.sizeZ, r.heightOffsetA, r.heightOffsetB);
        }
    }

    std::shared_ptr<WorldScene> scene;
    std::vector<std::shared_ptr<CountingSquare>> squares;
    // Assigning a new batch here builds the new one first and drops the old one afterwards, so in
    // loops that don't reset it the two live side by side for a moment.
    std::shared_ptr<LocBatchEntity> batch;
};

// Batches come from their pool of 400; the next one comes from the heap, and each goes back to
// where it came from.
TEST_F(LocBatch, BatchesComeFromAPoolOf400AndThenFromTheHeap)
{
    // The counts at the start are kept because other code may hold batches already. The loop runs
    // from that count up to and including 400, so 400 - pooled0 batches fill the pool and one more
    // overflows: from an empty pool, 401 are made and only the last comes from the heap.
    SharedObjectPool<LocBatchEntity>& pool = LocBatchEntityPool();
    const int32_t pooled0 = pool.PooledLive();
    const int64_t heap0 = pool.HeapLive();
    std::vector<std::shared_ptr<LocBatchEntity>> made;
    for (int32_t i = pooled0; i <= 400; ++i) made.push_back(Build({}));
    // In a build with plain pools nothing is pooled, so the test can only check that the heap
    // count rose by the number made. The final checks after clear() hold for both kinds of build.
    if (SharedObjectPool<LocBatchEntity>::kPlain) {
        EXPECT_EQ(pool.HeapLive(), heap0 + int64_t(made.size())) << "plain pools: every batch from the heap";
    } else {
        EXPECT_EQ(pool.PooledLive(), 400);
        EXPECT_EQ(pool.HeapLive(), heap0 + 1);
        EXPECT_TRUE(pool.InPool(made.front().get()));
        EXPECT_FALSE(pool.InPool(made.back().get()));
    }
    made.clear();
    EXPECT_EQ(pool.PooledLive(), pooled0);
    EXPECT_EQ(pool.HeapLive(), heap0);
}

TEST_F(LocBatch, AnEmptyBatchMakesNoNodesAndFindsNothing)
{
    // The test keeps its own reference to the model, which lets the use count of 1 after OnRemove
    // show that the batch has let go of its reference.
    auto model = std::make_shared<Model>();
    batch = Build({}, model);
    EXPECT_EQ(batch->node->ChildCount(), 0u);
    EXPECT_EQ(batch->kind, kEntityLocBatch);
    EXPECT_EQ(batch->loadState, 1);
    EXPECT_FALSE(batch->RemoveInstanceAt(-1, 0, 5, 5, 10));
    // The variable starts with a real entity, so the null seen after the call proves that
    // RestoreInstancesAt clears its output when nothing matches. Starting from null would prove
    // nothing.
    std::shared_ptr<LocBatchInstanceEntity> out = LocBatchInstanceEntity::CreatePooled(
        nullptr, nullptr, 0, 0, 0, Type(1), 0, 0, {}, 0, 0, 0, AABB(), 0);
    batch->RestoreInstancesAt(out, -1, 0, 5, 5, 10, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(batch->FindInstanceEntity(0, 5, 5, 10), nullptr);
    EXPECT_EQ(batch->FindInstanceEntityById(0, 5, 5, 1), nullptr);
    LocInstanceView view;
    EXPECT_FALSE(batch->FindInstance(0, 5, 5, 10, view));
    EXPECT_FALSE(batch->FindInstanceById(1, 0, 5, 5, view));
    const Counters before = Snapshot();
    batch->OnRemove();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(model.use_count(), 1);  // released
    EXPECT_EQ(batch->model, nullptr);
    EXPECT_TRUE(batch->listA.entries.empty());
}

TEST_F(LocBatch, InstanceNodesAndBoundsMatchTheReference)
{
    // The expected boxes come from a script that works them out on its own. Its output is a stream
    // of words: "box" or "world", then the inputs, a separator and the expected corners. Checking
    // the exit status first keeps a script that did not run from looking like a failed comparison.
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/loc_batch_reference.py", &status));
    ASSERT_EQ(status, 0);
    int boxes = 0, worlds = 0;
    for (std::string word; out >> word;) {
        // Takes up the separator word between the inputs and the expected values. Left in the
        // stream, it would make the next float read fail and end the loop early.
        std::string arrow;
        if (word == "box") {
            int rot = 0;
            Vector3 p, lo, hi, emin, emax;
            out >> rot >> p.x >> p.y >> p.z >> lo.x >> lo.y >> lo.z >> hi.x >> hi.y >> hi.z >> arrow >> emin.x >>
                emin.y >> emin.z >> emax.x >> emax.y >> emax.z;
            auto type = Type(40 + rot);
            // Odd rotations get a type with flag98 set and even ones a type without it, so a
            // single run over the reference covers both sides of the size-culling rule checked
            // below.
            type->flag98 = (rot & 1) != 0;
            LocBatchInstance record = Instance(1, 0, 3, 4, 10, uint8_t(rot), type);
            record.position = p;
            record.bounds = AABB(lo, hi);
            // The batch's node stands away from the origin, so a position or box worked out in the
            // wrong space would be off by 1000 or 2000 units, far outside the tolerance.
            batch = Build({record}, nullptr, {1000.0f, 0.0f, 2000.0f});
            ASSERT_EQ(batch->node->ChildCount(), 1u);
            SceneNode* child = batch->node->Child(0);
            const LocBatchInstance& made = batch->instances[0];
            ASSERT_NE(made.entity, nullptr);
            EXPECT_EQ(child->GetOwner(), made.entity.get());
            EXPECT_EQ(made.entity->node, child);
            EXPECT_EQ(child->GetPosition(), p);
            // Rotation counts quarter turns about y, and a quaternion holds the sine and cosine of
            // half the angle. One turn gives a half angle of 0.785 and y = w = 0.7071; three turns
            // give 2.356, so y = 0.7071 and w = -0.7071. The sign of w is compared too, although
            // the negated quaternion would describe the same turn.
            const float half = float(rot) * 1.5707964f * 0.5f;
            EXPECT_NEAR(child->GetRotation().y, std::sin(half), 1e-6);
            EXPECT_NEAR(child->GetRotation().w, std::cos(half), 1e-6);
            for (int axis = 0; axis < 3; ++axis) {
                // Float rounding grows with the size of the coordinate, so the allowance does too:
                // at a position of 10000 it is 0.001 + 0.01 = 0.011.
                const float tolerance = 1e-3f + 1e-6f * std::fabs(p[axis]);
                EXPECT_NEAR(made.bounds.min[axis], emin[axis], tolerance) << boxes << " axis " << axis;
                EXPECT_NEAR(made.bounds.max[axis], emax[axis], tolerance) << boxes << " axis " << axis;
                EXPECT_NEAR(child->GetLocalBounds().min[axis], emin[axis], tolerance);
                EXPECT_NEAR(child->GetLocalBounds().max[axis], emax[axis], tolerance);
            }
            EXPECT_EQ(made.bounds.reserved, -1.0f);
            // Size culling (flag 0x80) unless the loc runs particle emitters.
            EXPECT_EQ((child->Flags() & 0x80) != 0, !type->flag98) << rot;
            EXPECT_EQ(made.emittersEnabled, type->flag98 ? 1 : 0);
            ++boxes;
        } else if (word == "world") {
            Vector3 b, lo, hi, emin, emax;
            out >> b.x >> b.y >> b.z >> lo.x >> lo.y >> lo.z >> hi.x >> hi.y >> hi.z >> arrow >> emin.x >> emin.y >>
                emin.z >> emax.x >> emax.y >> emax.z;
            // With no definition there is no entity and no child node, so the box has to be right
            // in the batch's own record. The node position b is the varying input here, and the
            // allowance is wider than for the boxes above.
            LocBatchInstance record = Instance(1, 0, 3, 4, 10, 0, nullptr);
            record.bounds = AABB(lo, hi);
            batch = Build({record}, nullptr, b);
            EXPECT_EQ(batch->node->ChildCount(), 0u);
            EXPECT_EQ(batch->instances[0].entity, nullptr);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(batch->instances[0].bounds.min[axis], emin[axis], 1e-2);
                EXPECT_NEAR(batch->instances[0].bounds.max[axis], emax[axis], 1e-2);
            }
            ++worlds;
        }
    }
    // These counts show that the whole output was read. A stream that failed part way would simply
    // end the loop and leave the remaining cases unchecked.
    EXPECT_EQ(boxes, 64);
    EXPECT_EQ(worlds, 16);
}

TEST_F(LocBatch, MergedBoundsFadeAndDrawFlags)
{
    // The clock is a static hook shared by all batches. Holding it at 50000 makes the fade times
    // exact, and it must be put back to null at the end so that later tests don't run on a stopped
    // clock.
    LocBatchEntity::s_clockMs = [] { return uint64_t(50000); };
    struct Case {
        bool rendered;
        bool validBounds;
        uint64_t endTime;
        float startValue, value;
    };
    // In a scene not yet rendered the model starts fully shown, with fade 0 and end time 0. In one
    // that has been rendered it fades from -1 to 0 over 300 ms, ending at 50300. Each case also
    // takes one side of the bounds rule: a default AABB is not valid and must leave the node
    // without bounds.
    for (const Case c : {Case{false, true, 0, 0.0f, 0.0f}, Case{true, false, 50300, -1.0f, -1.0f}}) {
        scene->renderedOnce = c.rendered;
        auto model = std::make_shared<Model>();
        model->parts.emplace_back();
        EmplaceInPool(ModelPartPool(), model->parts.back(), model.get(), 1u);
        model->pieces.emplace_back();
        EmplaceInPool(ModelPiecePool(), model->pieces.back(), model.get(), uint16_t(1));
        // A flag is set beforehand, so the 0x880 expected below shows that the batch adds 0x800
        // and keeps what was there.
        model->parts[0]->drawState.drawFlags = 0x80;
        model->bounds = c.validBounds ? AABB({-5, 0, -6}, {7, 8, 9}) : AABB();
        batch = Build({}, model);
        if (c.validBounds) {
            EXPECT_TRUE((batch->node->Flags() & NodeHasBounds) != 0);
            EXPECT_EQ(batch->node->GetLocalBounds().min, Vector3(-5, 0, -6));
            EXPECT_EQ(batch->node->GetLocalBounds().max, Vector3(7, 8, 9));
        } else {
            EXPECT_TRUE((batch->node->Flags() & NodeHasBounds) == 0);
        }
        EXPECT_EQ(model->fadeEndTime, c.endTime) << c.rendered;
        EXPECT_EQ(model->fadeEndValue, 0.0f);
        EXPECT_EQ(model->fade, c.value);
        EXPECT_EQ(model->fadeStartValue, c.startValue);
        if (c.rendered) {
            EXPECT_EQ(model->fadeStartTime, 50000u);
            // 150 of the 300 ms have passed, so the fade is halfway between -1 and 0.
            model->AnimateWithFade(0, 50150);
            EXPECT_NEAR(model->fade, -0.5f, 1e-6);
        } else {
            model->AnimateWithFade(0, 50000);
            EXPECT_EQ(model->fade, 0.0f);
        }
        EXPECT_EQ(model->parts[0]->drawState.drawFlags, 0x880u);
        EXPECT_EQ(model->pieces[0]->drawState.drawFlags & 0x800u, 0x800u);
        // The batch is dropped while the model's parts are still whole. Only then are the part and
        // the piece given back to their pools by hand, and their emptied handles cleared from the
        // vectors.
        batch.reset();
        ReleasePartHandle(model->parts[0]);
        ReleasePieceHandle(model->pieces[0]);
        model->parts.clear();
        model->pieces.clear();
    }
    LocBatchEntity::s_clockMs = nullptr;
}

TEST_F(LocBatch, SceneryQueries)
{
    // A query's shape needs to share the record's class, not equal its shape: 2 finds a record of
    // shape 0 and 8 finds one of shape 4. Shapes 23 and 24 match just themselves. Three records
    // share tile (10, 10), so level and shape have to tell them apart.
    auto wall = Type(100);
    auto other = Type(101);
    auto decor = Type(102);
    std::vector<LocBatchInstance> records{
        Instance(1, 0, 10, 10, 0, 1, wall),       // class 0
        Instance(2, 0, 10, 10, 4, 0, other),      // class 1
        Instance(3, 1, 10, 10, 23, 2, decor),     // only 23
        Instance(4, 0, 12, 10, 24, 0, decor),     // only 24
        Instance(5, 0, 20, 20, 10, 0, nullptr),   // no entity: never found
        Instance(6, 0, 30, 30, 10, 3, wall),
        Instance(7, 0, 30, 30, 11, 3, other),
    };
    records[5].initiallyHidden = 1;
    batch = Build(records);

    struct Remove {
        int32_t locId, level, x, z;
        uint8_t shape;
        bool found;
    };
    // The rows run in order on one batch and build on each other. The second repeats the first and
    // must miss, because a removed instance no longer answers a removal.
    const Remove removals[] = {
        {100, 0, 10, 10, 2, true},    // class 0, id 100
        {100, 0, 10, 10, 2, false},   // removed already
        {-1, 0, 10, 10, 8, true},     // any id, class 1
        {-1, 1, 10, 10, 9, false},    // 23 is not class 2
        {-1, 1, 10, 10, 22, false},   // nor class 3
        {-1, 0, 12, 10, 4, false},    // 24 never matches 4
        {-1, 1, 10, 10, 23, true},
        {-1, 0, 12, 10, 24, true},
        {-1, 0, 20, 20, 10, false},   // no entity
        {-1, 0, 31, 30, 10, false},   // wrong tile
    };
    for (const Remove& r : removals) {
        EXPECT_EQ(batch->RemoveInstanceAt(r.locId, r.level, r.x, r.z, r.shape), r.found)
            << r.locId << " " << r.x << " " << int(r.shape);
    }
    // A removal made by the server holds for every kind of view, so the bit stands in all three
    // lists and not just in the main view's.
    EXPECT_EQ(batch->instances[0].entity->removed, 1);
    EXPECT_EQ(batch->listA.HideBits(1), LocBatchEntity::kHideRemoved);
    EXPECT_EQ(batch->listB.HideBits(1), LocBatchEntity::kHideRemoved);
    EXPECT_EQ(batch->listC.HideBits(1), LocBatchEntity::kHideRemoved);
    // The initially hidden instance: removed with 0x01, so only instance 7 is left at (30, 30).
    EXPECT_EQ(batch->instances[5].entity->removed, 1);
    // The wall at (30, 30) was hidden at creation, so asking for its id finds nothing left to
    // remove. Asking for any id then reaches instance 7, whose shape 11 is of the same class as
    // 10.
    EXPECT_FALSE(batch->RemoveInstanceAt(100, 0, 30, 30, 10));
    EXPECT_TRUE(batch->RemoveInstanceAt(-1, 0, 30, 30, 10));

    // Found whether removed or not; by id without a shape test.
    EXPECT_EQ(batch->FindInstanceEntity(0, 10, 10, 3), batch->instances[0].entity);
    EXPECT_EQ(batch->FindInstanceEntity(0, 10, 10, 5), batch->instances[1].entity);
    EXPECT_EQ(batch->FindInstanceEntity(0, 10, 10, 23), nullptr);
    EXPECT_EQ(batch->FindInstanceEntityById(0, 10, 10, 101), batch->instances[1].entity);
    EXPECT_EQ(batch->FindInstanceEntityById(0, 10, 10, 102), nullptr);
    // The record at (20, 20) holds -1 as its id, so a plain comparison of ids would match it. The
    // answer is null because the record has no entity.
    EXPECT_EQ(batch->FindInstanceEntityById(0, 20, 20, -1), nullptr);

    // Restoring: both matches at (30, 30) rotation 3 come back; the last one is handed back.
    std::shared_ptr<LocBatchInstanceEntity> out;
    batch->RestoreInstancesAt(out, -1, 0, 30, 30, 10, 2);
    EXPECT_EQ(out, nullptr);  // wrong rotation
    // Instances 6 and 7 both match, and both are shown again. The output holds one entity, that of
    // the later record, while the hide-list entries of both are gone, as no other bit kept them.
    batch->RestoreInstancesAt(out, -1, 0, 30, 30, 10, 3);
    EXPECT_EQ(out, batch->instances[6].entity);
    EXPECT_EQ(batch->instances[5].entity->removed, 0);
    EXPECT_EQ(batch->instances[6].entity->removed, 0);
    EXPECT_EQ(batch->listA.Find(6), nullptr);
    EXPECT_EQ(batch->listB.Find(7), nullptr);
    // The cell's face answers the same way.
    EXPECT_TRUE(batch->RestoreInstance(100, 0, 10, 10, 1, 1));
    // The second call finds nothing hidden and says so, which lets a caller tell a real restore
    // from one that did nothing.
    EXPECT_FALSE(batch->RestoreInstance(100, 0, 10, 10, 1, 1));
    LocInstanceView view;
    ASSERT_TRUE(batch->FindInstanceById(100, 0, 10, 10, view));
    EXPECT_EQ(view.typeId, 100);
    EXPECT_EQ(view.transform.rotation, 1);
    EXPECT_TRUE(batch->HideInstance(100, 0, 10, 10, 0));
    EXPECT_FALSE(batch->FindInstanceById(100, 0, 10, 10, view));  // removed: not present

    // Restoring an area keys on the level and the entity node's world x and z.
    struct Area {
        int32_t level;
        float minX, minZ, maxX, maxZ;
        bool restoresFirst;
    };
    // The instance's centre is at 5376 on both axes. The first area is on the wrong level, the
    // second starts one unit past it in x and the third half a unit past it in z, which a limit
    // cut to whole units would wrongly take in. The last area is the single point itself, so the
    // limits are inclusive.
    const float cx = 10 * 512 + 256, cz = 10 * 512 + 256;
    for (const Area a : {Area{1, cx - 1, cz - 1, cx + 1, cz + 1, false}, Area{0, cx + 1, cz - 1, cx + 5, cz + 1, false},
                         Area{0, cx - 1, cz + 0.5f, cx + 1, cz + 9, false}, Area{0, cx, cz, cx, cz, true}}) {
        batch->RestoreInstancesInArea({a.level, a.minX, 0, a.minZ}, {a.level, a.maxX, 0, a.maxZ});
        EXPECT_EQ(batch->instances[0].entity->removed == 0, a.restoresFirst) << a.level << " " << a.minX;
    }
    EXPECT_EQ(batch->instances[1].entity->removed, 0);  // also inside the last area
    EXPECT_EQ(batch->instances[2].entity->removed, 0);  // by the level-1 area
    EXPECT_EQ(batch->instances[3].entity->removed, 1);  // outside every area
}

TEST_F(LocBatch, TheCellReachesTheBatchThroughItsGroupFace)
{
    auto type = Type(900);
    batch = Build({Instance(1, 0, 4, 5, 10, 1, type)});
    // The cell is made by hand and the batch pushed into its first tier as a group. The calls
    // below thus reach the batch through the cell's own search, as opposed to the direct calls of
    // the previous test. The fixture's reference keeps the batch readable after the cell has let
    // go of it.
    LocEntityManager cell(new SceneNode(8), scene, nullptr, nullptr, 0, 0, 0, 0, 8, 8);
    cell.tiers[0].groups.push_back(batch);
    LocCellRequest request;
    request.level = 0;
    request.x = 4;
    request.z = 5;
    request.shape = 11;  // the same class as 10
    request.rotation = 1;
    // A type id of -1 stands for any type, so the match rests on the level, tile, shape class and
    // rotation alone.
    request.typeId = -1;
    const LocEntityManager::Found found = cell.FindLoc(request, false);
    EXPECT_EQ(found.group, batch.get());
    EXPECT_EQ(found.instance.typeId, 900);
    EXPECT_TRUE(cell.HideLoc(request));
    EXPECT_EQ(batch->instances[0].entity->removed, 1);
    EXPECT_FALSE(cell.HideLoc(request));
    EXPECT_FALSE(cell.FindById(0, 4, 5, 900));  // removed: not present
    // A server add of the same loc restores the batched one instead of making an object.
    request.typeId = 900;
    const LocEntityManager::Added added = cell.AddLoc(request);
    EXPECT_EQ(added.restored, batch.get());
    EXPECT_EQ(added.loc, nullptr);
    EXPECT_EQ(batch->instances[0].entity->removed, 0);
    EXPECT_TRUE(cell.FindById(0, 4, 5, 900));
    // Removed again, then the area reset brings it back.
    request.typeId = -1;
    EXPECT_TRUE(cell.HideLoc(request));
    // The middle of tile 4 is at 2304. The area reaches 10 units to each side of it in x and
    // covers the whole of tile row 5 in z, 2560 to 3072, with the loc's 2816 inside.
    const float at = 4 * 512 + 256;
    cell.ResetArea({0, int32_t(at) - 10, 0, 5 * 512}, {0, int32_t(at) + 10, 0, 6 * 512});
    EXPECT_EQ(batch->instances[0].entity->removed, 0);
    // The cell's removal removes the batch.
    cell.OnRemove();
    EXPECT_TRUE(batch->instances.empty());
    EXPECT_TRUE(cell.tiers[0].groups.empty());
}

TEST_F(LocBatch, HideListsStaySortedInTheirReservedRoom)
{
    // The keys are 3, 10, 17 and so on up to 276, shuffled with a fixed seed. Hiding in record
    // order therefore inserts them out of order, and sorted lists can only come from the insertion
    // itself.
    std::vector<LocBatchInstance> records;
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < 40; ++i) keys.push_back(i * 7 + 3);
    std::mt19937 rng(77);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int32_t i = 0; i < 40; ++i) records.push_back(Instance(keys[size_t(i)], 0, i, 0, 0, 0, nullptr));
    batch = Build(records);
    // The address is taken before the first hide and compared after 40 inserts. If it stays the
    // same, the list never had to reallocate, which is what the room reserved for one entry per
    // instance is for.
    const auto* dataA = batch->listA.entries.data();
    EXPECT_GE(batch->listA.entries.capacity(), 40u);
    EXPECT_GE(batch->listC.entries.capacity(), 40u);
    for (LocBatchInstance& instance : batch->instances) batch->HideInstance(instance, LocBatchEntity::kHideGroundDecor);
    // Indices 0, 3 and so on up to 39 make 14 instances with a second hide bit. The bit joins the
    // entry that the key has already, so each list stays at 40 entries.
    for (int32_t i = 0; i < 40; i += 3) batch->HideInstance(batch->instances[size_t(i)], LocBatchEntity::kHideTileHidden);
    for (InstanceHideList* list : {&batch->listA, &batch->listB, &batch->listC}) {
        ASSERT_EQ(list->entries.size(), 40u);
        EXPECT_TRUE(std::is_sorted(list->entries.begin(), list->entries.end(),
                                   [](const auto& a, const auto& b) { return a.key < b.key; }));
    }
    EXPECT_EQ(batch->listA.entries.data(), dataA);
    // Clearing needs all the bits; an entry goes with its last bit.
    batch->listA.changed = 0;
    // Instance 1 has the ground-decoration bit but not the other bit of the mask 0x06. As not all
    // the asked bits are set, nothing is cleared, and the changed mark stays 0.
    batch->ClearHideBits(batch->listA, batch->instances[1], 0x06);
    EXPECT_EQ(batch->listA.entries.size(), 40u);
    EXPECT_EQ(batch->listA.changed, 0);
    // The instances with just the ground-decoration bit lose their entries. The 14 that are also
    // hidden by tile keep theirs, now with that single bit, so 40 entries become 14.
    for (int32_t i = 0; i < 40; ++i) batch->ShowInstance(batch->instances[size_t(i)], LocBatchEntity::kHideGroundDecor);
    for (InstanceHideList* list : {&batch->listA, &batch->listB, &batch->listC}) {
        EXPECT_EQ(list->entries.size(), 14u);  // the tile-hidden ones
        for (const auto& e : list->entries) EXPECT_EQ(e.hideBits, LocBatchEntity::kHideTileHidden);
    }
    EXPECT_EQ(batch->listA.changed, 1);
    // Highlight bits keep an entry alive; clearing them in OnRemove erases it.
    batch->listA.FindOrInsert(keys[1]).highlightBits = LocBatchEntity::kHighlighted;
    // The batch was built without a model, so it gets one with highlight values to clear. The
    // local copy keeps the model readable after OnRemove has emptied the batch.
    batch->model = std::make_shared<Model>();
    batch->model->highlightScale = 0.5f;
    batch->model->highlightColour[0] = 1.0f;
    batch->model->highlightColour[3] = 0.4f;
    auto model = batch->model;
    batch->OnRemove();
    EXPECT_EQ(batch->listA.Find(keys[1]), nullptr);
    EXPECT_EQ(model->highlightScale, 0.0f);
    EXPECT_EQ(model->highlightColour[0], 0.0f);
    EXPECT_EQ(model->highlightColour[3], 0.0f);
    EXPECT_TRUE(batch->instances.empty());
}

TEST_F(LocBatch, HidingMovesTheDefinitionsHeightOffsets)
{
    struct Case {
        uint8_t shape;
        int32_t value75, value167;
        uint8_t rotation;
        uint8_t keep;
        int32_t width, length;  // withdrawn footprint; 0: nothing moves
    };
    // Together the rows show which records own offsets that hiding withdraws: shapes 10 and 11
    // with value75 at 1 do, and with 2 they don't; shape 22 does in one of its two rows; shape 0
    // does not. An odd rotation turns the 2 x 3 footprint into 3 x 2, and noHeightOffsetChange
    // stops the move whatever the definition says.
    const Case cases[] = {
        {10, 2, 0, 0, 0, 0, 0},  // op-75 value 2: no offsets
        {10, 1, 0, 0, 0, 2, 3},  {11, 1, 0, 1, 0, 3, 2}, {10, 1, 0, 2, 0, 2, 3}, {10, 1, 0, 3, 0, 3, 2},
        {22, 0, 0, 0, 0, 0, 0},  {22, -1, 9, 1, 0, 3, 2}, {10, 1, 0, 0, 1, 0, 0},  // kept by the record
        {0, 1, 9, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto type = Type(500, 2, 3);
        type->value75 = c.value75;
        type->value167 = c.value167;
        // Tile 62 is two tiles short of the border between the squares at 64. A footprint 3 wide
        // covers x = 62, 63 and 64, so the last column must be changed in the neighbouring
        // square's counters.
        LocBatchInstance record = Instance(9, 1, 62, 40, c.shape, c.rotation, type);
        record.heightOffsetA = -40;
        record.heightOffsetB = 25;
        // The record carries its size as turned, since the spawner's add uses these fields as they
        // are. The footprint withdrawn later has to be the same one, or some tiles would keep a
        // remainder.
        record.sizeX = (c.rotation & 1) != 0 ? 3 : 2;
        record.sizeZ = (c.rotation & 1) != 0 ? 2 : 3;
        record.noHeightOffsetChange = c.keep;
        // Two states are kept: the counters before the spawner's add, and those after the batch is
        // built. Showing the instance must return to the second and dropping the batch to the
        // first.
        const Counters original = Snapshot();
        SpawnerAdds({record});
        batch = Build({record});
        const Counters before = Snapshot();
        // The window of 7 x 7 tiles leaves a margin around the footprint, so a withdrawal that is
        // turned the wrong way or one tile too large is caught on the tiles outside.
        std::vector<std::array<int16_t, 2>> base;
        for (int32_t x = 60; x < 67; ++x) {
            for (int32_t z = 38; z < 45; ++z) base.push_back(TileAt(1, x, z));
        }
        batch->HideInstance(batch->instances[0], LocBatchEntity::kHideRemoved);
        size_t at = 0;
        for (int32_t x = 60; x < 67; ++x) {
            for (int32_t z = 38; z < 45; ++z, ++at) {
                // Withdrawing (-40, 25) adds (40, -25) on the footprint.
                const bool inside = x >= 62 && x < 62 + c.width && z >= 40 && z < 40 + c.length;
                // A covered tile that started at 0 stands at (-40, 25) after the spawner's add and
                // returns to (0, 0) when the instance is hidden. Where nothing is to move it stays
                // at (-40, 25).
                const std::array<int16_t, 2> want{int16_t(base[at][0] + (inside ? 40 : 0)),
                                                  int16_t(base[at][1] + (inside ? -25 : 0))};
                EXPECT_EQ(TileAt(1, x, z), want) << int(c.shape) << " rot " << int(c.rotation) << " at " << x << "," << z;
            }
        }
        batch->ShowInstance(batch->instances[0], LocBatchEntity::kHideRemoved);
        EXPECT_EQ(Snapshot(), before);
        // Dropping the batch withdraws the offsets for every row, also for those where hiding
        // leaves them alone. The rules in the table decide about hiding, not about removal.
        batch.reset();
        EXPECT_EQ(Snapshot(), original);
    }
}

TEST_F(LocBatch, RandomOffsetsComeBackAfterHideShowAndRemoval)
{
    std::mt19937 rng(4242);
    // Tiles go up to 125 and sizes up to 3, so the furthest footprint ends on tile 127, the last
    // one of the second square. Even if all 30 instances overlapped, their offsets would add up to
    // at most 30 x 300 = 9000, which fits the 16-bit counters.
    std::uniform_int_distribution<int32_t> offset(-300, 300), tile(0, 125), turns(0, 3), size(1, 3), level(0, 3);
    for (int32_t round = 0; round < 20; ++round) {
        // Each round measures against its own starting state and stops the test at the first
        // difference, so the round named in the message is the one that went wrong.
        const Counters original = Snapshot();
        std::vector<LocBatchInstance> records;
        for (int32_t i = 0; i < 30; ++i) {
            const uint8_t shape = std::array<uint8_t, 3>{10, 11, 22}[size_t(i % 3)];
            auto type = Type(600 + i, size(rng), size(rng));
            type->value75 = 1;
            type->value167 = 5;
            LocBatchInstance r = Instance(i * 3, level(rng), tile(rng), tile(rng), shape, uint8_t(turns(rng)), type);
            r.sizeX = (r.rotation & 1) != 0 ? type->sizeZ : type->sizeX;
            r.sizeZ = (r.rotation & 1) != 0 ? type->sizeX : type->sizeZ;
            r.heightOffsetA = int16_t(offset(rng));
            r.heightOffsetB = int16_t(offset(rng));
            records.push_back(r);
        }
        SpawnerAdds(records);
        batch = Build(records);
        const Counters built = Snapshot();
        // Every hide bit in turn, some twice, then shown again.
        for (LocBatchInstance& instance : batch->instances) {
            // The keys are multiples of 3, which mixes the cases: key 3 gets one bit, key 6 two
            // and key 30 all three.
            batch->HideInstance(instance, LocBatchEntity::kHideRemoved);
            if (instance.key % 2 == 0) batch->HideInstance(instance, LocBatchEntity::kHideTileHidden);
            if (instance.key % 5 == 0) batch->HideInstance(instance, LocBatchEntity::kHideGroundDecor);
        }
        for (LocBatchInstance& instance : batch->instances) {
            // The bits are cleared in another order than they were set, and all three are cleared
            // on every instance, whether set or not. Clearing a bit that was not there must move
            // no offsets, or the counters would end above their built state.
            batch->ShowInstance(instance, LocBatchEntity::kHideTileHidden);
            batch->ShowInstance(instance, LocBatchEntity::kHideRemoved);
            batch->ShowInstance(instance, LocBatchEntity::kHideGroundDecor);
        }
        ASSERT_EQ(Snapshot(), built) << round;
        // Some left hidden (once or twice) when the batch goes.
        for (size_t i = 0; i < batch->instances.size(); i += 4) {
            batch->HideInstance(batch->instances[i], LocBatchEntity::kHideRemoved);
            batch->HideInstance(batch->instances[i], LocBatchEntity::kHideGroundDecor);
        }
        batch->OnRemove();
        ASSERT_EQ(Snapshot(), original) << round;
        batch.reset();
    }
}

TEST_F(LocBatch, InstanceEntitySizesAndQueries)
{
    auto type = Type(321, 2, 5);
    LocBatchInstance record = Instance(1, 2, 7, 8, 10, 3, type);
    // The low 16 bits are 0x8001, or 32769, which read as a signed 16-bit number is 32769 - 65536
    // = -32767.
    record.extraValue = 0x18001;  // kept as 16 bits, sign-extended
    record.placementTransform.translation[1] = 12.0f;
    batch = Build({record});
    const LocBatchInstanceEntity& entity = *batch->instances[0].entity;
    EXPECT_EQ(entity.kind, 12);
    EXPECT_EQ(entity.level, 2);
    EXPECT_EQ(entity.GetLocId(), 321);
    EXPECT_EQ(entity.GetSizeX(), 5);
    EXPECT_EQ(entity.GetSizeZ(), 2);
    EXPECT_EQ(entity.GetExtraValue(), -32767);
    EXPECT_FALSE(entity.CanApplyChange());
    EXPECT_EQ(entity.GetPlacementTransform().translation[1], 12.0f);
    EXPECT_EQ(entity.GetDefinitionRef(), type);
    EXPECT_TRUE(entity.LacksDefinitionBox());
    EXPECT_EQ(entity.OwningBatch(), batch.get());
    EXPECT_EQ(entity.FindInstanceRecord(), &batch->instances[0]);
    // The batch stands for many locs and has no definition of its own, so it gives neutral
    // answers: id -1, no change to apply and a transform without rotation.
    EXPECT_EQ(batch->GetLocId(), -1);
    EXPECT_FALSE(batch->CanApplyChange());
    EXPECT_EQ(batch->GetPlacementTransform().rotation[3], 1.0f);
    EXPECT_EQ(batch->GetPlacementTransform().scale[3], 0.0f);
    for (uint8_t rotation : {0, 1, 2}) {
        // The entity has neither node nor batch here: its sizes follow from the definition and the
        // rotation alone. With sizes 2 x 5, rotation 1 swaps them, while 0 and 2 leave them.
        LocBatchInstanceEntity turned(nullptr, nullptr, 0, 0, 0, type, 10, rotation, {}, 0, 0, 0, AABB(), 0);
        EXPECT_EQ(turned.GetSizeX(), rotation == 1 ? 5 : 2) << int(rotation);
        EXPECT_EQ(turned.GetSizeZ(), rotation == 1 ? 2 : 5) << int(rotation);
    }
    LocBatchInstanceEntity bare(nullptr, nullptr, 0, 0, 0, nullptr, 10, 0, {}, 0, 0, 0, AABB(), 0);
    // Without a definition the answer is false, although there is no box either. True means that a
    // definition is there and has none.
    EXPECT_FALSE(bare.LacksDefinitionBox());
}

TEST_F(LocBatch, HighlightTargetRules)
{
    auto type = Type(9);
    // The entity has a scene but neither node nor batch, as the rules below read just the
    // definition, the highlight style and the scene's switch.
    LocBatchInstanceEntity entity(nullptr, scene, 0, 0, 0, type, 10, 0, {}, 0, 0, 0, AABB(), 0);
    MutableHighlightStyle(LocEntity::kDefaultHighlightStyle)->mode = kHighlightKeptHovered;
    // A record of no options decoded in lists of two languages: with "Examine" as its only text
    // it is examine-only and takes no target; language 4's empty sixth text leaves it clear.
    for (const auto& [language, examineOnly] : {std::pair{0, true}, std::pair{4, false}}) {
        SCOPED_TRACE(language);
        // The list reads the language through this pointer, so the variable must outlive the list.
        // It is declared inside the loop ahead of the list and is therefore destroyed after it.
        int32_t index = language;
        LocTypeList list(CachingMode::None, TypeListContext{nullptr, &index, nullptr, nullptr}, true);
        auto silent = std::make_shared<LocType>(&list, 10);
        PacketT bytes(1);
        bytes.Data()[0] = 0;
        ASSERT_EQ(silent->Decode(bytes), ArchiveStatus::Ready);
        silent->PostDecode();
        LocBatchInstanceEntity mute(nullptr, scene, 0, 0, 0, silent, 10, 0, {}, 0, 0, 0, AABB(), 0);
        mute.SetHighlightTarget(10, true, 4.0f);
        // A refused target leaves the highlight as it was made, with tick and distance 0, and an
        // accepted one stores both values.
        EXPECT_EQ(mute.highlight.tick, examineOnly ? 0 : 10);
        EXPECT_EQ(mute.highlight.distanceSquared, examineOnly ? 0.0f : 4.0f);
    }
    // The true flag sets a target at any tick. With false the call just carries on a target of the
    // tick before: after tick 10, tick 11 is taken and tick 12 is not.
    entity.SetHighlightTarget(10, true, 4.0f);
    EXPECT_EQ(entity.highlight.tick, 10);
    EXPECT_EQ(entity.highlight.distanceSquared, 4.0f);
    entity.SetHighlightTarget(12, false, -1.0f);  // two ahead: not continued; negative: kept
    EXPECT_EQ(entity.highlight.tick, 10);
    EXPECT_EQ(entity.highlight.distanceSquared, 4.0f);
    entity.SetHighlightTarget(11, false, 9.0f);
    EXPECT_EQ(entity.highlight.tick, 11);
    EXPECT_EQ(entity.highlight.distanceSquared, 9.0f);
    // Mode 1 only with the scene's distance switch on.
    MutableHighlightStyle(LocEntity::kDefaultHighlightStyle)->mode = kHighlightFadesWithDistance;
    entity.SetHighlightTarget(30, true, 1.0f);
    // Tick 11 is left from the step before, which shows that the whole call was refused. The same
    // call goes through once the scene's switch is on.
    EXPECT_EQ(entity.highlight.tick, 11);
    scene->highlightSwitch = 1;
    entity.SetHighlightTarget(30, true, 1.0f);
    EXPECT_EQ(entity.highlight.tick, 30);
    MutableHighlightStyle(LocEntity::kDefaultHighlightStyle)->mode = kHighlightNone;
    entity.SetHighlightTarget(40, true, 1.0f);
    EXPECT_EQ(entity.highlight.tick, 30);
    // The flash starts from the current value.
    entity.highlight.value = 0.25f;
    // The fade starts at the current value minus 1, so 0.25 gives -0.75.
    entity.StartHighlightFlash(50);
    EXPECT_EQ(entity.highlight.fade, -0.75f);
    EXPECT_EQ(entity.highlight.tick, 50);
    entity.SetHighlightTick(51);
    EXPECT_EQ(entity.highlight.tick, 51);
}

TEST_F(LocBatch, OnlyShownInteractiveInstancesOnTheViewLevelArePickable)
{
    auto type = Type(77);
    type->interactive = 1;
    auto plain = Type(78);
    plain->interactive = 0;
    // Each of the four instances stands for one rule: the first should be offered, the second gets
    // hidden by tile below, the third is on level 1 while the view is on level 0, and the fourth
    // is not interactive.
    batch = Build({Instance(1, 0, 10, 10, 10, 0, type), Instance(2, 0, 11, 10, 10, 0, type),
                   Instance(3, 1, 12, 10, 10, 0, type), Instance(4, 0, 13, 10, 10, 0, plain)});
    // A camera 3000 units in front of the locs looking at them.
    RenderViewDesc desc;
    // The eye is level with the middle of the 300-unit-high boxes and looks towards smaller z. All
    // the instances lie within the view, so none can be left out merely for being off screen.
    const Vector3 eye{11.0f * 512, 150.0f, 10.0f * 512 + 256 + 3000};
    BuildLookAtMatrix(desc.camera.view, eye, {11.0f * 512, 150.0f, 10.0f * 512 + 256}, {0.0f, 1.0f, 0.0f}, 0.0f);
    BuildPerspectiveMatrix(desc.camera.projection, 1.0f, 800.0f / 600.0f, 10.0f, 20000.0f);
    desc.camera.viewProjection = desc.camera.view * desc.camera.projection;
    RenderView view(desc);
    view.width = 800;
    view.height = 600;
    view.currentLevel = 0;
    batch->instances[1].entity->tileHidden = 1;
    for (const LocBatchInstance& instance : batch->instances) instance.entity->UpdateScreenBounds(&view, Matrix4x4());
    ASSERT_EQ(view.pickables.size(), 1u);
    EXPECT_EQ(view.pickables[0].get(), batch->instances[0].entity.get());
    EXPECT_TRUE(batch->instances[0].entity->screenRect.valid);
    EXPECT_TRUE(batch->instances[0].entity->screenCircle.valid);
    // Behind the camera: neither figure is valid and nothing is offered.
    const auto& behind = batch->instances[0].entity;
    // The camera is 3000 units in front of the row, so moving the loc 6000 units the same way puts
    // it 3000 units behind the eye. The node is marked dirty so that its world bounds are worked
    // out again. The screen figures still hold valid values from the last call and have to be made
    // invalid.
    behind->node->SetPosition({11.0f * 512, 0.0f, 10.0f * 512 + 256 + 6000});
    behind->node->MarkDirty(kNodeFullDirty);
    view.pickables.clear();
    behind->UpdateScreenBounds(&view, Matrix4x4());
    EXPECT_TRUE(view.pickables.empty());
    EXPECT_FALSE(behind->screenCircle.valid);
    EXPECT_FALSE(behind->screenRect.valid);
    // The hidden one is on screen too: only its hide keeps it out.
    batch->instances[1].entity->tileHidden = 0;
    // The view's list only grows with each call, so it is emptied first to make the count that of
    // this call alone.
    view.pickables.clear();
    batch->instances[1].entity->UpdateScreenBounds(&view, Matrix4x4());
    EXPECT_EQ(view.pickables.size(), 1u);
}

// The precise pick through the scene's picking: every instance passes the screen stage (its
// circle covers the view), so the answer is the face test of its key's faces in the merged
// model, against loc_batch_pick_reference.py's own projection and triangle tests.
TEST_F(LocBatch, PrecisePicksTestTheInstancesFacesOfTheMergedModel)
{
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/loc_batch_pick_reference.py", &status));
    ASSERT_EQ(status, 0);
    auto model = std::make_shared<Model>();
    struct Cursor {
        int32_t x, y, radius;
        std::vector<int32_t> keys;
    };
    std::vector<Cursor> cursors;
    Matrix4x4 view, projection;
    Vector3 at;
    int32_t viewHeight = 0;
    std::vector<PartHandle<ModelPart>>& parts = model->parts;
    for (std::string word; out >> word;) {
        if (word == "view" || word == "projection") {
            Matrix4x4& m = word == "view" ? view : projection;
            // Matrices come as 16 numbers, row after row, and are stored by row and column, so the
            // test does not depend on how the matrix lays out its memory.
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) out >> m(r, c);
            }
        } else if (word == "model") {
            out >> at.x >> at.y >> at.z;
        } else if (word == "viewport") {
            std::string label;
            // The label takes up the word that stands between the four viewport numbers and the
            // view's height.
            out >> scene->pickViewport[0] >> scene->pickViewport[1] >> scene->pickViewport[2] >>
                scene->pickViewport[3] >> label >> viewHeight;
        } else if (word == "part") {
            size_t index = 0;
            float scale = 0.0f;
            out >> index >> scale;
            // Parts have to come in order, since the vertex, index and group lines that follow
            // name their part by position. An index out of range there throws from at() and does
            // not write past the vector.
            ASSERT_EQ(index, parts.size());
            parts.emplace_back();
            EmplaceInPool(ModelPartPool(), parts.back(), model.get(), 2u);
            parts.back()->geometry->inverseScale = scale;
        } else if (word == "vertex") {
            size_t index = 0;
            QuantisedPosition q;
            out >> index >> q.x >> q.y >> q.z;
            parts.at(index)->geometry->quantised.push_back(q);
        } else if (word == "index") {
            size_t index = 0;
            uint16_t i = 0;
            out >> index >> i;
            parts.at(index)->geometry->lodIndices[0].push_back(i);
        } else if (word == "group") {
            size_t index = 0;
            // The group's tilePosition holds an instance key. The pick uses it to find, among the
            // merged faces, those of the instance being tested, so it must match the record keys
            // 11 to 13 below.
            FaceGroup group;
            out >> index >> group.tilePosition >> group.lodRange[0].start >> group.lodRange[0].end >>
                group.vertexRange.start >> group.vertexRange.end;
            parts.at(index)->faceGroups.push_back(group);
        } else if (word == "pick") {
            Cursor cursor;
            std::string colon;
            out >> cursor.x >> cursor.y >> cursor.radius >> colon;
            std::string rest;
            // The number of keys differs from cursor to cursor, so the rest of the line is read as
            // one string and split apart. An empty rest means that the cursor hits nothing, and
            // the main loop goes on with the next line's first word.
            std::getline(out, rest);
            std::istringstream keys(rest);
            for (int32_t key; keys >> key;) cursor.keys.push_back(key);
            cursors.push_back(cursor);
        }
    }
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(cursors.size(), 400u);
    model->SetWorldTransform(Matrix4x4::Translation(at));

    // What the scene's render leaves for the picking.
    scene->pickViewTransform = view;
    scene->pickProjection = projection;
    scene->lastRenderPosition = {4650.0f, 500.0f, 3700.0f};
    scene->focusLevel = 0;
    std::vector<LocBatchInstance> records;
    for (int32_t key : {11, 12, 13}) {
        auto type = Type(60 + key);
        type->interactive = 1;
        records.push_back(Instance(key, 0, 8 + key, 9, 10, 0, type));
    }
    batch = Build(records, model);
    for (const LocBatchInstance& instance : batch->instances) {
        ASSERT_TRUE(instance.entity->NeedsPreciseHitTest());
        // The circle is set by hand and is much larger than the view, so each cursor passes the
        // screen stage for all three instances. UpdateScreenBounds must not run after this, as it
        // would work out a circle of its own.
        instance.entity->screenCircle = {400, 300, 5000, true};
        scene->AddPickable(instance.entity);
    }
    const auto keyOf = [&](const SceneEntity* entity) {
        for (const LocBatchInstance& instance : batch->instances) {
            if (instance.entity.get() == entity) return instance.key;
        }
        // An entity that isn't in the batch turns into -1, which matches no expected key and so
        // fails the comparison.
        return -1;
    };
    size_t hitCursors = 0, segmentHits = 0;
    for (const Cursor& cursor : cursors) {
        std::vector<std::shared_ptr<SceneEntity>> picked;
        WorldScene::PickEntities(picked, 100, *scene, cursor.x, cursor.y, cursor.radius, 0, viewHeight);
        std::vector<int32_t> keys;
        for (const auto& entity : picked) keys.push_back(keyOf(entity.get()));
        // The vectors are compared in order, so the picks have to come back in the script's order
        // as well as be the same set.
        EXPECT_EQ(keys, cursor.keys) << "cursor " << cursor.x << ", " << cursor.y << " radius " << cursor.radius;
        EXPECT_EQ(scene->pickCoarseHits, 3);
        EXPECT_EQ(scene->pickReturned, int32_t(cursor.keys.size()));
        hitCursors += cursor.keys.empty() ? 0 : 1;
        segmentHits += !cursor.keys.empty() && cursor.radius != 0 ? 1 : 0;
    }
    // The fixture has both answers for points and for segments.
    EXPECT_GT(hitCursors, 60u);
    EXPECT_GT(segmentHits, 20u);

    // A cursor inside key 11's wall: without the batch's model, or once the entity has left
    // its batch's records, the test answers no hit.
    const Cursor* inside = nullptr;
    for (const Cursor& cursor : cursors) {
        // Keeps a point cursor whose one and only hit is key 11, so each change below can be seen
        // as a count going from 1 to 0. The pointer stays valid because no more cursors are added.
        if (cursor.radius == 0 && cursor.keys == std::vector<int32_t>{11}) inside = &cursor;
    }
    ASSERT_NE(inside, nullptr);
    const auto pickAtInside = [&] {
        std::vector<std::shared_ptr<SceneEntity>> picked;
        WorldScene::PickEntities(picked, 100, *scene, inside->x, inside->y, 0, 0, viewHeight);
        return picked.size();
    };
    EXPECT_EQ(pickAtInside(), 1u);
    // The model's own transform places the faces: moved away, nothing is under the cursor.
    model->SetWorldTransform(Matrix4x4::Translation({at.x + 4000.0f, at.y, at.z}));
    EXPECT_EQ(pickAtInside(), 0u);
    model->SetWorldTransform(Matrix4x4::Translation(at));
    // The local pointer keeps the model alive while the batch is without it, and the same model is
    // put back for the next check.
    batch->model.reset();
    EXPECT_EQ(pickAtInside(), 0u);
    batch->model = model;
    const std::shared_ptr<LocBatchInstanceEntity> first = batch->instances[0].entity;
    // The entity is still among the scene's pickables, but no record of the batch points to it any
    // more. The pick can then find no key for it and so no faces to test. The local reference
    // keeps it alive, and putting it back brings the hit back too.
    batch->instances[0].entity.reset();
    EXPECT_EQ(pickAtInside(), 0u);
    batch->instances[0].entity = first;
    EXPECT_EQ(pickAtInside(), 1u);
    scene->ClearPickables();
}

TEST_F(LocBatch, InstanceEntitiesComeFromTheirPool)
{
    if (SharedObjectPool<LocBatchInstanceEntity>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    auto type = Type(5);
    // One entity is already alive when the count is read, so the checks that follow measure a
    // change and don't assume a pool that starts empty.
    auto first = LocBatchInstanceEntity::CreatePooled(nullptr, nullptr, 0, 0, 0, type, 0, 0, {}, 0, 0, 0, AABB(), 0);
    const int32_t live = LocBatchInstancePool().PooledLive();
    auto second = LocBatchInstanceEntity::CreatePooled(nullptr, nullptr, 0, 0, 0, type, 0, 0, {}, 0, 0, 0, AABB(), 0);
    EXPECT_EQ(LocBatchInstancePool().PooledLive(), live + 1);
    // CreatePooled also gives the entity a weak reference to itself. Being weak it does not keep
    // the entity alive, as the return to the pool after reset shows.
    EXPECT_EQ(second->selfRef.lock(), second);
    second.reset();
    EXPECT_EQ(LocBatchInstancePool().PooledLive(), live);
    EXPECT_EQ(LocBatchInstancePool().Capacity(), kLocBatchInstancePoolCapacity);
}

// The frame stamps of a window over the scene's first squares, with the given tiles stamped on
// levels 0 to 3; the scene's roof area on and reading it.
struct StampedWindow {
    // The scene keeps a pointer to this grid, so a test has to put an empty HiddenTileArea back
    // before the window goes out of scope.
    TileVisibilityGrid grid;
    StampedWindow(WorldScene& scene, std::initializer_list<std::array<int32_t, 2>> tiles)
    {
        grid.endX = grid.endZ = TileVisibilityGrid::kSide;
        // A tile counts as stamped when its stamp equals frameStamp. Moving frameStamp on to
        // another number thus clears all the tiles at once, without touching the grid.
        grid.frameStamp = 7;
        // Counts the listed tiles once each, although every one is stamped on four levels. What
        // matters to the batch is whether it is 0, since it then needs no look at single tiles.
        grid.count = int32_t(tiles.size());
        for (const auto& t : tiles) {
            for (int32_t level = 0; level < 4; ++level) *grid.StampAt(level, t[0], t[1]) = 7;
        }
        scene.hiddenArea.active = true;
        scene.hiddenArea.tiles = &grid;
    }
};

// Each mask has the bit of one pass. PrepareViewHides chooses the hide list from it: the main pass
// works on list A, the shadow pass on list B and the overview pass on list C.
constexpr uint32_t kMainPass = 1u << 4;
constexpr uint32_t kShadowPass = 1u << 0;
constexpr uint32_t kOverviewPass = 1u << 5;

TEST_F(LocBatch, TheRoofAreaHidesStampedInstancesButNeverLevelMinusOne)
{
    // Instance 1 at the stamped origin tile; 2 on level -1 over it; 3 a 2 x 1 wall whose second
    // tile only is stamped; 4 a 2 x 1 shape-22 loc like it; 5 a wall of one tile beside it.
    std::vector<LocBatchInstance> records = {
        Instance(1, 0, 10, 10, 0, 0, Type(1)), Instance(2, -1, 10, 10, 0, 0, Type(2)),
        Instance(3, 0, 20, 10, 10, 0, Type(3, 2, 1)), Instance(4, 0, 30, 10, 22, 0, Type(4, 2, 1)),
        Instance(5, 0, 40, 10, 10, 0, Type(5))};
    // The footprint is taken from the record, and Instance leaves its size alone, so the two wide
    // locs need it set here as well as on their types.
    for (int i : {2, 3}) records[size_t(i)].sizeX = 2;
    StampedWindow window(*scene, {{10, 10}, {21, 10}, {31, 10}, {41, 10}});
    batch = Build(records, std::make_shared<Model>());
    // The returned list is what the draw filters by, and null means that the whole model can be
    // drawn. The 4 is a level limit that cuts off no storey, so stamps are the only reason to hide
    // here.
    ASSERT_NE(batch->PrepareViewHides(kMainPass, 4), nullptr) << "something is hidden: the list filters";
    struct Case {
        int32_t key;
        bool hidden;
    };
    // Instance 3 is hidden because one stamped tile anywhere in its footprint is enough. Instance
    // 4 has the same footprint and the same stamp on its second tile but stays, as its shape is
    // 22. Instance 5 stands at x = 40 and the stamp beside it at 41 does not reach it.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{4, false}, Case{5, false}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(batch->listA.HideBits(c.key), c.hidden ? LocBatchEntity::kHideTileHidden : 0);
        const LocBatchInstance& in = batch->instances[size_t(c.key - 1)];
        ASSERT_NE(in.entity, nullptr);
        EXPECT_EQ(in.entity->tileHidden, c.hidden ? 1 : 0) << "the main view moves the entity's byte";
    }
    EXPECT_EQ(batch->listA.dirty, 1);
    // The stamps gone: the next view shows them again and the list is clean.
    window.grid.frameStamp = 8;
    EXPECT_EQ(batch->PrepareViewHides(kMainPass, 4), nullptr);
    EXPECT_TRUE(batch->listA.entries.empty());
    EXPECT_EQ(batch->listA.dirty, 0);
    EXPECT_EQ(batch->instances[0].entity->tileHidden, 0);
    scene->hiddenArea = HiddenTileArea{};
    batch->OnRemove();
}

TEST_F(LocBatch, NothingHiddenDrawsTheWholeModelWithoutPerInstanceWork)
{
    std::vector<LocBatchInstance> records = {Instance(1, 0, 10, 10, 0, 0, Type(1)),
                                             Instance(2, 0, 11, 10, 22, 0, nullptr)};
    records[1].groundDecor = 1;
    batch = Build(records, std::make_shared<Model>());
    // The origin tile carries this frame's stamp, but the window counts no stamped tile: a
    // per-instance pass would hide instance 1.
    StampedWindow window(*scene, {{10, 10}});
    window.grid.count = 0;
    scene->hideGroundDecor = false;
    EXPECT_EQ(scene->visibleLevelLimit, EntityWorld::kAllLevelsVisible) << "T = 4: no storey cut";
    // The masks cover the main pass, the shadow pass and one more pass bit. For each of them the
    // answer has to be null, and the lists checked at the end have to be still empty.
    for (const uint32_t passes : {kMainPass, kShadowPass, 1u << 8}) {
        SCOPED_TRACE(passes);
        EXPECT_EQ(batch->PrepareViewHides(passes, 4), nullptr);
    }
    scene->hiddenArea = HiddenTileArea{};
    EXPECT_EQ(batch->PrepareViewHides(kMainPass, 4), nullptr);
    for (const InstanceHideList* list : {&batch->listA, &batch->listB}) EXPECT_TRUE(list->entries.empty());
    batch->OnRemove();
}

TEST_F(LocBatch, TheGroundDecorationSwitchHidesInEachListsNextViewAndTheOverviewAlways)
{
    std::vector<LocBatchInstance> records = {Instance(1, 0, 10, 10, 22, 0, Type(1)),
                                             Instance(2, 0, 11, 10, 22, 0, nullptr),
                                             Instance(3, 0, 12, 10, 0, 0, Type(3))};
    // Two of the three are ground decoration and one of those has no entity. Its faces must be
    // hidden all the same, since the lists work by key and not through an entity.
    records[0].groundDecor = records[1].groundDecor = 1;
    batch = Build(records, std::make_shared<Model>());
    // Collects the keys whose entries have the ground-decoration bit, leaving out entries held by
    // other bits. The lists are sorted by key, so the result can be compared with {1, 2} directly.
    const auto decorHidden = [&](const InstanceHideList& list) {
        std::vector<int32_t> keys;
        for (const auto& e : list.entries) {
            if ((e.hideBits & LocBatchEntity::kHideGroundDecor) != 0) keys.push_back(e.key);
        }
        return keys;
    };
    const std::vector<int32_t> both = {1, 2}, none;
    // Off: only the overview pass hides them.
    EXPECT_EQ(batch->PrepareViewHides(kMainPass, 4), nullptr);
    EXPECT_EQ(batch->PrepareViewHides(kOverviewPass, 4), &batch->listC);
    EXPECT_EQ(decorHidden(batch->listC), both);
    EXPECT_EQ(decorHidden(batch->listA), none);
    // On: the next view of every list.
    scene->hideGroundDecor = true;
    // Pairs each pass with the list it has to bring up to date. The array is walked once with the
    // switch on and once with it off.
    const struct {
        uint32_t passes;
        const InstanceHideList* list;
    } views[] = {{kMainPass, &batch->listA}, {kShadowPass, &batch->listB}, {kOverviewPass, &batch->listC}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.passes);
        EXPECT_EQ(batch->PrepareViewHides(v.passes, 4), v.list);
        EXPECT_EQ(decorHidden(*v.list), both);
    }
    EXPECT_EQ(batch->instances[0].entity->removed, 1) << "list A moves the entity's removed byte";
    // Off again: shown in lists A and B, still hidden by the overview pass.
    scene->hideGroundDecor = false;
    for (const auto& v : views) {
        SCOPED_TRACE(v.passes);
        // Each list follows the switch when its own pass is next prepared. List C is the
        // exception: the overview pass hides ground decoration whatever the switch says, so its
        // keys stay.
        batch->PrepareViewHides(v.passes, 4);
        EXPECT_EQ(decorHidden(*v.list), v.list == &batch->listC ? both : none);
    }
    EXPECT_EQ(batch->instances[0].entity->removed, 0);
    batch->OnRemove();
}

// The entity's removed byte follows the whole list-A entry (0x01 or 0x04 set), whatever order the
// server's remove and the ground-decor switch come in.
TEST_F(LocBatch, RemovedStaysWhileEitherRemoveOrGroundDecorBitHolds)
{
    auto type = Type(90);
    type->interactive = 1;
    enum Step { kRemove, kRemoveRefused, kDecorOn, kDecorOff };
    struct Row {
        const char* name;
        uint8_t initiallyHidden;
        std::vector<Step> steps;
        uint8_t removed;     // after the steps
        uint8_t listABits;   // list-A hide bits after the steps
        bool restores;       // a server re-add finds the loc
    };
    // In the first row the server's bit 0x01 outlasts the ground-decoration bit. In the second the
    // loc already counts as removed when the server asks, so the request is refused and sets no
    // bit, and the loc returns in full with the switch. The third starts with 0x01 from its
    // creation.
    const Row rows[] = {
        {"removed, then decor hidden and shown", 0, {kRemove, kDecorOn, kDecorOff}, 1, 0x01, true},
        {"decor hidden, remove refused, decor shown", 0, {kDecorOn, kRemoveRefused, kDecorOff}, 0, 0x00, false},
        {"hidden at creation, decor hidden and shown", 1, {kDecorOn, kDecorOff}, 1, 0x01, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<LocBatchInstance> records = {Instance(1, 0, 11, 10, 22, 0, type)};
        records[0].groundDecor = 1;
        records[0].initiallyHidden = row.initiallyHidden;
        scene->hideGroundDecor = false;
        batch = Build(records, std::make_shared<Model>());
        batch->PrepareViewHides(kMainPass, 4);
        for (const Step step : row.steps) {
            switch (step) {
                case kRemove: EXPECT_TRUE(batch->RemoveInstanceAt(90, 0, 11, 10, 22)); break;
                case kRemoveRefused: EXPECT_FALSE(batch->RemoveInstanceAt(90, 0, 11, 10, 22)); break;
                case kDecorOn:
                case kDecorOff:
                    scene->hideGroundDecor = step == kDecorOn;
                    batch->PrepareViewHides(kMainPass, 4);
                    break;
            }
        }
        LocBatchInstanceEntity& entity = *batch->instances[0].entity;
        EXPECT_EQ(entity.removed, row.removed);
        EXPECT_EQ(batch->listA.HideBits(1), row.listABits);
        // A camera 3000 units in front of the loc looking at it.
        RenderViewDesc desc;
        const Vector3 eye{11.0f * 512 + 256, 150.0f, 10.0f * 512 + 256 + 3000};
        BuildLookAtMatrix(desc.camera.view, eye, {11.0f * 512 + 256, 150.0f, 10.0f * 512 + 256}, {0.0f, 1.0f, 0.0f},
                          0.0f);
        BuildPerspectiveMatrix(desc.camera.projection, 1.0f, 800.0f / 600.0f, 10.0f, 20000.0f);
        desc.camera.viewProjection = desc.camera.view * desc.camera.projection;
        RenderView view(desc);
        view.width = 800;
        view.height = 600;
        view.currentLevel = 0;
        // The offer for picking follows the removed byte, so this shows that the byte is used and
        // not merely stored.
        entity.UpdateScreenBounds(&view, Matrix4x4());
        EXPECT_EQ(view.pickables.size(), row.removed != 0 ? 0u : 1u);
        std::shared_ptr<LocBatchInstanceEntity> restored;
        // A restore answers with the entity just when there was a server removal to undo. In the
        // second row nothing is hidden any more and the output stays null. After it, all three
        // rows end in the same state: removed is 0 and list A has no bits.
        batch->RestoreInstancesAt(restored, 90, 0, 11, 10, 22, 0);
        EXPECT_EQ(restored.get(), row.restores ? &entity : nullptr);
        EXPECT_EQ(entity.removed, 0);
        EXPECT_EQ(batch->listA.HideBits(1), 0);
        batch->OnRemove();
        batch.reset();
    }
    scene->hideGroundDecor = false;
}

TEST_F(LocBatch, InstanceHighlightsByStyleMode)
{
    // One interactive instance hovered this tick with its highlight value up; the style has
    // width 4, so the batch block's strength is P x (0.63 + 0.2); width 0 gives P x (0.3 + 0.2).
    std::vector<LocBatchInstance> records = {Instance(1, 0, 10, 10, 0, 0, Type(1))};
    // All of the scene's highlight switches are on and the distance limit is far off, so the
    // style's mode, its width and the highlight state alone decide the cases.
    for (auto& on : scene->highlight.enable) on = 1;
    scene->highlight.maxDistanceSquared = 1e8f;
    HighlightStyle& style = *MutableHighlightStyle(LocEntity::kDefaultHighlightStyle);
    style.width = 4.0f;
    style.colour[0] = 0.075f;
    style.colour[1] = 0.91f;
    style.colour[2] = 0.86f;
    struct Case {
        int32_t mode;
        float fade;
        float strength;  // of the batch block; 0: both blocks cleared
        float width = 4.0f;
    };
    // With value 1 and a fade of -2, P is 1, so mode 0 gives 1 x (0.63 + 0.2) = 0.83 at width 4
    // and 1 x (0.3 + 0.2) = 0.5 at width 0. Modes 1 and 3 must leave both blocks cleared.
    for (const Case c : {Case{0, -2.0f, 0.83f}, Case{3, -2.0f, 0.0f}, Case{3, 0.5f, 0.0f}, Case{1, -2.0f, 0.0f},
                         Case{0, -2.0f, 0.5f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " fade " << c.fade << " width " << c.width);
        style.mode = c.mode;
        style.width = c.width;
        batch = Build(records, std::make_shared<Model>());
        // Both blocks start with old values, so a zero seen later was written by the update and is
        // not just the model's default.
        const float stale[4] = {1.0f, 1.0f, 1.0f, 0.5f};
        batch->model->SetHighlight(stale, 2.0f);
        batch->model->SetSecondHighlight(stale, 2.0f);
        LocHighlightState& h = batch->instances[0].entity->highlight;
        h.value = 1.0f;
        h.fade = c.fade;
        h.tick = 40;
        h.distanceSquared = 0.0f;  // mode 1 at distance 0: no strength
        // The call gets the same tick as the highlight state, which makes the instance count as
        // hovered in this very tick.
        batch->UpdateInstanceHighlights(40);
        EXPECT_NEAR(batch->model->highlightColour[3], c.strength, 1e-5f);
        if (c.strength > 0.0f) {
            EXPECT_FLOAT_EQ(batch->model->highlightColour[1], 0.91f);
            EXPECT_FLOAT_EQ(batch->model->highlightScale, c.width);
            EXPECT_EQ(batch->listA.Find(1)->highlightBits, LocBatchEntity::kHighlighted);
            EXPECT_EQ(batch->model->secondHighlightColour[3], 0.0f) << "no flash: the flash block cleared";
        } else {
            EXPECT_EQ(batch->model->highlightScale, 0.0f);
            EXPECT_EQ(batch->model->secondHighlightColour[3], 0.0f);
            EXPECT_EQ(batch->model->secondHighlightScale, 0.0f);
            EXPECT_EQ(batch->listA.Find(1), nullptr) << "no highlight bits";
        }
        // OnRemove makes the batch let go of its model, so a reference is kept here to read the
        // cleared values afterwards.
        const std::shared_ptr<Model> model = batch->model;
        batch->OnRemove();
        EXPECT_EQ(model->highlightColour[3], 0.0f) << "removal clears the batch block";
        EXPECT_EQ(model->highlightScale, 0.0f);
        batch.reset();
    }
}

TEST_F(LocBatch, TheModelTakesTheIrradianceOfTheSquareUnderTheFirstInstanceAtTheFrameTime)
{
    // The first instance stands on square (1, 0) (tile 70, 5), the second on (0, 1).
    std::vector<LocBatchInstance> records = {Instance(1, 0, 70, 5, 0, 0, nullptr),
                                             Instance(2, 0, 5, 70, 0, 0, nullptr)};
    // Tile 70 is in the second square along x, as 70 / 64 = 1, so the first record reads tag 10
    // and the second would read tag 1. The order of the records decides which square lights the
    // whole model.
    batch = Build(records, std::make_shared<Model>());
    LocBatchEntity::s_clockMs = [] { return uint64_t(123456); };
    batch->Update(0, 5, Matrix4x4::Identity());
    // The clock is put back right after the update, ahead of the checks, so a failing check can't
    // leave it stopped for other tests.
    LocBatchEntity::s_clockMs = nullptr;
    EXPECT_EQ(batch->model->irradiance.terms[0][0], 10.0f);
    EXPECT_EQ(batch->model->irradiance.terms[0][1], 123456.0f);
    batch->OnRemove();
}

TEST_F(LocBatch, RandomSoundsFollowTheGameGeneratorAndNeverPickTheLastOfTwoIds)
{
    // The sound manager is a single shared instance and has to be there and started before Update
    // plays anything. The batch is dropped before it is destroyed at the end.
    SoundManager* manager = SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    ASSERT_TRUE(manager->StartAudio());
    batch = Build({});
    const int32_t ids[] = {11, 22};
    ASSERT_NO_FATAL_FAILURE(AddRandomSource(*batch, {ids[0], ids[1]}, 200, 300, 1, 2));

    constexpr int kFirings = 24;
    int status = -1;
    // The script gets the same seed, number of ids, number of firings and ranges as the batch, and
    // prints an index, a rate and an interval for each firing. The three are drawn from one
    // generator, so a draw too many or in another order would put every later line out of step.
    std::istringstream expected(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                     "/tests/loc_batch_sound_reference.py 12345 2 " +
                                                     std::to_string(kFirings) + " 200 300 1 2",
                                                 &status));
    ASSERT_EQ(status, 0);
    // The generator is shared, so its state is set last before the ticks start. A draw by anything
    // else in between would shift the whole sequence.
    SharedLcg30().state = 12345;
    std::set<int32_t> played;
    for (int tick = 1; tick <= kFirings; ++tick) {
        SCOPED_TRACE(tick);
        int index = -1, rate = -1, interval = -1;
        ASSERT_TRUE(expected >> index >> rate >> interval);
        batch->Update(0, tick, Matrix4x4::Identity());
        // This has to be an ASSERT, as the next line reads the first voice. An interval above 1
        // would leave the following tick silent and stop the test here.
        ASSERT_EQ(batch->ActiveVoices(), 1) << "one random sound a tick (interval 1)";
        const SoundVoice& voice = *batch->voices[0];
        EXPECT_EQ(voice.id, ids[index]);
        EXPECT_EQ(voice.rate, rate);
        EXPECT_EQ(voice.soundType, 2);
        EXPECT_EQ(batch->soundTimers[0], interval);
        played.insert(voice.id);
        // Stopping the sound empties the voices, so the first voice of the next tick is the one
        // played in that tick.
        batch->StopAllSounds();
    }
    EXPECT_EQ(played, (std::set<int32_t>{11})) << "the last of two ids never plays";
    batch->OnRemove();
    batch.reset();
    SoundManager::DestroyInstance();
}

// The id pick is ((count - 1) x sample) >> 15 with sample = the generator's next state >> 15,
// the state stepping x' = (x x 31415821 + 1) mod 2^30. Worked by hand from the seeds: 368164470
// steps to 2^30 - 1 (sample 32767, the top draw), 184082235 to 2^29 (16384), 720953147 to 0.
TEST_F(LocBatch, ARandomSoundsIdIsPickedAmongAllButTheLastId)
{
    SoundManager* manager = SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    ASSERT_TRUE(manager->StartAudio());
    struct Case {
        int32_t count;
        uint32_t seed;
        int32_t index;
    };
    // The table reaches the ends of the range. With the top sample 32767, three ids give 65534 >>
    // 15 = 1, just short of the last index 2. With 16384, four ids give 49152 >> 15 = 1 and five
    // give 65536 >> 15 = 2. One id gives 0 x sample, which is 0 for any seed.
    const Case cases[] = {
        {1, 368164470u, 0},  // one id: always it
        {2, 368164470u, 0},  // (1 x 32767) >> 15
        {3, 368164470u, 1},  // (2 x 32767) >> 15
        {4, 184082235u, 1},  // (3 x 16384) >> 15
        {5, 184082235u, 2},  // (4 x 16384) >> 15
        {3, 720953147u, 0},  // (2 x 0) >> 15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " ids, seed " << c.seed);
        batch = Build({});
        std::vector<int32_t> ids;
        // Ids start at 100, so id 100 + index shows which entry was picked and can't be taken for
        // the index itself.
        for (int32_t i = 0; i < c.count; ++i) ids.push_back(100 + i);
        ASSERT_NO_FATAL_FAILURE(AddRandomSource(*batch, ids, 256, 256, 5, 6));
        // The seed is worked out for a single step of the generator, so it is set right before
        // Update and the id has to be the first draw made there.
        SharedLcg30().state = c.seed;
        batch->Update(0, 1, Matrix4x4::Identity());
        ASSERT_EQ(batch->ActiveVoices(), 1);
        EXPECT_EQ(batch->voices[0]->id, 100 + c.index);
        batch->StopAllSounds();
        batch->OnRemove();
        batch.reset();
    }
    SoundManager::DestroyInstance();
}

}  // namespace
}  // namespace mrv
