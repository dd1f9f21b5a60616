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

// Checks the saved history from both sides: what the console writes is read with the sqlite3 tool,
// and what it loads is written beforehand by a plain settings table. Every test works in a
// directory named after itself under a private home, so no test sees another's rows. Writes and
// loads finish later than the calls that start them, so a test drains the store before reading the
// file and pumps until the load has ended before reading the history. GoogleTest owns the
// registered environment and deletes it.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

class ConsoleHistoryTest : public ::testing::Test {
protected:
    // The same name goes into ViewSetup as the store's directory and into the path the sqlite3
    // tool opens; if the two differed, Rows would read another file than the console writes.
    void SetUp() override {
        m_sub = testing::CurrentTestName();
        m_file = testing::PrivateHome::Root() + "/" + m_sub + "/Settings.kcache";
    }
    // Key|value rows of the console table, keys in numeric order.
    std::string Rows() {
        // Keys are stored as decimal text in blobs. Without the cast to INTEGER they would sort as
        // text, with "10" before "2".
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
        // The lines with i = 5, 15, ... 145 are masked, 15 in all, which leaves 135 to save and so
        // more than the limit of 100.
        for (int i = 0; i < 150; ++i) {
            const std::string line = i % 10 == 5 ? "dl user" + std::to_string(i) + " secret" : "x " + std::to_string(i);
            console.QueueLine(line.c_str(), "", -1);
            console.Update();
            entries.push_back(line);
        }
        // Masked commands do stay in the history in memory; they are left out only when it is
        // saved.
        ASSERT_EQ(console.CopyHistory(), entries);
        console.SaveHistory(*console.HistoryTable());
        ASSERT_TRUE(testing::Drain(console.HistoryTable()->GetStore()));
        int key = 0;
        // The key advances only for a saved entry: 149 to 146 get keys 0 to 3, 145 is skipped and
        // 144 gets key 4. The last one, key 99, is "x 39". A skipped number would matter, since a
        // load stops at the first missing key.
        for (int i = 149; i >= 0 && key < 100; --i) {
            if (i % 10 == 5) continue;
            expected += std::to_string(key++) + "|x " + std::to_string(i) + "\n";
        }
        EXPECT_EQ(Rows(), expected);

        // Unchanged: nothing is written, so a row changed behind the table's back stays.
        testing::Sqlite(m_file, "UPDATE console SET DATA=CAST('changed' AS BLOB) WHERE KEY=CAST('0' AS BLOB)");
        EXPECT_FALSE(console.HistoryDirty());
        console.SaveHistory(*console.HistoryTable());
        // Toggling is the other way to a save, so it too must leave the altered row alone when the
        // history is unchanged.
        console.Toggle();
        console.Toggle();
        ASSERT_TRUE(testing::Drain(console.HistoryTable()->GetStore()));
        EXPECT_EQ(Rows().substr(0, 10), "0|changed\n");
    }
}

TEST_F(ConsoleHistoryTest, ClosingTheConsoleSavesAChangedHistory) {
    Console console(ViewSetup(800, 600, 1.0f, 0, m_sub));
    // Neither line names a registered command, yet both enter the history.
    console.QueueLine("first", "", -1);
    console.Update();
    console.QueueLine("second", "", -1);
    console.Update();
    EXPECT_TRUE(console.HistoryDirty());
    console.Toggle();  // no font: saved at once
    EXPECT_FALSE(console.HistoryDirty());
    ASSERT_TRUE(testing::Drain(console.HistoryTable()->GetStore()));
    // Key 0 is the newest entry, the reverse of the order in CopyHistory.
    EXPECT_EQ(Rows(), "0|second\n1|first\n");
}

// Rows written by a plain settings table, as an earlier run left them.
void WriteRows(const std::string& sub, const std::vector<std::pair<int, std::string>>& rows) {
    // Draining puts the rows in the file before the caller creates its console. A failed
    // ASSERT_TRUE leaves only this function, and the calling test goes on.
    SettingsTable table(sub.c_str(), SettingsTable::kUserScope, Console::kHistoryTableName);
    for (const auto& [key, value] : rows) table.SetBytes(std::to_string(key), value.data(), value.size());
    ASSERT_TRUE(testing::Drain(table.GetStore()));
}

