// Arbitrary reply streams into the content session's reply assembly, over a real loopback
// socket. The first byte picks the requests that wait; the rest is what the server sends.
// Every completed reply must be one waiting request's whole container with zero spare bytes,
// each request completes at most once, and the session ends or takes every byte.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/content/Kv5Session.h"
#include "fuzz/FuzzCheck.h"
#include "net/socket/TcpSocket.h"

namespace {

struct Listener {
    int fd = -1;
    std::string address;
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        MRV_FUZZ_CHECK(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        MRV_FUZZ_CHECK(listen(fd, 64) == 0);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
};

struct Wanted {
    uint8_t archive;
    uint32_t group;
    uint32_t spare;
    bool urgent;
    uint32_t requestClass;
};

// Requests a stream can answer: groups (two spare bytes), indexes and the master index.
constexpr Wanted kWanted[] = {
    {7, 1000, 2, false, 3}, {3, 4, 2, true, 1}, {255, 255, 0, true, 2}, {255, 12, 0, true, 0},
    {3, 4, 2, false, 2},    {0, 0, 2, true, 0}, {254, 0xFFFFFF, 2, false, 1}, {8, 20, 2, true, 1},
};

uint32_t ContainerSize(const uint8_t* p)
{
    const uint32_t length = uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
    return 5 + length + (p[0] != 0 ? 4 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Listener listener;
    if (size < 1) {
        return 0;
    }
    const uint8_t pick = data[0];
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;

    auto socket = std::make_shared<mrv::TcpSocket>(listener.address.c_str(), 65536, 10240, -1, -1, true);
    MRV_FUZZ_CHECK(socket->GetState() == mrv::TcpSocket::kConnected);
    // The client closes first on protocol errors: a reset leaves no port waiting.
    const linger noLinger{1, 0};
    setsockopt(socket->Endpoint().descriptor, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    const int server = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    MRV_FUZZ_CHECK(server >= 0);

    uint64_t now = 1000;
    int completed[sizeof kWanted / sizeof kWanted[0]] = {};
    {
        mrv::Kv5Session session;
        session.Start(socket, now);
        for (size_t i = 0; i < sizeof kWanted / sizeof kWanted[0]; ++i) {
            if ((pick >> i & 1) == 0) {
                continue;
            }
            const Wanted w = kWanted[i];
            auto callback = [&completed, i, w](uint32_t archive, uint32_t group, const std::shared_ptr<mrv::PacketT>& d,
                                               mrv::PacketT&, bool urgent) {
                MRV_FUZZ_CHECK(archive == w.archive && group == w.group && urgent == w.urgent);
                MRV_FUZZ_CHECK(d != nullptr && d->Size() >= 5 + w.spare);
                MRV_FUZZ_CHECK(d->Data()[0] <= 3);
                MRV_FUZZ_CHECK(d->Size() == ContainerSize(d->Data()) + w.spare);
                for (uint32_t s = 0; s < w.spare; ++s) {
                    MRV_FUZZ_CHECK(d->Data()[d->Size() - 1 - s] == 0);
                }
                ++completed[i];
            };
            (void)session.QueueRequest(w.archive, w.group, w.spare, w.urgent, callback, mrv::PacketT(),
                                       w.requestClass);
        }
        const uint64_t before = mrv::TcpSocket::s_bytesReceived.load();
        size_t sent = 0;
        bool ended = false;
        for (int round = 0; round < 20000 && !ended; ++round) {
            if (sent < streamSize) {
                const ssize_t r = send(server, stream + sent, streamSize - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r > 0) {
                    sent += size_t(r);
                }
            }
            ended = session.Step(now);
            const uint64_t taken = mrv::TcpSocket::s_bytesReceived.load() - before;
            MRV_FUZZ_CHECK(taken <= streamSize);
            if (ended || (sent == streamSize && taken == streamSize)) {
                break;
            }
            if (socket->GetAvailableBytes() == 0) {
                pollfd p{socket->Endpoint().descriptor, POLLIN, 0};
                (void)poll(&p, 1, 1);
            }
        }
        MRV_FUZZ_CHECK(session.UrgentCount() <= mrv::Kv5Session::kListCapacity);
        // Silence past the limit ends the session whatever is left.
        now += mrv::Kv5Session::kIdleLimitMs + 1;
        (void)session.Step(now);
        MRV_FUZZ_CHECK(!session.HasSocket());
    }
    for (int count : completed) {
        MRV_FUZZ_CHECK(count <= 1);
    }
    close(server);
    return 0;
}
