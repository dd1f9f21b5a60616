// Saving the history to the "console" table of the per-user settings store, read back with
// the sqlite3 tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dev/console/Console.h"
#include "client/dev/tests/ConsoleTestSupport.h"
#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

class ConsoleHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sub = testing::CurrentTestName();
        m_file = testing::PrivateHome::Root() + "/" + m_sub + "/Settings.kcache";
    }
    // Key|value rows of the console table, keys in numeric order.
    std::string Rows() {
        return testing::Sqlite(m_file, "SELECT CAST(KEY AS TEXT), CAST(DATA AS TEXT) FROM 'console' "
                                       "ORDER BY CAST(CAST(KEY AS TEXT) AS INTEGER)");
    }
    std::string m_sub;
    std::string m_file;
};

TEST_F(ConsoleHistoryTest, TheNewestHundredUnmaskedEntriesAreSavedWithoutGaps) {
    std::string expected;
    {
        Console console(ViewSetup(800, 600, 1.0f, 0, m_sub));
        console.RegisterCommand("x", [](const std::vector<std::string>&) {});
        console.RegisterCommand("dl", [](const std::vector<std::string>&) {}, 1);
        // 150 entries, every tenth one a masked command.
        std::vector<std::string> entries;
        for (int i = 0; i < 150; ++i) {
            const std::string line = i % 10 == 5 ? "dl user" + std::to_string(i) + " secret" : "x " + std::to_string(i);
            console.QueueLine(line.c_str(), "", -1);
            console.Update();
            entries.push_back(line);
        }
        ASSERT_EQ(console.CopyHistory(), entries);
        console.SaveHistory(*console.HistoryTable());
        ASSERT_TRUE(testing::Drain(console.HistoryTable()->GetStore()));
        int key = 0;
        for (int i = 149; i >= 0 && key < 100; --i) {
            if (i % 10 == 5) continue;
            expected += std::to_string(key++) + "|x " + std::to_string(i) + "\n";
        }
        EXPECT_EQ(Rows(), expected);

        // Unchanged: nothing is written, so a row changed behind the table's back stays.
        testing::Sqlite(m_file, "UPDATE console SET DATA=CAST('changed' AS BLOB) WHERE KEY=CAST('0' AS BLOB)");
        EXPECT_FALSE(console.HistoryDirty());
        console.SaveHistory(*console.HistoryTable());
        console.Toggle();
        console.Toggle();
        ASSERT_TRUE(testing::Drain(console.HistoryTable()->GetStore()));
        EXPECT_EQ(Rows().substr(0, 10), "0|changed\n");
    }
}

TEST_F(ConsoleHistoryTest, ClosingTheConsoleSavesAChangedHistory) {
    Console console(ViewSetup(800, 600, 1.0f, 0, m_sub));
    console.QueueLine("first", "", -1);
    console.Update();
    console.QueueLine("second", "", -1);
    console.Update();
    EXPECT_TRUE(console.HistoryDirty());
    console.Toggle();  // no font: saved at once
    EXPECT_FALSE(console.HistoryDirty());
    ASSERT_TRUE(testing::Drain(console.HistoryTable()->GetStore()));
    EXPECT_EQ(Rows(), "0|second\n1|first\n");
}

}  // namespace
}  // namespace mrv
