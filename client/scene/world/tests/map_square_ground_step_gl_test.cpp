// The square's ground step end to end: squares of the standard set, their ground job on the
// real asset workers fed by the loopback content server, installed level by level into the
// ground entity on a Mesa device. The entity's height and flag grids equal
// ground_step_reference.py's (the ground job's reference decoder plus the rule for levels
// without ground: 960 above the level below inside, 0 on the border); a first build fades in
// from -1.0 at the frame clock's time (its tile water fading in with it, drawn and read back) and
// a rebuilt square's replacement is shown at once; the installed levels are queued for the
// sun-shadow and occlusion-query passes; with the definitions loaded each square's ground takes
// the defaults' environment record as its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/tests/GroundStepReference.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "client/scene/world/tests/ServedGroundStep.h"
#include "client/scene/world/MapSquareLayer.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using test::kSquare;
constexpr int32_t kHeightGridSide = 66;

// Per level: heights (none: empty) and flags (none: empty), as the script prints them.
using ExpectedLevel = test::GroundReferenceLevel;

// The layer definitions: the default one is held back until released.
class HeldLayerDefinitions final : public LayerDefinitionSource {
public:
    const ArchiveStatus* Find(int32_t id, WaterMaterialParams& out) override
    {
        askedIds.push_back(id);
        if (!released) return ArchiveStatus::Pending;
        out = params;
        return ArchiveStatus::Ready;
    }
    bool released = false;
    WaterMaterialParams params;
    std::vector<int32_t> askedIds;
};

