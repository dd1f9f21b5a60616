// The standard set's ground files and definitions through the real archive store, content worker
// and definition manager from the loopback content server: decoded tile by tile against the
// Python decoder's dump of the packed files, the ground job's file requests, definition, material
// set and lookup stages, and ground jobs through the real worker pool; corner blending over the
// squares of a packed set of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/GroundFile.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/assets/tests/GroundDumpSupport.h"
#include "client/config/records/GroundTypes.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureManager.h"
#include "core/math/Colour.h"
#include "core/thread/Thread.h"

namespace mrv {
namespace {

constexpr uint32_t kGroundArchive = 5;

struct Square {
    int32_t x, z;
};
const Square kSquares[] = {{20, 20}, {21, 20}, {22, 20}, {20, 21}, {21, 21}, {22, 21}, {20, 22}, {21, 22}, {22, 22},
                           {23, 20}};

// Material records 0 to 199, valid and single-texture (so each takes a settings slot in the
// atlas), in a texture manager's atlas set without a GPU.
constexpr int32_t kMaterialRecords = 200;

class GroundStore : public ::testing::Test {
protected:
    // The packed folder served; the standard set unless a suite packs its own.
    virtual std::string Root() const { return MRV_CONTENT_STANDARD_DIR; }

    void SetUp() override {
        ASSERT_TRUE(served.Start(Root()));
        harness = served.store.get();
        table.Records().resize(kMaterialRecords);
        for (int32_t n = 0; n < kMaterialRecords; ++n) {
            MaterialRecord& r = table.Records()[size_t(n)];
            r.valid = 1;
            r.id = n;
            r.hasTexture0 = 1;
        }
        table.Default().valid = 1;
        textures.SetMaterialTable(&table);
        materials.table = &table;
        materials.atlases = &textures.AtlasSet();
    }
    void TearDown() override {
        harness = nullptr;
        served.manager.reset();
    }
    const ArchiveInfo* Archive() { return harness->archives->Get(kGroundArchive); }

    bool DefinitionsReady() {
        return harness->TickUntil([&] {
            served.manager->Update();
            return served.manager->State() == DefinitionLoadState::Ready;
        });
    }

    std::shared_ptr<PacketT> Fetch(uint32_t group) {
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            if (!harness->store->IsIndexReady(*Archive())) {
                harness->store->RequestIndex(kGroundArchive, *Archive());
                return false;
            }
            status = harness->store->GetFile(file, *Archive(), group, 5, Archive()->requestClass, true, false, false);
            return status != ArchiveStatus::Pending;
        }));
        EXPECT_EQ(status, ArchiveStatus::Ready) << group;
        return file;
    }

    // Updates the job (and the definitions) until it stops answering Pending; counts the
    // Pending answers given once the files were scanned.
    const ArchiveStatus* UpdateUntilSettled(MapSquareGeometryJob& job, int* pendingAfterScan = nullptr) {
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            served.manager->Update();
            status = job.Update(harness->store.get(), served.manager.get());
            if (status == ArchiveStatus::Pending && job.FilesScanned() && pendingAfterScan != nullptr) {
                ++*pendingAfterScan;
            }
            return status != ArchiveStatus::Pending;
        }));
        return status;
    }

    std::shared_ptr<MapSquareGeometryJob> Job(int32_t x, int32_t z, const std::shared_ptr<TerrainSource>* terrain = nullptr) {
        MapSquareGeometryParams params;
        params.squareX = x;
        params.squareZ = z;
        params.terrain = terrain;
        return std::make_shared<MapSquareGeometryJob>(&materials, params, 1);
    }

    test::ServedDefinitions served;
    test::StoreWithWorker* harness = nullptr;
    MaterialTable table;
    TextureManager textures;
    GroundMaterialSource materials;
};

// The Python decoder's dump of the packed file of a group.
std::string ReferenceDump(uint32_t group) {
    const std::string packed = std::string(MRV_CONTENT_STANDARD_DIR) + "/files/5/" + std::to_string(group) + "/5";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("mrv_ground_" + std::to_string(group) + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path input = dir / "square.dat";
    std::filesystem::copy_file(packed, input, std::filesystem::copy_options::overwrite_existing);
    const std::string command = std::string(MRV_PYTHON) + " " + MRV_GROUND_DECODE_PY + " " + dir.string() + " " +
                                input.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir / "square.expected");
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(dir);
    return text.str();
}

TEST_F(GroundStore, EveryRecordOfTheStandardSquaresEqualsTheReferenceDecoder) {
    ASSERT_NE(Archive(), nullptr);
    GroundTileBuilders::InitThreadLocal();
    int truncated = 0;
    for (const Square& square : kSquares) {
        const uint32_t group = MapSquareGeometryJob::GroundGroup(square.x, square.z);
        const std::shared_ptr<PacketT> file = Fetch(group);
        ASSERT_NE(file, nullptr);
        GroundFileLevels levels;
        const GroundDecodeStatus status = DecodeGroundFile(file->Data(), file->Size(), levels);
        truncated += status == GroundDecodeStatus::Truncated;
        std::string got;
        for (const std::string& line : test::GroundDumpLines(status, levels)) got += line + "\n";
        const std::string want = ReferenceDump(group);
        ASSERT_GT(want.size(), 20u) << group;
        EXPECT_TRUE(got == want) << "square " << square.x << "," << square.z << ": dumps differ ("
                                 << got.size() << " and " << want.size() << " bytes)";
    }
    EXPECT_EQ(truncated, 1);
}

// Without a terrain source the job asks for its own square's file and keeps it.
TEST_F(GroundStore, TheJobRequestsItsSquaresGroundFile) {
    auto owned = Job(21, 20);
    MapSquareGeometryJob& job = *owned;
    const ArchiveStatus* status = UpdateUntilSettled(job);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_EQ(job.Input()->groundFiles.size(), 1u);
    EXPECT_EQ(job.Input()->groundFiles[0]->Size(), Fetch(MapSquareGeometryJob::GroundGroup(21, 20))->Size());
    EXPECT_EQ(job.ScanPasses(), 1);
    EXPECT_EQ(job.ScannedIds().overlays[0], (std::set<int32_t>{2, 4}));
    EXPECT_EQ(job.ScannedIds().underlays[0], (std::set<int32_t>{0, 1, 3}));
}

// Four source squares, one with no ground file: Missing, whatever the others answer.
TEST_F(GroundStore, OneMissingSourceSquareOfFourIsMissing) {
    auto terrain = std::make_shared<TerrainSource>();
    terrain->sourceSquares = {{20, 20}, {21, 21}, {60, 60}, {22, 22}};
    auto owned = Job(0, 0, &terrain);
    MapSquareGeometryJob& job = *owned;
    const ArchiveStatus* status = UpdateUntilSettled(job);
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_TRUE(job.Input()->groundFiles.empty());
    EXPECT_EQ(job.ScanPasses(), 0);

    // All four present: the files arrive in list order.
    terrain->sourceSquares = {{20, 20}, {21, 21}, {22, 21}, {22, 22}};
    status = UpdateUntilSettled(job);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_EQ(job.Input()->groundFiles.size(), 4u);
    EXPECT_EQ(job.Input()->groundFiles[2]->Size(), Fetch(MapSquareGeometryJob::GroundGroup(22, 21))->Size());
}

