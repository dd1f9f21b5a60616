// Map squares whose files are broken, over the standard world with one file damaged per content
// set (tools/contentpack/world/bad_squares.py, packed by mrv_contentpack): file 5 of (51, 50) cut
// inside its level block, file 0 of (49, 50) ending inside its placement, file 6 of (50, 49) 150
// bytes long. Each bad file is logged once with archive 5, its group and the file, and the
// square goes on: no ground, the ground without those placements, the default environment; the
// other squares of the set, and the other sources of a square made of chunks, keep their files.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/content/ArchiveStore.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareEnvironmentRecord.h"
#include "client/scene/world/SquareFiles.h"
#include "client/scene/world/WorldPools.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "core/tests/LogCapture.h"

namespace mrv {
namespace {

using test::kSquare;
const std::string kBadSets = MRV_CONTENT_BAD_SQUARES_DIR;

uint32_t GroupOf(int32_t x, int32_t z) { return uint32_t(x) | uint32_t(z) << 7; }

// Lines of the log text that begin with the archive, group and file.
int LinesNaming(const std::string& log, int32_t x, int32_t z, int32_t file)
{
    const std::string prefix =
        "Archive 5 group " + std::to_string(GroupOf(x, z)) + " file " + std::to_string(file) + ": ";
    int count = 0;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++count;
    return count;
}
int LinesOfArchive5(const std::string& log)
{
    int count = 0;
    for (size_t at = log.find("Archive 5 group "); at != std::string::npos; at = log.find("Archive 5 group ", at + 1)) {
        ++count;
    }
    return count;
}

// A template over the given sources whose level-0 chunk (cx, cz) copies chunk (cx, cz) of the
// source the cell names; cells not listed stay empty.
struct TemplateCell {
    int32_t cx, cz, source;
};
std::shared_ptr<SquareChunkTemplate> TemplateOf(const std::vector<std::pair<int32_t, int32_t>>& sources,
                                                const std::vector<TemplateCell>& cells)
{
    auto grid = std::make_shared<SquareChunkTemplate>();
    grid->sourceSquares = sources;
    for (const TemplateCell& c : cells) {
        const auto [sx, sz] = sources[size_t(c.source)];
        *grid->CellAt(0, c.cx, c.cz) = SquareChunkCell{0, sx * 8 + c.cx, sz * 8 + c.cz, 0, c.source};
    }
    return grid;
}

// The ground and environment steps over one set served into a real store.
class BadSquareFiles : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        squares.clear();
        pool.reset();
        renderer.reset();
        harness.reset();
        SceneNodeRegistry::Destroy();
    }
    void Serve(const std::string& set, const std::vector<std::string>& switches = {})
    {
        ASSERT_TRUE(server.Start(switches, set));
        harness = std::make_unique<test::StoreWithWorker>(server);
        const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
        ASSERT_NE(archive, nullptr);
        ASSERT_TRUE(harness->TickUntil([&] {
            if (harness->store->IsIndexReady(*archive)) return true;
            harness->store->RequestIndex(archive->number, *archive);
            return false;
        }));
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        // No store of its own: the jobs only wait in the pool's list.
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        input.store = harness->store.get();
        input.renderer = renderer.get();
        input.workers = pool.get();
    }
    MapSquare& Square(int32_t x, int32_t z, std::shared_ptr<SquareChunkTemplate> chunks = nullptr)
    {
        auto* node = new SceneNode(8);
        node->SetPosition({float(x) * kSquare, 0.0f, float(z) * kSquare});
        squares.push_back(std::make_unique<MapSquare>(node, nullptr, x, z, std::move(chunks)));
        return *squares.back();
    }
    // Ground steps until the square has a job or a ready ground; the step's last answer.
    int32_t GroundUntilSettled(MapSquare& square, int* calls = nullptr)
    {
        int32_t answer = 0;
        int n = 0;
        EXPECT_TRUE(harness->TickUntil([&] {
            int32_t band = 0;
            answer = square.BuildGround(&band, input);
            ++n;
            return answer == 3 || (square.newestGround && square.newestGround->pendingBuild);
        }));
        if (calls != nullptr) *calls = n;
        return answer;
    }
    int32_t EnvironmentUntilReady(MapSquare& square)
    {
        int calls = 0;
        EXPECT_TRUE(harness->TickUntil([&] {
            ++calls;
            return square.LoadEnvironment(*harness->store) == 1;
        }));
        return calls;
    }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    std::vector<std::unique_ptr<MapSquare>> squares;
    MapSquareBuildInput input;
};

