// TcpSocket against a real loopback peer: ring and send buffer with the game connection's
// sizes, traffic counters, the read top-up rule, buffered-write refusal and closing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "core/thread/Thread.h"
#include "net/resolve/HostResolver.h"
#include "net/socket/SocketEndpoint.h"
#include "net/socket/TcpSocket.h"

namespace mrv {
namespace {

// A tenth of this ring is about 104,857 bytes, the margin that the top-up test below works
// against.
constexpr int kRing = 1048576;
constexpr int kSend = 10240;

// The counters are static members of TcpSocket and cover the whole process, so tests compare two
// snapshots and never expect absolute values. The brace list in Now() fills the fields by position
// and must keep their order.
struct Counters {
    uint64_t readCalls, flushCalls, received, sent;
    static Counters Now() {
        return {TcpSocket::s_readCalls.load(), TcpSocket::s_flushCalls.load(), TcpSocket::s_bytesReceived.load(),
                TcpSocket::s_bytesSent.load()};
    }
};

class TcpSocketTest : public ::testing::Test {
protected:
    // The system completes the handshake from the listen queue, so the constructor can report
    // kConnected before Accept is called. The return type must stay void because the ASSERT macros
    // leave the function with a plain return.
    void Connect(int ring = kRing, int send = kSend, bool buffered = true) {
        socket_ = std::make_unique<TcpSocket>(server_.HostPort().c_str(), ring, send, 131072, 8192, buffered);
        ASSERT_EQ(socket_->GetState(), TcpSocket::kConnected);
        ASSERT_GE(server_.Accept(), 0);
    }

    // Bytes the system holds for the client, not yet taken into the ring.
    int Pending() const {
        // Starting from zero means a failed ioctl reads as nothing pending.
        int n = 0;
        ioctl(socket_->Endpoint().descriptor, FIONREAD, &n);
        return n;
    }

    // Waits until the system holds at least n bytes for the client.
    bool WaitPending(int n) {
        // Loopback delivery is not tied to the return of the peer's send, so the tests wait here
        // before expecting a single Read to find the bytes. Running out of time returns false, and
        // the caller asserts on it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Pending() >= n) return true;
            usleep(1000);
        }
        return false;
    }

    // Reads with Read(0) until the ring holds n bytes.
    bool FillRingTo(uint64_t n) {
        // Nothing is copied out for a size of zero, so this byte can stay uninitialised. The final
        // comparison is for equality, which makes an overshoot fail just as a shortfall does.
        uint8_t none;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (socket_->BufferedBytes() < n && std::chrono::steady_clock::now() < deadline) {
            socket_->Read(&none, 0);
            if (socket_->BufferedBytes() < n) usleep(200);
        }
        return socket_->BufferedBytes() == n;
    }

    // Members are destroyed in reverse order, so the client socket goes before the listener it is
    // connected to.
    test::LoopbackListener server_;
    std::unique_ptr<TcpSocket> socket_;
};

TEST_F(TcpSocketTest, ExchangesBytesAndCountsTraffic) {
    Connect();
    EXPECT_EQ(socket_->RingCapacity(), uint64_t(kRing));
    EXPECT_EQ(socket_->SendBufferCapacity(), uint64_t(kSend));
    EXPECT_EQ(socket_->Endpoint().peerText, "127.0.0.1");
    const Counters before = Counters::Now();

    std::vector<uint8_t> out(6000);
    // The pattern repeats only every 256 bytes, so swapped or shifted pieces show up in the
    // comparison.
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 31);
    // 4000 and 2000 bytes together stay below the 10240 of the send buffer, so both writes are
    // only stored and one flush carries all 6000.
    EXPECT_EQ(socket_->Write(out.data(), 4000), 4000u);
    EXPECT_EQ(socket_->Write(out.data() + 4000, 2000), 2000u);
    EXPECT_EQ(socket_->PendingSendBytes(), 6000u);
    EXPECT_EQ(Counters::Now().sent, before.sent);  // buffered writes count nothing
    socket_->FlushSendBuffer();
    EXPECT_EQ(socket_->PendingSendBytes(), 0u);
    std::vector<uint8_t> got(out.size());
    ASSERT_TRUE(server_.RecvAll(got.data(), got.size()));
    EXPECT_EQ(got, out);

