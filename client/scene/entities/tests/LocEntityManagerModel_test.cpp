// The scenery cell with real locs whose models build on a real asset worker pool in a 3 x 3
// square world: a server add replacing a one-by-one or tiered object only once its own model is
// renderable, the replacement hiding the tiered object its tier makes again, and hiding and a
// zone reset taking and giving back the tile counts.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/audio/SoundManager.h"
#include "client/config/records/LocType.h"
#include "client/config/records/RecordLists.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/entities/LocModelBuildJob.h"
#include "client/scene/entities/LocModelComponent.h"
#include "client/scene/entities/tests/FlatSquare.h"
#include "client/scene/entities/tests/LocCellTestSupport.h"
#include "client/scene/entities/tests/UpdateBlockBytes.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// (subtract?, level, local x, local z, width, length, a, b)
using CountCall = std::tuple<bool, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// A flat loaded square at height 100 that records the tile count calls.
class CountingSquare final : public test::FlatSquare {
public:
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return 100; }
    void AddTileCounts(int32_t l, int32_t x, int32_t z, int32_t w, int32_t n, int32_t a, int32_t b) override
    {
        calls->emplace_back(false, l, x, z, w, n, a, b);
    }
    void SubtractTileCounts(int32_t l, int32_t x, int32_t z, int32_t w, int32_t n, int32_t a, int32_t b) override
    {
        calls->emplace_back(true, l, x, z, w, n, a, b);
    }

    std::vector<CountCall>* calls = nullptr;
};

using test::SourceModel;

