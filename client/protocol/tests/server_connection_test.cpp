// ServerConnection against the loopback game server over real sockets: flushing (also into a
// connection the peer reset), closing, the send queue and its nodes, retiring a socket, the
// counters and the session ciphers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GameServerProcess.h"
#include "client/protocol/ServerConnection.h"
#include "net/socket/SocketEndpoint.h"
#include "net/tests/LoopbackListener.h"

namespace mrv {
namespace {

using test::GameServerProcess;

// Runs a ServerConnection over loopback TCP, mostly against a scripted server process, and judges
// it by what the server received. Packets built by the two helpers enter the send queue, a flush
// or a close pushes them to the socket, and the tests then wait for the server's log to show the
// bytes in hex. A keep-alive is the single byte 60 and a word is 06 followed by four bytes, which
// makes the expected strings easy to add up. The stalled-peer tests use in-process listeners
// instead, to control when the peer reads or answers.
std::shared_ptr<OutgoingPacket> KeepAlive() { return OutgoingPacket::Create(KeepAlivePacket, 0, nullptr); }

// Five bytes on the wire: opcode 6, then the value with its high byte first. Word(7) arrives as
// 0600000007, so distinct values let a test check both order and loss.
std::shared_ptr<OutgoingPacket> Word(uint32_t value)
{
    auto p = OutgoingPacket::Create(ClientPacketTable[6], 4, nullptr);
    p->WriteU32(value);
    return p;
}

// Each test gets its own server process and connection. Members are destroyed in reverse order, so
// the connection goes before the server it talks to. A failed start in SetUp keeps the test body
// from running.
class ServerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Start("")); }

    void ConnectWorld()
    {
        connection_.Connect("127.0.0.1", server_.WorldPort());
        ASSERT_TRUE(connection_.IsConnected());
        // The kernel can complete a connection before the server program accepts it, so waiting
        // for the log line makes sure the session exists on the server's side too.
        ASSERT_TRUE(server_.WaitForLine("world accept"));
    }

    std::string Raw() { return GameServerProcess::RawHex(server_.LogLines(), "world"); }

    // Compares everything received so far, not just the end, so earlier stray bytes prevent a
    // match. It polls because TCP may deliver the bytes in pieces, and it returns at the first
    // match, so bytes that come later go unnoticed.
    bool WaitRaw(const std::string& hex)
    {
        return server_.WaitForLog([&](const auto& lines) { return GameServerProcess::RawHex(lines, "world") == hex; });
    }

    GameServerProcess server_;
    ServerConnection connection_;
};

TEST_F(ServerConnectionTest, FlushNeedsASocketButNotAQueue)
{
    EXPECT_FALSE(connection_.FlushSendQueue());
    connection_.QueuePacket(KeepAlive());
    EXPECT_FALSE(connection_.FlushSendQueue());
    EXPECT_EQ(connection_.QueuedPackets(), 1u);
    // ConnectWorld keeps queued packets, so without this the flush below would send the keep-alive
    // and BytesSent would be 1. With the queue empty, a connected flush succeeds and writes
    // nothing.
    connection_.ClearSendQueue();
    ConnectWorld();
    EXPECT_TRUE(connection_.FlushSendQueue());
    EXPECT_EQ(connection_.BytesSent(), 0);
}

TEST(ServerConnectionReset, AFlushThePeerResetIsAFailedFlush)
{
    GameServerProcess server;
    ASSERT_TRUE(server.Start("reset\n"));
    ServerConnection connection;
    connection.Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(connection.IsConnected());
    ASSERT_TRUE(server.WaitForLine("world reset"));
    // The log line says the server has reset the connection; the pause lets the reset reach this
    // end before the flush tries to write.
    usleep(20000);
    connection.QueuePacket(KeepAlive());
    EXPECT_FALSE(connection.FlushSendQueue());
    EXPECT_FALSE(connection.IsConnected());
}

