// The run loop's own task queue: work that must run on the OS main thread (the thread that
// initialised video), drained there by the event loop and by every wait that thread makes.
#pragma once

#include <cstddef>
#include <functional>

namespace mrv::platform {

using MainTask = std::function<void()>;

// Binds the queue to the calling thread; InitVideo does this. Reopens a closed queue.
void BindMainQueueToCurrentThread();
// True on the thread the queue is bound to (false while unbound).
bool IsOsMainThread();
// True while some thread is bound and the queue is open.
bool IsMainQueueOpen();

// Queues a task for the OS main thread (runs at once when called there). False when the
// queue is closed; the task is then dropped.
bool PostToMainQueue(MainTask task);
// Runs a task on the OS main thread and waits for it. On the OS main thread it runs at once.
// False when the queue is closed or closes before the task ran: it then never runs.
bool RunOnMainQueueAndWait(const MainTask& task);
// Runs every queued task (also those queued meanwhile) in order; only on the OS main thread.
// Returns how many ran.
size_t DrainMainQueue();
// On the OS main thread: drains the queue until done() answers true or timeoutMs passes
// (timeoutMs < 0: no limit). Elsewhere it just waits. True when done() answered true.
bool WaitWhileDrainingMainQueue(const std::function<bool()>& done, int timeoutMs);
// Wakes a WaitWhileDrainingMainQueue so it tests its predicate again.
void NotifyMainQueueWaiters();
// Called (from any thread) whenever a task is queued, so a thread blocked in the event loop
// wakes to drain. The video start-up sets it.
void SetMainQueueWakeHook(void (*wake)());
// Closes the queue: queued tasks are destroyed unrun and waiting callers return false.
void CloseMainQueue();

}  // namespace mrv::platform
