// The preference instructions on real preferences over a "Config" table of their own: every
// script index through the generic and the built-in forms, the index rules of the setters, the
// window-status message and the unsent mark after each set, the stored rows read back with
// sqlite3, and the presets and window-mode setters.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/prefs/Preferences.h"
#include "client/prefs/tests/PrefsTestSupport.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "storage/FileSystemSQL.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::InstructionResult;

// The built-in opcodes of each script index (has choices, is valid, get, set), 0 for none.
struct IndexOps {
    int32_t index, has, valid, get, set;
};
constexpr IndexOps kIndexOps[] = {
    {0, 1383, 1100, 795, 1123},  {1, 432, 757, 1761, 161},    {2, 1522, 1469, 656, 1501},
    {3, 813, 267, 1618, 1714},   {4, 1276, 747, 1630, 1055},  {5, 0, 0, 1082, 577},
    {6, 0, 0, 660, 78},          {7, 1637, 1659, 1595, 333},  {8, 0, 0, 1116, 884},
    {9, 1202, 84, 772, 367},     {10, 1692, 643, 389, 886},   {11, 1430, 517, 1302, 1167},
    {12, 1776, 96, 117, 1183},   {13, 853, 852, 218, 1751},   {14, 413, 1503, 208, 1617},
    {15, 736, 1376, 266, 663},   {16, 0, 0, 1377, 1662},      {17, 0, 0, 0, 289},
    {18, 1122, 118, 262, 1443},  {19, 1738, 1372, 1353, 1285}, {19, 1582, 47, 648, 601},
    {20, 556, 1477, 150, 293},   {21, 683, 1102, 892, 1144},  {22, 0, 0, 1170, 930},
    {23, 0, 0, 1606, 1574},      {24, 0, 0, 1511, 137},       {25, 0, 0, 483, 1099},
    {26, 0, 0, 1016, 573},       {27, 500, 1346, 119, 1002},  {28, 727, 366, 1733, 1661},
};
constexpr int32_t kHasChoices = 148, kIsValid = 1407, kGet = 1457, kSet = 717, kIsIndex = 1268;

// The instruction fixture whose client holds preferences on a device with adaptive swap (VSync
// from -1), and counts the window-status messages and the unsent marks.
class PreferenceRun : public test::InstructionRun {
public:
    explicit PreferenceRun(const std::string& folder)
    {
        renderer = prefs_test::MakeRenderer();
        prefs_test::MakeRangeBlocksAvailable(renderer->EffectBlocks());
        RestoreDeclaredPresetTables();
        DeviceLimits limits;
        limits.swapIntervalControl = true;
        limits.adaptiveSwap = true;
        file = prefs_test::ConfigFile(folder);
        preferences = std::make_unique<Preferences>(folder.c_str(), *renderer, renderer->EffectBlocks(), false, limits);
        EXPECT_TRUE(prefs_test::WaitForLoad(*preferences));
    }
    ~PreferenceRun() override
    {
        preferences.reset();
        FileSystemSQL::ProcessAllStores();
    }

    Preferences* PreferenceStore() override { return preferences.get(); }
    void SendWindowStatus() override { ++windowStatusSends; }
    void MarkPreferencesUnsent() override { ++unsentMarks; }
    void ResetLoadProgress() override { ++progressResets; }

