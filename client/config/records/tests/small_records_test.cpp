// The parameter, inventory, light animation and quest decoders over the record packer's files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/config/records/InventoryType.h"
#include "client/config/records/LightAnimType.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/values/ValueKind.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Decodes parameter, inventory, light animation and quest fixtures and compares each record with
// expected values. The value kinds and value types are global state, set up once before the first
// test and removed after the last, and each test then decodes into local records of its own. Many
// fixtures place a simple field such as points or slotCount beside the one under test: if the
// decoder read too many or too few bytes, that field would come out wrong. One light animation
// fixture is meant to fail, and is checked through the global record of decode errors.
class SmallRecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Kinds come first and the types registered after them; the teardown undoes both in the
        // opposite order.
        CreateValueKinds();
        RegisterValueTypes();
    }
    static void TearDownTestSuite()
    {
        UnregisterValueTypes();
        DestroyValueKinds();
    }
};

struct ParamCase {
    const char* fixture;
    int32_t typeIndex;  // -1: no type
    bool isString;
    int32_t defaultInt;
    std::string defaultString;
    bool removable;
};

TEST_F(SmallRecordsTest, ParameterOpcodes)
{
    // The first three rows reach the same type, index 36, through different encodings. A code or
    // index that is not registered leaves the type null, yet the decode still ends in Ready.
    const ParamCase cases[] = {
        {"param_op101_long", 36, true, 0, "", true},
        {"param_op101_short", 36, true, 0, "", true},
        {"param_op1_s", 36, true, 0, "", true},
        {"param_op5_empty", -1, false, 7, "", true},
        {"param_op5_text", -1, false, 0, "caf\xc3\xa9", true},
        {"param_op4_then", 0, false, 5, "", false},
        {"param_op2_minus", -1, false, -1, "", true},
        {"param_unregistered_code", -1, false, 0, "", true},
        {"param_unregistered_index", -1, false, 0, "", true},
        {"param_later_wins", 36, true, 0, "", true},
        {"param_none", -1, false, 0, "", true},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        ParamType param(nullptr, 3);
        ASSERT_EQ(test::DecodeFixture(param, c.fixture), ArchiveStatus::Ready);
        if (c.typeIndex < 0) {
            EXPECT_EQ(param.valueType, nullptr);
        } else {
            ASSERT_NE(param.valueType, nullptr);
            EXPECT_EQ(param.valueType->Id(), c.typeIndex);
            // Compares addresses: the record points at the registered type itself, not at a copy,
            // so the types must stay registered as long as the record is in use.
            EXPECT_EQ(param.valueType, FindValueTypeById(c.typeIndex));
        }
        EXPECT_EQ(param.IsStringType(), c.isString);
        EXPECT_EQ(param.defaultInt, c.defaultInt);
        EXPECT_EQ(param.defaultString, c.defaultString);
        EXPECT_EQ(param.removable, c.removable);
    }
    ParamType text(nullptr, 4);
    ASSERT_EQ(test::DecodeFixture(text, "param_op1_s"), ArchiveStatus::Ready);
    EXPECT_EQ(text.valueType->Code(), uint8_t('s'));
}

TEST_F(SmallRecordsTest, InventoryStock)
{
    InventoryType repeat(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(repeat, "inv_stock_repeat"), ArchiveStatus::Ready);
    EXPECT_EQ(repeat.slotCount, 40);
    EXPECT_EQ(repeat.stockCount, 2) << "the count byte, the repeat included";
    // The stock is keyed by id, so the two entries for 995 fold into one while stockCount stays at
    // 2. Code that walks the stock cannot use stockCount as its size.
    EXPECT_EQ(repeat.stock.Count(), 1u);
    ASSERT_NE(repeat.stock.Find(995), nullptr);
    EXPECT_EQ(repeat.stock.Find(995)->value, 20) << "a repeated id keeps the later count";

    InventoryType empty(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(empty, "inv_stock_empty"), ArchiveStatus::Ready);
    EXPECT_EQ(empty.stockCount, 0);
    EXPECT_EQ(empty.stock.Count(), 0u);
    EXPECT_EQ(empty.slotCount, 7) << "N = 0 reads nothing more";

    InventoryType three(nullptr, 3);
    ASSERT_EQ(test::DecodeFixture(three, "inv_stock_three"), ArchiveStatus::Ready);
    EXPECT_EQ(three.stockCount, 3);
    EXPECT_EQ(three.stock.Count(), 3u);
    EXPECT_EQ(three.stock.Find(2)->value, 6);
    EXPECT_EQ(three.stock.Find(65535)->value, 65535);

    InventoryType unknown(nullptr, 4);
    ASSERT_EQ(test::DecodeFixture(unknown, "inv_unknown"), ArchiveStatus::Ready);
    EXPECT_EQ(unknown.slotCount, 3) << "opcode 9 has no fields";
}