class MapSquareGroundStepGl : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->GroundResources().Initialise(*renderer);
        // The renderer's material table from the standard set's materials (archive 26).
        MaterialDefinitionList definitions(served.store->store.get(), served.store->archives->Get(26));
        ASSERT_TRUE(served.store->TickUntil([&] { return renderer->Materials().Update(definitions); }));
        pool = std::make_unique<AssetWorkerPool>(served.store->store.get(), served.manager.get(), 1, 0,
                                                 AssetWorkerPool::kNoLimit);
        input.renderer = renderer.get();
        input.workers = pool.get();
    }
    void TearDown() override
    {
        square.reset();
        if (pool) pool->Shutdown();
        pool.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
        served.manager.reset();
    }
    void MakeSquare(int32_t x, int32_t z)
    {
        auto* node = new SceneNode(8);
        node->SetPosition({float(x) * kSquare, 0.0f, float(z) * kSquare});
        square = std::make_unique<MapSquare>(node, nullptr, x, z, nullptr);
    }
    // Steps the ground until the entity is ready (its textures may still load); the frame clock
    // moves on by 16 ms a call.
    void BuildUntilReady()
    {
        int32_t answer = 2;
        ASSERT_TRUE(served.store->TickUntil([&] {
            answer = test::StepServedGround(served, *pool, clockNs, *square, input);
            return square->newestGround->IsReady();
        }, 60000)) << "definitions " << int(served.manager->State());
        EXPECT_NE(answer, 0);
        lastAnswer = answer;
    }
    // The script's grids for the square's ground file.
    void Reference(int32_t x, int32_t z, std::array<ExpectedLevel, 4>& levels)
    {
        std::string error;
        ASSERT_TRUE(test::RunGroundStepReference(MRV_PYTHON, std::string(MRV_TEST_SOURCE_DIR) + "/tests/ground_step_reference.py",
                                                 MRV_GROUND_REFERENCE_DIR, MRV_CONTENT_STANDARD_DIR, x, z, levels, error))
            << error;
    }
    void ExpectGrids(const std::array<ExpectedLevel, 4>& levels)
    {
        const MapSquareGeometryEntity& ground = *square->newestGround;
        ASSERT_EQ(ground.heights.size(), 4u);
        ASSERT_EQ(ground.tileFlags.size(), 4u);
        for (size_t level = 0; level < 4; ++level) {
            SCOPED_TRACE(level);
            const ExpectedLevel& expected = levels[level];
            if (expected.heights.empty()) {
                EXPECT_EQ(ground.heights[level], nullptr);
            } else {
                ASSERT_NE(ground.heights[level], nullptr);
                ASSERT_EQ(ground.heights[level]->size(), size_t(kHeightGridSide));
                int mismatches = 0;
                for (int r = 0; r < kHeightGridSide; ++r) {
                    ASSERT_EQ((*ground.heights[level])[size_t(r)].size(), size_t(kHeightGridSide));
                    for (int c = 0; c < kHeightGridSide; ++c) {
                        if ((*ground.heights[level])[size_t(r)][size_t(c)] != expected.heights[size_t(r)][size_t(c)] &&
                            mismatches++ < 5) {
                            ADD_FAILURE() << "height at " << r << ", " << c << ": "
                                          << (*ground.heights[level])[size_t(r)][size_t(c)] << " against "
                                          << expected.heights[size_t(r)][size_t(c)];
                        }
                    }
                }
                EXPECT_EQ(mismatches, 0);
            }
            if (expected.flags.empty()) {
                EXPECT_EQ(ground.tileFlags[level], nullptr);
                EXPECT_EQ(ground.levelRenderables[level], nullptr);
            } else {
                ASSERT_NE(ground.tileFlags[level], nullptr);
                int mismatches = 0;
                for (int r = 0; r < kHeightGridSide; ++r) {
                    for (int c = 0; c < kHeightGridSide; ++c) {
                        if (int32_t((*ground.tileFlags[level])[size_t(r)][size_t(c)]) !=
                                expected.flags[size_t(r)][size_t(c)] &&
                            mismatches++ < 5) {
                            ADD_FAILURE() << "flags at " << r << ", " << c;
                        }
                    }
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }

    test::ServedDefinitions served;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    std::unique_ptr<MapSquare> square;
    MapSquareBuildInput input;
    uint64_t clockNs = 5'000'000'000ull;
    int32_t lastAnswer = -1;
};

TEST_F(MapSquareGroundStepGl, LevelsWithoutGroundRiseAboveTheLevelBelowAndTheFirstBuildFadesIn)
{
    // Square (22, 20) has ground on levels 0 and 1 only: level 2 is level 1 + 960 inside,
    // level 3 level 2 + 960. Square (21, 21) has none on level 1: the upper surface + 960.
    for (const auto& [x, z] : {std::pair{22, 20}, std::pair{21, 21}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << z);
        std::array<ExpectedLevel, 4> levels;
        Reference(x, z, levels);
        if (HasFatalFailure()) return;
        MakeSquare(x, z);
        BuildUntilReady();
        if (HasFatalFailure()) return;
        const MapSquareGeometryEntity& ground = *square->newestGround;
        EXPECT_EQ(ground.builtDetail, 0);
        EXPECT_EQ(ground.pendingBuild, nullptr);
        EXPECT_FALSE(ground.flat);
        ExpectGrids(levels);
        ASSERT_NE(ground.levelRenderables[0], nullptr);
        EXPECT_EQ(ground.levelRenderables[0]->fade, &ground.fadeValue);
        EXPECT_EQ(ground.levelRenderables[0]->nodeMatrix, &ground.worldTransform);
        EXPECT_NE(ground.upperSurface, nullptr);
        // The fade starts at the frame clock's time of the installing call.
        EXPECT_TRUE(ground.fadeActive);
        EXPECT_EQ(ground.fadeValue, -1.0f);
        EXPECT_EQ(ground.fadeStart, FrameClock::NowMs());
        // While a level's textures are not in its atlas the step answers 2 at that level and
        // the square stays a placeholder; levels whose sets have no atlas count as ready.
        ASSERT_EQ(ground.levelMaterialsReady.size(), 4u);
        int32_t band = 0;
        if (lastAnswer == 2) {
            EXPECT_EQ(ground.placeholder, 1);
            EXPECT_NE(std::count(ground.levelMaterialsReady.begin(), ground.levelMaterialsReady.end(), 0), 0);
            EXPECT_EQ(square->BuildGround(&band, input), 2);
            for (const auto& level : ground.levelRenderables) {
                if (level != nullptr) level->materialSet.reset();
            }
        }
        EXPECT_EQ(square->BuildGround(&band, input), 3);
        for (size_t level = 0; level < 4; ++level) {
            EXPECT_EQ(ground.levelMaterialsReady[level], ground.levelRenderables[level] != nullptr ? 1 : 0) << level;
        }
        EXPECT_EQ(ground.placeholder, 0);
        square.reset();
    }
}

// The installed levels as the square's ground entity submits them to a view with the sun-shadow
// pass (0) and the occlusion-query pass (9): every level stands in pass 9 with its vertex stream;
// pass 0 takes levels 1 to 3, and level 0 when its heights span 1850 units or more (the span
// from the reference's height grid, corners 0 to 64), with the position stream.
TEST_F(MapSquareGroundStepGl, InstalledLevelsCastSunShadowsAndStandInTheOcclusionPass)
{
    std::vector<std::string> log;
    test::CountingPass shadowPass{kPassSunShadowCascade, "shadow", log};
    test::CountingPass occlusionPass{kPassOcclusionDepth, "occlusion", log};
    int32_t tallSquares = 0, flatSquares = 0;
    // Square (20, 21) spans 2080 units, (22, 20) 768 with ground on level 1 too, (20, 20) none.
    for (const auto& [x, z] : {std::pair{20, 21}, std::pair{22, 20}, std::pair{20, 20}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << z);
        std::array<ExpectedLevel, 4> levels;
        Reference(x, z, levels);
        if (HasFatalFailure()) return;
        MakeSquare(x, z);
        BuildUntilReady();
        if (HasFatalFailure()) return;
        MapSquareGeometryEntity& ground = *square->newestGround;
        ASSERT_NE(ground.levelRenderables[0], nullptr);
        RenderQueueSet queues(renderer.get(), {}, 0, 0);
        RenderViewDesc view;
        view.AddPass(&shadowPass);
        view.AddPass(&occlusionPass);
        ground.Render(queues.Slots(), *renderer, ground.Node()->GetWorldTransform(), view, renderer->EffectBlocks());
        // The geometry each queued draw of a pass binds, over all its queues.
        const auto drawn = [&](int32_t pass) {
            std::vector<const RenderGeometry*> out;
            for (int32_t q = 0; q < kQueuesPerSlot; ++q) {
                for (const RenderQueueEntry& e : queues.Queue(pass, q).entries) {
                    out.push_back(static_cast<const GroundTileDrawCallback*>(e.drawItem)->geometry);
                }
            }
            return out;
        };
        std::vector<const RenderGeometry*> shadowWanted, occlusionWanted;
        for (size_t level = 0; level < 4; ++level) {
            GroundTileRenderable* r = ground.levelRenderables[level].get();
            if (r == nullptr) continue;
            occlusionWanted.push_back(&r->vertexBinding);
            bool casts = level > 0;
            if (level == 0) {
                int32_t lo = INT32_MAX, hi = INT32_MIN;
                for (size_t gx = 1; gx <= 65; ++gx) {
                    for (size_t gz = 1; gz <= 65; ++gz) {
                        lo = std::min(lo, levels[0].heights[gx][gz]);
                        hi = std::max(hi, levels[0].heights[gx][gz]);
                    }
                }
                casts = hi - lo >= 1850;
                ++(casts ? tallSquares : flatSquares);
            }
            if (casts) shadowWanted.push_back(&r->positionBinding);
        }
        EXPECT_EQ(drawn(kPassSunShadowCascade), shadowWanted);
        EXPECT_EQ(drawn(kPassOcclusionDepth), occlusionWanted);
        queues.Clear();
        square.reset();
    }
    EXPECT_GT(tallSquares, 0);
    EXPECT_GT(flatSquares, 0);
}

TEST_F(MapSquareGroundStepGl, ARebuiltSquareIsShownAtOnceWithItsOffsets)
{
    MakeSquare(22, 20);
    BuildUntilReady();
    if (HasFatalFailure()) return;
    square->newestGround->AddTileCounts(1, 10, 11, 2, 1, 300, 0);
    const auto first = square->newestGround;
    square->PrepareRebuild(1);
    BuildUntilReady();
    if (HasFatalFailure()) return;
    const auto& replacement = *square->newestGround;
    EXPECT_NE(square->newestGround, first);
    EXPECT_EQ(square->previousGround, nullptr);
    // The first entity left the square node.
    EXPECT_EQ(first->Node()->GetParent(), nullptr);
    EXPECT_FALSE(replacement.fadeActive);
    EXPECT_EQ(replacement.fadeValue, 0.0f);
    EXPECT_EQ(replacement.TileOffsets(1, 10, 11), (std::array<int16_t, 2>{300, 0}));
    EXPECT_EQ(replacement.TileOffsets(1, 11, 11), (std::array<int16_t, 2>{300, 0}));
    EXPECT_EQ(replacement.TileOffsets(1, 12, 11), (std::array<int16_t, 2>{0, 0}));
    ASSERT_EQ(square->Node()->ChildCount(), 1u);
}

TEST_F(MapSquareGroundStepGl, TheInstallWaitsForTheDefaultLayerDefinition)
{
    HeldLayerDefinitions definitions;
    definitions.params.specularPower = 7;
    definitions.params.foamDepth = 33;
    input.layerDefinitions = &definitions;
    input.defaultLayerId = 42;
    // Square (22, 20) has water on level 0: its result carries the default layer's mesh.
    MakeSquare(22, 20);
    ASSERT_TRUE(square->layerRecords->empty());
    int32_t band = 0;
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        pool->PumpJobs();
        EXPECT_EQ(square->BuildGround(&band, input), 2);
        return square->newestGround->pendingBuild != nullptr &&
               square->newestGround->pendingBuild->State() == AssetJobState::Done;
    }, 60000));
    ASSERT_EQ(square->newestGround->pendingBuild->ResultCode(), AssetJobResultCode::Ok);
    // Finished, but the definition is not there: the job is kept and nothing installed.
    for (int call = 0; call < 3; ++call) EXPECT_EQ(square->BuildGround(&band, input), 2);
    const MapSquareGeometryEntity& ground = *square->newestGround;
    EXPECT_NE(ground.pendingBuild, nullptr);
    EXPECT_EQ(ground.builtDetail, 6);
    EXPECT_TRUE(ground.heights.empty());
    ASSERT_FALSE(definitions.askedIds.empty());
    EXPECT_EQ(definitions.askedIds.back(), 42);

    definitions.released = true;
    EXPECT_NE(square->BuildGround(&band, input), 0);
    EXPECT_EQ(ground.builtDetail, 0);
    EXPECT_EQ(ground.pendingBuild, nullptr);
    ASSERT_NE(ground.waterMesh, nullptr);
    // The mesh is made from the definition, on the entity's transform.
    EXPECT_EQ(ground.waterMesh->drawState.params.specularPower, 7.0f);
    EXPECT_EQ(ground.waterMesh->drawState.params.foamDepth, 33.0f);
    EXPECT_EQ(ground.waterMesh->transform, &ground.worldTransform);
    // A square without layer source records gets one from the default definition.
    ASSERT_EQ(square->layerRecords->size(), 1u);
    EXPECT_EQ((*square->layerRecords)[0].material.specularPower, 7);
    EXPECT_EQ((*square->layerRecords)[0].material.foamDepth, 33);
    // Only once.
    square->BuildGround(&band, input);
    EXPECT_EQ(square->layerRecords->size(), 1u);
}

