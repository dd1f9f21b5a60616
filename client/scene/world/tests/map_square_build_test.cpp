// The square's build driver over scripted steps: pending layer records, placeholders, a complete
// square whose step lost its progress, removal of a square that built nothing, rebuilds, the
// default ambient terms and the square pool's heap fallback.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Runs a square's Build against scripted steps and checks the answer, the detail level left in
// builtDetail and the order in which the steps were asked. The overrides log their call and return
// what the fields hold, so a test changes a field between two builds to play out progress or its
// loss. Rig shares the steps object with its square, so edits through rig.steps reach the next
// Build. Answers are 0 for done, 1 for records pending, 2 for ground waiting or a complete square
// that lost progress, and 3 for steps still working. Construction, ambient terms, removal and
// pooling are checked without scripted steps.
struct ScriptedSteps : MapSquareBuildSteps {
    bool environment = true;
    const ArchiveStatus* records = ArchiveStatus::Ready;
    int32_t ground = 3;
    bool layer = true;
    bool lights = true;
    bool scenery = true;
    std::vector<std::string> calls;

    bool Environment(MapSquare&, const MapSquareBuildInput&) override
    {
        calls.push_back("environment");
        return environment;
    }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override
    {
        calls.push_back("records");
        return records;
    }
    int32_t Ground(MapSquare&, int32_t*, const MapSquareBuildInput&) override
    {
        calls.push_back("ground");
        return ground;
    }
    bool Layer(MapSquare&, const MapSquareBuildInput&) override
    {
        calls.push_back("layer");
        return layer;
    }
    // Unlike the other overrides this one also runs the base step, but only while the flag is
    // true. A false flag short-circuits, so the base step is skipped although the call is still
    // logged.
    bool Lights(MapSquare& square, const MapSquareBuildInput& input) override
    {
        calls.push_back("lights");
        return lights && MapSquareBuildSteps::Lights(square, input);
    }
    bool Scenery(MapSquare&, const MapSquareBuildInput&) override
    {
        calls.push_back("scenery");
        return scenery;
    }
};

// A square with scripted steps and a ground entity that has no scene node. Tests set wantedDetail
// themselves, since a new square starts with both its wanted and built detail at 6.
struct Rig {
    std::shared_ptr<ScriptedSteps> steps = std::make_shared<ScriptedSteps>();
    MapSquare square{nullptr, nullptr, 4, 7, nullptr};
    MapSquareBuildInput input;
    Rig()
    {
        square.SetBuildSteps(steps);
        square.newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
    }
};

TEST(MapSquareBuild, NewSquareState)
{
    auto chunks = std::make_shared<SquareChunkTemplate>();
    chunks->sourceSquares = {{1, 2}, {3, 4}, {5, 6}};
    MapSquare square(nullptr, nullptr, 4, 7, chunks);
    EXPECT_EQ(square.kind, kEntityMapSquare);
    EXPECT_EQ(square.level, -1);
    EXPECT_EQ(square.builtDetail, 6);
    EXPECT_EQ(square.wantedDetail, 6);
    EXPECT_FALSE(square.IsComplete());
    EXPECT_EQ(square.buildOption, 1);
    EXPECT_EQ(square.reevaluateCells, 1);
    EXPECT_EQ(square.layerRecordStatus, ArchiveStatus::Pending);
    // One loaded flag per source square, so the three pairs above give three zeros.
    EXPECT_EQ(square.sourceLoaded, (std::vector<uint8_t>{0, 0, 0}));
    // A lower bound, because a vector may reserve more than it was asked for.
    EXPECT_GE(square.lightValues.capacity(), 256u);
    EXPECT_EQ(square.referenceDirection.z, 1.0f);
    EXPECT_EQ(square.irradiance.EndTime(), 0u);
    // Without steps of its own nothing is loaded: the layer records stay pending.
    EXPECT_EQ(square.Build({}), 1);
}

