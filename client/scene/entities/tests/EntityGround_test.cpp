// Ground and tile queries on a 3 x 3-square world: render levels over a bridge tile, ground
// heights and offsets, the ground lookup across a square edge, alignment to the ground and
// tile counts split over neighbouring squares.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {
namespace {

using Rect = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;  // level, x, z, width, length

// A square of the fixture: planar heights h = slope * world x, one optional bridge tile, and
// the tile rectangles (clipped to the square) its counters received.
class FixtureSquare final : public SquareGround {
public:
    // World x runs 32768 units per square, which is 64 tiles of 512 units, so square column 1
    // starts at 32768 and column 2 at 65536.
    FixtureSquare(int32_t sx, float s) : originX(sx * 32768), slope(s) {}
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) const override
    {
        // Tile coordinates are local to the square, so 64 is already out of range and belongs to
        // the next square.
        if (level < 0 || level > 3 || x < 0 || x > 63 || z < 0 || z > 63) return -1;
        // The bridge bit sits on level 1, while the tests ask for the render level of an entity on
        // level 0 beneath it.
        return level == 1 && x == bridgeX && z == bridgeZ ? 0x2 : 0;
    }
    bool HasTileData(TileData which) const override { return which == kCurrent ? hasCurrent : hasNext; }
    bool IsTileDataComplete(TileData which) const override
    {
        return which == kCurrent ? currentComplete : nextComplete;
    }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t lx, int32_t, int32_t, int32_t) const override
    {
        // The height depends on world x alone, not on z or level, so neighbouring squares meet
        // without a step. With slope 1/8, world x 40000 gives 5000.
        return int32_t(slope * float(originX + lx));
    }
    // Index 0 alone has an entry, and it is the same object for current and next tile data, so
    // tests can recognise the square by its address.
    const TileDataEntry* GetEntry(TileData, int32_t index) const override { return index == 0 ? &entry : nullptr; }
    void AddTileCounts(int32_t level, int32_t x, int32_t z, int32_t w, int32_t l, int32_t, int32_t) override
    {
        // The far edges are clipped to 64: x 60 with width 8 ends at 64 instead of 68, and the
        // stored width is 4.
        const int32_t x1 = x + w > 64 ? 64 : x + w, z1 = z + l > 64 ? 64 : z + l;
        added.emplace_back(level, x, z, x1 - x, z1 - z);
    }
    void SubtractTileCounts(int32_t level, int32_t x, int32_t z, int32_t w, int32_t l, int32_t a, int32_t b) override
    {
        // Borrows the clipping of AddTileCounts, then moves the new record across. The copy must
        // come before pop_back, which leaves `added` as it was before the call.
        AddTileCounts(level, x, z, w, l, a, b);
        subtracted.push_back(added.back());
        added.pop_back();
    }

    int32_t originX;
    float slope;
    // -1 means no bridge: GetTileFlags rejects negative coordinates before it compares them, so no
    // tile can match.
    int32_t bridgeX = -1, bridgeZ = -1;
    bool hasCurrent = true, currentComplete = true, hasNext = false, nextComplete = false;
    TileDataEntry entry;
    std::vector<Rect> added, subtracted;
};

class EntityGroundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is created before Build makes the first SceneNode, and TearDown destroys it
        // after the entity and the world have been released.
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
        // The bounds are inclusive, so 0 to 2 on both axes matches the 3 x 3 loops in Build.
        world->SetGridBounds(0, 0, 2, 2);
        Build(0.0f);
    }
    void TearDown() override
    {
        entity.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    // Tests call this again to change the slope. It replaces the squares and the entity, so
    // positions, flags and pointers set or taken earlier do not carry over.
    void Build(float slope)
    {
        // Without the clear, a second Build would leave 18 range entries, two for each square.
        world->squaresInRange.clear();
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                auto square = std::make_shared<FixtureSquare>(x, slope);
                // The array is indexed [z][x], whereas MutableCell takes (x, z). The pointer does
                // not own the square and is valid only while the square is held elsewhere, as in
                // its cell.
                squares[z][x] = square.get();
                *world->MutableCell(x, z) = {square, ArchiveStatus::Ready};
                // The square (2, 2) is pushed last, which GroundHeightStatusByTileData relies on
                // when it changes back().
                world->squaresInRange.push_back({x, z, 1});
            }
        }
        squares[1][1]->bridgeX = 10;
        squares[1][1]->bridgeZ = 20;
        entity = std::make_unique<SceneEntity>(new SceneNode(0), world, kEntityLoc, 0);
    }

    std::shared_ptr<EntityWorld> world;
    FixtureSquare* squares[3][3] = {};
    std::unique_ptr<SceneEntity> entity;
};

