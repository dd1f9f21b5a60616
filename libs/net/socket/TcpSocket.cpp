// The client's TCP stream over one SocketEndpoint.
#include "net/socket/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/Thread.h"
#include "net/ping/PingService.h"
#include "net/resolve/HostResolver.h"
#include "net/socket/HostPort.h"

namespace mrv {

// Runs a TCP stream with a receive ring and an optional send buffer over one endpoint. On the main
// thread the constructor starts a connect that AdvanceConnect carries on, from host lookup through
// the candidate addresses, whenever PollConnect, Read, FlushSendBuffer or GetAvailableBytes is
// called; on other threads the constructor waits for the result. Read fills the ring from the
// system and copies out of it, while Write either queues bytes for FlushSendBuffer or sends them
// directly. Close drops whatever is buffered. The counters and the ping service are shared by all
// sockets.
std::atomic<uint64_t> TcpSocket::s_readCalls{0};
std::atomic<uint64_t> TcpSocket::s_flushCalls{0};
std::atomic<uint64_t> TcpSocket::s_bytesReceived{0};
std::atomic<uint64_t> TcpSocket::s_bytesSent{0};
std::atomic<uint64_t> TcpSocket::s_lastAvailable{0};
std::atomic<uint64_t> TcpSocket::s_flushTimeMs{0};

namespace {

constexpr std::align_val_t kAlign{16};

std::mutex g_pingMutex;
// Null until a socket connects or asks for its ping, and again once a socket is destroyed, so test
// it under g_pingMutex before use.
std::shared_ptr<PingService> g_pingService;

uint8_t* AllocateAligned(uint64_t size) {
    return static_cast<uint8_t*>(::operator new(size_t(size), kAlign));
}

void FreeAligned(uint8_t* p) {
    if (p != nullptr) {
        ::operator delete(p, kAlign);
    }
}

uint64_t SteadyMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count() / 1000000);
}

std::string TargetText(const IpAddress& address, const std::string& service, bool hasService) {
    const std::string text = address.ToString();
    // Colons mark an IPv6 text, which needs brackets to carry a port: "::1" and "443" become
    // "[::1]:443". Unbracketed, SplitHostPort would take it all as the host.
    const std::string host = text.find(':') != std::string::npos ? "[" + text + "]" : text;
    return hasService ? host + ":" + service : host;
}

}  // namespace

TcpSocket::TcpSocket(const char* hostPort, int receiveRingSize, int sendBufferSize, int systemReceiveBufferSize,
                     int systemSendBufferSize, bool buffered)
    : m_bufferedMode(buffered), m_systemReceiveSize(systemReceiveBufferSize), m_systemSendSize(systemSendBufferSize) {
    m_state = kConnecting;
    if (receiveRingSize != -1 && receiveRingSize >= 0) {
        m_ringSize = uint64_t(receiveRingSize);
        // One byte more than the usable size; the read and write positions wrap at this storage
        // size, and m_buffered tells a full ring from an empty one.
        m_ring = AllocateAligned(m_ringSize + 1);
        std::memset(m_ring, 0, size_t(m_ringSize + 1));
    }
    if (sendBufferSize > 0) {
        m_sendStart = AllocateAligned(uint64_t(sendBufferSize));
        m_sendWrite = m_sendStart;
        m_sendEnd = m_sendStart + sendBufferSize;
    }
    const char* text = hostPort != nullptr ? hostPort : "";
    // Off the main thread the lookup and connect may block, so the socket is connected or closed
    // when the constructor returns.
    if (!IsMainThread()) {
        AddressInfoList list;
        if (list.Resolve(text) &&
            m_endpoint.Open(list, &m_lastError, systemReceiveBufferSize, systemSendBufferSize) &&
            m_endpoint.descriptor != -1 && m_endpoint.connected) {
            OnConnected();
            return;
        }
        Close();
        return;
    }
    // The main thread never waits in a system lookup: a host name goes to the shared resolver.
    HostPort split;
    IpAddress numeric;
    if (!SplitHostPort(text, split) || split.host.empty()) {
        Close();  // nothing to look up
        return;
    }
    // A numeric host needs no lookup, so the text becomes the only candidate as it stands.
    if (IpAddress::Parse(split.host.c_str(), numeric)) {
        m_candidates.emplace_back(text);
    } else {
        m_resolver = HostResolver::Shared();
        m_lookupHost = split.host;
        m_lookupService = split.service;
        m_lookupHasService = split.hasService;
        m_lookupDeadlineMs = SteadyMs() + uint64_t(SocketEndpoint::GetConnectTimeoutMs());
    }
    // Gives a quick connect the chance to finish here; a slower one stays kConnecting and goes on
    // in later calls.
    AdvanceConnect(kConnectGraceMs);
}

