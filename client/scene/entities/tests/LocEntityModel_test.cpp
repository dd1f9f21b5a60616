// The scenery entity's own model on a real asset worker pool and a 3 x 3-square world: the job
// that copies the definition's model, the fade-in, the admission and the dropped jobs, the tilt,
// the ground rectangle, the tile counts, variants, the replacement through the cell owner, the
// animated component, the sounds, the highlight, the square's environment, the pass, roof and
// level rules of the submission and the picking pass. Expected values are worked by hand in the
// comments beside them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/audio/SoundManager.h"
#include "client/config/records/LocSoundSettings.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TickSyncTable.h"
#include "client/config/records/LocType.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/config/tests/VarDomainTestSupport.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/scene/entities/tests/LocCellTestSupport.h"
#include "client/state/VarDomainStore.h"
#include "client/state/tests/VarTestSupport.h"
#include "client/config/records/RecordLists.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/animation/Animator.h"
#include "client/animation/SequencePlayer.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocCellOwner.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocModelBuildJob.h"
#include "client/scene/entities/LocModelComponent.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// (subtract?, level, local x, local z, width, length, a, b)
using CountCall = std::tuple<bool, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// A square whose ground rises 1 unit every 8 along x and every 16 along z, recording the
// tile count calls.
class SlopedCountingSquare final : public SquareGround {
public:
    SlopedCountingSquare(int32_t sx, int32_t sz) : originX(sx * 32768), originZ(sz * 32768) {}
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) const override
    {
        if (level < 0 || level > 3 || x < 0 || x > 63 || z < 0 || z > 63) return -1;
        const auto found = flags.find({level, x, z});
        return found != flags.end() ? found->second : 0;
    }
    bool HasTileData(TileData which) const override { return which == kCurrent; }
    bool IsTileDataComplete(TileData) const override { return complete; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t lx, int32_t lz, int32_t, int32_t) const override
    {
        return 100 + (originX + lx) / 8 + (originZ + lz) / 16;
    }
    const TileDataEntry* GetEntry(TileData, int32_t) const override { return nullptr; }
    void AddTileCounts(int32_t l, int32_t x, int32_t z, int32_t w, int32_t n, int32_t a, int32_t b) override
    {
        calls->emplace_back(false, l, x, z, w, n, a, b);
    }
    void SubtractTileCounts(int32_t l, int32_t x, int32_t z, int32_t w, int32_t n, int32_t a, int32_t b) override
    {
        calls->emplace_back(true, l, x, z, w, n, a, b);
    }

    int32_t originX, originZ;
    bool complete = true;
    std::vector<CountCall>* calls = nullptr;
    bool GetEnvironmentAt(SHIrradianceTerms& out, uint64_t nowMs) const override
    {
        if (!hasEnvironment) return false;
        askedAt = nowMs;
        out = environment;
        return true;
    }

    bool hasEnvironment = false;
    SHIrradianceTerms environment;
    mutable uint64_t askedAt = 0;
    // Tile flags by (level, local x, local z); 0 elsewhere.
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> flags;
};

// A world whose tile window marks a set of (level, x, z) tiles.
class MarkedWorld final : public EntityWorld {
public:
    bool IsTileHidden(int32_t level, int32_t x, int32_t z) const override { return marked.count({level, x, z}) != 0; }
    std::set<std::tuple<int32_t, int32_t, int32_t>> marked;
};

// The cell manager's side: records what the replacement asks of it.
class RecordingCell final : public SceneEntity, public LocCellOwner {
public:
    struct Call {
        char what;  // 'R' remove, 'H' hide
        LocList list;
        int32_t x, z;
        uint8_t shape;
        bool pendingOnly;
        const LocEntity* exclude;
    };

    RecordingCell() : SceneEntity(new SceneNode(8), nullptr, kEntityLocManager, 0) { node->SetOwner(this); }

    bool RemoveFromList(LocList list, const LocRequest& request, const LocEntity* exclude, bool pendingOnly) override
    {
        calls.push_back({'R', list, request.x, request.z, request.shape, pendingOnly, exclude});
        return !pendingOnly && list == removesFrom;
    }
    bool HideLoc(const LocRequest& request) override
    {
        calls.push_back({'H', LocList::Added, request.x, request.z, request.shape, false, nullptr});
        return true;
    }

    std::vector<Call> calls;
    LocList removesFrom = LocList(-1);
};

using test::SourceModel;

class LocEntityModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::SuiteRenderDevice::Start(); }
    static void TearDownTestSuite() { test::SuiteRenderDevice::Stop(); }

    void SetUp() override
    {
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        marked = std::make_shared<MarkedWorld>();
        world = marked;
        world->SetGridBounds(0, 0, 2, 2);
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                auto square = std::make_shared<SlopedCountingSquare>(x, z);
                square->calls = &counts;
                squares.push_back(square.get());
                *world->MutableCell(x, z) = {square, ArchiveStatus::Ready};
                world->squaresInRange.push_back({x, z, 1});
            }
        }
        type = std::make_shared<LocType>(nullptr, 7);
        type->sizeX = 2;
        type->sizeZ = 1;
        RenewArray(type->shapes, 1);
        type->shapes[0] = 10;
        type->flag88 = true;
        LocEntity::s_clockMs = [this] { return clockMs; };
        cell = std::make_unique<RecordingCell>();
    }
    void TearDown() override
    {
        LocEntity::s_clockMs = nullptr;
        workers.Shutdown();
        cell.reset();
        world.reset();
        marked.reset();
        renderer.reset();
        RendererDefinitionList::Instance().publishedCount.store(published);
        SceneNodeRegistry::Destroy();
    }

    // A loc at tile (70, 75), cell tile (6, 11), under the recording cell's node, its
    // definition's shared model already assembled.
    std::unique_ptr<LocEntity> Make(uint8_t shape, uint8_t rotation, std::shared_ptr<LocRequest> replaces = nullptr,
                                    int32_t onLevel = 0)
    {
        LocShapeBlock block;
        block.shape = shape;
        block.rotation = rotation;
        std::unique_ptr<LocEntity> loc;
        if (replaces != nullptr) {
            loc = std::make_unique<LocEntity>(new SceneNode(0), world, onLevel, 7, block, 0, 0, 70, 75, 6, 11,
                                              std::move(replaces), nullptr);
        } else {
            loc = std::make_unique<LocEntity>(new SceneNode(0), world, onLevel, 7, block, 0, 0, 70, 75, 6, 11);
        }
        cell->Node()->AddChild(loc->Node());
        loc->Node()->SetOwner(loc.get());
        loc->baseType = type;
        loc->wantedDetail = 0;
        loc->modelRequest.result = source;
        return loc;
    }
    void Build(LocEntity& loc) { loc.BuildModel(renderer.get(), nullptr, workers, 0, nullptr); }
    // Steps the build and the pool until the model is installed (bounded).
    bool BuildUntilInstalled(LocEntity& loc)
    {
        for (int i = 0; i < 5000; ++i) {
            Build(loc);
            if (loc.model.result != nullptr && loc.model.result != source && loc.buildJob == nullptr) return true;
            workers.PumpJobs();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    // Pumps until the job is done (bounded).
    void Finish(const std::shared_ptr<LocModelBuildJob>& job)
    {
        for (int i = 0; i < 5000 && job->State() != AssetJobState::Done; ++i) {
            workers.PumpJobs();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(job->State(), AssetJobState::Done);
    }

    std::unique_ptr<SceneRenderer> renderer;
    AssetWorkerPool workers{nullptr, nullptr, 2, 0, 256};
    std::shared_ptr<MarkedWorld> marked;
    std::shared_ptr<EntityWorld> world;
    std::vector<SlopedCountingSquare*> squares;
    std::vector<CountCall> counts;
    std::shared_ptr<LocType> type;
    std::shared_ptr<Model> source = SourceModel();
    std::unique_ptr<RecordingCell> cell;
    uint64_t clockMs = 5000;
    uint32_t published = 0;
};

TEST_F(LocEntityModel, TheOwnModelIsACopyThatFadesInOver300Ms)
{
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    Build(*loc);
    ASSERT_NE(loc->buildJob, nullptr) << "the job is made once the shared model is there";
    EXPECT_EQ(loc->buildJob->Priority(), 8192);
    EXPECT_FALSE(loc->IsVisible()) << "not before the job's result is installed";
    EXPECT_NE(loc->builtDetail, loc->wantedDetail);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    const Model& m = *loc->model.result;
    EXPECT_NE(&m, source.get());
    EXPECT_EQ(m.buildState, ModelBuildState::Renderable);
    EXPECT_EQ(m.fadeStartTime, 5000u);
    EXPECT_EQ(m.fadeEndTime, 5300u);
    EXPECT_FLOAT_EQ(m.fadeStartValue, -1.0f);
    EXPECT_FLOAT_EQ(m.fadeEndValue, 0.0f);
    EXPECT_EQ(loc->modelRequest.result, nullptr) << "the request is released with the job";
    EXPECT_TRUE(loc->IsVisible());
    EXPECT_EQ(loc->builtDetail, loc->wantedDetail);
    // The node takes the model's bounds: x -200..250, y 0..300, z -100..100.
    const AABB& box = loc->Node()->GetLocalBounds();
    EXPECT_FLOAT_EQ(box.min.x, -200.0f);
    EXPECT_FLOAT_EQ(box.max.y, 300.0f);
    EXPECT_FLOAT_EQ(box.max.z, 100.0f);
    EXPECT_NE(loc->Node()->Flags() & NodeHasBounds, 0);
    EXPECT_NE(loc->Node()->Flags() & NodeSizeCulled, 0) << "not always animated: culled by size";
    // Ground rectangle of the 2 x 1 footprint: the node stands at x 6 * 512 + 512 + 0, z 11 * 512 + 256.
    EXPECT_FLOAT_EQ(m.footprint[0], 6.0f * 512.0f);
    EXPECT_FLOAT_EQ(m.footprint[1], 11.0f * 512.0f);
    EXPECT_FLOAT_EQ(m.footprint[2], 8.0f * 512.0f - 1.0f);
    EXPECT_FLOAT_EQ(m.footprint[3], 12.0f * 512.0f - 1.0f);
    // A built object does not build again.
    const Model* installed = loc->model.result.get();
    Build(*loc);
    EXPECT_EQ(loc->buildJob, nullptr);
    EXPECT_EQ(loc->model.result.get(), installed);
}

TEST_F(LocEntityModel, TheGroundRectangleSwapsTheFootprintForOddRotations)
{
    // 2 x 1 tiles from cell tile (6, 11). Rotations 1 and 3: x extent 1, z extent 2, so the node
    // stands at x 6 * 512 + 256 and z 11 * 512 + 512; rotations 0 and 2 the other way round.
    struct Case {
        uint8_t rotation;
        float x0, z0, x1, z1;
    };
    const Case cases[] = {
        {0, 3072, 5632, 4095, 6143},
        {1, 3072, 5632, 3583, 6655},
        {2, 3072, 5632, 4095, 6143},
        {3, 3072, 5632, 3583, 6655},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rotation));
        std::unique_ptr<LocEntity> loc = Make(10, c.rotation);
        ASSERT_TRUE(BuildUntilInstalled(*loc));
        const Model& m = *loc->model.result;
        EXPECT_FLOAT_EQ(m.footprint[0], c.x0);
        EXPECT_FLOAT_EQ(m.footprint[1], c.z0);
        EXPECT_FLOAT_EQ(m.footprint[2], c.x1);
        EXPECT_FLOAT_EQ(m.footprint[3], c.z1);
    }
}

