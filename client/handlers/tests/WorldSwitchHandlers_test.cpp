// The world switch 141 and the ignored packets 187 and 192 through the registered handlers:
// hand-computed bytes from the loopback game server through the dispatcher, and on the
// handlers themselves over a recording server selection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"

namespace mrv {
namespace {

// All methods write to one list of calls, so a test can check their order across methods as well
// as the values last passed.
struct RecordingSelection final : IWorldSelection {
    void SavePreviousWorld() override { calls.push_back("save"); }
    // Answers true every time, so the handler never meets a refused server here.
    bool SetWorldServer(int32_t n, const std::string& h, uint16_t p, uint16_t s) override
    {
        calls.push_back("set");
        node = n;
        host = h;
        port = p;
        securePort = s;
        return true;
    }
    void SetFallbackToPreviousWorld(bool f) override
    {
        calls.push_back("fallback");
        fallback = f;
    }
    void SetLobbyServer(const std::string&, int32_t, uint16_t, uint16_t) override { calls.push_back("lobby"); }
    // Reads nothing from the packet, so its position stays where the caller left it.
    bool ReceiveListFragment(PacketT&, int32_t) override
    {
        calls.push_back("fragment");
        return true;
    }

    std::vector<std::string> calls;
    int32_t node = -1;
    // Differs from the empty string on purpose: the first payload below has an empty host, and
    // only a real write can turn this into one.
    std::string host = "unset";
    uint16_t port = 0;
    uint16_t securePort = 0;
    bool fallback = false;
};

// Counts what it is told.
struct CountingModule final : IClientModule {
    void OnMainStateChange(int32_t oldState, int32_t newState) override { told.push_back({oldState, newState}); }
    std::vector<std::pair<int32_t, int32_t>> told;
};

class WorldSwitchHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.worldSelection = &selection;
        context.host = &host;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        // Two modules, so that a change reported to just one of them would show.
        host.modules = {&first, &second};
        // The switch moves the client from this state to 37, which is the change the modules are
        // told of.
        host.state = 30;
    }
    void TearDown() override
    {
        dispatcher.reset();
        InstallServerHandlers(nullptr);
    }

    const PacketHandlerResult& Run(int32_t opcode, const std::string& hex)
    {
        PacketT in;
        const PacketHandlerResult& result = test::RunServerHandler(opcode, hex, in);
        // Saved because the packet is gone when Run returns; the tests use it to see how many
        // bytes the handler read.
        endPosition = in.position;
        return result;
    }

    RecordingSelection selection;
    test::RecordingDispatcherHost host;
    CountingModule first;
    CountingModule second;
    HandlerContext context;
    std::unique_ptr<PacketDispatcher> dispatcher;
    uint64_t endPosition = 0;
};