TcpSocket::State TcpSocket::PollConnect() {
    if (m_state == kConnecting) {
        AdvanceConnect(0);
    }
    return m_state;
}

// Returns false only while the lookup is pending. After a failed one it returns true with no
// candidates, and AdvanceConnect then closes the socket.
bool TcpSocket::TakeResolvedAddresses() {
    std::vector<IpAddress> addresses;
    const HostResolver::State state = m_resolver->Query(addresses, m_lookupHost.c_str());
    if (state == HostResolver::State::kPending) {
        return false;
    }
    if (state == HostResolver::State::kFailed) {
        m_resolver->Forget(m_lookupHost.c_str());  // a later socket asks again
    }
    // The lookup lists an address once per socket type: each is dialled once, in its order.
    std::vector<IpAddress> distinct;
    for (const IpAddress& address : addresses) {
        if (std::find(distinct.begin(), distinct.end(), address) == distinct.end()) {
            distinct.push_back(address);
            m_candidates.push_back(TargetText(address, m_lookupService, m_lookupHasService));
        }
    }
    m_resolver.reset();
    return true;
}

// Tries candidates until one connects or is pending. False means that none is left or that no
// socket could be made.
bool TcpSocket::StartNextCandidate() {
    while (m_nextCandidate < m_candidates.size()) {
        AddressInfoList list;
        if (!list.Resolve(m_candidates[m_nextCandidate++].c_str())) {
            continue;
        }
        // A numeric stream target has one entry.
        bool socketMade = false;
        // The local list may go away with the connect pending, as the endpoint keeps its own copy
        // of the address.
        const int result = m_endpoint.BeginConnect(list.First(), m_systemReceiveSize, m_systemSendSize, &socketMade);
        if (!socketMade) {
            m_lastError = result;
            return false;
        }
        if (result == 0) {
            OnConnected();
            return true;
        }
        if (result == EINPROGRESS) {
            m_attemptPending = true;
            m_attemptDeadlineMs = SteadyMs() + uint64_t(SocketEndpoint::GetConnectTimeoutMs());
            return true;
        }
        m_lastError = result;
    }
    return false;
}