TEST_F(LocEntityModel, WithoutFadeInTheModelShowsAtOnce)
{
    struct Case {
        const char* what;
        bool noFadeIn, worldFades;
    };
    for (const Case& c : {Case{"noFadeIn", true, true}, Case{"the world's option off", false, false}}) {
        SCOPED_TRACE(c.what);
        world->fadeInModels = c.worldFades;
        std::unique_ptr<LocEntity> loc = Make(10, 0);
        loc->noFadeIn = c.noFadeIn ? 1 : 0;
        ASSERT_TRUE(BuildUntilInstalled(*loc));
        const Model& m = *loc->model.result;
        EXPECT_EQ(m.fadeStartTime, 0u);
        EXPECT_EQ(m.fadeEndTime, 0u);
        EXPECT_FLOAT_EQ(m.fadeStartValue, 0.0f);
        EXPECT_EQ(loc->noFadeIn, 1);
    }
}

TEST_F(LocEntityModel, NoJobWhileThePendingListIsFullOfJobsOfItsPriority)
{
    AssetWorkerPool full{nullptr, nullptr, 1, 0, 1};
    HeightGrid a, b;
    auto blocker = CreateLocModelBuildJob(8192, type, type, source, 0, 0, a, b);
    ASSERT_TRUE(full.Submit(blocker));
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    loc->BuildModel(renderer.get(), nullptr, full, 0, nullptr);
    EXPECT_EQ(loc->buildJob, nullptr);
    EXPECT_EQ(full.PendingCount(), 1u);
    // A lower-priority entry gives way.
    AssetWorkerPool lower{nullptr, nullptr, 1, 0, 1};
    auto low = CreateLocModelBuildJob(100, type, type, source, 0, 0, a, b);
    ASSERT_TRUE(lower.Submit(low));
    loc->BuildModel(renderer.get(), nullptr, lower, 0, nullptr);
    EXPECT_NE(loc->buildJob, nullptr);
    loc->buildJob.reset();
    full.Shutdown();
    lower.Shutdown();
}

TEST_F(LocEntityModel, ACancelledOrFailedJobIsDroppedAndRemade)
{
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    Build(*loc);
    ASSERT_NE(loc->buildJob, nullptr);
    std::shared_ptr<LocModelBuildJob> first = loc->buildJob;
    first->Cancel();
    Build(*loc);
    EXPECT_EQ(loc->buildJob, nullptr) << "a cancelled job is released";
    EXPECT_EQ(loc->model.result, nullptr);
    EXPECT_FALSE(loc->IsVisible());
    loc->modelRequest.result = source;
    Build(*loc);
    ASSERT_NE(loc->buildJob, nullptr) << "a new job on a later step";
    EXPECT_NE(loc->buildJob, first);
    // A job that ends with an error installs nothing.
    HeightGrid a, b;
    auto failing = CreateLocModelBuildJob(8192, type, type, nullptr, 0, 0, a, b);
    ASSERT_TRUE(workers.Submit(failing));
    Finish(failing);
    ASSERT_EQ(failing->ResultCode(), AssetJobResultCode::Failed);
    loc->buildJob = failing;
    Build(*loc);
    EXPECT_EQ(loc->buildJob, nullptr);
    EXPECT_EQ(loc->model.result, nullptr);
    EXPECT_FALSE(loc->IsVisible());
}

TEST_F(LocEntityModel, TheTiltOfTheResultIsKeptAndTheModelIsDrawnWithIt)
{
    // Contour mode 3 over the sloped ground: the job tilts the object.
    type->contourMode = 3;
    type->contourParameter = 0x20100804;
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    Build(*loc);
    ASSERT_NE(loc->buildJob, nullptr);
    EXPECT_EQ(loc->flatGround, 0) << "the ground rises across the footprint";
    std::shared_ptr<LocModelBuildJob> job = loc->buildJob;
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    const auto* result = static_cast<const LocModelBuildResult*>(job->Result().get());
    ASSERT_TRUE(result->tilted);
    EXPECT_EQ(loc->hasTilt, 1);
    EXPECT_EQ(loc->tiltMatrix, result->tiltTransform);
    // The tick hands the node's world matrix (the node stands off the origin).
    const Matrix4x4 world = loc->Node()->GetWorldTransform();
    ASSERT_NE(world, Matrix4x4::Identity());
    loc->Update(0, 1, world);
    EXPECT_EQ(loc->useTiltedTransform, 1);
    // The product by hand: row r of the tilt times the world matrix.
    Matrix4x4 expected = Matrix4x4::Zero();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) expected(r, c) += result->tiltTransform(r, k) * world(k, c);
    ASSERT_NE(expected, world) << "the slope tilts the object";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(loc->tiltedTransform(r, c), expected(r, c), 1e-4) << r << c;

    // The main pass submits the model with the tilted matrix, not the node's.
    renderer->ModelGlobals().Initialise(*renderer);
    RenderQueueSet queues(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    RenderViewDesc view;
    view.passMask = 1u << 4;
    Model& m = *loc->model.result;
    m.SetWorldTransform(Matrix4x4::Zero());
    loc->Render(queues.Slots(), *renderer, Matrix4x4::Identity(), view, renderer->EffectBlocks());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.worldTransform(r, c), expected(r, c), 1e-4) << r << c;

    // A variant without ground conforming is rebuilt upright: its model is drawn at the node's
    // own matrix, not with the slope of the variant before.
    auto upright = std::make_shared<LocType>(nullptr, 9);
    upright->sizeX = 2;
    upright->sizeZ = 1;
    RenewArray(upright->shapes, 1);
    upright->shapes[0] = 10;
    upright->flag88 = true;
    const std::shared_ptr<Model> tilted = loc->model.result;
    loc->baseType = upright;
    loc->rebuildModel = 1;
    loc->noFadeIn = 1;
    loc->modelRequest.result = SourceModel();
    for (int i = 0; i < 5000 && loc->model.result == tilted; ++i) {
        Build(*loc);
        workers.PumpJobs();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(loc->model.result, tilted);
    EXPECT_EQ(loc->hasTilt, 0);
    loc->Update(0, 2, world);
    EXPECT_EQ(loc->useTiltedTransform, 0);
    Model& plain = *loc->model.result;
    plain.SetWorldTransform(Matrix4x4::Zero());
    loc->Render(queues.Slots(), *renderer, Matrix4x4::Identity(), view, renderer->EffectBlocks());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(plain.worldTransform(r, c), world(r, c), 1e-4) << r << c;
}

