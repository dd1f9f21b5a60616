// Addresses, host:port splitting, name lookup and the connect sequence.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "core/thread/Thread.h"
#include "net/socket/HostPort.h"
#include "net/socket/IpAddress.h"
#include "net/socket/SocketEndpoint.h"

namespace mrv {
namespace {

// Checks address parsing and ordering, host:port splitting, name lookup and the opening of an
// endpoint, the last against loopback peers living in the same process. The endpoint tests follow
// one path: a text is resolved into an AddressInfoList, Open walks that list, and the result is
// read from the endpoint's fields and the error value. The connect time-out and the main-thread
// mark are set through calls that belong to no endpoint, so they reach beyond the object under
// test. Addr reports a failed parse without stopping the test that called it.
IpAddress Addr(const char* text) {
    IpAddress a;
    EXPECT_TRUE(IpAddress::Parse(text, a)) << text;
    return a;
}

TEST(IpAddressTest, EqualityAndOrdering) {
    EXPECT_EQ(IpAddress(), IpAddress());
    EXPECT_EQ(IpAddress().GetKind(), IpAddress::kIPv4);
    EXPECT_EQ(Addr("127.0.0.1"), Addr("127.0.0.1"));
    EXPECT_NE(Addr("127.0.0.1"), Addr("127.0.0.2"));
    EXPECT_NE(Addr("::"), IpAddress());  // same bytes, other kind
    // The kind outranks the bytes: the highest IPv4 address still sorts before the all-zero IPv6
    // one. Comparing bytes first would reverse this.
    EXPECT_TRUE(Addr("255.255.255.255") < Addr("::"));
    EXPECT_FALSE(Addr("::") < Addr("255.255.255.255"));
    // These two differ only in their last byte, so the comparison has to run through the whole
    // address.
    EXPECT_TRUE(Addr("::1") < Addr("::2"));
    EXPECT_TRUE(Addr("fe80::1") < Addr("ff00::"));
    EXPECT_EQ(Addr("::1").ToString(), "::1");
    EXPECT_EQ(Addr("10.1.2.3").ToString(), "10.1.2.3");
}

TEST(HostPortTest, SplitsTable) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        const char* service;
        bool hasService;
    };
    // Brackets are stripped and a scope such as %lo stays in the host. A bare "::1" is taken whole
    // as a host, not cut at a colon. "host:" and "localhost" both give an empty service, and only
    // hasService tells them apart.
    const Case cases[] = {
        {"example.org:443", true, "example.org", "443", true},
        {"127.0.0.1:80", true, "127.0.0.1", "80", true},
        {"localhost", true, "localhost", "", false},
        {"[::1]:443", true, "::1", "443", true},
        {"[fe80::1%lo]:8080", true, "fe80::1%lo", "8080", true},
        {"[::1]", true, "::1", "", false},
        {"::1", true, "::1", "", false},
        {"[::1", false, "", "", false},
        {"[::1]x", false, "", "", false},
        {"host:", true, "host", "", true},
    };
    for (const Case& c : cases) {
        HostPort split;
        EXPECT_EQ(SplitHostPort(c.text, split), c.ok) << c.text;
        // A refused text is checked for its result alone; the empty strings in those rows are
        // never compared.
        if (c.ok) {
            EXPECT_EQ(split.host, c.host) << c.text;
            EXPECT_EQ(split.service, c.service) << c.text;
            EXPECT_EQ(split.hasService, c.hasService) << c.text;
        }
    }
}

TEST(AddressInfoListTest, NumericIPv4GivesOneStreamEntry) {
    AddressInfoList list;
    ASSERT_TRUE(list.Resolve("127.0.0.1:8080"));
    ASSERT_NE(list.First(), nullptr);
    EXPECT_EQ(list.First()->ai_family, AF_INET);
    EXPECT_EQ(list.First()->ai_socktype, SOCK_STREAM);
    // A lookup not limited to one socket type can list the same address once for each type, so a
    // single entry shows that the list was narrowed to streams.
    EXPECT_EQ(list.First()->ai_next, nullptr);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(list.First()->ai_addr)->sin_port), 8080);
}

TEST(AddressInfoListTest, BracketedIPv6AndFailures) {
    AddressInfoList v6;
    // AI_ADDRCONFIG drops IPv6 on machines with no IPv6 address configured.
    if (v6.Resolve("[::1]:443")) {
        EXPECT_EQ(v6.First()->ai_family, AF_INET6);
        EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in6*>(v6.First()->ai_addr)->sin6_port), 443);
    }
    AddressInfoList bad;
    // A service without a host is refused, and the list stays empty.
    EXPECT_FALSE(bad.Resolve(":80"));
    EXPECT_TRUE(bad.Empty());
    EXPECT_FALSE(bad.Resolve("[::1"));
    // Without ':' the service is empty and the lookup still runs.
    AddressInfoList noPort;
    ASSERT_TRUE(noPort.Resolve("127.0.0.1"));
    // With no service given, the address carries port 0.
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(noPort.First()->ai_addr)->sin_port), 0);
}