// A loc record the packer wrote from tools/recordpack/tables/locentity.table, decoded.
std::shared_ptr<LocType> DecodedLoc(const std::string& name, int32_t id)
{
    std::ifstream in(std::string(MRV_RECORD_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) return nullptr;
    PacketT packet = test::PacketOfBytes(bytes);
    auto type = std::make_shared<LocType>(nullptr, id);
    if (type->Decode(packet) != ArchiveStatus::Ready) return nullptr;
    type->PostDecode();
    return type;
}

using test::kTileX;
using test::kTileZ;

class LocCellModels : public ::testing::Test {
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
        world = std::make_shared<EntityWorld>();
        world->SetGridBounds(0, 0, 2, 2);
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                auto square = std::make_shared<CountingSquare>();
                square->calls = &counts;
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
        cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, 1, 1, 0, 0, 15, 15);
    }
    void TearDown() override
    {
        cell->OnRemove();
        workers.Shutdown();
        cell.reset();
        world.reset();
        renderer.reset();
        RendererDefinitionList::Instance().publishedCount.store(published);
        SceneNodeRegistry::Destroy();
    }

    // A shown one-by-one object of the type at the tile, under the cell, its counts applied.
    std::shared_ptr<LocEntity> Standalone(int32_t typeId)
    {
        LocShapeBlock block;
        block.shape = 10;
        auto* locNode = new SceneNode(0);
        auto loc = LocEntity::CreatePooled(locNode, world, 0, typeId, block, 0, 0, kTileX, kTileZ, 6, 11, int8_t(0),
                                           -1, 0);
        locNode->SetOwner(loc.get());
        cell->Node()->AddChild(locNode);
        loc->baseType = type;
        loc->activeType = type;
        loc->model.result = SourceModel();
        loc->model.result->buildState = ModelBuildState::Renderable;
        loc->wantedDetail = 0;
        loc->builtDetail = 0;
        cell->standaloneLocs.push_back(loc);
        return loc;
    }
    // A server add of type 7 at the tile, its definition and shared model known.
    std::shared_ptr<LocEntity> Add(std::shared_ptr<LocType> definition = nullptr)
    {
        LocCellRequest request;
        request.typeId = 7;
        request.level = 0;
        request.x = kTileX;
        request.z = kTileZ;
        request.shape = 10;
        std::shared_ptr<LocEntity> loc = cell->AddLoc(request).loc;
        if (loc == nullptr) return loc;
        loc->baseType = definition != nullptr ? std::move(definition) : type;
        loc->modelRequest.result = source;
        return loc;
    }
    void Build(LocEntity& loc) { loc.BuildModel(renderer.get(), nullptr, workers, 0, nullptr); }
    // Steps the build and the pool (bounded) until the replacement is done; check runs before
    // every step.
    template <typename Check>
    bool BuildUntilReplaced(LocEntity& loc, Check check)
    {
        for (int i = 0; i < 5000; ++i) {
            check();
            Build(loc);
            if (loc.replaceRequest == nullptr) return true;
            workers.PumpJobs();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    // Whether the loc's model went into the main pass's queues this frame: a submitted model
    // carries the node's world matrix.
    bool Submits(LocEntity& loc, RenderQueueSet& queues)
    {
        if (loc.model.result == nullptr) return false;
        Model& m = *loc.model.result;
        m.SetWorldTransform(Matrix4x4::Zero());
        RenderViewDesc view;
        view.passMask = 1u << 4;
        queues.Clear();
        loc.Render(queues.Slots(), *renderer, Matrix4x4::Identity(), view, renderer->EffectBlocks());
        return m.worldTransform == loc.Node()->GetWorldTransform();
    }

    std::unique_ptr<SceneRenderer> renderer;
    AssetWorkerPool workers{nullptr, nullptr, 2, 0, 256};
    std::shared_ptr<EntityWorld> world;
    std::vector<CountCall> counts;
    std::shared_ptr<LocType> type;
    std::shared_ptr<Model> source = SourceModel();
    std::unique_ptr<LocEntityManager> cell;
    uint32_t published = 0;
};

TEST_F(LocCellModels, TheReplacedObjectStaysAttachedUntilTheNewModelIsRenderable)
{
    renderer->ModelGlobals().Initialise(*renderer);
    RenderQueueSet queues(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    const auto old = Standalone(40);
    ASSERT_TRUE(Submits(*old, queues)) << "the old object is drawn to begin with";
    const auto added = Add();
    ASSERT_NE(added, nullptr);
    // The add remembers its placement for any object there (id -1), from the request pool.
    ASSERT_NE(added->replaceRequest, nullptr);
    EXPECT_EQ(added->replaceRequest->locId, -1);
    EXPECT_EQ(added->replaceRequest->x, kTileX);
    EXPECT_EQ(added->replaceRequest->z, kTileZ);
    EXPECT_EQ(added->replaceRequest->shape, 10);
    EXPECT_EQ(added->Node()->GetParent(), cell->Node());
    int32_t steps = 0;
    const bool replaced = BuildUntilReplaced(*added, [&] {
        ++steps;
        const Model* m = added->model.result.get();
        if (m == nullptr || m->buildState != ModelBuildState::Renderable) {
            ASSERT_EQ(cell->standaloneLocs.size(), 1u);
            EXPECT_EQ(cell->standaloneLocs[0], old);
            EXPECT_EQ(old->Node()->GetParent(), cell->Node()) << "detached before the new model is renderable";
            EXPECT_FALSE(LocEntityManager::IsShown(*added));
            EXPECT_TRUE(Submits(*old, queues)) << "the old object is drawn until the new model is renderable";
            EXPECT_FALSE(Submits(*added, queues));
        }
    });
    ASSERT_TRUE(replaced);
    EXPECT_GT(steps, 1) << "the model job takes more than one step";
    ASSERT_NE(added->model.result, nullptr);
    EXPECT_EQ(added->model.result->buildState, ModelBuildState::Renderable);
    EXPECT_TRUE(cell->standaloneLocs.empty());
    EXPECT_EQ(old->Node()->GetParent(), nullptr);
    EXPECT_EQ(old->scene, nullptr);
    EXPECT_TRUE(LocEntityManager::IsShown(*added));
    EXPECT_TRUE(Submits(*added, queues));
    ASSERT_EQ(cell->addedLocs.size(), 1u);
    EXPECT_EQ(cell->addedLocs[0], added);
}

// Server-added walls decoded from their records: an ambient loop (500) or a random sound (600),
// radius 7 (78, 79), some with a second distance of 2 (178), volume 255. The listener stands d
// units east of the sound. Both sounds fade from the second distance: the loop out to the
// radius, the random sound out to the second distance plus the radius, the voice's distance step
// giving 0.9 a of the volume with a = (inner - d) / (outer - inner) + 1, by hand:
//   loop r 7, d 1536: 0..3584, a = 1 - 1536 / 3584; with s 2: 1024..3584, a = 1 - 512 / 2560;
//   random r 7, d 1536: 0..3584, a = 1 - 1536 / 3584; with s 2: 1024..4608, a = 1 - 512 / 3584;
//   at d 4000 only the random sound with s 2 is heard: a = 1 - 2976 / 3584.
TEST_F(LocCellModels, AServerAddedLocsSoundsFadeFromTheSecondDistanceOutToTheirRanges)
{
    SoundManager* manager = SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    ASSERT_TRUE(manager->StartAudio());
    struct Case {
        const char* record;
        float d;
        int32_t id;  // -1: nothing starts
        int32_t inner, outer;
        float a;
    };
    const Case cases[] = {
        {"locloop_r7", 1536.0f, 500, 0, 3584, 1.0f - 1536.0f / 3584.0f},
        {"locloop_r7_s2", 1536.0f, 500, 1024, 3584, 0.8f},
        {"locloop_r7", 4000.0f, -1, 0, 0, 0.0f},
        {"locloop_r7_s2", 4000.0f, -1, 0, 0, 0.0f},
        {"locrandom_r7", 1536.0f, 600, 0, 3584, 1.0f - 1536.0f / 3584.0f},
        {"locrandom_r7_s2", 1536.0f, 600, 1024, 4608, 1.0f - 512.0f / 3584.0f},
        {"locrandom_r7", 4000.0f, -1, 0, 0, 0.0f},
        {"locrandom_r7_s2", 4000.0f, 600, 1024, 4608, 1.0f - 2976.0f / 3584.0f},
    };
    // The distance step the manager runs on a voice that plays.
    const auto volumeOf = [](SoundVoice& voice) {
        if (voice.updateCallable) voice.updateCallable(voice);
        return voice.currentVolume;
    };
    int32_t tick = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.record << ", d " << c.d);
        const std::shared_ptr<LocType> decoded = DecodedLoc(c.record, 7);
        ASSERT_NE(decoded, nullptr);
        ASSERT_NE(decoded->sound, nullptr);
        const std::shared_ptr<LocEntity> added = Add(decoded);
        ASSERT_NE(added, nullptr);
        ASSERT_TRUE(BuildUntilReplaced(*added, [] {}));
        const Vector3 at = added->GetSoundPosition();
        manager->listenerLevel = 0;
        manager->listenerPosition = Vector3(at.x + c.d, 0.0f, at.z);
        added->Update(0, ++tick, added->Node()->GetWorldTransform());
        EXPECT_EQ(added->ActiveVoices(), c.id != -1 ? 1 : 0);
        SoundVoice* voice = c.id != -1 ? added->FindVoice(c.id) : nullptr;
        if (voice != nullptr) {
            const bool loop = c.id == 500;
            EXPECT_EQ(voice->loops, loop ? -1 : 0);
            EXPECT_EQ(voice->rangeType, loop ? 1 : 0);
            EXPECT_EQ(voice->innerRange, c.inner);
            EXPECT_EQ(voice->outerRange, c.outer);
            EXPECT_NEAR(volumeOf(*voice), 0.9f * c.a * voice->baseVolume, 1e-3f);
            // Out of the loop's range its voice is let go and no other starts on later ticks.
            if (loop) {
                manager->listenerPosition = Vector3(at.x + 5000.0f, 0.0f, at.z);
                EXPECT_FLOAT_EQ(volumeOf(*voice), 0.0f);
                for (int i = 0; i < 3; ++i) {
                    added->Update(0, ++tick, added->Node()->GetWorldTransform());
                    EXPECT_EQ(added->FindVoice(500), nullptr) << "tick " << i;
                }
            }
        }
        added->StopAllSounds();
        cell->OnRemove();
        cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, 1, 1, 0, 0, 15, 15);
    }
    SoundManager::DestroyInstance();
}

