// Execute-or-record, frames and their hand-over, the "Deferred Render" thread, posted jobs and
// the destroyed-resource table of the render context.
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"

#include "hal/render/OGL/device/ReplayedParts.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "app/BaseApp.h"
#include "app/window/OpenGLView.h"
#include "core/thread/Thread.h"
#include "core/time/FrameTimer.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderResource.h"
#include "heap/SmallBlockHeap.h"
#include "platform/GLContext.h"
#include "platform/MainQueue.h"
#include "platform/Video.h"

namespace mrv {

namespace {

// Set on a render thread for its whole life, and on the caller's thread when a context runs
// without deferring. It stays null on other threads, and GetCurrentRenderContext then falls back
// to the device's main context.
thread_local DeferredRenderContext_OGL* t_currentContext = nullptr;

// Null until SetRenderHALApplication is called, so readers load it once into a local and test that
// copy.
std::atomic<BaseApp*> g_app{nullptr};

// Indexed by command id: "Custom" takes slot 0 and the rest follow in the order of
// MRV_HAL_COMMANDS.
const char* const kCommandNames[] = {
    "Custom",
#define MRV_HAL_NAME(name, params, args) #name,
    MRV_HAL_COMMANDS(MRV_HAL_NAME, MRV_HAL_NAME)
#undef MRV_HAL_NAME
};
// Compares lengths only: a command added to just one side stops the build, but the order of the
// enum and of the list must be kept in step by hand.
static_assert(sizeof(kCommandNames) / sizeof(kCommandNames[0]) == static_cast<size_t>(HalCommand::Count));

}  // namespace

// The range check covers an id equal to Count as well, so a corrupt or future id does not read
// past the table and the result is never null.
const char* GetHalCommandName(uint32_t id) {
    return id < static_cast<uint32_t>(HalCommand::Count) ? kCommandNames[id] : "";
}

void SetRenderHALApplication(BaseApp* app) { g_app.store(app); }

BaseApp* GetRenderHALApplication() { return g_app.load(); }

// Called from the loops that wait for the render thread, which may itself be waiting for work on
// the main thread. The application's main thread and the platform's are tested separately because
// they need not be the same one; on a thread that is neither, this does nothing.
void PumpMainThreadTasks() {
    if (BaseApp* app = g_app.load(); app && IsMainThread()) {
        app->ProcessMainThreadTasks();
    }
    if (platform::IsOsMainThread()) {
        platform::DrainMainQueue();
    }
}

// The thread's own context wins over the device's main one, so code running on a shared context's
// thread reaches that context. Null when the thread has none and no device exists.
DeferredRenderContext_OGL* GetCurrentRenderContext() {
    if (t_currentContext) {
        return t_currentContext;
    }
    RenderDevice_OGL* device = GetRenderDevice();
    return device ? device->GetMainContext() : nullptr;
}

// Unlike GetCurrentRenderContext there is no fallback: null tells the caller that this thread has
// no context of its own.
DeferredRenderContext_OGL* GetThreadRenderContext() { return t_currentContext; }

void SetCurrentRenderContext(DeferredRenderContext_OGL* context) { t_currentContext = context; }

// ---------------------------------------------------------------------------------------------
// Construction, start and stop

DeferredRenderContext_OGL::DeferredRenderContext_OGL() { m_group = kDeviceGroupDefault; }

// StopThreadSteps resets m_queue, so after an earlier StopRenderThread the queue is null and the
// handshake is not run a second time. A deferring context's GL context is released by its own
// thread; only the other kind is released here.
DeferredRenderContext_OGL::~DeferredRenderContext_OGL() {
    if (m_queue) {
        StopThreadSteps();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (!m_defers && m_immediate.GetGLContext()) {
        m_immediate.ReleaseContext();
    }
    m_frameTimer.reset();
    m_carryOver.clear();
    m_pendingCommands.Clear();
    // The queue holds a reference to the channel in m_jobs, so it is destroyed here, ahead of the
    // members.
    m_queue.reset();
    // A thread_local can only be cleared for the calling thread; other threads' pointers are
    // untouched.
    if (t_currentContext == this) {
        t_currentContext = nullptr;
    }
}


// Without deferring, the calling thread becomes the one that runs the commands and everything
// happens inline. Otherwise a thread is started and the call blocks until it has tried to
// initialise. Either way the result is that of Initialise.
bool DeferredRenderContext_OGL::StartRenderThread(const RenderDeviceDesc& desc) {
    if (!desc.deferred) {
        m_defers = false;
        SetCurrentRenderContext(this);
        const bool ok = m_immediate.Initialise(desc);
        if (ok && m_wantSharedContext) {
            std::string error;
            m_sharedContext = platform::GLContext::CreateOffscreen(m_immediate.GetGLContext(),
                                                                   m_immediate.GetGLContext()->PixelFormat(), &error);
        }
        return ok;
    }
    // The old queue refers to the old channel, so it has to go before m_jobs is replaced.
    m_queue.reset();
    m_jobs = std::make_unique<RenderJobChannel>();
    m_queue = std::make_unique<DeferredCommandQueue>(*m_jobs);
    m_defers = true;
    // These must be set before the thread exists: its loop ends at once if m_running is false, and
    // a stale m_started from an earlier run would end the wait below before initialisation had
    // happened.
    m_running.store(true);
    m_started.store(false);
    m_finished = m_mayExit = m_exited = false;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_thread = std::thread([this, desc] { RenderThreadMain(desc); });
    // Initialisation may need the main thread, so a plain blocking wait could deadlock when this
    // is the main thread. The acquire load pairs with the release store in RenderThreadMain, which
    // makes m_initResult and the published size visible here.
    while (!m_started.load(std::memory_order_acquire)) {
        PumpMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::nanoseconds(500));
    }
    return m_initResult;
}

// Adopts a context made elsewhere and uses it on the calling thread. The description is copied
// because the two flags are forced whatever the caller passed: such a context does not defer and
// counts as shared.
bool DeferredRenderContext_OGL::StartWithContext(const RenderDeviceDesc& desc,
                                                 std::unique_ptr<platform::GLContext> context) {
    m_defers = false;
    SetCurrentRenderContext(this);
    RenderDeviceDesc copy = desc;
    copy.deferred = false;
    copy.shared = true;
    return m_immediate.InitialiseWith(copy, std::move(context));
}

// Only the device's main context tells the listeners, and it does so before the thread or any
// device object goes, while they can still use both. When deferring, the render thread releases
// the device objects itself on its way out of RenderThreadMain.
void DeferredRenderContext_OGL::StopRenderThread(bool tellListeners) {
    SetStopping(true);
    RenderDevice_OGL* device = GetRenderDevice();
    if (tellListeners && device && device->GetMainContext() == this) {
        device->NotifyDeviceLost();
    }
    if (!m_defers) {
        if (m_immediate.GetGLContext()) {
            m_immediate.LockContext();
            m_immediate.ReleaseDeviceObjects();
            m_immediate.UnlockContext();
        }
    } else {
        // Both tests let the call be repeated: after one stop the queue is null and the thread is
        // joined, so a second stop finds nothing to do.
        if (m_queue) {
            StopThreadSteps();
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    SetStopping(false);
}

// Throws away the queue with everything recorded in it and puts an empty one in its place. It is
// refused on the render thread, and without a queue there is nothing to replace.
bool DeferredRenderContext_OGL::ReplaceCommandQueue() {
    if (!m_defers || !m_queue || IsRenderThread()) {
        return false;
    }
    std::atomic<bool> replaced{false};
    // Runs while the render thread is inside a posted job, that is outside AcquireForReplay, so
    // nothing is using the old queue when it is swapped out.
    auto replace = [this, &replaced] {
        // The fresh queue takes the same channel, so the job that is running this swap and others
        // posted behind it are not lost.
        std::unique_ptr<DeferredCommandQueue> fresh = std::make_unique<DeferredCommandQueue>(*m_jobs);
        std::unique_ptr<DeferredCommandQueue> old = std::move(m_queue);
        m_queue = std::move(fresh);
        // m_recording points into a buffer of the old queue and would dangle once that is
        // destroyed. With the frame closed, Present and AllocateCommandMemory do nothing until the
        // next BeginFrame.
        m_recording = nullptr;
        m_frameOpen = false;
        old.reset();  // its buffers with every command they still hold
        replaced.exchange(true);
    };
    // The queue is the recording thread's: the render thread, which waits between frames, has
    // the main thread make the new one.
    // Asked of the main thread only when the caller is the one draining its tasks.
    BaseApp* app = IsMainThread() ? g_app.load() : nullptr;
    // When the caller is the main thread, control goes there and back: it posts the job and pumps
    // its tasks while waiting, the render thread asks for a main-thread task, and that pump runs
    // the swap. On other threads app is null and the render thread swaps directly.
    const bool ran = ExecuteAndWait([&replace, app](DeferredRenderContext_OGL&) {
        if (!(app && app->RunOnMainThreadAndWait([&replace](BaseApp*) { replace(); }))) {
            replace();  // no application to ask (or it is gone): the caller waits meanwhile
        }
    }).value;
    // The first value tells that the job ran, the second that the swap inside it finished.
    return ran && replaced.load();
}

// The flag is taken by reference and read under m_shutdownMutex, the same lock under which the
// render thread sets it. A thread that was never started or is already joined ends the wait at
// once.
void DeferredRenderContext_OGL::WaitForShutdownFlag(const bool& flag) {
    // The render thread may need the main thread meanwhile (its hidden windows go there).
    std::unique_lock<std::mutex> lock(m_shutdownMutex);
    while (!flag && m_thread.joinable()) {
        m_shutdownCv.wait_for(lock, std::chrono::milliseconds(1));
        // Tasks run without the lock: a task that waits for the render thread would otherwise
        // block it from setting the flag.
        lock.unlock();
        PumpMainThreadTasks();
        lock.lock();
    }
}

// Stopping is a two-step handshake. The render thread leaves its loop, cleans the queue's buffers
// and reports m_finished; this thread then destroys the queue while the other one still keeps its
// GL context; only after m_mayExit does the render thread release the context and report m_exited.
// Destroying the queue earlier would pull the buffers from under that cleanup.
void DeferredRenderContext_OGL::StopThreadSteps() {
    m_running.store(false);
    // m_running goes false first, so a render thread woken by this stop sees it and leaves both
    // loops instead of waiting again.
    m_queue->Stop();
    WaitForShutdownFlag(m_finished);
    m_queue.reset();
    m_recording = nullptr;
    m_frameOpen = false;
    {
        std::lock_guard<std::mutex> lock(m_shutdownMutex);
        m_mayExit = true;
    }
    m_shutdownCv.notify_all();
    WaitForShutdownFlag(m_exited);
}

// ---------------------------------------------------------------------------------------------
// The render thread

void DeferredRenderContext_OGL::RenderThreadMain(RenderDeviceDesc desc) {
    // The render thread's own small-block pools: replay allocates little, but quickly.
    SmallBlockHeap::InitThread(16, 0);
    static constexpr uint64_t kPools[][3] = {{4, 4, 4},   {8, 4, 8},    {16, 4, 16},   {32, 4, 32},
                                             {48, 4, 16}, {64, 4, 64},  {96, 4, 32},   {128, 4, 64},
                                             {512, 4, 64}, {1024, 4, 64}, {2048, 4, 64}, {4096, 12, 64}};
    for (const auto& pool : kPools) {
        SmallBlockHeap::AddPool(pool[0], pool[1], pool[2]);
    }
    SetCurrentThreadName("Deferred Render");
    SetCurrentRenderContext(this);
    m_immediate.m_renderThreadId = GetCurrentThreadId();
    // Done on this thread because the GL context is used here from now on. On failure the loop
    // below still runs, so the starter can stop the thread by the usual handshake.
    m_initResult = m_immediate.Initialise(desc);
    if (m_initResult && m_wantSharedContext) {
        std::string error;
        m_sharedContext = platform::GLContext::CreateOffscreen(m_immediate.GetGLContext(),
                                                               m_immediate.GetGLContext()->PixelFormat(), &error);
    }
    m_frameTimer = std::make_unique<FrameTimer>();
    // Published before m_started, so the starting thread can read rates and size as soon as
    // StartRenderThread returns.
    PublishFrameRates();
    PublishSurfaceSize();
    m_started.store(true, std::memory_order_release);

    // Each round replays one frame. The inner loop waits for a buffer and also wakes for jobs, so
    // ExecuteAndWait is served even when no frame is being submitted.
    while (m_running.load()) {
        RunPendingJobs();
        ReleaseDestroyedTable();
        // Between frames IsResourceAlive must not consult the kept addresses of a finished frame,
        // whose buffer the recording thread may be refilling.
        m_replaying = nullptr;
        DeferredCommandBuffer* buffer = nullptr;
        while (m_running.load()) {
            buffer = m_queue->AcquireForReplay();
            if (buffer || m_queue->IsStopped()) {
                break;
            }
            RunPendingJobs();
            ReleaseDestroyedTable();
        }
        // Only a stop gets here without a buffer; the loop condition is then tested again.
        if (!buffer) {
            continue;
        }
        ReplayBuffer(buffer);
    }

    // Leaving: the references that must drop here, the fences of frames never replayed.
    m_immediate.LockContext();
    // Covers both buffers, the one half recorded and the one handed over but not replayed. This is
    // why StopThreadSteps keeps the queue until m_finished is set.
    for (uint32_t i = 0; i < m_queue->GetBufferCount(); ++i) {
        DeferredCommandBuffer* b = m_queue->GetBuffer(i);
        b->ReleaseRenderThreadReferences();
        // Fence values: 0 is none, 1 stands for a plain flush, and anything larger is a GLsync
        // pointer. Only the last kind has something to delete.
        if (b->m_fence > 1 && gl.DeleteSync) {
            gl.DeleteSync(reinterpret_cast<GLsync>(b->m_fence));
        }
        b->m_fence = 0;
    }
    // Entries of mode 0 must be dropped on this thread, with the context locked. The others stay
    // in the list for the destructor.
    for (KeepAliveEntry& e : m_carryOver) {
        if (e.mode == 0) {
            e.object.reset();
        }
    }
    if (m_immediate.GetGLContext()) {
        m_immediate.ReleaseDeviceObjects();
    }
    m_immediate.UnlockContext();
    m_sharedContext.reset();
    {
        std::lock_guard<std::mutex> lock(m_shutdownMutex);
        m_finished = true;
    }
    m_shutdownCv.notify_all();
    {
        // The thread parks here with its context not yet released while the stopping thread
        // destroys the queue.
        std::unique_lock<std::mutex> lock(m_shutdownMutex);
        m_shutdownCv.wait(lock, [&] { return m_mayExit; });
    }
    m_immediate.ReleaseContext();
    SetCurrentRenderContext(nullptr);
    SmallBlockHeap::AttachThread();
    {
        std::lock_guard<std::mutex> lock(m_shutdownMutex);
        m_exited = true;
    }
    m_shutdownCv.notify_all();
}

// True when at least one job ran, which ReplayBuffer uses to decide whether its bindings have to
// be applied again. Each job gets the context lock for itself.
bool DeferredRenderContext_OGL::RunPendingJobs() {
    if (!m_queue) {
        return false;
    }
    // A job may wait for other threads (the main thread, a creation's fence): it never starts
    // under the table a replay's look-ups took. And the table it takes goes before the context
    // does, so no later job locks the context while holding the table.
    return m_jobs->RunJobs([this](RenderCallable& job) {
        ReleaseDestroyedTable();
        m_immediate.LockContext();
        job(*this);
        ReleaseDestroyedTable();
        m_immediate.UnlockContext();
    });
}

namespace {
// Binds again what this thread's current replay had applied so far. ReplayBuffer empties the
// record before and after each frame, so parts of an earlier frame cannot come back. With the
// context or the display gone nothing is touched.
void ReapplyParts(ImmediateRenderContext_OGL_CGL& immediate) {
    const ReplayedParts& parts = ThisThreadReplayedParts();
    if (immediate.IsLost() || platform::IsDisplayLost()) {
        return;
    }
    if (parts.item) {
        immediate.ApplyRenderItem(parts.geometry, parts.stateSet, parts.setup);
    }
    if (parts.bindingsSet) {
        immediate.ApplyShaderBindings(parts.bindings);
    }
}
}  // namespace

void DeferredRenderContext_OGL::ReplayBuffer(DeferredCommandBuffer* buffer) {
    ThisThreadReplayedParts() = ReplayedParts{};
    m_replaying = buffer;
    m_immediate.LockContext();
    // CreateFence returns at least 1, so a buffer that went through EndFrame passes this test.
    // Zero marks a buffer without a finished frame, and its commands are not run.
    if (buffer->m_fence != 0) {
        // With the display server gone the wait's flush would run the queued draws into the
        // window's buffers resized from the dead connection (see below).
        if (!platform::IsDisplayLost()) {
            // Orders the GL work the recording thread did during the frame, such as filling a
            // buffer, before the draws that use it.
            WaitFence(buffer->m_fence);
        } else if (buffer->m_fence > 1 && gl.DeleteSync) {
            gl.DeleteSync(reinterpret_cast<GLsync>(buffer->m_fence));
        }
        // WaitFence deletes the sync object, so the value is cleared to keep a later pass or the
        // shutdown cleanup from deleting it twice.
        buffer->m_fence = 0;
        if (m_running.load()) {
            // Taken once for the frame. If a job resets the device midway, say from generation 4
            // to 5, the frame's commands still carry 4 and this copy still says 4, so the
            // comparison in IsGeneration is made against the frame's start.
            const uint64_t generation = m_immediate.m_generation;
            RenderJobChannel* jobs = m_jobs.get();
            const bool dropDraws = buffer->m_dropDraws;
            // Between commands: posted jobs, then the stop. A job binds objects of its own (a
            // vertex array, a framebuffer): the parts applied before it are bound again, or the
            // draws after it would take the job's (an indexed draw without the item's index
            // buffer reads address 0). After a job that reset the device the frame's parts name
            // the lost context's objects; the commands left are skipped by their generation.
            const auto betweenCommands = [&] {
                if (jobs->HasPendingJobs()) [[unlikely]] {
                    // RunPendingJobs comes first in the condition because it does the work; the
                    // generation is compared afterwards, since the job may have changed it.
                    if (RunPendingJobs() && m_immediate.m_generation == generation) {
                        ReapplyParts(m_immediate);
                    }
                }
                return m_running.load(std::memory_order_relaxed);
            };
            // Once the display server is gone only the frame's callbacks run (completions and
            // jobs that other threads wait for): any other command may make the driver take the
            // window's size again from the dead connection (0 by 0) while draws made for the
            // old size are still queued, and the driver's next flush writes past them. The flag
            // is read once a batch of commands, not once a command.
            const std::atomic<bool>& displayLost = platform::DisplayLostFlag();
            buffer->m_commands.ForEachInBatches(
                [&](RenderCommand& command) {
                    if (!betweenCommands()) [[unlikely]] {
                        return false;
                    }
                    // A dropped frame still runs its other commands, such as uploads, callbacks
                    // and frame timing, so state and waiting threads keep up. Only picture
                    // commands and the present are left out.
                    if (command.IsGeneration(generation) &&
                        !(dropDraws && (IsPictureCommand(command.id) ||
                                        command.id == static_cast<uint8_t>(HalCommand::FlushBuffer)))) [[likely]] {
                        command.Invoke(*this);
                    }
                    return true;
                },
                [&] { return !displayLost.load(std::memory_order_acquire); },
                [&](RenderCommand& command) {
                    if (!betweenCommands()) {
                        return false;
                    }
                    // Callables given to Execute and the completion passed to EndFrame are both
                    // recorded as Custom, so this filter still lets them through.
                    if (command.id == static_cast<uint8_t>(HalCommand::Custom) && command.IsGeneration(generation)) {
                        command.Invoke(*this);
                    }
                    return true;
                });
            // The look-ups of the replay may have left the table locked. Letting go before the
            // hook and the present keeps threads that mark resources from waiting for the whole
            // swap.
            ReleaseDestroyedTable();
            // With the display server gone nothing reaches the screen: no present is sent.
            if (m_running.load() && m_presentAfterReplay && !buffer->m_dropDraws && !platform::IsDisplayLost()) {
                RunBeforeSwapHook();
                m_immediate.FlushBuffer();
            }
        }
    }
    m_immediate.UnlockContext();
    ThisThreadReplayedParts() = ReplayedParts{};
    m_replaying = nullptr;
    m_replayedFrames.fetch_add(1);
    m_queue->ReleaseReplayBuffer();
    ReleaseDestroyedTable();
}

// ---------------------------------------------------------------------------------------------
// Execute, ExecuteAndWait, command memory

Recorded DeferredRenderContext_OGL::Execute(const RenderCallable& callable) {
    // An empty callable is refused here, on the thread that made the mistake, instead of failing
    // later during a replay.
    MRV_CHECK_MSG(!callable.Empty(), "empty render callable");
    if (!MustRecord()) {
        // The argument is const, so a copy is what gets invoked.
        RenderCallable copy(callable);
        copy(*this);
        return {};
    }
    // Between frames there is no recording buffer. Such commands collect in m_pendingCommands, and
    // BeginFrame moves them in right behind the frame's start commands, so they keep their order.
    CommandList& target = m_recording ? m_recording->m_commands : m_pendingCommands;
    target.Append(RecordingGeneration(), static_cast<uint32_t>(HalCommand::Custom), callable);
    return {};
}

// Marks the end of the GL work this thread has issued so far. The result is not 0: it is a GLsync
// pointer, or 1 when there is nothing to wait on and a flush has to do.
uint64_t DeferredRenderContext_OGL::CreateFence() {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (!platform::GLContext::Current()) {
        return 1;  // no GL work on this thread to order
    }
    if (device && device->m_hasSyncObjects && gl.FenceSync) {
        GLsync sync = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // A sync object that is still in this context's unflushed command stream may never signal
        // for another context, so the flush belongs to making the fence.
        gl.Flush();
        if (sync) {
            return reinterpret_cast<uint64_t>(sync);
        }
        return 1;  // a fence that could not be made still lets the frame run, after a flush
    }
    gl.Flush();
    return 1;
}

// Consumes the fence: a real sync object is deleted here, so each value may be waited on only once
// and callers clear theirs.
void DeferredRenderContext_OGL::WaitFence(uint64_t fence) {
    if (fence == 0) {
        return;
    }
    if (fence == 1 || !gl.WaitSync) {
        if (platform::GLContext::Current()) {
            gl.Flush();
        }
        return;
    }
    GLsync sync = reinterpret_cast<GLsync>(fence);
    // This makes the GPU wait, not the calling thread: commands issued after it in the current
    // context start once the fence has signalled.
    gl.WaitSync(sync, 0, GL_TIMEOUT_IGNORED);
    gl.DeleteSync(sync);
}

// Runs the job on the render thread and blocks until it is over; the value is true only if it ran.
// With fences, one orders the caller's earlier GL work before the job, and a second orders the
// job's GL work before whatever the caller issues next.
Waited<bool> DeferredRenderContext_OGL::ExecuteAndWait(const RenderCallable& job, bool fences) {
    // A caller that need not record runs the job in place under the context lock, with no fence
    // since it is the same thread's GL stream.
    if (!MustRecord()) {
        if (!m_immediate.GetGLContext()) {
            return {false};
        }
        m_immediate.LockContext();
        RenderCallable copy(job);
        copy(*this);
        m_immediate.UnlockContext();
        return {true};
    }
    // The channel, not the queue: a reset may replace the queue while jobs are posted.
    RenderJobChannel* jobs = m_jobs.get();
    if (!jobs || jobs->IsStopped()) {
        return {false};
    }
    // Without a current context the caller has issued no GL work to order, and a lost context
    // cannot honour a fence.
    if (m_immediate.IsLost() || !platform::GLContext::Current()) {
        fences = false;
    }
    uint64_t first = fences ? CreateFence() : 0;
    uint64_t second = 0;
    const RenderCallable* inner = &job;
    // The references captured here live on the caller's stack, which stays in place because
    // PostAndWait does not return before the job has run or been refused.
    RenderCallable wrapper([inner, fences, &first, &second](DeferredRenderContext_OGL& c) {
        if (fences && first) {
            c.WaitFence(first);
            first = 0;
        }
        RenderCallable copy(*inner);
        copy(c);
        // The job may itself have lost the device; second then stays 0 and the caller skips its
        // wait.
        if (fences && !c.m_immediate.IsLost()) {
            second = c.CreateFence();
        }
    });
    RenderJob posted;
    posted.callable = &wrapper;
    // The pump is passed only by a main thread: it is the one that a job might be waiting for.
    const bool ran =
        jobs->PostAndWait(posted, (platform::IsOsMainThread() || IsMainThread()) ? &PumpMainThreadTasks : nullptr);
    // A refused job did not consume the first fence, so it is deleted here. The value 1 is no
    // object and needs nothing.
    if (!ran && first > 1) {
        gl.DeleteSync(reinterpret_cast<GLsync>(first));
    }
    if (ran && second) {
        WaitFence(second);
    }
    return {ran};
}

// Memory for arguments that must last until the replay. It exists only inside an open recorded
// frame; otherwise the block comes back with a null pointer, which callers must test, as
// SetViewport does.
CommandMemoryBlock DeferredRenderContext_OGL::AllocateCommandMemory(uint64_t size, uint64_t alignment) {
    if (!MustRecord() || !m_frameOpen || !m_recording) {
        return {};
    }
    CommandMemoryBlock block;
    block.size = size;
    block.pointer = m_recording->Allocate(size, alignment < 16 ? 16 : alignment);
    // When the buffer has no room the block comes from the heap instead and is marked, so that it
    // can be told apart from frame memory.
    if (!block.pointer) {
        block.pointer = ::operator new(size, std::align_val_t{16});
        block.heapAllocated = 1;
    }
    m_recording->m_staging.push_back(block);
    return block;
}

// ---------------------------------------------------------------------------------------------
// Frames

bool DeferredRenderContext_OGL::BeginFrame() {
    // Without deferring there is nothing to record, and the frame is open only if the immediate
    // context accepts it.
    if (!m_defers) {
        const bool ok = m_immediate.BeginFrameStats();
        m_frameOpen = ok;
        return ok;
    }
    if (!m_queue) {
        return false;
    }
    m_recording = m_queue->GetRecordingBuffer();
    m_recording->Recycle(m_carryOver);
    m_recording->m_frameNumber = ++m_recordedFrames;
    m_frameOpen = true;

    Record_FrameStartFlags();
    Record_ImmediateBeginFrame();
    Record_FrameTimingStart();
    Record_AgeDestroyedResources();
    // Commands recorded between frames follow the start commands above and come before anything
    // this frame records.
    m_recording->m_commands.TakeFrom(m_pendingCommands);

    std::vector<KeepAliveEntry> carried;
    carried.swap(m_carryOver);
    // With m_recording set, AddKeepAlive now files these under the new buffer, drops duplicates
    // and notes their addresses for IsResourceAlive.
    for (KeepAliveEntry& e : carried) {
        AddKeepAlive(e.object, e.mode);
    }

    // On a lost context the caller gets false, but m_recording stays set, so EndFrame still closes
    // and submits this buffer.
    const bool usable = !m_immediate.IsLost();
    m_frameOpen = usable;
    // A resize the render thread saw: the listeners rebuild their targets here, before this
    // frame records anything that names them.
    if (usable && m_resizePending.exchange(false, std::memory_order_acq_rel)) {
        // Several resizes since the last frame collapse into one broadcast with the newest
        // published size. While the context is lost the flag stays set for a later frame.
        int32_t width = 0, height = 0;
        GetSurfaceSize(width, height);
        BroadcastResize(width, height);
    }
    return usable;
}

void DeferredRenderContext_OGL::EndFrame(const RenderCallable& completion) {
    // Closed first, in both modes: from here Present in a deferred context is ignored.
    m_frameOpen = false;
    if (!m_defers) {
        m_immediate.EndFrame();
        if (!completion.Empty()) {
            RenderCallable copy(completion);
            copy(*this);
        }
        return;
    }
    if (!m_recording || !m_queue) {
        return;
    }
    // The frame-end commands go into the buffer even when BeginFrame reported a lost context.
    DeferredCommandBuffer* buffer = m_recording;
    // Written straight into the buffer, and the completion comes last, so it runs after the
    // frame's other commands.
    buffer->m_commands.Emplace(RecordingGeneration(), static_cast<uint32_t>(HalCommand::ImmediateEndFrame),
                               [](DeferredRenderContext_OGL& c) { c.Body_ImmediateEndFrame(); });
    buffer->m_commands.Emplace(RecordingGeneration(), static_cast<uint32_t>(HalCommand::FrameTimingEnd),
                               [](DeferredRenderContext_OGL& c) { c.Body_FrameTimingEnd(); });
    if (!completion.Empty()) {
        buffer->m_commands.Append(RecordingGeneration(), static_cast<uint32_t>(HalCommand::Custom), completion);
    }
    // IsResourceAlive uses a binary search on this list, while AddKeepAlive and FreeAfterReplay
    // append in arrival order. The sort must come after the last of them and before the hand-over.
    std::sort(buffer->m_keptAddresses.begin(), buffer->m_keptAddresses.end());
    // Made last so that it covers all GL work this thread issued during the frame.
    buffer->m_fence = CreateFence();
    // After Submit the buffer belongs to the render thread, so the pointer is dropped first; later
    // commands go to m_pendingCommands.
    m_recording = nullptr;
    m_queue->Submit();
}

namespace {
// Shared by all contexts. It is a plain count that orders no other data, hence the relaxed
// accesses.
std::atomic<uint64_t> g_allPictureCommands{0};
}  // namespace

void DeferredRenderContext_OGL::CountPictureCommand() { g_allPictureCommands.fetch_add(1, std::memory_order_relaxed); }

uint64_t DeferredRenderContext_OGL::AllPictureCommands() { return g_allPictureCommands.load(std::memory_order_relaxed); }

// Applies to the whole frame, including draws recorded before the call, because the replay reads
// the flag once at its start. False when there is no frame being recorded or the caller is the
// render thread.
bool DeferredRenderContext_OGL::DropFrameDraws() {
    if (!m_defers || !m_recording || IsRenderThread()) {
        return false;
    }
    m_recording->m_dropDraws = true;
    return true;
}

void DeferredRenderContext_OGL::SetBeforeSwapHook(const RenderCallable& hook) {
    std::lock_guard<std::mutex> lock(m_beforeSwapMutex);
    m_beforeSwap = hook;
}

// The hook is copied under the lock and called outside it, so a hook may install another one
// without deadlock, and a replacement from another thread does not disturb the one running.
void DeferredRenderContext_OGL::RunBeforeSwapHook() {
    RenderCallable hook;
    {
        std::lock_guard<std::mutex> lock(m_beforeSwapMutex);
        hook = m_beforeSwap;
    }
    if (!hook.Empty()) {
        hook(*this);
    }
}

Recorded DeferredRenderContext_OGL::Present() {
    if (!m_defers) {
        RunBeforeSwapHook();
        m_immediate.FlushBuffer();
        return {};
    }
    // A recorded present needs an open frame; between frames the call is dropped rather than
    // queued for the next one.
    if (!m_frameOpen) {
        return {};
    }
    Record_FlushBuffer();
    return {};
}

// Holds a reference for as long as the frame's buffer does. An object already in the list is not
// added again and keeps its first mode: added with 0 and then with 1, it stays at 0.
void DeferredRenderContext_OGL::AddKeepAlive(const std::shared_ptr<void>& object, int32_t mode) {
    if (!m_defers || !m_running.load() || !object) {
        return;
    }
    std::vector<KeepAliveEntry>& target = m_recording ? m_recording->m_keepAlive : m_carryOver;
    for (const KeepAliveEntry& e : target) {
        if (e.object.get() == object.get()) {
            return;
        }
    }
    // Carried-over objects have no frame yet; their addresses are noted when BeginFrame adds them
    // again.
    if (m_recording) {
        m_recording->m_keptAddresses.push_back(reinterpret_cast<uintptr_t>(object.get()));
    }
    target.push_back(KeepAliveEntry{object, mode});
}

// Notes the address without taking a reference: the frame being recorded may still use the
// resource after it is marked destroyed, but the caller must keep the memory until that replay is
// over.
void DeferredRenderContext_OGL::FreeAfterReplay(const RenderResource* resource) {
    if (!m_defers || IsRenderThread() || !m_recording || !resource) {
        return;
    }
    m_recording->m_keptAddresses.push_back(reinterpret_cast<uintptr_t>(resource));
}

// ---------------------------------------------------------------------------------------------
// Destroyed-resource table

void DeferredRenderContext_OGL::MarkResourceDestroyed(const void* address) {
    if (!m_defers || !address) {
        return;
    }
    // The render thread may already hold the mutex from a look-up, and locking a std::mutex twice
    // on one thread is undefined. The thread test comes first, so other threads do not read the
    // unsynchronised flag here.
    if (IsRenderThread() && m_destroyedTableLocked) {
        m_destroyed.Mark(reinterpret_cast<uintptr_t>(address));
        return;
    }
    std::lock_guard<std::mutex> lock(m_destroyedMutex);
    m_destroyed.Mark(reinterpret_cast<uintptr_t>(address));
}

// The allocator can give a new resource the address of a dead one. Unless the mark is removed,
// IsResourceAlive would take the new one for destroyed.
void DeferredRenderContext_OGL::ClearResourceDestroyed(const void* address) {
    if (!m_defers) {
        m_destroyed.Clear(reinterpret_cast<uintptr_t>(address));
        return;
    }
    if (IsRenderThread() && m_destroyedTableLocked) {
        m_destroyed.Clear(reinterpret_cast<uintptr_t>(address));
        return;
    }
    std::lock_guard<std::mutex> lock(m_destroyedMutex);
    m_destroyed.Clear(reinterpret_cast<uintptr_t>(address));
}

// The lock is kept after the first look-up, so a run of commands pays for it once. Other threads
// that mark resources block until ReleaseDestroyedTable is called, which must happen on this same
// thread.
bool DeferredRenderContext_OGL::LockDestroyedTable() {
    if (!m_destroyedTableLocked) {
        m_destroyedMutex.lock();
        m_destroyedTableLocked = true;
    }
    return true;
}

// Does nothing when the table is not held, so it can be called at every point where the lock has
// to be gone.
void DeferredRenderContext_OGL::ReleaseDestroyedTable() {
    if (m_destroyedTableLocked) {
        m_destroyedTableLocked = false;
        m_destroyedMutex.unlock();
    }
}

// Null counts as alive, as does everything when the context does not defer. Otherwise the table
// stays locked on return, so the answer cannot change before the caller has used the resource.
bool DeferredRenderContext_OGL::IsResourceAlive(const RenderResource* resource) {
    const void* address = resource;
    if (!address || !m_defers) {
        return true;
    }
    LockDestroyedTable();
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (!m_destroyed.Contains(a)) {
        return true;
    }
    // A marked resource is still usable by the frame that kept it. If frame 7 kept it and it was
    // destroyed before the replay, frame 7 finds the address in its sorted list and draws; frame
    // 8, which did not keep it, gets false.
    if (m_replaying) {
        const auto& kept = m_replaying->m_keptAddresses;
        return std::binary_search(kept.begin(), kept.end(), a);
    }
    return false;
}

void DeferredRenderContext_OGL::EmptyDestroyedTable() {
    if (IsRenderThread() && m_destroyedTableLocked) {
        m_destroyed.ClearAll();
        return;
    }
    std::lock_guard<std::mutex> lock(m_destroyedMutex);
    m_destroyed.ClearAll();
}

bool DeferredRenderContext_OGL::IsMarkedDestroyed(const void* address) {
    if (IsRenderThread() && m_destroyedTableLocked) {
        return m_destroyed.Contains(reinterpret_cast<uintptr_t>(address));
    }
    std::lock_guard<std::mutex> lock(m_destroyedMutex);
    return m_destroyed.Contains(reinterpret_cast<uintptr_t>(address));
}

// ---------------------------------------------------------------------------------------------
// Device notifications

void DeferredRenderContext_OGL::OnDrawableResized(bool force) {
    RenderDeviceDesc& surface = m_immediate.m_surface;
    if (!MustRecord()) {
        // Unless forced, the drawable is measured and an unchanged size ends the call, so repeated
        // notifications do not make listeners rebuild their targets.
        if (!force) {
            platform::GLContext* context = m_immediate.GetGLContext();
            if (!surface.window || !context) {
                return;
            }
            int width = 0, height = 0;
            context->GetDrawableSize(width, height);
            if (width == surface.width && height == surface.height) {
                return;
            }
            surface.width = width;
            surface.height = height;
        }
        if (IsRenderThread()) {
            // The listeners replace render targets that this replay's later commands and
            // the frames still queued name: that waits for the recording thread.
            PublishSurfaceSize();
            // The release store pairs with the exchange in BeginFrame, so the recording thread
            // that sees the flag also sees the size published just before.
            m_resizePending.store(true, std::memory_order_release);
            return;
        }
        BroadcastResize(surface.width, surface.height);
        return;
    }
    // The recording thread: a forced event goes out now with the size it knows.
    int32_t width = 0, height = 0;
    GetSurfaceSize(width, height);
    BroadcastResize(width, height);
}

void DeferredRenderContext_OGL::SetSurfaceSize(int32_t width, int32_t height) {
    auto set = [width, height](DeferredRenderContext_OGL& c) {
        c.m_immediate.m_surface.width = width;
        c.m_immediate.m_surface.height = height;
        c.PublishSurfaceSize();
    };
    // The call waits for the job, so GetSurfaceSize on the recording thread gives the new size as
    // soon as this returns.
    if (MustRecord()) {
        ExecuteAndWait(set);
    } else {
        set(*this);
    }
}

// The timer itself is not shared between threads; readers get this copy, made under the lock.
void DeferredRenderContext_OGL::PublishFrameRates() {
    if (!m_frameTimer) {
        return;
    }
    const FrameRates rates = m_frameTimer->Rates();
    std::lock_guard<std::mutex> lock(m_frameRatesLock);
    m_frameRates = rates;
    m_hasFrameRates = true;
}

// Returns false and leaves out untouched until rates have been published once.
bool DeferredRenderContext_OGL::CopyFrameRates(FrameRates& out) const {
    std::lock_guard<std::mutex> lock(m_frameRatesLock);
    if (!m_hasFrameRates) {
        return false;
    }
    out = m_frameRates;
    return true;
}

// Width first, then height with release. GetSurfaceSize loads in the opposite order: going from
// 800 by 600 to 1024 by 768, a reader that sees 768 also sees 1024.
void DeferredRenderContext_OGL::PublishSurfaceSize() {
    m_publishedWidth.store(m_immediate.m_surface.width, std::memory_order_relaxed);
    m_publishedHeight.store(m_immediate.m_surface.height, std::memory_order_release);
}

void DeferredRenderContext_OGL::GetSurfaceSize(int32_t& width, int32_t& height) const {
    // A thread that runs commands directly reads the surface itself; a recording thread must use
    // the published copy, as the render thread may be changing the surface.
    if (!MustRecord()) {
        width = m_immediate.m_surface.width;
        height = m_immediate.m_surface.height;
        return;
    }
    height = m_publishedHeight.load(std::memory_order_acquire);
    width = m_publishedWidth.load(std::memory_order_relaxed);
}

void DeferredRenderContext_OGL::BroadcastResize(int32_t width, int32_t height) {
    DeviceEvent event;
    event.kind = 0;
    event.width = width;
    event.height = height;
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        device->BroadcastDeviceEvent(&event);
    }
}

// Device objects belong to the render thread's context, so they are released there, and the caller
// waits until that is done.
void DeferredRenderContext_OGL::OnDeviceLost() {
    ExecuteAndWait([](DeferredRenderContext_OGL& c) { c.m_immediate.ReleaseDeviceObjects(); });
}

void DeferredRenderContext_OGL::OnDeviceReset(int32_t phase) {
    ExecuteAndWait([phase](DeferredRenderContext_OGL& c) {
        // Phase 1 rebuilds in order: the objects first, then a cleared framebuffer, then the full
        // state applied to the new context. Phase 0 releases, and other values do nothing.
        if (phase == 1) {
            c.m_immediate.CreateDeviceObjects();
            c.m_immediate.ClearDefaultFramebuffer();
            c.m_immediate.ApplyState(true);
            c.m_skipNextDraw = c.m_skipNextDispatch = false;
        } else if (phase == 0) {
            c.m_immediate.ReleaseDeviceObjects();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// (The recorders and public calls generated from the command list are defined beside the
// replay bodies, in DeferredRenderContextBodies.cpp.)

// Calls that do work on the recording side first.

void DeferredRenderContext_OGL::SetView(const std::shared_ptr<OpenGLView>& view) {
    // Captures the shared pointer by value, so the view lives until the job has run. A null view,
    // or one without a native window, replaces m_view but leaves the surface's window as it was.
    auto give = [view](DeferredRenderContext_OGL& c) {
        ImmediateRenderContext_OGL_CGL& immediate = c.Immediate();
        immediate.m_view = view;
        if (!immediate.m_surface.shared && view && view->Native()) {
            immediate.m_surface.window = view->Native();
        }
    };
    if (MustRecord()) {
        ExecuteAndWait(give);
    } else {
        give(*this);
    }
}

Recorded DeferredRenderContext_OGL::SetViewport(const Viewport* viewports, uint32_t count) {
    if (count == 0 || !viewports) {
        return {};
    }
    m_recordedViewport = viewports[0];
    if (!MustRecord()) {
        Body_SetViewport(viewports, count);
        return {};
    }
    // The caller's array may be gone by the time of the replay, so the entries are copied into
    // memory that lasts as long as the frame.
    CommandMemoryBlock block = AllocateCommandMemory(sizeof(Viewport) * count, alignof(Viewport));
    if (block.pointer) {
        std::copy(viewports, viewports + count, static_cast<Viewport*>(block.pointer));
        Record_SetViewport(static_cast<const Viewport*>(block.pointer), count);
        return {};
    }
    // Between frames there is no frame memory: the shadow holds one viewport, and the last
    // entry decides, so the command keeps that one.
    const Viewport last = viewports[count - 1];
    // The viewport travels inside the callable, so it needs no frame memory and may wait in
    // m_pendingCommands.
    RecordOrRun(static_cast<uint32_t>(HalCommand::SetViewport),
                [last](DeferredRenderContext_OGL& c) { c.Body_SetViewport(&last, 1); });
    return {};
}

// The requested record follows these too: the guards save it.
Recorded DeferredRenderContext_OGL::SetDepthStencilState(const DepthStencilState* state) {
    // Updated at once on the recording side, ahead of the replay. A null state is still recorded,
    // but leaves the requested description as it was.
    if (state) {
        m_requestedStates.depthStencil = state->m_desc;
    }
    Record_SetDepthStencilState(state);
    return {};
}

Recorded DeferredRenderContext_OGL::SetRasterizerState(const RasterizerState* state) {
    if (state) {
        m_requestedStates.rasterizer = state->m_desc;
    }
    Record_SetRasterizerState(state);
    return {};
}

Recorded DeferredRenderContext_OGL::SetBlendState(const BlendState* state) {
    if (state) {
        m_requestedStates.blend = state->m_desc;
    }
    Record_SetBlendState(state);
    return {};
}

}  // namespace mrv