    // 300 KB from the peer arrive whole and in order through the ring.
    std::vector<uint8_t> in(300000);
    // The shifted term changes the pattern from one 256-byte block to the next: index 0 gives 0
    // and index 256 gives 1. A whole block lost or repeated is therefore noticed too.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i ^ (i >> 8));
    ASSERT_TRUE(server_.SendAll(in.data(), in.size()));
    std::vector<uint8_t> back;
    uint8_t chunk[7000];
    uint64_t reads = 0;
    const auto readDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Empty reads are counted in reads as well, because readCalls rises on each call whether or
    // not it delivers. With 7000-byte chunks, 300,000 bytes need at least 43 reads.
    while (back.size() < in.size() && std::chrono::steady_clock::now() < readDeadline) {
        const uint64_t n = socket_->Read(chunk, sizeof chunk);
        ++reads;
        back.insert(back.end(), chunk, chunk + n);
        if (n == 0) usleep(1000);
    }
    EXPECT_EQ(back, in);

    const Counters after = Counters::Now();
    EXPECT_EQ(after.sent - before.sent, 6000u);
    EXPECT_EQ(after.flushCalls - before.flushCalls, 1u);
    EXPECT_EQ(after.received - before.received, in.size());
    EXPECT_EQ(after.readCalls - before.readCalls, reads);
    // reserved and average start at values the call must overwrite, so an output left untouched
    // fails the checks.
    uint32_t received = 0, sent = 0, flushes = 0, reserved = 7;
    uint64_t total = 0, average = 99;
    // The statistics are process totals, hence the comparison with the after snapshot and not with
    // a difference. The casts match the 32-bit outputs, which carry the low half of 64-bit
    // counters.
    TcpSocket::GetStatistics(nullptr, nullptr, &flushes, &total, &average, &reserved, &received, &sent);
    EXPECT_EQ(received, uint32_t(after.received));
    EXPECT_EQ(sent, uint32_t(after.sent));
    EXPECT_EQ(flushes, uint32_t(after.flushCalls));
    EXPECT_EQ(reserved, 0u);
    // flushes cannot be zero here, since this test has flushed once; the average is an integer
    // division.
    EXPECT_EQ(average, total / flushes);
}

