// The packet dispatcher against the loopback game server over real sockets, ciphered with the
// session seed 1 2 3 4: framing across ticks, handler results, bad opcodes, keep-alives, the
// states that read, lost connections and the main-state reactions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DispatcherTestSupport.h"
#include "GameServerProcess.h"
#include "client/protocol/IncomingPacket.h"
#include "client/protocol/PacketDispatcher.h"
#include "core/log/Logger.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::GameServerProcess;
using test::RecordingDispatcherHost;

// Calls the dispatcher's Process by hand while a server child process sends the bytes its text
// script names. A typical test starts the server, connects, sets the host's main state, installs
// recording handlers with Handle, waits for the bytes and then ticks. It compares the recorded
// deliveries, the connection's read state, the host's state changes or the server's log. The
// handlers live in the global ServerPacketTable, so each test has to leave that table empty. This
// seed must equal the one in the scripts' seed lines, or the opcodes would not decode.
constexpr uint32_t kSeed[4] = {1, 2, 3, 4};

// What a handler saw when it was called. It is filled in before the handler returns, so the flag
// does not yet show the effect of that call's own result.
struct Delivery {
    int32_t opcode;
    int length;
    std::string payload;
    uint64_t position;  // read position at the call
    bool stalled;       // the dispatcher's flag at the call
};

class DispatcherTest : public ::testing::Test {
protected:
    // The host passes main-state changes on to its modules, so the dispatcher has to be in the
    // list to react to them.
    void SetUp() override { host_.modules.push_back(&dispatcher_); }

    void TearDown() override
    {
        // The table outlives the fixture and the handlers hold pointers into it, so a handler left
        // behind would write into a destroyed test.
        for (ServerPacketDescriptor& row : ServerPacketTable) row.m_handler = nullptr;
        Logger::Instance().SetOutputEnabled(false);
    }

    void Start(const std::string& worldScript, const std::string& lobbyScript = "")
    {
        // A fatal assertion in a helper leaves only the helper; the test that called it goes on.
        ASSERT_TRUE(server_.Start(worldScript, lobbyScript));
    }

    void ConnectWorld(bool ciphered = true)
    {
        dispatcher_.World()->Connect("127.0.0.1", server_.WorldPort());
        ASSERT_TRUE(dispatcher_.World()->IsConnected());
        // The pair goes in after Connect, because Connect drops the ciphers.
        if (ciphered) dispatcher_.World()->InstallSessionCiphers(kSeed);
    }

    void ConnectLobby(bool ciphered = true)
    {
        dispatcher_.Lobby()->Connect("127.0.0.1", server_.LobbyPort());
        ASSERT_TRUE(dispatcher_.Lobby()->IsConnected());
        if (ciphered) dispatcher_.Lobby()->InstallSessionCiphers(kSeed);
    }

    // A handler that records each call, answers with results in turn (the last one repeats)
    // and reads `reads` bytes of payload (-1: all of it).
    void Handle(int32_t opcode, std::vector<const PacketHandlerResult*> results, int reads = -1)
    {
        // The count is shared by pointer, so copies of the handler go on counting together.
        auto calls = std::make_shared<size_t>(0);
        ServerPacketTable[size_t(opcode)].m_handler = [this, opcode, results, reads, calls](
                                                         PacketT& in, int length, IsaacRandom*) -> const PacketHandlerResult& {
            Delivery d{opcode, length, "", in.position, dispatcher_.m_stalled};
            const int n = reads < 0 ? length : reads;
            std::vector<uint8_t> bytes(static_cast<size_t>(n));
            // A read that fails leaves the payload empty, which is how a test sees that a handler
            // asked for too much.
            if (n > 0 && in.ReadBytes(bytes.data(), bytes.size())) {
                d.payload = test::Hex(bytes.data(), bytes.size(), true);
            }
            deliveries_.push_back(d);
            const size_t i = (*calls)++;
            // With Retry and Handled as results, the first call answers Retry and the second and
            // later ones Handled.
            return *results[i < results.size() ? i : results.size() - 1];
        };
    }