TEST_F(LocEntityModel, TileCountsFollowShapeAndDefinition)
{
    auto base = std::make_shared<LocType>(nullptr, 8);
    base->value27 = 9;
    struct Case {
        const char* what;
        uint8_t shape, rotation;
        bool wallCounts;
        int32_t value, secondary;
        uint8_t groundVariant;
        bool counted;
        int32_t countA, width, length;
    };
    const Case cases[] = {
        {"wall with its flag", 10, 0, true, 3, 4, 0, true, 3, 2, 1},
        {"wall without its flag", 10, 0, false, 3, 4, 0, false, 0, 0, 0},
        {"wall corner, rotation 1 swaps", 11, 1, true, 5, 1, 0, true, 5, 1, 2},
        {"ground decoration", 22, 2, false, 6, 2, 0, true, 6, 2, 1},
        {"ground decoration, base value", 22, 3, false, 0, 2, 0, true, 9, 1, 2},
        {"central object", 0, 0, true, 3, 4, 0, false, 0, 0, 0},
        {"ground variant", 10, 0, true, 3, 4, 1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        counts.clear();
        auto active = std::make_shared<LocType>(nullptr, 7);
        active->sizeX = 2;
        active->sizeZ = 1;
        active->flag18 = c.wallCounts;
        active->value27 = c.value;
        active->value75 = c.secondary;
        LocShapeBlock block;
        block.shape = c.shape;
        block.rotation = c.rotation;
        LocEntity loc(new SceneNode(0), world, 0, 7, block, 0, c.groundVariant, 70, 75, 6, 11);
        loc.baseType = base;
        loc.activeType = active;
        EXPECT_TRUE(loc.UpdateTileCounts(LocEntity::kTileOpAdd));
        EXPECT_TRUE(loc.UpdateTileCounts(LocEntity::kTileOpRemove));
        EXPECT_TRUE(loc.UpdateTileCounts(LocEntity::kTileOpNone));
        if (!c.counted) {
            EXPECT_TRUE(counts.empty());
            continue;
        }
        // Tile (70, 75) lies in square (1, 1) at local (6, 11).
        ASSERT_EQ(counts.size(), 2u);
        EXPECT_EQ(counts[0], CountCall(false, 0, 6, 11, c.width, c.length, c.countA, c.secondary));
        EXPECT_EQ(counts[1], CountCall(true, 0, 6, 11, c.width, c.length, c.countA, c.secondary));
        loc.activeType.reset();
    }
    // Not known yet: no active type, or a job still running.
    LocEntity pending(new SceneNode(0), world, 0, 7, LocShapeBlock{}, 0, 0, 70, 75, 6, 11);
    EXPECT_FALSE(pending.UpdateTileCounts(LocEntity::kTileOpAdd));
    EXPECT_TRUE(pending.UpdateTileCounts(LocEntity::kTileOpNone));
}

TEST_F(LocEntityModel, TheBuildAddsTheCountsOnceAndRemovalTakesThemAway)
{
    type->value27 = 4;
    type->value75 = 1;
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    Build(*loc);
    EXPECT_TRUE(counts.empty()) << "no counts while the job runs";
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], CountCall(false, 0, 6, 11, 2, 1, 4, 1));
    EXPECT_EQ(loc->appliedTileOp, LocEntity::kTileOpAdd);
    EXPECT_EQ(loc->pendingTileOp, LocEntity::kTileOpNone);
    Build(*loc);
    EXPECT_EQ(counts.size(), 1u) << "applied once";
    // Hidden: the removal takes them; un-hiding asks for them again.
    loc->hidden = 1;
    loc->OnRemove();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], CountCall(true, 0, 6, 11, 2, 1, 4, 1));
    EXPECT_FALSE(loc->IsVisible());
    loc->OnRemove();
    EXPECT_EQ(counts.size(), 2u) << "removed once";
}

TEST_F(LocEntityModel, AGroundNotLoadedYetLeavesTheObjectWithoutCountsOrModel)
{
    type->value27 = 4;
    for (SlopedCountingSquare* square : squares) square->complete = false;
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    for (int i = 0; i < 3; ++i) Build(*loc);
    EXPECT_EQ(loc->buildJob, nullptr);
    EXPECT_TRUE(counts.empty());
    EXPECT_FALSE(loc->IsVisible());
    for (SlopedCountingSquare* square : squares) square->complete = true;
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    EXPECT_TRUE(loc->IsVisible());
    EXPECT_EQ(counts.size(), 1u);
}

TEST_F(LocEntityModel, MissingModelsLeaveTheObjectInvisibleButBuilt)
{
    // A definition whose model set does not cover the shape: the lookup answers missing.
    std::unique_ptr<LocEntity> loc = Make(0, 0);
    loc->modelRequest = {};
    Build(*loc);
    EXPECT_EQ(loc->buildJob, nullptr);
    EXPECT_EQ(loc->model.result, nullptr);
    EXPECT_FALSE(loc->IsVisible());
    EXPECT_EQ(loc->builtDetail, loc->wantedDetail);
}

