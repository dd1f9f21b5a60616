// Host texts to address lists on up to eight "Host Resolver %d" threads, cached for the
// resolver's life, so a caller can ask on every tick without waiting for a lookup. Nothing
// waits for a lookup in progress: Stop, or the owners' last release, tells the threads to end;
// each keeps the resolver alive until it has ended, and the process's exit waits (bounded) for
// the last of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/socket/IpAddress.h"

namespace mrv {

struct ResolvedHost {
    std::string host;
    bool taken = false;
    bool resolved = false;
    bool failed = false;
    std::vector<IpAddress> addresses;
};

class HostResolver {
public:
    static constexpr int kMaxThreads = 8;

    static std::shared_ptr<HostResolver> Create();
    virtual ~HostResolver();
    HostResolver(const HostResolver&) = delete;
    HostResolver& operator=(const HostResolver&) = delete;

    // True with the addresses once hostText has resolved to at least one; false (list
    // emptied) for a failed lookup; false (list untouched) while the lookup is pending.
    bool Resolve(std::vector<IpAddress>& outAddresses, const char* hostText);

    enum class State { kPending, kResolved, kFailed };
    // Resolve, telling a pending lookup from a failed one.
    State Query(std::vector<IpAddress>& outAddresses, const char* hostText);
    // Drops a finished entry, so the next ask looks the host up again.
    void Forget(const char* hostText);
    // The process's shared resolver, made on first use.
    static std::shared_ptr<HostResolver> Shared();

    using LookupFunction = bool (*)(const std::string& hostText, std::vector<IpAddress>& out);
    // Replaces the lookup the threads run (null restores Lookup); a seam for tests.
    static void SetLookupFunction(LookupFunction lookup);

    // Tells the threads to end and returns at once: a thread in a lookup ends when the lookup
    // returns. No thread is started afterwards.
    void Stop();

    int LiveThreads() const { return m_liveThreads.load(); }
    // Resolver threads of every resolver in the process that have not ended yet.
    static int ThreadsInProcess();
    // Slot indices in thread start order (test view).
    std::vector<int> StartedSlots();

    // Looks one host text up on the calling thread (the body of a resolver thread's work).
    static bool Lookup(const std::string& hostText, std::vector<IpAddress>& out);

private:
    struct Slot {
        bool running = false;
        int index = -1;
    };

    HostResolver() = default;
    // The slot's thread; it holds self, the resolver's strong reference, until it has ended.
    void ThreadMain(int slot, std::shared_ptr<HostResolver> self);
    // Entries mutex held.
    ResolvedHost* FindLocked(const std::string& host);
    ResolvedHost& InsertLocked(const std::string& host);

    std::weak_ptr<HostResolver> m_self;
    Slot m_slots[kMaxThreads];
    std::mutex m_slotsMutex;
    std::vector<int> m_startedSlots;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_liveThreads{0};
    std::atomic<int> m_idleThreads{0};
    std::mutex m_entriesMutex;
    std::condition_variable m_wake;
    std::mutex m_wakeMutex;
    std::vector<ResolvedHost> m_entries;
};

}  // namespace mrv
