// The environment and layer-record steps of map squares over the standard set's map archive,
// through the real archive store and content worker from the loopback content server: plain
// squares, squares assembled from source squares (one held back), the chunk remapping of the
// water records, their definition parameters; and the water-record decoder's edge cases.
#include <gtest/gtest.h>
#include <signal.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "client/content/ArchiveStore.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareEnvironmentRecord.h"
#include "client/scene/world/SquareFiles.h"
#include "client/scene/world/tests/MapArchiveSupport.h"

namespace mrv {
namespace {

constexpr float kHalf = 0.70710678f;

uint32_t GroupOf(int32_t x, int32_t z) { return uint32_t(x) | uint32_t(z) << 7; }

class Definitions final : public LayerDefinitionSource {
public:
    const ArchiveStatus* Find(int32_t id, WaterMaterialParams& out) override
    {
        auto it = known.find(id);
        if (it == known.end()) return ArchiveStatus::Missing;
        out = it->second;
        return ArchiveStatus::Ready;
    }
    std::map<int32_t, WaterMaterialParams> known;
};

WaterMaterialParams Params(int32_t power)
{
    WaterMaterialParams p;
    p.specularPower = power;
    return p;
}

class MapSquareRecords : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& switches = {}) { ASSERT_TRUE(test::ServeMapArchive(server, harness, switches)); }
    void TearDown() override { harness.reset(); }
    ArchiveStore& Store() { return *harness->store; }
    // Calls step until it answers done, ticking the store between calls; the number of calls.
    template <typename Step>
    int CallUntil(Step step)
    {
        int calls = 0;
        EXPECT_TRUE(harness->TickUntil([&] {
            ++calls;
            return step();
        }));
        return calls;
    }
    void Release() { ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0); }

    // Sources (20, 20), (22, 20) and (21, 21); level 0 chunk (0, 0) takes (20, 20)'s chunk
    // (0, 0), chunk (1, 0) (22, 20)'s chunk (1, 2), chunk (2, 0) (21, 21)'s chunk (2, 2) turned
    // twice, chunk (5, 6) (22, 20)'s chunk (1, 2); level 1 chunk (7, 7) (20, 20)'s chunk (5, 5)
    // turned once. Every other cell is empty.
    static std::shared_ptr<ZoneSourceGrid> Grid()
    {
        auto grid = std::make_shared<ZoneSourceGrid>();
        grid->sourceSquares = {{20, 20}, {22, 20}, {21, 21}};
        auto set = [&](int32_t level, int32_t cx, int32_t cz, int32_t source, int32_t chunkX, int32_t chunkZ,
                       int32_t rotation) {
            SquareChunkCell& cell = *grid->CellAt(level, cx, cz);
            const auto [sx, sz] = grid->sourceSquares[size_t(source)];
            cell = SquareChunkCell{0, sx * 8 + chunkX, sz * 8 + chunkZ, rotation, source};
        };
        set(0, 0, 0, 0, 0, 0, 0);
        set(0, 1, 0, 1, 1, 2, 0);
        set(0, 2, 0, 2, 2, 2, 2);
        set(0, 5, 6, 1, 1, 2, 0);
        set(1, 7, 7, 0, 5, 5, 1);
        return grid;
    }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(MapSquareRecords, PlainSquaresTakeTheirFileOrTheSharedDefault)
{
    Start();
    // No file 6: the default in one call.
    MapSquare bare(nullptr, nullptr, 22, 22, nullptr);
    EXPECT_EQ(bare.LoadEnvironment(Store()), 1);
    ASSERT_TRUE(bare.newestEnvironment);
    EXPECT_EQ(bare.newestEnvironment->squareEnvironment, DefaultEnvironmentParameters());
    EXPECT_EQ(bare.newestEnvironment->squareX, 22);

    // A file of 120 bytes is refused: the default.
    MapSquare cut(nullptr, nullptr, 21, 20, nullptr);
    CallUntil([&] { return cut.LoadEnvironment(Store()) == 1; });
    EXPECT_EQ(cut.newestEnvironment->squareEnvironment, DefaultEnvironmentParameters());

    MapSquare own(nullptr, nullptr, 20, 20, nullptr);
    own.previousEnvironment = MapSquareEnvironmentRecord::Create(20, 20, nullptr);
    CallUntil([&] { return own.LoadEnvironment(Store()) == 1; });
    const auto& parameters = own.newestEnvironment->squareEnvironment;
    ASSERT_TRUE(parameters);
    EXPECT_NE(parameters, DefaultEnvironmentParameters());
    EXPECT_EQ(uint32_t(parameters->colourA), 0x223344FFu);
    EXPECT_EQ(parameters->skyBoxId, 5);
    EXPECT_EQ(parameters->weights[0], 0.25f);
    EXPECT_EQ(parameters->vectorB, (std::array<float, 3>{1.0f, 5.0f, 3.0f}));
    EXPECT_FALSE(own.previousEnvironment) << "a ready record releases the previous one";

    MapSquareEnvironmentRecord::Parameters at;
    EXPECT_EQ(own.newestEnvironment->GetParametersAt(at, 2, 100, 32767), ArchiveStatus::Ready);
    EXPECT_EQ(at, parameters);
    // One past the square's last unit (square x * 32768 + 32768 in world units) is outside, and
    // the answer leaves nothing in out.
    EXPECT_EQ(own.newestEnvironment->GetParametersAt(at, 0, 32768, 0), ArchiveStatus::Missing);
    EXPECT_EQ(at, nullptr);
    at = parameters;
    EXPECT_EQ(own.newestEnvironment->GetParametersAt(at, 4, 0, 0), ArchiveStatus::Missing);
    EXPECT_EQ(own.newestEnvironment->GetParametersAt(at, 0, -1, 0), ArchiveStatus::Missing);
    at = parameters;
    EXPECT_EQ(MapSquareEnvironmentRecord(0, 0, nullptr).GetParametersAt(at, 0, 0, 0), ArchiveStatus::Pending);
    EXPECT_EQ(at, nullptr);
}