TEST_F(ServerConnectionTest, CloseRightAfterQueueingDeliversTheBytesThenEndOfStream)
{
    ConnectWorld();
    connection_.QueuePacket(Word(0x12345678));
    connection_.QueuePacket(KeepAlive());
    EXPECT_EQ(connection_.QueuedBytes(), 6);
    // No flush comes before this, so Close itself has to send the six queued bytes (five for the
    // word, one for the keep-alive). It then drops the socket and sets the counters back to zero.
    connection_.Close();
    EXPECT_EQ(connection_.Socket(), nullptr);
    EXPECT_EQ(connection_.QueuedBytes(), 0);
    EXPECT_EQ(connection_.BytesSent(), 0);
    EXPECT_EQ(connection_.m_bytesReceived, 0);
    // End of stream follows all data in TCP, so once it is logged the received bytes are complete
    // and can be compared without polling.
    ASSERT_TRUE(server_.WaitForLine("world eof"));
    const auto lines = server_.LogLines();
    EXPECT_EQ(GameServerProcess::RawHex(lines, "world"), "061234567860");
    // Nothing arrives after the end of stream.
    EXPECT_EQ(lines.back(), "world eof");
}

TEST_F(ServerConnectionTest, AnEmptyPacketLeavesTheQueueWithoutAWrite)
{
    ConnectWorld();
    auto empty = KeepAlive();
    // The buffer position marks how much has been written, so zero turns the keep-alive into a
    // packet of no bytes. It must still leave the queue, or the word behind it would never be
    // sent.
    empty->Buffer().position = 0;
    connection_.QueuePacket(empty);
    connection_.QueuePacket(Word(7));
    EXPECT_EQ(connection_.QueuedBytes(), 5);
    EXPECT_TRUE(connection_.FlushSendQueue());
    EXPECT_EQ(connection_.QueuedPackets(), 0u);
    EXPECT_EQ(connection_.QueuedBytes(), 0);
    EXPECT_EQ(connection_.BytesSent(), 5);
    EXPECT_TRUE(WaitRaw("0600000007"));
}

TEST_F(ServerConnectionTest, AnAttemptThatFailsAtOnceLeavesNoSocket)
{
    // A port nobody listens on: bound, then closed.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel for a free one, which getsockname reads back in network byte
    // order. As the socket never listens, a connect to that port is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    connection_.QueuePacket(KeepAlive());
    connection_.Connect("127.0.0.1", ntohs(address.sin_port));
    EXPECT_EQ(connection_.Socket(), nullptr);
    EXPECT_FALSE(connection_.IsConnected());
    EXPECT_FALSE(connection_.IsConnecting());
    // The failed socket was closed like any other: the queue went with it.
    EXPECT_EQ(connection_.QueuedPackets(), 0u);
    EXPECT_EQ(connection_.QueuedBytes(), 0);
}

TEST_F(ServerConnectionTest, ConnectKeepsQueuedPacketsForTheNewSocket)
{
    connection_.QueuePacket(Word(0xA0B0C0D0));
    const uint32_t key[4] = {1, 2, 3, 4};
    // Ciphers belong to a session and the queue does not: Connect discards the ciphers installed
    // here but keeps the word queued above.
    connection_.InstallSessionCiphers(key);
    ConnectWorld();
    EXPECT_EQ(connection_.OutCipher(), nullptr);
    EXPECT_EQ(connection_.InCipher(), nullptr);
    EXPECT_EQ(connection_.QueuedPackets(), 1u);
    EXPECT_TRUE(connection_.FlushSendQueue());
    EXPECT_TRUE(WaitRaw("06A0B0C0D0"));
}

TEST_F(ServerConnectionTest, ClearSendQueueDropsEverything)
{
    ConnectWorld();
    for (int i = 0; i < 20; ++i) connection_.QueuePacket(Word(uint32_t(i)));
    EXPECT_EQ(connection_.QueuedBytes(), 100);
    connection_.ClearSendQueue();
    EXPECT_EQ(connection_.QueuedBytes(), 0);
    EXPECT_EQ(connection_.QueuedPackets(), 0u);
    EXPECT_EQ(connection_.HeapNodesInUse(), 0);
    connection_.QueuePacket(KeepAlive());
    EXPECT_TRUE(connection_.FlushSendQueue());
    // The log holds only the keep-alive, so none of the twenty cleared words reached the socket
    // and the queue still works after being cleared.
    EXPECT_TRUE(WaitRaw("60"));
}