TEST_F(LocEntityModel, AServerAddReplacesTheOldObjectOnceItsModelIsInstalled)
{
    struct Case {
        const char* what;
        LocList removesFrom;
        std::vector<char> expected;  // after the pending-only removal
    };
    const Case cases[] = {
        {"removed from the added list", LocList::Added, {'R'}},
        {"removed from the tiered list", LocList::Tiered, {'R', 'R', 'R'}},
        {"nothing to remove: hidden", LocList(-1), {'R', 'R', 'R', 'H'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cell->calls.clear();
        cell->removesFrom = c.removesFrom;
        auto replaces = std::make_shared<LocRequest>();
        replaces->level = 0;
        replaces->x = 70;
        replaces->z = 75;
        replaces->shape = 10;
        replaces->locId = -1;
        replaces->hasTransform = true;
        std::unique_ptr<LocEntity> loc = Make(10, 0, replaces);
        EXPECT_EQ(loc->appliedTileOp, LocEntity::kTileOpAdd);
        Build(*loc);
        EXPECT_TRUE(cell->calls.empty()) << "the old object stays while the new model builds";
        ASSERT_TRUE(BuildUntilInstalled(*loc));
        ASSERT_GE(cell->calls.size(), 1u + c.expected.size());
        EXPECT_EQ(cell->calls[0].what, 'R');
        EXPECT_EQ(cell->calls[0].list, LocList::Added);
        EXPECT_TRUE(cell->calls[0].pendingOnly);
        EXPECT_EQ(cell->calls[0].exclude, loc.get());
        const LocList order[] = {LocList::Added, LocList::Standalone, LocList::Tiered};
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const RecordingCell::Call& call = cell->calls[1 + i];
            EXPECT_EQ(call.what, c.expected[i]) << i;
            if (call.what == 'R') {
                EXPECT_EQ(call.list, order[i]);
                EXPECT_FALSE(call.pendingOnly);
            }
            EXPECT_EQ(call.x, 70);
            EXPECT_EQ(call.z, 75);
        }
        EXPECT_EQ(cell->calls.size(), 1u + c.expected.size());
        EXPECT_EQ(loc->replaceRequest, nullptr);
        ASSERT_NE(loc->hideRequest, nullptr);
        EXPECT_EQ(loc->hideRequest->kind, LocRequestKind::Add);
        EXPECT_FALSE(loc->hideRequest->hasTransform);
        EXPECT_EQ(loc->hideRequest->x, 70);
        EXPECT_EQ(loc->hideRequest->shape, 10);
        // Every later build step hides the placement again, for static objects loading later.
        cell->calls.clear();
        Build(*loc);
        ASSERT_EQ(cell->calls.size(), 1u);
        EXPECT_EQ(cell->calls[0].what, 'H');
        EXPECT_EQ(cell->calls[0].x, 70);
    }
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

using test::SetAnimations;

TEST_F(LocEntityModel, TheComponentStartsTheIdleAndAmbientAnimationsAndTakesServerRequests)
{
    struct Case {
        const char* what;
        std::vector<LocAnimation> animations;
        int32_t draw;
        int32_t idle, ambient;
    };
    // Two entries: e = floor(131072 * 65535 / 2^31) = 3, within the first weight (100): 20.
    // A draw of 2^31 - 1 gives e = 65534, past both weights (300): no ambient animation.
    const Case cases[] = {
        {"a single animation is the idle one", {{5, 100}}, 0, 5, -1},
        {"a weighted list gives the ambient one", {{20, 100}, {21, 200}}, 131072, -1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAnimations(*type, c.animations);
        LocEntity::s_random = [&c] { return c.draw; };
        std::unique_ptr<LocEntity> loc = Make(10, 0);
        ASSERT_TRUE(BuildUntilInstalled(*loc));
        EXPECT_EQ(loc->modelComponent, nullptr) << "no animated model yet";
        loc->animatedModelRequest.result = source;
        Build(*loc);
        ASSERT_NE(loc->modelComponent, nullptr);
        EXPECT_EQ(loc->modelComponent->owner, loc.get());
        SequenceLayer& primary = loc->modelComponent->PrimaryLayer();
        SequenceLayer& base = loc->modelComponent->BaseLayer();
        EXPECT_EQ(primary.pending.sequenceId, c.idle);
        if (c.idle != -1) {
            EXPECT_EQ(primary.pending.wrapToStart, 1);
            EXPECT_EQ(primary.pending.yieldsToBase, 0);
        }
        EXPECT_EQ(base.pending.sequenceId, c.ambient);
        if (c.ambient != -1) {
            EXPECT_EQ(base.pending.wrapToStart, 0);
        }
        // The server's animation takes the base layer with its delay and ticks.
        loc->SetAnimation(33, 4, 100, 200);
        Build(*loc);
        EXPECT_EQ(base.pending.sequenceId, 33);
        EXPECT_EQ(base.pending.delay, 4);
        EXPECT_EQ(base.pending.startTick, 100);
        EXPECT_EQ(base.pending.syncTick, 200);
        EXPECT_EQ(loc->requestedAnimation, -1);
        EXPECT_EQ(loc->animationDelay, 0);
        // Both layers hand out the object's model over its animated model.
        ModelPair pair;
        EXPECT_TRUE(loc->modelComponent->GetBaseModel(pair, 33));
        EXPECT_EQ(pair.instance, loc->model.result);
        EXPECT_EQ(pair.source, source);
    }
    // A list whose weights sum below the draw and no single entry: nothing animates, no component.
    SetAnimations(*type, {{20, 100}, {21, 200}});
    LocEntity::s_random = [] { return 2147483647; };
    std::unique_ptr<LocEntity> still = Make(10, 0);
    ASSERT_TRUE(BuildUntilInstalled(*still));
    still->animatedModelRequest.result = source;
    Build(*still);
    EXPECT_EQ(still->modelComponent, nullptr);
    LocEntity::s_random = nullptr;
}

TEST_F(LocEntityModel, ATransformSelectingNoVariantMakesTheObjectVanish)
{
    type->value27 = 4;
    type->value75 = 0;
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    ASSERT_TRUE(loc->IsVisible());
    ASSERT_EQ(counts.size(), 1u);
    // The variable now picks an entry of -1: no variant.
    RenewArray(type->transformIds, 2);
    type->transformIds[0] = -1;
    type->transformIds[1] = -1;
    type->forcedTransformIndex = 0;
    loc->Update(0, 1, Matrix4x4::Identity());
    EXPECT_EQ(loc->GetActiveType(), nullptr);
    EXPECT_EQ(loc->shownTypeId, -1);
    EXPECT_EQ(loc->noFadeIn, 1);
    EXPECT_EQ(loc->model.result, nullptr);
    EXPECT_FALSE(loc->IsVisible());
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], CountCall(true, 0, 6, 11, 2, 1, 4, 0)) << "the counts go with it";
    // The build step only marks the detail as built while nothing is selected.
    loc->builtDetail = LocEntity::kNothingBuilt;
    Build(*loc);
    EXPECT_EQ(loc->builtDetail, loc->wantedDetail);
    EXPECT_EQ(loc->buildJob, nullptr);
    EXPECT_FALSE(loc->IsVisible());
    EXPECT_EQ(counts.size(), 2u);
}

TEST_F(LocEntityModel, TheAmbientLoopStartsOnceAndRandomSoundsWaitForTheirDelay)
{
    SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    auto sound = std::make_shared<LocSoundSettings>();
    sound->soundId = 300;
    sound->radius = 3;
    sound->secondDistance = 2;
    sound->volume = 200;
    sound->rateMin = 200;
    sound->rateMax = 300;
    sound->intervalMin = 10;
    sound->intervalMax = 20;
    RenewArray(sound->soundList, 3);
    sound->soundList[0] = 401;
    sound->soundList[1] = 402;
    sound->soundList[2] = 403;
    // The random sounds' range type is the second triple's byte; the first triple's is not it.
    sound->byte250 = 1;
    sound->byte253 = 2;
    type->sound = sound;
    // Draws in order: the loop's rate, then per random sound its entry, rate and next delay.
    std::vector<int32_t> draws = {50, 7, 1000, 25};
    size_t next = 0;
    LocEntity::s_random = [&] { return next < draws.size() ? draws[next++] : 0; };
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    loc->Update(0, 100, Matrix4x4::Identity());
    // The loop: rate 200 + 50 % 101 = 250. The random sound (delay 0 at first): entry 7 % 3 = 1,
    // rate 200 + 1000 % 101 = 291, next delay 10 + 25 % 11 = 13.
    ASSERT_NE(loc->voices[0], nullptr);
    const SoundVoice& loop = *loc->voices[0];
    EXPECT_EQ(loop.id, 300);
    EXPECT_EQ(loop.loops, -1);
    EXPECT_EQ(loop.volume, 200);
    // From the second distance (2 tiles) out to the radius (3 tiles), fading with distance.
    EXPECT_EQ(loop.rangeType, 1);
    EXPECT_EQ(loop.innerRange, 2 * 512);
    EXPECT_EQ(loop.range, 3);
    EXPECT_EQ(loop.soundType, LocEntity::kAmbientSoundKind);
    EXPECT_EQ(loop.bus, 15);
    EXPECT_EQ(loop.rate, 250);
    ASSERT_NE(loc->voices[1], nullptr);
    const SoundVoice& random = *loc->voices[1];
    EXPECT_EQ(random.id, 402);
    EXPECT_EQ(random.loops, 0);
    EXPECT_EQ(random.soundType, LocEntity::kRandomSoundKind);
    EXPECT_EQ(random.bus, 14);
    EXPECT_EQ(random.rate, 291);
    EXPECT_EQ(random.rangeType, 2);
    // Full volume within the second distance (2 tiles), fading out to it plus the radius (5 tiles).
    EXPECT_EQ(random.innerRange, 2 * 512);
    EXPECT_EQ(random.range, 5);
    EXPECT_EQ(loc->soundDelay, 13);
    EXPECT_EQ(next, 4u);
    // Twelve ticks later the delay is not over; the loop is not started again.
    loc->voices[1]->state = SoundVoice::kStatePlaying;
    loc->Update(0, 112, Matrix4x4::Identity());
    EXPECT_EQ(loc->soundDelay, 1);
    EXPECT_EQ(loc->ActiveVoices(), 2);
    EXPECT_EQ(loc->voices[0]->id, 300);
    // Over, but a voice is starting: nothing plays until it has.
    draws = {0, 0, 0};
    next = 0;
    loc->voices[1]->state = SoundVoice::kStateLoading;
    loc->Update(0, 114, Matrix4x4::Identity());
    EXPECT_EQ(loc->ActiveVoices(), 2);
    EXPECT_EQ(next, 0u);
    loc->voices[1]->state = SoundVoice::kStatePlaying;
    loc->Update(0, 115, Matrix4x4::Identity());
    EXPECT_EQ(loc->ActiveVoices(), 3);
    EXPECT_EQ(loc->voices[2]->id, 401);
    EXPECT_EQ(loc->voices[2]->rangeType, 2);
    EXPECT_EQ(loc->soundDelay, 10);
    // Without the ambient sound the loop stops (over 0.15 s once it plays on a channel).
    std::shared_ptr<SoundVoice> held = loc->voices[0];
    sound->soundId = -1;
    loc->Update(0, 116, Matrix4x4::Identity());
    EXPECT_EQ(held->state, SoundVoice::kStateStopped) << "no mixer channel yet: nothing to fade";
    EXPECT_EQ(loc->voices[0], nullptr);
    LocEntity::s_random = nullptr;
    loc.reset();
    SoundManager::DestroyInstance();
}

// A pass that carries a level limit (the pass of index 5).
class LevelPass final : public test::CountingPass {
public:
    LevelPass(int32_t limit, std::vector<std::string>& log) : CountingPass(5, "level", log), m_limit(limit) {}
    int32_t LevelLimit() const override { return m_limit; }

private:
    int32_t m_limit;
};

TEST_F(LocEntityModel, ThePassesRoofHidingAndLevelsDecideWhatIsSubmitted)
{
    renderer->ModelGlobals().Initialise(*renderer);
    RenderQueueSet queues(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    std::vector<std::string> log;
    // Square (1, 1) holds tile (70, 75) at local (6, 11).
    SlopedCountingSquare& square = *squares[4];
    struct Case {
        const char* what;
        uint8_t shape;
        int32_t onLevel;
        uint8_t groundVariant;
        bool casts;
        uint32_t passMask;
        bool roofHiding;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> markedTiles;
        int32_t ownFlags;
        int32_t supportLevel, cutAway, passLimit;
        bool near;
        bool drawn;
    };
    const Case cases[] = {
        {"main pass", 10, 0, 0, true, 1u << 4, false, {}, 0, -1, 3, -1, true, true},
        {"shadow pass, casting", 10, 0, 0, true, 1u << 0, false, {}, 0, -1, 3, -1, true, true},
        {"shadow pass, not casting", 10, 0, 0, false, 1u << 1, false, {}, 0, -1, 3, -1, true, false},
        {"shadow pass, ground decoration", 22, 0, 0, true, 1u << 0, false, {}, 0, -1, 3, -1, true, false},
        {"pass 2, ground decoration", 22, 0, 0, true, 1u << 2, false, {}, 0, -1, 3, -1, true, false},
        {"pass 2, ground variant", 10, 0, 1, true, 1u << 2, false, {}, 0, -1, 3, -1, true, false},
        {"pass 2, near flagged scenery", 10, 0, 0, true, 1u << 2, false, {}, 0, -1, 3, -1, true, true},
        {"pass 2, not near", 10, 0, 0, true, 1u << 2, false, {}, 0, -1, 3, -1, false, false},
        {"roof: own tile marked, no flag 8", 0, 0, 0, true, 1u << 4, true, {{0, 70, 75}}, 0, -1, 3, -1, true, false},
        {"roof: own tile marked, flag 8", 0, 0, 0, true, 1u << 4, true, {{0, 70, 75}}, 8, -1, 3, -1, true, true},
        {"roof: wall over a marked tile", 10, 0, 0, true, 1u << 4, true, {{0, 71, 75}}, 0, -1, 3, -1, true, false},
        {"roof: central object over it", 0, 0, 0, true, 1u << 4, true, {{0, 71, 75}}, 0, -1, 3, -1, true, true},
        {"level above the cut, standing on it", 0, 2, 0, true, 1u << 4, false, {}, 0, 2, 1, -1, true, false},
        {"level above the cut, flag 8 tiles", 0, 2, 0, true, 1u << 4, false, {}, 8, 2, 1, -1, true, true},
        {"level above the cut, lower support", 0, 2, 0, true, 1u << 4, false, {}, 0, 0, 1, -1, true, true},
        {"level pass limit 3", 0, 2, 0, true, (1u << 4) | (1u << 5), false, {}, 0, 2, 1, 3, true, true},
        {"level pass limit 1", 0, 2, 0, true, (1u << 4) | (1u << 5), false, {}, 0, 2, 3, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type->flag88 = c.casts;
        marked->hiddenArea.active = c.roofHiding;
        marked->hiddenArea.markedTiles = int32_t(c.markedTiles.size());
        marked->marked.clear();
        for (const auto& t : c.markedTiles) marked->marked.insert(t);
        marked->visibleLevelLimit = c.cutAway;
        square.flags.clear();
        // The square of the footprint's x extent (2 x 2 tiles) from the object's tile.
        if (c.ownFlags != 0) {
            for (int32_t z = 11; z < 13; ++z)
                for (int32_t x = 6; x < 8; ++x) square.flags[{c.onLevel, x, z}] = c.ownFlags;
        }
        std::unique_ptr<LocEntity> loc = Make(c.shape, 0, nullptr, c.onLevel);
        loc->groundVariantFlag = c.groundVariant;
        ASSERT_TRUE(BuildUntilInstalled(*loc));
        ASSERT_TRUE(loc->IsVisible());
        loc->supportLevel = c.supportLevel;
        loc->nearFlaggedScenery = c.near;
        RenderViewDesc view;
        view.passMask = c.passMask;
        LevelPass levelPass(c.passLimit, log);
        if (c.passLimit != -1) view.AddPass(&levelPass);
        view.passMask = c.passMask;
        Model& m = *loc->model.result;
        m.SetWorldTransform(Matrix4x4::Zero());
        queues.Clear();
        loc->Render(queues.Slots(), *renderer, Matrix4x4::Identity(), view, renderer->EffectBlocks());
        // A submitted model carries the node's world matrix: the node stands at (x, y, z) off the origin.
        const Matrix4x4& placed = loc->Node()->GetWorldTransform();
        ASSERT_NE(placed, Matrix4x4::Zero());
        EXPECT_EQ(m.worldTransform == placed, c.drawn);
        if (c.passMask == (1u << 2) && c.groundVariant == 0 && c.shape != 22) {
            EXPECT_EQ(loc->nearbyQueryDone, 1) << "the world answered finally";
        }
    }
}

TEST_F(LocEntityModel, AnInteractiveObjectOnTheViewsLevelBecomesPickable)
{
    struct Case {
        const char* what;
        int32_t interactive, viewLevel;
        bool behind, shared, picked;
    };
    const Case cases[] = {
        {"interactive, on the level", 1, 0, false, true, true},
        {"not interactive", 0, 0, false, true, false},
        {"another level", 1, 1, false, true, false},
        {"behind the camera", 1, 0, true, true, false},
        {"no self reference", 1, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type->interactive = c.interactive;
        std::shared_ptr<LocEntity> loc(Make(0, 0).release());
        if (c.shared) loc->selfRef = loc;
        ASSERT_TRUE(BuildUntilInstalled(*loc));
        loc->Update(0, 1, Matrix4x4::Identity());
        RenderViewDesc desc;
        // Screen coordinates of world x and y scaled by 1/8192, w = 1 (or -1 behind the camera).
        const float s = 1.0f / 8192.0f;
        desc.camera.viewProjection = Matrix4x4::Scaling({s, s, s});
        if (c.behind) desc.camera.viewProjection(3, 3) = -1.0f;
        RenderView view(desc);
        view.width = 800;
        view.height = 600;
        view.currentLevel = c.viewLevel;
        loc->UpdateScreenBounds(&view, Matrix4x4::Identity());
        ASSERT_EQ(view.pickables.size(), c.picked ? 1u : 0u);
        if (c.picked) {
            EXPECT_EQ(view.pickables[0].get(), loc.get());
        }
        if (c.interactive == 1 && !c.behind) {
            const AABB& box = loc->Node()->GetWorldBounds();
            const float cx = (box.min.x + box.max.x) * 0.5f;
            EXPECT_TRUE(loc->screenRect.valid);
            EXPECT_EQ(loc->screenRect.x0, int32_t((cx * s * 0.5f + 0.5f) * 800.0f));
            EXPECT_EQ(loc->screenRect.y0, int32_t((box.min.y * s * 0.5f + 0.5f) * 600.0f));
            EXPECT_EQ(loc->screenRect.y1, int32_t((box.max.y * s * 0.5f + 0.5f) * 600.0f));
        } else if (c.behind) {
            EXPECT_FALSE(loc->screenRect.valid);
        }
        loc->selfRef.reset();
    }
}

TEST_F(LocEntityModel, TheHighlightStyleComesFromTheDefinitionOrTheOverride)
{
    ResetHighlightStyles();
    // Style 5: kept hovered, width 2; style 7: kept hovered, width 0; style 3: kept hovered, width 4.
    for (int32_t i : {3, 5, 7}) MutableHighlightStyle(i)->mode = kHighlightKeptHovered;
    MutableHighlightStyle(5)->width = 2.0f;
    MutableHighlightStyle(3)->width = 4.0f;
    SetHighlightStyleColour(5, 255, 0, 0);
    SetHighlightStyleColour(7, 0, 255, 0);
    SetHighlightStyleColour(3, 0, 0, 255);
    // The world's record as it starts: a width offset of 2.
    world->highlight = WorldHighlightSettings{};
    struct Case {
        const char* what;
        int32_t kind;
        uint8_t override;
        bool enabled;
        float width;  // 2 + the style's non-zero width; -1: no highlight
        float r, g, b;
    };
    const Case cases[] = {
        {"kind 3", 3, 0, true, 6.0f, 0, 0, 1},
        {"kind 9 reads style 5", 9, 0, true, 4.0f, 1, 0, 0},
        {"the override's style 7", 3, 1, true, 0.0f, 0, 1, 0},
        {"kind 8 without a pulse", 8, 0, true, -1.0f, 0, 0, 0},
        {"highlights disabled", 3, 0, false, -1.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type->value202 = c.kind;
        world->highlight.enable[0] = world->highlight.enable[1] = world->highlight.enable[2] = c.enabled ? 1 : 0;
        std::unique_ptr<LocEntity> loc = Make(0, 0);
        loc->highlightStyleOverride = c.override;
        ASSERT_TRUE(BuildUntilInstalled(*loc));
        Model& m = *loc->model.result;
        const float stale[4] = {0.3f, 0.3f, 0.3f, 0.5f};
        m.SetHighlight(stale, 9.0f);
        // Kept hovered: the outline fades in over the ticks.
        for (int32_t tick = 1; tick <= 10; ++tick) loc->Update(0, tick, Matrix4x4::Identity());
        if (c.width < 0.0f) {
            EXPECT_FLOAT_EQ(m.highlightScale, 0.0f);
            EXPECT_FLOAT_EQ(m.highlightColour[3], 0.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(m.highlightScale, c.width);
        EXPECT_FLOAT_EQ(m.highlightColour[0], c.r);
        EXPECT_FLOAT_EQ(m.highlightColour[1], c.g);
        EXPECT_FLOAT_EQ(m.highlightColour[2], c.b);
        EXPECT_GT(m.highlightColour[3], 0.0f);
    }
    ResetHighlightStyles();
}

TEST_F(LocEntityModel, TheOtherConstructorsSeedTheModelOrTheReplacement)
{
    // A model built beforehand: its valid bounds become the node's.
    auto prebuilt = SourceModel();
    LocShapeBlock block;
    block.shape = 10;
    block.rotation = 1;
    block.transform.offset[1] = 7.0f;
    LocEntity batched(new SceneNode(0), world, 1, 7, block, 1, 0, 70, 75, 6, 11, prebuilt);
    EXPECT_EQ(batched.model.result, prebuilt);
    EXPECT_EQ(batched.pendingTileOp, LocEntity::kTileOpAdd);
    EXPECT_EQ(batched.appliedTileOp, LocEntity::kTileOpNone);
    EXPECT_NE(batched.Node()->Flags() & NodeHasBounds, 0);
    EXPECT_FLOAT_EQ(batched.Node()->GetLocalBounds().min.x, -200.0f);
    EXPECT_EQ(batched.kind, kEntityLoc);
    EXPECT_EQ(batched.tier, LocEntity::kNoTier);
    EXPECT_EQ(batched.decorOffset, -1);
    EXPECT_EQ(batched.groundHeight, -1);
    EXPECT_EQ(batched.shownTypeId, 7);
    EXPECT_FLOAT_EQ(batched.highlight.progress, -2.0f);
    EXPECT_FLOAT_EQ(batched.GetTransform().offset[1], 7.0f);
    EXPECT_EQ(batched.GetRotation(), 1);
    auto empty = std::make_shared<Model>();
    LocEntity unbounded(new SceneNode(0), world, 0, 7, block, 0, 0, 70, 75, 6, 11, empty);
    EXPECT_EQ(unbounded.Node()->Flags() & NodeHasBounds, 0) << "an empty box is not taken";
    // A server add from the pool, replacing what stands at its placement.
    auto replaces = std::make_shared<LocRequest>();
    replaces->x = 70;
    std::shared_ptr<LocEntity> added = LocEntity::CreatePooledAdd(new SceneNode(0), world, 0, 7, block, 1, 0, 70, 75,
                                                                  6, 11, replaces, nullptr, 12);
    EXPECT_EQ(added->replaceRequest, replaces);
    EXPECT_EQ(added->appliedTileOp, LocEntity::kTileOpAdd);
    EXPECT_EQ(added->decorOffset, 12);
    EXPECT_EQ(added->selfRef.lock(), added);
    EXPECT_EQ(added->modelOptionFlag, 1);
}

TEST_F(LocEntityModel, UpdateQueuesTheModelAndTheHighlightFlagReachesEveryPart)
{
    FrameCharacterModels().clear();
    std::unique_ptr<LocEntity> loc = Make(0, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    loc->Update(0, 1, Matrix4x4::Identity());
    ASSERT_EQ(FrameCharacterModels().size(), 1u);
    EXPECT_EQ(FrameCharacterModels()[0], loc->model.result);
    FrameCharacterModels().clear();
    EXPECT_FALSE(loc->HasHighlight());
    loc->SetHighlight(true);
    EXPECT_TRUE(loc->HasHighlight());
    for (const PartHandle<ModelPart>& part : loc->model.result->parts) EXPECT_NE(part->flags & 8, 0);
    loc->SetHighlight(false);
    EXPECT_FALSE(loc->HasHighlight());
    // Hidden: no update at all.
    loc->hidden = 1;
    loc->Update(0, 2, Matrix4x4::Identity());
    EXPECT_TRUE(FrameCharacterModels().empty());
}

TEST_F(LocEntityModel, AnAnimatedServerAddWaitsForItsFirstSequenceBeforeReplacing)
{
    SetAnimations(*type, {{5, 100}});
    auto replaces = std::make_shared<LocRequest>();
    replaces->x = 70;
    replaces->z = 75;
    replaces->shape = 10;
    cell->removesFrom = LocList::Added;
    std::unique_ptr<LocEntity> loc = Make(10, 0, replaces);
    // The model is installed first; the animated model is not there yet.
    for (int i = 0; i < 5000 && loc->model.result == nullptr; ++i) {
        Build(*loc);
        workers.PumpJobs();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(loc->model.result, nullptr);
    // (Without an animated model that build step already replaced; start over with one.)
    cell->calls.clear();
    loc->replaceRequest = replaces;
    loc->hideRequest.reset();
    loc->animatedModelRequest.result = source;
    Build(*loc);
    ASSERT_NE(loc->modelComponent, nullptr);
    EXPECT_EQ(loc->modelComponent->PrimaryLayer().pending.sequenceId, 5);
    // Its idle sequence cannot start (no sequence records): the old object stays.
    Build(*loc);
    EXPECT_TRUE(cell->calls.empty());
    EXPECT_FALSE(loc->IsVisible());
    EXPECT_NE(loc->replaceRequest, nullptr);
    // Nothing left to start: the new object shows and the old one goes.
    loc->modelComponent->PrimaryLayer().pending.Reset();
    EXPECT_TRUE(loc->IsVisible());
    Build(*loc);
    EXPECT_EQ(loc->replaceRequest, nullptr);
    ASSERT_EQ(cell->calls.size(), 2u);
    EXPECT_TRUE(cell->calls[0].pendingOnly);
    EXPECT_EQ(cell->calls[1].list, LocList::Added);
    EXPECT_FALSE(cell->calls[1].pendingOnly);
}

TEST_F(LocEntityModel, TheModelTakesTheEnvironmentOfTheSquareUnderTheNode)
{
    std::unique_ptr<LocEntity> loc = Make(0, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    const SHIrradianceTerms initial = loc->model.result->irradiance;
    // The node stands in square (x / 32768, z / 32768) of the world.
    const Vector3& at = loc->Node()->GetWorldPosition();
    SlopedCountingSquare& under = *squares[size_t(int32_t(at.z) / 32768 * 3 + int32_t(at.x) / 32768)];
    loc->Update(0, 1, Matrix4x4::Identity());
    EXPECT_EQ(loc->model.result->irradiance.terms[0][0], initial.terms[0][0]) << "a square without one changes nothing";
    under.hasEnvironment = true;
    under.environment.terms[0][0] = 0.75f;
    under.environment.terms[6][3] = -2.0f;
    clockMs = 7000;
    loc->Update(0, 2, Matrix4x4::Identity());
    EXPECT_EQ(under.askedAt, 7000u);
    EXPECT_FLOAT_EQ(loc->model.result->irradiance.terms[0][0], 0.75f);
    EXPECT_FLOAT_EQ(loc->model.result->irradiance.terms[6][3], -2.0f);
}

TEST_F(LocEntityModel, AVariantChangeKeepsTheOldModelUntilTheNewOneIsInstalled)
{
    SetAnimations(*type, {{5, 100}});
    std::unique_ptr<LocEntity> loc = Make(0, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    loc->animatedModelRequest.result = source;
    Build(*loc);
    ASSERT_NE(loc->modelComponent, nullptr);
    loc->modelComponent->BaseLayer().pending.delay = 77;  // marks the first component
    const std::shared_ptr<Model> old = loc->model.result;
    // What Update does when the variable selects another variant: the variant becomes the
    // active type (here the base type, without a transform), rebuilt without fade.
    auto variant = std::make_shared<LocType>(nullptr, 9);
    variant->sizeX = 2;
    variant->sizeZ = 1;
    RenewArray(variant->shapes, 1);
    variant->shapes[0] = 10;
    SetAnimations(*variant, {{6, 100}});
    auto variantSource = SourceModel();
    loc->baseType = variant;
    loc->rebuildModel = 1;
    loc->noFadeIn = 1;
    loc->modelRequest.result = variantSource;
    Build(*loc);
    ASSERT_NE(loc->buildJob, nullptr);
    EXPECT_EQ(loc->model.result, old) << "the old model stays while the new one builds";
    EXPECT_TRUE(loc->IsVisible());
    for (int i = 0; i < 5000 && loc->model.result == old; ++i) {
        workers.PumpJobs();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        Build(*loc);
    }
    ASSERT_NE(loc->model.result, old);
    EXPECT_EQ(loc->rebuildModel, 0);
    EXPECT_EQ(loc->model.result->fadeEndTime, 0u) << "shown at once";
    EXPECT_FLOAT_EQ(loc->model.result->fadeStartValue, 0.0f);
    // The component is made again for the variant's animated model.
    EXPECT_EQ(loc->modelComponent, nullptr);
    loc->animatedModelRequest.result = variantSource;
    Build(*loc);
    ASSERT_NE(loc->modelComponent, nullptr);
    EXPECT_NE(loc->modelComponent->BaseLayer().pending.delay, 77);
    EXPECT_EQ(loc->modelComponent->PrimaryLayer().pending.sequenceId, 6);
}

TEST_F(LocEntityModel, TheNextAmbientSequenceComesFromTheServerOrTheWeightedDraw)
{
    SetAnimations(*type, {{20, 100}, {21, 200}});
    int32_t draw = 131072;  // e = 3: entry 20
    LocEntity::s_random = [&draw] { return draw; };
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    loc->activeType = type;
    LocModelComponent component(*loc, renderer.get(), &workers, nullptr, true, {});
    // 20 drawn after 21 finished: it becomes the base layer's pending request.
    EXPECT_TRUE(component.OnSequenceFinished(21));
    EXPECT_EQ(component.BaseLayer().pending.sequenceId, 20);
    EXPECT_EQ(component.BaseLayer().pending.wrapToStart, 1);
    // e = floor(1073741824 * 65535 / 2^31) = 32767: past both weights, nothing from either list.
    draw = 1073741824;
    EXPECT_FALSE(component.OnSequenceFinished(20));
    // The server's animation wins over the draw.
    loc->requestedAnimation = 44;
    component.BaseLayer().pending.Reset();
    EXPECT_TRUE(component.OnSequenceFinished(20));
    EXPECT_EQ(component.BaseLayer().pending.sequenceId, 44);
    loc->requestedAnimation = -1;
    LocEntity::s_random = nullptr;
}

TEST_F(LocEntityModel, ARepeatedAmbientSequenceRestartsOnTheTicksItIsUpdatedWith)
{
    // In the world the tick-sync table's tick is the server's (1 on entering), far from the
    // logic ticks the objects are updated with.
    TickSyncTable::Install(new TickSyncTable());
    TickSyncTable::Instance()->SetCurrentTick(1);
    SetAnimations(*type, {{20, 100}, {21, 200}});
    LocEntity::s_random = [] { return 131072; };  // e = 3: entry 20 on every draw
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    loc->animatedModelRequest.result = source;
    Build(*loc);
    ASSERT_NE(loc->modelComponent, nullptr);
    // The server starts 20 at tick T; em_plain: four frames of two ticks, no loop-back frame.
    constexpr int32_t T = 10000;
    loc->SetAnimation(20, 0, T, 0);
    Build(*loc);
    SequenceRequest& pending = loc->modelComponent->BaseLayer().pending;
    ASSERT_EQ(pending.sequenceId, 20);
    auto record = std::make_shared<AnimSequenceType>(nullptr, 20);
    PacketT packet = test::PacketOf(test::ReadFixture("em_plain"));
    ASSERT_EQ(record->Decode(packet), ArchiveStatus::Ready);
    record->PostDecode();
    test::InsertLoadedForm(*record, source->serial);
    pending.state = CreatePooledSequenceState(nullptr, nullptr, 20, 1, false, false);
    pending.state->sequence = record;
    // A frame shows until more than its two ticks have passed in it: frames 0, 1, 2, 3 from T,
    // T + 3, T + 5, T + 7; past the end at T + 9, where 20 is drawn again and restarts, so the
    // second play shows them from T + 9, T + 12, T + 14, T + 16 and restarts at T + 18.
    const struct {
        int32_t tick;
        uint32_t frame;
    } rows[] = {{T, 0},      {T + 3, 1},  {T + 5, 2},  {T + 7, 3},  {T + 8, 3},  {T + 9, 0}, {T + 11, 0},
                {T + 12, 1}, {T + 14, 2}, {T + 16, 3}, {T + 17, 3}, {T + 18, 0}, {T + 21, 1}};
    size_t row = 0;
    for (int32_t tick = T; tick <= T + 21; ++tick) {
        loc->Update(0, tick, Matrix4x4::Identity());
        if (tick != rows[row].tick) continue;
        SCOPED_TRACE(tick - T);
        const SequenceRequest& current = loc->modelComponent->BaseLayer().current;
        ASSERT_EQ(current.sequenceId, 20);
        ASSERT_NE(current.state, nullptr);
        ASSERT_TRUE(current.state->player);
        EXPECT_FALSE(current.state->player->m_finished);
        EXPECT_EQ(current.state->player->m_frame, rows[row].frame);
        ++row;
    }
    EXPECT_EQ(row, std::size(rows));
    LocEntity::s_random = nullptr;
    loc.reset();
    TickSyncTable::DestroyInstance();
}

TEST_F(LocEntityModel, ThePickQueryGoesOverTheShownModelAtItsWorldMatrix)
{
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    ModelPicker picker;
    picker.viewportWidth = 1024.0f;
    picker.viewportHeight = 768.0f;
    picker.pointQuery = 1;
    picker.pointX = 550.0f;
    picker.pointY = 400.0f;
    EXPECT_FALSE(loc->FillModelInstance(&picker)) << "no model";
    // One triangle at quantised (0, 0), (128, 0), (0, 128) over 256: with the identity
    // view-projection its screen corners are (512, 384), (768, 384), (512, 576).
    auto shown = std::make_shared<Model>();
    test::AddPart(*shown, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ModelPartGeometry& g = *shown->parts[0]->geometry;
    g.inverseScale = 1.0f / 256;
    g.quantised = {{0, 0, 0, 0, 0}, {128, 0, 0, 0, 0}, {0, 128, 0, 0, 0}};
    shown->SetWorldTransform(Matrix4x4::Identity());
    loc->model.result = shown;
    EXPECT_TRUE(loc->FillModelInstance(&picker));
    // Half a screen unit to the right: the corners move by 256 pixels, past the point.
    shown->SetWorldTransform(Matrix4x4::Translation({0.5f, 0.0f, 0.0f}));
    EXPECT_FALSE(loc->FillModelInstance(&picker));
    EXPECT_FLOAT_EQ(picker.instance(3, 0), 0.5f) << "the model's final matrix was the one passed";
    // A local matrix (a kept ground tilt) places the picked geometry too: back by half a unit.
    shown->localTransform = Matrix4x4::Translation({-0.5f, 0.0f, 0.0f});
    shown->SetWorldTransform(Matrix4x4::Translation({0.5f, 0.0f, 0.0f}));
    EXPECT_TRUE(loc->FillModelInstance(&picker));
    EXPECT_FALSE(loc->FillModelInstance(nullptr));

    // The precise test sets its own picker up from a ray whose points are the target's, 100 and
    // 50 pixels off the viewport's corner.
    EntityPickRay ray;
    const float viewport[4] = {100.0f, 50.0f, 1024.0f, 768.0f};
    struct Query {
        const char* name;
        bool segment;
        float x0, y0, x1, y1;  // viewport pixels
        bool hit;
    };
    const Query queries[] = {
        {"point inside", false, 550, 400, 0, 0, true},
        {"point past the right corner", false, 780, 400, 0, 0, false},
        {"segment across the lower edge", true, 500, 370, 600, 430, true},
        {"segment inside", true, 540, 400, 560, 410, false},
    };
    for (int k = 0; k < 4; ++k) ray.viewport[k] = viewport[k];
    for (const Query& q : queries) {
        ray.segment = q.segment;
        ray.screen[0] = q.x0 + 100.0f;
        ray.screen[1] = q.y0 + 50.0f;
        ray.screen[2] = q.x1 + 100.0f;
        ray.screen[3] = q.y1 + 50.0f;
        EXPECT_EQ(loc->PreciseHitTest(ray), q.hit) << q.name;
    }
}

TEST_F(LocEntityModel, TheUpdatePosesTheShownModelFromThePlayingLayerAndLeavesItAtRestWithout)
{
    type->flag200 = true;  // always animated: a component without any sequence of the definition
    std::unique_ptr<LocEntity> loc = Make(10, 0);
    ASSERT_TRUE(BuildUntilInstalled(*loc));
    loc->animatedModelRequest.result = source;
    Build(*loc);
    ASSERT_NE(loc->modelComponent, nullptr);
    // A primary sequence whose frames are loaded for the animated model (em_plain: four frames
    // of two ticks) is requested the way the build requests the idle one.
    auto record = std::make_shared<AnimSequenceType>(nullptr, 41);
    PacketT packet = test::PacketOf(test::ReadFixture("em_plain"));
    ASSERT_EQ(record->Decode(packet), ArchiveStatus::Ready);
    record->PostDecode();
    test::InsertLoadedForm(*record, source->serial);
    SequenceRequest& pending = loc->modelComponent->PrimaryLayer().pending;
    pending.sequenceId = 41;
    pending.state = CreatePooledSequenceState(nullptr, nullptr, 41, 1, false, true);
    pending.state->sequence = record;
    loc->Update(0, 30, Matrix4x4::Identity());
    ASSERT_EQ(loc->modelComponent->PrimaryLayer().current.started, 1);
    Model* shown = loc->DisplayedModel();
    ASSERT_EQ(shown, loc->model.result.get());
    ASSERT_FALSE(shown->parts.empty());
    auto& animator = static_cast<Animator&>(*loc->modelComponent->GetAnimator());
    EXPECT_EQ(shown->parts[0]->pose.m_source, &animator);
    EXPECT_EQ(shown->parts[0]->pose.m_lastTick, 30) << "posed for the update's tick";
    loc->Update(0, 31, Matrix4x4::Identity());
    EXPECT_EQ(shown->parts[0]->pose.m_lastTick, 31);
    // The sequence stopped and nothing else plays: the animator is cleared and the model rests.
    loc->modelComponent->StopPrimaryLayer();
    loc->Update(0, 32, Matrix4x4::Identity());
    EXPECT_EQ(animator.m_channelActive[0], 0);
    EXPECT_EQ(shown->parts[0]->pose.m_source, nullptr);
    EXPECT_EQ(shown->parts[0]->pose.m_lastTick, 31) << "not posed at rest";
}

// The definition set with the variant locs of entitymodel.table in archive 16 group 0 (files 0,
// 1, 2) and variable 1 of domain 0 (value type 1) in archive 2 group 60; empty when the set's
// layout changed.
std::string VariantManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string vars = test::GroupJson(60, test::EmptyRecords(4));
    const std::string locs =
        test::ArchiveJson(16, {test::GroupJson(0, test::EmptyRecords(3)), test::GroupJson(2, test::EmptyRecords(1))});
    const size_t v = manifest.find(vars);
    if (v == std::string::npos) return std::string();
    manifest.replace(v, vars.size(), test::GroupJson(60, {{0, "00"}, {1, "030100"}, {2, "00"}, {3, "00"}}));
    const size_t l = manifest.find(locs);
    if (l == std::string::npos) return std::string();
    return manifest.replace(l, locs.size(),
                            test::ArchiveJson(16, {test::FixtureGroup(0, {"locv_base", "locv_first", "locv_second"}),
                                                   test::GroupJson(2, test::EmptyRecords(1))}));
}

// A loc of the served base type 0 over a real definition manager whose variable 1 picks the
// variant: 0 the first (type 1), 1 the second (type 2), 2 the appended -1 (none).
class LocServedVariants : public LocEntityModel {
protected:
    static void SetUpTestSuite()
    {
        LocEntityModel::SetUpTestSuite();
        const std::string manifest = VariantManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds archives 2 and 16 as expected";
        std::string log;
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    void SetUp() override
    {
        LocEntityModel::SetUp();
        CreateValueKinds();
        RegisterValueTypes();
        RegisterVarDomains();
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(served.Start(s_root));
        ASSERT_TRUE(Until([&] { return served.manager->State() == DefinitionLoadState::Ready; }));
        ASSERT_TRUE(Until([&] { return served.manager->GetMapVarType(1) != nullptr; }));
        variable = served.manager->GetMapVarType(1);
        // The three records are asked for until the list holds them.
        for (int32_t id : {0, 1, 2}) {
            ASSERT_TRUE(Until([&] {
                const std::shared_ptr<LocType>* record = served.manager->Locs()->Get(id);
                return record != nullptr && *record != nullptr;
            })) << id;
        }
    }
    void TearDown() override
    {
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        UnregisterVarDomains();
        UnregisterValueTypes();
        DestroyValueKinds();
        LocEntityModel::TearDown();
    }
    bool Until(const std::function<bool()>& done)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            return done();
        }, 30000);
    }
    void Select(int32_t value) { values.SetValue(variable, test::Int(value)); }
    // The loc of base type 0 at tile (70, 75) under the recording cell.
    std::unique_ptr<LocEntity> MakeServed()
    {
        LocShapeBlock block;
        block.shape = 10;
        auto loc = std::make_unique<LocEntity>(new SceneNode(0), world, 0, 0, block, 0, 0, 70, 75, 6, 11);
        cell->Node()->AddChild(loc->Node());
        loc->Node()->SetOwner(loc.get());
        loc->definitions = served.manager.get();
        loc->variables = &values;
        loc->wantedDetail = 0;
        return loc;
    }
    void BuildServed(LocEntity& loc) { loc.BuildModel(renderer.get(), served.manager.get(), workers, 0, &values); }
    // Builds with the variant's model handed over until it is installed (bounded).
    bool InstallWith(LocEntity& loc, const std::shared_ptr<Model>& variantSource)
    {
        const std::shared_ptr<Model> before = loc.model.result;
        for (int i = 0; i < 5000; ++i) {
            if (loc.buildJob == nullptr && loc.modelRequest.result == nullptr) loc.modelRequest.result = variantSource;
            BuildServed(loc);
            if (loc.model.result != nullptr && loc.model.result != before && loc.buildJob == nullptr) return true;
            workers.PumpJobs();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    static inline std::string s_root;
    test::ServedDefinitions served;
    VarDomainStore values;
    VarTypeRef variable;
};

TEST_F(LocServedVariants, TheVariableSwitchesTheVariantKeepingTheOldModelAndReselectingRebuilds)
{
    ASSERT_NE(variable, nullptr);
    Select(0);
    std::unique_ptr<LocEntity> loc = MakeServed();
    const std::shared_ptr<Model> firstSource = SourceModel();
    ASSERT_TRUE(InstallWith(*loc, firstSource));
    ASSERT_NE(loc->GetActiveType(), nullptr);
    EXPECT_EQ(loc->GetActiveType()->Id(), 1);
    EXPECT_EQ(loc->GetBaseType()->Id(), 0);
    EXPECT_TRUE(loc->IsVisible());
    EXPECT_EQ(loc->model.result->fadeEndTime, clockMs + 300) << "the first model fades in";
    // The counts of the first variant (a wall): tiles from (6, 11), 2 x 1, the count value 2 by
    // default and the secondary value 1, which the decoder's fix-up makes of -1 for a non-zero 2.
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], CountCall(false, 0, 6, 11, 2, 1, 2, 1));
    // The first update finds the variant differing from the type id the object started with as
    // its shown id, and builds the model once more, without fade.
    loc->Update(0, 9, Matrix4x4::Identity());
    EXPECT_EQ(loc->rebuildModel, 1);
    EXPECT_EQ(loc->shownTypeId, 1);
    EXPECT_EQ(loc->noFadeIn, 1);
    ASSERT_TRUE(InstallWith(*loc, firstSource));
    EXPECT_EQ(loc->model.result->fadeEndTime, 0u);
    EXPECT_EQ(counts.size(), 1u) << "the counts stay applied";
    // The variable as it is: no rebuild.
    loc->Update(0, 10, Matrix4x4::Identity());
    EXPECT_EQ(loc->rebuildModel, 0);
    EXPECT_EQ(loc->shownTypeId, 1);

    // Variable 1 becomes 1: the second variant; the old model stays until the new one is in.
    Select(1);
    loc->Update(0, 11, Matrix4x4::Identity());
    EXPECT_EQ(loc->rebuildModel, 1);
    ASSERT_NE(loc->GetActiveType(), nullptr);
    EXPECT_EQ(loc->GetActiveType()->Id(), 2);
    EXPECT_EQ(loc->shownTypeId, 2);
    EXPECT_EQ(loc->noFadeIn, 1);
    const std::shared_ptr<Model> old = loc->model.result;
    const std::shared_ptr<Model> secondSource = SourceModel();
    loc->modelRequest.result = secondSource;
    BuildServed(*loc);
    ASSERT_NE(loc->buildJob, nullptr);
    EXPECT_EQ(loc->model.result, old) << "shown while the new one builds";
    EXPECT_TRUE(loc->IsVisible());
    ASSERT_TRUE(InstallWith(*loc, secondSource));
    EXPECT_NE(loc->model.result, old);
    EXPECT_EQ(loc->rebuildModel, 0);
    EXPECT_EQ(loc->model.result->fadeEndTime, 0u) << "shown at once";
    EXPECT_TRUE(loc->IsVisible());

    // 2 selects the appended -1: the object vanishes with its counts.
    Select(2);
    loc->Update(0, 12, Matrix4x4::Identity());
    EXPECT_EQ(loc->GetActiveType(), nullptr);
    EXPECT_EQ(loc->shownTypeId, -1);
    EXPECT_EQ(loc->model.result, nullptr);
    EXPECT_FALSE(loc->IsVisible());
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], CountCall(true, 0, 6, 11, 2, 1, 2, 1));
    BuildServed(*loc);
    EXPECT_EQ(loc->buildJob, nullptr) << "nothing is built while no variant is selected";
    EXPECT_EQ(loc->builtDetail, loc->wantedDetail);

    // Selecting the first variant again rebuilds it, without fade, and the counts come back.
    Select(0);
    loc->Update(0, 13, Matrix4x4::Identity());
    ASSERT_NE(loc->GetActiveType(), nullptr);
    EXPECT_EQ(loc->GetActiveType()->Id(), 1);
    EXPECT_EQ(loc->shownTypeId, 1);
    EXPECT_EQ(loc->rebuildModel, 1);
    EXPECT_EQ(loc->noFadeIn, 1);
    ASSERT_TRUE(InstallWith(*loc, firstSource));
    EXPECT_TRUE(loc->IsVisible());
    EXPECT_EQ(loc->model.result->fadeEndTime, 0u);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[2], CountCall(false, 0, 6, 11, 2, 1, 2, 1));
}

}  // namespace
}  // namespace mrv
