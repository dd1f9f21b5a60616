// The connection status panel over the dispatcher's two connections, each connected to a
// loopback listener of the test's own or not: a connected socket shows its byte counts, any
// other socket its state, and the lobby line goes once the world is connected.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/app/ConnectionStatusDisplay.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/DispatcherTestSupport.h"

namespace mrv {
namespace {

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
    std::vector<std::string> Lines() const { return ConnectionStatusDisplay(nullptr, &dispatcher).Lines(); }
    test::RecordingDispatcherHost host;
    PacketDispatcher dispatcher{host};
    Listener world, lobby;
};

TEST_F(ConnectionStatusDisplayTest, EachLineShowsTheStateItsSocketIsIn) {
    ASSERT_NE(world.Port(), 0);
    ASSERT_NE(lobby.Port(), 0);
    using Lines_t = std::vector<std::string>;
    // No socket yet on either.
    EXPECT_EQ(Lines(), (Lines_t{"Game : Disconnected", "Lobby : Disconnected"}));
    EXPECT_EQ(ConnectionStatusDisplay(nullptr, nullptr).Lines(), (Lines_t{"Game : Disconnected", "Lobby : Disconnected"}));

    dispatcher.Lobby()->Connect("127.0.0.1", lobby.Port());
    ASSERT_TRUE(dispatcher.Lobby()->IsConnected());
    EXPECT_EQ(Lines(), (Lines_t{"Game : Disconnected", "Lobby : Sent: 0 bytes Rec: 0 bytes"}));

    // Counts as the connection keeps them.
    dispatcher.World()->Connect("127.0.0.1", world.Port());
    ASSERT_TRUE(dispatcher.World()->IsConnected());
    dispatcher.World()->m_bytesReceived = 1536;
    EXPECT_EQ(Lines(), (Lines_t{"Game : Sent: 0 bytes Rec: 1.500KB"}));

    // A socket that was closed under the connection reads as disconnected.
    dispatcher.World()->Socket()->Close();
    ASSERT_FALSE(dispatcher.World()->IsConnected());
    EXPECT_EQ(Lines(), (Lines_t{"Game : Disconnected", "Lobby : Sent: 0 bytes Rec: 0 bytes"}));
    dispatcher.World()->Close();
    dispatcher.Lobby()->Close();
    EXPECT_EQ(Lines(), (Lines_t{"Game : Disconnected", "Lobby : Disconnected"}));
}

}  // namespace
}  // namespace mrv
