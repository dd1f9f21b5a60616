// Background host lookups with a per-resolver cache.
#include "net/resolve/HostResolver.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/assert/Assert.h"
#include "core/thread/Thread.h"
#include "net/socket/HostPort.h"

namespace mrv {

namespace {

// Threads are never joined, so the process's exit stops every resolver and waits (bounded) for
// their threads: one still in a lookup must not outlive the heap it uses.
std::mutex g_resolversMutex;
// Raw pointers that own nothing: Create adds one and the destructor removes it, both under
// g_resolversMutex.
std::vector<HostResolver*> g_resolvers;
// Raised before a thread is started and lowered as the thread's last act, so at zero no thread
// still touches a resolver.
std::atomic<int> g_resolverThreads{0};
constexpr int kResolverExitWaitMs = 5000;

void StopResolversAtExit() {
    {
        // The destructor waits for this same mutex, so every pointer met in the loop still has its
        // members intact.
        std::lock_guard<std::mutex> lock(g_resolversMutex);
        for (HostResolver* resolver : g_resolvers) {
            resolver->Stop();
        }
    }
    // The mutex is released before the wait: a thread dropping the last reference runs the
    // destructor, which needs it, and would otherwise hold up the exit for the full wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResolverExitWaitMs);
    while (g_resolverThreads.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        SleepMs(1);
    }
}

}  // namespace

std::shared_ptr<HostResolver> HostResolver::Create() {
    static std::once_flag exitHook;
    std::call_once(exitHook, [] { std::atexit(&StopResolversAtExit); });
    std::shared_ptr<HostResolver> resolver(new HostResolver());
    // A weak reference, because a strong one would keep the resolver alive for good; Query turns
    // it into the reference each thread carries.
    resolver->m_self = resolver;
    {
        std::lock_guard<std::mutex> lock(g_resolversMutex);
        g_resolvers.push_back(resolver.get());
    }
    // The owners share a handle of their own: its last release stops the threads without
    // waiting for them, and they keep the resolver until they have ended.
    HostResolver* raw = resolver.get();
    // This handle has its own count. When it reaches zero the deleter stops the threads and drops
    // the inner reference, which destroys the resolver at once if nothing else holds one.
    return std::shared_ptr<HostResolver>(raw, [keep = std::move(resolver)](HostResolver*) mutable {
        keep->Stop();
        keep.reset();
    });
}

HostResolver::~HostResolver() {
    std::lock_guard<std::mutex> lock(g_resolversMutex);
    g_resolvers.erase(std::remove(g_resolvers.begin(), g_resolvers.end(), this), g_resolvers.end());
}

int HostResolver::ThreadsInProcess() { return g_resolverThreads.load(); }

// m_entries stays sorted by host, so a binary search does. The pointer is good only while the
// mutex is held, as an insert or erase moves entries.
ResolvedHost* HostResolver::FindLocked(const std::string& host) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), host,
                               [](const ResolvedHost& e, const std::string& h) { return e.host < h; });
    return it != m_entries.end() && it->host == host ? &*it : nullptr;
}

// Inserts at the search position, which keeps the list sorted and free of duplicates: with "a" and
// "c" present, "b" goes in front of "c".
ResolvedHost& HostResolver::InsertLocked(const std::string& host) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), host,
                               [](const ResolvedHost& e, const std::string& h) { return e.host < h; });
    if (it != m_entries.end() && it->host == host) {
        return *it;
    }
    ResolvedHost entry;
    entry.host = host;
    return *m_entries.insert(it, std::move(entry));
}

namespace {
std::atomic<HostResolver::LookupFunction> g_lookup{nullptr};
std::mutex g_sharedMutex;
std::shared_ptr<HostResolver> g_shared;
}  // namespace

void HostResolver::SetLookupFunction(LookupFunction lookup) { g_lookup.store(lookup); }

std::shared_ptr<HostResolver> HostResolver::Shared() {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    if (!g_shared) {
        g_shared = Create();
    }
    return g_shared;
}

bool HostResolver::Resolve(std::vector<IpAddress>& outAddresses, const char* hostText) {
    return Query(outAddresses, hostText) == State::kResolved;
}

void HostResolver::Forget(const char* hostText) {
    const std::string host = hostText != nullptr ? hostText : "";
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), host,
                               [](const ResolvedHost& e, const std::string& h) { return e.host < h; });
    // A pending entry stays: erasing it would let the next Query start a second lookup of the same
    // host.
    if (it != m_entries.end() && it->host == host && it->resolved) {
        m_entries.erase(it);
    }
}

