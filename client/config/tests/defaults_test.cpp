// The defaults records decoded from record-packer files, and every truncation of them refused.
#include <gtest/gtest.h>

#include <sstream>

#include "client/config/records/DefaultsRecords.h"
#include "client/config/tests/RecordFixtures.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::PacketOf;
using test::ReadFixture;

// Decodes whole fixture records and short hand-written byte lists and compares the fields or the
// refusal that results. DecodeFixture serves the valid fixtures: it needs the decode to succeed
// and the bytes to be used up, since a record that stops early could still hold the right fields.
// The byte lists reach cases such as a repeated opcode, and the last part cuts the fixtures short.
// Refusals are read from RecordDecodeError, which carries the type, the group and a reason. An
// ASSERT in a helper ends only that helper, so the calling test goes on with the record as it is.
template <typename Record>
void DecodeFixture(const char* name, Record& record)
{
    PacketT packet = PacketOf(ReadFixture(name));
    RecordDecodeError error;
    ASSERT_TRUE(record.Decode(packet, &error)) << error.Text();
    EXPECT_EQ(packet.Remaining(), 0u) << name;
}

std::vector<int32_t> Values(const Array<int32_t>& a) { return std::vector<int32_t>(a.begin(), a.end()); }

TEST(ClientDefaults, EmptyRecordHasTheInitialValues)
{
    ClientDefaults d;
    DecodeFixture("client_empty", d);
    EXPECT_EQ(d.markerSlotCount, 4);
    EXPECT_EQ(Values(d.markerOffsetX), (std::vector<int32_t>{0, 0, 0, 0}));
    // Without an opcode for them the slots stand 20 apart in y and at 0 in x, the same rule that
    // gives six slots 0 to 100 in the next test.
    EXPECT_EQ(Values(d.markerOffsetY), (std::vector<int32_t>{0, 20, 40, 60}));
    EXPECT_EQ(d.stackColourSmall, 0xFFFF00u);
    EXPECT_EQ(d.stackColourThousands, 0xFFFFFFu);
    EXPECT_EQ(d.stackColourMillions, 0x00FF80u);
    EXPECT_EQ(d.overviewParameter, 100);
    EXPECT_TRUE(d.menuShowsSingleEntry);
    EXPECT_EQ(d.npcTextSeconds, 2);
    EXPECT_EQ(d.op22Ids[5], -1);
    EXPECT_TRUE(d.appearancePalettes.Empty());
}

TEST(ClientDefaults, MarkerSlotsWithoutOffsets)
{
    ClientDefaults d;
    DecodeFixture("client_six_slots", d);
    EXPECT_EQ(d.markerSlotCount, 6);
    EXPECT_EQ(Values(d.markerOffsetY), (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(Values(d.markerOffsetX), (std::vector<int32_t>(6, 0)));

    // Op 3 with 0 and no op 1: back to four slots.
    ClientDefaults zero;
    // Opcode 3, its count 0, then the 0 that ends the record. Decode also accepts a null error
    // pointer.
    PacketT packet = PacketOf({3, 0, 0});
    ASSERT_TRUE(zero.Decode(packet, nullptr));
    EXPECT_EQ(zero.markerSlotCount, 4);
    EXPECT_EQ(zero.markerOffsetY.Count(), 4u);
}

TEST(ClientDefaults, EveryOpcode)
{
    ClientDefaults d;
    DecodeFixture("client_fields", d);
    EXPECT_EQ(d.op2Id, 40000);
    EXPECT_EQ(d.loginRootInterface, 0x123456);
    EXPECT_EQ(d.lobbyRootInterface, 0xFFFFFF);
    EXPECT_FALSE(d.menuShowsSingleEntry);
    EXPECT_FALSE(d.op8Flag);
    EXPECT_FALSE(d.op10Flag);
    EXPECT_TRUE(d.cameraFlag);
    EXPECT_EQ(d.npcTextSeconds, 5);
    EXPECT_EQ(d.playerTextSeconds, 6);
    EXPECT_EQ(d.op12First, 300);
    EXPECT_EQ(d.op12Second, 65535);
    EXPECT_EQ(d.op13Value, 1);
    EXPECT_EQ(d.timedListCount, 2);
    EXPECT_EQ(d.op15Value, 3);
    EXPECT_EQ(d.stackColourSmall, 0x00FF0000u);
    EXPECT_EQ(d.stackColourThousands, 0x0000FF00u);
    EXPECT_EQ(d.stackColourMillions, 0x000000FFu);
    EXPECT_EQ(d.op20Id, 77);
    EXPECT_EQ(d.op20Value, 9);
    EXPECT_EQ(d.overviewParameter, 50);
    EXPECT_EQ(std::vector<int32_t>(d.op22Ids, d.op22Ids + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, -1}));
    EXPECT_EQ(d.op22Offsets[0], -3);
    EXPECT_EQ(d.op22Offsets[1], 4);
    // 70000 does not fit 16 bits, so these ids must not be narrowed to a u16.
    EXPECT_EQ(std::vector<int32_t>(d.op22MoreIds, d.op22MoreIds + 7),
              (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 70000}));
    EXPECT_EQ(d.op24Value, -7);
    // Op 1 after op 3 with 2: the two slots' offsets, kept at op 0.
    EXPECT_EQ(d.markerSlotCount, 2);
    EXPECT_EQ(Values(d.markerOffsetX), (std::vector<int32_t>{-5, 7}));
    EXPECT_EQ(Values(d.markerOffsetY), (std::vector<int32_t>{6, -8}));
    ASSERT_EQ(d.appearancePaletteHeads.Count(), 10u);
    ASSERT_EQ(d.appearancePalettes.Count(), 10u);
    EXPECT_EQ(d.appearancePaletteHeads[0][0], 9);
    EXPECT_EQ(d.appearancePaletteHeads[9][3], 1);
    ASSERT_EQ(d.appearancePalettes[0][0].Count(), 2u);
    EXPECT_EQ(d.appearancePalettes[0][0][1], 501);
    EXPECT_EQ(d.appearancePalettes[4][2].Count(), 0u);
    EXPECT_TRUE(d.appearancePalettes2.Empty());
}