TEST_F(ServerConnectionTest, QueueNodesBeyondSixteenComeFromTheHeapAndFreedOnesAreReused)
{
    ConnectWorld();
    // The first sixteen packets take the nodes built into the connection and the seventeenth needs
    // one from the heap. Flushing gives both kinds back, so the next sixteen fit again without the
    // heap.
    for (int i = 0; i < 17; ++i) connection_.QueuePacket(KeepAlive());
    EXPECT_EQ(connection_.InlineNodesTaken(), 16);
    EXPECT_EQ(connection_.HeapNodesInUse(), 1);
    EXPECT_TRUE(connection_.FlushSendQueue());
    EXPECT_EQ(connection_.HeapNodesInUse(), 0);
    EXPECT_EQ(connection_.BytesSent(), 17);
    for (int i = 0; i < 16; ++i) connection_.QueuePacket(KeepAlive());
    EXPECT_EQ(connection_.InlineNodesTaken(), 16);
    EXPECT_EQ(connection_.HeapNodesInUse(), 0);
    connection_.QueuePacket(KeepAlive());
    EXPECT_EQ(connection_.HeapNodesInUse(), 1);
    EXPECT_TRUE(connection_.FlushSendQueue());
    std::string expected;
    // The two rounds send 17 and then 16 + 1 keep-alives, 34 bytes of 60 in all.
    for (int i = 0; i < 34; ++i) expected += "60";
    EXPECT_TRUE(WaitRaw(expected));
}

TEST_F(ServerConnectionTest, ARetiredSocketKeepsItsSessionOpen)
{
    ConnectWorld();
    // Retiring moves the live socket aside without closing it. Socket() becomes null, so the Close
    // below has nothing to act on and the server must see no end of stream within the half second
    // allowed.
    connection_.RetireSocket();
    EXPECT_EQ(connection_.Socket(), nullptr);
    ASSERT_NE(connection_.RetiredSocket(), nullptr);
    EXPECT_EQ(connection_.RetiredSocket()->GetState(), TcpSocket::kConnected);
    connection_.Close();
    EXPECT_FALSE(server_.WaitForLine("world eof", 500));
    // A second session beside the parked one.
    connection_.Connect("127.0.0.1", server_.WorldPort());
    // The first session already logged an accept, so the test counts two of them instead of
    // waiting for the line to appear.
    EXPECT_TRUE(server_.WaitForLog([](const auto& l) { return GameServerProcess::Count(l, "world accept") == 2; }));
    // The second session is still open here, so the end of stream the server logs next can only
    // come from the parked socket.
    connection_.ReleaseRetiredSocket();
    EXPECT_TRUE(server_.WaitForLine("world eof"));
    // Retiring without a socket changes nothing.
    ServerConnection idle;
    idle.RetireSocket();
    EXPECT_EQ(idle.RetiredSocket(), nullptr);
}

TEST_F(ServerConnectionTest, CloseStartsTheNextSessionAtAnOpcode)
{
    ConnectWorld();
    // Sets the fields as if a session had broken off in the middle of packet 200. Close must clear
    // them, or the first byte of the next session would not be taken as an opcode.
    connection_.m_needOpcodeByte = false;
    connection_.m_currentOpcode = 200;
    connection_.m_packetReady = true;
    connection_.m_bytesReceived = 12;
    connection_.Close();
    EXPECT_TRUE(connection_.m_needOpcodeByte);
    EXPECT_EQ(connection_.m_currentOpcode, -1);
    EXPECT_FALSE(connection_.m_packetReady);
    EXPECT_EQ(connection_.m_bytesReceived, 0);
}

TEST(ServerConnectionInbound, TheInboundBufferHoldsTheLargestLegalPacket)
{
    ServerConnection connection;
    // Two bytes for the longest opcode plus 65535, the largest length a 16-bit size field can
    // state.
    EXPECT_EQ(connection.Inbound().Size(), 2u + 65535u);
    EXPECT_EQ(connection.GetAvailableBytes(), 0u);
    EXPECT_EQ(connection.m_currentOpcode, -1);
    EXPECT_EQ(connection.m_currentLength, -1);
    EXPECT_TRUE(connection.m_needOpcodeByte);
}