TEST_F(SmallRecordsTest, LightAnimation)
{
    LightAnimType wave(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(wave, "light_wave"), ArchiveStatus::Ready);
    EXPECT_EQ(wave.waveform, 3);
    EXPECT_EQ(wave.speed, 50);
    EXPECT_EQ(wave.amplitude, 2048);
    EXPECT_EQ(wave.offset, 0);
    // Plain equality is enough here, since 15, 3.5 and 0 are exact in binary floating point.
    EXPECT_EQ(wave.value5, 15.0f);
    EXPECT_EQ(wave.value6, 3.5f);
    EXPECT_EQ(wave.value7, 0.0f);

    // Reference floats of the same bytes from python3's struct.
    const std::string floats = test::RunCommand(
        "python3 -c \"import struct; print(*[repr(struct.unpack('>f', bytes.fromhex(h))[0]) "
        "for h in ('3F800000', 'C0490FDB', '00000001')])\"");
    // Read as big-endian floats, the three patterns are 1.0, about -3.14159 and 2^-149.
    float expected[3] = {0, 0, 0};
    // Fatal, so that a failed python3 run stops the test and shows its output instead of comparing
    // against zeros.
    ASSERT_EQ(std::sscanf(floats.c_str(), "%f %f %f", &expected[0], &expected[1], &expected[2]), 3) << floats;
    LightAnimType f(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(f, "light_floats"), ArchiveStatus::Ready);
    EXPECT_EQ(f.value5, 1.0f);
    EXPECT_EQ(f.value5, expected[0]);
    EXPECT_FLOAT_EQ(f.value6, expected[1]);
    // Needed beside the check below: EXPECT_FLOAT_EQ accepts a distance of 4 representable values,
    // and 0 is just one step from the smallest subnormal, so a value flushed to zero would pass
    // it.
    EXPECT_GT(f.value7, 0.0f) << "the smallest subnormal";
    EXPECT_FLOAT_EQ(f.value7, expected[2]);
    EXPECT_EQ(f.amplitude, 4096);
    EXPECT_EQ(f.offset, -2);

    // The counter is global and other tests may have raised it, so the test compares against its
    // value from just before the decode.
    const uint64_t errors = DefinitionDecodeErrorCount();
    LightAnimType bad(nullptr, 3);
    EXPECT_EQ(test::DecodeFixture(bad, "light_op8"), ArchiveStatus::Missing) << "refused, not waited for";
    EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
    EXPECT_EQ(LastDefinitionDecodeError().type, "LightAnimType");
    // The id is the one given to the constructor, not something read from the file.
    EXPECT_EQ(LastDefinitionDecodeError().id, 3);
    EXPECT_EQ(LastDefinitionDecodeError().offset, 2u) << "the opcode 8 byte";
}

TEST_F(SmallRecordsTest, QuestNamesAndPositions)
{
    struct NameCase {
        const char* fixture;
        std::string name;
        std::string second;
        int32_t points;
    };
    // A second name equal to the first is the expected result when the quest has none of its own.
    // In the rows with points 7 or 3, that number shows that the decoder stopped at the right byte
    // after the names.
    const NameCase names[] = {{"quest_name_empty", "", "", 7},
                              {"quest_name_marker1", "", "", 7},
                              {"quest_second_copy", "Alpha", "Alpha", 0},
                              {"quest_second_own", "Alpha", "B\xc3\xa9ta", 0},
                              {"quest_no_payload", "", "", 3}};
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.fixture);
        QuestType quest(nullptr, 1);
        ASSERT_EQ(test::DecodeFixture(quest, c.fixture), ArchiveStatus::Ready);
        EXPECT_EQ(quest.name, c.name);
        EXPECT_EQ(quest.secondName, c.second);
        EXPECT_EQ(quest.points, c.points) << "the bytes before it were consumed exactly";
    }

    QuestType at(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(at, "quest_position"), ArchiveStatus::Ready);
    EXPECT_EQ(at.position, (MapPosition{1, 1, 3}));
    ASSERT_EQ(at.positions.Count(), 2u);
    // An absent position keeps its place in the list as {-1, 0, 0}; it is not dropped, so the
    // count stays 2 and later indexes do not shift.
    EXPECT_EQ(at.positions[0], (MapPosition{-1, 0, 0}));
    EXPECT_EQ(at.positions[1], (MapPosition{1, 1, 3}));
    QuestType none(nullptr, 3);
    ASSERT_EQ(test::DecodeFixture(none, "quest_position_none"), ArchiveStatus::Ready);
    EXPECT_EQ(none.position, (MapPosition{-1, 0, 0}));
    // Never decoded, so it shows the defaults by themselves. Its position equals the decoded
    // absent one above, which means that a reader cannot tell the two apart.
    QuestType fresh(nullptr, 4);
    EXPECT_EQ(fresh.position, (MapPosition{-1, 0, 0}));
    EXPECT_EQ(fresh.auxId, -1);
    EXPECT_EQ(fresh.linkedId, -1);
}

