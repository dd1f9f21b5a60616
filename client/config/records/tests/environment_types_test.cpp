// The environment and environment placement decoders over the record packer's files.
#include <gtest/gtest.h>

#include <string>

#include "client/config/records/EnvironmentTypes.h"
#include "client/config/records/tests/RecordTestSupport.h"

namespace mrv {
namespace {

// Decodes packed fixture files into environment and environment placement records and checks the
// fields that result. Each fixture goes into a record of its own, so a field the file does not set
// shows its initial value and nothing leaks from one case to the next. The cut-record test also
// reads the shared decode error count and last error, which outlive a single record, so it
// compares against the count taken just before the decode. The placement test covers the two
// position maps, the square set derived alongside them and the helpers that unpack a zone
// reference.
TEST(EnvironmentTypeTest, DefaultsAndOpcodes)
{
    EnvironmentType defaults(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(defaults, "environment_defaults"), ArchiveStatus::Ready);
    for (int32_t id : {defaults.idA, defaults.idB, defaults.idC, defaults.idD, defaults.idE, defaults.idF}) {
        EXPECT_EQ(id, -1);
    }
    EXPECT_EQ(defaults.colour, 0xFFFFFF);
    EXPECT_EQ(defaults.valueH, 800);
    EXPECT_EQ(defaults.wordA, 0x5168CCDDu);
    // As a signed number this is -253.
    EXPECT_EQ(defaults.wordB, 0xFFFFFF03u);
    EXPECT_FLOAT_EQ(defaults.scaleD, 0.7f);
    EXPECT_FLOAT_EQ(defaults.eighthA, 0.9f);
    EXPECT_FLOAT_EQ(defaults.scaleE, 0.17f);
    EXPECT_FLOAT_EQ(defaults.scaleF, 0.5f);
    EXPECT_EQ(defaults.valueC, 1);
    EXPECT_EQ(defaults.valueE, 128);
    EXPECT_EQ(defaults.valueF, 256);
    EXPECT_EQ(defaults.valueG, 32);

    EnvironmentType ops(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(ops, "environment_ops"), ArchiveStatus::Ready);
    EXPECT_EQ(ops.colour, 0x123456);
    EXPECT_EQ(ops.signedValue, -2);
    // Signed here, while idA below keeps 65535 as a plain id and does not turn it into -1.
    EXPECT_EQ(ops.idA, 65535);
    EXPECT_EQ(ops.vector[0], 1.0f);
    EXPECT_EQ(ops.vector[1], 2.0f);
    EXPECT_EQ(ops.vector[2], 0.5f);

    // Nearly every field expects its own number, so two opcodes storing into each other's fields
    // would show up.
    EnvironmentType f(nullptr, 3);
    ASSERT_EQ(test::DecodeFixture(f, "environment_fields"), ArchiveStatus::Ready);
    EXPECT_EQ(f.scaleA, 2.0f);
    EXPECT_EQ(f.idC, 3);
    EXPECT_EQ(f.scaleB, 0.5f);
    EXPECT_EQ(f.scaleD, 0.25f);
    EXPECT_EQ(f.pairFirst, 7);
    EXPECT_EQ(f.pairSecond, 8);
    EXPECT_EQ(f.valueB, 9);
    EXPECT_EQ(f.idF, 10);
    EXPECT_EQ(f.scaleC, 3.0f);
    EXPECT_EQ(f.valueD, 11);
    EXPECT_EQ(f.wordA, 0x01020304u);
    EXPECT_EQ(f.valueE, 13);
    EXPECT_EQ(f.valueG, 14);
    EXPECT_EQ(f.wordB, 0xFFFFFFFFu);
    EXPECT_EQ(f.valueC, 16);
    EXPECT_EQ(f.valueF, 17);
    EXPECT_EQ(f.eighthA, 0.5f);
    EXPECT_EQ(f.eighthB, 1.25f);
    EXPECT_EQ(f.scaleE, 0.125f);
    EXPECT_EQ(f.valueA, 21);
    EXPECT_EQ(f.idE, 22);
    EXPECT_EQ(f.factorA, 3.0f);
    EXPECT_FLOAT_EQ(f.percentA, 0.5f);
    EXPECT_EQ(f.scaleF, 4.0f);
    // A real change: a fresh record holds 800 here.
    EXPECT_EQ(f.valueH, 0);
    EXPECT_EQ(f.idB, 29);
    EXPECT_EQ(f.idD, 30);
    EXPECT_EQ(f.colour, 0xFFFFFF);

    EnvironmentType unlisted(nullptr, 4);
    ASSERT_EQ(test::DecodeFixture(unlisted, "environment_unlisted"), ArchiveStatus::Ready);
    EXPECT_EQ(unlisted.idB, 4);
}

TEST(EnvironmentTypeTest, CutRecordsAreRefusedAndLogged)
{
    struct Case {
        const char* fixture;
        const char* type;
        uint64_t offset;  // of the cut opcode
    };
    for (const Case& c :
         {Case{"environment_cut", "EnvironmentType", 3}, Case{"placement_cut", "EnvironmentPlacementType", 4}}) {
        SCOPED_TRACE(c.fixture);
        // Earlier tests in the same process may already have added errors, so only the difference
        // of one is meaningful.
        const uint64_t errors = DefinitionDecodeErrorCount();
        // Both records are made in each round but only the one named by the case is decoded; they
        // share id 41 so that one check of the logged id serves both.
        EnvironmentType environment(nullptr, 41);
        EnvironmentPlacementType placement(nullptr, 41);
        // Wrapping in std::string compares the text; two const char pointers would compare
        // addresses.
        const ArchiveStatus* status = std::string(c.type) == "EnvironmentType"
                                          ? test::DecodeFixture(environment, c.fixture)
                                          : test::DecodeFixture(placement, c.fixture);
        EXPECT_EQ(status, ArchiveStatus::Missing);
        EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
        EXPECT_EQ(LastDefinitionDecodeError().type, c.type);
        EXPECT_EQ(LastDefinitionDecodeError().id, 41);
        EXPECT_EQ(LastDefinitionDecodeError().offset, c.offset);
    }
}

TEST(EnvironmentPlacementTypeTest, KeysMapsAndSquares)
{
    EnvironmentPlacementType defaults(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(defaults, "placement_defaults"), ArchiveStatus::Ready);
    EXPECT_EQ(defaults.zoneKey, 0u);
    EXPECT_TRUE(defaults.zoneReferences.empty());
    EXPECT_TRUE(defaults.squareCopies.empty());
    EXPECT_TRUE(defaults.touchedSquares.empty());

    EnvironmentPlacementType p(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(p, "placement_ops"), ArchiveStatus::Ready);
    EXPECT_EQ(p.zoneKey, 0xABCDEFu);
    ASSERT_EQ(p.zoneReferences.size(), 2u);
    // Keys are level, x, z. A repeated position overwrites the earlier value, which is why the map
    // holds two entries.
    EXPECT_EQ(p.zoneReferences.at({1, 70, 130}), 0x0200400A) << "the second value at one position";
    EXPECT_EQ(p.zoneReferences.at({-1, 0, 0}), 0x7FFFFFFF);
    ASSERT_EQ(p.squareCopies.size(), 1u);
    EXPECT_EQ(p.squareCopies.at({0, 71, 136}), (EnvironmentPosition{2, 20, 16}));
    // Dividing the map keys by 64 gives these squares: 70 and 130 give (1, 2), 71 and 136 give (1,
    // 2) again, and 0 and 0 give (0, 0).
    EXPECT_EQ(p.touchedSquares.size(), 2u) << "(1, 2) once, and (0, 0)";
    EXPECT_TRUE(p.HasSquare(1, 2));
    EXPECT_TRUE(p.HasSquare(0, 0));
    // The order of the pair matters: (1, 2) is present, (2, 1) is not.
    EXPECT_FALSE(p.HasSquare(2, 1));
    // Adding a square already held must leave the set at two.
    p.AddSquare(1, 2);
    EXPECT_EQ(p.touchedSquares.size(), 2u);

    // The packed zone reference 0x0200400A: level 2, zone x 1, zone z 1, rotation 1.
    EXPECT_EQ(ZoneRefLevel(0x0200400A), 2);
    // The word is the sum of 2 << 24, 1 << 14, 1 << 3 and 1 << 1, one term for each of the four
    // parts.
    EXPECT_EQ(ZoneRefX(0x0200400A), 1);
    EXPECT_EQ(ZoneRefZ(0x0200400A), 1);
    EXPECT_EQ(ZoneRefRotation(0x0200400A), 1);
}

}  // namespace
}  // namespace mrv