// Each round takes one step, a lookup check, the start of an attempt or a poll, until the state
// changes or waitMs is used up. With 0 it still takes each step that is ready, without sleeping.
void TcpSocket::AdvanceConnect(int waitMs) {
    const uint64_t until = SteadyMs() + uint64_t(waitMs < 0 ? 0 : waitMs);
    while (m_state == kConnecting) {
        const uint64_t now = SteadyMs();
        if (m_resolver) {
            if (!TakeResolvedAddresses()) {
                if (now >= m_lookupDeadlineMs) {
                    m_lastError = 0;  // a lookup that never answered counts as failed
                    Close();
                    return;
                }
                if (now >= until) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        }
        if (!m_attemptPending) {
            if (!StartNextCandidate()) {
                // Nothing more can be tried; m_lastError keeps the error of the last attempt.
                Close();
            }
            continue;
        }
        if (now >= m_attemptDeadlineMs) {
            m_attemptPending = false;
            // The endpoint has to be closed before the next candidate, or BeginConnect would
            // return EALREADY.
            m_lastError = ETIMEDOUT;
            (void)m_endpoint.Close(nullptr);
            continue;
        }
        // Waits for whichever ends first: with 50 ms left to the caller and 9000 to the attempt,
        // the poll gets 50.
        const uint64_t end = until < m_attemptDeadlineMs ? until : m_attemptDeadlineMs;
        const int result = m_endpoint.PollConnect(end > now ? int(end - now) : 0);
        if (result == EINPROGRESS) {
            if (SteadyMs() >= until) {
                return;
            }
            continue;
        }
        m_attemptPending = false;
        if (result == 0) {
            OnConnected();
        } else {
            m_lastError = result;
        }
    }
}

void TcpSocket::OnConnected() {
    m_state = kConnected;
    m_lastError = 0;
    m_candidates.clear();
    std::lock_guard<std::mutex> lock(g_pingMutex);
    if (!g_pingService) {
        g_pingService = PingService::Create(1000);
    }
    PingAnswer answer;
    g_pingService->Query(answer, m_endpoint.peerAddress);
}

TcpSocket::~TcpSocket() {
    {
        std::lock_guard<std::mutex> lock(g_pingMutex);
        if (g_pingService) {
            g_pingService->Stop();
            g_pingService.reset();
        }
    }
    FreeAligned(m_sendStart);
    FreeAligned(m_ring);
}

// Can be called repeatedly. Discards unread and unsent bytes and any lookup or attempt under way,
// but leaves m_lastError alone, so the reason can still be read afterwards.
void TcpSocket::Close() {
    m_endpoint.connected = false;
    m_endpoint.peerText.clear();
    m_endpoint.peerPort = 0;
    if (m_endpoint.descriptor != -1) {
        const int fd = m_endpoint.descriptor;
        m_endpoint.descriptor = -1;
        (void)close(fd);
    }
    m_readPos = 0;
    m_writePos = 0;
    m_buffered = 0;
    m_sendWrite = m_sendStart;
    m_state = kClosed;
    m_resolver.reset();
    m_candidates.clear();
    m_attemptPending = false;
}

uint64_t TcpSocket::Read(void* buffer, uint64_t length) {
    s_readCalls.fetch_add(1, std::memory_order_relaxed);
    const uint64_t capacity = m_ringSize;
    if (capacity == 0) {
        return 0;
    }
    if (m_state == kConnecting) {
        AdvanceConnect(0);
    }
    // Asks the system only when the ring can't serve the request or over a tenth is free: with
    // capacity 1000 and 950 buffered, a 100-byte read is served from memory; with 850 buffered the
    // ring is topped up first.
    if (m_state == kConnected && (m_buffered < length || capacity - m_buffered > capacity / 10)) {
        FillReceiveBuffer();
    }
    // Taken after the fill, which may have closed the socket and set m_buffered to 0.
    const uint64_t n = length < m_buffered ? length : m_buffered;
    const uint64_t storage = m_ringSize + 1;
    // The bytes up to the end of storage come first: with storage 1001, position 995 and n 10, 6
    // are copied from the end and 4 from the start, and the position becomes 4.
    const uint64_t first = n < storage - m_readPos ? n : storage - m_readPos;
    std::memcpy(buffer, m_ring + m_readPos, size_t(first));
    if (n > first) {
        std::memcpy(static_cast<uint8_t*>(buffer) + first, m_ring, size_t(n - first));
    }
    m_readPos = (m_readPos + n) % storage;
    m_buffered -= n;
    s_bytesReceived.fetch_add(n, std::memory_order_relaxed);
    if (m_peerClosed && m_buffered == 0 && m_state != kClosed) {
        Close();
    }
    return n;
}

void TcpSocket::OnPeerClosed() {
    // Bytes that came before the close are still the owner's: close once they are read.
    m_peerClosed = true;
    if (m_buffered == 0) {
        Close();
    }
}

// Moves what the system has ready into the ring without waiting. A would-block or an interruption
// changes nothing; other receive errors close the socket.
void TcpSocket::FillReceiveBuffer() {
    const int fd = m_endpoint.descriptor;
    int readable = 0;
    if (fd == -1 || ioctl(fd, FIONREAD, &readable) != 0) {
        s_lastAvailable.store(0, std::memory_order_relaxed);
        return;
    }
    s_lastAvailable.store(uint64_t(readable), std::memory_order_relaxed);
    if (readable == 0) {
        // Nothing readable may also mean the peer has closed: a zero-byte peek tells.
        uint8_t probe;
        // The peek leaves the byte in place, so data arriving just now is not lost. 0 means that
        // the peer closed.
        const ssize_t r = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0) {
            m_lastError = 0;
            OnPeerClosed();
        } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_lastError = errno;
            Close();
        }
        return;
    }
    // The receive does not wait (MSG_DONTWAIT), so it may take all the free space: bytes that
    // arrived after the count was asked come along in the same call.
    const uint64_t size = m_ringSize - m_buffered;
    if (size == 0) {
        // A full ring: a zero-length receive would read as the peer's close.
        return;
    }
    // Receive straight into the ring's free space (one or two segments), one system call.
    const uint64_t storage = m_ringSize + 1;
    iovec segments[2];
    // Free space may wrap as well: with storage 1001, position 998 and 10 bytes free, 3 go at the
    // end and 7 at the start.
    const uint64_t first = size < storage - m_writePos ? size : storage - m_writePos;
    segments[0] = {m_ring + m_writePos, size_t(first)};
    segments[1] = {m_ring, size_t(size - first)};
    msghdr message{};
    message.msg_iov = segments;
    message.msg_iovlen = size > first ? 2 : 1;
    m_lastError = 0;
    const ssize_t r = recvmsg(fd, &message, MSG_DONTWAIT);
    if (r < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return;
        }
        m_lastError = errno;
        Close();
        return;
    }
    if (r == 0) {
        OnPeerClosed();
        return;
    }
    m_writePos = (m_writePos + uint64_t(r)) % storage;
    m_buffered += uint64_t(r);
}

