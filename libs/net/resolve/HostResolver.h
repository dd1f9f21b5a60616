// Host texts to address lists on up to eight "Host Resolver %d" threads, cached for the
// resolver's life, so a caller can ask on every tick without waiting for a lookup. The threads
// belong to the resolver: Stop (or the destructor) ends and joins them, so none of them runs
// once its owner has let go, nor while the process tears its globals down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

    // Ends the threads and waits for them (a lookup in progress finishes first); no thread is
    // started afterwards. Not to be called from a resolver thread.
    void Stop();

    int LiveThreads() const { return m_liveThreads.load(); }
    // Slot indices in thread start order (test view).
    std::vector<int> StartedSlots();

    // Looks one host text up on the calling thread (the body of a resolver thread's work).
    static bool Lookup(const std::string& hostText, std::vector<IpAddress>& out);

private:
    struct Slot {
        bool running = false;
        int index = -1;
        std::thread thread;
    };

    HostResolver() = default;
    void ThreadMain(int slot);
    // Entries mutex held.
    ResolvedHost* FindLocked(const std::string& host);
    ResolvedHost& InsertLocked(const std::string& host);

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
