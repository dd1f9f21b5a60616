// Packet 84's update mode over a ciphered world connection from the loopback game server, on a
// scene whose templated squares were built by the real build steps over the loopback content
// server, the archive store and the asset workers on a Mesa device: a grid changing one chunk
// of one square rebuilds only that chunk's scenery, the same grid again changes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/TickSyncTable.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/RegionHandlers.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/scene/ChunkGridSource.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr float kSquareUnits = 32768.0f;
// The region: origin chunks (400, 408), 16 x 16 chunks, squares (50..51, 51..52).
constexpr int32_t kOriginX = 400, kOriginZ = 408, kChunks = 16;
// Zone (21 * 8 + 1, 20 * 8 + 1) of level 0 holds four placements (the scenery step's tests):
// level 0 in bits 24-25, zone x in 14-23, zone z in 3-13, the turns in 1-2.
constexpr int32_t kPlacedZone = (21 * 8 + 1) << 14 | (20 * 8 + 1) << 3;
// The sets of the chunks that copy it: square (50, 51) chunk (2, 5), square (51, 52) chunk (3, 3).
constexpr std::array<std::array<int32_t, 4>, 2> kPlacedSets{{{50, 51, 2, 5}, {51, 52, 3, 3}}};

struct SilentEntities final : IRegionEntities {
    void SetNpcCoordinateWidth(int32_t) override {}
    void SetDropRemovedNpcs() override {}
};

struct SilentCamera final : ICameraControl {
    void ResetCamera(bool) override {}
};

// The level-0 cells of the grid, row by row; every other cell is empty.
std::string DynamicRegion(int32_t mode, const std::map<std::pair<int32_t, int32_t>, int32_t>& cells)
{
    std::string line = "dynamic-region 16 16 5 " + std::to_string(mode) + " " + std::to_string(kOriginX) + " " +
                       std::to_string(kOriginZ) + " " + std::to_string(kChunks) + " " + std::to_string(kChunks);
    int32_t last = -1;
    for (const auto& [at, value] : cells) last = std::max(last, at.first * kChunks + at.second);
    for (int32_t i = 0; i <= last; ++i) {
        auto it = cells.find({i / kChunks, i % kChunks});
        line += it == cells.end() ? " -" : " " + std::to_string(it->second);
    }
    return line + "\n";
}

