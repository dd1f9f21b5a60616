// ICMP echo round-trip measurements on background threads.
#include "net/ping/PingService.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/assert/Assert.h"
#include "core/thread/Thread.h"
#include "net/ping/EchoPacket.h"

namespace mrv {

namespace {

// The ping threads are never joined, so the process's exit stops them and waits (bounded) for
// them to end: one still measuring would free memory while the exit tears the heap down.
std::mutex g_servicesMutex;
// Plain pointers, guarded by g_servicesMutex. The destructor removes its entry under that mutex
// before tearing anything down, so an entry seen under the lock is still usable.
std::vector<PingService*> g_services;
// Threads of all services together. Each is counted before it is created and uncounted as its last
// step, after it has dropped its service reference.
std::atomic<int> g_threads{0};
constexpr int kExitWaitMs = 5000;

void StopThreadsAtExit() {
    {
        std::lock_guard<std::mutex> lock(g_servicesMutex);
        for (PingService* service : g_services) {
            service->Stop();
        }
    }
    // The wait runs without g_servicesMutex: a thread dropping the last reference runs the
    // destructor, which needs that mutex, and would otherwise be stuck until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWaitMs);
    while (g_threads.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        SleepMs(1);
    }
}

}  // namespace

std::shared_ptr<PingService> PingService::Create(int replyTimeoutMs, EchoSocketFactory factory) {
    static std::once_flag exitHook;
    std::call_once(exitHook, [] { std::atexit(&StopThreadsAtExit); });
    std::shared_ptr<PingService> service(new PingService(replyTimeoutMs, std::move(factory)));
    // Set before the caller gets the service, because StartThreads turns it into the strong
    // reference each thread holds.
    service->m_self = service;
    std::lock_guard<std::mutex> lock(g_servicesMutex);
    g_services.push_back(service.get());
    return service;
}

PingService::PingService(int replyTimeoutMs, EchoSocketFactory factory)
    : m_replyTimeoutMs(replyTimeoutMs), m_factory(std::move(factory)) {
    if (!m_factory) {
        m_factory = MakeIcmpEchoSocket;
    }
}

PingService::~PingService() {
    {
        std::lock_guard<std::mutex> lock(g_servicesMutex);
        g_services.erase(std::remove(g_services.begin(), g_services.end(), this), g_services.end());
    }
    m_stop.store(true);
    WakeAll();
    // Threads use the members until they lower this count, so the queue is freed only after it
    // reaches zero.
    while (m_liveThreads.load() > 0) {
        WakeAll();
        SleepMs(1);
    }
    while (m_queueHead != nullptr) {
        RequestNode* node = m_queueHead;
        m_queueHead = node->next;
        // Pooled nodes are elements of m_nodePool and go with the object; only the ones from new
        // are deleted.
        if (!node->pooled) {
            delete node;
        }
    }
    while (m_freeNodes != nullptr) {
        RequestNode* node = m_freeNodes;
        m_freeNodes = node->next;
        if (!node->pooled) {
            delete node;
        }
    }
}

// Binary search, which relies on m_results staying sorted by address. The caller holds the results
// mutex, and the pointer is good only until the next insertion.
PingResult* PingService::FindLocked(const IpAddress& address) {
    auto it = std::lower_bound(m_results.begin(), m_results.end(), address,
                               [](const PingResult& r, const IpAddress& a) { return r.address < a; });
    if (it != m_results.end() && it->address == address) {
        return &*it;
    }
    return nullptr;
}

PingResult& PingService::FindOrInsertLocked(const IpAddress& address) {
    auto it = std::lower_bound(m_results.begin(), m_results.end(), address,
                               [](const PingResult& r, const IpAddress& a) { return r.address < a; });
    if (it != m_results.end() && it->address == address) {
        return *it;
    }
    PingResult result;
    result.address = address;
    // Inserting at the lower bound keeps the vector sorted. It may move the other elements, so no
    // reference to a result may be kept once the mutex is released.
    return *m_results.insert(it, result);
}

// Notifies under the state mutex, which a thread holds from its check for work or stop until its
// wait begins. A change made before this call is therefore either seen by that check or followed
// by a wake-up.
void PingService::WakeAll() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_wake.notify_all();
}

