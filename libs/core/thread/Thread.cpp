// Thread identity, per-thread slots, alternate signal stacks and the small primitives.
#include "core/thread/Thread.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>

namespace mrv {

namespace {

std::atomic<uint64_t> g_mainThreadId{0};
std::atomic<bool> g_mainIdentityTaken{false};

// Plain initial-exec slots: the crash handler reads the id and the name.
__attribute__((tls_model("initial-exec"))) thread_local uint64_t t_threadId = 0;
__attribute__((tls_model("initial-exec"))) thread_local char t_threadName[kMaxThreadNameLength + 1] = {};
__attribute__((tls_model("initial-exec"))) thread_local void* t_altStackBase = nullptr;

struct SlotEntry {
    uintptr_t value;
    ThreadLocalMap::Destructor destructor;
};

// Destroys the thread's slots when the thread ends, in ascending key order.
class ThreadSlots {
public:
    ~ThreadSlots()
    {
        uintptr_t last = 0;
        bool first = true;
        for (;;) {
            auto it = first ? m_entries.begin() : m_entries.upper_bound(last);
            if (it == m_entries.end()) {
                break;
            }
            first = false;
            last = it->first;
            // A destructor may touch other slots; the entry is looked up again afterwards.
            const SlotEntry entry = it->second;
            if (entry.destructor != nullptr) {
                entry.destructor(entry.value);
            }
            auto again = m_entries.find(last);
            if (again != m_entries.end()) {
                again->second.value = 0;
            }
        }
        m_entries.clear();
        m_dead = true;
    }

    std::map<uintptr_t, SlotEntry> m_entries;
    bool m_dead = false;
};

ThreadSlots& Slots()
{
    static thread_local ThreadSlots slots;
    return slots;
}

}  // namespace

uint64_t GetCurrentThreadId()
{
    uint64_t id = t_threadId;
    if (__builtin_expect(id == 0, 0)) {
        id = static_cast<uint64_t>(gettid());
        t_threadId = id;
    }
    return id;
}

uint64_t GetMainThreadId() { return g_mainThreadId.load(std::memory_order_relaxed); }

bool IsMainThread() { return GetCurrentThreadId() == g_mainThreadId.load(std::memory_order_relaxed); }

void SetMainThread(bool force)
{
    if (!force && g_mainIdentityTaken.load(std::memory_order_relaxed)) {
        return;
    }
    g_mainIdentityTaken.store(true, std::memory_order_relaxed);
    g_mainThreadId.store(GetCurrentThreadId(), std::memory_order_relaxed);
    SetCurrentThreadName("Main");
    InstallAltSignalStack();
}

void RecordLoadingThreadAsMain()
{
    uint64_t expected = 0;
    g_mainThreadId.compare_exchange_strong(expected, GetCurrentThreadId(), std::memory_order_relaxed);
}

namespace {
// Without the runtime floor (sanitizer builds) nothing earlier records the loading thread.
[[maybe_unused]] const bool g_loadingThreadRecorded = (RecordLoadingThreadAsMain(), true);
}  // namespace

void SetCurrentThreadName(const char* name)
{
    const size_t n = name != nullptr ? strnlen(name, kMaxThreadNameLength) : 0;
    if (n != 0) {
        std::memcpy(t_threadName, name, n);
    }
    t_threadName[n] = '\0';
}

const char* GetCurrentThreadName() { return t_threadName; }

void InstallAltSignalStack()
{
    // A thread keeps the stack it has: a thread made through our pthread_create that later
    // takes the main identity must not map a second one.
    if (t_altStackBase != nullptr && t_altStackBase != MAP_FAILED) {
        return;
    }
    void* base = mmap(nullptr, kAltSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    t_altStackBase = base;
    if (base == MAP_FAILED) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = base;
    stack.ss_size = kAltSignalStackSize;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

void RemoveAltSignalStack()
{
    void* base = t_altStackBase;
    if (base == nullptr || base == MAP_FAILED) {
        return;
    }
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    munmap(base, kAltSignalStackSize);
    t_altStackBase = nullptr;
}

void* GetAltSignalStackBase() { return t_altStackBase; }

void SleepMs(int milliseconds)
{
    if (milliseconds > 0) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000u);
    }
}

void* ThreadEntryThunk(void* startRecord)
{
    InstallAltSignalStack();
    struct StackRemover {
        ~StackRemover() { RemoveAltSignalStack(); }
    } remover;
    auto* record = static_cast<ThreadStartRecord*>(startRecord);
    void* (*start)(void*) = record->start;
    void* argument = record->argument;
    // Released before the routine runs, so a thread that ends through pthread_exit leaks nothing.
    delete record;
    return start(argument);
}

uintptr_t ThreadLocalMap::Get(const void* key)
{
    ThreadSlots& slots = Slots();
    auto it = slots.m_entries.find(reinterpret_cast<uintptr_t>(key));
    return it != slots.m_entries.end() ? it->second.value : 0;
}

void ThreadLocalMap::Set(const void* key, uintptr_t value, Destructor destructor)
{
    ThreadSlots& slots = Slots();
    if (slots.m_dead) {
        // The thread's slots are gone: nothing can hold the value until the thread ends.
        if (value != 0 && destructor != nullptr) {
            destructor(value);
        }
        return;
    }
    const uintptr_t k = reinterpret_cast<uintptr_t>(key);
    auto it = slots.m_entries.find(k);
    if (it == slots.m_entries.end()) {
        if (value != 0) {
            slots.m_entries.emplace(k, SlotEntry{value, destructor});
        }
        return;
    }
    if (value == it->second.value) {
        // Setting the stored value again must not destroy the object it keeps.
        it->second.destructor = destructor;
        return;
    }
    if (destructor != nullptr) {
        destructor(it->second.value);
    }
    // The destructor may have changed the map.
    it = slots.m_entries.find(k);
    if (it == slots.m_entries.end()) {
        if (value != 0) {
            slots.m_entries.emplace(k, SlotEntry{value, destructor});
        }
        return;
    }
    if (value == 0) {
        slots.m_entries.erase(it);
    } else {
        it->second = SlotEntry{value, destructor};
    }
}

Barrier::Barrier(uint64_t parties) : m_parties(parties), m_remaining(parties) {}

Barrier::~Barrier() { ReleaseAll(); }

void Barrier::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t generation = m_generation;
    if (--m_remaining == 0) {
        m_generation = generation + 1;
        m_remaining = m_parties;
        lock.unlock();
        m_cv.notify_all();
        return;
    }
    m_cv.wait(lock, [&] { return m_generation != generation; });
}

void Barrier::ReleaseAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
    }
    m_cv.notify_all();
}

void ManualResetEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_set; });
}

bool ManualResetEvent::WaitFor(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_set; });
}

void ManualResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_cv.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool ManualResetEvent::IsSet()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

}  // namespace mrv