// Sends until all is taken or an error stops it, and returns the count that went out; m_lastError
// is 0 only if all went. With wait false, a full system buffer ends it with EAGAIN.
uint64_t TcpSocket::SendAll(const uint8_t* data, uint64_t length, bool wait) {
    uint64_t sent = 0;
    m_lastError = 0;
    const int flags = MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT);
    while (sent < length) {
        const ssize_t r = send(m_endpoint.descriptor, data + sent, size_t(length - sent), flags);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_lastError = errno;
            break;
        }
        sent += uint64_t(r);
    }
    return sent;
}

uint64_t TcpSocket::Write(const void* data, uint64_t length) {
    if (m_state == kClosed) {
        return 0;
    }
    if (m_bufferedMode) {
        // All or nothing: a block that doesn't fit is refused whole, so the buffer never holds
        // part of it.
        if (uint64_t(m_sendEnd - m_sendWrite) < length) {
            return 0;
        }
        if (length > 0) {
            std::memcpy(m_sendWrite, data, size_t(length));
            m_sendWrite += length;
        }
        return length;
    }
    const uint64_t sent = SendAll(static_cast<const uint8_t*>(data), length, true);
    s_bytesSent.fetch_add(sent, std::memory_order_relaxed);
    if (sent == length) {
        return length;
    }
    // A short count here means that the send failed, so the socket is closed.
    Close();
    return sent;
}