TEST_F(ServerConnectionTest, ReadsWhatTheServerSends)
{
    GameServerProcess scripted;
    // The script sends five bytes, pauses, then sends two more, so the reads below meet a full, a
    // short and an offset read. This server replaces the fixture's own, which takes no script.
    ASSERT_TRUE(scripted.Start("send 0102030405\nwait 200\nsend 0607\n"));
    connection_.Connect("127.0.0.1", scripted.WorldPort());
    ASSERT_TRUE(connection_.IsConnected());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connection_.GetAvailableBytes() < 5 && std::chrono::steady_clock::now() < deadline) usleep(1000);
    ASSERT_EQ(connection_.GetAvailableBytes(), 5u);
    // ReadInbound hands back the same buffer each time, so this reference also shows the results
    // of the later reads. A full read from the start leaves the position at 0, ready for decoding.
    PacketT& in = connection_.ReadInbound(3);
    EXPECT_EQ(in.position, 0u);
    EXPECT_EQ(in.Data()[0], 1);
    EXPECT_EQ(in.Data()[2], 3);
    // Fewer than asked: the position tells how many came.
    EXPECT_EQ(connection_.ReadInbound(4).position, 2u);
    EXPECT_EQ(in.Data()[1], 5);
    while (connection_.GetAvailableBytes() < 2 && std::chrono::steady_clock::now() < deadline) usleep(1000);
    // The second byte of a two-byte opcode goes right after the first.
    EXPECT_EQ(connection_.ReadInbound(1, 1).position, 2u);
    EXPECT_EQ(in.Data()[1], 6);
}