    // Waits without ticking, so that a test can have its whole script in the socket before one
    // single Process call.
    bool WaitAvailable(const std::shared_ptr<ServerConnection>& c, uint64_t n)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (c->GetAvailableBytes() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            usleep(1000);
        }
        return true;
    }

    // Ticks (1 ms apart) until done holds; false after 10 s.
    bool TickUntil(const std::function<bool()>& done, bool read = true)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before each tick, so no further Process runs once it holds.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            dispatcher_.Process(read);
            ++ticks_;
            usleep(1000);
        }
        return true;
    }

    std::vector<std::string> Lines(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& l : server_.LogLines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    GameServerProcess server_;
    // The host is declared before the dispatcher because the dispatcher is built with a reference
    // to it; members are destroyed in reverse, so the host also outlives it.
    RecordingDispatcherHost host_;
    PacketDispatcher dispatcher_{host_};
    std::vector<Delivery> deliveries_;
    int ticks_ = 0;
};

// The results are handed around as pointers, since a vector cannot hold references.
const PacketHandlerResult* const kHandled = &PacketHandlerResult::Handled;
const PacketHandlerResult* const kRetry = &PacketHandlerResult::Retry;
const PacketHandlerResult* const kFailed = &PacketHandlerResult::Failed;

TEST_F(DispatcherTest, ConstructionStoresNoHandlerWhereNoRowHasLandedAndServesTheWorldFirst)
{
    // Every server row belongs to exactly one registration group; 58 alone has none.
    int owned = 0;
    for (const ServerPacketDescriptor& row : ServerPacketTable) {
        EXPECT_FALSE(row.m_handler) << row.m_opcode;
        if (row.m_opcode == 58) {
            EXPECT_EQ(row.m_group, HandlerGroup::NoHandler);
            continue;
        }
        EXPECT_NE(row.m_group, HandlerGroup::Unassigned) << row.m_opcode;
        owned += row.m_group == HandlerGroup::Dispatcher;
    }
    // The dispatcher's own 111 opcodes less 31, 136 and 168, which later registrars store.
    EXPECT_EQ(owned, 108);
    EXPECT_EQ(ServerPacketTable[31].m_group, HandlerGroup::Npc);
    EXPECT_EQ(ServerPacketTable[168].m_group, HandlerGroup::Npc);
    EXPECT_EQ(ServerPacketTable[136].m_group, HandlerGroup::Ignored);
    EXPECT_EQ(dispatcher_.GetConnectedConnection(), nullptr);
    EXPECT_EQ(dispatcher_.m_disconnectReason, 0);
}

TEST_F(DispatcherTest, HandlerMakersStoreTheirRowsInGroupOrderAndTheLaterStoreWins)
{
    // A static can be used by the maker without a capture. It is cleared at the start in case the
    // test runs more than once in a process.
    static std::vector<std::pair<PacketTableId, int32_t>> made;
    made.clear();
    const PacketDispatcher::HandlerMaker maker = [](IDispatcherHost&, PacketDispatcher&, PacketTableId table,
                                                    int32_t op) -> PacketHandler {
        made.push_back({table, op});
        return [](PacketT&, int, IsaacRandom*) -> const PacketHandlerResult& { return PacketHandlerResult::Handled; };
    };
    // The makers are called while a dispatcher is being built. The fixture's own was built before
    // they were set, so the test makes a second one.
    PacketDispatcher::SetHandlerMaker(HandlerGroup::Inventory, maker);
    PacketDispatcher::SetHandlerMaker(HandlerGroup::Link, maker);
    PacketDispatcher::SetHandlerMaker(HandlerGroup::Zone, maker);
    {
        PacketDispatcher second(host_);
        EXPECT_TRUE(ServerPacketTable[49].m_handler);
        EXPECT_TRUE(ServerPacketTable[180].m_handler);
        EXPECT_TRUE(ServerPacketTable[6].m_handler);
        EXPECT_TRUE(ZonePacketTable[4].m_handler);
        EXPECT_FALSE(ServerPacketTable[0].m_handler);
    }
    for (HandlerGroup g : {HandlerGroup::Inventory, HandlerGroup::Link, HandlerGroup::Zone})
        PacketDispatcher::SetHandlerMaker(g, nullptr);
    // TearDown clears the server table but not this one, so its handlers are removed here.
    for (ZonePacketDescriptor& row : ZonePacketTable) row.m_handler = nullptr;
    // The server rows are not in rising order, 40 following 108, so the comparison checks the
    // order of the groups as well as the set of rows. The 15 zone rows come last.
    std::vector<std::pair<PacketTableId, int32_t>> expected;
    for (int32_t op : {47, 49, 67, 108, 40, 106, 180, 6, 7, 8, 41, 45, 56, 68, 79, 80, 98, 105, 117, 121, 123, 151, 163, 194})
        expected.push_back({PacketTableId::Server, op});
    for (int32_t sub = 0; sub < 15; ++sub) expected.push_back({PacketTableId::Zone, sub});
    EXPECT_EQ(made, expected);
}