class RegionReSourcing : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
        SceneNodeRegistry::Create();
        FrameClock::Reset();
        FrameClock::UpdateAt(uint64_t(5000) * 1000000u);
        // The textures of the ground's materials load from the store.
        std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords> archives{};
        const uint32_t numbers[] = {52, 55, 54, 8, 26, 29, 27};
        for (size_t i = 0; i < archives.size(); ++i) archives[i] = served.store->archives->Get(numbers[i]);
        renderer = std::make_unique<SceneRenderer>(served.store->store.get(), archives, 0, 1, 1);
        renderer->Textures().BindArchive(&renderer->Textures(), served.store->store.get(), archives[3]);
        renderer->GroundResources().Initialise(*renderer);
        MaterialDefinitionList definitions(served.store->store.get(), served.store->archives->Get(26));
        ASSERT_TRUE(served.store->TickUntil([&] { return renderer->Materials().Update(definitions); }));
        const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
        ASSERT_NE(archive, nullptr);
        ASSERT_TRUE(served.store->TickUntil([&] {
            served.manager->Update();
            if (!served.store->store->IsIndexReady(*archive)) {
                served.store->store->RequestIndex(archive->number, *archive);
                return false;
            }
            return served.manager->IsLoadingComplete() && served.manager->Locs() != nullptr;
        }));
        workers = std::make_unique<AssetWorkerPool>(served.store->store.get(), served.manager.get(), 1, 0,
                                                    AssetWorkerPool::kNoLimit);
        view.SetLoadedArea(kOriginX * 8, kOriginZ * 8, WorldViewModule::kZoneSize);
        context.worldView = &view;
        context.locRequests = &queue;
        context.itemStacks = &items;
        context.regionWorld = &manager;
        context.regionEntities = &entities;
        context.camera = &camera;
        context.players = &players;
        context.localPlayerIndex = 12;
        context.worldLoading = &loading;
        context.host = &host;
        context.resendMainState = [] {};
        InstallServerHandlers(&context);
        host.state = 30;
    }
    void TearDown() override
    {
        dispatcher.reset();
        server.reset();
        manager.ClearScenes();
        InstallServerHandlers(nullptr);
        TickSyncTable::DestroyInstance();
        if (workers) workers->Shutdown();
        workers.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
        served.manager.reset();
        FrameClock::Reset();
    }

    // The server sends the script over a connection ciphered with the session key 1 2 3 4; the
    // dispatcher reads until done() holds (bounded).
    bool Serve(const std::string& script, const std::function<bool()>& done)
    {
        server = std::make_unique<test::GameServerProcess>();
        if (!server->Start("seed 1 2 3 4\n" + script)) return false;
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        std::shared_ptr<ServerConnection> connection = dispatcher->World();
        connection->Connect("127.0.0.1", server->WorldPort());
        for (int i = 0; i < 4000 && connection->IsConnecting(); ++i) usleep(500);
        if (!connection->IsConnected()) return false;
        const uint32_t key[4] = {1, 2, 3, 4};
        connection->InstallSessionCiphers(key);
        for (int i = 0; i < 20000; ++i) {
            dispatcher->Process(true);
            if (done()) return true;
            usleep(500);
        }
        return false;
    }

    MapSquareBuildInput Input(const MapSquare& square) const
    {
        MapSquareBuildInput input;
        input.renderer = renderer.get();
        input.store = served.store->store.get();
        input.definitions = served.manager.get();
        input.workers = workers.get();
        input.camera = {square.squareX * kSquareUnits + 1000.0f, 100.0f, square.squareZ * kSquareUnits + 1000.0f};
        input.sceneryBands.limits = {16384, 32768, 49152, 65536, 65536};
        input.sceneryBands.forcedBand = 0;
        return input;
    }
    // Runs the build steps of every square of the window, a frame at a time, until each has
    // its ground ready, its scenery gathered into the 8 x 8 cell grid, and the sets of the placed
    // chunks hold their four objects (the objects' models may still load).
    bool BuildAll(WorldScene& scene)
    {
        uint64_t clock = 6'000'000'000ull;
        return served.store->TickUntil([&] {
            served.manager->Update();
            workers->PumpJobs();
            renderer->UpdateFrame();
            s_device->NotifyEndFrame();
            clock += 16'000'000;
            FrameClock::UpdateAt(clock);
            bool built = true;
            for (const WorldScene::WantedSquare& wanted : scene.wantedSquares) {
                MapSquare* square = scene.SquareAt(wanted.x, wanted.z);
                if (square == nullptr) return false;
                (void)square->Build(Input(*square));
                built = built && square->newestGround && square->newestGround->IsReady() && square->sceneryDistributed &&
                        square->sceneryCells.size() == 8u;
            }
            if (!built) return false;
            for (const auto& [x, z, row, column] : kPlacedSets) {
                const LocEntityManager* set = Set(*scene.SquareAt(x, z), size_t(row), size_t(column));
                if (set == nullptr || set->tieredLocs.size() != 4u) return false;
            }
            return true;
        }, 60000);
    }
    static LocEntityManager* Set(MapSquare& square, size_t row, size_t column)
    {
        return dynamic_cast<LocEntityManager*>(square.sceneryCells[row][column].get());
    }
    static int64_t LiveLocs() { return LocEntityPool().PooledLive() + LocEntityPool().HeapLive(); }

    test::ServedDefinitions served;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> workers;
    test::RecordingDispatcherHost host;
    WorldViewModule view;
    LocRequestQueue queue{&view};
    ItemStackList items{&view};
    PlayerUpdateDecoder players;
    WorldLoadingModule loading;
    SilentEntities entities;
    SilentCamera camera;
    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    HandlerContext context;
    std::unique_ptr<test::GameServerProcess> server;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

