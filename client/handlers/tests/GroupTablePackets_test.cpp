// The group record table packets from the loopback game server's encoders over a ciphered
// world connection, read by the dispatcher into the tables through the registered handlers.
// Each session ends with a bare group settings packet, whose stamp tells the test that every
// packet before it was read. Cut payloads go to the registered handlers directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/handlers/tests/CipheredSession.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/state/ChangeTracker.h"
#include "client/state/GroupRecordList.h"
#include "client/state/GroupSlots.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

constexpr int32_t E = kEmptyCell;

struct Shape {
    int32_t key;
    std::vector<int32_t> rows, pins, columns;
    std::vector<std::vector<int32_t>> cells;
};

class GroupTablePacketsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.groupRecords = &list;
        context.groupSlots = &slots;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        host.state = 30;
    }
    void TearDown() override
    {
        dispatcher.reset();
        InstallServerHandlers(nullptr);
    }

    // One session of the script's packets; the log lines come back.
    std::string Play(const std::string& script)
    {
        ChangeTracker changes;
        context.changes = &changes;
        test::GameServerProcess game;
        EXPECT_TRUE(game.Start("seed 1 2 3 4\n" + script + "group-settings 1\n"));
        std::shared_ptr<ServerConnection> world = dispatcher->World();
        EXPECT_TRUE(test::ConnectCiphered(*world, game.WorldPort()));
        const auto ended = [&] { return changes.GetStamp(ChangeTracker::kGroupSettingsStamp).tick != 0; };
        const std::string logged = test::LoggedSession([&] {
            dispatcher->Process(true);
            return ended() && world->m_currentOpcode == -1;
        });
        EXPECT_TRUE(ended()) << "the session ended";
        world->Close();
        context.changes = nullptr;
        return logged;
    }

    std::vector<int32_t> Keys() const
    {
        std::vector<int32_t> keys;
        for (const GroupRecord& r : list.Records()) keys.push_back(r.m_key);
        return keys;
    }
    void ExpectTable(int32_t index, const Shape& want, const std::string& what)
    {
        const GroupRecord* r = list.At(index);
        ASSERT_NE(r, nullptr) << what;
        EXPECT_EQ(r->m_key, want.key) << what;
        EXPECT_EQ(r->m_rows.ids, want.rows) << what;
        EXPECT_EQ(r->m_pins, want.pins) << what;
        EXPECT_EQ(r->m_columns.ids, want.columns) << what;
        EXPECT_EQ(r->m_cells, want.cells) << what;
    }

    GroupRecordList list;
    GroupSlots slots;
    HandlerContext context;
    test::RecordingDispatcherHost host;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