std::set<int32_t> Keys(const GroundMaterialLookup& lookup) {
    std::set<int32_t> keys;
    for (const auto& [id, entry] : lookup.entries) keys.insert(id);
    return keys;
}

template <typename Records>
std::set<int32_t> RecordIds(const Records& records) {
    std::set<int32_t> ids;
    for (const auto& r : records) ids.insert(r ? r->Id() : -99);
    return ids;
}

// Square (21, 20): underlays 0, 1, 3 (textures 0, 1, 3) and overlays 2, 4 (texture 1, none), all
// on level 0. With the ground lists in caching mode the definitions are fetched on demand: the
// job waits without scanning again.
TEST_F(GroundStore, DefinitionStagesCollectEachLevelsMaterials) {
    CachingModeTable modes = MakeStartupCachingModes();
    modes.Set(GetTypeLocation(GroundTextureType::kOrdinal), CachingMode::Cache);
    modes.Set(GetTypeLocation(GroundColourType::kOrdinal), CachingMode::Cache);
    served.manager.reset();  // one manager at a time
    served.manager = std::make_unique<DefinitionManager>(*served.source, &served.language, nullptr, true, nullptr,
                                                         modes, true);
    ASSERT_TRUE(DefinitionsReady());
    auto job = Job(21, 20);
    int pending = 0;
    ASSERT_EQ(UpdateUntilSettled(*job, &pending), ArchiveStatus::Ready);
    EXPECT_GT(pending, 0);
    EXPECT_EQ(job->ScanPasses(), 1);
    EXPECT_TRUE(job->OverlaysLoaded() && job->UnderlaysLoaded());
    const MapSquareGeometryInput& input = *job->Input();
    EXPECT_EQ(job->m_input, job->Input());
    EXPECT_EQ(RecordIds(input.overlayRecords), (std::set<int32_t>{2, 4}));
    EXPECT_EQ(RecordIds(input.underlayRecords), (std::set<int32_t>{0, 1, 3}));
    EXPECT_EQ(job->MaterialIds(0), (std::set<int32_t>{0, 1, 3}));
    ASSERT_NE(job->LevelMaterialSet(0), nullptr);
    EXPECT_EQ(job->LevelMaterialSet(0)->Refs().Size(), 3u);
    EXPECT_EQ(input.materialRecords.size(), 3u);
    EXPECT_EQ(input.materialRecords.at(3), &table.Records()[3]);
    ASSERT_NE(input.levelLookups[0], nullptr);
    EXPECT_EQ(Keys(*input.levelLookups[0]), (std::set<int32_t>{0, 1, 3}));
    for (int level = 1; level < kGroundLevels; ++level) {
        EXPECT_TRUE(job->MaterialIds(level).empty()) << level;
        EXPECT_EQ(job->LevelMaterialSet(level), nullptr) << level;
        ASSERT_NE(input.levelLookups[level], nullptr) << level;
        EXPECT_TRUE(input.levelLookups[level]->entries.empty()) << level;
    }
}

// Square (22, 21) names only underlay 4, whose texture is none: no material anywhere.
TEST_F(GroundStore, AnUnderlayWithoutTextureAddsNoMaterial) {
    ASSERT_TRUE(DefinitionsReady());
    auto job = Job(22, 21);
    ASSERT_EQ(UpdateUntilSettled(*job), ArchiveStatus::Ready);
    EXPECT_EQ(RecordIds(job->Input()->underlayRecords), (std::set<int32_t>{4}));
    EXPECT_TRUE(job->Input()->materialRecords.empty());
    for (int level = 0; level < kGroundLevels; ++level) {
        EXPECT_TRUE(job->MaterialIds(level).empty()) << level;
        EXPECT_EQ(job->LevelMaterialSet(level), nullptr) << level;
        EXPECT_TRUE(job->Input()->levelLookups[level]->entries.empty()) << level;
    }
}

// A terrain source over square (20, 20), whose level 0 is all underlay 0 (texture 0): the material
// is on every level.
TEST_F(GroundStore, WithATerrainSourceALevel0MaterialIsOnEveryLevel) {
    ASSERT_TRUE(DefinitionsReady());
    auto terrain = std::make_shared<TerrainSource>();
    terrain->sourceSquares = {{20, 20}};
    auto job = Job(40, 40, &terrain);
    ASSERT_EQ(UpdateUntilSettled(*job), ArchiveStatus::Ready);
    for (int level = 0; level < kGroundLevels; ++level) {
        EXPECT_EQ(job->MaterialIds(level), (std::set<int32_t>{0})) << level;
        ASSERT_NE(job->LevelMaterialSet(level), nullptr) << level;
        EXPECT_EQ(job->LevelMaterialSet(level)->Refs()[0].materialId, 0) << level;
        EXPECT_EQ(Keys(*job->Input()->levelLookups[level]), (std::set<int32_t>{0})) << level;
    }
}

// Slots 0-3 are the atlas's built-in materials and a filler set of 81 takes 4-84, so the square's
// material 0 gets slot 85: column 85 % 42 = 1, row 85 / 42 = 2.
TEST_F(GroundStore, AtlasSlot85PacksColumnRowSettingsBytesAndValue) {
    ASSERT_TRUE(DefinitionsReady());
    MaterialRefList filler;
    for (int32_t n = 100; n <= 180; ++n) table.AppendMaterial(filler, n, 0);
    const auto fillerSet = MaterialSet::Create(textures.AtlasSet(), MapSquareGeometryJob::GroundAtlasKind(), filler);
    ASSERT_NE(fillerSet, nullptr);
    MaterialRecord& record = table.Records()[0];
    record.flags136[4] = 0xAB;
    record.flags136[5] = 0xCD;
    record.value100 = int32_t(0x92345678u);
    auto job = Job(20, 20);
    ASSERT_EQ(UpdateUntilSettled(*job), ArchiveStatus::Ready);
    ASSERT_NE(job->LevelMaterialSet(0), nullptr);
    EXPECT_EQ(job->LevelMaterialSet(0)->Atlas(), fillerSet->Atlas());
    uint16_t xy = 0;
    ASSERT_TRUE(fillerSet->Atlas()->GetSettingsSlotXY(0, xy));
    EXPECT_EQ(xy, 1 + 256 * 2);
    EXPECT_EQ(MapSquareGeometryJob::PackMaterialEntry(85, record), 0x92345678CDAB0201ull);
    const GroundMaterialEntry& entry = job->Input()->levelLookups[0]->entries.at(0);
    EXPECT_EQ(entry.atlasSlot, 0x0201);
    EXPECT_EQ(entry.unlitFlag, 0xAB);
    EXPECT_EQ(entry.materialBit, 0xCD);
    EXPECT_EQ(uint32_t(entry.viewportMapTextureId), 0x92345678u);
}

