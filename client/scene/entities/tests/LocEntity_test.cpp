// The scenery entity on a 3 x 3-square world with a real scene renderer: the node placement
// by shape and rotation against the reference script's evaluation, the footprint swap of odd
// rotations and the wait for ground that is not loaded yet.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/records/LocType.h"
#include "client/config/records/RecordLists.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/tests/FlatSquare.h"
#include "client/scene/entities/tests/LocCellTestSupport.h"
#include "core/container/SharedObjectPool.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// A square with the ground h(x, z) = 100 + x / 8 + z / 16 over world coordinates.
class LocGroundSquare final : public test::FlatSquare {
public:
    // A square is 64 tiles of 512 units, 32768 in all, so square (1, 1) begins at world position
    // (32768, 32768).
    LocGroundSquare(int32_t sx, int32_t sz) : originX(sx * 32768), originZ(sz * 32768) {}
    bool IsTileDataComplete(TileData) const override { return complete; }
    int32_t GetHeight(TileData, int32_t, int32_t lx, int32_t lz, int32_t, int32_t) const override
    {
        // The origin is added before the division so that the slope runs on unbroken across square
        // borders. One tile of 512 units raises the ground by 64 along x and by 32 along z.
        return 100 + (originX + lx) / 8 + (originZ + lz) / 16;
    }

    int32_t originX, originZ;
    // GetHeight answers whatever this flag says, so an entity that skipped the completeness check
    // would get a plausible height instead of waiting.
    bool complete = true;
};

// One row of the reference, with the fields in the order ReadPlacements extracts them. The
// orientation is an index into the test's two quaternions, not an angle.
struct PlacementCase {
    int32_t shape, rotation, offset, orientation;
    float x, y, z, qx, qy, qz, qw;
    int32_t sizeX, sizeZ;
};

// The reference lines of one kind, without their kind word.
std::vector<std::string> ReferenceLines(const std::string& kind)
{
    std::vector<std::string> out;
    // A file that cannot be opened gives an empty list rather than an error here; the callers
    // catch that by asserting the exact number of rows.
    std::ifstream in(MRV_LOC_REFERENCE);
    std::string line;
    while (std::getline(in, line)) {
        // Matches only at the start of the line. The space belongs to the match, so a longer word
        // that begins with the same letters is not taken for this kind.
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    }
    return out;
}

std::vector<PlacementCase> ReadPlacements()
{
    std::vector<PlacementCase> out;
    for (const std::string& line : ReferenceLines("place")) {
        std::istringstream fields(line);
        PlacementCase c{};
        fields >> c.shape >> c.rotation >> c.offset >> c.orientation >> c.x >> c.y >> c.z >> c.qx >> c.qy >> c.qz >>
            c.qw >> c.sizeX >> c.sizeZ;
        // A row with a missing or malformed number leaves the stream failed and is dropped, which
        // then shows as a wrong row count in the test.
        if (fields) out.push_back(c);
    }
    return out;
}

class LocEntityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::SuiteRenderDevice::Start(); }
    static void TearDownTestSuite() { test::SuiteRenderDevice::Stop(); }

    void SetUp() override
    {
        // The registry has to exist before the first SceneNode is made, and TearDown destroys it
        // last, after the world and the renderer.
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        // The definition list is a process-wide instance, so the old count is kept here and put
        // back in TearDown; otherwise later tests would see the value 1.
        published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        world = std::make_shared<EntityWorld>();
        world->SetGridBounds(0, 0, 2, 2);
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                auto square = std::make_shared<LocGroundSquare>(x, z);
                // Plain pointers, kept so that a test can switch the squares' completeness. The
                // world's cells hold the shared ownership, so these are valid only until TearDown
                // resets the world.
                squares.push_back(square.get());
                *world->MutableCell(x, z) = {square, ArchiveStatus::Ready};
                world->squaresInRange.push_back({x, z, 1});
            }
        }
        type = std::make_shared<LocType>(nullptr, 7);
        // Unequal sizes, so that an odd rotation gives a visibly different footprint: 2 x 3
        // becomes 3 x 2.
        type->sizeX = 2;
        type->sizeZ = 3;
        type->scale[0] = 1.5f;
        type->scale[2] = 0.5f;
        // The model offset moves the node; the build offset is the model's own and must not.
        type->offset2[0] = 10.0f;
        type->offset2[1] = 20.0f;
        type->offset2[2] = 30.0f;
        type->offset[0] = 400.0f;
        type->offset[1] = -800.0f;
        type->offset[2] = 1200.0f;
    }
    void TearDown() override
    {
        // The worker threads stop before the world and the renderer go, so that no job still runs
        // while they are being released.
        workers.Shutdown();
        world.reset();
        renderer.reset();
        RendererDefinitionList::Instance().publishedCount.store(published);
        SceneNodeRegistry::Destroy();
    }

    std::unique_ptr<LocEntity> Make(int32_t shape, int32_t rotation, const Quaternion& orientation)
    {
        LocShapeBlock transform;
        transform.shape = uint8_t(shape);
        transform.rotation = uint8_t(rotation);
        transform.transform = {{orientation.x, orientation.y, orientation.z, orientation.w},
                               {3.0f, 4.0f, 5.0f},
                               {2.0f, 1.0f, 0.5f}};
        // The tile is given twice, as (70, 75) in the world and as (6, 11) within its square: 70 -
        // 64 = 6 and 75 - 64 = 11, which is square (1, 1).
        auto loc = std::make_unique<LocEntity>(new SceneNode(0), world, 0, 7, transform, 0, 0, 70, 75, 6, 11);
        // The type is handed over directly, so the placement works from the fixture's LocType and
        // needs no loaded type list.
        loc->baseType = type;
        loc->wantedDetail = 0;
        return loc;
    }
    void Build(LocEntity& loc) { loc.BuildModel(renderer.get(), nullptr, workers, 0, nullptr); }

    std::unique_ptr<SceneRenderer> renderer;
    AssetWorkerPool workers{nullptr, nullptr, 2, 0, 256};
    std::shared_ptr<EntityWorld> world;
    std::vector<LocGroundSquare*> squares;
    std::shared_ptr<LocType> type;
    uint32_t published = 0;
};

TEST_F(LocEntityTest, PlacementFollowsShapeRotationAndFootprint)
{
    const std::vector<PlacementCase> cases = ReadPlacements();
    ASSERT_EQ(cases.size(), 48u);
    // The second orientation is a turn of 0.25 radians about the y axis, since a quaternion holds
    // the sine and cosine of half the angle.
    const Quaternion orientations[2] = {{0.0f, 0.0f, 0.0f, 1.0f},
                                        {0.0f, std::sin(0.125f), 0.0f, std::cos(0.125f)}};
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE("shape " + std::to_string(c.shape) + " rotation " + std::to_string(c.rotation) + " offset " +
                     std::to_string(c.offset) + " orientation " + std::to_string(c.orientation));
        std::unique_ptr<LocEntity> loc = Make(c.shape, c.rotation, orientations[c.orientation]);
        // Set before the build, because the node's position is worked out during it. A loc from
        // this constructor otherwise keeps the offset -1.
        loc->decorOffset = c.offset;
        Build(*loc);
        EXPECT_EQ(loc->GetSizeX(), c.sizeX);
        EXPECT_EQ(loc->GetSizeZ(), c.sizeZ);
        const Vector3& p = loc->Node()->GetPosition();
        EXPECT_NEAR(p.x, c.x, 1e-3);
        EXPECT_NEAR(p.y, c.y, 1e-3);
        EXPECT_NEAR(p.z, c.z, 1e-3);
        Quaternion q = loc->Node()->GetRotation();
        // A quaternion and its negative describe the same rotation, so the sign is aligned with
        // the reference before comparing. For an expected (0, 0, 0, 1) and a node at (0, 0, 0, -1)
        // the sum is -1 and the node's value is flipped. The y and w parts decide the sign, as
        // both input orientations turn about y alone.
        if (q.w * c.qw + q.y * c.qy < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
        EXPECT_NEAR(q.x, c.qx, 1e-3);
        EXPECT_NEAR(q.y, c.qy, 1e-3);
        EXPECT_NEAR(q.z, c.qz, 1e-3);
        EXPECT_NEAR(q.w, c.qw, 1e-3);
        const Vector3& s = loc->Node()->GetScale();
        // The scale is the placement's own 2, 1, 0.5. Were the type's 1.5 and 0.5 multiplied in, x
        // would be 3 and z 0.25.
        EXPECT_FLOAT_EQ(s.x, 2.0f);
        EXPECT_FLOAT_EQ(s.y, 1.0f);
        EXPECT_FLOAT_EQ(s.z, 0.5f);
    }
}