// Returns true only for a finished result, including a failed one, which answers with a round trip
// of -1. Otherwise it returns false, and an address neither queued nor among the results is queued
// and a thread woken or started. The queue and results mutexes are taken one after the other,
// never together.
bool PingService::Query(PingAnswer& answer, const IpAddress& address) {
    if (m_stop.load()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_resultsMutex);
        PingResult* result = FindLocked(address);
        if (result != nullptr && result->done) {
            answer.address = address;
            answer.failed = result->failed;
            answer.roundTrip = result->failed ? -1 : result->roundTrip;
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (RequestNode* node = m_queueHead; node != nullptr; node = node->next) {
            if (node->address == address) {
                return false;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_resultsMutex);
        // Looked up again because a thread may have moved the address from the queue to the
        // results since the first lookup. ThreadMain adds the result before it removes the
        // request, so checking the queue first and the results second catches that move.
        if (FindLocked(address) != nullptr) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Nodes come from the free list, then from the unused part of the pool, then from the
        // heap. With 128 requests queued at once, the next one is allocated.
        RequestNode* node = m_freeNodes;
        if (node != nullptr) {
            m_freeNodes = node->next;
        } else if (m_nodePoolUsed < kNodePoolSize) {
            node = &m_nodePool[m_nodePoolUsed++];
            node->pooled = true;
        } else {
            node = new RequestNode;
        }
        node->next = nullptr;
        node->address = address;
        if (m_queueTail != nullptr) {
            m_queueTail->next = node;
        } else {
            m_queueHead = node;
        }
        m_queueTail = node;
    }
    // A starting thread counts as available too, since it looks at the queue before its first
    // wait.
    if (m_startingOrIdle.load() > 0) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_wake.notify_one();
    } else {
        StartThreads(1);
    }
    return false;
}

// Copies the head without removing it, so that ThreadMain can record the result first.
bool PingService::PeekRequest(IpAddress& out) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queueHead == nullptr) {
        return false;
    }
    out = m_queueHead->address;
    return true;
}

bool PingService::PopRequest(IpAddress& out) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    RequestNode* node = m_queueHead;
    if (node == nullptr) {
        return false;
    }
    m_queueHead = node->next;
    if (m_queueHead == nullptr) {
        // Without this the next Query would append to the released node and leave the head null.
        m_queueTail = nullptr;
    }
    out = node->address;
    if (node->pooled) {
        node->next = m_freeNodes;
        m_freeNodes = node;
    } else {
        delete node;
    }
    return true;
}

// The count is a number of attempts, not of threads. An attempt starts nothing while a thread is
// starting or idle, sixteen are live, or the service is stopping, so a count of 5 may well start
// just one.
void PingService::StartThreads(int count) {
    for (int attempt = 0; attempt < count; ++attempt) {
        // The lock fails once the last strong reference is gone, and then no thread may start.
        std::shared_ptr<PingService> self = m_self.lock();
        if (!self) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        if (m_liveThreads.load() > kMaxThreads - 1 || m_startingOrIdle.load() != 0 || m_stop.load()) {
            continue;
        }
        int slot = -1;
        // A thread frees its slot before it lowers the live count, so a count below sixteen means
        // a slot is free here.
        for (int i = 0; i < kMaxThreads; ++i) {
            if (!m_slots[i].running) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            continue;
        }
        m_liveThreads.fetch_add(1);
        // Raised on behalf of the new thread, which lowers it once it runs. Until then further
        // attempts are skipped and queries notify instead of starting another.
        m_startingOrIdle.fetch_add(1);
        m_slots[slot].running = true;
        m_slots[slot].index = slot;
        m_startedSlots.push_back(slot);
        // Threads are never joined; the strong reference in the thread keeps the service.
        g_threads.fetch_add(1);
        try {
            std::thread([this, slot, self]() mutable { ThreadMain(slot, std::move(self)); }).detach();
        } catch (const std::system_error& e) {
            ReportFatalError("thread constructor failed", __FILE__, __LINE__, 0, "thread constructor failed: %d (%s)",
                             e.code().value(), e.what());
        }
    }
}

std::vector<int> PingService::StartedSlots() {
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    return m_startedSlots;
}