// A new square's tile water fades in with its ground: square (23, 20)'s water block drawn by the
// main geometry pass after the ground step has installed it, from an orthographic view straight
// above and far enough off for the water to be opaque, under a black sun and distance fog whose
// band lies beyond the water, at the install and 150 and 300 ms after. With TRANSITIONS on the
// entity's fade reaches the water program, which shows the fog colour scaled by -fade:
// water_fade_reference.py's colours, full fog at the install, half at 150 ms, none at 300 ms.
TEST_F(MapSquareGroundStepGl, ANewSquaresTileWaterFadesInFromTheFogColour)
{
    constexpr int32_t kSide = 256;
    constexpr float kHeight = 400000.0f;
    const std::array<float, 4> fog{0.8f, 0.4f, 0.2f, 1.0f};
    const int64_t times[] = {0, 150, 300};
    SceneRenderer& r = *renderer;
    r.MeshResources().CreateDeviceResources(r);
    EffectBlockSet& effects = r.EffectBlocks();
    // Fog from 1,000,000 units out: none at the water.
    ASSERT_TRUE(test::SetWaterFogView(effects, fog, 1.0e6f));
    const float intensity = dynamic_cast<DistanceFog&>(effects.GetBlock(EFFECT_FOG_DISTANCE)).m_intensity;

    MakeSquare(23, 20);
    BuildUntilReady();
    if (HasFatalFailure()) return;
    MapSquareGeometryEntity& ground = *square->newestGround;
    ASSERT_NE(ground.waterMesh, nullptr) << "the water block makes tile water";
    ASSERT_TRUE(ground.fadeActive);
    const int64_t installed = ground.fadeStart;

    std::ostringstream command;
    command << MRV_PYTHON << " " << MRV_TEST_SOURCE_DIR << "/tests/water_fade_reference.py " << kSide << " "
            << kHeight << " " << fog[0] << " " << fog[1] << " " << fog[2] << " " << intensity;
    for (const int64_t t : times) command << " " << t;
    int status = -1;
    std::istringstream out(test::RunCommand(command.str(), &status));
    ASSERT_EQ(status, 0) << command.str();

    auto queues = std::make_unique<RenderQueueSet>(&r, std::initializer_list<RenderQueueConfig>{}, 0, 0);
    RenderTargetHandle target = test::MakeTarget(kSide, kSide, 7, 15);
    RenderViewDesc view;
    view.camera = test::CameraAboveSquare(23, 20, kHeight, kHeight + 20000.0f);
    view.renderTarget = target.get();
    view.viewports.PushBack(Viewport{0, 0, kSide, kSide});
    view.clearColour[0] = 0.5f, view.clearColour[1] = 0.0f, view.clearColour[2] = 0.5f;
    view.clearFlags = kClearColour | kClearDepth;
    view.renderFlags |= kRenderViewWaitForPrograms;
    view.AddPass(&r.MainPass());
    const Matrix4x4 nodeTransform = ground.Node()->GetWorldTransform();
    std::string word;
    for (const int64_t t : times) {
        SCOPED_TRACE(testing::Message() << t << " ms after the install");
        double at = -1.0, fade = 1.0;
        int points = 0;
        ASSERT_TRUE(out >> word >> at >> fade >> points && word == "fade" && at == double(t));
        ASSERT_GT(points, 0);
        FrameClock::UpdateAt(uint64_t(installed + t) * 1'000'000ull);
        ground.Update(0, 0, nodeTransform);
        EXPECT_FLOAT_EQ(ground.waterMesh->drawState.params.fade, float(fade));
        ground.Render(queues->Slots(), r, nodeTransform, view, effects);
        DeferredRenderContext_OGL& context = Context();
        test::RecordFrame(context, [&] {
            queues->PrepareView(view, effects, 0);
            queues->ExecutePasses(view, context, effects, 0);
        });
        queues->Clear();
        const std::vector<test::Pixel> pixels = test::ReadTarget(context, target.get(), kSide, kSide);
        ASSERT_EQ(pixels.size(), size_t(kSide) * kSide);
        for (int i = 0; i < points; ++i) {
            int x = 0, y = 0;
            std::array<int, 3> want{};
            ASSERT_TRUE(out >> x >> y >> want[0] >> want[1] >> want[2]);
            const test::Pixel got = test::At(pixels, kSide, x, y);
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(int(got[c]), want[c], 1) << "at " << x << "," << y << " channel " << c;
            }
        }
    }
    queues.reset();
}