TEST_F(BadSquareFiles, ACutGroundFileIsLoggedOnceAndItsSquareIsReadyWithoutGround)
{
    ASSERT_NO_FATAL_FAILURE(Serve(kBadSets + "/cut-ground"));
    test::LogCapture capture;
    MapSquare& cut = Square(51, 50);
    EXPECT_EQ(GroundUntilSettled(cut), 3);
    // Asked again, as the scene does every tick: nothing is read or logged again.
    for (int i = 0; i < 5; ++i) {
        int32_t band = 0;
        EXPECT_EQ(cut.BuildGround(&band, input), 3);
    }
    const MapSquareGeometryEntity& ground = *cut.newestGround;
    EXPECT_TRUE(ground.IsReady());
    EXPECT_EQ(ground.pendingBuild, nullptr) << "no job for a bad file";
    EXPECT_TRUE(ground.levelRenderables.empty());
    EXPECT_EQ(pool->PendingCount(), 0u);

    // The neighbours' files are whole: each gets its job.
    for (const auto& [x, z] : std::vector<std::pair<int32_t, int32_t>>{{50, 50}, {51, 49}, {51, 51}}) {
        MapSquare& whole = Square(x, z);
        EXPECT_EQ(GroundUntilSettled(whole), 2) << x << ", " << z;
        EXPECT_NE(whole.newestGround->pendingBuild, nullptr) << x << ", " << z;
    }
    const std::string log = capture.Take();
    EXPECT_EQ(LinesNaming(log, 51, 50, 5), 1) << log;
    EXPECT_EQ(LinesOfArchive5(log), 1) << log;
    EXPECT_NE(log.find("Archive 5 group 6451 file 5: ground file of 13068 bytes ends inside a level block; the "
                       "square has no ground"),
              std::string::npos)
        << log;
}

TEST_F(BadSquareFiles, AWholeGroundFileOfTheSameSquareGetsItsJob)
{
    // The same square in the standard set: the check lets the file through.
    ASSERT_NO_FATAL_FAILURE(Serve(MRV_CONTENT_STANDARD_DIR));
    test::LogCapture capture;
    MapSquare& square = Square(51, 50);
    EXPECT_EQ(GroundUntilSettled(square), 2);
    EXPECT_NE(square.newestGround->pendingBuild, nullptr);
    EXPECT_EQ(LinesOfArchive5(capture.Take()), 0);
}

TEST_F(BadSquareFiles, ACutSourceOfAChunkSquareIsLoggedOnceAndTheJobBuildsTheRest)
{
    ASSERT_NO_FATAL_FAILURE(Serve(kBadSets + "/cut-ground"));
    test::LogCapture capture;
    // Asked until its job is made and three times more: each source file is walked once, the
    // cut one logged once, and the job still made from both.
    MapSquare& square = Square(60, 60, TemplateOf({{51, 50}, {50, 50}}, {{0, 0, 0}, {1, 0, 1}}));
    int calls = 0;
    EXPECT_EQ(GroundUntilSettled(square, &calls), 2);
    EXPECT_NE(square.newestGround->pendingBuild, nullptr);
    for (int i = 0; i < 3; ++i) {
        int32_t band = 0;
        (void)square.BuildGround(&band, input);
    }
    const std::string log = capture.Take();
    EXPECT_EQ(LinesNaming(log, 51, 50, 5), 1) << log << calls << " calls";
    EXPECT_EQ(LinesOfArchive5(log), 1) << log;
    EXPECT_NE(log.find("ends inside a level block; the zones taken from it keep the tiles read"), std::string::npos)
        << log;
}

