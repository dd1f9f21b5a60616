// The OS main thread's task queue.
#include "platform/MainQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace mrv::platform {
namespace {

// A caller's wait record; lives on its stack until done or cancelled is set.
struct Waiter {
    bool done = false;
};

struct Entry {
    MainTask task;
    Waiter* waiter;  // null for posted tasks
};

struct Queue {
    std::mutex mutex;
    std::condition_variable wake;  // queue changed, a task finished, or a waiter was notified
    std::deque<Entry> entries;
    std::thread::id owner;
    bool bound = false;
    bool open = false;
    uint64_t generation = 0;  // bumped by every change a waiter may care about
};

std::atomic<void (*)()> g_wake{nullptr};

void Wake() {
    if (auto wake = g_wake.load()) {
        wake();
    }
}

Queue& GetQueue() {
    static Queue* queue = new Queue();  // never destroyed: threads may post during exit
    return *queue;
}

}  // namespace

void BindMainQueueToCurrentThread() {
    Queue& q = GetQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.owner = std::this_thread::get_id();
    q.bound = true;
    q.open = true;
}

bool IsOsMainThread() {
    Queue& q = GetQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.bound && q.owner == std::this_thread::get_id();
}

bool IsMainQueueOpen() {
    Queue& q = GetQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.bound && q.open;
}

bool PostToMainQueue(MainTask task) {
    if (!task) {
        return false;
    }
    Queue& q = GetQueue();
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        if (!q.bound || !q.open) {
            return false;
        }
        if (q.owner != std::this_thread::get_id()) {
            q.entries.push_back(Entry{std::move(task), nullptr});
            ++q.generation;
            q.wake.notify_all();
            lock.unlock();
            Wake();
            return true;
        }
    }
    task();
    return true;
}

bool RunOnMainQueueAndWait(const MainTask& task) {
    if (!task) {
        return false;
    }
    Queue& q = GetQueue();
    std::unique_lock<std::mutex> lock(q.mutex);
    if (!q.bound || !q.open) {
        return false;
    }
    if (q.owner == std::this_thread::get_id()) {
        lock.unlock();
        task();
        return true;
    }
    Waiter waiter;
    q.entries.push_back(Entry{task, &waiter});
    ++q.generation;
    q.wake.notify_all();
    lock.unlock();
    Wake();
    lock.lock();
    // Closing the queue removes our entry, so the waiter is no longer referenced after it.
    q.wake.wait(lock, [&] { return waiter.done || !q.open; });
    return waiter.done;
}

size_t DrainMainQueue() {
    Queue& q = GetQueue();
    size_t ran = 0;
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (!q.bound || q.owner != std::this_thread::get_id() || q.entries.empty()) {
                return ran;
            }
            entry = std::move(q.entries.front());
            q.entries.pop_front();
        }
        entry.task();
        ++ran;
        if (entry.waiter) {
            std::lock_guard<std::mutex> lock(q.mutex);
            entry.waiter->done = true;
            ++q.generation;
            q.wake.notify_all();
        }
    }
}

bool WaitWhileDrainingMainQueue(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const bool onMain = IsOsMainThread();
    Queue& q = GetQueue();
    for (;;) {
        if (onMain) {
            DrainMainQueue();
        }
        if (done()) {
            return true;
        }
        std::unique_lock<std::mutex> lock(q.mutex);
        if (onMain && !q.entries.empty()) {
            continue;
        }
        // Short slices: the predicate may change without anyone notifying us.
        auto until = Clock::now() + std::chrono::milliseconds(2);
        if (timeoutMs >= 0) {
            if (Clock::now() >= deadline) {
                lock.unlock();
                return done();
            }
            if (until > deadline) {
                until = deadline;
            }
        }
        const uint64_t seen = q.generation;
        q.wake.wait_until(lock, until, [&] { return q.generation != seen; });
    }
}

void SetMainQueueWakeHook(void (*wake)()) { g_wake.store(wake); }

void NotifyMainQueueWaiters() {
    Queue& q = GetQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    ++q.generation;
    q.wake.notify_all();
}

void CloseMainQueue() {
    Queue& q = GetQueue();
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.open = false;
        dropped.swap(q.entries);
        ++q.generation;
        q.wake.notify_all();
    }
    // Destroyed outside the lock: a task's captures may post again (and be refused).
    dropped.clear();
}

}  // namespace mrv::platform
