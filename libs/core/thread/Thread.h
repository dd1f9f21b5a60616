// Thread identity (cached kernel id, internal name, main-thread identity), per-thread object
// slots, alternate signal stacks and the small synchronisation primitives of the runtime.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace mrv {

// Size of the alternate signal stack every thread made through our pthread_create gets.
inline constexpr size_t kAltSignalStackSize = 0x20000;
// Longest internal thread name; longer names lose their tail.
inline constexpr size_t kMaxThreadNameLength = 15;

// The calling thread's kernel thread id (gettid), cached per thread after the first call.
uint64_t GetCurrentThreadId();
// Id of the thread that currently holds the main-thread identity.
uint64_t GetMainThreadId();
// True when the calling thread holds the main-thread identity.
bool IsMainThread();
// Makes the calling thread the main thread, names it "Main" and gives it an alternate signal
// stack. Without force this does nothing once the identity has been taken.
void SetMainThread(bool force);
// Records the calling thread as main without taking the identity; the first static
// initialiser calls it on the loading thread.
void RecordLoadingThreadAsMain();

// Internal name only: the operating system's thread name is never set.
void SetCurrentThreadName(const char* name);
// The calling thread's name, "" when it was never named.
const char* GetCurrentThreadName();

// Maps and installs an alternate signal stack for the calling thread; a thread that has one
// keeps it.
void InstallAltSignalStack();
// Disables and unmaps the stack installed by InstallAltSignalStack (no-op when none).
void RemoveAltSignalStack();
// Base of the calling thread's alternate stack: null when none was installed, MAP_FAILED when
// the mapping failed.
void* GetAltSignalStackBase();

void SleepMs(int milliseconds);

// What our pthread_create hands the new thread: the caller's routine and argument, allocated
// by the creating thread with operator new.
struct ThreadStartRecord {
    void* (*start)(void*);
    void* argument;
};
// Start routine of every thread made through our pthread_create: installs the alternate
// signal stack, releases the record, runs the routine, then removes the stack (also when the
// routine ends the thread with pthread_exit).
void* ThreadEntryThunk(void* startRecord);

// Per-thread slots keyed by an address; values are destroyed when replaced through Set and
// when the thread ends (ascending key order).
class ThreadLocalMap {
public:
    using Destructor = void (*)(uintptr_t value);

    static uintptr_t Get(const void* key);
    // value 0 removes the entry. A non-null destructor is applied to a stored value first.
    static void Set(const void* key, uintptr_t value, Destructor destructor);
};

// Reusable barrier for a fixed number of parties.
class Barrier {
public:
    explicit Barrier(uint64_t parties);
    ~Barrier();
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    void Wait();
    // Releases every current waiter without completing the cycle.
    void ReleaseAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint64_t m_parties;
    uint64_t m_remaining;
    uint64_t m_generation = 0;
};

class ManualResetEvent {
public:
    ManualResetEvent() = default;
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Wait();
    // Waits at most timeoutMs; true when the event was set.
    bool WaitFor(int timeoutMs);
    void Set();
    void Reset();
    bool IsSet();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

}  // namespace mrv