// With the definitions loaded, each square's ground step takes the environment record the
// defaults' pair names and, once the ground is ready, its fields by position as the ground's
// settings: ground_settings_reference.py's slots, worked from the content description.
TEST_F(MapSquareGroundStepGl, EachSquaresGroundTakesTheDefaultsEnvironmentRecordAsItsSettings)
{
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/ground_settings_reference.py", &status));
    ASSERT_EQ(status, 0);
    std::string word;
    int32_t recordId = -1;
    ASSERT_TRUE(out >> word >> recordId && word == "id");
    std::vector<std::pair<std::string, double>> expected;
    for (double value = 0; out >> word >> value;) expected.emplace_back(word, value);
    ASSERT_EQ(expected.size(), 33u);

    ASSERT_TRUE(served.LoadUntil());
    input.definitions = served.manager.get();
    for (const auto& [x, z] : {std::pair{22, 20}, std::pair{21, 21}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << z);
        MakeSquare(x, z);
        BuildUntilReady();
        if (HasFatalFailure()) return;
        ASSERT_NE(square->environmentType, nullptr);
        EXPECT_EQ(square->environmentType->Id(), recordId);
        const GroundGeometrySettings& g = square->newestGround->geometrySettings;
        const std::vector<double> got = {
            double(g.idA),       double(g.idB),        double(g.scaleA),     double(g.idC),       double(g.idD),
            double(g.scaleB),    double(g.valueA),     double(g.idE),        double(g.factorA),   double(g.percentA),
            double(g.idF),       double(g.scaleC),     double(g.scaleD),     double(g.eighthA),   double(g.eighthB),
            double(g.scaleE),    double(g.pairFirst),  double(g.pairSecond), double(g.valueB),    double(g.valueC),
            double(g.valueD),    double(g.valueE),     double(g.valueF),     double(g.wordA),     double(g.valueG),
            double(g.wordB),     double(g.wordBCopy),  double(g.signedValue), double(g.scaleF),   double(g.vector[0]),
            double(g.vector[1]), double(g.vector[2]),  double(g.valueH)};
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i].second) << expected[i].first;
        square.reset();
    }
}