TEST(ClientDefaults, SlotCountRepeatedWithAnotherCountIsRefused)
{
    ClientDefaults d;
    // Opcode 3 with 2, again with 2, and then with 5. The offset arrays have one element for each
    // slot, so a count that changed midway would no longer match arrays already filled.
    PacketT packet = PacketOf({3, 2, 3, 2, 3, 5, 0});
    RecordDecodeError error;
    EXPECT_FALSE(d.Decode(packet, &error));
    EXPECT_NE(error.Text().find("repeated"), std::string::npos) << error.Text();
}

TEST(BodySlotDefaults, SlotsAndLists)
{
    BodySlotDefaults d;
    DecodeFixture("body_slots", d);
    EXPECT_EQ(Values(d.slotKinds), (std::vector<int32_t>{0, 2, 1, 0}));
    EXPECT_EQ(d.kindZeroCount, 2);
    EXPECT_EQ(d.kindTwoCount, 1);
    EXPECT_EQ(Values(d.slotIndexMinusOne), (std::vector<int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(d.op3Value, 5);
    EXPECT_EQ(d.op4Value, 6);
    EXPECT_EQ(Values(d.op5List), (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(d.op6List.Empty());

    BodySlotDefaults repeated;
    // Opcode 1 with one slot, then once more with two; the final 0 ends the record.
    PacketT packet = PacketOf({1, 1, 0, 1, 2, 0, 0, 0});
    RecordDecodeError error;
    EXPECT_FALSE(repeated.Decode(packet, &error));
    EXPECT_NE(error.Text().find("repeated"), std::string::npos) << error.Text();
}

TEST(TaggedValueDefaults, ConditionsAndValues)
{
    TaggedValueDefaults d;
    DecodeFixture("tagged_values", d);
    // A record that decoded well can still hold null conditions, as condition4 shows, so each
    // pointer is checked with ASSERT before it is followed.
    ASSERT_NE(d.condition1, nullptr);
    EXPECT_EQ(d.condition1->GetTag(), 2);
    ASSERT_NE(d.condition2, nullptr);
    EXPECT_EQ(d.condition2->GetTag(), 0);
    ASSERT_NE(d.condition3, nullptr);
    EXPECT_EQ(d.condition3->GetTag(), 1);
    EXPECT_EQ(d.condition4, nullptr);
    ASSERT_NE(d.listCondition5, nullptr);
    EXPECT_EQ(Values(d.listCondition5->flags), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(d.listCondition6, nullptr);
    EXPECT_TRUE(d.op11Flag);
    EXPECT_EQ(d.objectValueIfFlagSet, 1234);
    EXPECT_EQ(d.objectValueIfFlagClear, -1);
}

// The thresholds by the formula, computed by python3.
std::vector<int32_t> PythonThresholds()
{
    int status = 0;
    // The running sum is kept to 32 bits and each value printed is the sum shifted right by 2. For
    // L = 1, 300 * 2^(1/7) + 1 is about 332.2, floored to 332, and 332 >> 2 is 83, the first
    // entry.
    const std::string out = test::RunCommand(
        "python3 -c \"import math\ns=0\nfor L in range(1,121):\n  s=(s+math.floor(300*2**(L*0.14285714285714285)+L))"
        "&0xFFFFFFFF\n  print(s>>2)\"",
        &status);
    EXPECT_EQ(status, 0);
    std::vector<int32_t> values;
    std::istringstream in(out);
    // A 32-bit sum shifted right by 2 stays below 2^30, so the narrowing to int32_t loses nothing.
    for (long long v; in >> v;) values.push_back(int32_t(v));
    return values;
}

TEST(LevelTableDefaults, DefaultTableMatchesTheFormula)
{
    const Array<int32_t>& table = LevelThresholdTable::Default();
    ASSERT_EQ(table.Count(), 120u);
    EXPECT_EQ(Values(table), PythonThresholds());
    // Entry i holds the points needed for level i + 2: entry 0 is the 83 points of level 2, and
    // entry 97 belongs to level 99. These fixed numbers still hold the table in place if the
    // formula were changed here and in the table alike.
    EXPECT_EQ(table[0], 83);
    EXPECT_EQ(table[4], 512);
    EXPECT_EQ(table[97], 13034431);
    EXPECT_EQ(table[119], 115126838);
}

TEST(LevelTableDefaults, EntriesAndTables)
{
    LevelTableDefaults d;
    DecodeFixture("level_tables", d);
    ASSERT_EQ(d.tables.Count(), 2u);
    EXPECT_EQ(Values(d.tables[0]), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_TRUE(d.tables[1].Empty());
    ASSERT_EQ(d.entries.Count(), 4u);

    const LevelTableEntry& plain = d.entries[0];
    EXPECT_EQ(plain.capPoints, -1);
    EXPECT_EQ(plain.capLevel, -1);
    EXPECT_EQ(plain.baseLevel, 1);
    EXPECT_EQ(plain.table, &LevelThresholdTable::Default());
    EXPECT_EQ(plain.LevelForPoints(0), 1);
    EXPECT_EQ(plain.LevelForPoints(83), 2);
    EXPECT_EQ(plain.LevelForPoints(82), 1);
    // The default table goes on to 120 entries, but this entry, which has no cap, still stops at
    // level 99.
    EXPECT_EQ(plain.LevelForPoints(0xFFFFFFFFu), 99);
    // Tenths are brought down to whole points: 830 / 10 = 83, just enough for level 2.
    EXPECT_EQ(plain.LevelForPointsTenths(830), 2);

    const LevelTableEntry& capped = d.entries[1];
    EXPECT_TRUE(capped.capped);
    EXPECT_TRUE(capped.trailingFlag);
    EXPECT_EQ(capped.capLevel, 50);
    // Level 50 is reached at entry 50 - 2 = 48; the factor 10 is there because cap points are in
    // tenths.
    EXPECT_EQ(capped.capPoints, 10 * LevelThresholdTable::Default()[48]);

    const LevelTableEntry& emptyTable = d.entries[2];
    // The entry points into the record's own tables, so the pointer is good only while d keeps
    // them. The last malformed case below refuses a record that would free a table in use.
    EXPECT_EQ(emptyTable.table, &d.tables[1]);
    EXPECT_EQ(emptyTable.baseLevel, 5);
    EXPECT_EQ(emptyTable.capPoints, 0);  // no entry -1 of an empty table
    EXPECT_EQ(emptyTable.LevelForPoints(1000), 5);

    const LevelTableEntry& atBase = d.entries[3];
    EXPECT_EQ(atBase.capPoints, 0);
    EXPECT_EQ(atBase.capLevel, 7);
}

TEST(LevelTableDefaults, MalformedEntriesAreRefused)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // With a count of 1 only index 0 is valid, so index 1 is refused in the first and third cases.
    // The second names a table that no opcode 2 has made. The last makes a table, lets an entry
    // use it and then sends opcode 2 with a count of 0, which would leave the entry's pointer
    // dangling.
    const Case cases[] = {
        {{1, 1, 1, 0, 10, 0, 0, 0}, "beyond the entry count"},
        {{1, 1, 0, 0, 10, 4, 0, 0, 0}, "did not make"},
        {{2, 1, 1, 0, 0, 255, 0}, "beyond the table count"},
        {{2, 1, 255, 1, 1, 0, 0, 10, 4, 0, 0, 2, 0, 255, 0}, "freed"},
    };
    for (const Case& c : cases) {
        LevelTableDefaults d;
        PacketT packet = PacketOf(c.bytes);
        RecordDecodeError error;
        EXPECT_FALSE(d.Decode(packet, &error)) << c.reason;
        EXPECT_NE(error.Text().find(c.reason), std::string::npos) << error.Text();
        EXPECT_EQ(error.type, "LevelTableDefaults");
        EXPECT_EQ(error.id, 9);
    }
}

TEST(WorldMapDefaults, CellsAndTable)
{
    WorldMapDefaults d;
    DecodeFixture("world_map", d);
    EXPECT_EQ(d.cells[0], -2);
    EXPECT_EQ(uint32_t(d.cells[1]), 0x22334411u);
    EXPECT_EQ(uint32_t(d.cells[6]), 0x02030401u);
    EXPECT_EQ(d.cells[3], 9);
    EXPECT_EQ(d.cells[4], 8);
    EXPECT_EQ(d.cells[5], 66);  // read after op 105's two bytes
    EXPECT_EQ(d.cells[7], 1000);
    EXPECT_EQ(d.cells[12], 1001);
    EXPECT_EQ(d.cells[8], 1008);
    EXPECT_EQ(d.GetCell(1, 0), 1001);
    EXPECT_EQ(d.cells[2], 0);
    for (int cell = 13; cell < 22; ++cell) EXPECT_EQ(d.cells[cell], 0) << cell;
}

TEST(SmallDefaults, PairsAndMusic)
{
    ShortPairDefaults pair;
    DecodeFixture("short_pair", pair);
    EXPECT_EQ(pair.first, 65535);
    EXPECT_EQ(pair.second, 12);
    LobbyMusicDefaults music;
    DecodeFixture("lobby_music", music);
    EXPECT_EQ(music.musicTrack, 321);
    IdPairDefaults ids;
    DecodeFixture("id_pair", ids);
    EXPECT_EQ(ids.first, -1);
    EXPECT_EQ(ids.second, 100000);
}

// Decodes the first count bytes of a fixture; a cut record must be refused with its type,
// group and a reason.
template <typename Record>
void ExpectEveryTruncationRefused(const char* fixture, const char* type, int32_t group)
{
    const std::vector<uint8_t> bytes = ReadFixture(fixture);
    // Without bytes the loop below would not run once, and the test would pass having checked
    // nothing.
    ASSERT_FALSE(bytes.empty());
    // Runs from no bytes at all to all but the last. Losing only the final byte must be refused
    // too, so the end of the data cannot stand in for the closing 0 of a record.
    for (size_t count = 0; count < bytes.size(); ++count) {
        Record record;
        PacketT packet = PacketOf(bytes, count);
        RecordDecodeError error;
        EXPECT_FALSE(record.Decode(packet, &error)) << fixture << " cut to " << count;
        EXPECT_EQ(error.type, type);
        EXPECT_EQ(error.id, group);
        EXPECT_FALSE(error.reason.empty());
        // The offset may equal the count, when decoding fails at the very end of the data, but it
        // must not point past it.
        EXPECT_LE(error.offset, count);
        const std::string text = error.Text();
        EXPECT_NE(text.find(std::string(type) + " " + std::to_string(group) + ": "), std::string::npos) << text;
    }
}

TEST(DefaultsTruncation, EveryCutOfEveryFixtureIsRefused)
{
    // The number is the group expected in error.id. A fixture is cut only if it is listed here, so
    // a new one needs a line of its own.
    ExpectEveryTruncationRefused<ClientDefaults>("client_empty", "ClientDefaults", 3);
    ExpectEveryTruncationRefused<ClientDefaults>("client_six_slots", "ClientDefaults", 3);
    ExpectEveryTruncationRefused<ClientDefaults>("client_fields", "ClientDefaults", 3);
    ExpectEveryTruncationRefused<BodySlotDefaults>("body_slots", "BodySlotDefaults", 6);
    ExpectEveryTruncationRefused<TaggedValueDefaults>("tagged_values", "TaggedValueDefaults", 7);
    ExpectEveryTruncationRefused<LevelTableDefaults>("level_tables", "LevelTableDefaults", 9);
    ExpectEveryTruncationRefused<WorldMapDefaults>("world_map", "WorldMapDefaults", 10);
    ExpectEveryTruncationRefused<ShortPairDefaults>("short_pair", "ShortPairDefaults", 1);
    ExpectEveryTruncationRefused<LobbyMusicDefaults>("lobby_music", "LobbyMusicDefaults", 4);
    ExpectEveryTruncationRefused<IdPairDefaults>("id_pair", "IdPairDefaults", 12);
}

}  // namespace
}  // namespace mrv
