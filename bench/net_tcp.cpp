// Loopback throughput of TcpSocket beside plain blocking send/recv sockets, 64 KiB writes,
// in both directions: TcpSocket sending (buffered write + flush) to a draining peer, and
// TcpSocket draining (non-blocking Read through its ring) what a peer sends.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/TcpSocket.h"

namespace {

// One iteration moves exactly this many bytes, so bytes processed is the iteration count times
// kChunk.
constexpr size_t kChunk = 64 * 1024;
// The content worker's sizes: the connection that moves bulk data.
constexpr int kRing = 4194304;
// Both sides ask for this receive buffer: it is handed to TcpSocket, and PlainConnect sets it as
// SO_RCVBUF.
constexpr int kSystemReceive = 1048576;
// Only TcpSocket is given this value; PlainConnect sets no SO_SNDBUF, so the plain sockets keep
// the system's default send buffer.
constexpr int kSystemSend = -1;

// Listens on a loopback port of its own. It owns the listening descriptor only: whoever calls
// Accept must close what it returns.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which makes bind pick a free one, so runs do not collide on a fixed
        // number.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        socklen_t n = sizeof a;
        // The chosen port is known only after bind, so it is read back here and turned from
        // network to host order.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port); }
    // Blocks until a connection is queued. The kernel completes the handshake against the backlog,
    // so one thread can connect first and accept afterwards.
    int Accept() const { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A plain client socket with the same options TcpSocket's endpoint sets.
int PlainConnect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int receive = kSystemReceive;
    // Set before connect, because the TCP window scale is agreed in the handshake and a larger
    // buffer asked for later could not be fully advertised.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Runs on its own thread and returns when recv gives 0 (the sender closed) or an error, so the
// sending end must be closed before the thread is joined.
void DrainUntilClosed(int fd) {
    std::vector<char> buffer(kChunk);
    while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
}

// Ends only when send fails. MSG_NOSIGNAL turns a broken connection into an error return; without
// it SIGPIPE would end the whole benchmark process.
void FloodUntilFailure(int fd) {
    std::vector<char> buffer(kChunk, 'x');
    while (send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL) > 0) {
    }
}

// Writes chunks through a TcpSocket, with a send buffer of one chunk flushed after each write,
// or without one (Write goes straight to the system).
void SendThroughTcpSocket(benchmark::State& state, bool buffered) {
    Listener listener;
    auto socket = std::make_unique<mrv::TcpSocket>(listener.HostPort().c_str(), kRing, buffered ? int(kChunk) : -1,
                                                   kSystemReceive, kSystemSend, buffered);
    const int peer = listener.Accept();
    std::thread drain(DrainUntilClosed, peer);
    std::vector<char> chunk(kChunk, 'y');
    for (auto _ : state) {
        if (socket->Write(chunk.data(), kChunk) != kChunk) {
            state.SkipWithError(buffered ? "write refused" : "write failed");
            break;
        }
        // The flush never waits for the system buffer: it goes again until the chunk is out.
        while (buffered && socket->PendingSendBytes() != 0 && socket->GetState() == mrv::TcpSocket::kConnected) {
            socket->FlushSendBuffer();
        }
    }
    // The order matters: the sender goes first so that the drain thread's recv returns, then the
    // join, and peer is closed last because the thread reads from it until then.
    socket.reset();
    drain.join();
    close(peer);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
}

void BM_SendTcpSocket(benchmark::State& state) { SendThroughTcpSocket(state, true); }
void BM_SendTcpSocketUnbuffered(benchmark::State& state) { SendThroughTcpSocket(state, false); }

void BM_SendPlainSocket(benchmark::State& state) {
    Listener listener;
    const int fd = PlainConnect(listener.port);
    const int peer = listener.Accept();
    std::thread drain(DrainUntilClosed, peer);
    std::vector<char> chunk(kChunk, 'y');
    for (auto _ : state) {
        size_t sent = 0;
        while (sent < kChunk) {
            // A send may take only part of the chunk: if 40,000 of the 65,536 bytes go out, the
            // next call offers the remaining 25,536.
            const ssize_t r = send(fd, chunk.data() + sent, kChunk - sent, MSG_NOSIGNAL);
            if (r <= 0) break;
            sent += size_t(r);
        }
    }
    close(fd);
    drain.join();
    close(peer);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
}

void BM_ReceiveTcpSocket(benchmark::State& state) {
    Listener listener;
    auto socket = std::make_unique<mrv::TcpSocket>(listener.HostPort().c_str(), kRing, 10240, kSystemReceive,
                                                   kSystemSend, true);
    const int peer = listener.Accept();
    std::thread flood(FloodUntilFailure, peer);
    std::vector<char> chunk(kChunk);
    for (auto _ : state) {
        uint64_t got = 0;
        while (got < kChunk) {
            const uint64_t n = socket->Read(chunk.data() + got, kChunk - got);
            if (n == 0) {
                // A count of 0 can mean no data yet or a lost connection; the state tells them
                // apart.
                if (socket->GetState() != mrv::TcpSocket::kConnected) break;
                // Read never blocks; wait for data the way an owner's loop would poll.
                pollfd p{socket->Endpoint().descriptor, POLLIN, 0};
                // The 10 ms limit brings the loop back to the state check even when nothing
                // arrives.
                poll(&p, 1, 10);
            }
            got += n;
        }
    }
    // With nobody reading any more, the flood thread may be blocked in send on full buffers. The
    // shutdown makes that send fail so the join can finish, and peer stays open until then so its
    // number cannot be reused under the thread.
    shutdown(peer, SHUT_RDWR);
    socket.reset();
    flood.join();
    close(peer);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
}

void BM_ReceivePlainSocket(benchmark::State& state) {
    Listener listener;
    const int fd = PlainConnect(listener.port);
    const int peer = listener.Accept();
    std::thread flood(FloodUntilFailure, peer);
    std::vector<char> chunk(kChunk);
    for (auto _ : state) {
        size_t got = 0;
        while (got < kChunk) {
            const ssize_t r = recv(fd, chunk.data() + got, kChunk - got, 0);
            if (r <= 0) break;
            got += size_t(r);
        }
    }
    shutdown(peer, SHUT_RDWR);
    close(fd);
    flood.join();
    close(peer);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
}

// Wall time is used because the other end works on a second thread and blocking waits take no CPU
// time; this thread's CPU time alone would overstate the throughput.
BENCHMARK(BM_SendTcpSocket)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SendTcpSocketUnbuffered)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SendPlainSocket)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReceiveTcpSocket)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReceivePlainSocket)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