// Takes work under the state mutex, queued addresses first and then results marked for another
// round, and measures with the mutex released. With no work it waits, or leaves the loop once its
// idle limit has passed.
void PingService::ThreadMain(int slot, std::shared_ptr<PingService> self) {
    // Linux allows thread names of 15 characters and a terminator; the longest here, "Ping 15",
    // fits.
    char name[16];
    std::snprintf(name, sizeof name, "Ping %d", slot);
    SetCurrentThreadName(name);
    // The system's name too, for debuggers and /proc (else it keeps its creator's).
    pthread_setname_np(pthread_self(), name);
    m_startingOrIdle.fetch_sub(1);

    std::clock_t lastWork = std::clock();
    std::unique_lock<std::mutex> state(m_stateMutex);
    while (!m_stop.load()) {
        IpAddress address;
        bool haveWork = false;
        // The address gets its (taken) result before it leaves the queue, so a query in
        // between finds it in one or the other and does not queue it a second time. Only the
        // thread holding the state mutex takes work, so the head stays the same meanwhile.
        if (PeekRequest(address)) {
            {
                std::lock_guard<std::mutex> lock(m_resultsMutex);
                PingResult& result = FindOrInsertLocked(address);
                result.taken = true;
                result.roundTrip = 0;
            }
            haveWork = PopRequest(address);
        }
        if (!haveWork) {
            std::lock_guard<std::mutex> lock(m_resultsMutex);
            for (PingResult& result : m_results) {
                // RestartAll clears this flag. Setting it while both mutexes are held gives the
                // entry to one thread only.
                if (!result.taken) {
                    result.taken = true;
                    address = result.address;
                    haveWork = true;
                    break;
                }
            }
        }
        if (!haveWork) {
            if (std::clock() - lastWork > 5 * CLOCKS_PER_SEC) {
                break;
            }
            // Raised while the state mutex is held, so a query that sees it must wait for that
            // mutex and notifies only after the wait has begun.
            m_startingOrIdle.fetch_add(1);
            // No condition is passed: after a wake-up of any kind, the loop checks for stop and
            // for work again.
            m_wake.wait(state);
            m_startingOrIdle.fetch_sub(1);
            continue;
        }
        // A measurement can last the whole reply time-out; holding the mutex would keep the other
        // threads from taking work.
        state.unlock();
        {
            std::lock_guard<std::mutex> lock(m_resultsMutex);
            PingResult& result = FindOrInsertLocked(address);
            result.taken = true;
            result.roundTrip = 0;
        }
        const int roundTrip = Measure(address);
        lastWork = std::clock();
        {
            std::lock_guard<std::mutex> lock(m_resultsMutex);
            // Looked up afresh, since insertions during the measurement may have moved the entry.
            PingResult& result = FindOrInsertLocked(address);
            result.roundTrip = roundTrip;
            result.failed = roundTrip == -1;
            // Set under the same lock as the values, so a query that sees a first measurement done
            // also sees its outcome.
            result.done = true;
        }
        state.lock();
    }
    if (state.owns_lock()) {
        state.unlock();
    }
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        m_slots[slot].running = false;
    }
    // Must come before the reference is dropped: that may run the destructor on this very thread,
    // which would then wait for its own count for ever.
    m_liveThreads.fetch_sub(1);
    self.reset();
    g_threads.fetch_sub(1);
}

// Uses a socket of its own for each call, so concurrent measurements share only the sequence
// counter. Each failure, from a wrong address kind to a time-out, gives -1.
int PingService::Measure(const IpAddress& address) {
    if (address.GetKind() != IpAddress::kIPv4) {
        return -1;
    }
    std::unique_ptr<IEchoSocket> socket = m_factory();
    if (!socket || !socket->Open()) {
        return -1;
    }
    const uint16_t sequence = NextEchoSequence();
    const uint16_t identifier = uint16_t(getpid() & 0xFFFF);
    uint8_t request[kEchoRequestSize];
    BuildEchoRequest(request, identifier, sequence);

    // Taken before the send, so the round trip and the deadline both include the time spent
    // sending.
    const auto start = std::chrono::steady_clock::now();
    if (!socket->SendTo(request, sizeof request, address)) {
        return -1;
    }
    const uint16_t replyId = socket->ReplyIdentifier(identifier);
    // One deadline for the whole wait, so unrelated datagrams cannot stretch it for ever.
    const auto deadline = start + std::chrono::milliseconds(m_replyTimeoutMs);
    for (;;) {
        // Cut to whole milliseconds, so with less than one left the measurement counts as timed
        // out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return -1;
        }
        if (socket->WaitReadable(int(left)) != 1) {
            return -1;
        }
        uint8_t reply[kEchoReceiveSize];
        const ssize_t n = socket->Receive(reply, sizeof reply);
        // Covers a failed receive, as n is then -1. A bare message needs 8 bytes, one with an IPv4
        // header 20 + 8 = 28.
        if (n < 8 || ((reply[0] >> 4) == 4 && n < 28)) {
            return -1;
        }
        // A datagram that does not match is dropped, and the loop waits for the next within the
        // time left.
        if (MatchEchoReply(reply, size_t(n), replyId, sequence)) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // Rounded down: 1,999,999 ns gives 1, and a reply within the first millisecond gives
            // 0, which is a success.
            return int(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000);
        }
    }
}

// Also true when there are no results at all.
bool PingService::AllDone() {
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    for (const PingResult& result : m_results) {
        if (!result.taken || !result.done) {
            return false;
        }
    }
    return true;
}

void PingService::RestartAll() {
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_resultsMutex);
        for (PingResult& result : m_results) {
            // Makes the entry eligible for ThreadMain's scan again without passing through the
            // queue.
            result.taken = false;
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    // Called after the results mutex is released; idle threads are woken first, and StartThreads
    // adds one only if none is starting or idle.
    WakeAll();
    StartThreads(count);
}

// Does not wait for the threads: one that is measuring finishes and stores its result before it
// sees the flag. The flag is set first so that woken threads find it.
void PingService::Stop() {
    m_stop.store(true);
    WakeAll();
}

}  // namespace mrv
