// Round-trip times to IPv4 addresses measured by ICMP echo on up to sixteen "Ping %d" threads.
// Callers never wait: a query answers a finished result or queues the address.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "net/ping/EchoSocket.h"
#include "net/socket/IpAddress.h"

namespace mrv {

struct PingResult {
    IpAddress address;
    bool taken = false;
    bool done = false;
    bool failed = false;
    int roundTrip = -1;
};

struct PingAnswer {
    IpAddress address;
    int roundTrip = -1;
    bool failed = false;
};

class PingService {
public:
    static constexpr int kMaxThreads = 16;
    static constexpr int kNodePoolSize = 128;

    // The service is always shared; factory defaults to the ICMP datagram socket.
    static std::shared_ptr<PingService> Create(int replyTimeoutMs, EchoSocketFactory factory = {});
    virtual ~PingService();
    PingService(const PingService&) = delete;
    PingService& operator=(const PingService&) = delete;

    bool Query(PingAnswer& answer, const IpAddress& address);
    void StartThreads(int count);
    bool AllDone();
    void RestartAll();
    void Stop();

    // Measures one address on the calling thread: the round trip in ms, -1 on failure.
    int Measure(const IpAddress& address);

    int LiveThreads() const { return m_liveThreads.load(); }
    // Index of the slot every thread that ever started ran on, in start order (test view).
    std::vector<int> StartedSlots();

private:
    struct Slot {
        bool running = false;
        int index = -1;
    };
    struct RequestNode {
        RequestNode* next = nullptr;
        IpAddress address;
        bool pooled = false;
    };

    PingService(int replyTimeoutMs, EchoSocketFactory factory);
    void ThreadMain(int slot, std::shared_ptr<PingService> self);
    // Results mutex held. Finds or inserts the result of address.
    PingResult& FindOrInsertLocked(const IpAddress& address);
    PingResult* FindLocked(const IpAddress& address);
    bool PeekRequest(IpAddress& out);
    bool PopRequest(IpAddress& out);
    void WakeAll();

    std::weak_ptr<PingService> m_self;
    int m_replyTimeoutMs;
    EchoSocketFactory m_factory;
    Slot m_slots[kMaxThreads];
    std::mutex m_slotsMutex;
    std::vector<int> m_startedSlots;
    std::atomic<int> m_liveThreads{0};
    std::atomic<int> m_startingOrIdle{0};
    std::mutex m_stateMutex;
    std::condition_variable m_wake;
    std::mutex m_resultsMutex;
    std::vector<PingResult> m_results;
    std::mutex m_queueMutex;
    RequestNode* m_queueHead = nullptr;
    RequestNode* m_queueTail = nullptr;
    RequestNode* m_freeNodes = nullptr;
    RequestNode m_nodePool[kNodePoolSize];
    int m_nodePoolUsed = 0;
    std::atomic<bool> m_stop{false};
};

}  // namespace mrv