TEST_F(TcpSocketTest, StatisticsWithNullPointersAndNoFlushes) {
    // Another test's flush in the same process would leave the static counter above zero and make
    // the expected values below wrong.
    if (TcpSocket::s_flushCalls.load() != 0) {
        GTEST_SKIP() << "needs a process that has flushed nothing (CTest runs each case alone)";
    }
    // Both start at 5 to prove that they are written. With no flushes the average must come out as
    // 0 and not as a division by zero.
    uint64_t average = 5;
    uint32_t flushes = 5;
    TcpSocket::GetStatistics(nullptr, nullptr, &flushes, nullptr, &average, nullptr, nullptr, nullptr);
    EXPECT_EQ(flushes, 0u);
    EXPECT_EQ(average, 0u);
    TcpSocket::GetStatistics(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(TcpSocketTest, BufferedWriteRefusesWhatDoesNotFit) {
    Connect();
    std::vector<uint8_t> big(kSend + 1, 0xAB);
    // A buffered write is all or nothing. 10,241 bytes are refused outright; after 100 are stored,
    // 10,141 are refused while 10,140 fit exactly, and then not even one more byte does.
    EXPECT_EQ(socket_->Write(big.data(), big.size()), 0u);
    EXPECT_EQ(socket_->PendingSendBytes(), 0u);
    EXPECT_EQ(socket_->Write(big.data(), 100), 100u);
    EXPECT_EQ(socket_->Write(big.data(), kSend - 100 + 1), 0u);  // one byte too many
    EXPECT_EQ(socket_->Write(big.data(), kSend - 100), uint64_t(kSend - 100));
    EXPECT_EQ(socket_->Write(big.data(), 1), 0u);
    socket_->FlushSendBuffer();
    std::vector<uint8_t> got(kSend);
    ASSERT_TRUE(server_.RecvAll(got.data(), got.size()));
    EXPECT_EQ(socket_->Write(big.data(), 1), 1u);  // room again after the flush
}

// Only a flush with something to send may count, otherwise the average per flush from
// GetStatistics would be diluted.
TEST_F(TcpSocketTest, EmptyFlushCountsNothing) {
    Connect();
    const Counters before = Counters::Now();
    socket_->FlushSendBuffer();
    EXPECT_EQ(Counters::Now().flushCalls, before.flushCalls);
    EXPECT_EQ(Counters::Now().sent, before.sent);
}

// With a capacity of 0 even a single byte does not fit. The refusal is not a connection error, so
// the state has to stay kConnected.
TEST_F(TcpSocketTest, ZeroSizedSendBufferRefusesEveryWrite) {
    Connect(kRing, 0, true);
    const uint8_t byte = 1;
    EXPECT_EQ(socket_->Write(&byte, 1), 0u);
    EXPECT_EQ(socket_->GetState(), TcpSocket::kConnected);
}

TEST_F(TcpSocketTest, UnbufferedWriteSendsAtOnce) {
    Connect(kRing, -1, false);
    const Counters before = Counters::Now();
    std::vector<uint8_t> data(200000, 0x5A);
    // More than the system buffers hold: the peer must drain while the send blocks.
    std::vector<uint8_t> got(data.size());
    // Written by the peer thread and read only after join, which orders the two accesses; the same
    // holds for got.
    bool received = false;
    std::thread peer([&] { received = server_.RecvAll(got.data(), got.size()); });
    // This is an EXPECT because an ASSERT would return while peer is still joinable, and
    // destroying such a thread ends the process. The ASSERT on the result therefore comes after
    // the join.
    EXPECT_EQ(socket_->Write(data.data(), data.size()), data.size());
    peer.join();
    EXPECT_EQ(Counters::Now().sent - before.sent, data.size());
    ASSERT_TRUE(received);
    EXPECT_EQ(got, data);
}

TEST_F(TcpSocketTest, ReadOfZeroCountsACallAndMayFill) {
    Connect();
    ASSERT_TRUE(server_.SendAll("abc", 3));
    // Without this wait the one Read below could run before the bytes arrive and leave the ring
    // empty.
    ASSERT_TRUE(WaitPending(3));
    const uint64_t calls = TcpSocket::s_readCalls.load();
    uint8_t none;
    EXPECT_EQ(socket_->Read(&none, 0), 0u);
    EXPECT_EQ(TcpSocket::s_readCalls.load(), calls + 1);
    // The read hands out nothing but still moves the three bytes from the system into the ring.
    EXPECT_EQ(socket_->BufferedBytes(), 3u);
    uint32_t lastAvailable = 0;
    TcpSocket::GetStatistics(&lastAvailable, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lastAvailable, 3u);
}

TEST_F(TcpSocketTest, TopsUpUnlessNineTenthsFullAndEnoughBuffered) {
    Connect();
    // 100 bytes buffered: free space is above a tenth, so Read(50) fills first.
    std::vector<uint8_t> data(1000000);
    // 251 is prime and so never divides a power of two: data displaced by a buffer size or a
    // 256-byte step does not match by chance.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 251);
    ASSERT_TRUE(server_.SendAll(data.data(), 100));
    ASSERT_TRUE(FillRingTo(100));
    // The ring holds 100 bytes and the system 20. Read(50) first takes in the 20, making 120, then
    // hands out 50 and leaves 70 with nothing pending.
    ASSERT_TRUE(server_.SendAll(data.data() + 100, 20));
    ASSERT_TRUE(WaitPending(20));
    uint8_t out[64];
    EXPECT_EQ(socket_->Read(out, 50), 50u);
    EXPECT_EQ(socket_->BufferedBytes(), 70u);
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(0, memcmp(out, data.data(), 50));

    // Drain, then hold 1,000,000 bytes: the ring is over nine tenths full and holds 50
    // bytes, so Read(50) takes nothing from the system.
    std::vector<uint8_t> sink(70);
    ASSERT_EQ(socket_->Read(sink.data(), 70), 70u);
    bool sentAll = false;
    // The peer sends from its own thread because a million bytes may not fit the system's buffers.
    // FillRingTo has to empty them at the same time, or the send could block for good.
    std::thread peer([&] { sentAll = server_.SendAll(data.data(), data.size()); });
    const bool filled = FillRingTo(1000000);
    peer.join();
    ASSERT_TRUE(sentAll);
    ASSERT_TRUE(filled);
    // The ring now has 48,576 bytes free, less than the tenth of about 104,857. These ten bytes
    // act as a marker: if Read(50) topped up, Pending() would drop from 10 to 0.
    ASSERT_TRUE(server_.SendAll("0123456789", 10));
    ASSERT_TRUE(WaitPending(10));
    EXPECT_EQ(socket_->Read(out, 50), 50u);
    EXPECT_EQ(socket_->BufferedBytes(), 1000000u - 50u);
    EXPECT_EQ(Pending(), 10);
    EXPECT_EQ(0, memcmp(out, data.data(), 50));

    // Asking for more than is buffered tops up again; the ring wraps and stays in order.
    std::vector<uint8_t> rest(1000000 - 50 + 10);
    uint64_t have = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The first request is for 999,960 bytes while 999,950 are buffered, so the ten waiting in the
    // system must be fetched as well. The loop allows for short reads.
    while (have < rest.size() && std::chrono::steady_clock::now() < deadline) {
        have += socket_->Read(rest.data() + have, rest.size() - have);
    }
    ASSERT_EQ(have, rest.size());
    // The first 50 bytes were handed out above, so rest begins at offset 50 of data. The ten
    // digits follow at offset 999,950.
    EXPECT_EQ(0, memcmp(rest.data(), data.data() + 50, data.size() - 50));
    EXPECT_EQ(0, memcmp(rest.data() + data.size() - 50, "0123456789", 10));
}

TEST_F(TcpSocketTest, PeerCloseMarksTheSocketClosed) {
    Connect();
    ASSERT_TRUE(server_.SendAll("last", 4));
    ASSERT_TRUE(WaitPending(4));
    server_.ClosePeer();
    uint8_t out[16];
    // The buffered bytes are delivered first; the close shows on the following read.
    uint64_t got = 0;
    // The size shrinks with got so that repeated reads cannot run past out.
    for (int i = 0; i < 100 && got < 4; ++i) got += socket_->Read(out + got, sizeof out - got);
    EXPECT_EQ(got, 4u);
    // Nothing tells the socket about the close by itself; a Read has to meet the end of the
    // stream. The loop gives it up to 5000 tries with a millisecond between them.
    for (int i = 0; i < 5000 && socket_->GetState() == TcpSocket::kConnected; ++i) {
        socket_->Read(out, 1);
        usleep(1000);
    }
    EXPECT_EQ(socket_->GetState(), TcpSocket::kClosed);
    // An orderly close is not an error, so LastError stays 0, unlike after the reset tested
    // further down.
    EXPECT_EQ(socket_->LastError(), 0);
    EXPECT_EQ(socket_->Endpoint().descriptor, -1);
    // Once closed, both directions return 0 and touch no descriptor that the system may have given
    // to something else.
    EXPECT_EQ(socket_->Read(out, 1), 0u);
    EXPECT_EQ(socket_->Write(out, 1), 0u);
}

TEST_F(TcpSocketTest, BytesBeforeThePeersCloseAreAllDelivered) {
    Connect();
    std::vector<uint8_t> data(100);
    // The values 1 to 100 are all different, so a lost, repeated or reordered byte is visible.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
    ASSERT_TRUE(server_.SendAll(data.data(), data.size()));
    server_.ClosePeer();
    // Small reads: the end of stream is seen while the ring still holds bytes.
    std::vector<uint8_t> got;
    uint8_t out[4];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop ends as soon as the state changes, so the socket may report kClosed no earlier than
    // the read that delivers the last byte. With four bytes a read, 100 bytes take at least 25
    // reads.
    while (socket_->GetState() == TcpSocket::kConnected && std::chrono::steady_clock::now() < deadline) {
        const uint64_t n = socket_->Read(out, sizeof out);
        got.insert(got.end(), out, out + n);
        if (n == 0) usleep(1000);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(socket_->GetState(), TcpSocket::kClosed);
}

TEST_F(TcpSocketTest, CloseDiscardsBufferedBytes) {
    Connect();
    ASSERT_TRUE(server_.SendAll("abcdef", 6));
    ASSERT_TRUE(WaitPending(6));
    // Bytes are placed in the ring here and in the send buffer by the next write, so that Close()
    // has something to discard on both sides.
    ASSERT_TRUE(FillRingTo(6));
    ASSERT_EQ(socket_->Write("xy", 2), 2u);
    socket_->Close();
    EXPECT_EQ(socket_->GetState(), TcpSocket::kClosed);
    EXPECT_EQ(socket_->BufferedBytes(), 0u);
    EXPECT_EQ(socket_->PendingSendBytes(), 0u);
    uint8_t out[8];
    EXPECT_EQ(socket_->Read(out, 6), 0u);
}

// An empty handler is needed: an ignored signal would not interrupt a blocking call, and the
// default action of SIGUSR1 would end the process.
void OnInterrupt(int) {}

// Signals without SA_RESTART cut sends short; every byte must still arrive once.
TEST_F(TcpSocketTest, InterruptedSendsKeepTheUnsentBytes) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    // 4,194,304 bytes. In the buffered round the send buffer has this same size, so one Write
    // takes the whole of it.
    constexpr int kBig = 4 << 20;
    for (const bool buffered : {true, false}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        // Drops the peer side of the previous round before the next connection is accepted; Peer()
        // must refer to the new one when the thread starts.
        server_.ClosePeer();
        socket_ = std::make_unique<TcpSocket>(server_.HostPort().c_str(), kRing, buffered ? kBig : -1, 131072, 8192,
                                              buffered);
        ASSERT_EQ(socket_->GetState(), TcpSocket::kConnected);
        ASSERT_GE(server_.Accept(), 0);
        std::vector<uint8_t> data(kBig);
        // The shifted term moves the pattern by one in each 4096-byte block: index 0 gives 0 and
        // index 4096 gives 1. A resent or skipped page is caught.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + (i >> 12));

        // Taken on the test's own thread, so that the signals hit the thread that sends and not
        // the peer.
        const pthread_t sender = pthread_self();
        std::atomic<bool> sending{true};
        std::vector<uint8_t> got(data.size());
        bool received = false;
        std::thread peer([&] {
            // Let the send block first, interrupt it a few times, then drain slowly.
            for (int i = 0; i < 20 && sending.load(); ++i) {
                // Up to twenty rounds of 5 ms leave the data unread for about 100 ms, long enough
                // for the system's buffers to fill.
                usleep(5000);
                pthread_kill(sender, SIGUSR1);
            }
            size_t have = 0;
            while (have < got.size()) {
                pollfd q{server_.Peer(), POLLIN, 0};
                // Five seconds without data end the loop, so a socket that loses bytes gives a
                // failed check and not a hang.
                if (poll(&q, 1, 5000) <= 0) break;
                const ssize_t r = recv(server_.Peer(), got.data() + have, std::min<size_t>(got.size() - have, 65536), 0);
                if (r <= 0) break;
                have += size_t(r);
                // The mask gives have modulo 1 MiB, so a signal is sent only just after a MiB
                // boundary: at 1,078,576 the rest is 30,000 and it fires, at 500,000 it does not.
                // As one recv takes at most 65,536 bytes, no boundary can be jumped over.
                if (sending.load() && (have & 0xFFFFF) < 65536) pthread_kill(sender, SIGUSR1);
            }
            received = have == got.size();
        });
        const uint64_t sentBefore = TcpSocket::s_bytesSent.load();
        if (buffered) {
            ASSERT_EQ(socket_->Write(data.data(), data.size()), data.size());
            // The flush never waits: it is repeated until the peer has taken everything.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (socket_->PendingSendBytes() > 0 && socket_->GetState() == TcpSocket::kConnected &&
                   std::chrono::steady_clock::now() < deadline) {
                socket_->FlushSendBuffer();
                // Waits up to 10 ms for room instead of spinning. A signal may cut the wait short,
                // which does no harm because the loop checks the pending bytes again.
                pollfd w{socket_->Endpoint().descriptor, POLLOUT, 0};
                (void)poll(&w, 1, 10);
            }
        } else {
            EXPECT_EQ(socket_->Write(data.data(), data.size()), data.size());
        }
        // Stops further signals; the join then makes sure none is still on its way from the peer
        // thread when the handler is put back after the loop.
        sending.store(false);
        peer.join();
        // An interrupted send must not be taken for a broken connection.
        EXPECT_EQ(socket_->GetState(), TcpSocket::kConnected);
        EXPECT_EQ(socket_->PendingSendBytes(), 0u);
        EXPECT_EQ(TcpSocket::s_bytesSent.load() - sentBefore, data.size());
        ASSERT_TRUE(received);
        EXPECT_TRUE(got == data);
    }
    sigaction(SIGUSR1, &previous, nullptr);
}

// A peer that stops reading: the flushes go on without waiting, keep what the system cannot
// take, and once the peer reads again every accepted byte arrives once, in order.
TEST_F(TcpSocketTest, FlushNeverWaitsForAPeerThatStopsReading) {
    // Accepted sockets inherit the receive buffer size from the listener, so it must be set before
    // Connect(). The small value makes the system stop taking bytes sooner.
    const int small = 4096;
    setsockopt(server_.ListenFd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Connect();
    const Counters before = Counters::Now();
    std::vector<uint8_t> accepted;
    std::vector<uint8_t> got;
    std::mutex peerMutex;
    std::condition_variable peerWake;
    bool drain = false;
    bool rescued = false;  // the peer had to read to free a flush that waited
    std::thread peer([&] {
        {
            std::unique_lock<std::mutex> lock(peerMutex);
            // If a flush blocked, the test thread could never set drain. After ten seconds the
            // peer then reads anyway and notes the rescue, which turns a deadlock into a failed
            // check.
            if (!peerWake.wait_for(lock, std::chrono::seconds(10), [&] { return drain; })) {
                rescued = true;
            }
        }
        uint8_t chunk[65536];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd q{server_.Peer(), POLLIN, 0};
            // Silence alone does not end the peer: until drain is set the sender may merely be
            // between blocks, so it keeps waiting up to its deadline.
            if (poll(&q, 1, 1000) <= 0) {
                std::lock_guard<std::mutex> lock(peerMutex);
                if (drain) break;  // quiet for a second after the test stopped sending
                continue;
            }
            const ssize_t r = recv(server_.Peer(), chunk, sizeof chunk, 0);
            if (r <= 0) break;
            got.insert(got.end(), chunk, chunk + r);
        }
    });

    // Until the send buffer stays full: the system has stopped taking bytes.
    std::vector<uint8_t> block(1000);
    // Fifty refusals in a row, each followed by a 1 ms pause, show a lasting stall. A single
    // accepted block starts the count again.
    int refusedInARow = 0;
    for (int i = 0; i < 20000 && refusedInARow < 50; ++i) {
        // The pattern goes on from the number of bytes accepted so far, so a refused block is
        // built again with the same values. After three accepted blocks the next one starts with
        // 3000 % 251, which is 239.
        for (size_t k = 0; k < block.size(); ++k) block[k] = uint8_t((accepted.size() + k) % 251);
        // Ten blocks fit into 10,240 bytes; the eleventh needs 1000 where 240 are left and is
        // refused whole, so accepted grows only by complete blocks.
        if (socket_->Write(block.data(), block.size()) == block.size()) {
            accepted.insert(accepted.end(), block.begin(), block.end());
            refusedInARow = 0;
        } else {
            ++refusedInARow;
            usleep(1000);
        }
        // A flush that can send little or nothing still reports success, because a slow peer is no
        // failure.
        EXPECT_TRUE(socket_->FlushSendBuffer());
        ASSERT_EQ(socket_->GetState(), TcpSocket::kConnected);
    }
    // Read before the peer is released, while the stall still lasts; later the value would depend
    // on how fast the peer drains.
    const uint64_t pendingWhileStalled = socket_->PendingSendBytes();
    {
        std::lock_guard<std::mutex> lock(peerMutex);
        drain = true;
    }
    peerWake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (socket_->PendingSendBytes() > 0 && std::chrono::steady_clock::now() < deadline) {
        socket_->FlushSendBuffer();
        usleep(1000);
    }
    EXPECT_EQ(socket_->PendingSendBytes(), 0u);
    // rescued and got belong to the peer thread until this join, so the checks on them come after
    // it.
    peer.join();
    EXPECT_FALSE(rescued) << "a flush waited for the peer to read";
    EXPECT_EQ(refusedInARow, 50) << "the send buffer never stayed full";
    EXPECT_GT(pendingWhileStalled, 0u);
    EXPECT_EQ(socket_->GetState(), TcpSocket::kConnected);
    EXPECT_EQ(got.size(), accepted.size());
    EXPECT_TRUE(got == accepted);
    // The sent counter must match what was accepted: bytes kept back by a partial flush are
    // counted once, when the system takes them.
    EXPECT_EQ(Counters::Now().sent - before.sent, accepted.size());
}

TEST_F(TcpSocketTest, SendToAResetPeerClosesTheSocket) {
    Connect();
    // Lingering switched on with a time of zero makes close() drop the connection at once.
    linger hard{1, 0};
    setsockopt(server_.Peer(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    server_.ClosePeer();  // RST instead of FIN
    const uint8_t byte = 7;
    // The first sends can still succeed, since the system accepts bytes before it has dealt with
    // the reset. The test therefore repeats write and flush until the state changes.
    for (int i = 0; i < 100 && socket_->GetState() == TcpSocket::kConnected; ++i) {
        socket_->Write(&byte, 1);
        socket_->FlushSendBuffer();
        usleep(1000);
    }
    EXPECT_EQ(socket_->GetState(), TcpSocket::kClosed);
    EXPECT_TRUE(socket_->LastError() == ECONNRESET || socket_->LastError() == EPIPE) << socket_->LastError();
}

TEST(TcpSocketConnectTest, FailuresLeaveStateClosed) {
    uint16_t port;
    {
        // The listener lives only in this block. It obtains a free port and gives it up again, so
        // that nothing is listening there when the socket dials it.
        test::LoopbackListener closed;
        port = closed.Port();
    }
    TcpSocket refused(("127.0.0.1:" + std::to_string(port)).c_str(), kRing, kSend, -1, -1, true);
    EXPECT_EQ(refused.GetState(), TcpSocket::kClosed);
    EXPECT_EQ(refused.LastError(), ECONNREFUSED);
    EXPECT_EQ(refused.Endpoint().descriptor, -1);

    // Without a host name there is no address to dial, so the socket is closed with LastError 0,
    // whereas the refused connect above keeps its error code.
    TcpSocket unresolved(":80", kRing, kSend, -1, -1, true);
    EXPECT_EQ(unresolved.GetState(), TcpSocket::kClosed);
    EXPECT_EQ(unresolved.LastError(), 0);
    EXPECT_EQ(unresolved.GetPing(), -1);
}


// Host names behind the resolver's lookup seam: one answers with the loopback address, one
// never answers until the test lets it go.
std::atomic<bool> g_releaseStalled{false};
// Runs on the resolver's thread while the test goes on, which is why the release flag is atomic.
// Any name other than the two known ones gives an empty list and false.
bool SeamLookup(const std::string& host, std::vector<IpAddress>& out) {
    out.clear();
    if (host == "stalled.test") {
        while (!g_releaseStalled.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    IpAddress loopback;
    if (host == "loopback.test" && IpAddress::Parse("127.0.0.1", loopback)) {
        out.push_back(loopback);
    }
    return !out.empty();
}

// Polls the connect the way the owners do, until it has ended (bounded); the time it took.
std::chrono::steady_clock::duration PollUntilSettled(TcpSocket& socket) {
    // The 30-second bound lies well above the limits the tests set, so a connect that never ends
    // fails a check instead of hanging the run.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    while (socket.PollConnect() == TcpSocket::kConnecting && std::chrono::steady_clock::now() < deadline) {
        usleep(1000);
    }
    return std::chrono::steady_clock::now() - start;
}

TEST(TcpSocketConnectTest, MainThreadResolvesThroughTheResolverWithinTheConnectTimeOut) {
    SetMainThread(true);
    HostResolver::SetLookupFunction(&SeamLookup);
    // The time-out and the lookup function are static and would carry over into later tests, so
    // both are put back at the end.
    const int savedTimeout = SocketEndpoint::GetConnectTimeoutMs();
    // Room for the resolver thread and the loopback connect on a loaded machine.
    SocketEndpoint::SetConnectTimeoutMs(2000);
    test::LoopbackListener server;

    TcpSocket named(("loopback.test:" + std::to_string(server.Port())).c_str(), kRing, kSend, -1, -1, true);
    PollUntilSettled(named);
    EXPECT_EQ(named.GetState(), TcpSocket::kConnected);
    EXPECT_EQ(named.Endpoint().peerPort, server.Port());

    // Taken before the constructor, so waited covers construction and polling together.
    const auto start = std::chrono::steady_clock::now();
    TcpSocket stalled(("stalled.test:" + std::to_string(server.Port())).c_str(), kRing, kSend, -1, -1, true);
    const auto constructed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(stalled.GetState(), TcpSocket::kConnecting);
    EXPECT_LT(constructed, std::chrono::milliseconds(1000)) << "the constructor waited for the lookup";
    PollUntilSettled(stalled);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(stalled.GetState(), TcpSocket::kClosed);
    // The time ran out during the lookup, before any address was dialled, so no system error is
    // recorded.
    EXPECT_EQ(stalled.LastError(), 0);
    EXPECT_EQ(stalled.Endpoint().descriptor, -1);
    // 50 ms below the 2000 ms limit, as slack for timer rounding.
    EXPECT_GE(waited, std::chrono::milliseconds(1950));
    EXPECT_LT(waited, std::chrono::seconds(8)) << "the lookup that never answers was waited for past its limit";

    // Lets the lookup still sleeping in SeamLookup return, so that its thread does not loop for
    // the rest of the process.
    g_releaseStalled = true;
    SocketEndpoint::SetConnectTimeoutMs(savedTimeout);
    HostResolver::SetLookupFunction(nullptr);
}

// A peer that never answers the connect: on the main thread the constructor returns while it
// is pending and each poll returns at once; elsewhere the constructor waits, within the limit.
TEST(TcpSocketConnectTest, ConnectToAPeerThatNeverAnswersEndsAtItsLimit) {
    SetMainThread(true);
    const int savedTimeout = SocketEndpoint::GetConnectTimeoutMs();
    SocketEndpoint::SetConnectTimeoutMs(1500);
    struct Case {
        const char* what;
        bool mainThread;
    };
    for (const Case& c : {Case{"main thread", true}, Case{"worker thread", false}}) {
        SCOPED_TRACE(c.what);
        auto peer = std::make_unique<test::SilentPeer>();
        const std::string hostPort = peer->HostPort();
        std::unique_ptr<TcpSocket> socket;
        std::chrono::steady_clock::duration constructed{}, longestPoll{}, total{};
        // Both cases run the same steps; only the calling thread differs. The results are captured
        // by reference and are read after run() returns or the worker is joined.
        auto run = [&] {
            const auto start = std::chrono::steady_clock::now();
            socket = std::make_unique<TcpSocket>(hostPort.c_str(), kRing, kSend, 131072, 8192, true);
            constructed = std::chrono::steady_clock::now() - start;
            const auto deadline = start + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                const auto before = std::chrono::steady_clock::now();
                const TcpSocket::State state = socket->PollConnect();
                // Each poll is timed on its own, because one slow call would disappear in the
                // total.
                longestPoll = std::max(longestPoll, std::chrono::steady_clock::now() - before);
                if (state != TcpSocket::kConnecting) break;
                usleep(1000);
            }
            total = std::chrono::steady_clock::now() - start;
        };
        if (c.mainThread) {
            run();
            // The 1000 ms bound lies below the 1500 ms limit, so a constructor that sat out the
            // connect would exceed it.
            EXPECT_LT(constructed, std::chrono::milliseconds(1000)) << "the constructor waited for the connect";
            EXPECT_LT(longestPoll, std::chrono::milliseconds(1000)) << "a poll waited for the connect";
        } else {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                run();
                done = true;
            });
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done.load() && std::chrono::steady_clock::now() < bound) usleep(5000);
            EXPECT_TRUE(done.load()) << "the constructor waited past the limit";
            peer.reset();  // a connect with only the system's limit is refused once the peer goes
            worker.join();
            // Off the main thread the wait takes place in the constructor itself, so it alone must
            // last about the 1500 ms limit, less 100 ms of slack.
            EXPECT_GE(constructed, std::chrono::milliseconds(1400));
        }
        EXPECT_EQ(socket->GetState(), TcpSocket::kClosed);
        EXPECT_EQ(socket->LastError(), ETIMEDOUT);
        EXPECT_EQ(socket->Endpoint().descriptor, -1);
        EXPECT_GE(total, std::chrono::milliseconds(1400));
        EXPECT_LT(total, std::chrono::seconds(10));
    }
    SocketEndpoint::SetConnectTimeoutMs(savedTimeout);
}

