// Name lookup into address lists and the connect sequence of every client connection.
#include "net/socket/SocketEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "net/socket/HostPort.h"

namespace mrv {

namespace {

// Looks names up into address lists and connects one TCP descriptor to an entry of such a list.
// Open walks the list and waits, driving BeginConnect and PollConnect; a caller that must not wait
// calls those two itself. The socket is non-blocking only while a connect is pending, and the peer
// fields are filled when it succeeds. A failed attempt closes the descriptor, so the next one
// starts from -1. The connect time-out is one atomic value for the whole process.
std::atomic<int> g_connectTimeoutMs{10000};

// The system's upper limit for a socket buffer; -1 when it cannot be read.
int ReadSocketBufferMax(bool receive) {
    FILE* f = std::fopen(receive ? "/proc/sys/net/core/rmem_max" : "/proc/sys/net/core/wmem_max", "r");
    if (f == nullptr) {
        return -1;
    }
    int value = -1;
    if (std::fscanf(f, "%d", &value) != 1) {
        value = -1;
    }
    std::fclose(f);
    return value;
}

void SetBufferSize(int fd, int option, int size) {
    if (size == -1) {
        return;
    }
    if (setsockopt(fd, SOL_SOCKET, option, &size, sizeof size) == 0) {
        return;
    }
    const int max = ReadSocketBufferMax(option == SO_RCVBUF);
    // The refused size is replaced by half the system's limit if that is smaller: with a limit of
    // 200000 and a size of 150000, 100000 is tried. A limit of -1 fails the first test.
    if (max >= 2 && max / 2 < size) {
        int half = max / 2;
        (void)setsockopt(fd, SOL_SOCKET, option, &half, sizeof half);
    }
}

}  // namespace

AddressInfoList::~AddressInfoList() {
    if (m_list != nullptr) {
        freeaddrinfo(m_list);
    }
}

bool AddressInfoList::Resolve(const char* hostPort) {
    // Frees the list of an earlier call, so one object can resolve repeatedly.
    if (m_list != nullptr) {
        freeaddrinfo(m_list);
        m_list = nullptr;
    }
    HostPort split;
    if (!SplitHostPort(hostPort, split)) {
        return false;
    }
    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;
    return getaddrinfo(split.host.c_str(), split.service.c_str(), &hints, &m_list) == 0 && m_list != nullptr;
}

SocketEndpoint::~SocketEndpoint() {
    if (descriptor != -1) {
        (void)close(descriptor);
        descriptor = -1;
    }
}

void SocketEndpoint::SetConnectTimeoutMs(int milliseconds) {
    g_connectTimeoutMs.store(milliseconds);
}

int SocketEndpoint::GetConnectTimeoutMs() {
    return g_connectTimeoutMs.load();
}

void SocketEndpoint::Disconnect() {
    connected = false;
    peerText.clear();
    peerPort = 0;
    if (descriptor != -1) {
        const int fd = descriptor;
        descriptor = -1;
        (void)close(fd);
    }
}

bool SocketEndpoint::Open(const AddressInfoList& list, int* errorOut, int receiveSize, int sendSize) {
    int scratch = 0;
    int& error = errorOut != nullptr ? *errorOut : scratch;
    if (descriptor != -1) {
        // An open descriptor is left alone; the caller has to close it first.
        error = EALREADY;
        return false;
    }
    for (const addrinfo* entry = list.First(); entry != nullptr; entry = entry->ai_next) {
        bool socketMade = false;
        error = BeginConnect(entry, receiveSize, sendSize, &socketMade);
        // Without a socket there is nothing to connect, so the remaining entries are not tried.
        if (!socketMade) {
            return false;
        }
        // Every attempt has a deadline, whatever the thread: the owners' shutdown waits for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetConnectTimeoutMs());
        while (error == EINPROGRESS) {
            // Computed anew each round, since a poll may end early: 10000 ms with 3000 gone leaves
            // 7000.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                error = ETIMEDOUT;
                // Closes the descriptor; otherwise the next BeginConnect would return EALREADY.
                Disconnect();
                break;
            }
            error = PollConnect(int(left));
        }
        if (error == 0) {
            return true;
        }
    }
    return false;
}

