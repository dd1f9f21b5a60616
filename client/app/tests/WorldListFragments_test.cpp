// The world list reassembled from server packet 150's fragments, which the loopback game
// server's encoders write (run through Python), decoded into the keyed table and its world
// order, with an injected clock for the arrival time.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/app/LaunchParameters.h"
#include "client/app/ServerSelection.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/SessionHandlers.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/app/tests/SteadyClockSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "core/container/Packet.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

using test::g_nowNs;
using test::Now;

// The fragments (each with its final flag) of the message the Python expression gives, cut at
// the sizes (a Python list); g is the encoder module.
std::vector<std::vector<uint8_t>> Fragments(const std::string& message, const std::string& sizes = "[]")
{
    const std::string program = "import sys; sys.path.insert(0, '" MRV_SOURCE_DIR "/tools/gameserver'); "
                                "from gamesrv import grouptables as g; "
                                "[print(f.hex()) for f in g.world_fragments(" + message + ", " + sizes + ")]";
    std::string command = "/usr/bin/python3 -c \"" + program + "\"";
    std::vector<std::vector<uint8_t>> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[65536];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; line[i] != 0 && line[i + 1] != 0 && line[i] != '\n'; i += 2) {
            bytes.push_back(uint8_t(std::stoul(std::string(line + i, 2), nullptr, 16)));
        }
        out.push_back(bytes);
    }
    ::pclose(pipe);
    return out;
}

// Groups 5 "Ab" and 200 "Zed"; base key 100, max key 105; ids 0 (group 0, no own group),
// 2 (own group 7 "Own", flags 3) and 5 (group index 9: none); stamp 0x01020304.
const char* const kSnapshot =
    "g.encode_world_snapshot([(5, 'Ab'), (200, 'Zed')], 100, 105, "
    "[(0, 0, 0x0F, 0, None, 'desc0', 'h0'), (2, 1, 3, 7, 'Own', 'desc2', 'h2'), (5, 9, 1, 0, None, None, 'h5')], "
    "0x01020304)";

std::string Message(const std::string& snapshot, const std::string& delta, int format = 2)
{
    return "g.encode_world_message(" + snapshot + ", g.encode_world_delta(" + delta + "), " + std::to_string(format) +
           ")";
}

class WorldListFragmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSteadyClockSource(&Now);
        SetNowMs(7000000);
        Args args;
        args.Append("morvath");
        parameters.Parse(args);
        selection = std::make_unique<ServerSelection>(nullptr, LaunchAddresses::FromParameters(parameters));
    }
    void TearDown() override { SetSteadyClockSource(nullptr); }

    static void SetNowMs(uint64_t ms) { g_nowNs = ms * 1000000u; }

    // Feeds the fragments one call each; false when there were none or one was refused.
    bool Feed(const std::vector<std::vector<uint8_t>>& fragments)
    {
        for (const std::vector<uint8_t>& f : fragments) {
            PacketT in(f.size());
            if (!f.empty()) in.WriteBytes(f.data(), f.size());
            in.position = 0;
            if (!selection->ReceiveListFragment(in, int32_t(f.size()))) return false;
        }
        return !fragments.empty();
    }

    std::vector<int32_t> OrderKeys() const
    {
        std::vector<int32_t> keys;
        for (const ServerKeyedRecord* r : selection->WorldOrder()) keys.push_back(r->m_key);
        return keys;
    }
    std::vector<int32_t> Counts() const
    {
        std::vector<int32_t> counts;
        for (const ServerKeyedRecord* r : selection->WorldOrder()) counts.push_back(r->m_count);
        return counts;
    }

    LaunchParameters parameters;
    std::unique_ptr<ServerSelection> selection;
};

TEST_F(WorldListFragmentsTest, ThePacketHandlerPassesEachFragmentAtItsFlagByteAndAnEmptyOneIsFailed)
{
    const auto fragments = Fragments(Message(kSnapshot, "[(0, 10), (2, -1), (5, 65534)]"), "[3, 7, 1]");
    ASSERT_EQ(fragments.size(), 4u);
    HandlerContext context;
    context.worldSelection = selection.get();
    for (const std::vector<uint8_t>& f : fragments) {
        PacketT in(f.size());
        in.WriteBytes(f.data(), f.size());
        in.position = 0;
        ASSERT_EQ(&HandleWorldListFragment(context, in, int32_t(f.size())), &HandlerStatus::Handled);
        EXPECT_EQ(in.position, f.size());
    }
    EXPECT_TRUE(selection->WorldList().m_loaded);
    EXPECT_EQ(selection->WorldList().m_stamp, 0x01020304);
    EXPECT_EQ(OrderKeys(), (std::vector<int32_t>{100, 102, 105}));
    PacketT empty(0);
    EXPECT_EQ(&HandleWorldListFragment(context, empty, 0), &HandlerStatus::Failed);
}