TEST(MapSquareBuild, DefaultAmbientTermsMatchReference)
{
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/ambient_reference.py", &status));
    // Stops here if the reference script failed, so its output isn't compared as if it were
    // numbers.
    ASSERT_EQ(status, 0);
    MapSquare square(nullptr, nullptr, 0, 0, nullptr);
    const SHIrradianceTerms from = square.irradiance.From();
    const SHIrradianceTerms target = square.irradiance.Target();
    int read = 0;
    // The script prints the terms row by row, four values to a row: value 9 lands in terms[2][1].
    // Both ends of the blend are held to the same reference, so a new square starts with no change
    // under way.
    for (double want; out >> want; ++read) {
        const int t = read / 4, i = read % 4;
        // Guards the indexing below, as output beyond 28 values would run past the seventh row.
        ASSERT_LT(t, 7);
        EXPECT_NEAR(from.terms[t][i], want, 1e-6) << t << "." << i;
        EXPECT_NEAR(target.terms[t][i], want, 1e-6) << t << "." << i;
    }
    // Catches short or empty output, with which the loop would pass after few or no comparisons.
    EXPECT_EQ(read, 28);
    // Checks one term against constants written out here, independently of the script: about
    // 0.375229 - 0.007779 = 0.367451.
    EXPECT_NEAR(from.terms[0][3], 0.282076508 * 1.3302392 - 0.0788427815 * 0.09865848, 1e-6);
}

TEST(MapSquareBuild, PendingLayerRecordsAnswerOne)
{
    Rig rig;
    rig.steps->records = ArchiveStatus::Pending;
    rig.square.wantedDetail = 2;
    EXPECT_EQ(rig.square.Build(rig.input), 1);
    // The build stops at the pending records, so the ground, layer, lights and scenery steps are
    // not reached.
    EXPECT_EQ(rig.steps->calls, (std::vector<std::string>{"environment", "records"}));
    EXPECT_EQ(rig.square.Build(rig.input), 1);
    rig.steps->records = ArchiveStatus::Ready;
    rig.steps->calls.clear();
    rig.square.newestGround->wantedDetail = rig.square.newestGround->builtDetail;
    EXPECT_EQ(rig.square.Build(rig.input), 0);
    rig.steps->calls.clear();
    rig.square.Build(rig.input);  // records once ready are not asked again
    EXPECT_EQ(rig.steps->calls,
              (std::vector<std::string>{"environment", "ground", "layer", "lights", "scenery"}));
}

TEST(MapSquareBuild, GroundStepAnswers)
{
    struct Case {
        int32_t ground;
        int32_t want;
        int32_t stage;
    };
    // Ground 0 on a placeholder square and ground 3 both finish, moving builtDetail from 6 to the
    // wanted 3. Ground 2 is passed straight through as the answer and leaves builtDetail at 6.
    for (const Case c : {Case{0, 0, 3}, Case{2, 2, 6}, Case{3, 0, 3}}) {
        Rig rig;
        rig.square.placeholder = c.ground == 0;
        rig.steps->ground = c.ground;
        rig.square.wantedDetail = 3;
        EXPECT_EQ(rig.square.Build(rig.input), c.want) << c.ground;
        EXPECT_EQ(rig.square.builtDetail, c.stage) << c.ground;
    }
}

TEST(MapSquareBuild, LostProgressAnswersTwoThenThree)
{
    for (int32_t band : {2, 5}) {
        Rig rig;
        rig.square.wantedDetail = uint8_t(band);
        ASSERT_EQ(rig.square.Build(rig.input), 0);
        EXPECT_EQ(rig.square.builtDetail, band);
        EXPECT_TRUE(rig.square.IsComplete());
        rig.steps->scenery = false;  // the step lost its progress
        EXPECT_EQ(rig.square.Build(rig.input), 2);
        // Losing progress moves builtDetail one past the wanted level, 2 to 3 or 5 to 6. The
        // square then no longer counts as complete, which is why the following builds answer 3
        // instead of 2 again.
        EXPECT_EQ(rig.square.builtDetail, band + 1);
        EXPECT_EQ(rig.square.Build(rig.input), 3);
        EXPECT_EQ(rig.square.Build(rig.input), 3);
        rig.steps->scenery = true;
        EXPECT_EQ(rig.square.Build(rig.input), 0);
        EXPECT_EQ(rig.square.builtDetail, band);
    }
    // Wanted and built detail are equal, so the square starts out complete and the failing step
    // answers 2, yet builtDetail must not go to 7.
    Rig rig;  // band + 1 stops at 6
    rig.square.wantedDetail = 6;
    rig.square.builtDetail = 6;
    rig.steps->environment = false;
    EXPECT_EQ(rig.square.Build(rig.input), 2);
    EXPECT_EQ(rig.square.builtDetail, 6);
}