TEST(SocketEndpointTest, OpensLoopbackWithNumericPeerText) {
    test::LoopbackListener server;
    AddressInfoList list;
    ASSERT_TRUE(list.Resolve(("127.0.0.1:" + std::to_string(server.Port())).c_str()));
    SocketEndpoint endpoint;
    // Starts at a value that is not 0, so the check after Open proves that success writes the
    // error too.
    int error = -1;
    // Connecting before Accept works on a single thread because the system completes the handshake
    // from the listen queue.
    ASSERT_TRUE(endpoint.Open(list, &error, 131072, 8192));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(endpoint.connected);
    EXPECT_NE(endpoint.descriptor, -1);
    EXPECT_EQ(endpoint.peerText, "127.0.0.1");
    EXPECT_EQ(endpoint.peerPort, server.Port());
    EXPECT_EQ(endpoint.peerAddress, Addr("127.0.0.1"));
    EXPECT_EQ(endpoint.socketType, SOCK_STREAM);
    int nodelay = 0;
    socklen_t length = sizeof nodelay;
    getsockopt(endpoint.descriptor, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length);
    EXPECT_EQ(nodelay, 1);

    // A second Open reports EALREADY and changes nothing.
    const int fd = endpoint.descriptor;
    EXPECT_FALSE(endpoint.Open(list, &error, -1, -1));
    EXPECT_EQ(error, EALREADY);
    EXPECT_EQ(endpoint.descriptor, fd);

    ASSERT_GE(server.Accept(), 0);
    const char text[] = "ping";
    EXPECT_EQ(endpoint.Send(text, 4, &error), 4);
    char got[4];
    ASSERT_TRUE(server.RecvAll(got, 4));
    ASSERT_TRUE(server.SendAll("pong!", 5));
    // The bytes arrive some time after the peer's send returns. Waiting for all five, for about 10
    // s at most, lets the single Receive below expect them in one piece.
    for (int i = 0; i < 2000 && endpoint.GetAvailable(&error) < 5; ++i) {
        usleep(5000);
    }
    EXPECT_EQ(endpoint.GetAvailable(&error), 5u);
    char reply[8];
    EXPECT_EQ(endpoint.Receive(reply, sizeof reply, &error), 5);
    EXPECT_TRUE(endpoint.Close(&error));
    EXPECT_EQ(endpoint.descriptor, -1);
    EXPECT_FALSE(endpoint.connected);
    EXPECT_TRUE(endpoint.peerText.empty());
    // A second Close has nothing left to close and says so by returning false.
    EXPECT_FALSE(endpoint.Close(&error));
    // Receive on a closed endpoint returns 0, so it is the error, EBADF, that shows why no data
    // came.
    EXPECT_EQ(endpoint.Receive(reply, sizeof reply, &error), 0);
    EXPECT_EQ(error, EBADF);
}

TEST(SocketEndpointTest, RefusedConnectReportsLastError) {
    // The listener lives only in the inner scope. Once it is gone nothing listens on its port, so
    // the connect is refused at once and doesn't run into the time-out.
    uint16_t port;
    {
        test::LoopbackListener closed;
        port = closed.Port();
    }
    AddressInfoList list;
    ASSERT_TRUE(list.Resolve(("127.0.0.1:" + std::to_string(port)).c_str()));
    SocketEndpoint endpoint;
    int error = 0;
    EXPECT_FALSE(endpoint.Open(list, &error, -1, -1));
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_EQ(endpoint.descriptor, -1);
    EXPECT_FALSE(endpoint.connected);
}

// A peer whose accept queue is full, so further SYNs are dropped and a connect really waits.
TEST(SocketEndpointTest, MainThreadConnectTimesOutAgainstFullBacklog) {
    test::SilentPeer server;

    // Marks the calling thread as the main one, so that Open runs here as it would on the main
    // thread.
    SetMainThread(true);
    ASSERT_TRUE(IsMainThread());
    SocketEndpoint::SetConnectTimeoutMs(400);
    AddressInfoList list;
    ASSERT_TRUE(list.Resolve(server.HostPort().c_str()));
    SocketEndpoint endpoint;
    int error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(endpoint.Open(list, &error, -1, -1));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_EQ(endpoint.descriptor, -1);
    // The lower bound sits 50 ms under the 400 ms limit to allow for timer differences, and it
    // proves that the connect really waited. The upper bound is far below the system's own connect
    // limit, so passing it shows that the configured one ended the wait.
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

// The content worker connects on its own thread, and the shutdown waits for that thread: its
// connect has the same limit as the main thread's.
TEST(SocketEndpointTest, ConnectOffTheMainThreadTimesOutToo) {
    SetMainThread(true);
    const int saved = SocketEndpoint::GetConnectTimeoutMs();
    SocketEndpoint::SetConnectTimeoutMs(400);
    // Held by pointer so that the peer can be taken away in the middle of the test, while the
    // worker may still be connecting.
    auto peer = std::make_unique<test::SilentPeer>();
    AddressInfoList list;
    ASSERT_TRUE(list.Resolve(peer->HostPort().c_str()));
    SocketEndpoint endpoint;
    int error = 0;
    // Both flags start at the value the test rejects, so they pass only if the worker has set
    // them.
    bool opened = true;
    bool onMainThread = true;
    // The one result read while the worker still runs, hence atomic. The plain variables are read
    // only after join.
    std::atomic<bool> done{false};
    std::chrono::steady_clock::duration waited{};
    std::thread worker([&] {
        onMainThread = IsMainThread();
        const auto start = std::chrono::steady_clock::now();
        opened = endpoint.Open(list, &error, -1, -1);
        waited = std::chrono::steady_clock::now() - start;
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        usleep(5000);
    }
    // Taken before the peer goes: its removal can end a stuck connect as well, and done would then
    // be true without the limit having worked.
    const bool endedInTime = done.load();
    // A connect with only the system's limit: the peer's end goes, so it is refused at once.
    peer.reset();
    worker.join();
    // Restored only after join, so the worker's connect runs under the 400 ms limit throughout.
    SocketEndpoint::SetConnectTimeoutMs(saved);
    EXPECT_FALSE(onMainThread);
    EXPECT_TRUE(endedInTime) << "the connect waited past its limit";
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_EQ(endpoint.descriptor, -1);
    EXPECT_GE(waited, std::chrono::milliseconds(350));
}

}  // namespace
}  // namespace mrv