// Returns true while bytes are still waiting, either for the connection or for room in the
// system's buffer; false means that the socket has closed.
bool TcpSocket::FlushSendBuffer() {
    if (PollConnect() != kConnected) {
        // Bytes written while connecting wait for the connection.
        return m_state != kClosed;
    }
    bool handedOver = true;
    const uint64_t pending = uint64_t(m_sendWrite - m_sendStart);
    if (pending > 0) {
        const uint64_t start = SteadyMs();
        // Never waits: what the system does not take now stays for the next flush.
        const uint64_t sent = SendAll(m_sendStart, pending, false);
        s_flushCalls.fetch_add(1, std::memory_order_relaxed);
        s_bytesSent.fetch_add(sent, std::memory_order_relaxed);
        if (sent == pending) {
            m_sendWrite = m_sendStart;
        } else if (m_lastError == EAGAIN || m_lastError == EWOULDBLOCK) {
            // Keep what the system did not take, so the stream stays whole.
            std::memmove(m_sendStart, m_sendStart + sent, size_t(pending - sent));
            // With 100 bytes pending and 30 sent, the last 70 are now at the front and new writes
            // follow them. The two ranges can overlap, hence memmove.
            m_sendWrite = m_sendStart + (pending - sent);
            m_lastError = 0;
        } else {
            handedOver = false;
            Close();
        }
        s_flushTimeMs.fetch_add(SteadyMs() - start, std::memory_order_relaxed);
    }
    if (m_endpoint.descriptor != -1 && m_endpoint.connected) {
        std::lock_guard<std::mutex> lock(g_pingMutex);
        RefreshPingLocked();
    }
    return handedOver;
}

// The caller holds g_pingMutex. m_ping becomes -1 when there is no answer or no service.
void TcpSocket::RefreshPingLocked() {
    PingAnswer answer;
    if (g_pingService && g_pingService->Query(answer, m_endpoint.peerAddress)) {
        m_ping = answer.roundTrip;
    } else {
        m_ping = -1;
    }
}

std::shared_ptr<PingService> TcpSocket::SharedPingService() {
    std::lock_guard<std::mutex> lock(g_pingMutex);
    return g_pingService;
}

int TcpSocket::GetPing() {
    std::lock_guard<std::mutex> lock(g_pingMutex);
    if (m_endpoint.descriptor == -1 || !m_endpoint.connected) {
        return m_ping;
    }
    if (!g_pingService) {
        g_pingService = PingService::Create(1000);
    }
    RefreshPingLocked();
    return m_ping;
}

uint64_t TcpSocket::GetAvailableBytes() {
    if (PollConnect() != kConnected) {
        return 0;
    }
    const int fd = m_endpoint.descriptor;
    if (fd == -1 || fd == 0 || !m_endpoint.connected) {
        return m_buffered;
    }
    m_lastError = 0;
    errno = 0;
    int readable = 0;
    if (ioctl(fd, FIONREAD, &readable) != 0) {
        if (errno != 0) {
            m_lastError = errno;
            Close();
            return 0;
        }
        return m_buffered;
    }
    // Counts both places where bytes can wait: 300 in the system and 200 in the ring give 500.
    return uint64_t(readable < 0 ? 0 : readable) + m_buffered;
}

// Any pointer may be null. The 32-bit outputs keep only the low half of the counters, so they
// start over after 4294967295.
void TcpSocket::GetStatistics(uint32_t* lastAvailable, uint32_t* readCalls, uint32_t* flushCalls,
                              uint64_t* flushTimeTotal, uint64_t* flushTimeAverage, uint32_t* reserved,
                              uint32_t* bytesReceived, uint32_t* bytesSent) {
    const uint64_t flushes = s_flushCalls.load();
    const uint64_t flushTime = s_flushTimeMs.load();
    if (lastAvailable) *lastAvailable = uint32_t(s_lastAvailable.load());
    if (readCalls) *readCalls = uint32_t(s_readCalls.load());
    if (flushCalls) *flushCalls = uint32_t(flushes);
    if (flushTimeTotal) *flushTimeTotal = flushTime;
    if (flushTimeAverage) *flushTimeAverage = flushes == 0 ? 0 : flushTime / flushes;
    if (reserved) *reserved = 0;
    if (bytesReceived) *bytesReceived = uint32_t(s_bytesReceived.load());
    if (bytesSent) *bytesSent = uint32_t(s_bytesSent.load());
}

}  // namespace mrv