size_t Count(const std::string& log, const std::string& line)
{
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

TEST_F(GroupTablePacketsTest, TableInsertAppendsOrGoesFirstAndRefusesASixthOrARepeatedId)
{
    const std::string log = Play("group-table-insert 1 -1\n"   // position byte 7F
                                 "group-table-insert 2 -1\n"
                                 "group-table-insert 3 0\n"    // 80: first
                                 "group-table-insert 2 -1\n"   // repeated id
                                 "group-table-insert 4 4\n"    // above the count
                                 "group-table-insert -5 3\n"
                                 "group-table-insert 6 -1\n"
                                 "group-table-insert 7 -1\n"   // a sixth
                                 "group-table-remove 9\n"
                                 "group-table-remove 1\n"
                                 "group-table-insert 8 1\n");
    EXPECT_EQ(Keys(), (std::vector<int32_t>{3, 8, 2, -5, 6}));
    EXPECT_EQ(Count(log, "Server packet 128: table not inserted"), 3u) << log;
    EXPECT_EQ(Count(log, "Server packet 188: table index not held"), 1u) << log;
}

TEST_F(GroupTablePacketsTest, ReplaceReadsEveryTableAndDropsRefusedRowsAndColumns)
{
    Play("group-table-insert 1 -1\n"
         // Rows 1, 1, 2 (the repeat dropped with its pin and cells) over columns 9, 9; then a table
         // of two rows without columns (one pin byte each), a ninth column dropped with its cells,
         // a repeated key; last a repeated row and a repeated column each followed by a kept one.
         "group-tables 7|1,1,2|9,9|-1;-,3/2;4,5/0;6,- 8|3,4||1/3 9|5|1,2,3,4,5,6,7,8,9|0;1,2,3,4,5,6,7,8,9"
         " 7|6||0 10|1,1,2|9,9,8|-1;10,11,12/1;20,21,22/1;30,31,32\n");
    ASSERT_EQ(Keys(), (std::vector<int32_t>{7, 8, 9, 10}));
    ExpectTable(0, {7, {1, 2}, {-1, 0}, {9}, {{E}, {6}}}, "duplicates dropped");
    ExpectTable(1, {8, {3, 4}, {1, 3}, {}, {{}, {}}}, "no columns");
    ExpectTable(2, {9, {5}, {0}, {1, 2, 3, 4, 5, 6, 7, 8}, {{1, 2, 3, 4, 5, 6, 7, 8}}}, "a ninth column");
    ExpectTable(3, {10, {1, 2}, {-1, 1}, {9, 8}, {{10, 12}, {30, 32}}}, "kept ones after the repeats");
    Play("group-tables\n");
    EXPECT_TRUE(list.Records().empty()) << "n = 0 empties the list";
}

TEST_F(GroupTablePacketsTest, RowColumnAndCellPacketsEditTheTableTheyName)
{
    std::string log = Play("group-tables 7|10,11,12,13,14|1,2,3|-1;-,-,-/-1;-,-,-/-1;-,-,-/-1;-,-,-/-1;-,-,-\n"
                           "group-cells\n"                                 // FF: nothing
                           "group-cells 0/1:2=0x01020304\n"                // cell (0, 1, 2)
                           "group-row-pin 129 0 3\n"                       // row 13 pinned to 3
                           "group-row-insert 0 0 99\n");                   // row 13 stays at 3
    ExpectTable(0, {7, {99, 10, 11, 13, 12, 14}, {-1, -1, -1, 3, -1, -1}, {1, 2, 3},
                    {{E, E, E}, {E, E, E}, {E, E, 0x01020304}, {E, E, E}, {E, E, E}, {E, E, E}}},
                "pinned and inserted");
    EXPECT_EQ(log.find("Server packet"), std::string::npos) << log;

    log = Play("group-row-move 0 3 5\n"          // row 13 to the end, pinned there
               "group-row-pin 0 0 1\n"           // any other flag frees
               "group-cell-clear 2 2 0\n"        // the cell set above
               "group-column-insert 4 -1 0\n"
               "group-column-move 0 0 3\n"       // column 1 to the end
               "group-column-remove 0 0\n"       // column 2
               "group-row-remove 0 0\n");        // row 99
    ExpectTable(0, {7, {10, 11, 12, 14, 13}, {-1, -1, -1, -1, 5}, {3, 4, 1},
                    {{E, E, E}, {E, E, E}, {E, E, E}, {E, E, E}, {E, E, E}}},
                "moved, cleared and re-columned");
    EXPECT_EQ(log.find("Server packet"), std::string::npos) << log;

    // Present ids, and every index the list or the table lacks.
    const GroupRecord& before = *list.At(0);
    const Shape kept{before.m_key, before.m_rows.ids, before.m_pins, before.m_columns.ids, before.m_cells};
    log = Play("group-row-insert 0 -1 12\n"
               "group-row-insert 0 9 50\n"
               "group-row-insert 1 -1 50\n"
               "group-column-insert 3 -1 0\n"
               "group-column-insert 5 -1 1\n"
               "group-cells 0/0:0=1/5:0=1 1/0:0=1 0/0:3=1\n"   // a held cell first
               "group-row-pin 129 0 5\n"
               "group-row-move 0 5 0\n"
               "group-row-move 0 0 5\n"
               "group-row-remove 0 5\n"
               "group-column-move 0 3 0\n"
               "group-column-remove 0 3\n"
               "group-cell-clear 0 5 0\n"
               "group-cell-clear 3 0 0\n"
               "group-cell-clear 0 0 1\n");
    ExpectTable(0, kept, "nothing changed");
    EXPECT_EQ(Count(log, "Server packet 190:"), 3u) << log;
    EXPECT_EQ(Count(log, "Server packet 189:"), 2u) << log;
    EXPECT_EQ(Count(log, "Server packet 182: cell index not held"), 1u) << log;
    for (int32_t opcode : {155, 181, 147, 164}) {
        EXPECT_EQ(Count(log, "Server packet " + std::to_string(opcode) + ":"), 1u) << opcode << log;
    }
    EXPECT_EQ(Count(log, "Server packet 185:"), 2u) << log;
    EXPECT_EQ(Count(log, "Server packet 139:"), 3u) << log;
}

TEST_F(GroupTablePacketsTest, ACutPayloadFailsAndChangesNothing)
{
    list.Insert(GroupRecord(7), -1);
    IntList40::InsertUnique(*list.At(0), 1, -1);
    IntList8::InsertUnique(*list.At(0), 2, -1);
    PacketT in(0);
    Logger::Instance().SetOutputEnabled(false);
    const struct {
        int32_t opcode;
        const char* hex;
    } cases[] = {
        {169, "01 00000008 01 00000001"},          // the table ends before its column count
        {169, "02 00000008 00 00 00000009"},       // the second table is cut
        {182, "00 00 00 01020304"},                // no end byte
        {182, "00 00 00 0102"},
        {128, "00000009"},
        {190, "80 81 0000"},
        {189, "00000003 81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(&test::RunServerHandler(c.opcode, c.hex, in), &PacketHandlerResult::Failed) << c.hex;
        ExpectTable(0, {7, {1}, {-1}, {2}, {{E}}}, c.hex);
        EXPECT_EQ(list.Count(), 1u) << c.hex;
    }
    // The same fields whole are read.
    EXPECT_EQ(&test::RunServerHandler(182, "00 00 00 01020304 FF FF FF", in), &PacketHandlerResult::Handled);
    ExpectTable(0, {7, {1}, {-1}, {2}, {{0x01020304}}}, "whole");
}

}  // namespace
}  // namespace mrv