TEST_F(WorldSwitchHandlersTest, HostLengthPlacesThePortsAndTheFallbackByte)
{
    struct Case {
        const char* hex;
        int32_t node;
        const char* host;
        uint16_t port, securePort;
        bool fallback;
        // Two bytes of node, the host with its 0 byte, two ports of two bytes and the fallback
        // byte: 2 + 0 + 1 + 4 + 1 = 8 for the empty host, and 10 for a host of two bytes.
        uint64_t end;
    } cases[] = {
        // Empty host: ports at bytes 3-4 and 5-6, fallback at 7.
        {"0102 00 A1B2 C3D4 01", 0x102, "", 0xA1B2, 0xC3D4, true, 8},
        // Two characters: ports at 5-6 and 7-8; a fallback byte other than 1 clears the flag.
        {"FFFF 6162 00 0050 01BB 02", 0xFFFF, "ab", 80, 443, false, 10},
        // Code page 1252: E9 is U+00E9, 80 the euro sign.
        {"0007 E980 00 1234 5678 00", 7, "\xC3\xA9\xE2\x82\xAC", 0x1234, 0x5678, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        // Starts from the opposite of the expected value, so the check passes only if the handler
        // really wrote the flag.
        selection.fallback = !c.fallback;
        ASSERT_EQ(&Run(141, c.hex), &HandlerStatus::Handled);
        EXPECT_EQ(selection.node, c.node);
        EXPECT_EQ(selection.host, c.host);
        EXPECT_EQ(selection.port, c.port);
        EXPECT_EQ(selection.securePort, c.securePort);
        EXPECT_EQ(selection.fallback, c.fallback);
        EXPECT_EQ(endPosition, c.end);
    }
    // Three payloads with three calls each; a repeated or additional call would alter the sum.
    EXPECT_EQ(selection.calls.size(), 9u);
    EXPECT_EQ((std::vector<std::string>(selection.calls.begin(), selection.calls.begin() + 3)),
              (std::vector<std::string>{"fallback", "save", "set"}))
        << "the current world is saved before it is overwritten";
}

// The first switch has node 3 and an empty host, the second node 4 and the host 6869, which is
// "hi". The different nodes let the test tell which of the two has been handled.
TEST_F(WorldSwitchHandlersTest, OverLoopbackTheSwitchTellsEveryModuleLastFirstAndAgainInStateThirtySevenNobody)
{
    test::GameServerProcess server;
    ASSERT_TRUE(server.Start("packet 141 0003 00 9C41 9C42 01\n"
                             "packet 141 0004 6869 00 9C43 9C44 00\n"));
    std::shared_ptr<ServerConnection> world = dispatcher->World();
    world->Connect("127.0.0.1", server.WorldPort());
    // Gives up after 4000 sleeps of 500 microseconds, about two seconds, so a connection that
    // never completes fails the next check instead of hanging the test.
    for (int i = 0; i < 4000 && world->IsConnecting(); ++i) usleep(500);
    ASSERT_TRUE(world->IsConnected());
    // The dispatcher reads the world connection in state 30; the second switch arrives while
    // the state is 37, so the test reads it directly.
    for (int i = 0; i < 8000 && host.state != 37; ++i) {
        dispatcher->Process(true);
        usleep(500);
    }
    // Stops here if the first switch did not arrive, since the direct reads below are meant for a
    // client already in state 37.
    ASSERT_EQ(host.state, 37);
    // The first switch left node at 3, so 4 can only come from the second packet.
    for (int i = 0; i < 8000 && selection.node != 4; ++i) {
        dispatcher->ReadPacket(world);
        usleep(500);
    }
    EXPECT_EQ(selection.node, 4);
    EXPECT_EQ(selection.host, "hi");
    EXPECT_EQ(selection.port, 0x9C43);
    EXPECT_FALSE(selection.fallback);
    // Two switches but one change: the second found the state already at 37, so neither the host
    // nor the modules were told again.
    EXPECT_EQ(host.changes, (std::vector<test::RecordingDispatcherHost::Change>{{30, 37}}));
    EXPECT_EQ(second.told, (std::vector<std::pair<int32_t, int32_t>>{{30, 37}}));
    EXPECT_EQ(first.told, second.told);
}

// Each payload breaks off at a different field, from no bytes at all up to a missing fallback
// byte.
TEST_F(WorldSwitchHandlersTest, AHostWithoutTerminatorOrAPayloadEndingEarlyIsFailedAndChangesNothing)
{
    const char* cases[] = {
        "",
        "01",
        "0102 6162",             // no terminator
        "0102 00 A1B2 C3D4",     // ends before the fallback byte
        "0102 6162 00 A1B2",     // ends before the secure port
    };
    for (const char* hex : cases) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(&Run(141, hex), &HandlerStatus::Failed);
    }
    // Not even the fallback call, the first one of a good switch, has been made. The handler
    // therefore has to read the whole payload before it touches the selection, or a cut packet
    // would leave a half-changed server.
    EXPECT_TRUE(selection.calls.empty());
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(host.state, 30);
}

TEST_F(WorldSwitchHandlersTest, IgnoredPacketsChangeNothingWhateverTheirPayload)
{
    // Run overwrites endPosition each time, so the 0 expected below is measured anew for every
    // payload.
    for (const char* hex : {"", "00", "0102030405060708090A", "FFFF"}) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(&Run(187, hex), &HandlerStatus::Handled);
        EXPECT_EQ(endPosition, 0u) << "187 reads nothing";
    }
    EXPECT_EQ(&Run(192, "ABCD"), &HandlerStatus::Handled);
    // Unlike 187, this packet is consumed although it has no effect: both of its bytes are read.
    EXPECT_EQ(endPosition, 2u);
    EXPECT_EQ(&Run(192, "AB"), &HandlerStatus::Failed) << "the fixed size is 2: a shorter payload is cut";
    // 192 has a fixed count in the table, while 187 and 141 carry markers for a variable size;
    // this is why a short payload fails for 192 and any length suits 187.
    EXPECT_EQ(ServerPacketTable[192].m_size, 2);
    EXPECT_EQ(ServerPacketTable[187].m_size, VarShort);
    EXPECT_EQ(ServerPacketTable[141].m_size, VarByte);
    EXPECT_TRUE(selection.calls.empty());
    EXPECT_TRUE(host.changes.empty());
    EXPECT_TRUE(first.told.empty());
}

}  // namespace
}  // namespace mrv