// Answers from the cache when the entry is finished; otherwise makes sure an entry exists, may
// start a thread, and returns kPending without waiting for a lookup.
HostResolver::State HostResolver::Query(std::vector<IpAddress>& outAddresses, const char* hostText) {
    const std::string host = hostText != nullptr ? hostText : "";
    {
        std::lock_guard<std::mutex> lock(m_entriesMutex);
        ResolvedHost* entry = FindLocked(host);
        if (entry != nullptr && entry->resolved) {
            if (&outAddresses != &entry->addresses) {
                // A failed entry holds an empty list, so the copy also empties the caller's.
                outAddresses = entry->addresses;
            }
            return entry->failed ? State::kFailed : State::kResolved;
        }
    }
    bool inserted = false;
    {
        std::lock_guard<std::mutex> lock(m_entriesMutex);
        // Looked up again, because another caller may have added the host since the mutex was
        // released; only the one that adds it wakes a thread.
        if (FindLocked(host) == nullptr) {
            InsertLocked(host);
            inserted = true;
        }
    }
    if (inserted) {
        m_wake.notify_one();
    }
    // A thread is added only while none is idle, and at most one for each call.
    if (m_liveThreads.load() < kMaxThreads && m_idleThreads.load() == 0 && !m_stop.load()) {
        // Declared before the lock, so the slots mutex is released before this reference goes,
        // which could be the last.
        std::shared_ptr<HostResolver> self = m_self.lock();
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        for (int i = 0; self && i < kMaxThreads && !m_stop.load(); ++i) {
            if (!m_slots[i].running) {
                m_slots[i].running = true;
                m_slots[i].index = i;
                m_startedSlots.push_back(i);
                // Counted before the thread runs, so ThreadMain's decrements can't come first and
                // the next Query already sees it.
                m_liveThreads.fetch_add(1);
                g_resolverThreads.fetch_add(1);
                try {
                    std::thread([this, i, self]() mutable { ThreadMain(i, std::move(self)); }).detach();
                } catch (const std::system_error& e) {
                    ReportFatalError("thread constructor failed", __FILE__, __LINE__, 0,
                                     "thread constructor failed: %d (%s)", e.code().value(), e.what());
                }
                break;
            }
        }
    }
    return State::kPending;
}

void HostResolver::Stop() {
    {
        // Set under the wake mutex: a thread that has checked m_stop but not yet begun to wait
        // can't miss the notify.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop.store(true);
    }
    m_wake.notify_all();
}

std::vector<int> HostResolver::StartedSlots() {
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    return m_startedSlots;
}

bool HostResolver::Lookup(const std::string& hostText, std::vector<IpAddress>& out) {
    out.clear();
    HostPort split;
    if (!SplitHostPort(hostText.c_str(), split)) {
        return false;
    }
    if (split.hasService) {
        char* end = nullptr;
        const long port = std::strtol(split.service.c_str(), &end, 10);
        // "443" leaves end on the terminator and passes; "443x", "0" and "70000" are refused
        // before the system is asked.
        if (split.service.empty() || *end != '\0' || port < 1 || port > 65535) {
            return false;
        }
    }
    addrinfo* list = nullptr;
    if (getaddrinfo(split.host.c_str(), split.hasService ? split.service.c_str() : nullptr, nullptr, &list) != 0) {
        return false;
    }
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        IpAddress address;
        if (IpAddress::FromSockaddr(entry->ai_addr, address)) {
            out.push_back(address);
        }
    }
    freeaddrinfo(list);
    return !out.empty();
}

void HostResolver::ThreadMain(int slot, std::shared_ptr<HostResolver> self) {
    char name[24];
    // Slots run from 0 to 7, so the text is always 15 characters, just within the system limit.
    std::snprintf(name, sizeof name, "Host Resolver %d", slot);
    SetCurrentThreadName(name);
    // The system's name too (at most 15 characters), for debuggers and /proc.
    pthread_setname_np(pthread_self(), name);

    while (!m_stop.load()) {
        std::string host;
        bool haveWork = false;
        {
            std::lock_guard<std::mutex> lock(m_entriesMutex);
            for (ResolvedHost& entry : m_entries) {
                if (!entry.taken) {
                    entry.taken = true;
                    host = entry.host;
                    haveWork = true;
                    break;
                }
            }
        }
        if (haveWork) {
            std::vector<IpAddress> addresses;
            const LookupFunction lookup = g_lookup.load();
            (lookup != nullptr ? lookup : &Lookup)(host, addresses);
            // The lookup ran without the mutex, so queries went on meanwhile; inserts may have
            // moved the entries, hence the new search by host.
            std::lock_guard<std::mutex> lock(m_entriesMutex);
            ResolvedHost& entry = InsertLocked(host);
            entry.taken = true;
            entry.addresses = std::move(addresses);
            // The lookup's return value is not used: an empty list is what marks a failure.
            entry.failed = entry.addresses.empty();
            entry.resolved = true;
            continue;
        }
        m_idleThreads.fetch_add(1);
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            if (!m_stop.load()) {
                m_wake.wait_until(lock, std::chrono::system_clock::now() + std::chrono::seconds(5));
            }
        }
        m_idleThreads.fetch_sub(1);
    }
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        m_slots[slot].running = false;
    }
    m_liveThreads.fetch_sub(1);
    self.reset();  // last: it may destroy the resolver
    g_resolverThreads.fetch_sub(1);
}

}  // namespace mrv