TEST_F(BadSquareFiles, AShortEnvironmentFileIsLoggedOnceAndTheSquareTakesTheDefault)
{
    ASSERT_NO_FATAL_FAILURE(Serve(kBadSets + "/short-environment"));
    test::LogCapture capture;
    MapSquare& plain = Square(50, 49);
    EnvironmentUntilReady(plain);
    EXPECT_EQ(plain.newestEnvironment->squareEnvironment, DefaultEnvironmentParameters());
    // A neighbour keeps its own record.
    MapSquare& neighbour = Square(50, 50);
    EnvironmentUntilReady(neighbour);
    ASSERT_TRUE(neighbour.newestEnvironment->squareEnvironment);
    EXPECT_NE(neighbour.newestEnvironment->squareEnvironment, DefaultEnvironmentParameters());
    if (!SharedObjectPool<EnvironmentParameters>::kPlain) {
        EXPECT_TRUE(EnvironmentParametersPool().InPool(neighbour.newestEnvironment->squareEnvironment.get()));
    }
    const std::string plainLog = capture.Take();
    EXPECT_EQ(LinesNaming(plainLog, 50, 49, 6), 1) << plainLog;
    EXPECT_EQ(LinesOfArchive5(plainLog), 1) << plainLog;
    EXPECT_NE(plainLog.find("Archive 5 group 6322 file 6: environment file of 150 bytes is shorter than 199; "
                            "defaults used"),
              std::string::npos)
        << plainLog;
}

TEST_F(BadSquareFiles, AShortSourceEnvironmentIsReadOnceWhileAnotherSourceIsHeldBack)
{
    // (49, 49)'s group held back: the chunk square asks many times before it is released.
    const std::string held = "5/" + std::to_string(GroupOf(49, 49));
    ASSERT_NO_FATAL_FAILURE(Serve(kBadSets + "/short-environment", {"--hold", held}));
    test::LogCapture capture;
    MapSquare& square = Square(60, 60, TemplateOf({{50, 49}, {49, 49}}, {{0, 0, 0}, {1, 0, 1}}));
    ASSERT_TRUE(harness->TickUntil([&] {
        EXPECT_EQ(square.LoadEnvironment(*harness->store), 0);
        return server.Has("fault hold " + held);
    }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(square.LoadEnvironment(*harness->store), 0);
        harness->Tick();
    }
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    const int calls = 50 + EnvironmentUntilReady(square);
    const auto& table = *square.newestEnvironment->zoneTable;
    EXPECT_EQ(table[0][0][0], DefaultEnvironmentParameters()) << "the short source's chunk";
    ASSERT_TRUE(table[0][1][0]);
    EXPECT_NE(table[0][1][0], DefaultEnvironmentParameters()) << "the whole source's chunk";
    const std::string log = capture.Take();
    EXPECT_EQ(LinesNaming(log, 50, 49, 6), 1) << log << calls << " calls";
}

// The scenery step with the served definitions.
class BadPlacementFile : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        if (square) square->OnRemove();
        square.reset();
        scene.reset();
        served.reset();
        SceneNodeRegistry::Destroy();
    }
    bool Start(const std::string& set)
    {
        served = std::make_unique<test::ServedDefinitions>();
        if (!served->Start(set)) return false;
        const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
        if (archive == nullptr) return false;
        return served->store->TickUntil([&] {
            served->manager->Update();
            if (!served->store->store->IsIndexReady(*archive)) {
                served->store->store->RequestIndex(archive->number, *archive);
                return false;
            }
            return served->manager->IsLoadingComplete() && served->manager->Locs() != nullptr;
        });
    }
    // A square with a ready flat ground in a scene of its own.
    void MakeSquare(int32_t x, int32_t z, std::shared_ptr<SquareChunkTemplate> chunks = nullptr)
    {
        scene = std::make_shared<WorldScene>();
        scene->allSquaresReady = true;
        scene->SetGridBounds(x, z, x, z);
        auto* node = new SceneNode(8);
        node->SetPosition({x * kSquare, 0.0f, z * kSquare});
        square = std::make_shared<MapSquare>(node, scene, x, z, std::move(chunks));
        node->SetOwner(square.get());
        square->wantedDetail = 0;
        auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        TileByteGrid flat(66, std::vector<uint8_t>(66, 0));
        for (int i = 0; i < 4; ++i) ground->tileFlags.push_back(std::make_shared<TileByteGrid>(flat));
        ground->wantedDetail = 0;
        ground->builtDetail = 0;
        square->newestGround = ground;
        scene->MutableCell(x, z)->square = square;
    }
    MapSquareBuildInput Input() const
    {
        MapSquareBuildInput input;
        input.store = served->store->store.get();
        input.definitions = served->manager.get();
        input.camera = {square->squareX * kSquare + 1000.0f, 100.0f, square->squareZ * kSquare + 1000.0f};
        input.sceneryBands.limits = {16384, 32768, 49152, 65536, 65536};
        input.sceneryBands.forcedBand = 4;
        return input;
    }
    bool Distribute(const MapSquareBuildInput& input)
    {
        return served->store->TickUntil([&] {
            (void)square->BuildScenery(input);
            return square->sceneryDistributed;
        });
    }
    // (loc id, local tile x, z) of the square's placements.
    std::vector<std::array<int32_t, 3>> Placements() const
    {
        std::vector<std::array<int32_t, 3>> out;
        for (const auto& p : square->placements) out.push_back({p->locId, p->tileX, p->tileZ});
        return out;
    }

    std::unique_ptr<test::ServedDefinitions> served;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
};