bool WaitForLoad(Console& console) {
    // Pumping is what delivers the loaded rows, so a history read without this wait would still
    // lack them.
    return testing::PumpUntil([&] { return console.HistoryTable()->IsLoaded(); });
}

TEST_F(ConsoleHistoryTest, TheLoadReadsKeysFromZeroUpToTheFirstGapOldestFirst) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> rows;
        std::vector<std::string> history;
    };
    std::vector<std::pair<int, std::string>> many;
    std::vector<std::string> hundred;
    for (int i = 0; i < 150; ++i) many.push_back({i, "line " + std::to_string(i)});
    for (int i = 99; i >= 0; --i) hundred.push_back("line " + std::to_string(i));
    const Case cases[] = {
        {"newest_first", {{0, "B"}, {1, "A"}}, {"A", "B"}},
        {"gap", {{0, "zero"}, {1, "one"}, {3, "three"}}, {"one", "zero"}},
        {"no_zero", {{1, "one"}, {2, "two"}}, {}},
        {"hundred", many, hundred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a store of its own; in a shared one, rows from an earlier case could fill
        // the gap a later one relies on.
        const std::string sub = m_sub + "_" + c.name;
        WriteRows(sub, c.rows);
        Console console(ViewSetup(800, 600, 1.0f, 0, sub));
        ASSERT_TRUE(WaitForLoad(console));
        EXPECT_EQ(console.CopyHistory(), c.history);
        // Loaded rows do not count as a change, so closing straight after a load has nothing to
        // save.
        EXPECT_FALSE(console.HistoryDirty());
    }
}

TEST_F(ConsoleHistoryTest, LinesTypedBeforeTheLoadEndedStayBeforeTheLoadedOnes) {
    WriteRows(m_sub, {{0, "saved new"}, {1, "saved old"}});
    Console console(ViewSetup(800, 600, 1.0f, 0, m_sub));
    // The load's rows are delivered on the thread that pumps the stores, so nothing has come yet.
    console.QueueLine("typed", "", -1);
    console.Update();
    ASSERT_TRUE(WaitForLoad(console));
    // The loaded rows are appended behind what is already there, so "typed" takes the oldest place
    // and "saved new" stays the newest.
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"typed", "saved old", "saved new"}));
}

TEST_F(ConsoleHistoryTest, ASecondConsoleOverTheSameStoreRecallsTheFirstOnesLastLine) {
    DejaVuFont font;
    {
        Console first(ViewSetup(800, 600, 1.0f, 0, m_sub));
        ASSERT_TRUE(WaitForLoad(first));
        // With a font set, Toggle opens the console and the keys below reach it.
        first.SetFont(font.Get());
        first.Toggle();
        for (const char* line : {"older line", "last line"}) {
            first.InputLine().SetText(line);
            // Key 36 is Return, which only queues the line; the Update after it runs the line and
            // adds it to the history.
            first.OnKeyDown(36);
            first.Update();
        }
        first.Toggle();  // closing saves
        ASSERT_TRUE(testing::Drain(first.HistoryTable()->GetStore()));
    }
    EXPECT_EQ(Rows(), "0|last line\n1|older line\n");
    Console second(ViewSetup(800, 600, 1.0f, 0, m_sub));
    ASSERT_TRUE(WaitForLoad(second));
    second.SetFont(font.Get());
    second.Toggle();
    // 0xF700 is the Up key. On an empty line it walks from the newest entry to older ones, so key
    // 0 comes back first and key 1 second.
    second.OnKeyDown(0xF700);
    EXPECT_EQ(second.InputLine().Text(), "last line");
    second.OnKeyDown(0xF700);
    EXPECT_EQ(second.InputLine().Text(), "older line");
}

}  // namespace
}  // namespace mrv