TEST_F(SmallRecordsTest, QuestLists)
{
    QuestType progress(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(progress, "quest_progress"), ArchiveStatus::Ready);
    ASSERT_EQ(progress.varProgress.Count(), 2u);
    EXPECT_EQ(progress.varProgress[0].varId, 100);
    EXPECT_EQ(progress.varProgress[0].startValue, 1);
    EXPECT_EQ(progress.varProgress[0].endValue, 10);
    EXPECT_EQ(progress.varProgress[1].varId, 101);
    EXPECT_EQ(progress.varProgress[1].endValue, -1);
    // The 21 bytes are one for the count and ten for each entry: 1 + 2 * 10.
    EXPECT_EQ(progress.points, 5) << "n = 2 took 21 bytes after the opcode";

    QuestType emptied(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(emptied, "quest_progress_empty"), ArchiveStatus::Ready);
    EXPECT_TRUE(emptied.varProgress.Empty()) << "n = 0 empties the list";

    QuestType stats(nullptr, 3);
    ASSERT_EQ(test::DecodeFixture(stats, "quest_stats"), ArchiveStatus::Ready);
    ASSERT_EQ(stats.statRequirements.Count(), 1u);
    EXPECT_EQ(stats.statRequirements[0].stat, 5);
    EXPECT_EQ(stats.statRequirements[0].level, 99);

    QuestType ids(nullptr, 4);
    ASSERT_EQ(test::DecodeFixture(ids, "quest_aux_linked"), ArchiveStatus::Ready);
    // 65535 stays a plain number here and is not turned into -1, the default of auxId.
    EXPECT_EQ(ids.auxId, 65535);
    EXPECT_EQ(ids.linkedId, -1);

    QuestType full(nullptr, 5);
    ASSERT_EQ(test::DecodeFixture(full, "quest_full"), ArchiveStatus::Ready);
    EXPECT_EQ(full.name, "Cook");
    EXPECT_EQ(full.secondName, "Cook");
    ASSERT_EQ(full.varBitProgress.Count(), 1u);
    EXPECT_EQ(full.varBitProgress[0].varBitId, 7);
    EXPECT_EQ(full.varBitProgress[0].startValue, 2);
    EXPECT_EQ(full.scriptValueA, 11);
    EXPECT_EQ(full.scriptValueB, 12);
    EXPECT_TRUE(full.scriptFlag);
    // Copied into a standard vector for the comparison. The elements are unsigned 16-bit, so 65535
    // is the largest id the list can hold.
    EXPECT_EQ(std::vector<uint16_t>(full.prerequisiteQuests.begin(), full.prerequisiteQuests.end()),
              (std::vector<uint16_t>{4, 65535}));
    EXPECT_EQ(full.requiredPoints, 300);
    EXPECT_EQ(full.linkedId, 40000);
    ASSERT_EQ(full.varRequirements.Count(), 1u);
    EXPECT_EQ(full.varRequirements[0].varId, 55);
    EXPECT_EQ(full.varRequirements[0].max, 9);
    // The last three bytes are the euro sign in UTF-8, so one character takes up three bytes of
    // the string.
    EXPECT_EQ(full.varRequirements[0].text, "Level\xe2\x82\xac");
    ASSERT_EQ(full.varBitRequirements.Count(), 2u);
    EXPECT_EQ(full.varBitRequirements[0].text, "a");
    EXPECT_EQ(full.varBitRequirements[1].varBitId, 67);
    EXPECT_EQ(full.varBitRequirements[1].min, 2);
    EXPECT_EQ(full.varBitRequirements[1].text, "");
    // Fatal, because the next line dereferences the set, which is null for a record without
    // parameters.
    ASSERT_TRUE(full.Params());
    const Variant* tip = full.Params()->Find(0x12);
    ASSERT_NE(tip, nullptr);
}

}  // namespace
}  // namespace mrv
