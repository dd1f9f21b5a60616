// The root of the application object: start-up parameters, running flag and exit code, the
// assertion presenter it installs, and the queue through which any thread hands work to the
// thread that runs the game ("Main").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/assert/Assert.h"
#include "core/system/Args.h"

namespace mrv {

class Input;
class Window;
class OpenGLView;

struct SystemInitParams {
    uint32_t width = 0;   // initial content width in pixels
    uint32_t height = 0;  // initial content height in pixels
    bool flag = true;     // copied into the window parameters' first flag
    float scale = 1.0f;   // size divisor of window and render sizes
    uint32_t secondWidth = 1280;
    uint32_t secondHeight = 1024;
    void* handle = nullptr;  // passed along unread
    Args args;
};

class BaseApp {
public:
    using MainThreadTask = std::function<void(BaseApp*)>;

    BaseApp();
    virtual ~BaseApp();
    BaseApp(const BaseApp&) = delete;
    BaseApp& operator=(const BaseApp&) = delete;

    virtual void CreateWindow(const SystemInitParams& params);
    virtual void DestroyWindow();
    virtual bool Initialise(const SystemInitParams& params);
    virtual void Shutdown();
    virtual void RunFrame(float seconds);
    virtual void Reserved();
    virtual void ResetFrameStatistics();
    virtual void SetRunning(bool running);
    virtual Input* GetInput();
    virtual Window* GetWindow();
    virtual void SetWindow(std::unique_ptr<Window> window);
    virtual std::shared_ptr<OpenGLView> GetView();
    virtual void SetView(std::shared_ptr<OpenGLView> view);
    virtual void SetSystemInitParams(const SystemInitParams& params);
    virtual void OnTouchesCancelled();
    virtual void OnSuspend();
    virtual void OnResume();
    virtual void SetTickContinuePredicate(std::function<bool()> predicate);
    virtual void SetClientFlag(bool flag);
    virtual bool GetClientFlag();
    virtual void SetPresentEnabled(bool enabled);
    virtual bool IsPresentEnabled();
    virtual bool OnSystemInitParams(const SystemInitParams& params);
    virtual void OnFrame() = 0;

    // On the main thread the task runs at once; elsewhere a copy is queued for the next drain.
    void RunOnMainThread(const MainThreadTask& task);
    // As RunOnMainThread, but a caller on another thread waits until the task has run. False
    // when the task was dropped unrun because the application was destroyed first. A caller on
    // the OS main thread keeps draining the OS main queue while it waits.
    bool RunOnMainThreadAndWait(const MainThreadTask& task);
    // Main thread only: runs every queued task, also those queued meanwhile, in order.
    void ProcessMainThreadTasks();
    // Takes the main-thread identity when nobody has it, then drains.
    void BecomeMainThreadAndRunTasks();

    bool IsRunning() const { return m_running.load(); }
    bool ExitRequested() const { return m_exitRequested; }
    void SetExitRequested(bool requested) { m_exitRequested = requested; }
    int32_t ExitCode() const { return m_exitCode; }
    void SetExitCode(int32_t code) { m_exitCode = code; }
    const SystemInitParams& InitParams() const { return m_initParams; }

    // Tasks waiting and heap nodes in use, for tests.
    size_t QueuedTaskCount();
    size_t HeapTaskNodeCount();

private:
    // What RunOnMainThreadAndWait queues beside its task and waits on, on its own stack.
    struct MainThreadTaskWaiter;
    struct TaskNode {
        MainThreadTask task;
        TaskNode* next = nullptr;
        MainThreadTaskWaiter* waiter = nullptr;  // set for RunOnMainThreadAndWait
        bool inPlace = false;
    };
    static_assert(sizeof(TaskNode) <= 64, "task nodes are 64-byte blocks");
    static constexpr size_t kInPlaceNodes = 4;

    void Enqueue(const MainThreadTask& task, MainThreadTaskWaiter* waiter);
    TaskNode* TakeNode();
    void ReturnNode(TaskNode* node);

    bool m_exitRequested = false;
    std::atomic<bool> m_running{false};
    SystemInitParams m_initParams;
    LoggerAssertionPresenter m_assertPresenter;
    ScopedAssertionPresenter m_scopedPresenter;
    int32_t m_exitCode = 0;

    std::mutex m_mainThreadTaskMutex;
    TaskNode* m_head = nullptr;
    TaskNode* m_tail = nullptr;
    TaskNode* m_free = nullptr;
    size_t m_inPlaceUsed = 0;
    size_t m_heapNodes = 0;
    alignas(16) unsigned char m_inPlace[kInPlaceNodes][64];
};

}  // namespace mrv