TEST_F(DispatcherTest, TwoByteOpcodeSplitAcrossTicksIsDeliveredOnceWithTheCipherOnlyPeeked)
{
    // Opcode 152 is above 127 and so takes two bytes, which lets the split fall inside the opcode.
    Start("seed 1 2 3 4\nsplit 40 1\npacket 152 0A0B0C0D\n");
    ConnectWorld();
    host_.state = 30;
    Handle(152, {kHandled});
    ServerConnection& world = *dispatcher_.World();
    ASSERT_TRUE(TickUntil([&] { return !world.m_needOpcodeByte; }));
    // Taken while half of the opcode is there. The next output must stay the same in each tick
    // that waits for the other half.
    const uint32_t peeked = world.InCipher()->Peek();
    int waited = 0;
    ASSERT_TRUE(TickUntil([&] {
        if (!deliveries_.empty()) return true;
        EXPECT_EQ(world.InCipher()->Peek(), peeked);
        EXPECT_EQ(world.m_currentOpcode, -1);
        ++waited;
        return false;
    }));
    // At least two checks must have seen the half opcode, or the split would not have spanned
    // ticks.
    EXPECT_GE(waited, 2);
    ASSERT_EQ(deliveries_.size(), 1u);
    EXPECT_EQ(deliveries_[0].opcode, 152);
    EXPECT_EQ(deliveries_[0].length, 4);
    EXPECT_EQ(deliveries_[0].payload, "0A0B0C0D");
    // Two opcode bytes and four of payload.
    EXPECT_EQ(world.m_bytesReceived, 6);
    // Further ticks with nothing new on the socket must not deliver the packet again.
    for (int i = 0; i < 5; ++i) dispatcher_.Process(true);
    EXPECT_EQ(deliveries_.size(), 1u);
}

// A connection connected again (a world switch) mid-packet: the old stream stopped after the
// opcode byte of a variable-size packet (1), or after the first byte of a two-byte opcode (0x81:
// 256 and up). The new stream's first packet, opcode 17 of no payload, arrives as itself.
TEST_F(DispatcherTest, AConnectionConnectedAgainStartsItsFirstPacketAfresh)
{
    for (const char* first : {"01", "81"}) {
        SCOPED_TRACE(first);
        // The lobby listener plays the server that is switched to. The bytes are sent without a
        // cipher, so 11 in hex is opcode 17 as it stands.
        Start(std::string("send ") + first + "\nwait 10000\n", "send 11\nwait 10000\n");
        ConnectWorld(false);
        host_.state = 30;
        Handle(17, {kHandled});
        ServerConnection& world = *dispatcher_.World();
        // The first half of the condition is met by 01, a whole opcode whose length is still to
        // come, the second by 81, half an opcode.
        ASSERT_TRUE(TickUntil([&] { return world.m_currentOpcode == 1 || !world.m_needOpcodeByte; }));
        world.Connect("127.0.0.1", server_.LobbyPort());
        ASSERT_TRUE(world.IsConnected());
        // Also ends when the connection closes, so that a misread opcode fails at once instead of
        // after ten seconds.
        ASSERT_TRUE(TickUntil([&] { return !deliveries_.empty() || !world.IsConnected(); }));
        ASSERT_EQ(deliveries_.size(), 1u);
        EXPECT_EQ(deliveries_[0].opcode, 17);
        EXPECT_EQ(deliveries_[0].length, 0);
        EXPECT_EQ(world.m_currentOpcode, -1);
        world.Close();
        // The next round starts the same server object again with the other script.
        server_.Stop();
        deliveries_.clear();
    }
}