TEST_F(MapSquareRecords, TemplatedEnvironmentWaitsForEverySourceThenFillsTheChunks)
{
    Start({"--hold", "5/" + std::to_string(GroupOf(22, 20))});
    MapSquare square(nullptr, nullptr, 40, 40, Grid());
    // The other two sources come in; the held one keeps the square waiting.
    ASSERT_TRUE(harness->TickUntil([&] {
        EXPECT_EQ(square.LoadEnvironment(Store()), 0);
        return server.Has("fault hold 5/" + std::to_string(GroupOf(22, 20)));
    }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(square.LoadEnvironment(Store()), 0);
        harness->Tick();
    }
    ASSERT_TRUE(square.newestEnvironment);
    EXPECT_FALSE(square.newestEnvironment->IsReady());
    Release();
    CallUntil([&] { return square.LoadEnvironment(Store()) == 1; });
    const auto& table = square.newestEnvironment->zoneTable;
    ASSERT_TRUE(table);
    EXPECT_FALSE(square.newestEnvironment->squareEnvironment);
    const auto& defaults = DefaultEnvironmentParameters();
    EXPECT_EQ(uint32_t((*table)[0][0][0]->colourA), 0x223344FFu);
    EXPECT_EQ(uint32_t((*table)[0][1][0]->colourA), 0x667788FFu);
    EXPECT_EQ((*table)[0][5][6], (*table)[0][1][0]) << "one answer per source square";
    EXPECT_EQ((*table)[0][2][0], defaults) << "(21, 21) has no file 6";
    EXPECT_EQ((*table)[1][7][7], (*table)[0][0][0]);
    for (int32_t level = 0; level < 4; ++level) EXPECT_EQ((*table)[size_t(level)][3][3], defaults) << level;
    // Local (600, 100) is tile (1, 0): chunk (0, 0).
    MapSquareEnvironmentRecord::Parameters at;
    EXPECT_EQ(square.newestEnvironment->GetParametersAt(at, 0, 4096 + 600, 100), ArchiveStatus::Ready);
    EXPECT_EQ(at, (*table)[0][1][0]);

    // A template without sources builds its table at once.
    MapSquare empty(nullptr, nullptr, 41, 40, std::make_shared<ZoneSourceGrid>());
    EXPECT_EQ(empty.LoadEnvironment(Store()), 1);
    EXPECT_EQ((*empty.newestEnvironment->zoneTable)[3][7][7], defaults);
}

TEST_F(MapSquareRecords, PlainLayerRecordsAndTheirDefinitions)
{
    Start();
    Definitions definitions;
    definitions.known = {{1, Params(11)}};
    MapSquare square(nullptr, nullptr, 20, 20, nullptr);
    CallUntil([&] { return square.LoadLayerRecords(Store(), &definitions) != ArchiveStatus::Pending ||
                           square.layerRecordStatus == ArchiveStatus::Ready; });
    EXPECT_EQ(square.layerRecordStatus, ArchiveStatus::Ready);
    const WaterBodyList& records = *square.layerRecords;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(square.layerRecordIds, (std::vector<int32_t>{1, 2}));
    const WaterBody& a = records[0];
    EXPECT_EQ(a.x, 768.0f);
    EXPECT_EQ(a.z, 1280.0f);
    EXPECT_EQ(a.sizeX, 2048);
    EXPECT_EQ(a.sizeZ, 2048);
    EXPECT_EQ(a.height, -50.0f);
    EXPECT_NEAR(a.orientation.y, kHalf, 1e-6);
    EXPECT_NEAR(a.orientation.w, kHalf, 1e-6);
    EXPECT_EQ(a.constant, 150);
    // No flow: the identity.
    EXPECT_EQ(a.flowRotation, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(a.material.specularPower, 11);
    // Flow (1, 1) against (0, 0, 1): a quarter of a half turn about y.
    const WaterBody& b = records[1];
    EXPECT_EQ(b.flowValue, 3);
    EXPECT_EQ(b.flowX, 1.0f);
    const float want[9] = {kHalf, 0, kHalf, 0, 1, 0, -kHalf, 0, kHalf};
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(b.flowRotation[i], want[i], 1e-6) << i;
    EXPECT_EQ(b.material.specularPower, 1) << "definition 2 is missing: defaults";

    // Pending for the missing definition while the load status stays Ready; found later.
    EXPECT_EQ(square.LoadLayerRecords(Store(), &definitions), ArchiveStatus::Pending);
    EXPECT_EQ(square.layerRecordStatus, ArchiveStatus::Ready);
    definitions.known[2] = Params(22);
    EXPECT_EQ(square.LoadLayerRecords(Store(), &definitions), ArchiveStatus::Ready);
    EXPECT_EQ(records.size(), 2u) << "nothing loaded twice";
    EXPECT_EQ(records[1].material.specularPower, 22);

    // No file 8: done with nothing.
    MapSquare bare(nullptr, nullptr, 22, 22, nullptr);
    EXPECT_EQ(bare.LoadLayerRecords(Store(), &definitions), ArchiveStatus::Ready);
    EXPECT_TRUE(bare.layerRecords->empty());
}

TEST_F(MapSquareRecords, TemplatedLayerRecordsMoveIntoTheirChunksInArrivalOrder)
{
    Start({"--hold", "5/" + std::to_string(GroupOf(22, 20))});
    Definitions definitions;
    definitions.known = {{1, Params(1)}, {2, Params(2)}, {3, Params(3)}};
    MapSquare square(nullptr, nullptr, 40, 40, Grid());
    MapSquareBuildInput input;
    input.store = &Store();
    input.layerDefinitions = &definitions;
    ASSERT_TRUE(harness->TickUntil([&] {
        EXPECT_EQ(square.Build(input), 1);
        return square.sourceLoaded == std::vector<uint8_t>{1, 0, 1} &&
               server.Has("fault hold 5/" + std::to_string(GroupOf(22, 20)));
    }));
    EXPECT_EQ(square.layerRecordStatus, ArchiveStatus::Pending);
    EXPECT_EQ(square.layerRecords->size(), 5u);
    Release();
    ASSERT_TRUE(harness->TickUntil([&] { return square.Build(input) != 1; }));
    EXPECT_EQ(square.layerRecordStatus, ArchiveStatus::Ready);
    EXPECT_EQ(square.sourceLoaded, (std::vector<uint8_t>{1, 1, 1}));
    const WaterBodyList& r = *square.layerRecords;
    ASSERT_EQ(r.size(), 6u) << "every record once";
    EXPECT_EQ(square.layerRecordIds, (std::vector<int32_t>{1, 2, 1, 2, 2, 3}));
    // (20, 20) tile (1, 2) stays in chunk (0, 0); tile (40, 41) turns into level 1's chunk (7, 7).
    EXPECT_EQ(r[0].x, 768.0f);
    EXPECT_EQ(r[0].z, 1280.0f);
    EXPECT_EQ(r[1].x, 29440.0f);
    EXPECT_EQ(r[1].z, 32512.0f);
    // (21, 21) tile (20, 20), turned twice into chunk (2, 0): tile (19, 3).
    EXPECT_EQ(r[2].x, 9984.0f);
    EXPECT_EQ(r[2].z, 1792.0f);
    // Its tiles (2, 3) and (44, 9) lie in chunks no cell takes: they stay as they are.
    EXPECT_EQ(r[3].x, 2.0f * 512 + 256);
    EXPECT_EQ(r[4].z, 9.0f * 512 + 256);
    // (22, 20) tile (9, 17) into chunk (1, 0), the first cell of that source: tile (9, 1).
    EXPECT_EQ(r[5].x, 9.0f * 512 + 256);
    EXPECT_EQ(r[5].z, 1.0f * 512 + 256);
    EXPECT_EQ(r[5].material.specularPower, 3);
}

TEST(WaterRecordDecoding, TheChunkRemapOfTheDocumentedRecord)
{
    // A record at source tile (9, 17) in a cell of source chunk (1, 2), no turn, target (5, 6).
    const auto to = ZoneSourceGrid::RemapTile(9, 17, 0, 5, 6);
    EXPECT_EQ(to.tileX, 41);
    EXPECT_EQ(to.tileZ, 49);
    EXPECT_EQ(to.localX, 21248.0f);
    EXPECT_EQ(to.localZ, 25344.0f);
}

TEST(WaterRecordDecoding, RoundingAndDegenerateValuesGiveNoNaN)
{
    auto entry = [](float angle, int8_t flowX, int8_t flowZ) {
        std::vector<uint8_t> e(28, 0);
        const uint32_t bits = std::bit_cast<uint32_t>(angle);
        for (int i = 0; i < 4; ++i) e[18 + size_t(i)] = uint8_t(bits >> (24 - 8 * i));
        e[24] = uint8_t(flowX);
        e[25] = uint8_t(flowZ);
        return e;
    };
    std::vector<uint8_t> file = {3};
    for (const auto& e : {entry(std::numeric_limits<float>::quiet_NaN(), 0, 25), entry(0.5f, 0, 25),
                          entry(0.0f, 0, 0)}) {
        file.insert(file.end(), e.begin(), e.end());
    }
    file.pop_back();  // the third entry is cut
    PacketT packet(file.size());
    std::memcpy(packet.Data(), file.data(), file.size());
    WaterBodyList records;
    std::vector<int32_t> ids;
    // A reference direction a little longer than 1 pushes the dot product past 1.
    EXPECT_EQ(DecodeWaterRecords(records, ids, packet, Vector3{0.0f, 0.0f, 1.5f}), 2u);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(ids.size(), 2u);
    for (const WaterBody& r : records) {
        for (float v : r.flowRotation) EXPECT_FALSE(std::isnan(v));
        EXPECT_EQ(r.flowRotation, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }
    // A NaN angle leaves no length to normalise: the identity.
    EXPECT_EQ(records[0].orientation, Quaternion{});
    // A zero axis at half a turn: the cosine's rounding left (0, 0, 0, -tiny), normalised.
    EXPECT_EQ(records[1].orientation, (Quaternion{0.0f, 0.0f, 0.0f, -1.0f}));
}

}  // namespace
}  // namespace mrv
