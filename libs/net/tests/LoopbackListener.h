// Test helpers: a TCP listener on 127.0.0.1 port 0 with raw accept/send/recv, and a peer that
// never answers a connect.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv::test {

// Gives a test a real TCP peer on loopback. Construction listens on a port the system picks, a
// client connects to HostPort, Accept takes that connection, and SendAll and RecvAll then move raw
// bytes over it. Both transfer calls work on m_peer, the one accepted descriptor the object keeps,
// so Accept must have succeeded first; the destructor closes it along with the listening
// descriptor. SilentPeer builds on the same listener but never calls Accept, which is what keeps
// its queue full.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 16) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, backlog);
        // The zeroed address asked bind for port 0, so the system chose a free port and only the
        // socket itself can tell which one.
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (m_peer >= 0) close(m_peer);
        if (m_fd >= 0) close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t Port() const { return m_port; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    int ListenFd() const { return m_fd; }

    // Accepts one connection (bounded wait); the accepted descriptor or -1.
    int Accept(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return -1;
        m_peer = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer;
    }
    int Peer() const { return m_peer; }
    void ClosePeer() {
        if (m_peer >= 0) close(m_peer);
        m_peer = -1;
    }

    bool SendAll(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // MSG_NOSIGNAL turns a send to a closed connection into an error return; otherwise
            // SIGPIPE would end the whole test program. send may take only part of the data, so
            // the loop moves on by what was taken.
            const ssize_t r = send(m_peer, p, size, MSG_NOSIGNAL);
            if (r <= 0) return false;
            p += r;
            size -= size_t(r);
        }
        return true;
    }

    // Receives exactly size bytes within timeoutMs.
    bool RecvAll(void* data, size_t size, int timeoutMs = 5000) {
        auto* p = static_cast<uint8_t*>(data);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (size > 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd q{m_peer, POLLIN, 0};
            // Waiting in slices of 50 ms lets the loop look at the deadline again even when the
            // peer sends nothing.
            if (poll(&q, 1, 50) <= 0) continue;
            const ssize_t r = recv(m_peer, p, size, 0);
            if (r <= 0) return false;
            p += r;
            size -= size_t(r);
        }
        return true;
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
};

// A listener with backlog 0 whose accept queue is filled by connects of its own and never
// emptied, so the SYNs of further connects are dropped: they wait until their time-out.
class SilentPeer {
public:
    SilentPeer() : m_listener(0) {
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because a connect that finds the queue full would otherwise hold up
            // the constructor itself.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_listener.Port());
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
        // The connects above return before their handshakes are done; this pause gives the queue
        // time to fill before a test connects.
        usleep(100 * 1000);
    }
    ~SilentPeer() {
        for (int fd : m_fillers) close(fd);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    uint16_t Port() const { return m_listener.Port(); }
    std::string HostPort() const { return m_listener.HostPort(); }

private:
    LoopbackListener m_listener;
    std::vector<int> m_fillers;
};

}  // namespace mrv::test