int SocketEndpoint::BeginConnect(const addrinfo* entry, int receiveSize, int sendSize, bool* socketMade) {
    *socketMade = false;
    if (descriptor != -1) {
        return EALREADY;
    }
    connected = false;
    const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) {
        return errno;
    }
    *socketMade = true;
    descriptor = fd;
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    const int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connect, because TCP settles its window scaling during the handshake.
    SetBufferSize(fd, SO_RCVBUF, receiveSize);
    SetBufferSize(fd, SO_SNDBUF, sendSize);

    m_pendingAddress = {};
    // A copy, as the caller may free the list while the connect is pending.
    std::memcpy(&m_pendingAddress, entry->ai_addr,
                entry->ai_addrlen <= sizeof m_pendingAddress ? entry->ai_addrlen : sizeof m_pendingAddress);
    m_pendingType = entry->ai_socktype;
    m_pendingProtocol = entry->ai_protocol;
    // Non-blocking only for the connect; the descriptor goes back to blocking once it is made.
    m_blockingFlags = fcntl(fd, F_GETFL, 0);
    if (m_blockingFlags < 0 || fcntl(fd, F_SETFL, m_blockingFlags | O_NONBLOCK) < 0) {
        // Saved first, since closing the descriptor may change errno.
        const int error = errno;
        Disconnect();
        return error;
    }
    if (connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
        const int error = errno;
        // An interrupted connect goes on in the background, so EINTR counts as pending.
        if (error == EINPROGRESS || error == EINTR) {
            return EINPROGRESS;
        }
        Disconnect();
        return error;
    }
    // An immediate success takes the same path, which restores blocking mode and fills the peer
    // fields.
    return PollConnect(0);
}

int SocketEndpoint::PollConnect(int waitMs) {
    if (descriptor == -1) {
        return ENOTCONN;
    }
    if (connected) {
        return 0;
    }
    pollfd p{descriptor, POLLOUT, 0};
    const int r = poll(&p, 1, waitMs < 0 ? 0 : waitMs);
    // Time ran out or a signal came: the connect is still under way, so nothing is closed.
    if (r == 0 || (r < 0 && errno == EINTR)) {
        return EINPROGRESS;
    }
    int error = 0;
    if (r < 0) {
        error = errno;
    } else {
        socklen_t len = sizeof error;
        // Writable only means that the connect has ended; SO_ERROR tells whether it succeeded.
        if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
            error = errno;
        }
    }
    // Blocking mode returns before success is reported; if that fails, the connect counts as
    // failed too.
    if (error == 0 && fcntl(descriptor, F_SETFL, m_blockingFlags) < 0) {
        error = errno;
    }
    if (error != 0) {
        Disconnect();
        return error;
    }
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&m_pendingAddress);
    IpAddress peer;
    IpAddress::FromSockaddr(address, peer);
    if (address->sa_family == AF_INET6) {
        peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    } else {
        peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    }
    peerText = peer.ToString();
    peerAddress = peer;
    socketType = m_pendingType;
    protocol = m_pendingProtocol;
    connected = true;
    return 0;
}

// Unlike Disconnect, reports the outcome: true only if a descriptor was open and closed without
// error. With none open it returns false with error 0.
bool SocketEndpoint::Close(int* errorOut) {
    int scratch = 0;
    int& error = errorOut != nullptr ? *errorOut : scratch;
    connected = false;
    peerText.clear();
    peerPort = 0;
    error = 0;
    if (descriptor == -1) {
        return false;
    }
    const int fd = descriptor;
    descriptor = -1;
    if (close(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

int SocketEndpoint::Receive(void* buffer, int size, int* errorOut) {
    int scratch = 0;
    int& error = errorOut != nullptr ? *errorOut : scratch;
    error = 0;
    const ssize_t r = recv(descriptor, buffer, size_t(size), 0);
    if (r < 0) {
        // Zero is also what a peer's close gives; only the error tells the two apart.
        error = errno;
        return 0;
    }
    return int(r);
}

int SocketEndpoint::Send(const void* data, int length, int* errorOut) {
    int scratch = 0;
    int& error = errorOut != nullptr ? *errorOut : scratch;
    error = 0;
    // May take fewer bytes than asked; the caller has to send the rest.
    const ssize_t r = send(descriptor, data, size_t(length), MSG_NOSIGNAL);
    if (r < 0) {
        error = errno;
        return 0;
    }
    return int(r);
}

// Bytes the system holds ready to read; 0 also on failure, with the error set.
uint64_t SocketEndpoint::GetAvailable(int* errorOut) {
    int scratch = 0;
    int& error = errorOut != nullptr ? *errorOut : scratch;
    error = 0;
    int count = 0;
    if (ioctl(descriptor, FIONREAD, &count) != 0) {
        error = errno;
        return 0;
    }
    return uint64_t(count);
}

}  // namespace mrv
