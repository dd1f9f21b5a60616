// The resource panels: the size text, the memory panel that is never drawn, the disk-cache panel
// without a store, and the connection status panel over the dispatcher's two connections, each
// connected to a loopback listener of the test's own or not: a connected socket shows its byte
// counts, any other socket its state, and the lobby line goes once the world is connected. Over
// the loopback game server the game line counts what the server logged and shows the measured
// ping; the login's waiting line shows only with a count and a text.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/dev/overlays/ResourceDisplays.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "core/tests/TestTools.h"
#include "net/socket/TcpSocket.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// A listening socket on a free loopback port; the kernel completes connections to it.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

class ConnectionStatusDisplayTest : public ::testing::Test {
protected:
    // The lines without the ping the sockets may have measured meanwhile (tested below).
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines = ConnectionStatusDisplay(nullptr, &dispatcher).Lines();
        for (std::string& line : lines) {
            const size_t at = line.find(" Ping: ");
            if (at != std::string::npos) line.erase(at);
        }
        return lines;
    }
    static std::vector<std::string> Data(std::vector<std::string> lines) {
        lines.insert(lines.begin(), "Data : Disconnected");
        return lines;
    }
    test::RecordingDispatcherHost host;
    PacketDispatcher dispatcher{host};
    Listener world, lobby;
};

TEST_F(ConnectionStatusDisplayTest, EachLineShowsTheStateItsSocketIsIn) {
    ASSERT_NE(world.Port(), 0);
    ASSERT_NE(lobby.Port(), 0);
    using Lines_t = std::vector<std::string>;
    // No socket yet on either.
    EXPECT_EQ(Lines(), Data(Lines_t{"Game : Disconnected", "Lobby : Disconnected"}));
    EXPECT_EQ(ConnectionStatusDisplay(nullptr, nullptr).Lines(), Data(Lines_t{"Game : Disconnected", "Lobby : Disconnected"}));

    dispatcher.Lobby()->Connect("127.0.0.1", lobby.Port());
    ASSERT_TRUE(dispatcher.Lobby()->IsConnected());
    EXPECT_EQ(Lines(), Data(Lines_t{"Game : Disconnected", "Lobby : Sent: 0 bytes Rec: 0 bytes"}));

    // Counts as the connection keeps them.
    dispatcher.World()->Connect("127.0.0.1", world.Port());
    ASSERT_TRUE(dispatcher.World()->IsConnected());
    dispatcher.World()->m_bytesReceived = 1536;
    EXPECT_EQ(Lines(), Data(Lines_t{"Game : Sent: 0 bytes Rec: 1.500KB"}));

    // A socket that was closed under the connection reads as disconnected.
    dispatcher.World()->Socket()->Close();
    ASSERT_FALSE(dispatcher.World()->IsConnected());
    EXPECT_EQ(Lines(), Data(Lines_t{"Game : Disconnected", "Lobby : Sent: 0 bytes Rec: 0 bytes"}));
    dispatcher.World()->Close();
    dispatcher.Lobby()->Close();
    EXPECT_EQ(Lines(), Data(Lines_t{"Game : Disconnected", "Lobby : Disconnected"}));
}

// Records the lines a panel draws with their colours.
template <typename Panel>
struct Recording final : Panel {
    using Panel::Panel;
    void DrawTextLine(const std::string& text, int32_t, int32_t, uint32_t colour, uint32_t) override {
        drawn.push_back(text + " " + Hex(colour));
    }
    static std::string Hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }
    std::vector<std::string> drawn;
};

TEST(ResourceDisplays, SizeTexts) {
    // Hand-computed: 1025 / 1024 = 1.00098; 1048577 / 1048576 = 1.000001; 2^40 / 2^20 = 2^20.
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"},           {1024, "1024 bytes"},          {1025, "1.001KB"},
                 {1536, "1.500KB"},        {1048576, "1024.000KB"},       {1048577, "1.000MB"},
                 {5767168, "5.500MB"},     {uint64_t(1) << 40, "1048576.000MB"}};
    for (const auto& c : cases) EXPECT_EQ(DebugSizeText(c.bytes), c.text) << c.bytes;
}

TEST(ResourceDisplays, PanelsWithoutSources) {
    MemoryUsageDisplay memory(nullptr);
    EXPECT_EQ(memory.m_id, 8);
    EXPECT_TRUE(memory.m_visible);
    EXPECT_FALSE(memory.HasData(1));  // skipped every frame: never drawn
    Recording<DiskCacheDisplay> disk(nullptr, ContentSources{});
    EXPECT_EQ(disk.m_id, 10);
    EXPECT_TRUE(disk.HasData(1));
    disk.DrawContents(100, 100);
    EXPECT_EQ(disk.drawn, std::vector<std::string>{"Disk Cache Not Available FF0000FF"});
    // Ticks sample nothing without a store.
    for (int i = 0; i < 25; ++i) disk.Tick(uint64_t(1000 + i));
    EXPECT_EQ(disk.m_history.Size(), 0u);
    Recording<ConnectionStatusDisplay> connection(nullptr, nullptr);
    EXPECT_EQ(connection.m_id, 19);
    EXPECT_FALSE(connection.m_visible);
    connection.DrawContents(100, 100);
    EXPECT_EQ(connection.drawn, (std::vector<std::string>{"Data : Disconnected FFFF00FF", "Game : Disconnected FFFF00FF",
                                                          "Lobby : Disconnected FFFF00FF"}));
}

