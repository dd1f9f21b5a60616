// The player's skill table over skill definitions the record packer wrote (skills.table): a
// fresh table, the experience step with its two caps and the table walk, and the restricted
// mode's experience and level caps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/state/CellStateArray.h"
#include "core/container/Packet.h"

namespace mrv {
namespace {

class SkillTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(std::string(MRV_RECORD_FIXTURES) + "/skill_levels.dat", std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        RecordDecodeError error;
        ASSERT_TRUE(skills.Decode(packet, &error)) << error.Text();
        ASSERT_EQ(skills.entries.Count(), 5u);
        table.Init(skills);
    }

    LevelTableDefaults skills;
    CellStateArray table{0};
};

TEST_F(SkillTable, AFreshTableHasLevelsOneAndNoExperience)
{
    ASSERT_EQ(table.cells.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(table.cells[i].record, int32_t(i));
        EXPECT_EQ(table.cells[i].flag, 0);
        EXPECT_EQ(table.GetExperience(i), 0u);
        EXPECT_EQ(table.GetLevel(i), 1u);
        EXPECT_EQ(table.GetCurrentLevel(i), 1u);
    }
    // Reset keeps the definition and the flag.
    table.cells[1].flag = 1;
    table.SetExperience(1, 400, skills);
    table.cells[1].currentLevel = 9;
    table.Reset();
    EXPECT_EQ(table.cells[1].record, 1);
    EXPECT_EQ(table.cells[1].flag, 1);
    EXPECT_EQ(table.GetExperience(1), 0u);
    EXPECT_EQ(table.GetLevel(1), 1u);
    EXPECT_EQ(table.GetCurrentLevel(1), 1u);
    // Beyond the table.
    EXPECT_EQ(table.SetExperience(5, 100, skills), 0u);
    EXPECT_EQ(table.GetLevel(5), 0u);
}

TEST_F(SkillTable, TheExperienceStep)
{
    struct Case {
        uint32_t cell;
        int32_t tenths;
        uint32_t experience;
        uint32_t stored;
        uint32_t level;
    };
    // Entry 0 walks the 120 default thresholds (83 for level 2, 115,126,838 the last); entries
    // 1 to 4 the table 10, 20, 30, 40.
    const Case cases[] = {
        {0, 0, 250000000u, 200000000u, 99},   // the plain cap, then past every threshold: 121 > 99
        {0, 0, 200000001u, 200000000u, 99},
        {0, 0, 200000000u, 200000000u, 99},
        {0, 1, 2000000001u, 2000000000u, 99}, // the tenths cap
        {0, 1, 250000000u, 250000000u, 99},   // below the tenths cap: kept
        {0, 0, 82, 82, 1},
        {0, 0, 83, 83, 2},
        {0, 1, 830, 830, 2},
        {1, 1, 123, 123, 2},                  // tenths: 12 is looked up
        {1, 0, 123, 123, 5},
        {1, 0, 9, 9, 1},
        {1, 0, 0xFFFFFFFFu, 200000000u, 5},
        {2, 0, 0, 0, 5},                      // base 5
        {2, 0, 15, 15, 6},
        {2, 0, 25, 25, 7},
        {2, 0, 35, 35, 7},                    // 3 + 5 stops at the maximum 7
        {2, 0, 40, 40, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell << " tenths " << c.tenths << " xp " << c.experience);
        table.cells[c.cell].flag = c.tenths;
        table.cells[c.cell].currentLevel = 1;
        EXPECT_EQ(table.SetExperience(c.cell, c.experience, skills), c.level);
        EXPECT_EQ(table.GetExperience(c.cell), c.stored);
        EXPECT_EQ(table.GetLevel(c.cell), c.level);
        EXPECT_EQ(table.GetCurrentLevel(c.cell), 1u) << "the current level is the packet's";
    }
}

TEST_F(SkillTable, CapsApplyOnlyInTheRestrictedModeToRestrictedDefinitions)
{
    // Entry 3: restricted, level cap 3 and experience cap 10 x 20 (the table's level-3
    // threshold) tenths. Entry 4: the same bytes without the restricted flag.
    ASSERT_EQ(skills.entries[3].capPoints, 200);
    ASSERT_EQ(skills.entries[3].capLevel, 3);
    ASSERT_EQ(skills.entries[4].capPoints, -1);
    struct Case {
        const char* name;
        uint32_t cell;
        int32_t tenths;
        uint32_t experience;
        SkillWorldMode mode;
        int32_t levelCap;  // written over entry 3's
        uint32_t cappedExperience;
        uint32_t cappedLevel;
    };
    const Case cases[] = {
        {"restricted", 3, 0, 1000, SkillWorldMode::Capped, 3, 20, 3},
        {"restricted, tenths", 3, 1, 1000, SkillWorldMode::Capped, 3, 200, 3},
        {"restricted, below the caps", 3, 0, 15, SkillWorldMode::Capped, 3, 15, 2},
        {"unrestricted", 3, 0, 1000, SkillWorldMode::Base, 3, 1000, 5},
        {"no restricted flag", 4, 0, 1000, SkillWorldMode::Capped, 3, 1000, 5},
        {"no caps at all", 1, 0, 1000, SkillWorldMode::Capped, 3, 1000, 5},
        {"a negative level cap caps nothing", 3, 0, 1000, SkillWorldMode::Capped, -1, 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        skills.entries[3].capLevel = c.levelCap;
        table.cells[c.cell].flag = c.tenths;
        table.SetExperience(c.cell, c.experience, skills);
        EXPECT_EQ(table.GetCappedExperience(c.cell, c.mode, skills), c.cappedExperience);
        EXPECT_EQ(table.GetCappedLevel(c.cell, c.mode, skills), c.cappedLevel);
    }
}

}  // namespace
}  // namespace mrv
