// The client's TCP stream: a receive ring filled without blocking, an optional send buffer
// flushed with one send, process-wide traffic counters and the peer's ping.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/socket/SocketEndpoint.h"

namespace mrv {

class HostResolver;
class PingService;

class TcpSocket {
public:
    enum State : int { kClosed = 0, kConnecting = 1, kConnected = 2 };

    // Sizes of -1 mean none for the ring and send buffer, the system default for the system
    // buffers. Off the main thread it connects before returning, each attempt within the
    // connect time-out. On the main thread it never waits longer than kConnectGraceMs: a
    // lookup or connect not finished by then leaves the state kConnecting, and PollConnect
    // carries it on. Failure shows only in the state.
    TcpSocket(const char* hostPort, int receiveRingSize, int sendBufferSize, int systemReceiveBufferSize,
              int systemSendBufferSize, bool buffered);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Longest the main thread waits in the constructor for the connect (a loopback peer answers
    // within it).
    static constexpr int kConnectGraceMs = 20;

    // Carries a pending connect on without waiting: the lookup through the shared resolver, then
    // each distinct address in turn, each within the connect time-out. The state becomes
    // kConnected or kClosed when it ends. Owners call it before they read the state.
    State PollConnect();

    uint64_t Read(void* buffer, uint64_t length);
    uint64_t Write(const void* data, uint64_t length);
    bool FlushSendBuffer();
    int GetPing();
    // The ping service the sockets share; null until a socket first asked for its ping.
    static std::shared_ptr<PingService> SharedPingService();
    void Close();
    // Bytes readable now without waiting: what the system holds (FIONREAD) plus the ring. A
    // failed query closes the socket, keeps errno as the last error and answers 0.
    uint64_t GetAvailableBytes();

    State GetState() const { return m_state; }
    uint64_t BufferedBytes() const { return m_buffered; }
    uint64_t RingCapacity() const { return m_ringSize; }
    // Bytes written in buffered mode and not yet sent.
    uint64_t PendingSendBytes() const { return uint64_t(m_sendWrite - m_sendStart); }
    uint64_t SendBufferCapacity() const { return uint64_t(m_sendEnd - m_sendStart); }
    int LastError() const { return m_lastError; }
    const SocketEndpoint& Endpoint() const { return m_endpoint; }

    static void GetStatistics(uint32_t* lastAvailable, uint32_t* readCalls, uint32_t* flushCalls,
                              uint64_t* flushTimeTotal, uint64_t* flushTimeAverage, uint32_t* reserved,
                              uint32_t* bytesReceived, uint32_t* bytesSent);

    // Process-wide counters, read directly by the statistics overlays.
    static std::atomic<uint64_t> s_readCalls;
    static std::atomic<uint64_t> s_flushCalls;
    static std::atomic<uint64_t> s_bytesReceived;
    static std::atomic<uint64_t> s_bytesSent;
    static std::atomic<uint64_t> s_lastAvailable;
    static std::atomic<uint64_t> s_flushTimeMs;

private:
    void AdvanceConnect(int waitMs);
    // The resolver's answer for a host name into m_candidates; false while it is pending.
    bool TakeResolvedAddresses();
    bool StartNextCandidate();
    void OnConnected();
    void FillReceiveBuffer();
    void OnPeerClosed();
    void RefreshPingLocked();
    // Sends [data, data + length) until done; returns what the system took. Stops early on an
    // error (stored in m_lastError) or, with wait false, when the system takes no more now.
    uint64_t SendAll(const uint8_t* data, uint64_t length, bool wait);

    State m_state = kConnecting;
    SocketEndpoint m_endpoint;
    uint8_t* m_ring = nullptr;
    uint64_t m_ringSize = 0;
    uint64_t m_readPos = 0;
    uint64_t m_writePos = 0;
    uint64_t m_buffered = 0;
    int m_ping = -1;
    uint8_t* m_sendStart = nullptr;
    uint8_t* m_sendWrite = nullptr;
    uint8_t* m_sendEnd = nullptr;
    bool m_bufferedMode = true;
    int m_lastError = 0;
    // The peer's end of stream was seen; the socket closes once the ring is drained.
    bool m_peerClosed = false;

    // A connect in progress (main thread): the name being looked up, then the addresses left.
    int m_systemReceiveSize = -1;
    int m_systemSendSize = -1;
    std::shared_ptr<HostResolver> m_resolver;
    std::string m_lookupHost;
    std::string m_lookupService;
    bool m_lookupHasService = false;
    uint64_t m_lookupDeadlineMs = 0;
    std::vector<std::string> m_candidates;  // numeric "address:port" texts
    size_t m_nextCandidate = 0;
    uint64_t m_attemptDeadlineMs = 0;
    bool m_attemptPending = false;
};

}  // namespace mrv
