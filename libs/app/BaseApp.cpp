// Application base: virtual defaults and the main-thread task queue.
#include "app/BaseApp.h"

#include <new>

#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"
#include "heap/NewCustom.h"
#include "platform/MainQueue.h"

namespace mrv {

// Lives on the waiting caller's stack until done or dropped is set.
struct BaseApp::MainThreadTaskWaiter {
    // Guards both flags below. The waiter's wait predicate and whoever sets a flag take it, so a
    // wake-up cannot slip between the check and the sleep.
    std::mutex mutex;
    std::condition_variable cv;
    // Set after the task has returned, and becomes the result of RunOnMainThreadAndWait. When
    // dropped is set instead, this stays false.
    bool done = false;
    bool dropped = false;
};

// The scoped presenter receives a pointer to m_assertPresenter, so that member must stay declared
// first: it is then built earlier and destroyed later than its user.
BaseApp::BaseApp() : m_assertPresenter(&Logger::Instance()), m_scopedPresenter(&m_assertPresenter) {}

BaseApp::~BaseApp() {
    TaskNode* node = nullptr;
    {
        // The whole list is detached under the lock and walked outside it, so the queue mutex is
        // never held together with a waiter's mutex here.
        std::lock_guard<std::mutex> lock(m_mainThreadTaskMutex);
        node = m_head;
        m_head = m_tail = nullptr;
    }
    while (node) {
        // Read before ReturnNode, which relinks an in-place node into the free list or frees a
        // heap node.
        TaskNode* next = node->next;
        // A waiter is told its task will never run instead of hanging for ever.
        if (MainThreadTaskWaiter* waiter = node->waiter) {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->dropped = true;
            waiter->cv.notify_all();
        }
        ReturnNode(node);
        node = next;
    }
    while (m_free) {
        TaskNode* next = m_free->next;
        // Copied out because the destructor call ends the node's life. An in-place node's memory
        // belongs to m_inPlace and must not reach ReleaseSequence.
        const bool inPlace = m_free->inPlace;
        m_free->~TaskNode();
        if (!inPlace) {
            ReleaseSequence(m_free);
        }
        m_free = next;
    }
}

void BaseApp::CreateWindow(const SystemInitParams&) {}
void BaseApp::DestroyWindow() {}
bool BaseApp::Initialise(const SystemInitParams& params) {
    // Stored before the hook runs, so an override of OnSystemInitParams can already read
    // InitParams().
    SetSystemInitParams(params);
    return OnSystemInitParams(params);
}
void BaseApp::Shutdown() {}
void BaseApp::RunFrame(float) {
    // Queued tasks run before OnFrame, so the frame sees their effects.
    BecomeMainThreadAndRunTasks();
    OnFrame();
}
void BaseApp::Reserved() {}
void BaseApp::ResetFrameStatistics() {}
void BaseApp::SetRunning(bool running) { m_running.store(running); }
Input* BaseApp::GetInput() { return nullptr; }
Window* BaseApp::GetWindow() { return nullptr; }
void BaseApp::SetWindow(std::unique_ptr<Window>) {}
std::shared_ptr<OpenGLView> BaseApp::GetView() { return nullptr; }
void BaseApp::SetView(std::shared_ptr<OpenGLView>) {}
void BaseApp::SetSystemInitParams(const SystemInitParams& params) {
    // InitParams() hands out a reference to m_initParams, so a caller may pass the stored object
    // back; that case needs no copy.
    if (&params != &m_initParams) {
        m_initParams = params;
    }
}
void BaseApp::OnTouchesCancelled() {}
void BaseApp::OnSuspend() {}
void BaseApp::OnResume() {}
void BaseApp::SetTickContinuePredicate(std::function<bool()>) {}
void BaseApp::SetClientFlag(bool) {}
bool BaseApp::GetClientFlag() { return false; }
void BaseApp::SetPresentEnabled(bool) {}
bool BaseApp::IsPresentEnabled() { return true; }
bool BaseApp::OnSystemInitParams(const SystemInitParams&) { return true; }

// The caller must hold m_mainThreadTaskMutex. A recycled node is preferred, then an unused
// in-place block, then the heap: with four blocks, a fifth task queued while four wait allocates.
BaseApp::TaskNode* BaseApp::TakeNode() {
    void* memory = nullptr;
    bool inPlace = false;
    if (m_free) {
        TaskNode* node = m_free;
        m_free = node->next;
        node->next = nullptr;
        return node;
    }
    if (m_inPlaceUsed < kInPlaceNodes) {
        // m_inPlaceUsed only grows. Once a block has been handed out it comes back through m_free,
        // still constructed, so placement new runs once per block.
        memory = m_inPlace[m_inPlaceUsed++];
        inPlace = true;
    } else {
        memory = AllocateSequence(64, 16);
        ++m_heapNodes;
    }
    TaskNode* node = new (memory) TaskNode();
    node->inPlace = inPlace;
    return node;
}

// In-place nodes go back to the free list; heap nodes go back to the heap.
void BaseApp::ReturnNode(TaskNode* node) {
    // Clearing the task releases whatever its function object still holds, so an idle node on the
    // free list keeps no captured state alive. In the queue paths the caller holds the mutex.
    node->task = nullptr;
    node->waiter = nullptr;
    if (node->inPlace) {
        node->next = m_free;
        m_free = node;
        return;
    }
    node->~TaskNode();
    ReleaseSequence(node);
    --m_heapNodes;
}

void BaseApp::Enqueue(const MainThreadTask& task, MainThreadTaskWaiter* waiter) {
    std::lock_guard<std::mutex> lock(m_mainThreadTaskMutex);
    TaskNode* node = TakeNode();
    node->task = task;
    node->waiter = waiter;
    node->next = nullptr;
    // m_head and m_tail are either both null or both set. An empty queue takes the node as its
    // head, otherwise it is linked behind the tail, which keeps tasks in arrival order.
    if (m_tail) {
        m_tail->next = node;
    } else {
        m_head = node;
    }
    m_tail = node;
}

void BaseApp::RunOnMainThread(const MainThreadTask& task) {
    // Queueing from the main thread would delay the task to the next drain. Running it at once
    // also means it overtakes tasks still in the queue.
    if (IsMainThread()) {
        MRV_CHECK_MSG(static_cast<bool>(task), "main-thread task without a target");
        task(this);
        return;
    }
    Enqueue(task, nullptr);
}

bool BaseApp::RunOnMainThreadAndWait(const MainThreadTask& task) {
    // Waiting here would deadlock, because the main thread is the one that drains the queue.
    if (IsMainThread()) {
        MRV_CHECK_MSG(static_cast<bool>(task), "main-thread task without a target");
        task(this);
        return true;
    }
    // The queued node points at this stack object, so the function may not return before done or
    // dropped is set.
    MainThreadTaskWaiter waiter;
    Enqueue(task, &waiter);
    if (platform::IsOsMainThread()) {
        // The thread that drains us may itself be waiting for the OS main thread's queue.
        platform::WaitWhileDrainingMainQueue(
            [&] {
                std::lock_guard<std::mutex> lock(waiter.mutex);
                return waiter.done || waiter.dropped;
            },
            -1);
    } else {
        std::unique_lock<std::mutex> lock(waiter.mutex);
        waiter.cv.wait(lock, [&] { return waiter.done || waiter.dropped; });
    }
    // Taking the mutex again lets the thread that set the flag finish its locked section before
    // the waiter is destroyed.
    std::lock_guard<std::mutex> lock(waiter.mutex);
    return waiter.done;
}

void BaseApp::ProcessMainThreadTasks() {
    for (;;) {
        MainThreadTask task;
        MainThreadTaskWaiter* waiter = nullptr;
        {
            // The lock covers only the unlinking. The task runs without it, so it may queue
            // further work or let other threads do so without deadlock.
            std::lock_guard<std::mutex> lock(m_mainThreadTaskMutex);
            TaskNode* node = m_head;
            if (!node) {
                return;
            }
            m_head = node->next;
            if (!m_head) {
                m_tail = nullptr;
            }
            // Moved out before ReturnNode, so the function object is destroyed at the end of this
            // pass, outside the lock.
            task = std::move(node->task);
            waiter = node->waiter;
            ReturnNode(node);
        }
        MRV_CHECK_MSG(static_cast<bool>(task), "main-thread task without a target");
        task(this);
        if (waiter) {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->done = true;
            // Notified while the mutex is still held. Once it is released the waiting caller may
            // return and its stack object is gone, so nothing after this block may touch waiter.
            waiter->cv.notify_all();
            // The waiter may be on the OS main thread, polling through its queue's wait.
            platform::NotifyMainQueueWaiters();
        }
    }
}

void BaseApp::BecomeMainThreadAndRunTasks() {
    // Identity comes first: a drained task that calls RunOnMainThread then runs its work directly
    // instead of queueing it.
    SetMainThread(false);
    ProcessMainThreadTasks();
}

size_t BaseApp::QueuedTaskCount() {
    std::lock_guard<std::mutex> lock(m_mainThreadTaskMutex);
    size_t count = 0;
    for (TaskNode* node = m_head; node; node = node->next) {
        ++count;
    }
    return count;
}

size_t BaseApp::HeapTaskNodeCount() {
    std::lock_guard<std::mutex> lock(m_mainThreadTaskMutex);
    return m_heapNodes;
}

}  // namespace mrv
