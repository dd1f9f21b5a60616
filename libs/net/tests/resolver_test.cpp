// The host resolver: lookups on its own threads into a cache the caller polls.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/resolve/HostResolver.h"

namespace mrv {
namespace {

using Clock = std::chrono::steady_clock;

// Polls Resolve until the entry has resolved (bounded); the last result.
bool WaitResolved(HostResolver& resolver, const char* host, std::vector<IpAddress>& out, bool& finished) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    finished = false;
    while (Clock::now() < deadline) {
        out = {IpAddress()};  // a pending answer leaves the list untouched
        const bool ok = resolver.Resolve(out, host);
        if (ok || out.empty()) {
            finished = true;
            return ok;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool Contains(const std::vector<IpAddress>& list, const char* text) {
    IpAddress a;
    IpAddress::Parse(text, a);
    for (const IpAddress& x : list) {
        if (x == a) return true;
    }
    return false;
}

// The real lookup, held until the test opens the gate (bounded).
std::atomic<bool> g_gateOpen{false};
std::atomic<bool> g_gatedLookupDone{false};
bool GatedLookup(const std::string& host, std::vector<IpAddress>& out) {
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!g_gateOpen.load() && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool ok = HostResolver::Lookup(host, out);
    g_gatedLookupDone.store(true);
    return ok;
}

struct LookupFunctionScope {
    explicit LookupFunctionScope(HostResolver::LookupFunction f) { HostResolver::SetLookupFunction(f); }
    ~LookupFunctionScope() { HostResolver::SetLookupFunction(nullptr); }
};

TEST(HostResolverTest, LocalhostResolvesInTheBackgroundIntoTheCache) {
    g_gateOpen.store(false);
    g_gatedLookupDone.store(false);
    LookupFunctionScope gated(&GatedLookup);
    auto resolver = HostResolver::Create();
    std::vector<IpAddress> out{IpAddress()};
    // The first call only queues: it answers false and leaves the list alone, returning while
    // the lookup it started is still held.
    EXPECT_FALSE(resolver->Resolve(out, "localhost"));
    EXPECT_FALSE(g_gatedLookupDone.load()) << "Resolve waited for the lookup";
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(resolver->StartedSlots(), std::vector<int>{0});
    g_gateOpen.store(true);

    bool finished = false;
    ASSERT_TRUE(WaitResolved(*resolver, "localhost", out, finished));
    EXPECT_TRUE(Contains(out, "127.0.0.1") || Contains(out, "::1"));
    // No hints: one address per returned entry (socket types), so repeats are expected.
    EXPECT_GE(out.size(), 1u);

    // Polls while the lookup ran may have started more threads (no thread was idle), slot by
    // slot; once resolved, answers come from the cache and start none.
    const std::vector<int> slots = resolver->StartedSlots();
    ASSERT_LE(slots.size(), size_t(HostResolver::kMaxThreads));
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], int(i));
    std::vector<IpAddress> again;
    EXPECT_TRUE(resolver->Resolve(again, "localhost"));
    EXPECT_EQ(again.size(), out.size());
    EXPECT_EQ(resolver->StartedSlots(), slots);
    resolver->Stop();
}

TEST(HostResolverTest, PortsAndLiteralsTable) {
    auto resolver = HostResolver::Create();
    struct Case {
        const char* text;
        bool ok;
        const char* expect;
    };
    const Case cases[] = {
        {"127.0.0.1:443", true, "127.0.0.1"},
        {"[::1]:443", true, "::1"},
        {"127.0.0.1", true, "127.0.0.1"},
        {"localhost:0", false, nullptr},
        {"localhost:65536", false, nullptr},
        {"localhost:http", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<IpAddress> out;
        bool finished = false;
        EXPECT_EQ(WaitResolved(*resolver, c.text, out, finished), c.ok) << c.text;
        EXPECT_TRUE(finished) << c.text;
        if (c.ok) {
            EXPECT_TRUE(Contains(out, c.expect)) << c.text;
        } else {
            EXPECT_TRUE(out.empty()) << c.text;
        }
    }
    // A failed entry stays failed and empties the caller's list.
    std::vector<IpAddress> out{IpAddress()};
    EXPECT_FALSE(resolver->Resolve(out, "localhost:0"));
    EXPECT_TRUE(out.empty());
    resolver->Stop();
}

// Resolver threads of this process, by their system names in /proc (the kernel's view, not
// the resolver's count).
int ResolverThreadsInProcess() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind("Host Resolver ", 0) == 0 ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

// A joined thread can stay listed for a moment while the kernel reaps it: polls (bounded).
bool NoResolverThreadLeft() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (ResolverThreadsInProcess() != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ResolverThreadsInProcess() == 0;
}

std::atomic<bool> g_lookupEntered{false};
bool SlowLookup(const std::string& host, std::vector<IpAddress>& out) {
    g_lookupEntered.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return HostResolver::Lookup(host, out);
}

// No thread outlives its resolver: one that did would still run (and free the resolver) while
// the process tears its globals down.
TEST(HostResolverTest, StopAndReleaseLeaveNoThreadBehind) {
    ASSERT_EQ(ResolverThreadsInProcess(), 0);
    std::weak_ptr<HostResolver> weak;
    {
        auto resolver = HostResolver::Create();
        weak = resolver;
        std::vector<IpAddress> out;
        bool finished = false;
        ASSERT_TRUE(WaitResolved(*resolver, "127.0.0.1", out, finished));
        EXPECT_GE(resolver->LiveThreads(), 1);
        EXPECT_GE(ResolverThreadsInProcess(), 1);  // the one that looked the text up
        resolver->Stop();
        // Told to end, the idle thread ends without waiting out its 5 s wait.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (resolver->LiveThreads() != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(resolver->LiveThreads(), 0);
        EXPECT_TRUE(NoResolverThreadLeft());
        // Stopped: a new text stays pending and starts nothing.
        std::vector<IpAddress> pending{IpAddress()};
        EXPECT_FALSE(resolver->Resolve(pending, "localhost"));
        EXPECT_EQ(pending.size(), 1u);
        EXPECT_EQ(resolver->LiveThreads(), 0);
    }
    EXPECT_TRUE(weak.expired());

    // Released without Stop while a lookup runs: the thread ends once the lookup has returned,
    // and nothing is left.
    g_lookupEntered.store(false);
    HostResolver::SetLookupFunction(&SlowLookup);
    {
        auto resolver = HostResolver::Create();
        weak = resolver;
        std::vector<IpAddress> out;
        EXPECT_FALSE(resolver->Resolve(out, "127.0.0.1:80"));
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!g_lookupEntered.load() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(g_lookupEntered.load());
    }
    HostResolver::SetLookupFunction(nullptr);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(NoResolverThreadLeft());
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (HostResolver::ThreadsInProcess() != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(HostResolver::ThreadsInProcess(), 0);
}

// A lookup that does not return until the test lets it go (bounded).
std::atomic<bool> g_heldLookupEntered{false};
std::atomic<bool> g_heldLookupRelease{false};
bool HeldLookup(const std::string&, std::vector<IpAddress>& out) {
    g_heldLookupEntered.store(true);
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!g_heldLookupRelease.load() && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out.clear();
    return false;
}

// The owner stops and lets go on its own thread (the game thread, at a main-state change):
// neither waits for a lookup the system has not answered, and the thread still ends after it.
TEST(HostResolverTest, StopAndReleaseNeverWaitForALookupInProgress) {
    g_heldLookupEntered.store(false);
    g_heldLookupRelease.store(false);
    LookupFunctionScope held(&HeldLookup);
    auto resolver = HostResolver::Create();
    std::vector<IpAddress> out;
    EXPECT_FALSE(resolver->Resolve(out, "world.test:43594"));
    const auto entered = Clock::now() + std::chrono::seconds(5);
    while (!g_heldLookupEntered.load() && Clock::now() < entered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(g_heldLookupEntered.load());

    std::atomic<bool> released{false};
    std::thread owner([&] {
        resolver->Stop();
        resolver.reset();
        released = true;
    });
    const auto bound = Clock::now() + std::chrono::seconds(5);
    while (!released.load() && Clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool returnedWhileHeld = released.load();
    EXPECT_EQ(HostResolver::ThreadsInProcess(), 1);  // still in the lookup
    g_heldLookupRelease.store(true);
    owner.join();
    EXPECT_TRUE(returnedWhileHeld) << "the owner waited for the lookup";
    EXPECT_TRUE(NoResolverThreadLeft());
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (HostResolver::ThreadsInProcess() != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(HostResolver::ThreadsInProcess(), 0);
}

}  // namespace
}  // namespace mrv