TEST(MapSquareBuild, UnreadyGroundOrMissingStepKeepsWorking)
{
    // Each round holds back exactly one thing: a step for 0 to 3, the ground entity's own detail
    // for 4. The square starts incomplete at 0 with 1 wanted, so the answer is 3, not 2, and
    // builtDetail stays put.
    for (int which = 0; which < 5; ++which) {
        Rig rig;
        rig.square.wantedDetail = 1;
        rig.square.builtDetail = 0;
        rig.steps->environment = which != 0;
        rig.steps->layer = which != 1;
        rig.steps->lights = which != 2;
        rig.steps->scenery = which != 3;
        if (which == 4) rig.square.newestGround->wantedDetail = 2;
        EXPECT_EQ(rig.square.Build(rig.input), 3) << which;
        EXPECT_EQ(rig.square.builtDetail, 0) << which;
    }
}

TEST(MapSquareBuild, RemoveAndRebuild)
{
    {
        // Removal must also work on a square that has built nothing, and it drops the reference to
        // the world.
        MapSquare square(nullptr, std::make_shared<EntityWorld>(), 0, 0, nullptr);
        square.OnRemove();
        EXPECT_EQ(square.builtDetail, 6);
        EXPECT_EQ(square.newestGround, nullptr);
        EXPECT_EQ(square.scene, nullptr);
    }
    // The registry is created before the first node and destroyed after the inner scope has ended,
    // so the square is gone by then.
    SceneNodeRegistry::Create();
    {
        auto* node = new SceneNode(8);
        MapSquare square(node, nullptr, 0, 0, nullptr);
        EXPECT_EQ(node->GetLocalBounds().max.x, 32768.0f);
        auto* groundNode = new SceneNode();
        node->AddChild(groundNode);
        square.newestGround = std::make_shared<MapSquareGeometryEntity>(groundNode, nullptr);
        auto* cellNode = new SceneNode();
        node->AddChild(cellNode);
        square.sceneryCells = {{nullptr, std::make_shared<SceneEntity>(cellNode, nullptr, kEntityLocManager, 0)}};
        square.placements.push_back(LocPlacementPool().Create());
        // Set away from the values a rebuild restores, so that the checks below can see the reset.
        square.builtDetail = 2;
        square.completionReported = true;

        // A weak pointer, since a strong one would keep the ground alive and the expired check
        // after OnRemove could not pass.
        std::weak_ptr<MapSquareGeometryEntity> ground = square.newestGround;
        square.PrepareRebuild(0);
        EXPECT_EQ(square.buildOption, 0);
        EXPECT_EQ(square.builtDetail, 6);
        EXPECT_FALSE(square.completionReported);
        EXPECT_EQ(square.newestGround, nullptr);
        // The rebuild hands the old ground over to previousGround instead of releasing it. It
        // stays alive until OnRemove lets it go.
        EXPECT_EQ(square.previousGround, ground.lock());

        square.OnRemove();
        EXPECT_TRUE(ground.expired());
        EXPECT_EQ(node->ChildCount(), 0u);
        EXPECT_TRUE(square.sceneryCells.empty());
        EXPECT_TRUE(square.placements.empty());
    }
    SceneNodeRegistry::Destroy();
}

TEST(MapSquareBuild, PoolFallsBackToTheHeapAt33)
{
    if (SharedObjectPool<MapSquare>::kPlain) GTEST_SKIP() << "plain pools hand out heap objects only";
    auto& pool = MapSquare::Pool();
    std::vector<std::shared_ptr<MapSquare>> squares;
    // Takes 32 pool slots and keeps them in the vector, so the next Create finds none free. The
    // exact counts rely on no other square being alive.
    for (int i = 0; i < 32; ++i) squares.push_back(MapSquare::Create(nullptr, nullptr, i, 0, nullptr));
    EXPECT_EQ(pool.PooledLive(), 32);
    auto extra = MapSquare::Create(nullptr, nullptr, 32, 0, nullptr);
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    // Releasing the heap square lowers only the heap count and leaves the 32 pooled ones
    // untouched.
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), 32);
    squares.clear();
    EXPECT_EQ(pool.PooledLive(), 0);
}

}  // namespace
}  // namespace mrv
