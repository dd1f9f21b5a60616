// Ground files packed by the record packer's ground kind, decoded and compared tile by tile
// with the dumps of the Python decoder beside this file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/GroundFile.h"
#include "client/assets/tests/GroundDumpSupport.h"
#include "client/renderer/ground/GroundTileBuilders.h"

namespace mrv {
namespace {

std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(std::string(MRV_GROUND_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ReadExpected(const std::string& name) {
    std::ifstream in(std::string(MRV_GROUND_FIXTURES) + "/" + name + ".expected");
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class GroundFileDecode : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { GroundTileBuilders::InitThreadLocal(); }
};

// Every record of every level, row and column equals the Python decoder's.
TEST_P(GroundFileDecode, RecordsEqualTheReferenceDecoder) {
    const std::string name = std::string("groundfile_") + GetParam();
    const std::vector<uint8_t> bytes = ReadFixture(name);
    GroundFileLevels levels;
    const GroundDecodeStatus status = DecodeGroundFile(bytes.data(), bytes.size(), levels);
    const std::vector<std::string> got = test::GroundDumpLines(status, levels);
    const std::vector<std::string> want = ReadExpected(name);
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << name << " line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GroundFileDecode,
                         ::testing::Values("flat", "mixed", "twice", "truncated", "badlevel", "empty"));

// The scan collects exactly the ids the decoded records name, per level.
TEST(GroundFileScan, CollectsTheIdsOfTheDecodedRecords) {
    GroundTileBuilders::InitThreadLocal();
    for (const char* name : {"groundfile_mixed", "groundfile_twice", "groundfile_truncated", "groundfile_badlevel"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        GroundFileIds ids;
        const GroundDecodeStatus status = ScanGroundFile(bytes.data(), bytes.size(), ids);
        GroundFileIds want;
        for (const std::string& line : ReadExpected(name)) {
            if (line.rfind("status", 0) == 0) {
                EXPECT_NE(line.find(status == GroundDecodeStatus::Complete ? "complete"
                                    : status == GroundDecodeStatus::Truncated ? "truncated" : "badlevel"),
                          std::string::npos) << name;
                continue;
            }
            std::istringstream in(line);
            int level, x, z, flags, second, height, secondByte, under, colour, over, rot, under2, over2, shape;
            in >> level >> x >> z >> flags >> second >> height >> secondByte >> under >> colour >> over >> rot >> under2 >>
                over2 >> shape;
            for (int id : {over, over2}) if (id >= 0) want.overlays[level].insert(id);
            for (int id : {under, under2}) if (id >= 0) want.underlays[level].insert(id);
        }
        EXPECT_EQ(ids.overlays, want.overlays) << name;
        EXPECT_EQ(ids.underlays, want.underlays) << name;
    }
}

// Bare tiles take two bytes: one level byte and 66 x 66 of them make the flat file.
TEST(GroundFileLayout, BareTilesTakeTwoBytes) {
    EXPECT_EQ(ReadFixture("groundfile_flat").size(), 1u + 66u * 66u * 2u);
}

}  // namespace
}  // namespace mrv