TEST_F(DispatcherTest, VarShortLengthIsReadOnceWhileThePayloadIsLate)
{
    std::string payload;
    // Each "5A" is one byte in hex, so the payload is 300 bytes, more than a one-byte length could
    // state.
    for (int i = 0; i < 300; ++i) payload += "5A";
    Start("seed 1 2 3 4\nsplit 40 3\npacket 1 " + payload + "\n");
    ConnectWorld();
    host_.state = 30;
    Handle(1, {kHandled});
    ServerConnection& world = *dispatcher_.World();
    ASSERT_TRUE(TickUntil([&] { return world.m_bytesReceived >= 3; }));
    // One opcode byte and two length bytes. Reading the length a second time while the payload is
    // late would push this count past 3, and the total past 303.
    EXPECT_EQ(world.m_bytesReceived, 3);
    EXPECT_EQ(world.m_currentOpcode, 1);
    EXPECT_EQ(world.m_currentLength, 300);
    EXPECT_FALSE(world.m_packetReady);
    ASSERT_TRUE(TickUntil([&] { return !deliveries_.empty(); }));
    EXPECT_EQ(deliveries_[0].length, 300);
    EXPECT_EQ(deliveries_[0].payload, payload);
    EXPECT_EQ(world.m_bytesReceived, 303);
}

TEST_F(DispatcherTest, OpcodeWithoutHandlerIsDroppedAndAnEmptyPacketReadsNoPayload)
{
    Start("seed 1 2 3 4\npacket 58 01020304\npacket 17\npacket 5 1122334455667788\n");
    ConnectWorld();
    host_.state = 30;
    Handle(17, {kHandled});
    Handle(5, {kHandled});
    // Opcode 58 comes with a two-byte length, so it takes 3 + 4 bytes; 17 is a lone opcode byte
    // and 5 is an opcode with 8 bytes, 17 in all.
    ASSERT_TRUE(WaitAvailable(dispatcher_.World(), 3 + 4 + 1 + 9));
    dispatcher_.Process(true);
    ASSERT_EQ(deliveries_.size(), 2u);
    EXPECT_EQ(deliveries_[0].opcode, 17);
    EXPECT_EQ(deliveries_[0].length, 0);
    EXPECT_EQ(deliveries_[0].position, 0u);
    EXPECT_EQ(deliveries_[0].payload, "");
    EXPECT_EQ(deliveries_[1].opcode, 5);
    EXPECT_EQ(deliveries_[1].payload, "1122334455667788");
    // The full 17 bytes show that the dropped packet's payload was read off the socket too;
    // otherwise its bytes would be taken for opcodes.
    EXPECT_EQ(dispatcher_.World()->m_bytesReceived, 17);
}

TEST_F(DispatcherTest, RetryRedeliversFromPositionZeroAndHoldsLaterPackets)
{
    Start("seed 1 2 3 4\npacket 152 01020304\npacket 17\npacket 154 0A0B0C0D\n");
    ConnectWorld();
    host_.state = 30;
    // 152: Retry, then half read and Retry again, then Failed; 17: Handled; 154: Failed.
    Handle(152, {kRetry, kRetry, kFailed}, 2);
    Handle(17, {kHandled});
    Handle(154, {kFailed});
    // All 13 bytes are there before the first tick, so only the Retry can be what holds the later
    // packets back.
    ASSERT_TRUE(WaitAvailable(dispatcher_.World(), 6 + 1 + 6));
    dispatcher_.Process(true);
    ASSERT_EQ(deliveries_.size(), 1u);
    EXPECT_TRUE(dispatcher_.m_stalled);
    dispatcher_.Process(true);
    ASSERT_EQ(deliveries_.size(), 2u);
    EXPECT_EQ(deliveries_[1].opcode, 152);
    // The first call had already read two bytes, so the position must have been put back before
    // the second.
    EXPECT_EQ(deliveries_[1].position, 0u);
    EXPECT_EQ(deliveries_[1].payload, "0102");
    dispatcher_.Process(true);
    // One call makes three deliveries, as Failed ends the packet but not the loop.
    ASSERT_EQ(deliveries_.size(), 5u);
    // Failed left the flag set for 17; Handled cleared it; Failed on 154 left it clear.
    EXPECT_EQ(deliveries_[2].opcode, 152);
    EXPECT_EQ(deliveries_[3].opcode, 17);
    EXPECT_TRUE(deliveries_[3].stalled);
    EXPECT_EQ(deliveries_[4].opcode, 154);
    EXPECT_FALSE(deliveries_[4].stalled);
    EXPECT_EQ(deliveries_[4].payload, "0A0B0C0D");
    EXPECT_FALSE(dispatcher_.m_stalled);
}