TEST_F(LocEntityTest, WaitsForGroundThatIsNotLoaded)
{
    for (LocGroundSquare* square : squares) square->complete = false;
    std::unique_ptr<LocEntity> loc = Make(0, 0, {});
    Build(*loc);
    // With the ground incomplete the height keeps its starting value -1 and the node is not moved,
    // which leaves the same entity free to try again on the next build.
    EXPECT_EQ(loc->groundHeight, -1);
    EXPECT_FLOAT_EQ(loc->Node()->GetPosition().y, 0.0f);
    for (LocGroundSquare* square : squares) square->complete = true;
    Build(*loc);
    // The footprint centre (71, 76.5): corners (71, 76) and (71, 77) at 100 + 4544 + 2432 and
    // 100 + 4544 + 2464.
    EXPECT_EQ(loc->groundHeight, (7076 * 2 + 7108 * 2) / 4);
    // The mean ground height 7092, plus 20 from the type's offset2 and 4 from the placement's
    // transform. The type's other offset of -800 does not enter.
    EXPECT_FLOAT_EQ(loc->Node()->GetPosition().y, float(7092 + 20 + 4));
}

TEST_F(LocEntityTest, NothingHappensWithoutAReadyRenderer)
{
    std::unique_ptr<LocEntity> loc = Make(0, 0, {});
    loc->BuildModel(nullptr, nullptr, workers, 0, nullptr);
    // The ground here is complete, so only the null renderer can be what stops the build before
    // the height and the active type are set.
    EXPECT_EQ(loc->groundHeight, -1);
    EXPECT_EQ(loc->GetActiveType(), nullptr);
}

using test::SetAnimations;

TEST(LocEntityAnimation, TheAmbientChoiceTriesTheActiveTypeThenTheBaseType)
{
    auto active = std::make_shared<LocType>(nullptr, 1);
    auto base = std::make_shared<LocType>(nullptr, 2);
    SetAnimations(*active, {{10, 100}, {11, 200}, {-1, 100}, {12, 300}});
    SetAnimations(*base, {{30, 50}, {31, 20000}});
    SceneNodeRegistry::Create();
    {
        LocEntity loc(new SceneNode(0), nullptr, 0, 2, LocShapeBlock{}, 0, 0, 0, 0, 0, 0);
        loc.baseType = base;
        loc.activeType = active;
        std::vector<int32_t> draws;
        size_t next = 0;
        // The source of random numbers is static and this function refers to local variables, so
        // it has to be cleared before they go out of scope. Draws beyond the prepared ones give 0.
        LocEntity::s_random = [&] { return next < draws.size() ? draws[next++] : 0; };
        const std::vector<std::string> lines = ReferenceLines("anim");
        ASSERT_EQ(lines.size(), 36u);
        for (const std::string& line : lines) {
            std::istringstream fields(line);
            int64_t first = 0, second = 0;
            int32_t chosen = 0;
            // Read as 64-bit values, because extraction into an int32_t fails for a number outside
            // its range; the narrowing happens afterwards.
            fields >> first >> second >> chosen;
            draws = {int32_t(first), int32_t(second)};
            next = 0;
            EXPECT_EQ(loc.ChooseAmbientAnimation(), chosen) << line;
        }
        // A single entry needs no draw.
        SetAnimations(*base, {{40, 1}});
        draws = {2147483647};
        next = 0;
        EXPECT_EQ(loc.ChooseAmbientAnimation(), 40);
        // The answer 40 is the base type's, so the one draw counted here was spent on the active
        // type's list before the choice moved on.
        EXPECT_EQ(next, 1u);
        LocEntity::s_random = nullptr;
    }
    SceneNodeRegistry::Destroy();
}