// Without an atlas set the level has no material set: its valid material packs slot 0. An
// empty material table keeps the job Pending.
TEST_F(GroundStore, ATextureWithoutAnAtlasSlotPacksRowAndColumnZero) {
    ASSERT_TRUE(DefinitionsReady());
    MaterialTable empty;
    GroundMaterialSource none{&empty, nullptr};
    MapSquareGeometryParams params;
    params.squareX = 20;
    params.squareZ = 20;
    MapSquareGeometryJob job(&none, params, 1);
    ASSERT_TRUE(harness->TickUntil([&] {
        served.manager->Update();
        job.Update(harness->store.get(), served.manager.get());
        return job.UnderlaysLoaded();
    }));
    EXPECT_EQ(job.Update(harness->store.get(), served.manager.get()), ArchiveStatus::Pending);
    EXPECT_EQ(job.m_input, nullptr);
    none.table = &table;
    ASSERT_EQ(job.Update(harness->store.get(), served.manager.get()), ArchiveStatus::Ready);
    EXPECT_EQ(job.LevelMaterialSet(0), nullptr);
    EXPECT_EQ(job.Input()->levelLookups[0]->entries.at(0).atlasSlot, 0);
}

// The result's renderables (made by the test) take their level's material set; a level without
// one loses what its renderable held.
TEST_F(GroundStore, TakeResultHandsEachLevelItsMaterialSet) {
    ASSERT_TRUE(DefinitionsReady());
    auto job = Job(21, 20);
    ASSERT_EQ(UpdateUntilSettled(*job), ArchiveStatus::Ready);
    EXPECT_EQ(job->TakeResult(nullptr), nullptr);
    auto result = MapSquareGeometryResultPool().Create();
    result->renderables[0] = std::make_shared<GroundTileRenderable>(0, nullptr, nullptr, 64, 1);
    result->renderables[2] = std::make_shared<GroundTileRenderable>(2, nullptr, nullptr, 64, 1);
    result->renderables[2]->materialSet = job->LevelMaterialSet(0);
    EXPECT_EQ(job->TakeResult(result), result);
    EXPECT_EQ(result->renderables[0]->materialSet, job->LevelMaterialSet(0));
    EXPECT_NE(result->renderables[0]->materialSet, nullptr);
    EXPECT_EQ(result->renderables[2]->materialSet, nullptr);
    EXPECT_EQ(result->renderables[1], nullptr);
}

std::shared_ptr<PacketT> GroundPacket(const char* name) {
    std::ifstream in(std::string(MRV_GROUND_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto packet = std::make_shared<PacketT>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet->Data());
    return packet;
}

class GroundJobPool : public GroundStore {
protected:
    template <typename F>
    bool PumpUntil(AssetWorkerPool& pool, F done, int timeoutMs = 20000) {
        return harness->TickUntil([&] {
            served.manager->Update();
            pool.PumpJobs();
            return done();
        }, timeoutMs);
    }
};

TEST_F(GroundJobPool, AJobWithoutSquaresStillRunsItsWorker) {
    ASSERT_TRUE(DefinitionsReady());
    AssetWorkerPool pool(harness->store.get(), served.manager.get(), 6, 0, AssetWorkerPool::kNoLimit);
    auto terrain = std::make_shared<TerrainSource>();
    auto job = Job(21, 20, &terrain);
    ASSERT_TRUE(pool.Submit(job));
    ASSERT_TRUE(PumpUntil(pool, [&] { return job->State() == AssetJobState::Done; }));
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
    EXPECT_TRUE(job->Input()->groundFiles.empty());
    auto result = std::static_pointer_cast<MapSquareGeometryResult>(job->Result());
    ASSERT_NE(result, nullptr);
    for (const auto& renderable : result->renderables) EXPECT_EQ(renderable, nullptr);
    EXPECT_EQ(result->water, nullptr);
    pool.Shutdown();
}

// 200 jobs, each with ground files already in its input, through six workers: each level with
// cells gets a renderable. Jobs and tasks must all die on Main.
TEST_F(GroundJobPool, TwoHundredJobsFinishAndDieOnMain) {
    ASSERT_TRUE(DefinitionsReady());
    SetMainThread(false);
    ASSERT_TRUE(IsMainThread());
    const int32_t offMainBefore = MapSquareGeometryOffMainDestructions();
    const auto mixed = GroundPacket("groundfile_mixed");
    const auto twice = GroundPacket("groundfile_twice");
    {
        AssetWorkerPool pool(harness->store.get(), served.manager.get(), 6, 0, AssetWorkerPool::kNoLimit);
        std::vector<std::shared_ptr<MapSquareGeometryJob>> jobs;
        for (int i = 0; i < 200; ++i) {
            MapSquareGeometryParams params;
            params.squareX = 20 + i % 3;
            params.squareZ = 20 + i / 3 % 3;
            auto job = std::make_shared<MapSquareGeometryJob>(&materials, params, i % 4);
            job->Input()->groundFiles = {mixed, i % 2 ? twice : mixed};
            ASSERT_TRUE(pool.Submit(job));
            jobs.push_back(job);
        }
        // Two hundred squares of grids and renderables: a generous bound for the sanitizer builds.
        ASSERT_TRUE(PumpUntil(pool, [&] {
            for (const auto& job : jobs) {
                if (job->State() != AssetJobState::Done) return false;
            }
            return true;
        }, 180000));
        for (const auto& job : jobs) {
            EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
            EXPECT_EQ(job->ScanPasses(), 1);
            EXPECT_EQ(job->ScannedIds().overlays[0].count(300), 1u);
            // The first file (mixed) names levels 0 and 1: a renderable each, with cells, and water.
            auto result = std::static_pointer_cast<MapSquareGeometryResult>(job->Result());
            ASSERT_NE(result, nullptr);
            ASSERT_NE(result->renderables[0], nullptr);
            ASSERT_NE(result->renderables[0]->Grid(), nullptr);
            EXPECT_TRUE(result->renderables[0]->Grid()->cells[1][1].Exists());
            ASSERT_NE(result->renderables[1], nullptr);
            EXPECT_TRUE(result->renderables[1]->Grid()->cells[1][1].Exists());
            EXPECT_EQ(result->renderables[2], nullptr);
            EXPECT_EQ(result->renderables[3], nullptr);
            EXPECT_NE(result->water, nullptr);
        }
        PumpUntil(pool, [&] { return pool.ReleaseEntries() == 0; });
        jobs.clear();
        pool.Shutdown();
    }
    EXPECT_EQ(MapSquareGeometryOffMainDestructions(), offMainBefore);
}

// ---- Level grids against ground_reference.py ----

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

std::string LayerText(const GroundCellLayer& l) {
    char text[160];
    std::snprintf(text, sizeof text, "%d %d %.4f %s %s %d %d %d %d %d", l.present, l.texture, double(l.textureScale),
                  Hex(l.colour).c_str(), Hex(l.baseColour).c_str(), l.blendFlag, l.priority, l.settingsByte,
                  l.greyBlend, l.brighten);
    return text;
}

std::string GridDump(const MapSquareGeometryTask& task) {
    std::string out;
    for (int level = 0; level < kGroundLevels; ++level) {
        const GroundLevelGrid* g = task.LevelGrids()[level].get();
        if (g == nullptr) {
            out += "level " + std::to_string(level) + " none\n";
            continue;
        }
        out += "level " + std::to_string(level) + "\n";
        for (int r = 0; r < GroundLevelGrid::kSide; ++r) {
            for (int c = 0; c < GroundLevelGrid::kSide; ++c) {
                const GroundCell& cell = g->cells[r][c];
                const GroundCellLayer& b = cell.Base();
                char head[200];
                std::snprintf(head, sizeof head, "%d %d %d %d %d %d | %d %d %d %d %d %d %d %d", r, c, g->heights[r][c],
                              level == 0 ? g->topHeights[r][c] : 0, g->tileFlags[r][c],
                              level == 0 ? g->waterFlags[r][c] : 0, b.kind, b.region, b.height, b.waterHeight, b.water,
                              b.rotation, b.underlay, b.builder != nullptr ? int(b.builder->Shape()) : -1);
                out += head;
                for (const GroundCellLayer& l : cell.layers) out += " | " + LayerText(l);
                out += "\n";
            }
        }
    }
    return out;
}

// Runs a reference script on input, writing output inside dir; answers the output and removes dir.
std::string RunReference(const char* script, const std::filesystem::path& dir, const std::filesystem::path& input,
                         const char* output) {
    const std::string command =
        std::string(MRV_PYTHON) + " " + script + " " + input.string() + " " + (dir / output).string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir / output);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(dir);
    return text.str();
}