TEST_F(EntityGroundTest, RenderLevelIsOneHigherOverABridgeTile)
{
    // The bridge is at local tile (10, 20) of square (1, 1), hence world tile (74, 84). The added
    // 100 and 3 units stay inside that 512-unit tile.
    const int32_t bridgeX = (64 + 10) * 512 + 100, bridgeZ = (64 + 20) * 512 + 3;
    EXPECT_EQ(world->GetBridgeFlag(74, 84), 1);
    EXPECT_EQ(entity->GetRenderLevelAt(bridgeX, bridgeZ), 1);
    EXPECT_EQ(entity->GetRenderLevelAt(bridgeX + 512, bridgeZ), 0);
    // This can destroy the fixture square, so squares[1][1] must not be used from here on.
    world->MutableCell(1, 1)->square.reset();
    EXPECT_EQ(entity->GetRenderLevelAt(bridgeX, bridgeZ), 0) << "square not loaded";
    EXPECT_EQ(entity->GetRenderLevelAt(5 * 32768, 0), 0) << "outside the grid";
    EXPECT_EQ(world->GetSquareCell(-1, 0).status, nullptr);
    EXPECT_EQ(world->GetSquareCell(3, 0).status, nullptr);
}

TEST_F(EntityGroundTest, GroundOffsetOfAnEntityOnTheGroundIsZero)
{
    // Build makes a new entity, so the position has to be set after it. At x 40000 the ground is
    // 40000 / 8 = 5000, exactly the y given below.
    Build(1.0f / 8.0f);
    entity->SetPosition(40000.0f, 5000.0f, 40000.0f);
    const GroundHeight under = entity->GetGroundHeightNear(0.0f, 0.0f, 0);
    EXPECT_EQ(under.status, ArchiveStatus::Ready);
    EXPECT_FLOAT_EQ(under.height, 5000.0f);
    EXPECT_FLOAT_EQ(entity->GetGroundOffset(0.0f, 0.0f, 0), 0.0f);
    // 800 units further east the ground is 40800 / 8 = 5100, which is 100 above the entity's own
    // y.
    EXPECT_FLOAT_EQ(entity->GetGroundOffset(800.0f, 0.0f, 0), 100.0f);
    SceneEntity outside(new SceneNode(0), nullptr, kEntityLoc, 0);
    EXPECT_EQ(outside.GetGroundHeightAt({1.0f, 0.0f, 1.0f}, 0).status, nullptr);
    EXPECT_FLOAT_EQ(outside.GetGroundHeightAt({1.0f, 0.0f, 1.0f}, 0).height, -1.0f);
}

TEST_F(EntityGroundTest, GroundHeightStatusByTileData)
{
    FixtureSquare& s = *squares[0][0];
    struct Case {
        bool currentComplete, hasNext, nextComplete;
        const ArchiveStatus* status;
    };
    // Complete current data is enough; incomplete current data gives way to complete next data;
    // with neither complete the height is still to come.
    for (const Case c : {Case{true, false, false, ArchiveStatus::Ready}, Case{false, true, true, ArchiveStatus::Ready},
                         Case{false, true, false, ArchiveStatus::Pending}}) {
        s.currentComplete = c.currentComplete;
        s.hasNext = c.hasNext;
        s.nextComplete = c.nextComplete;
        EXPECT_EQ(GetGroundHeightAt(world.get(), 0, 1000, 1000, 1, 0).status, c.status);
    }
    EXPECT_EQ(GetGroundHeightAt(world.get(), 0, 4 * 32768, 0, 1, 0).height, 0) << "outside the grid";
    // The last entry is square (2, 2), where the next query falls. Its cell is still Ready and
    // filled, so the range entry alone turns the answer into Missing.
    world->squaresInRange.back().value = SquareInRange::kNotLoaded;
    const GroundHeightResult notLoaded = GetGroundHeightAt(world.get(), 0, 2 * 32768 + 5, 2 * 32768 + 5, 1, 0);
    EXPECT_EQ(notLoaded.status, ArchiveStatus::Missing);
    EXPECT_EQ(notLoaded.height, -1);
}