TEST(LocEntityPool, The1025thLiveLocComesFromTheHeapAndGoesBackThere)
{
    // In a plain build the pool hands out ordinary heap blocks, so nothing counts as pooled and
    // all 1025 locs count as heap.
    constexpr bool kPlain = SharedObjectPool<LocEntity>::kPlain;
    SceneNodeRegistry::Create();
    {
        SharedObjectPool<LocEntity>& pool = LocEntityPool();
        EXPECT_EQ(pool.Capacity(), 1024);
        std::vector<std::shared_ptr<LocEntity>> held;
        for (int32_t i = 0; i < 1024; ++i) {
            held.push_back(LocEntity::CreatePooled(new SceneNode(0), nullptr, 1, i, LocShapeBlock{}, 0, 0, i, 0, i, 0,
                                                   int8_t(-1), 4, 1));
        }
        EXPECT_EQ(pool.PooledLive(), kPlain ? 0 : 1024);
        std::shared_ptr<LocEntity> extra =
            LocEntity::CreatePooled(new SceneNode(0), nullptr, 2, 5000, LocShapeBlock{}, 0, 0, 3, 4, 3, 4, int8_t(2), 0, 0);
        EXPECT_EQ(pool.HeapLive(), kPlain ? 1025 : 1);
        EXPECT_EQ(extra->GetTypeId(), 5000);
        EXPECT_EQ(extra->supportLevel, 2);
        // A pooled loc starts with the add operation already applied, unlike one from the bare
        // constructor, which starts at kTileOpNone.
        EXPECT_EQ(extra->appliedTileOp, LocEntity::kTileOpAdd);
        // The entity's reference to itself is weak. A strong one would keep it alive after the
        // reset below and the heap count would not fall.
        EXPECT_EQ(extra->selfRef.lock(), extra);
        EXPECT_EQ(held[7]->decorOffset, 4);
        EXPECT_EQ(held[7]->decorFlag, 1);
        EXPECT_EQ(held[7]->supportLevel, -1);
        EXPECT_EQ(held[7]->kind, kEntityLoc);
        extra.reset();
        EXPECT_EQ(pool.HeapLive(), kPlain ? 1024 : 0);
        held.clear();
        EXPECT_EQ(pool.PooledLive(), 0);
        EXPECT_EQ(pool.HeapLive(), 0);
    }
    // The inner block has ended by now, so the entities and the pool checks are finished before
    // the registry goes away.
    SceneNodeRegistry::Destroy();
}

TEST(LocEntityPool, ConstructorsStartWithTheCommonValuesAndTakeAnimationRequests)
{
    SceneNodeRegistry::Create();
    {
        LocEntity loc(new SceneNode(0), nullptr, 0, 12, LocShapeBlock{}, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(loc.tier, LocEntity::kNoTier);
        EXPECT_EQ(loc.groundHeight, -1);
        EXPECT_EQ(loc.decorOffset, -1);
        EXPECT_EQ(loc.pendingTileOp, LocEntity::kTileOpAdd);
        EXPECT_EQ(loc.appliedTileOp, LocEntity::kTileOpNone);
        EXPECT_EQ(loc.shownTypeId, 12);
        EXPECT_EQ(loc.requestedAnimation, -1);
        EXPECT_TRUE(loc.AcceptsChange());
        loc.wantedDetail = 0;
        // Built and wanted detail are made equal, so no rebuild is due. The request then has to
        // make them differ, which shows as builtDetail becoming 1.
        loc.builtDetail = 0;
        loc.SetAnimation(55, 3, 100, 120);
        EXPECT_EQ(loc.requestedAnimation, 55);
        EXPECT_EQ(loc.animationDelay, 3);
        EXPECT_EQ(loc.animationStart1, 100);
        EXPECT_EQ(loc.animationStart2, 120);
        EXPECT_EQ(loc.builtDetail, 1) << "the build step runs again";
    }
    SceneNodeRegistry::Destroy();
}

}  // namespace
}  // namespace mrv