class GroundGrids : public GroundStore {
protected:
    void SetUp() override {
        GroundStore::SetUp();
        // Two tinted materials: 1 of the first kind (grey blend 100, brighten 40), 3 of the second
        // (transparency 0.25, no brightening). Record 3 is converted from a two-level file whose
        // value (flag word bit 14) is the bits of 0.25; the tint flag and settings byte 9 are
        // values no such file holds.
        MaterialRecord& one = table.Records()[1];
        one.flag14 = 1;
        one.flag28 = 100;
        one.flag29 = 40;
        one.flags136[4] = 7;
        const uint8_t file[] = {0x01, 0x00, 0x00, 0x40, 0x00, 0x3E, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        MaterialDefinition definition;
        definition.id = 3;
        std::string why;
        ASSERT_TRUE(DecodeMaterialDefinition(definition, file, sizeof file, &why)) << why;
        MaterialRecord& three = table.Records()[3];
        three = MaterialRecord::FromDefinition(definition, true);
        three.flag14 = 1;
        three.flags136[4] = 9;
        GroundTileBuilders::InitThreadLocal();
    }

    // The job's input for the square, and a task of it whose grids are built on this thread.
    std::shared_ptr<MapSquareGeometryTask> BuiltTask(int32_t x, int32_t z, std::shared_ptr<MapSquareGeometryJob>& job,
                                                     const std::shared_ptr<TerrainSource>* terrain = nullptr) {
        job = Job(x, z, terrain);
        EXPECT_EQ(UpdateUntilSettled(*job), ArchiveStatus::Ready);
        auto task = std::static_pointer_cast<MapSquareGeometryTask>(job->CreateWorkerTask());
        task->m_input = job->m_input;
        task->DecodeFiles(*job->Input());
        task->BuildLevelGrids(*job->Input());
        return task;
    }

    // The job's material table from the standard set's files (archive 26) instead of the
    // fixture records; the reference then reads the materials from the set's description.
    void UseStandardMaterials() {
        MaterialDefinitionList definitions(harness->store.get(), harness->archives->Get(26));
        ASSERT_TRUE(harness->TickUntil([&] { return standardTable.Update(definitions); }));
        ASSERT_EQ(standardTable.Get(0).flag14, 1);
        textures.SetMaterialTable(&standardTable);
        materials.table = &standardTable;
        standardMaterials = true;
    }

    std::string ReferenceGrids(int32_t x, int32_t z, const MapSquareGeometryInput& input,
                               const std::string& terrain = "") {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("mrv_grids_" + std::to_string(x) + "_" + std::to_string(z) + "_" +
                                           std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        {
            std::ofstream hsl(dir / "hsl.bin", std::ios::binary);
            hsl.write(reinterpret_cast<const char*>(GetHslToRgbTable()), 65536 * 4);
        }
        const std::string root = MRV_CONTENT_STANDARD_DIR;
        std::string colours;
        for (const auto& record : input.overlayRecords) {
            colours += (colours.empty() ? "" : ", ") + ("\"" + std::to_string(record->Id()) + "\": ") +
                       std::to_string(record->colour);
        }
        std::ofstream inputs(dir / "inputs.json");
        inputs << "{\"file\": \"" << root << "/files/5/" << MapSquareGeometryJob::GroundGroup(x, z) << "/5\", "
             << "\"colours\": \"" << root << "/files/2/4\", \"textures\": \"" << root << "/files/2/1\", "
             << "\"hsl\": \"" << (dir / "hsl.bin").string() << "\", \"overlayColours\": {" << colours << "}, "
             << "\"flag\": " << int(input.flag) << terrain << ", ";
        if (standardMaterials) {
            inputs << "\"materialsFrom\": \"" << MRV_STANDARD_DESCRIPTION << "\"}";
        } else {
            inputs << "\"materials\": {"
                   << "\"1\": {\"tint\": 1, \"second\": 0, \"grey\": 100, \"brighten\": 40, \"transparency\": 0, \"settings\": 7}, "
                   << "\"3\": {\"tint\": 1, \"second\": 1, \"grey\": 0, \"brighten\": 0, \"transparency\": 0.25, \"settings\": 9}}}";
        }
        inputs.close();
        return RunReference(MRV_GROUND_REFERENCE_PY, dir, dir / "inputs.json", "grids.txt");
    }

    MaterialTable standardTable;
    bool standardMaterials = false;
};

std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string la, lb;
    while (true) {
        const bool ga = bool(std::getline(x, la));
        const bool gb = bool(std::getline(y, lb));
        if (!ga && !gb) return "";
        if (la != lb || ga != gb) return "got  " + la + "\nwant " + lb;
    }
}

// Over the fixture's records 1 and 3 (the tint arithmetic with values a file cannot hold), and
// over the standard set's own material files (material 0 tinted).
TEST_F(GroundGrids, EveryLevelGridOfTheStandardSquaresEqualsTheReference) {
    ASSERT_TRUE(DefinitionsReady());
    for (bool standard : {false, true}) {
        SCOPED_TRACE(standard ? "standard materials" : "fixture materials");
        if (standard) UseStandardMaterials();
        if (HasFatalFailure()) return;
        for (const Square& square : kSquares) {
            std::shared_ptr<MapSquareGeometryJob> job;
            auto task = BuiltTask(square.x, square.z, job);
            const std::string got = GridDump(*task);
            const std::string want = ReferenceGrids(square.x, square.z, *job->Input());
            ASSERT_GT(want.size(), 20u);
            EXPECT_TRUE(got == want) << "square " << square.x << "," << square.z << "\n"
                                     << FirstDifference(got, want);
        }
    }
}

// A terrain source over squares (20, 22) (four levels) and (21, 22) (level 0): zones from either
// file, every rotation 0-5 and some zones without a source, with and without the zone fill.
TEST_F(GroundGrids, TerrainSourceZonesEqualTheReference) {
    ASSERT_TRUE(DefinitionsReady());
    const std::string root = MRV_CONTENT_STANDARD_DIR;
    for (const uint8_t fill : {0, 1}) {
        auto terrain = std::make_shared<TerrainSource>();
        terrain->sourceSquares = {{20, 22}, {21, 22}};
        terrain->zoneFill = fill;
        std::string zones;
        for (int level = 0; level < kGroundLevels; ++level) {
            zones += level ? ", [" : "[";
            for (int zr = 0; zr < 10; ++zr) {
                zones += zr ? ", [" : "[";
                for (int zc = 0; zc < 10; ++zc) {
                    TerrainZoneSource& zone = terrain->zones[level][zr][zc];
                    zone.level = (zr * 3 + zc * 5 + level) % 7 == 0 ? -1 : (zr + zc + level) % 4;
                    zone.row = (zr * 5 + zc) & 7;
                    zone.column = (zc * 3 + zr) & 7;
                    zone.rotation = uint8_t((zr + 2 * zc + level) % 6);
                    zone.fileIndex = uint32_t((zr + zc) % 2);
                    zones += (zc ? ", [" : "[") + std::to_string(zone.level) + ", " + std::to_string(zone.row) + ", " +
                             std::to_string(zone.column) + ", " + std::to_string(zone.rotation) + ", " +
                             std::to_string(zone.fileIndex) + "]";
                }
                zones += "]";
            }
            zones += "]";
        }
        const std::string terrainInputs = ", \"terrain\": {\"files\": [\"" + root + "/files/5/" +
                                 std::to_string(MapSquareGeometryJob::GroundGroup(20, 22)) + "/5\", \"" + root +
                                 "/files/5/" + std::to_string(MapSquareGeometryJob::GroundGroup(21, 22)) +
                                 "/5\"], \"zoneFill\": " + std::to_string(fill) + ", \"zones\": [" + zones + "]}";
        std::shared_ptr<MapSquareGeometryJob> job;
        auto task = BuiltTask(40, 40, job, &terrain);
        const std::string got = GridDump(*task);
        const std::string want = ReferenceGrids(40, 40, *job->Input(), terrainInputs);
        ASSERT_GT(want.size(), 20u);
        EXPECT_TRUE(got == want) << "zone fill " << int(fill) << "\n" << FirstDifference(got, want);
    }
}

// The height rules by hand: (22, 22) has bare tiles of height x % 16 on level 0; (21, 21) has
// levels 0 and 2, level 2 bare at height byte 9; (20, 20) has level 0 only.
TEST_F(GroundGrids, HeightsOfBareTilesAndOfALevelOverAMissingOne) {
    ASSERT_TRUE(DefinitionsReady());
    std::shared_ptr<MapSquareGeometryJob> job;
    auto bare = BuiltTask(22, 22, job);
    const GroundLevelGrid& level0 = *bare->LevelGrids()[0];
    EXPECT_EQ(level0.heights[0][5], 960);
    EXPECT_EQ(level0.heights[1][5], 0);
    EXPECT_EQ(level0.heights[3][5], 96);
    EXPECT_EQ(level0.topHeights[3][5], 96);
    for (int level = 1; level < kGroundLevels; ++level) EXPECT_EQ(bare->LevelGrids()[level], nullptr) << level;

    auto two = BuiltTask(21, 21, job);
    ASSERT_NE(two->LevelGrids()[2], nullptr);
    EXPECT_EQ(two->LevelGrids()[1], nullptr);
    const int32_t below = two->LevelGrids()[0]->topHeights[10][10];
    EXPECT_EQ(two->LevelGrids()[2]->heights[10][10], 9 * 32 + below + 960);
}

// (21, 20)'s water tiles: depth bytes 4 + z % 3 under a surface byte of 12; the reeds (z % 8 == 0)
// are shaped overlays with a second-layer underlay; (20, 21) has shaped overlays over underlays.
TEST_F(GroundGrids, WaterTilesAndShapedOverlays) {
    ASSERT_TRUE(DefinitionsReady());
    std::shared_ptr<MapSquareGeometryJob> job;
    auto water = BuiltTask(21, 20, job);
    const GroundLevelGrid& g = *water->LevelGrids()[0];
    // Depth 5 (z = 1) under surface 12: top 384, ground 384 - 160.
    EXPECT_EQ(g.topHeights[40][1], 12 * 32);
    EXPECT_EQ(g.heights[40][1], 12 * 32 - 5 * 32);
    EXPECT_EQ(g.waterFlags[40][1], 1);
    EXPECT_EQ(g.cells[40][1].Base().water, 1);
    EXPECT_EQ(g.cells[40][1].layers[GroundCell::kWater].present, 1);
    EXPECT_EQ(g.waterFlags[10][1], 0);
    const GroundCell& reed = g.cells[40][8];
    EXPECT_EQ(reed.layers[GroundCell::kLayerA].present, 1);
    EXPECT_EQ(reed.layers[GroundCell::kLayerA].texture, 3);  // the second-layer underlay's texture
    EXPECT_EQ(reed.layers[GroundCell::kLayerB].texture, 1);

    // (23, 20)'s water block (tiles 41-48 on both axes): depth 5 under surface 10.
    auto blocks = BuiltTask(23, 20, job);
    const GroundLevelGrid& b = *blocks->LevelGrids()[0];
    EXPECT_EQ(b.topHeights[44][44], 320);
    EXPECT_EQ(b.heights[44][44], 160);
    EXPECT_EQ(b.heights[10][10], 960);
    EXPECT_EQ(b.cells[44][44].layers[GroundCell::kWater].present, 1);
    EXPECT_EQ(b.cells[10][10].Base().texture, -1);
    EXPECT_EQ(b.cells[10][10].Base().colour & 0xFF, 0xFFu);
}

// ---- The worker's result ----

// The bridge fixture through the task's whole run: regions from 2 on levels 1 and 2, the empty
// tile beside the patch neither labelled nor searched, renderables with the region rows.
TEST_F(GroundGrids, RegionsOverBridgesStartAt2OnEachLevel) {
    ASSERT_TRUE(DefinitionsReady());
    auto job = Job(30, 30);
    job->Input()->groundFiles = {GroundPacket("groundfile_bridge")};
    ASSERT_EQ(UpdateUntilSettled(*job), ArchiveStatus::Ready);
    auto task = std::static_pointer_cast<MapSquareGeometryTask>(job->CreateWorkerTask());
    task->m_input = job->m_input;
    ASSERT_EQ(task->Run(nullptr), ArchiveStatus::Ready);
    auto regionsOf = [&](int level) {
        std::map<int32_t, std::set<std::pair<int, int>>> regions;
        const GroundLevelGrid& g = *task->LevelGrids()[level];
        for (int r = 0; r < GroundLevelGrid::kSide; ++r) {
            for (int c = 0; c < GroundLevelGrid::kSide; ++c) {
                if (g.cells[r][c].Base().region != -1) regions[g.cells[r][c].Base().region].insert({r, c});
            }
        }
        return regions;
    };
    auto patchAndRing = [](bool withEmpty) {
        std::set<std::pair<int, int>> cells;
        for (int r = 9; r <= 13; ++r) {
            for (int c = 9; c <= 13; ++c) {
                const bool corner = (r == 9 || r == 13) && (c == 9 || c == 13);
                if (!corner) cells.insert({r, c});
            }
        }
        if (!withEmpty) cells.erase({11, 13});
        return cells;
    };
    auto plus = [](int r, int c) {
        return std::set<std::pair<int, int>>{{r, c}, {r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
    };
    EXPECT_TRUE(regionsOf(0).empty());
    const auto one = regionsOf(1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one.at(2), patchAndRing(false));
    EXPECT_EQ(one.at(3), plus(30, 30));
    const auto two = regionsOf(2);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two.at(2), patchAndRing(true));
    EXPECT_EQ(two.at(3), plus(30, 30));
    EXPECT_EQ(two.at(4), plus(50, 50));

    auto result = std::static_pointer_cast<MapSquareGeometryResult>(task->m_output);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->renderables[0]->regions, nullptr);
    ASSERT_NE(result->renderables[1]->regions, nullptr);
    EXPECT_EQ((*result->renderables[1]->regions)[30][31], 3);
    EXPECT_EQ((*result->renderables[1]->regions)[11][13], 0);
    EXPECT_EQ(result->renderables[3], nullptr);
    EXPECT_EQ(result->renderables[0]->firstBatchValue, 0);
    if (!SharedObjectPool<GroundRenderableSlot>::kPlain) {
        EXPECT_TRUE(GroundRenderablePool().InPool(result->renderables[1].get()));
    }
}

// ---- Corner blending through the job against ground_blend_reference.py ----

// Squares (1 + n, 1) of a packed set: every tile underlay 0 (no texture) of one colour, tile
// (2, 2) overlay n of shape 0. Overlay records, by id: value 8 and blending, value 0 and blending,
// no value (default 8) and blending, value 8 without blending.
constexpr uint16_t kBlendUnderlayHsl = 0x2A50;
const char* const kBlendOverlays[] = {"01c080400b080c00", "01c080400b000c00", "01c080400c00", "01c080400b0800"};
constexpr int kBlendCases = 4;

std::vector<uint8_t> BlendGroundFile(int overlay) {
    std::vector<uint8_t> file = {0};  // one level-0 block
    for (int x = 0; x < GroundLevelGrid::kSide; ++x) {
        for (int z = 0; z < GroundLevelGrid::kSide; ++z) {
            // Flags byte 1 (plain tile), height byte 1 (0), underlay 0 and its colour, then the overlay.
            file.insert(file.end(), {1, 1, 1, uint8_t(kBlendUnderlayHsl >> 8), uint8_t(kBlendUnderlayHsl & 0xFF)});
            if (x == 2 && z == 2) {
                file.insert(file.end(), {uint8_t(overlay + 1), 0});
            } else {
                file.push_back(0);
            }
        }
    }
    return file;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string BlendManifest() {
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string textures = test::GroupJson(1, test::EmptyRecords(5));
    const std::string archives = "\"archives\": [";
    const size_t texturesAt = manifest.find(textures);
    const size_t listAt = manifest.find(archives);
    if (texturesAt == std::string::npos || listAt == std::string::npos) return std::string();
    std::vector<test::FileSpec> colours;
    std::vector<std::string> squares;
    for (int n = 0; n < kBlendCases; ++n) {
        colours.push_back({uint32_t(n), kBlendOverlays[n]});
        squares.push_back(test::GroupJson(MapSquareGeometryJob::GroundGroup(1 + n, 1), {{5, HexBytes(BlendGroundFile(n))}}));
    }
    manifest.insert(texturesAt + textures.size(), ", " + test::GroupJson(4, colours));
    manifest.insert(listAt + archives.size(), test::ArchiveJson(5, squares) + ", ");
    return manifest;
}

class GroundBlending : public GroundJobPool {
protected:
    static void SetUpTestSuite() {
        const std::string manifest = BlendManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds the texture group";
        std::string log;
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    std::string Root() const override { return s_root; }

    // Every full tile's corners as "gx gz px pz colour", sorted: the triangles of a full tile lie in
    // it, so its grid coordinates are the smallest of its corners'.
    static std::string CornerColours(const GroundTileRenderable& r) {
        std::set<std::string> lines;
        const int32_t t = r.TileSize();
        for (size_t i = 0; i + 2 < r.vertices.size(); i += 3) {
            int px[3], pz[3];
            for (int k = 0; k < 3; ++k) {
                px[k] = (r.vertices[i + k].position[0] + GroundTileRenderable::kPositionOffset) / t + 1;
                pz[k] = (r.vertices[i + k].position[2] + GroundTileRenderable::kPositionOffset) / t + 1;
            }
            const int gx = std::min({px[0], px[1], px[2]});
            const int gz = std::min({pz[0], pz[1], pz[2]});
            for (int k = 0; k < 3; ++k) {
                const uint8_t* c = r.vertices[i + k].colour;
                char line[64];
                std::snprintf(line, sizeof line, "%d %d %d %d %02x%02x%02x%02x", gx, gz, px[k], pz[k], c[0], c[1],
                              c[2], c[3]);
                lines.insert(line);
            }
        }
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

    std::string Reference(int n, const MapSquareGeometryInput& input) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("mrv_blend_" + std::to_string(n) + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "colours");
        std::filesystem::create_directories(dir / "textures");
        {
            std::ofstream hsl(dir / "hsl.bin", std::ios::binary);
            hsl.write(reinterpret_cast<const char*>(GetHslToRgbTable()), 65536 * 4);
            const std::vector<uint8_t> file = BlendGroundFile(n);
            std::ofstream(dir / "square.dat", std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
            std::ofstream(dir / "textures" / "0", std::ios::binary).put(0);
            std::ofstream colour(dir / "colours" / std::to_string(n), std::ios::binary);
            for (size_t i = 0; kBlendOverlays[n][i] != 0; i += 2) {
                colour.put(char(std::stoi(std::string(kBlendOverlays[n] + i, 2), nullptr, 16)));
            }
        }
        std::string colours;
        for (const auto& record : input.overlayRecords) {
            colours += (colours.empty() ? "" : ", ") + ("\"" + std::to_string(record->Id()) + "\": ") +
                       std::to_string(record->colour);
        }
        std::ofstream inputs(dir / "inputs.json");
        inputs << "{\"file\": \"" << (dir / "square.dat").string() << "\", \"colours\": \"" << (dir / "colours").string()
               << "\", \"textures\": \"" << (dir / "textures").string() << "\", \"hsl\": \""
               << (dir / "hsl.bin").string() << "\", \"overlayColours\": {" << colours << "}, \"flag\": "
               << int(input.flag) << ", \"materials\": {}}";
        inputs.close();
        return RunReference(MRV_GROUND_BLEND_REFERENCE_PY, dir, dir / "inputs.json", "corners.txt");
    }

    static inline std::string s_root;
};

// With the creator flag on every layer blends, underlays at priority 0. The overlay's value is its
// priority: at grid point (3, 3), where tile (2, 2) is asked second, it wins only with a greater
// priority; at (2, 2), asked first, an equal one wins too. An overlay that does not blend never does.
TEST_F(GroundBlending, TheOverlaysValueIsItsCornerBlendingPriority) {
    ASSERT_TRUE(DefinitionsReady());
    struct Case {
        const char* what;
        bool overlayAt33;  // tile (3, 3)'s corner at (3, 3)
        bool overlayAt22;  // tile (1, 1)'s corner at (2, 2)
    };
    const Case cases[kBlendCases] = {{"value 8", true, true},
                                     {"value 0", false, true},
                                     {"default value", true, true},
                                     {"not blending", false, false}};
    AssetWorkerPool pool(harness->store.get(), served.manager.get(), 2, 0, AssetWorkerPool::kNoLimit);
    for (int n = 0; n < kBlendCases; ++n) {
        SCOPED_TRACE(cases[n].what);
        MapSquareGeometryParams params;
        params.squareX = 1 + n;
        params.squareZ = 1;
        params.flag = 1;
        auto job = std::make_shared<MapSquareGeometryJob>(&materials, params, 1);
        ASSERT_TRUE(pool.Submit(job));
        ASSERT_TRUE(PumpUntil(pool, [&] { return job->State() == AssetJobState::Done; }));
        ASSERT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
        auto result = std::static_pointer_cast<MapSquareGeometryResult>(job->Result());
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->renderables[0], nullptr);
        ASSERT_EQ(job->Input()->overlayRecords.size(), 1u);
        const std::string got = CornerColours(*result->renderables[0]);
        const std::string want = Reference(n, *job->Input());
        ASSERT_GT(want.size(), 1000u);
        EXPECT_TRUE(got == want) << FirstDifference(got, want);

        const std::string overlay = Hex(job->Input()->overlayRecords[0]->colour);
        const std::string far = got.substr(got.find("\n40 40 40 40 ") + 13, 8);  // the underlay's colour
        ASSERT_NE(overlay, far);
        EXPECT_NE(got.find("\n3 3 3 3 " + (cases[n].overlayAt33 ? overlay : far)), std::string::npos);
        EXPECT_NE(got.find("\n1 1 2 2 " + (cases[n].overlayAt22 ? overlay : far)), std::string::npos);
    }
    PumpUntil(pool, [&] { return pool.ReleaseEntries() == 0; });
    pool.Shutdown();
}

// A task without input: Ready and no result. The results' pool holds 16: the 17th live one
// comes from the heap.
TEST(GroundTask, NoInputIsReadyWithoutResultAndThe17thResultIsAHeapOne) {
    MapSquareGeometryTask task;
    task.m_output = MapSquareGeometryResultPool().Create();
    EXPECT_EQ(task.Run(nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(task.m_output, nullptr);
    if (SharedObjectPool<MapSquareGeometryResult>::kPlain) GTEST_SKIP() << "plain pools hand out heap blocks only";
    auto& pool = MapSquareGeometryResultPool();
    std::vector<std::shared_ptr<MapSquareGeometryResult>> live;
    for (int i = 0; i < 16; ++i) live.push_back(pool.Create());
    EXPECT_EQ(pool.HeapLive(), 0);
    auto extra = pool.Create();
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
}

// Ground renderables live in the units of a pool of 64; past it they come from the heap, and
// every one goes back with its last reference. (Shrunk to two units so no 64 large builds are
// held.)
TEST(GroundTask, RenderablesComeFromTheirPoolAndTheHeapPastIt) {
    auto& pool = GroundRenderablePool();
    EXPECT_EQ(pool.Capacity(), 64);
    if (SharedObjectPool<GroundRenderableSlot>::kPlain) GTEST_SKIP() << "plain pools hand out heap blocks only";
    ASSERT_TRUE(pool.Reset(2));
    std::vector<std::shared_ptr<GroundTileRenderable>> live;
    for (int i = 0; i < 3; ++i) live.push_back(MakeGroundRenderable(i, nullptr, nullptr));
    EXPECT_TRUE(pool.InPool(live[0].get()));
    EXPECT_TRUE(pool.InPool(live[1].get()));
    EXPECT_FALSE(pool.InPool(live[2].get()));
    EXPECT_EQ(live[2]->Level(), 2);
    EXPECT_EQ(pool.PooledLive(), 2);
    EXPECT_EQ(pool.HeapLive(), 1);
    live.clear();
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_TRUE(pool.Reset(64));
}

// ---- Tile water against ground_water_reference.py ----

std::string WaterReference(const std::string& input) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mrv_water_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in.txt") << input;
    return RunReference(MRV_GROUND_WATER_REFERENCE_PY, dir, dir / "in.txt", "out.txt");
}

std::string WaterInput(const GroundLevelGrid& grid, const WaterFlowAreas& areas, const std::vector<GroundVertex>& vs) {
    std::string out;
    char line[160];
    for (int r = 0; r < GroundLevelGrid::kSide; ++r) {
        for (int c = 0; c < GroundLevelGrid::kSide; ++c) {
            const GroundCellLayer& w = grid.cells[r][c].layers[GroundCell::kWater];
            std::snprintf(line, sizeof line, "top %d %d %d\nwater %d %d %d %08x\n", r, c, grid.topHeights[r][c], r, c,
                          w.present, w.colour);
            out += line;
        }
    }
    for (const WaterFlowArea& a : areas.areas) {
        const WaterPlacement& p = a.placement;
        std::snprintf(line, sizeof line, "area %.9g %.9g %d %d %.9g %.9g %.9g %.9g %.9g %.9g\n", double(p.position.x),
                      double(p.position.z), p.sizeX, p.sizeZ, double(p.orientation.x), double(p.orientation.y),
                      double(p.orientation.z), double(p.orientation.w), double(a.flow[0]), double(a.flow[1]));
        out += line;
    }
    for (const GroundVertex& v : vs) {
        std::snprintf(line, sizeof line, "vertex %d %d %d %d %d %d %d\n", v.position[0], v.position[1], v.position[2],
                      v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        out += line;
    }
    return out;
}

std::string WaterOutput(const GroundWaterSurface& surface, const std::vector<GroundVertex>& vs) {
    std::string out;
    char line[160];
    for (const GroundWaterVertex& w : surface.vertices) {
        std::snprintf(line, sizeof line, "water %d %d %d %d %d %d %d %d %d %d\n", w.x, w.surface, w.z, w.depth,
                      w.colour[0], w.colour[1], w.colour[2], w.colour[3], w.flowU, w.flowV);
        out += line;
    }
    for (const GroundVertex& v : vs) {
        std::snprintf(line, sizeof line, "ground %d %d %d %d %d %d %d\n", v.position[0], v.position[1], v.position[2],
                      v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        out += line;
    }
    std::snprintf(line, sizeof line, "bounds %g %g %g %g %g %g\n", double(surface.boundsMin[0]),
                  double(surface.boundsMin[1]), double(surface.boundsMin[2]), double(surface.boundsMax[0]),
                  double(surface.boundsMax[1]), double(surface.boundsMax[2]));
    return out + line;
}

// A water body's rectangle: centre (x, z), sizes, turned by `angle` radians about the up axis.
WaterFlowArea Area(float x, float z, int32_t sizeX, int32_t sizeZ, float angle, float u, float v) {
    WaterFlowArea area;
    area.placement.position = Vector3{x, 0.0f, z};
    area.placement.sizeX = sizeX;
    area.placement.sizeZ = sizeZ;
    area.placement.orientation = Quaternion{0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)};
    area.flow[0] = u;
    area.flow[1] = v;
    return area;
}

// Square (21, 20): water tiles from row 33 on; three flow areas, one turned by 30 degrees and one
// without flow. The centres sit half a unit off the vertex grid, so that no vertex lies on an edge.
TEST_F(GroundGrids, TileWaterEqualsTheReference) {
    ASSERT_TRUE(DefinitionsReady());
    std::shared_ptr<MapSquareGeometryJob> job;
    auto task = BuiltTask(21, 20, job);
    const auto grid = task->LevelGrids()[0];
    ASSERT_NE(grid, nullptr);
    auto renderable = MakeGroundRenderable(0, job->Input()->levelLookups[0], grid);
    WaterFlowAreas areas;
    areas.areas.push_back(Area(24832.5f, 8192.5f, 15872, 16384, 0.0f, 0.5f, 0.25f));
    areas.areas.push_back(Area(25000.5f, 24000.5f, 10000, 20000, 0.5235988f, -0.25f, 0.5f));
    areas.areas.push_back(Area(16384.5f, 16384.5f, 32768, 32768, 0.0f, 0.0f, 0.0f));
    std::vector<GroundVertex> vertices = renderable->vertices;
    const std::string input = WaterInput(*grid, areas, vertices);
    GroundWaterSurface surface;
    ExtractGroundWater(*grid, vertices, &areas, surface);
    ASSERT_GT(surface.vertices.size(), 100u);
    EXPECT_LT(surface.vertices.size(), renderable->vertices.size());
    EXPECT_EQ(surface.indices.size(), surface.vertices.size());
    EXPECT_EQ(surface.indices.back(), surface.vertices.size() - 1);
    // Both flowing bodies hold water vertices: the first alone, the turned one alone.
    size_t first = 0, turned = 0;
    for (const GroundWaterVertex& w : surface.vertices) {
        first += w.flowU == 1023 && w.flowV == 511 ? 1 : 0;
        turned += w.flowU == -511 && w.flowV == 1023 ? 1 : 0;
    }
    EXPECT_GT(first, 0u);
    EXPECT_GT(turned, 0u);
    const std::string got = WaterOutput(surface, vertices);
    const std::string want = WaterReference(input);
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
}

// One triangle in cell (1, 1) over flat ground at 0 under a surface of 8192, and one in cell
// (4, 1) under 254: colour x 0.5 x the linear channel, shore bytes 127; a triangle whose first
// vertex is dry adds nothing even with its others under water.
TEST(GroundWater, DeepWaterScalesTheColourAndShallowWaterGivesShore127) {
    GroundLevelGrid grid;
    grid.Resize(GroundLevelGrid::kSide);
    for (int r = 0; r < GroundLevelGrid::kSide; ++r) {
        for (int c = 0; c < GroundLevelGrid::kSide; ++c) {
            grid.topHeights[r][c] = r <= 2 ? 8192 : 254;
            grid.cells[r][c].layers[GroundCell::kWater].present = 1;
            grid.cells[r][c].layers[GroundCell::kWater].colour = 0xC0804080u;
        }
    }
    auto vertex = [](int lx, int y, int lz) {
        GroundVertex v{};
        v.position[0] = int16_t(lx - GroundTileRenderable::kPositionOffset);
        v.position[1] = int16_t(y);
        v.position[2] = int16_t(lz - GroundTileRenderable::kPositionOffset);
        v.colour[0] = v.colour[1] = v.colour[2] = 200;
        return v;
    };
    // Rows 1 and 2 (8192) use cells 0..1023 of x; row 4 (254) starts at x = 1536.
    std::vector<GroundVertex> vs = {vertex(0, 0, 0), vertex(256, 0, 0), vertex(0, 0, 256),
                                    vertex(1600, 0, 100), vertex(1700, 0, 100), vertex(1600, 0, 200),
                                    vertex(1600, 300, 300), vertex(1700, 0, 300), vertex(1600, 0, 400),
                                    vertex(1600, 0, 500), vertex(1700, 400, 500), vertex(1600, 0, 600)};
    GroundWaterSurface surface;
    ExtractGroundWater(grid, vs, nullptr, surface);
    ASSERT_EQ(surface.vertices.size(), 9u);
    // A shore corner above the surface: the water vertex keeps its signed depth, the ground
    // vertex shore 0 and its colour.
    EXPECT_EQ(surface.vertices[7].depth, 254 - 400);
    EXPECT_EQ(vs[10].colour[3], 0);
    EXPECT_EQ(vs[10].colour[0], 200);
    // trunc((c / 255)^2.2 x 255) of 0xC0, 0x80, 0x40: 136, 55, 12 (python3).
    EXPECT_EQ(surface.vertices[0].colour[0], 136);
    EXPECT_EQ(surface.vertices[0].colour[1], 55);
    EXPECT_EQ(surface.vertices[0].colour[2], 12);
    EXPECT_EQ(surface.vertices[0].depth, 8192);
    EXPECT_EQ(vs[0].colour[0], 53);  // 200 x 0.5 x 136 / 255 = 53.3
    EXPECT_EQ(vs[0].colour[2], 4);   // 200 x 0.5 x 12 / 255 = 4.7
    EXPECT_EQ(vs[0].colour[3], 127);
    EXPECT_EQ(surface.vertices[3].depth, 254);
    EXPECT_EQ(vs[3].colour[3], 127);
    EXPECT_EQ(vs[6].colour[3], 0);  // the dry-led triangle is untouched
    EXPECT_EQ(vs[7].colour[0], 200);
}

}  // namespace
}  // namespace mrv