TEST_F(LocCellModels, ATieredObjectMadeAgainIsHiddenWhenAServerObjectReplacedIt)
{
    auto placement = LocPlacementPool().Create();
    placement->locId = 41;
    placement->tileX = 6;
    placement->tileZ = 11;
    placement->transform.shape = 10;
    placement->onGround = 1;
    LocSetEntry entry;
    entry.placement = placement;
    cell->tiers[1].placements.push_back(entry);
    cell->tiers[1].CreateLocEntities(*cell, 1);
    ASSERT_EQ(cell->tieredLocs.size(), 1u);
    const auto added = Add();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(BuildUntilReplaced(*added, [] {}));
    EXPECT_TRUE(cell->tieredLocs.empty());
    // The tier's rebuild makes the object again; the server object's next step hides it.
    cell->tiers[1].ClearLevel(*cell, 1);
    cell->tiers[1].CreateLocEntities(*cell, 1);
    ASSERT_EQ(cell->tieredLocs.size(), 1u);
    const auto again = cell->tieredLocs[0];
    EXPECT_EQ(again->hidden, 0);
    EXPECT_TRUE(cell->FindById(0, kTileX, kTileZ, 41));
    Build(*added);
    EXPECT_EQ(again->hidden, 1);
    EXPECT_FALSE(cell->FindById(0, kTileX, kTileZ, 41));
    EXPECT_TRUE(cell->FindById(0, kTileX, kTileZ, 7)) << "the server object stays";
}

