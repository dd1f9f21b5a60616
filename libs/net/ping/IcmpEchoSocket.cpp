// The ICMP datagram socket behind the ping service.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/ping/EchoSocket.h"

namespace mrv {

namespace {

// Owns one ICMP datagram descriptor, which the destructor closes. Open must succeed before the
// other calls; a measurement then sends, asks for the reply identifier, and alternates
// WaitReadable and Receive until its reply arrives. Errors come back as return values, and nothing
// is thrown.
class IcmpEchoSocket final : public IEchoSocket {
public:
    ~IcmpEchoSocket() override {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    bool Open() override {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        return m_fd >= 0;
    }

    bool SendTo(const uint8_t* data, size_t size, const IpAddress& to) override {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Takes four address bytes, so the caller must have checked that the address is IPv4.
        std::memcpy(&address.sin_addr, to.Bytes(), 4);
        return sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
               ssize_t(size);
    }

    int WaitReadable(int timeoutMs) override {
        pollfd p{m_fd, POLLIN, 0};
        int r;
        // A signal interrupting poll is no failure of the measurement, so the wait is resumed.
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            return -1;
        }
        // An error flag counts only when there is nothing to read; with POLLIN also set, the data
        // is read first.
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
            return -1;
        }
        return r > 0 ? 1 : 0;
    }

    ssize_t Receive(uint8_t* buffer, size_t size) override {
        return recvfrom(m_fd, buffer, size, 0, nullptr, nullptr);
    }

    uint16_t ReplyIdentifier(uint16_t) override {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        uint16_t id = 0;
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            // For these sockets Linux reports the echo identifier as the local port; the raw copy
            // keeps the byte order MatchEchoReply compares.
            std::memcpy(&id, &local.sin_port, 2);
        }
        return id;
    }

private:
    int m_fd = -1;
};

}  // namespace

std::unique_ptr<IEchoSocket> MakeIcmpEchoSocket() {
    return std::make_unique<IcmpEchoSocket>();
}

}  // namespace mrv