TEST_F(RegionReSourcing, AGridChangingOneChunkRebuildsOnlyThatChunksSceneryAndTheSameGridAgainChangesNothing)
{
    // Chunk (2, 5) of square (50, 51) and chunk (3, 3) of square (51, 52) copy the placed zone.
    std::map<std::pair<int32_t, int32_t>, int32_t> cells = {{{2, 5}, kPlacedZone}, {{11, 11}, kPlacedZone}};
    ASSERT_TRUE(Serve(DynamicRegion(255, cells), [&] { return manager.HasCurrentScene(); }));
    WorldScene* scene = manager.CurrentScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->EnvironmentMode(), 4);
    scene->allSquaresReady = true;
    scene->UpdateSquares(1, {50.5f * kSquareUnits, 0, 51.5f * kSquareUnits}, nullptr, 0);
    ASSERT_EQ(scene->wantedSquares.size(), 4u);
    ASSERT_TRUE(BuildAll(*scene));

    MapSquare* changing = scene->SquareAt(50, 51);
    ASSERT_NE(changing, nullptr);
    ASSERT_EQ(changing->sceneryCells.size(), 8u);
    ASSERT_NE(Set(*changing, 2, 5), nullptr);
    ASSERT_EQ(Set(*changing, 2, 5)->tieredLocs.size(), 4u) << "the placed zone's four objects";
    ASSERT_EQ(Set(*scene->SquareAt(51, 52), 3, 3)->tieredLocs.size(), 4u);
    // What every square holds: its stage, its sets and their objects.
    struct Held {
        MapSquare* square;
        uint8_t stage;
        std::vector<std::shared_ptr<SceneEntity>> sets;
        std::vector<std::vector<std::shared_ptr<LocEntity>>> objects;
    };
    std::vector<Held> held;
    for (const WorldScene::WantedSquare& wanted : scene->wantedSquares) {
        MapSquare* square = scene->SquareAt(wanted.x, wanted.z);
        Held h{square, square->builtDetail, {}, {}};
        for (auto& row : square->sceneryCells) {
            for (auto& set : row) {
                h.sets.push_back(set);
                auto* locs = dynamic_cast<LocEntityManager*>(set.get());
                h.objects.push_back(locs ? locs->tieredLocs : std::vector<std::shared_ptr<LocEntity>>{});
            }
        }
        if (square == changing) {
            // The set of the chunk that changes is let go by this test.
            h.sets[2 * 8 + 5].reset();
            h.objects[2 * 8 + 5].clear();
        }
        held.push_back(std::move(h));
    }
    std::vector<std::weak_ptr<LocEntity>> replaced;
    for (const auto& object : Set(*changing, 2, 5)->tieredLocs) replaced.push_back(object);
    const std::shared_ptr<SceneEntity> replacedSet = changing->sceneryCells[2][5];
    const int64_t liveBefore = LiveLocs();
    // Compares every held square with what it holds now; the changed chunk's set is skipped.
    auto expectUntouched = [&](bool skipChanged) {
        for (const Held& h : held) {
            SCOPED_TRACE(std::to_string(h.square->squareX) + ", " + std::to_string(h.square->squareZ));
            if (h.square != changing) {
                EXPECT_EQ(h.square->builtDetail, h.stage);
            }
            size_t k = 0;
            for (size_t i = 0; i < h.square->sceneryCells.size(); ++i) {
                for (size_t j = 0; j < h.square->sceneryCells[i].size(); ++j, ++k) {
                    if (skipChanged && h.square == changing && i == 2 && j == 5) {
                continue;
            }
                    ASSERT_LT(k, h.sets.size());
                    EXPECT_EQ(h.square->sceneryCells[i][j], h.sets[k]) << i << ", " << j;
                    auto* locs = dynamic_cast<LocEntityManager*>(h.square->sceneryCells[i][j].get());
                    if (locs) {
                        EXPECT_EQ(locs->tieredLocs, h.objects[k]) << i << ", " << j;
                    }
                }
            }
            EXPECT_EQ(k, h.sets.size());
        }
    };

    // Update mode: chunk (2, 5) of square (50, 51) is turned once.
    cells[{2, 5}] = kPlacedZone | 1 << 1;
    const std::shared_ptr<const ChunkGridSource> first = scene->InstanceMap();
    ASSERT_TRUE(Serve(DynamicRegion(254, cells), [&] { return scene->InstanceMap() != first; }));
    ASSERT_EQ(manager.CurrentScene(), scene) << "the update keeps the scene";
    EXPECT_EQ(scene->EnvironmentMode(), 5);
    EXPECT_EQ(changing->builtDetail, SceneEntity::kNothingBuilt);
    EXPECT_EQ(changing->chunkTemplate->CellAt(0, 2, 5)->rotation, 1);
    EXPECT_EQ(changing->sceneryCells[2][5], nullptr);
    for (const auto& object : replaced) {
        EXPECT_TRUE(object.expired());
    }
    // A weak reference keeps the pool block of its control part.
    replaced.clear();
    expectUntouched(true);
    if (!SharedObjectPool<LocEntity>::kPlain) {
        EXPECT_EQ(LiveLocs(), liveBefore - 4);
    }

    // The next builds make that chunk's set and its four objects anew, and nothing else.
    ASSERT_TRUE(BuildAll(*scene));
    ASSERT_NE(Set(*changing, 2, 5), nullptr);
    EXPECT_NE(changing->sceneryCells[2][5], replacedSet);
    EXPECT_EQ(Set(*changing, 2, 5)->tieredLocs.size(), 4u);
    if (!SharedObjectPool<LocEntity>::kPlain) {
        EXPECT_EQ(LiveLocs(), liveBefore) << "exactly four objects created";
    }
    expectUntouched(true);

    // The same grid again: no square changes.
    const std::shared_ptr<SceneEntity> rebuiltSet = changing->sceneryCells[2][5];
    const std::vector<std::shared_ptr<LocEntity>> rebuilt = Set(*changing, 2, 5)->tieredLocs;
    const uint8_t stage = changing->builtDetail;
    const std::shared_ptr<const ChunkGridSource> second = scene->InstanceMap();
    ASSERT_TRUE(Serve(DynamicRegion(254, cells), [&] { return scene->InstanceMap() != second; }));
    EXPECT_EQ(changing->builtDetail, stage);
    EXPECT_EQ(changing->sceneryCells[2][5], rebuiltSet);
    EXPECT_EQ(Set(*changing, 2, 5)->tieredLocs, rebuilt);
    expectUntouched(true);
    if (!SharedObjectPool<LocEntity>::kPlain) {
        EXPECT_EQ(LiveLocs(), liveBefore);
    }
}

}  // namespace
}  // namespace mrv