    // One int result of a script that pushes args and runs op.
    std::optional<int32_t> Int(int32_t op, std::vector<int32_t> args = {})
    {
        std::string text;
        for (int32_t a : args) text += "push_int " + std::to_string(a) + "\n";
        const InstructionResult r = Run(text + "op " + std::to_string(op) + "\nreturn\n");
        if (r.failed || r.ints.size() != 1) return std::nullopt;
        return r.ints[0];
    }
    // Runs op on args; whether the script failed.
    bool Fails(int32_t op, std::vector<int32_t> args = {})
    {
        std::string text;
        for (int32_t a : args) text += "push_int " + std::to_string(a) + "\n";
        return Run(text + "op " + std::to_string(op) + "\nreturn\n").failed;
    }
    // The Config table's value of key as sqlite3 reads it once the store has written.
    std::string Stored(const std::string& key)
    {
        EXPECT_TRUE(mrv::testing::Drain(preferences->Table()->GetStore()));
        return mrv::testing::Sqlite(
            file, "SELECT CAST(DATA AS TEXT) FROM Config WHERE CAST(KEY AS TEXT) = '" + key + "'");
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Preferences> preferences;
    std::string file;
    int windowStatusSends = 0;
    int unsentMarks = 0;
    int progressResets = 0;
};

class PreferenceInstructions : public ::testing::Test {
protected:
    void SetUp() override { run = std::make_unique<PreferenceRun>(mrv::testing::CurrentTestName()); }
    void TearDown() override { run.reset(); }
    Preferences& Prefs() { return *run->preferences; }
    std::unique_ptr<PreferenceRun> run;
};

TEST_F(PreferenceInstructions, BuiltInFormsAnswerAsTheGenericOnes)
{
    // Two option states, so the dependent has-choices rules answer both ways. One script an
    // index: each form's answer pushed beside the generic form's, then the range checks.
    for (int32_t state : {0, 1}) {
        run->Fails(kSet, {19, state});
        run->Fails(kSet, {2, state});
        for (const IndexOps& ops : kIndexOps) {
            const std::string what = "index " + std::to_string(ops.index) + " state " + std::to_string(state);
            const PreferenceRecord* record = Prefs().GetOptionByIndex(ops.index);
            ASSERT_NE(record, nullptr) << what;
            const std::string index = "push_int " + std::to_string(ops.index) + "\n";
            std::string text;
            size_t pairs = 0;
            if (ops.has != 0) {
                text += "op " + std::to_string(ops.has) + "\n" + index + "op 148\n";
                ++pairs;
            }
            if (ops.get != 0) {
                text += "op " + std::to_string(ops.get) + "\n" + index + "op 1457\n";
                ++pairs;
            }
            // Script values of VSync are the stored ones plus 1.
            const int32_t shift = ops.index == Preferences::kVSyncIndex ? 1 : 0;
            std::vector<int32_t> expected;
            if (ops.valid != 0) {
                for (int32_t v : {record->MinBits() - 1, record->MinBits(), record->MaxBits(), record->MaxBits() + 1}) {
                    const std::string value = "push_int " + std::to_string(v + shift) + "\n";
                    text += value + "op " + std::to_string(ops.valid) + "\n" + index + value + "op 1407\n";
                    const int32_t answer = v >= record->MinBits() && v <= record->MaxBits() ? 1 : 3;
                    expected.insert(expected.end(), {answer, answer});
                }
            }
            const InstructionResult r = run->Run(text + "return\n");
            ASSERT_FALSE(r.failed) << what;
            ASSERT_EQ(r.ints.size(), 2 * pairs + expected.size()) << what;
            for (size_t i = 0; i < pairs; ++i) EXPECT_EQ(r.ints[2 * i], r.ints[2 * i + 1]) << what << " pair " << i;
            EXPECT_EQ(std::vector<int32_t>(r.ints.begin() + std::ptrdiff_t(2 * pairs), r.ints.end()), expected) << what;
        }
    }
    EXPECT_EQ(run->Int(kHasChoices, {30}), 1);
    EXPECT_EQ(run->Int(kHasChoices, {31}), 1);
}

TEST_F(PreferenceInstructions, IndexesOutsideTheTableAnswerZeroAndTheSetFails)
{
    for (int32_t index : {36, -1, 1000}) {
        EXPECT_EQ(run->Int(kHasChoices, {index}), 0) << index;
        EXPECT_EQ(run->Int(kIsValid, {index, 0}), 3) << index;
        EXPECT_EQ(run->Int(kGet, {index}), 0) << index;
        EXPECT_TRUE(run->Fails(kSet, {index, 0})) << index;
        EXPECT_EQ(run->Int(kIsIndex, {index}), 0) << index;
    }
    EXPECT_EQ(run->windowStatusSends, 0) << "a failed set sends nothing";
    for (int32_t index : {0, 17, 35}) EXPECT_EQ(run->Int(kIsIndex, {index}), 1) << index;
}

TEST_F(PreferenceInstructions, IndexRulesOfVSyncAndTheRoofRecords)
{
    // VSync: stored -1 reads 0; a script 0 stores -1 while the range starts there.
    ASSERT_EQ(Prefs().VSync.MinBits(), -1);
    EXPECT_FALSE(run->Fails(1661, {0}));
    EXPECT_EQ(Prefs().VSync.ValueBits(), -1);
    EXPECT_EQ(run->Int(1733), 0);
    EXPECT_EQ(run->Int(366, {0}), 1) << "0 checks -1";
    EXPECT_EQ(run->Stored("VSync"), "-1\n");
    // Without the extra setting the same set stores the minimum.
    Prefs().VSync.m_min = 0;
    EXPECT_FALSE(run->Fails(kSet, {28, 2}));
    EXPECT_FALSE(run->Fails(kSet, {28, 0}));
    EXPECT_EQ(Prefs().VSync.ValueBits(), 0);
    EXPECT_EQ(run->Int(366, {0}), 3);

    // Index 16 out of range clamps the first record and stores the raw value in the second.
    EXPECT_FALSE(run->Fails(1662, {9}));
    EXPECT_EQ(Prefs().RemoveRoof.ValueBits(), 3);
    EXPECT_EQ(Prefs().RemoveRoofSecond.ValueBits(), 9);
    EXPECT_EQ(run->Int(1377), 3);
    // Index 17 with -1 takes index 16's value.
    EXPECT_FALSE(run->Fails(kSet, {16, 1}));
    EXPECT_FALSE(run->Fails(289, {2}));
    EXPECT_EQ(Prefs().RemoveRoofSecond.ValueBits(), 2);
    EXPECT_FALSE(run->Fails(289, {-1}));
    EXPECT_EQ(Prefs().RemoveRoofSecond.ValueBits(), 1);
}

TEST_F(PreferenceInstructions, QualityChoicesFollowTheModeAlone)
{
    // The quality's own range closed: has-choices still answers by the mode.
    Prefs().AntialiasingQuality.m_max = Prefs().AntialiasingQuality.m_min;
    ASSERT_EQ(Prefs().AntialiasingQuality.MaxBits(), Prefs().AntialiasingQuality.MinBits());
    run->Fails(1501, {1});
    ASSERT_EQ(Prefs().AntialiasingMode.ValueBits(), 1);
    EXPECT_EQ(run->Int(813), 1);
    run->Fails(1501, {0});
    EXPECT_EQ(run->Int(813), 0);
    EXPECT_EQ(run->Int(kHasChoices, {3}), 0);
}

TEST_F(PreferenceInstructions, EverySetSendsTheStatusAndStoresTheValue)
{
    // Each settable index set three times (the minimum twice, so the second changes nothing,
    // then above the maximum): three window-status messages and unsent marks, the clamped value
    // read back, then stored under the option's key.
    std::map<std::string, std::string> expectedRows;
    for (int32_t index = 0; index < Preferences::kIndexCount; ++index) {
        PreferenceRecord* record = Prefs().GetOptionByIndex(index);
        ASSERT_NE(record, nullptr);
        const std::string what = record->Key();
        const int32_t shift = index == Preferences::kVSyncIndex ? 1 : 0;
        const std::string set = "push_int " + std::to_string(index) + "\npush_int ";
        const int before = run->windowStatusSends, marksBefore = run->unsentMarks;
        const InstructionResult r =
            run->Run(set + std::to_string(record->MinBits() + shift) + "\nop 717\n" + set +
                     std::to_string(record->MinBits() + shift) + "\nop 717\n" + set +
                     std::to_string(record->MaxBits() + 5 + shift) + "\nop 717\npush_int " + std::to_string(index) +
                     "\nop 1457\nreturn\n");
        ASSERT_FALSE(r.failed) << what;
        EXPECT_EQ(run->windowStatusSends - before, 3) << what;
        EXPECT_EQ(run->unsentMarks - marksBefore, 3) << what;
        if (index == Preferences::kSecondRoofIndex) continue;
        ASSERT_EQ(r.ints.size(), 1u) << what;
        // A record may refuse a change; the value read is the one it keeps.
        EXPECT_EQ(r.ints[0], record->ValueBits() + shift) << what;
        if (record->ValueBits() != record->MaxBits()) ADD_FAILURE() << what << " kept " << record->ValueBits();
        expectedRows[record->Key()] = std::to_string(record->ValueBits());
    }
    EXPECT_TRUE(mrv::testing::Drain(Prefs().Table()->GetStore()));
    const std::string out = "\n" + mrv::testing::Sqlite(run->file, "SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM Config");
    for (const auto& [key, value] : expectedRows)
        EXPECT_NE(out.find("\n" + key + "=" + value + "\n"), std::string::npos) << key << "=" << value << " in\n" << out;
}

TEST_F(PreferenceInstructions, PresetsMarkTheBlockUnsentAndWindowModesDoNot)
{
    struct Case {
        std::vector<int32_t> args;
        int32_t op;
        bool marks;
    } cases[] = {
        {{}, 630, true},   {{}, 189, true},   {{}, 332, true},    {{}, 1673, true}, {{}, 1524, true},
        {{}, 1797, true},  {{}, 1590, true},  {{1}, 665, true},   {{2}, 1108, false}, {{}, 1416, false},
        {{3}, 1108, false}, {{-2}, 1639, true}, {{-2}, 1639, true},
    };
    for (const Case& c : cases) {
        const int before = run->unsentMarks;
        EXPECT_FALSE(run->Fails(c.op, c.args)) << c.op;
        EXPECT_EQ(run->unsentMarks - before, c.marks ? 1 : 0) << c.op;
    }
    EXPECT_EQ(run->windowStatusSends, 0);
    EXPECT_EQ(run->progressResets, 2) << "1639 resets the tracker, changed or not";
    // The level setters leave AutoSetup at their level; 1590 sets custom.
    for (auto [op, level] : {std::pair{630, 1}, {189, 2}, {332, 3}, {1673, 4}, {1524, 5}, {1590, 0}}) {
        run->Fails(op);
        EXPECT_EQ(run->Int(830), level) << op;
    }
    run->Fails(665, {0});
    EXPECT_EQ(run->Int(1636), 0);
    run->Fails(665, {1});
    EXPECT_EQ(run->Int(1636), 1);
    EXPECT_EQ(run->Int(220), -2);
    run->Fails(1639, {-9});
    EXPECT_EQ(run->Int(220), -3) << "clamped into -3..-1";
    // Window mode: 1108 with 3 changes nothing; 1 and 2 go through the change sequence.
    run->Fails(1108, {1});
    EXPECT_EQ(Prefs().WindowMode.ValueBits(), 1);
    run->Fails(1108, {3});
    EXPECT_EQ(Prefs().WindowMode.ValueBits(), 1);
    run->Fails(1416);
    EXPECT_EQ(Prefs().WindowMode.ValueBits(), 2);
    for (auto [op, value] : {std::pair{1497, 4096}, {80, 512}, {1759, 2048}}) EXPECT_EQ(run->Int(op), value) << op;
}

TEST_F(PreferenceInstructions, DisplayModesWithoutAWindow)
{
    Prefs().WindowMode.SetFullScreenSize(1920, 1080);
    const InstructionResult r = run->Run("push_int 0\nop 457\npush_int 99\nop 457\nop 105\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0, 0, 0, -1}));
}

TEST(PreferenceInstructionsWithoutStore, AnswerNeutrallyAndStillReport)
{
    test::InstructionRun run;
    const InstructionResult r = run.Run("push_int 3\nop 148\npush_int 3\npush_int 0\nop 1407\npush_int 3\nop 1457\n"
                                        "push_int 3\npush_int 1\nop 717\nop 630\nop 830\nreturn\n");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 3, 0, 0}));
}

}  // namespace
}  // namespace mrv