// A slot without its square: given up (as the scene leaves a square that left its window) it
// has no height to come; still loading, it has.
TEST_F(EntityGroundTest, GroundHeightOfASlotWithoutItsSquare)
{
    struct Case {
        const ArchiveStatus* slot;
        const ArchiveStatus* expected;
    };
    for (const Case c : {Case{ArchiveStatus::Missing, ArchiveStatus::Missing},
                         Case{ArchiveStatus::Pending, ArchiveStatus::Pending}}) {
        *world->MutableCell(1, 1) = {nullptr, c.slot};
        // The point lies in square (1, 1), which is still listed in range as loaded, so the result
        // follows the status of the cell.
        const GroundHeightResult result = GetGroundHeightAt(world.get(), 0, 32768 + 5000, 32768 + 5000, 1, 0);
        EXPECT_EQ(result.status, c.expected) << "slot " << c.slot->value;
        EXPECT_EQ(result.height, -1);
    }
}

TEST_F(EntityGroundTest, GroundLookupOnAnEdgeMovesToTheNeighbour)
{
    // With neither current nor next data here, a point on the edge is looked up in the square
    // beyond it.
    squares[1][1]->hasCurrent = false;
    // Local x 0 of square 1 and local x 0x8000 of square 0 are the same world x, 32768; z is not
    // touched.
    const GroundSquare west = world->ResolveGroundSquare(1, 1, 0, 100);
    EXPECT_TRUE(west.success);
    EXPECT_EQ(west.squareX, 0);
    EXPECT_EQ(west.squareZ, 1);
    EXPECT_EQ(west.localX, 0x8000);
    EXPECT_EQ(west.localZ, 100);
    // Five units in from the edge there is no neighbour to move to, so the point stays, and the
    // lookup succeeds even without tile data.
    const GroundSquare inside = world->ResolveGroundSquare(1, 1, 5, 100);
    EXPECT_TRUE(inside.success);
    EXPECT_EQ(inside.squareX, 1);
    *world->MutableCell(0, 1) = {nullptr, ArchiveStatus::Pending};
    EXPECT_FALSE(world->ResolveGroundSquare(1, 1, 0, 100).success) << "listed in range without a square";
    *world->MutableCell(0, 1) = {nullptr, ArchiveStatus::Missing};
    const GroundSquare missing = world->ResolveGroundSquare(1, 1, 0, 100);
    EXPECT_TRUE(missing.success);
    EXPECT_EQ(missing.squareX, 1) << "a Missing neighbour leaves the point where it is";
    EXPECT_TRUE(world->ResolveGroundSquare(7, 7, 0, 0).success) << "outside the grid";
}

TEST_F(EntityGroundTest, AlignToGroundFollowsTheSlope)
{
    const AABB box({0.0f, 0.0f, 0.0f}, {512.0f, 100.0f, 512.0f});
    Matrix4x4 flat = Matrix4x4::Identity();
    flat.SetRow(3, {40000.0f, 0.0f, 40000.0f, 1.0f});
    // Level ground gives equal corner heights, so the axes must come out as the identity and the
    // translation must survive.
    ASSERT_TRUE(AlignToGround(world.get(), 0, box, flat, 0));
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(flat(r, c), identity[r][c]) << r << c;
    EXPECT_FLOAT_EQ(flat(3, 0), 40000.0f);

    // h = x / 8: corners (40000, 5000, 40000), (40000, 5000, 40512), (40512, 5064, 40000);
    // the rows as Python computed them with normalised differences and their cross product.
    Build(1.0f / 8.0f);
    Matrix4x4 slope = Matrix4x4::Identity();
    slope.SetRow(3, {40000.0f, 0.0f, 40000.0f, 1.0f});
    ASSERT_TRUE(AlignToGround(world.get(), 0, box, slope, 0));
    // The x edge rises 64 over 512 and has length 515.98, so row 0 is 512 / 515.98 = 0.992 and 64
    // / 515.98 = 0.124. Row 1 is perpendicular to it, and row 2 stays level because z has no
    // slope.
    const float expected[3][3] = {{0.9922778767f, 0.1240347346f, 0.0f},
                                  {-0.1240347346f, 0.9922778767f, 0.0f},
                                  {0.0f, 0.0f, 1.0f}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(slope(r, c), expected[r][c], 1e-6f) << r << c;
        EXPECT_FLOAT_EQ(slope(r, 3), 0.0f);
    }

    // All sampled corners lie in square (1, 1), so making its data incomplete leaves the alignment
    // without heights. The pointer is the one the second Build stored.
    squares[1][1]->currentComplete = false;
    Matrix4x4 pending = Matrix4x4::Identity();
    pending.SetRow(3, {40000.0f, 0.0f, 40000.0f, 1.0f});
    EXPECT_FALSE(AlignToGround(world.get(), 0, box, pending, 0));
    EXPECT_FLOAT_EQ(pending(0, 0), 1.0f) << "unchanged while the ground is pending";
}