// A re-sourced square keeps its built ground and layer in its node and visible on every frame
// of the rebuild; each goes on the frame its replacement is ready.
TEST_F(MapSquareGroundStepGl, ThePreviousGroundAndLayerStayVisibleUntilTheirReplacementsAreReady)
{
    MakeSquare(22, 20);
    WaterBody body;
    body.x = 1280.0f;
    body.z = 768.0f;
    body.sizeX = 512;
    body.sizeZ = 1024;
    body.constant = 150;
    square->layerRecords->assign({body});
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        pool->PumpJobs();
        int32_t band = 0;
        if (!square->newestGround || !square->newestGround->IsReady()) (void)square->BuildGround(&band, input);
        if (!square->newestGround->IsReady()) return false;
        return square->BuildLayer(0, renderer.get(), pool.get());
    }, 60000));
    std::shared_ptr<MapSquareGeometryEntity> ground = square->newestGround;
    std::shared_ptr<MapSquareLayer> layer = square->newestLayer;
    ASSERT_NE(layer, nullptr);
    // Real geometry: the ground has level renderables and the layer a piece with a mesh.
    ASSERT_TRUE(ground->IsVisible());
    ASSERT_FALSE(layer->pieces.empty());
    auto layerShown = [](const MapSquareLayer& l) {
        if (!l.IsVisible() || l.pieces.empty()) return false;
        return std::all_of(l.pieces.begin(), l.pieces.end(), [](const auto& piece) { return piece->IsVisible(); });
    };
    ASSERT_TRUE(layerShown(*layer));
    const SceneNode* squareNode = square->Node();
    ASSERT_EQ(squareNode->ChildCount(), 2u);
    auto live = [](auto& entities) { return entities.PooledLive() + entities.HeapLive(); };
    const int64_t grounds = live(MapSquareGeometryEntity::Pool());
    const int64_t layers = live(MapSquareLayerPool());
    const int64_t pieces = live(LayerPiecePool());

    square->ApplyEnvironment(nullptr, false);
    ASSERT_EQ(square->previousGround, ground);
    ASSERT_EQ(square->previousLayer, layer);
    std::weak_ptr<MapSquareGeometryEntity> oldGround = ground;
    std::weak_ptr<MapSquareLayer> oldLayer = layer;
    const SceneNode* groundNode = ground->Node();
    const SceneNode* layerNode = layer->Node();

    // Every frame until both are rebuilt: each previous part stays while its replacement is
    // not ready, and leaves the node on the frame it is.
    int32_t frames = 0;
    int32_t groundGoneAt = -1, layerGoneAt = -1;
    bool layerDone = false;
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        pool->PumpJobs();
        ++frames;
        const bool groundWasReady = square->newestGround && square->newestGround->IsReady();
        int32_t band = 0;
        if (!groundWasReady) (void)square->BuildGround(&band, input);
        const bool groundReady = square->newestGround && square->newestGround->IsReady();
        if (groundReady && !layerDone) layerDone = square->BuildLayer(0, renderer.get(), pool.get());
        if (!groundReady) {
            EXPECT_EQ(square->previousGround, ground) << "frame " << frames;
            EXPECT_EQ(groundNode->GetParent(), squareNode) << "frame " << frames;
            EXPECT_TRUE(ground->IsVisible()) << "frame " << frames;
        } else if (groundGoneAt < 0) {
            groundGoneAt = frames;
        }
        if (!layerDone) {
            EXPECT_EQ(square->previousLayer, layer) << "frame " << frames;
            EXPECT_EQ(layerNode->GetParent(), squareNode) << "frame " << frames;
            EXPECT_TRUE(layerShown(*layer)) << "frame " << frames;
        } else if (layerGoneAt < 0) {
            layerGoneAt = frames;
        }
        return layerDone;
    }, 60000));
    EXPECT_GT(groundGoneAt, 1) << "the ground job takes frames on the workers";
    EXPECT_GE(layerGoneAt, groundGoneAt);
    ASSERT_NE(square->newestGround, ground);
    ASSERT_NE(square->newestLayer, layer);
    EXPECT_TRUE(square->newestGround->IsVisible());
    EXPECT_TRUE(layerShown(*square->newestLayer));
    EXPECT_EQ(square->previousGround, nullptr);
    EXPECT_EQ(square->previousLayer, nullptr);
    EXPECT_EQ(groundNode->GetParent(), nullptr);
    EXPECT_EQ(layerNode->GetParent(), nullptr);
    ASSERT_EQ(squareNode->ChildCount(), 2u);
    EXPECT_EQ(square->newestGround->Node()->GetParent(), squareNode);
    EXPECT_EQ(square->newestLayer->Node()->GetParent(), squareNode);
    EXPECT_EQ(ground.use_count(), 1) << "held by the test alone";
    EXPECT_EQ(layer.use_count(), 1) << "held by the test alone";
    if (!SharedObjectPool<MapSquareGeometryEntity>::kPlain) {
        // The rebuilt parts took the places of the previous ones once this test lets them go.
        ground.reset();
        layer.reset();
        EXPECT_TRUE(oldGround.expired());
        EXPECT_TRUE(oldLayer.expired());
        // A weak reference keeps the pool block of its control part.
        oldGround.reset();
        oldLayer.reset();
        EXPECT_EQ(live(MapSquareGeometryEntity::Pool()), grounds);
        EXPECT_EQ(live(MapSquareLayerPool()), layers);
        EXPECT_EQ(live(LayerPiecePool()), pieces);
    }
}

}  // namespace
}  // namespace mrv