// A game server that has stopped reading: each tick's flush returns without waiting, the
// connection stays up, and when the server reads again every word arrives once, in order. The
// expected bytes are the words' wire form: opcode 06, then the value big-endian.
TEST(ServerConnectionStalledPeer, FlushesNeverWaitForAServerThatStoppedReading)
{
    test::LoopbackListener server;
    const int small = 4096;
    // Accepted sockets inherit the listener's receive buffer size, so it has to be set before the
    // connect. A small buffer fills sooner and makes the stall quicker to reach.
    setsockopt(server.ListenFd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ServerConnection connection;
    connection.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(connection.IsConnected());
    ASSERT_GE(server.Accept(), 0);

    std::mutex mutex;
    std::condition_variable wake;
    bool drain = false;
    bool rescued = false;  // the server had to read to free a flush that waited
    std::vector<uint8_t> got;
    std::thread reader([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // If a flush did block, the main thread could never set drain. After ten seconds the
            // reader starts on its own, which frees the flush and lets the test fail instead of
            // hanging.
            if (!wake.wait_for(lock, std::chrono::seconds(10), [&] { return drain; })) rescued = true;
        }
        uint8_t chunk[65536];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd q{server.Peer(), POLLIN, 0};
            if (poll(&q, 1, 1000) <= 0) break;  // quiet for a second: all has come
            const ssize_t r = recv(server.Peer(), chunk, sizeof chunk, 0);
            if (r <= 0) break;
            got.insert(got.end(), chunk, chunk + r);
        }
    });

    // Ticks of 100 words until the queue has kept words back for 20 ticks in a row.
    uint32_t queued = 0;
    int backedUpTicks = 0;
    for (int tick = 0; tick < 5000 && backedUpTicks < 20; ++tick) {
        for (int i = 0; i < 100; ++i) connection.QueuePacket(Word(queued++));
        EXPECT_TRUE(connection.FlushSendQueue());
        ASSERT_TRUE(connection.IsConnected());
        // One tick that ends with an empty queue sets the count back to 0, so a brief delay does
        // not pass for a stall. The cap of 5000 ticks ends the loop even if no stall ever comes.
        backedUpTicks = connection.QueuedPackets() > 0 ? backedUpTicks + 1 : 0;
        usleep(1000);
    }
    // Taken before the server reads again; the later check that it is above zero proves the test
    // really reached a stall.
    const size_t keptBack = connection.QueuedPackets();
    {
        std::lock_guard<std::mutex> lock(mutex);
        drain = true;
    }
    wake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Unsent bytes can sit in the packet queue or in the socket's own pending buffer, so an empty
    // queue alone does not mean that everything has left.
    while ((connection.QueuedPackets() > 0 || connection.Socket()->PendingSendBytes() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        EXPECT_TRUE(connection.FlushSendQueue());
        usleep(1000);
    }
    // The reader thread fills got and may set rescued, so both may be read without a lock only
    // after the join.
    reader.join();
    EXPECT_FALSE(rescued) << "a flush waited for the server to read";
    EXPECT_GT(keptBack, 0u);
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_EQ(connection.QueuedPackets(), 0u);
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < queued; ++i) {
        // Rebuilds the stream from the counter: word 258 becomes 06 00 00 01 02. A lost, repeated
        // or reordered word makes the comparison fail.
        expected.insert(expected.end(), {6, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)});
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// A server that never answers the connect: Connect returns at once and the connection reports
// connecting, with its queue kept, until the attempt's limit closes it.
TEST(ServerConnectionStalledPeer, AConnectTheServerDoesNotAnswerReportsConnectingUntilItsLimit)
{
    // The limit is static and shared by every socket in the process, so the old value is kept and
    // put back at the end for the tests that follow.
    const int saved = SocketEndpoint::GetConnectTimeoutMs();
    SocketEndpoint::SetConnectTimeoutMs(1000);
    test::SilentPeer server;
    ServerConnection connection;
    const auto start = std::chrono::steady_clock::now();
    connection.Connect("127.0.0.1", server.Port());
    // Half the one-second limit: a Connect that waited for the attempt to finish would overrun it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(connection.IsConnecting());
    EXPECT_FALSE(connection.IsConnected());
    connection.QueuePacket(Word(1));
    // A socket that is still connecting counts as not ready, so the flush fails but the packet
    // stays queued.
    EXPECT_FALSE(connection.FlushSendQueue());
    EXPECT_EQ(connection.QueuedPackets(), 1u);
    const auto deadline = start + std::chrono::seconds(20);
    while (connection.IsConnecting() && std::chrono::steady_clock::now() < deadline) usleep(1000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(connection.IsConnecting());
    EXPECT_FALSE(connection.IsConnected());
    // Unlike an attempt refused at once, one that times out keeps its socket, so the reason can
    // still be read from it.
    ASSERT_NE(connection.Socket(), nullptr);
    EXPECT_EQ(connection.Socket()->LastError(), ETIMEDOUT);
    // The time runs from just before Connect; 900 leaves 100 ms of slack below the limit for timer
    // differences.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    SocketEndpoint::SetConnectTimeoutMs(saved);
}

TEST(ServerConnectionCiphers, ReceiveSeedIsTheSendSeedPlusFiftyPerWord)
{
    ServerConnection connection;
    const uint32_t key[4] = {1, 0xFFFFFFF0u, 3, 0xFFFFFFFFu};
    connection.InstallSessionCiphers(key);
    IsaacRandom out;
    IsaacRandom in;
    out.Seed(1, 0xFFFFFFF0u, 3, 0xFFFFFFFFu);
    // Each word is the key word plus 50, wrapping at 32 bits: 1 gives 51, 0xFFFFFFF0 gives 0x22, 3
    // gives 53 and 0xFFFFFFFF gives 49.
    in.Seed(51, 0x22, 53, 49);
    // ISAAC makes its output in batches of 256 words, so 600 draws also compare the generators
    // across two refills.
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(connection.OutCipher()->Next(), out.Next());
        ASSERT_EQ(connection.InCipher()->Next(), in.Next());
    }
    // Installing again restarts both generators from the key.
    connection.InstallSessionCiphers(key);
    IsaacRandom fresh;
    fresh.Seed(key);
    // The connection's generator had already given 600 words, so matching the first word of a
    // fresh one shows it was seeded again and did not carry on.
    EXPECT_EQ(connection.OutCipher()->Next(), fresh.Next());
}

}  // namespace
}  // namespace mrv