TEST(ResourceDisplays, RampColoursOfTheCacheSizeAndThePing) {
    // A cache of 5,120 MB is full green; a 500 ms ping's colour as the game line writes it.
    EXPECT_EQ(DebugColourRamp(5120, 0, 5120) | 0xFFu, 0x00FF40FFu);
    EXPECT_EQ(DebugColourRamp(500, 1000, 0) | 0x010000FFu, 0xFFFE40FFu);
}

// The colour a ping takes, from the test script's ramp, with the line's red-byte floor.
uint32_t ExpectedPingColour(int32_t ping) {
    const std::string word = test::Trimmed(test::RunCommand(std::string("python3 ") + MRV_OVERLAY_EXPECTED +
                                                            " rampof " + std::to_string(ping) + " 1000 0"));
    return uint32_t(std::stoul(word, nullptr, 16)) | 0x010000FFu;
}

TEST(ResourceDisplays, ThePingTextOnlyWithAMeasuredPing) {
    // Hand-computed: 500 of 1000..0 is t = 127, red 255 and green 254; 0 is full green, its red
    // byte 1 (%X drops the leading zero).
    const struct {
        int32_t ping;
        const char* text;
    } cases[] = {{-1, ""},
                 {500, " Ping: <colour=FFFE40FF>500ms"},
                 {0, " Ping: <colour=1FF40FF>0ms"},
                 {1000, " Ping: <colour=FF0040FF>1000ms"}};
    for (const auto& c : cases) EXPECT_EQ(ConnectionStatusDisplay::PingText(c.ping), c.text) << c.ping;
    EXPECT_EQ(ExpectedPingColour(500), 0xFFFE40FFu);
}

// The login host's dispatcher and login module, connected to the loopback game server.
class ConnectionPanelServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server answers with packet 10, two bytes long in its table: three bytes on the wire.
        ASSERT_TRUE(server.Start("packet 10 ABCD\n")) << "game server";
        host.Create();
        host.dispatcher->World()->Connect("127.0.0.1", server.WorldPort());
        ASSERT_TRUE(host.dispatcher->World()->IsConnected());
    }
    ConnectionStatusDisplay Panel() {
        return ConnectionStatusDisplay(nullptr, host.dispatcher.get(), ContentSources{},
                                       [this] { return host.login.get(); });
    }
    // The bytes of the client's stream the server logged before any seed.
    size_t LoggedClientBytes() const { return test::GameServerProcess::RawHex(server.LogLines(), "world").size() / 2; }

    test::GameServerProcess server;
    test::TestLoginHost host{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(ConnectionPanelServerTest, TheGameLineCountsWhatTheServerLoggedAndShowsTheMeasuredPing) {
    const std::shared_ptr<ServerConnection>& world = host.dispatcher->World();
    const PacketDescriptor descriptor{7, 4};
    const std::shared_ptr<OutgoingPacket> packet = OutgoingPacket::Create(descriptor, descriptor.m_size, nullptr);
    packet->WriteU32(0x0A0B0C0Du);
    world->QueuePacket(packet);
    ASSERT_TRUE(world->FlushSendQueue());
    ASSERT_TRUE(server.WaitForLog([&](const std::vector<std::string>&) { return LoggedClientBytes() == 5; }))
        << "the server logs the five bytes";
    ASSERT_TRUE(server.WaitForLine("world sent 10 2"));
    ASSERT_TRUE(test::PollUntil([&] {
        host.dispatcher->ReadPacket(world);
        return world->m_bytesReceived == 3;
    })) << world->m_bytesReceived;

    // The ping service answers on its own threads; until then the line carries no ping.
    const bool measured = test::PollUntil([&] { return world->Socket()->GetPing() != -1; }, 5000);
    const int32_t ping = world->Socket()->GetPing();
    std::string expected = "Game : Sent: 5 bytes Rec: 3 bytes";
    if (ping != -1) {
        char text[64];
        std::snprintf(text, sizeof text, " Ping: <colour=%X>%dms", ExpectedPingColour(ping), ping);
        expected += text;
    }
    EXPECT_EQ(Panel().Lines(), (std::vector<std::string>{"Data : Disconnected", expected}));
    if (!measured) GTEST_SKIP() << "no ICMP echo answer from 127.0.0.1 (net.ipv4.ping_group_range)";
}

TEST_F(ConnectionPanelServerTest, TheWaitingLineOnlyWithACountAndAText) {
    host.archives.delays[42] = 30;
    const std::string game = "Game : Sent: 0 bytes Rec: 0 bytes";
    auto Drawn = [&] {
        Recording<ConnectionStatusDisplay> panel(nullptr, host.dispatcher.get(), ContentSources{},
                                                 [this] { return host.login.get(); });
        panel.DrawContents(100, 100);
        // The game line without the ping the socket may have measured meanwhile.
        for (std::string& line : panel.drawn) {
            const size_t at = line.find(" Ping: ");
            if (at != std::string::npos) line.erase(at, line.rfind(' ') - at);
        }
        return panel.drawn;
    };
    // No archive waited for.
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Data : Disconnected FFFF00FF", game + " 40FF40FF"}));
    // One waited for, without a name: a count but no text.
    bool ready = true;
    host.login->CheckArchiveReady(42, ready);
    ASSERT_FALSE(ready);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Data : Disconnected FFFF00FF", game + " 40FF40FF"}));
    // With its name, in red below the data line.
    host.archives.names[42] = "archive 42";
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Data : Disconnected FFFF00FF", "WAITING: archive 42 FF0000FF",
                                                 game + " 40FF40FF"}));
    // Without a login module there is no waiting line.
    Recording<ConnectionStatusDisplay> alone(nullptr, host.dispatcher.get());
    alone.DrawContents(100, 100);
    EXPECT_EQ(alone.drawn.size(), 2u);
}

}  // namespace
}  // namespace mrv