TEST_F(WorldListFragmentsTest, ASnapshotInSeveralFragmentsFillsTheTableAndTheOrder)
{
    const auto fragments = Fragments(Message(kSnapshot, "[(0, 10), (2, -1), (5, 65534)]"), "[3, 7, 1]");
    ASSERT_EQ(fragments.size(), 4u);
    EXPECT_EQ(fragments[0][0], 2) << "more follow";
    ASSERT_TRUE(Feed({fragments[0], fragments[1], fragments[2]}));
    EXPECT_EQ(selection->ListBufferCapacity(), ServerSelection::kListBufferSize);
    EXPECT_EQ(selection->ListBufferPosition(), 11u);
    EXPECT_FALSE(selection->WorldList().m_loaded) << "nothing decoded before the final fragment";
    EXPECT_EQ(selection->ListUpdateTime(), 0u);
    ASSERT_TRUE(Feed({fragments[3]}));
    EXPECT_EQ(selection->ListBufferCapacity(), 0u) << "the buffer is freed after the last fragment";

    const ServerKeyedTable& table = selection->WorldList();
    EXPECT_TRUE(table.m_loaded);
    EXPECT_EQ(table.m_stamp, 0x01020304);
    EXPECT_EQ(table.m_recordCount, 3);
    EXPECT_EQ(OrderKeys(), (std::vector<int32_t>{100, 102, 105}));
    EXPECT_EQ(Counts(), (std::vector<int32_t>{10, -1, 65534}));
    EXPECT_EQ(selection->ListUpdateTime(), 7000000u);
    EXPECT_FALSE(selection->IsWorldListRequestPending());

    const ServerKeyedRecord* first = selection->FindWorld(100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->LocationKey(), 5) << "no own group: the group entry";
    EXPECT_EQ(first->LocationText(), "Ab");
    EXPECT_EQ(first->Flags(), 0x0F);
    EXPECT_EQ(first->Description(), "desc0");
    EXPECT_EQ(first->Host(), "h0");
    const ServerKeyedRecord* own = selection->FindWorld(102);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->m_groupKey, 200);
    EXPECT_EQ(own->LocationKey(), 7);
    EXPECT_EQ(own->LocationText(), "Own");
    const ServerKeyedRecord* none = selection->FindWorld(105);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_groupKey, -1) << "a group index past the entries";
    EXPECT_EQ(none->LocationText(), "");
    EXPECT_EQ(none->Description(), "");
    EXPECT_EQ(selection->FindWorld(101), nullptr);
    EXPECT_EQ(selection->FindWorld(99), nullptr);

    // A delta alone (one fragment 02 00 ...) changes only the counts; an unknown id is skipped.
    SetNowMs(7000500);
    ASSERT_TRUE(Feed(Fragments(Message("None", "[(0, 1), (3, 9), (5, 0)]"))));
    EXPECT_EQ(Counts(), (std::vector<int32_t>{1, -1, 0}));
    EXPECT_EQ(selection->FindWorld(102)->LocationText(), "Own");
    EXPECT_EQ(selection->WorldList().m_stamp, 0x01020304);
    EXPECT_EQ(selection->ListUpdateTime(), 7000500u);

    // A second snapshot replaces every group and record.
    ASSERT_TRUE(Feed(Fragments(Message("g.encode_world_snapshot([(1, 'One')], 100, 103, [(3, 0, 0, 0, None, 'd', 'h')], 9)",
                                       "[(3, 4)]"))));
    EXPECT_EQ(OrderKeys(), (std::vector<int32_t>{103}));
    EXPECT_EQ(selection->FindWorld(100), nullptr) << "an id missing from the second snapshot is gone";
    EXPECT_EQ(selection->FindWorld(103)->LocationText(), "One");
    EXPECT_EQ(selection->WorldList().m_groups.size(), 1u);
    EXPECT_EQ(selection->WorldList().m_stamp, 9);
}

