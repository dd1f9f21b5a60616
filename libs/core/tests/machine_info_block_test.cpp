// The login's machine-information block against a fixture encoded independently (perl pack and
// Encode's cp1252 table; the command is beside the fixture).
#include <gtest/gtest.h>

#include <string>

#include "core/system/MachineInfoBlock.h"
#include "core/system/SystemInfo.h"

namespace mrv {
namespace {

std::string Hex(const PacketT& p) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < p.Size(); ++i) {
        out += digits[p.Data()[i] >> 4];
        out += digits[p.Data()[i] & 15];
    }
    return out;
}

MachineInfoBlock FixtureRecord() {
    MachineInfoBlock m;
    m.osType = 2;
    m.collected = 1;
    m.osVersionCode = 0x0D05;
    m.memoryMiB = 16384;
    m.rendererName = "llvmpipe (LLVM 15.0.6, 256 bits)";
    m.rendererVersion = "4.5 (Core Profile) Mesa 22.3.6";
    m.dateMonth = 12;
    m.dateYear = 2026;
    m.cpuVendor = "GenuineIntel";
    m.cpuBrand = "Intel(R) Core(TM) i7\xE2\x84\xA2 CPU";
    m.physicalProcessors = 4;
    m.logicalProcessors = 8;
    m.featureBitsHigh = 0x7FFAFBBF;
    m.featureBitsLow = 0xBFEBFBFF;
    m.extFeatureBits = 0x2C100800;
    m.cpuSignature = 0x000906EA;
    m.platform = "VYN-OSX";
    m.extraName = "caf\xC3\xA9\xC3";  // ends in the lead byte of a cut two-byte sequence
    return m;
}

// perl -MEncode -e 'sub t { "\0" . encode("cp1252", decode("UTF-8", shift)) . "\0" }
//   $b = pack("C C C n", 9, 2, 1, 0x0D05) . ("\0" x 5) . pack("C3", 0,0,1)
//      . substr(pack("N", 16384),1,3) . "\0\0" . t("") . t("llvmpipe (LLVM 15.0.6, 256 bits)")
//      . t("") . t("4.5 (Core Profile) Mesa 22.3.6") . pack("C n", 12, 2026) . t("GenuineIntel")
//      . t("Intel(R) Core(TM) i7\xE2\x84\xA2 CPU")
//      . pack("C C N N N N", 4, 8, 0x7FFAFBBF, 0xBFEBFBFF, 0x2C100800, 0x000906EA)
//      . t("VYN-OSX") . "\0caf\xE9\0\0"; print unpack("H*", $b)'
const char* const kFixtureHex =
    "0902010d05000000000000000100400000000000006c6c766d7069706520284c4c564d2031352e302e362c203235"
    "3620626974732900000000342e352028436f72652050726f66696c6529204d6573612032322e332e36000c07ea00"
    "47656e75696e65496e74656c0000496e74656c28522920436f726528544d2920693799204350550004087ffafbbf"
    "bfebfbff2c100800000906ea0056594e2d4f53580000636166e90000";

TEST(MachineInfoBlock, EncodesFixtureByteForByte) {
    PacketT out;
    MachineInfoBlock::Encode(out, FixtureRecord());
    EXPECT_EQ(out.Size(), 166u);
    EXPECT_EQ(out.position, out.Size());
    EXPECT_FALSE(out.Failed());
    EXPECT_EQ(Hex(out), kFixtureHex);
}

TEST(MachineInfoBlock, EmptyRecordIs55BytesOfFramedEmptyTexts) {
    MachineInfoBlock m;
    PacketT out;
    MachineInfoBlock::Encode(out, m);
    ASSERT_EQ(out.Size(), 55u);
    EXPECT_EQ(out.Data()[0], 9);
    // The bytes 0, 0, 1, then memory 0 in three bytes, two zero bytes, then the first spare
    // text item as 0, 0.
    EXPECT_EQ(out.Data()[12], 1);
    EXPECT_EQ(out.Data()[13] | out.Data()[14] | out.Data()[15], 0);
    EXPECT_EQ(out.Data()[18], 0);
    EXPECT_EQ(out.Data()[19], 0);
    EXPECT_EQ(out.position, 55u);
}

TEST(MachineInfoBlock, TextUnitsCountOneBytePerScannedUnit) {
    struct Case {
        const char* text;
        size_t units;
    } cases[] = {
        {"", 0},
        {"12345678901234567890", 20},
        {"\xE2\x84\xA2", 1},      // trade mark sign
        {"\xC3", 1},              // cut two-byte sequence
        {"\xE2\x84", 2},          // cut three-byte sequence: lead gives 0, continuation one byte
        {"\xF0\x9F\x98\x80", 2},  // four-byte form: a three-byte lead plus one more unit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MachineInfoBlock::TextUnitCount(c.text), c.units) << c.text;
    }
    MachineInfoBlock m;
    m.cpuBrand = "\xE2\x84\xA2";
    PacketT out;
    MachineInfoBlock::Encode(out, m);
    ASSERT_EQ(out.Size(), 56u);
    // 18 fixed bytes, four empty text items, the date, the empty vendor item, then the brand's
    // leading 0 and its one byte.
    EXPECT_EQ(out.Data()[18 + 8 + 3 + 2 + 1], 153);
}

TEST(MachineInfoBlock, FillsFromSystemInfoAndClearKeepsNumbers) {
    SystemInfo info;
    info.osType = 2;
    info.collected = true;
    info.osVersionCode = 1234;
    info.cpuBrandName = "Brand";
    info.cpuVendorName = "Vendor";
    info.physicalProcessors = 6;
    info.logicalProcessors = 12;
    info.physicalMemoryMb = 8192;
    info.platform = "VYN-OSX";
    info.extraName = "x";
    std::tm t{};
    t.tm_year = 2019 - 1900;
    t.tm_mon = 6;
    t.tm_mday = 15;
    t.tm_hour = 12;
    info.date = mktime(&t);
    MachineInfoBlock m;
    m.FillFromSystemInfo(info, "renderer", "version");
    EXPECT_EQ(m.dateMonth, 7u);
    EXPECT_EQ(m.dateYear, 2019u);
    EXPECT_EQ(m.cpuBrand, "Brand");
    EXPECT_EQ(m.rendererName, "renderer");
    EXPECT_EQ(m.rendererVersion, "version");
    EXPECT_EQ(m.memoryMiB, 8192u);
    m.Clear();
    EXPECT_TRUE(m.cpuBrand.empty() && m.rendererName.empty() && m.platform.empty() && m.extraName.empty());
    EXPECT_EQ(m.logicalProcessors, 12u);

    info.date = 0;  // a date of 0 leaves month and year as they were
    MachineInfoBlock fresh;
    fresh.FillFromSystemInfo(info, "", "");
    EXPECT_EQ(fresh.dateMonth, 0u);
    EXPECT_EQ(fresh.dateYear, 0u);
}

}  // namespace
}  // namespace mrv