// The system lookup lists an address once per socket type; each distinct address is dialled
// once. The expected count comes from a lookup for stream sockets only.
TEST(TcpSocketConnectTest, MainThreadDialsEachDistinctAddressOnce) {
    SetMainThread(true);
    HostResolver::SetLookupFunction(nullptr);
    const int savedTimeout = SocketEndpoint::GetConnectTimeoutMs();
    constexpr int kLimitMs = 1000;
    SocketEndpoint::SetConnectTimeoutMs(kLimitMs);
    test::SilentPeer peer;
    const std::string port = std::to_string(peer.Port());

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Asking for stream sockets only keeps the same address from being listed again for other
    // socket types.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    ASSERT_EQ(getaddrinfo("localhost", port.c_str(), &hints, &list), 0);
    std::vector<std::string> silent;  // distinct addresses that reach the silent peer
    for (const addrinfo* e = list; e != nullptr; e = e->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (e->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(e->ai_addr)->sin_addr, text, sizeof text);
        }
        // Other addresses, IPv6 among them, leave text empty or different and are not counted, as
        // the silent peer is not reached through them.
        if (std::string(text) == "127.0.0.1" && std::find(silent.begin(), silent.end(), text) == silent.end()) {
            silent.emplace_back(text);
        }
    }
    freeaddrinfo(list);
    ASSERT_FALSE(silent.empty()) << "localhost does not name 127.0.0.1 here";

    TcpSocket socket(("localhost:" + port).c_str(), kRing, kSend, 131072, 8192, true);
    const auto waited = PollUntilSettled(socket);
    EXPECT_EQ(socket.GetState(), TcpSocket::kClosed);
    EXPECT_EQ(socket.LastError(), ETIMEDOUT);
    // With one silent address the wait must lie between 900 and 2000 ms. Dialling it twice would
    // use the 1000 ms limit twice and reach the upper bound.
    EXPECT_GE(waited, std::chrono::milliseconds(kLimitMs * int(silent.size()) - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(kLimitMs * (int(silent.size()) + 1)))
        << "an address was dialled more than once";
    SocketEndpoint::SetConnectTimeoutMs(savedTimeout);
}

}  // namespace
}  // namespace mrv