TEST_F(DispatcherTest, RetriedEmptyPacketIsDeliveredAgain)
{
    Start("seed 1 2 3 4\npacket 17\npacket 17\n");
    ConnectWorld();
    host_.state = 30;
    Handle(17, {kRetry, kHandled});
    ASSERT_TRUE(WaitAvailable(dispatcher_.World(), 2));
    dispatcher_.Process(true);
    EXPECT_EQ(deliveries_.size(), 1u);
    dispatcher_.Process(true);
    // The second tick repeats the first packet, which is now Handled, and goes straight on to the
    // second, so the count goes from 1 to 3.
    EXPECT_EQ(deliveries_.size(), 3u);
    EXPECT_FALSE(dispatcher_.m_stalled);
}

TEST_F(DispatcherTest, HandlerReadingPastItsPayloadFailsAndTheNextPacketArrivesIntact)
{
    Start("seed 1 2 3 4\npacket 152 01020304\npacket 154 0A0B0C0D\n");
    ConnectWorld();
    host_.state = 30;
    // The handler answers Handled but asks for 5 of 4 bytes, so the failure has to come from the
    // dispatcher's own check.
    Handle(152, {kHandled}, 5);
    Handle(154, {kHandled});
    ASSERT_TRUE(WaitAvailable(dispatcher_.World(), 12));
    // Set by hand to tell the outcomes apart: Handled clears the flag and Failed leaves it.
    dispatcher_.m_stalled = true;
    Logger::Instance().SetOutputEnabled(true);
    testing::internal::CaptureStderr();
    dispatcher_.Process(true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Server packet 152: handler read past its 4-byte payload"), std::string::npos) << log;
    ASSERT_EQ(deliveries_.size(), 2u);
    // The oversized read failed as a whole, so not even the four bytes that were there are
    // recorded.
    EXPECT_EQ(deliveries_[0].payload, "");
    // Counted as failed: the flag stays until 154's Handled.
    EXPECT_TRUE(deliveries_[1].stalled);
    EXPECT_EQ(deliveries_[1].opcode, 154);
    EXPECT_EQ(deliveries_[1].payload, "0A0B0C0D");
}

TEST_F(DispatcherTest, OpcodeAbove194ClosesTheConnectionAndTakesTheLostPath)
{
    // No session cipher here: 80 C8 is opcode 200, followed by what would be packet 17.
    Start("send 80C811\n");
    ConnectWorld(false);
    host_.state = 30;
    Handle(17, {kHandled});
    ASSERT_TRUE(WaitAvailable(dispatcher_.World(), 3));
    Logger::Instance().SetOutputEnabled(true);
    testing::internal::CaptureStderr();
    dispatcher_.Process(true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Server packet 200: no such opcode; closing the connection"), std::string::npos) << log;
    EXPECT_TRUE(deliveries_.empty());
    // The socket is gone within the call that met the bad opcode, but the change of state comes
    // only with the next call.
    EXPECT_EQ(dispatcher_.World()->Socket(), nullptr);
    dispatcher_.Process(true);
    EXPECT_EQ(host_.state, 35);
    EXPECT_EQ(dispatcher_.m_disconnectReason, 100);
    EXPECT_TRUE(server_.WaitForLine("world eof"));
}

TEST_F(DispatcherTest, BadLobbyOpcodeReturnsToTheLoginScreen)
{
    // Unciphered FF 00 is opcode 32512.
    Start("", "send FF00\n");
    ConnectLobby(false);
    host_.state = 20;
    // Both bytes are needed for the opcode: without the first one's top bit, 7F 00 is 127 * 256 =
    // 32,512.
    ASSERT_TRUE(WaitAvailable(dispatcher_.Lobby(), 2));
    ASSERT_TRUE(TickUntil([&] { return host_.state != 20; }));
    EXPECT_EQ(host_.state, 10);
    EXPECT_EQ(dispatcher_.m_disconnectReason, 101);
}

TEST_F(DispatcherTest, KeepAliveOnEvery51stCallWithReadOnOrOff)
{
    Start("seed 1 2 3 4\n");
    ConnectWorld();
    ASSERT_TRUE(server_.WaitForLine("world seed 1 2 3 4"));
    host_.state = 30;
    // The markers stand on both sides of calls 51, 102 and 153. Marker 50 is queued after call 50
    // and so goes out ahead of the keep-alive of call 51, while marker 51 follows it.
    const std::vector<int> markers = {50, 51, 101, 102, 152, 153};
    for (int call = 1; call <= 154; ++call) {
        // Reading is switched on and off in turn, so a count tied to reading would put the
        // keep-alives elsewhere.
        dispatcher_.Process(call % 2 == 0);
        for (int m : markers) {
            if (m != call) continue;
            // Create draws from the send cipher, so packets have to be queued in the order they
            // are created for the server to decode them.
            auto p = OutgoingPacket::Create(ClientPacketTable[6], 4, dispatcher_.World()->OutCipher());
            p->WriteU32(uint32_t(m));
            dispatcher_.World()->QueuePacket(p);
        }
    }
    std::vector<std::string> seen;
    ASSERT_TRUE(server_.WaitForLog([&](const auto&) {
        seen = Lines("world recv");
        // Six markers and three keep-alives make nine lines.
        return seen.size() >= 9;
    }));
    char m[64];
    std::vector<std::string> expected;
    for (int marker : markers) {
        std::snprintf(m, sizeof m, "world recv 6 4 %08X", marker);
        expected.push_back(m);
        if ((marker + 1) % 51 == 0) expected.push_back("world recv 96 0");
    }
    EXPECT_EQ(seen, expected);
    // Call 154 is the first after the third keep-alive, 3 * 51 = 153; it also sends the marker
    // queued after call 153.
    EXPECT_EQ(dispatcher_.m_worldKeepAliveTicks, 1u);
}

TEST_F(DispatcherTest, AtMostOneHundredPacketsPerCallAndNoneWhileAScriptRequestWaits)
{
    std::string script = "seed 1 2 3 4\n";
    for (int i = 0; i < 250; ++i) script += "packet 17\n";
    Start(script);
    ConnectWorld();
    host_.state = 30;
    Handle(17, {kHandled});
    ASSERT_TRUE(WaitAvailable(dispatcher_.World(), 250));
    // The packets are already waiting on the socket, so a count of 0 can only be due to the queued
    // request.
    host_.scriptRequestQueued = true;
    dispatcher_.Process(true);
    EXPECT_EQ(deliveries_.size(), 0u);
    host_.scriptRequestQueued = false;
    // The 250 packets go as 100, 100 and 50, and the fourth call finds nothing left.
    const size_t expected[] = {100, 200, 250, 250};
    for (size_t n : expected) {
        dispatcher_.Process(true);
        EXPECT_EQ(deliveries_.size(), n);
    }
}

TEST_F(DispatcherTest, OnlyTheWorldLobbyAndEstablishedAccountCreationStatesServeAConnection)
{
    Start("seed 1 2 3 4\npacket 17\n", "seed 1 2 3 4\npacket 17\n");
    ConnectWorld();
    ConnectLobby();
    Handle(17, {kHandled});
    ASSERT_TRUE(WaitAvailable(dispatcher_.World(), 1));
    ASSERT_TRUE(WaitAvailable(dispatcher_.Lobby(), 1));
    // One packet waits on each connection, so a state that serves a connection would show itself
    // by emptying the queue.
    for (const auto& c : {dispatcher_.World(), dispatcher_.Lobby()}) {
        auto p = OutgoingPacket::Create(ClientPacketTable[6], 4, c->OutCipher());
        p->WriteU32(7);
        c->QueuePacket(p);
    }
    struct Case {
        int32_t state, progress;
    } idle[] = {{0, 0}, {1, 0}, {10, 0}, {23, 0}, {23, 10}, {35, 0}, {36, 0}, {37, 0}, {40, 0}};
    for (const Case& c : idle) {
        SCOPED_TRACE(c.state);
        host_.state = c.state;
        host_.progress = c.progress;
        // Sixty calls are more than the 51 between keep-alives, so one would fall due if these
        // states were counted.
        for (int i = 0; i < 60; ++i) dispatcher_.Process(true);
        EXPECT_TRUE(deliveries_.empty());
        EXPECT_EQ(dispatcher_.World()->QueuedPackets(), 1u);
        EXPECT_EQ(dispatcher_.Lobby()->QueuedPackets(), 1u);
    }
    EXPECT_EQ(dispatcher_.m_worldKeepAliveTicks, 0u);
    EXPECT_EQ(dispatcher_.m_lobbyKeepAliveTicks, 0u);
    EXPECT_TRUE(Lines("world recv").empty());
    EXPECT_TRUE(Lines("lobby recv").empty());
    EXPECT_TRUE(host_.changes.empty());

    host_.state = 23;
    // Progress 30 is what makes state 23 serve the lobby; the cases above tried it with 0 and 10.
    host_.progress = 30;
    dispatcher_.Process(true);
    EXPECT_EQ(deliveries_.size(), 1u);
    EXPECT_EQ(dispatcher_.m_lobbyKeepAliveTicks, 1u);
    EXPECT_EQ(dispatcher_.Lobby()->QueuedPackets(), 0u);
    EXPECT_TRUE(server_.WaitForLine("lobby recv 6 4 00000007"));
    host_.state = 30;
    dispatcher_.Process(true);
    // The lobby's packet was the first delivery, so the second one is the world's, served once the
    // state is 30.
    EXPECT_EQ(deliveries_.size(), 2u);
    EXPECT_TRUE(server_.WaitForLine("world recv 6 4 00000007"));
}

TEST_F(DispatcherTest, ServerCloseInTheWorldMovesTo35WithReason100)
{
    Start("seed 1 2 3 4\nclose\n");
    ConnectWorld();
    host_.state = 30;
    ASSERT_TRUE(TickUntil([&] { return host_.state != 30; }));
    EXPECT_EQ(host_.state, 35);
    EXPECT_EQ(dispatcher_.m_disconnectReason, 100);
    EXPECT_EQ(dispatcher_.World()->Socket(), nullptr);
    // A single entry also shows that the loss was reported once.
    EXPECT_EQ(host_.changes, (std::vector<RecordingDispatcherHost::Change>{{30, 35}}));
}

TEST_F(DispatcherTest, ServerCloseInTheLobbyMovesTo10UnlessALoginStepRuns)
{
    Start("", "seed 1 2 3 4\nclose\n");
    ConnectLobby();
    host_.state = 20;
    host_.loginStep = 3;
    ASSERT_TRUE(TickUntil([&] { return !dispatcher_.Lobby()->IsConnected(); }));
    // The loss has already happened, yet no call reacts while a login step is set. The first call
    // after the step is back at 0 does, so the loss is not forgotten in between.
    for (int i = 0; i < 60; ++i) dispatcher_.Process(true);
    EXPECT_EQ(host_.state, 20);
    EXPECT_EQ(dispatcher_.m_disconnectReason, 0);
    host_.loginStep = 0;
    dispatcher_.Process(true);
    EXPECT_EQ(host_.state, 10);
    EXPECT_EQ(dispatcher_.m_disconnectReason, 101);
}

TEST_F(DispatcherTest, MainStateChangesCloseConnections)
{
    Start("seed 1 2 3 4\n", "seed 1 2 3 4\n");
    // Into 10: the lobby, then the world.
    ConnectWorld();
    ConnectLobby();
    // Waits until the server has accepted both connections, so that it can log the end of each.
    ASSERT_TRUE(server_.WaitForLog([](const auto& l) { return GameServerProcess::Count(l, "lobby accept") == 1 &&
                                                               GameServerProcess::Count(l, "world accept") == 1; }));
    host_.state = 30;
    host_.SetMainState(10);
    EXPECT_EQ(dispatcher_.World()->Socket(), nullptr);
    EXPECT_EQ(dispatcher_.Lobby()->Socket(), nullptr);
    std::vector<std::string> eofs;
    ASSERT_TRUE(server_.WaitForLog([&](const auto& lines) {
        // Each check reads the log from its beginning, so lines found by an earlier check have to
        // be dropped.
        eofs.clear();
        for (const std::string& l : lines)
            if (l.size() > 4 && l.compare(l.size() - 4, 4, " eof") == 0) eofs.push_back(l);
        return eofs.size() == 2;
    }));
    // Both ends saw the close; the lobby was closed first.
    std::sort(eofs.begin(), eofs.end());
    EXPECT_EQ(eofs, (std::vector<std::string>{"lobby eof", "world eof"}));
    // The log lines were sorted and say nothing about order, so the serials, which rise with each
    // close, are compared.
    EXPECT_LT(dispatcher_.Lobby()->CloseSerial(), dispatcher_.World()->CloseSerial());
    EXPECT_NE(dispatcher_.Lobby()->CloseSerial(), 0u);

    // Into 20: the world only.
    ConnectWorld();
    ConnectLobby();
    host_.SetMainState(20);
    EXPECT_EQ(dispatcher_.World()->Socket(), nullptr);
    EXPECT_TRUE(dispatcher_.Lobby()->IsConnected());
    EXPECT_EQ(dispatcher_.GetConnectedConnection(), dispatcher_.Lobby());

    // Into 30 from 10 sets the pending first update and closes the lobby.
    host_.state = 10;
    // The state was written directly, which tells no module and closes nothing. The flag is
    // cleared so that finding it true can only come from the change to 30.
    dispatcher_.m_initialWorldUpdatePending = false;
    ConnectWorld();
    host_.SetMainState(30);
    EXPECT_TRUE(dispatcher_.m_initialWorldUpdatePending);
    EXPECT_EQ(dispatcher_.Lobby()->Socket(), nullptr);
    EXPECT_EQ(dispatcher_.GetConnectedConnection(), dispatcher_.World());

    // Into 30 from 35 drops the retired socket and leaves the flag.
    host_.SetMainState(35);
    // Retiring and then connecting again leaves the connection with two sockets, the old one
    // parked and a new one in use; the change to 30 must drop only the old one.
    dispatcher_.World()->RetireSocket();
    ConnectWorld();
    ASSERT_NE(dispatcher_.World()->RetiredSocket(), nullptr);
    dispatcher_.m_initialWorldUpdatePending = false;
    host_.SetMainState(30);
    EXPECT_EQ(dispatcher_.World()->RetiredSocket(), nullptr);
    EXPECT_FALSE(dispatcher_.m_initialWorldUpdatePending);
    EXPECT_TRUE(dispatcher_.World()->IsConnected());
}

TEST_F(DispatcherTest, DispatchRecordsComeFromThePoolAndReturnToIt)
{
    Start("seed 1 2 3 4\npacket 152 01020304\n");
    ConnectWorld();
    host_.state = 30;
    // Stays at -1 until the handler has run, which is what the ticks wait for.
    int32_t live = -1;
    int32_t recordOpcode = -1;
    ServerPacketTable[152].m_handler = [&](PacketT&, int, IsaacRandom*) -> const PacketHandlerResult& {
        // Counted during the call, when the record of the packet being dispatched must be the only
        // one alive. Pooled and heap records are added up, so it does not matter which kind it is.
        live = IncomingPacketPool::PooledLive() + int32_t(IncomingPacketPool::HeapLive());
        auto probe = IncomingPacket::Create(ServerPacketTable[152], 4);
        recordOpcode = probe->m_opcode;
        EXPECT_EQ(probe->m_buffer.Data()[0], 152);
        // A size of 4 falls into the smallest class, 20 bytes.
        EXPECT_EQ(probe->m_buffer.Size(), 20u);
        return PacketHandlerResult::Handled;
    };
    ASSERT_TRUE(TickUntil([&] { return live != -1; }));
    EXPECT_EQ(live, 1);
    EXPECT_EQ(recordOpcode, 152);
    // Both the dispatcher's record and the probe must be released once the tick is over.
    EXPECT_EQ(IncomingPacketPool::PooledLive() + IncomingPacketPool::HeapLive(), 0);
}

}  // namespace
}  // namespace mrv