TEST_F(EntityGroundTest, TileCountsSplitOverNeighbouringSquares)
{
    // Tiles 60 to 67 cross the border at 64: four stay in square 0 and four start at local x 0 of
    // square 1.
    world->AddTileCounts(0, 60, 10, 8, 2, 1, 0);
    EXPECT_EQ(squares[0][0]->added, (std::vector<Rect>{{0, 60, 10, 4, 2}}));
    EXPECT_EQ(squares[0][1]->added, (std::vector<Rect>{{0, 0, 10, 4, 2}}));
    EXPECT_TRUE(squares[1][0]->added.empty());

    // Rows 63 and 64 now cross the z border as well, so one rectangle becomes four, each 4 x 1.
    world->AddTileCounts(0, 60, 63, 8, 2, 1, 0);
    EXPECT_EQ(squares[0][0]->added.back(), Rect(0, 60, 63, 4, 1));
    EXPECT_EQ(squares[0][1]->added.back(), Rect(0, 0, 63, 4, 1));
    EXPECT_EQ(squares[1][0]->added, (std::vector<Rect>{{0, 60, 0, 4, 1}}));
    EXPECT_EQ(squares[1][1]->added, (std::vector<Rect>{{0, 0, 0, 4, 1}})) << "the diagonal square";

    // World tile 188 is local tile 60 of square 2, the last column, so the other four tiles would
    // fall in square 3.
    world->SubtractTileCounts(2, 128 + 60, 10, 8, 2, 1, 0);
    EXPECT_EQ(squares[0][2]->subtracted, (std::vector<Rect>{{2, 60, 10, 4, 2}}));
    EXPECT_EQ(squares[0][2]->added.size(), 0u) << "the overflow past the grid's east edge is dropped";

    // This square already holds two rectangles from the calls above, and the count must stay at 2.
    squares[0][1]->hasCurrent = false;
    world->AddTileCounts(0, 60, 10, 8, 2, 1, 0);
    EXPECT_EQ(squares[0][1]->added.size(), 2u) << "a square without tile data gets nothing";
    world->AddTileCounts(0, 64 * 5, 0, 8, 2, 1, 0);
    EXPECT_EQ(squares[0][0]->added.size(), 3u) << "outside the grid: nothing";
}

TEST_F(EntityGroundTest, TileDataEntryFromCurrentThenNextTileData)
{
    // Tile 70 is local tile 6 of square 1. Addresses are compared because the entries of the
    // squares hold equal contents.
    EXPECT_EQ(&world->GetTileDataEntry(0, 70, 70), &squares[1][1]->entry);
    squares[1][1]->currentComplete = false;
    EXPECT_NE(&world->GetTileDataEntry(0, 70, 70), &squares[1][1]->entry) << "nothing complete";
    // Current data is still present but incomplete, so the entry now has to come through the next
    // data.
    squares[1][1]->hasNext = squares[1][1]->nextComplete = true;
    EXPECT_EQ(&world->GetTileDataEntry(0, 70, 70), &squares[1][1]->entry);
    EXPECT_EQ(&world->GetTileDataEntry(0, 9999, 70), &world->GetTileDataEntry(1, 70, 70)) << "the empty entry";
}

}  // namespace
}  // namespace mrv
