// The standard set's ground files through the real archive store and content worker from the
// loopback content server: decoded tile by tile against the Python decoder's dump of the packed
// files, and the ground job's file requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/assets/GroundFile.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/assets/tests/GroundDumpSupport.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/ground/GroundTileBuilders.h"

namespace mrv {
namespace {

constexpr uint32_t kGroundArchive = 5;

struct Square {
    int32_t x, z;
};
const Square kSquares[] = {{20, 20}, {21, 20}, {22, 20}, {20, 21}, {21, 21}, {22, 21}, {20, 22}, {21, 22}, {22, 22}};

class GroundStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start({}, MRV_CONTENT_STANDARD_DIR));
        harness = std::make_unique<test::StoreWithWorker>(server);
    }
    void TearDown() override { harness.reset(); }
    const ArchiveInfo* Archive() { return harness->archives->Get(kGroundArchive); }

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

    // Updates the job until it stops answering Pending.
    const ArchiveStatus* UpdateUntilSettled(MapSquareGeometryJob& job) {
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            status = job.Update(harness->store.get(), nullptr);
            return status != ArchiveStatus::Pending;
        }));
        return status;
    }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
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
    MapSquareGeometryParams params;
    params.squareX = 21;
    params.squareZ = 20;
    MapSquareGeometryJob job(params, 1);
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
    MapSquareGeometryParams params;
    params.terrain = &terrain;
    MapSquareGeometryJob job(params, 1);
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

}  // namespace
}  // namespace mrv