TEST_F(LocCellModels, HidingTakesTheCountsAndQueriesAndAZoneResetGivesTheCountsBack)
{
    type->value27 = 4;
    type->value75 = 1;
    const auto loc = Standalone(40);
    loc->model.result->querySet = std::make_shared<ModelQuerySet>(1, 0, false);
    loc->Node()->SetPosition({float(6 * 512 + 512), 0.0f, float(11 * 512 + 256)});
    loc->Node()->MarkDirty(kNodeFullDirty);
    LocCellRequest request;
    request.typeId = 40;
    request.level = 0;
    request.x = kTileX;
    request.z = kTileZ;
    request.shape = 10;
    ASSERT_TRUE(cell->HideLoc(request));
    EXPECT_EQ(loc->hidden, 1);
    EXPECT_EQ(loc->model.result->querySet, nullptr);
    // Counts from the fixture by hand: level 0, local tile (6, 11), 2 x 1, values 4 and 1.
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], CountCall(true, 0, 6, 11, 2, 1, 4, 1));
    EXPECT_EQ(loc->appliedTileOp, LocEntity::kTileOpAdd) << "kept, so that showing it again adds them";
    // The reset of zone (0, 1) of level 0: x 0..4096, z 4096..8192 around the node.
    cell->ResetArea({0, 0, 0, 4096}, {0, 4096, 0, 8192});
    EXPECT_EQ(loc->hidden, 0);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], CountCall(false, 0, 6, 11, 2, 1, 4, 1));
    // A second reset over a shown object changes nothing.
    cell->ResetArea({0, 0, 0, 4096}, {0, 4096, 0, 8192});
    EXPECT_EQ(counts.size(), 2u);
}

TEST_F(LocCellModels, AnAnimatedObjectStopsItsBaseLayerWhenHiddenAndReplaysItsIdleAfterAReset)
{
    RenewArray(type->animations, 1);
    type->animations[0] = {5, 100};
    const auto loc = Standalone(40);
    loc->appliedTileOp = LocEntity::kTileOpNone;
    loc->modelComponent =
        std::make_unique<LocModelComponent>(*loc, renderer.get(), &workers, nullptr, false, loc->soundEventHandler);
    loc->modelComponent->BaseLayer().pending.sequenceId = 9;
    loc->modelComponent->PrimaryLayer().pending.Reset();
    loc->Node()->SetPosition({float(6 * 512 + 512), 0.0f, float(11 * 512 + 256)});
    loc->Node()->MarkDirty(kNodeFullDirty);
    LocCellRequest request;
    request.level = 0;
    request.x = kTileX;
    request.z = kTileZ;
    request.shape = 10;
    ASSERT_TRUE(cell->HideLoc(request));
    EXPECT_EQ(loc->modelComponent->BaseLayer().pending.sequenceId, -1);
    EXPECT_TRUE(counts.empty()) << "no counts were applied";
    cell->ResetArea({0, 0, 0, 4096}, {0, 4096, 0, 8192});
    EXPECT_EQ(loc->hidden, 0);
    EXPECT_EQ(loc->modelComponent->PrimaryLayer().pending.sequenceId, 5) << "the single animation is the idle";
    EXPECT_EQ(loc->modelComponent->PrimaryLayer().pending.yieldsToBase, 0);
    EXPECT_TRUE(counts.empty());
}

}  // namespace
}  // namespace mrv