TEST_F(WorldListFragmentsTest, EmptyEarlyForeignAndOversizedMessages)
{
    // A delta before any snapshot reads nothing; the update time is still set.
    ASSERT_TRUE(Feed(Fragments(Message("None", "[(0, 5)]"))));
    EXPECT_FALSE(selection->WorldList().m_loaded);
    EXPECT_TRUE(selection->WorldOrder().empty());
    EXPECT_EQ(selection->ListUpdateTime(), 7000000u);

    // A snapshot of no records still reads its stamp and loads the table.
    ASSERT_TRUE(Feed(Fragments(Message("g.encode_world_snapshot([], 0, 0, [], 0x0A0B0C0D)", "[]"))));
    EXPECT_TRUE(selection->WorldList().m_loaded);
    EXPECT_EQ(selection->WorldList().m_stamp, 0x0A0B0C0D);
    EXPECT_TRUE(selection->WorldOrder().empty());

    ASSERT_TRUE(Feed(Fragments(Message(kSnapshot, "[(0, 1), (2, 2), (5, 3)]"))));
    ASSERT_EQ(OrderKeys(), (std::vector<int32_t>{100, 102, 105}));

    // A format byte other than 2 decodes nothing, yet the order is rebuilt and the time set.
    SetNowMs(7000100);
    ASSERT_TRUE(Feed(Fragments(Message("g.encode_world_snapshot([], 0, 0, [], 1)", "[]", 3))));
    EXPECT_EQ(OrderKeys(), (std::vector<int32_t>{100, 102, 105}));
    EXPECT_EQ(selection->WorldList().m_stamp, 0x01020304);
    EXPECT_EQ(selection->ListUpdateTime(), 7000100u);

    // Bytes beyond 20,000 are dropped: a whole message with padding after it decodes.
    ASSERT_TRUE(Feed(Fragments(Message("g.encode_world_snapshot([], 200, 200, [(0, 0, 0, 0, None, None, 'x')], 5)",
                                       "[(0, 8)]") + " + bytes(24000)",
                               "[6000, 6000, 6000, 6000]")));
    EXPECT_EQ(OrderKeys(), (std::vector<int32_t>{200}));
    EXPECT_EQ(Counts(), (std::vector<int32_t>{8}));
    EXPECT_EQ(selection->ListBufferCapacity(), 0u);

    // Cut messages leave the table and its records as they were: a text running past the
    // 20,000 bytes, a snapshot without its stamp, a delta short of its entries.
    const std::string cuts[] = {
        Message("g.encode_world_snapshot([(1, 'a' * 25000)], 0, 0, [], 1)", "[]"),
        Message("g.encode_world_snapshot([], 0, 1, [(1, 0, 0, 0, None, None, None)], 7)[:-2]", "[]"),
        Message("None", "[]") + " + bytes(1)",
    };
    for (const std::string& cut : cuts) {
        ASSERT_TRUE(Feed(Fragments(cut, "[1000] * 30"))) << cut;
        EXPECT_EQ(OrderKeys(), (std::vector<int32_t>{200})) << cut;
        EXPECT_EQ(Counts(), (std::vector<int32_t>{8})) << cut;
        EXPECT_EQ(selection->WorldList().m_stamp, 5) << cut;
    }
}

// End to end: the game server sends the fragments as packet 150 over the ciphered world
// connection, the installed handler hands them to the selection, and the next list request
// (client packet 10, deciphered by the server) carries the new stamp.
TEST_F(WorldListFragmentsTest, FragmentsFromTheGameServerLoadTheListAndTheNextRequestCarriesItsStamp)
{
    const auto fragments = Fragments(Message(kSnapshot, "[(0, 10), (2, -1), (5, 65534)]"), "[3, 7, 1]");
    ASSERT_EQ(fragments.size(), 4u);
    std::string script = "seed 1 2 3 4\nwait-packet 10\n";
    for (const std::vector<uint8_t>& f : fragments) {
        script += "packet 150 ";
        for (uint8_t b : f) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            script += hex;
        }
        script += "\nwait 50\n";
    }
    script += "wait-packet 10\n";

    HandlerContext context;
    context.worldSelection = selection.get();
    InstallServerHandlers(&context);
    test::RecordingDispatcherHost host;
    host.state = 30;
    PacketDispatcher dispatcher{host};
    selection->SetPacketDispatcher(&dispatcher);
    test::GameServerProcess server;
    ASSERT_TRUE(server.Start(script));
    const std::shared_ptr<ServerConnection> world = dispatcher.World();
    world->Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(world->IsConnected());
    const uint32_t seed[4] = {1, 2, 3, 4};
    world->InstallSessionCiphers(seed);
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4"));

    // The first request goes out before any list: stamp 0.
    selection->RequestWorldList();
    ASSERT_TRUE(world->FlushSendQueue());
    const bool loaded = test::PollUntil(
        [&] {
            dispatcher.Process(true);
            return selection->WorldList().m_loaded;
        },
        10000);
    InstallServerHandlers(nullptr);
    ASSERT_TRUE(loaded) << [&] {
        std::string all;
        for (const std::string& l : server.LogLines()) all += l + "\n";
        return all;
    }();
    EXPECT_EQ(OrderKeys(), (std::vector<int32_t>{100, 102, 105}));
    selection->RequestWorldList();
    ASSERT_TRUE(world->FlushSendQueue());
    std::vector<std::string> requests;
    EXPECT_TRUE(server.WaitForLog([&](const std::vector<std::string>& lines) {
        requests.clear();
        for (const std::string& l : lines)
            if (l.rfind("world recv 10 ", 0) == 0) requests.push_back(l);
        return requests.size() >= 2;
    }));
    EXPECT_EQ(requests, (std::vector<std::string>{"world recv 10 4 00000000", "world recv 10 4 01020304"}));
}

}  // namespace
}  // namespace mrv
