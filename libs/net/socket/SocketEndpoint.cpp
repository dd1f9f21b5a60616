// Name lookup into address lists and the connect sequence of every client connection.
#include "net/socket/SocketEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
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

#include "core/thread/Thread.h"
#include "net/socket/HostPort.h"

namespace mrv {

namespace {

std::atomic<int> g_mainThreadConnectTimeoutMs{10000};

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
    if (max >= 2 && max / 2 < size) {
        int half = max / 2;
        (void)setsockopt(fd, SOL_SOCKET, option, &half, sizeof half);
    }
}

// Connect with a deadline: non-blocking connect, wait for writability, then back to blocking.
int ConnectWithTimeout(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return errno;
    }
    int error = 0;
    if (connect(fd, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) {
                    error = ETIMEDOUT;
                    break;
                }
                pollfd p{fd, POLLOUT, 0};
                const int r = poll(&p, 1, int(left));
                if (r < 0 && errno == EINTR) {
                    continue;
                }
                if (r < 0) {
                    error = errno;
                    break;
                }
                if (r == 0) {
                    continue;
                }
                socklen_t len = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
                    error = errno;
                }
                break;
            }
        }
    }
    if (error == 0 && fcntl(fd, F_SETFL, flags) < 0) {
        error = errno;
    }
    return error;
}

}  // namespace

AddressInfoList::~AddressInfoList() {
    if (m_list != nullptr) {
        freeaddrinfo(m_list);
    }
}

bool AddressInfoList::Resolve(const char* hostPort) {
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

void SocketEndpoint::SetMainThreadConnectTimeoutMs(int milliseconds) {
    g_mainThreadConnectTimeoutMs.store(milliseconds);
}

int SocketEndpoint::GetMainThreadConnectTimeoutMs() {
    return g_mainThreadConnectTimeoutMs.load();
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
        error = EALREADY;
        return false;
    }
    for (const addrinfo* entry = list.First(); entry != nullptr; entry = entry->ai_next) {
        error = 0;
        connected = false;
        const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) {
            error = errno;
            return false;
        }
        descriptor = fd;
        // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
        const int one = 1;
        (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SetBufferSize(fd, SO_RCVBUF, receiveSize);
        SetBufferSize(fd, SO_SNDBUF, sendSize);

        int connectError = 0;
        if (IsMainThread()) {
            connectError = ConnectWithTimeout(fd, entry->ai_addr, entry->ai_addrlen, GetMainThreadConnectTimeoutMs());
        } else {
            if (connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
                connectError = errno;
                // An interrupted blocking connect goes on in the background; wait for its end.
                while (connectError == EINTR) {
                    pollfd p{fd, POLLOUT, 0};
                    if (poll(&p, 1, -1) < 0) {
                        continue;
                    }
                    socklen_t len = sizeof connectError;
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &connectError, &len) != 0) {
                        connectError = errno;
                    }
                }
            }
        }
        if (connectError != 0) {
            error = connectError;
            Disconnect();
            continue;
        }
        IpAddress address;
        IpAddress::FromSockaddr(entry->ai_addr, address);
        if (entry->ai_family == AF_INET6) {
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_port);
        } else {
            peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_port);
        }
        peerText = address.ToString();
        peerAddress = address;
        socketType = entry->ai_socktype;
        protocol = entry->ai_protocol;
        connected = true;
        return true;
    }
    return false;
}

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
        error = errno;
        return 0;
    }
    return int(r);
}

int SocketEndpoint::Send(const void* data, int length, int* errorOut) {
    int scratch = 0;
    int& error = errorOut != nullptr ? *errorOut : scratch;
    error = 0;
    const ssize_t r = send(descriptor, data, size_t(length), MSG_NOSIGNAL);
    if (r < 0) {
        error = errno;
        return 0;
    }
    return int(r);
}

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