using Placed = std::array<int32_t, 3>;

TEST_F(BadPlacementFile, APlacementPastTheEndRefusesItsFileOnceAndTheOtherSquaresKeepTheirs)
{
    // From tools/contentpack/world/world.py's SCENERY: loc 256 at tile (3196, 3205), in square
    // (49, 50) at (60, 5); locs 256 at (3205, 3204) and 257 at (3203, 3211), in (50, 50) at
    // (5, 4) and (3, 11); the ember stand, loc 258 at (3200, 3208), in (50, 50) at (0, 8).
    const struct {
        const char* set;
        int32_t x, z;
        std::vector<Placed> placed;
        int logged;
    } cases[] = {
        {"/long-placement", 49, 50, {}, 1},
        {"/long-placement", 50, 50, {{256, 5, 4}, {257, 3, 11}, {258, 0, 8}}, 0},
        {"", 49, 50, {{256, 60, 5}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.x) + ", " + std::to_string(c.z));
        const std::string set = *c.set != 0 ? kBadSets + c.set : std::string(MRV_CONTENT_STANDARD_DIR);
        ASSERT_TRUE(Start(set));
        test::LogCapture capture;
        MakeSquare(c.x, c.z);
        ASSERT_TRUE(Distribute(Input()));
        EXPECT_EQ(Placements(), c.placed);
        const std::string log = capture.Take();
        EXPECT_EQ(LinesNaming(log, c.x, c.z, 0), c.logged) << log;
        EXPECT_EQ(LinesOfArchive5(log), c.logged) << log;
        if (c.logged != 0) {
            EXPECT_NE(log.find("Archive 5 group 6449 file 0: placement file ends inside an entry at byte 4 of 4"),
                      std::string::npos)
                << log;
        }
        square->OnRemove();
        square.reset();
        scene.reset();
        served.reset();
    }
}

TEST_F(BadPlacementFile, TheFilesAreReadOnceWhileTheLocTypesWait)
{
    ASSERT_TRUE(Start(kBadSets + "/long-placement"));
    test::LogCapture capture;
    // Source 0 the bad (49, 50), source 1 (50, 50), whose chunk (0, 0) holds loc 256 at (5, 4).
    MakeSquare(60, 60, TemplateOf({{49, 50}, {50, 50}}, {{0, 0, 1}, {7, 0, 0}}));
    // Without definitions the loc types never resolve: the step is asked again and again.
    MapSquareBuildInput waiting = Input();
    waiting.definitions = nullptr;
    for (int i = 0; i < 20; ++i) {
        served->store->Tick();
        EXPECT_EQ(square->BuildScenery(waiting), 0);
    }
    EXPECT_FALSE(square->sceneryDistributed);
    ASSERT_TRUE(Distribute(Input()));
    EXPECT_EQ(Placements(), (std::vector<Placed>{{256, 5, 4}}));
    const std::string log = capture.Take();
    EXPECT_EQ(LinesNaming(log, 49, 50, 0), 1) << log;
    EXPECT_EQ(LinesOfArchive5(log), 1) << log;
}

}  // namespace
}  // namespace mrv
