// The render context every HAL call passes through. On its render thread (or when it does not
// defer) a call runs at once; on any other thread it is recorded into the current frame and
// replayed, in order, by the "Deferred Render" thread, which owns the GL context.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread/Thread.h"
#include "core/time/FrameTimer.h"
#include "hal/render/OGL/caches/DestroyedResourceTable.h"
#include "hal/render/OGL/caches/HalCall.h"
#include "hal/render/OGL/device/DeferredCommandQueue.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/device/HalCommands.inc"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"

namespace mrv {

class BaseApp;
class Buffer_OGL;
class IndexBuffer_OGL;
class RenderResource;
class RenderTarget_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
struct RenderItem;

enum class HalCommand : uint32_t {
    Custom,
#define MRV_HAL_ID(name, params, args) name,
    MRV_HAL_COMMANDS(MRV_HAL_ID, MRV_HAL_ID)
#undef MRV_HAL_ID
    Count
};
const char* GetHalCommandName(uint32_t id);

// Work the render HAL's waiting loops on the main thread keep running: the application's
// main-thread tasks (on "Main") and the platform's main queue (on the OS main thread).
void SetRenderHALApplication(BaseApp* app);
// The application given above, or null.
BaseApp* GetRenderHALApplication();
void PumpMainThreadTasks();

// The calling thread's kernel id, read once per thread.
inline thread_local uint64_t t_halThreadId = 0;

uint64_t GetContextGeneration();

class DeferredRenderContext_OGL : public IDeviceListener {
public:
    DeferredRenderContext_OGL();
    ~DeferredRenderContext_OGL() override;

    // Initialises the context: on a new "Deferred Render" thread when the description defers,
    // else on the calling thread. Returns what the GL initialisation returned.
    bool StartRenderThread(const RenderDeviceDesc& desc);
    // A context that does not defer, around a GL context made elsewhere (the second context).
    bool StartWithContext(const RenderDeviceDesc& desc, std::unique_ptr<platform::GLContext> context);
    // Tells every device listener of the loss (unless told not to), then stops and joins the
    // render thread.
    void StopRenderThread(bool tellListeners = true);
    // Set while the context is stopped or reset; returns the previous value.
    bool SetStopping(bool stopping) { return m_stopping.exchange(stopping); }
    bool IsStopping() const { return m_stopping.load(); }
    // Reset: drops the command queue with every frame it holds and starts a fresh one, made on
    // the application's main thread while the render thread waits. Callable on any thread but
    // the render thread, between frames. False without a render thread.
    bool ReplaceCommandQueue();

    // The execute-or-record rule for an arbitrary callable (the caller keeps its callable).
    Recorded Execute(const RenderCallable& callable);
    template <typename F>
    Recorded Run(F&& function) {
        RecordOrRun(static_cast<uint32_t>(HalCommand::Custom), std::forward<F>(function));
        return {};
    }
    // Runs the job on the render thread and returns when it ran; with fences the caller's GL
    // work before the call and the job's GL work after it are ordered. Several threads may wait
    // at once. False when the job could not run (no render thread, stopped).
    Waited<bool> ExecuteAndWait(const RenderCallable& job, bool fences = false);

    // Frame-lived memory for a recorded command's data; empty when the call runs at once.
    CommandMemoryBlock AllocateCommandMemory(uint64_t size, uint64_t alignment);

    // Frames (recording thread).
    bool BeginFrame();
    void EndFrame(const RenderCallable& completion = RenderCallable());
    Recorded Present();
    // The frame being recorded draws what is already on screen: its replay skips the draws,
    // clears and copies and sends no buffer swap; everything else (uploads, releases, jobs)
    // still runs. False (nothing dropped) where calls run at once or no frame is open.
    bool DropFrameDraws();
    // Draws, clears, copies and dispatches recorded or run on this context so far (recording
    // thread); a frame whose every such command is accounted for may be dropped.
    uint64_t PictureCommands() const { return m_pictureCommands; }
    // The same over every context of the process (any thread).
    static uint64_t AllPictureCommands();
    static bool IsPictureCommand(uint32_t id) {
        switch (static_cast<HalCommand>(id)) {
            case HalCommand::ClearColour:
            case HalCommand::ClearRenderTargetColour:
            case HalCommand::ClearDepthStencil:
            case HalCommand::ClearRenderTargetDepthStencil:
            case HalCommand::DrawArrays:
            case HalCommand::MultiDrawArrays:
            case HalCommand::DrawIndexed:
            case HalCommand::MultiDrawIndexed:
            case HalCommand::DispatchCompute:
            case HalCommand::CopyTextureRegion:
            case HalCommand::ResolveRenderTarget:
                return true;
            default:
                return false;
        }
    }
    // Runs on the render thread after each frame's commands, right before the frame's buffer
    // swap (the frame's pixels are still in the back buffer); an empty callable removes it.
    void SetBeforeSwapHook(const RenderCallable& hook);
    // The frame being replayed ends without a present (render thread).
    void ClearPresentAfterReplay() { m_presentAfterReplay = false; }
    // Keeps the object alive for the frame being recorded (carried into the next frame when
    // none is open).
    void AddKeepAlive(const std::shared_ptr<void>& object, int32_t mode);
    // Names a resource in the frame being recorded: its replay treats it as alive even when it
    // is destroyed off the render thread after recording. Nothing on the render thread or while
    // no frame is being recorded.
    void FreeAfterReplay(const RenderResource* resource);

    // Destroyed-resource table. The HAL's one lock order, every thread:
    //   1. the GL context's lock (ImmediateRenderContext_OGL_CGL::LockContext),
    //   2. this table's mutex (m_destroyedMutex),
    //   3. a texture's sampler mutex (Texture_OGL::m_mutex),
    //   4. the bound render-target set's mutex (RenderTarget_OGL.cpp).
    // A thread holding a later lock never waits for an earlier one; no thread holding a
    // texture's sampler mutex or the bound set waits for anything but GL. The render thread
    // takes the table at a replay's or a job's first look-up and holds it until
    // ReleaseDestroyedTable, at the end of that draw, replay or job: an object found alive
    // cannot be destroyed off the render thread meanwhile (its destruction marks it first,
    // and the mark waits for the table). Under the table the render thread does GL work and
    // takes only the locks after it; a posted job, which may wait for any thread, never runs
    // under it, nor does a resize's rebuild (OnDrawableResized). What the render thread
    // destroys during replay is marked as well, so stale views of other targets see it gone.
    void MarkResourceDestroyed(const void* address);
    void ClearResourceDestroyed(const void* address);
    // Replay: false when the object was destroyed off the render thread and this frame does
    // not keep it alive.
    bool IsResourceAlive(const RenderResource* resource);
    void ReleaseDestroyedTable();
    // Render thread of a deferring context: takes the table's mutex now (once; held until
    // ReleaseDestroyedTable), for a caller about to take a mutex that comes after it.
    bool LockDestroyedTable();
    bool HoldsDestroyedTable() const { return m_destroyedTableLocked; }
    bool IsMarkedDestroyed(const void* address);
    // On re-creation: forgets every mark.
    void EmptyDestroyedTable();

    // The drawable's size changed (or, forced, its users must see the size again). On the
    // render thread the surface takes the new size at once and the device event waits for the
    // recording thread's next frame start (BeginFrame): the listeners rebuild what they own
    // between frames, on the thread that records, never under a replay that still names the
    // old targets. Elsewhere the event goes out at once.
    void OnDrawableResized(bool force);
    // The surface's size as the calling thread may read it: the render side's on the render
    // thread (or without deferral), else the size last published to the recording side.
    void GetSurfaceSize(int32_t& width, int32_t& height) const;
    // Gives the surface a size (the drawable's, or one a test stands in) and publishes it to the
    // recording side: at once on the render thread or without deferral, else on the render
    // thread, waiting. Sends no device event.
    void SetSurfaceSize(int32_t width, int32_t height);
    // Gives the context a view: at once where the caller may issue GL for it, else on the
    // render thread, waiting. A shared (offscreen) context keeps its own hidden window.
    void SetView(const std::shared_ptr<OpenGLView>& view);

    // IDeviceListener: the device calls these directly.
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    // Calls (see HalCommands.inc for what each records).
    Recorded SetViewport(const Viewport* viewports, uint32_t count);
    Recorded SetScissor(bool enable, int32_t x, int32_t y, int32_t width, int32_t height);
    Recorded SetRenderTarget(RenderTarget_OGL* target);
    Recorded SetContextParameter(int32_t value);
    Recorded ClearRenderTargetColour(RenderTarget_OGL* target, float r, float g, float b, float a);
    // The pointer forms name the block (a block destroyed before replay is skipped); the
    // reference forms copy the description at the call.
    Recorded SetDepthStencilState(const DepthStencilState* state);
    Recorded SetRasterizerState(const RasterizerState* state);
    Recorded SetBlendState(const BlendState* state);
    Recorded SetDepthStencilState(const DepthStencilState& state);
    Recorded SetRasterizerState(const RasterizerState& state);
    Recorded SetBlendState(const BlendState& state);
    // Clears of the bound target, which they keep alive for the frame.
    Recorded ClearColour(float r, float g, float b, float a);
    Recorded ClearDepthStencil(int32_t stencil, uint32_t flags, float depth);
    // Colour clears with a list of colours: the first is used and recorded.
    Recorded ClearColour(const mrv::ClearColour* colours, uint32_t count);
    Recorded ClearRenderTargetColour(RenderTarget_OGL* target, const mrv::ClearColour* colours, uint32_t count);
    Recorded ClearRenderTargetDepthStencil(RenderTarget_OGL* target, int32_t stencil, uint32_t flags, float depth);

    // Draw submission: puts the item's state into effect (the caller may reuse the item at once).
    Recorded Submit(RenderItem& item);
    Recorded ApplyShaderBindings(ShaderBindingSet*& set);
    // Render-thread bodies with the liveness checks.
    void DrawRenderItem(RenderGeometry* geometry, RenderStateSet* stateSet, RenderTargetSetup* setup);
    void ApplyShaderBindingsNow(ShaderBindingSet* set);

    // Draws whose arrays are copied into the frame when recorded. False (nothing recorded) when
    // the arrays would have to be recorded while no frame is open.
    bool MultiDrawArrays(uint32_t mode, uint32_t drawCount, const int32_t* firsts, const int32_t* counts);
    bool MultiDrawIndexed(uint32_t mode, uint32_t drawCount, const int32_t* counts, const uint64_t* offsets,
                          uint32_t type);
    // Submit-and-draw forms; the indexed ones take the index type from the item's index buffer.
    Recorded DrawArrays(RenderItem& item, uint32_t mode, int32_t first, int32_t count);
    bool MultiDrawArrays(RenderItem& item, uint32_t mode, uint32_t drawCount, const int32_t* firsts,
                         const int32_t* counts);
    Recorded DrawIndexed(RenderItem& item, uint32_t mode, uint32_t count, uint32_t first);
    bool MultiDrawIndexed(RenderItem& item, uint32_t mode, uint32_t drawCount, const int32_t* counts,
                          const uint64_t* offsets);
    Recorded DispatchCompute(ShaderBindingSet*& set, uint32_t x, uint32_t y, uint32_t z);

    // Copies from the bound render target.
    Recorded CopyTextureRegion(Texture_OGL* texture, int32_t ignored, int32_t level, int32_t xOffset, int32_t yOffset,
                               int32_t x, int32_t y, int32_t width, int32_t height, int32_t target);
    Recorded ResolveRenderTarget(RenderTarget_OGL* target, uint32_t flags);
    bool IsRenderTargetUsable(const RenderTarget_OGL* target);
    // Holds the object until the frame's commands are done with it; false (nothing held) where
    // calls run at once.
    bool PostTask(const std::shared_ptr<void>& object);
    // Where the calling thread issues GL: reads a target's pixels at once.
    void ReadPixels(RenderTarget_OGL* target, void* destination, uint32_t format, int32_t x, int32_t y, int32_t width,
                    int32_t height);
    void RestoreBoundTexture();
    bool LockContext();
    void UnlockContext();
#define MRV_HAL_PUBLIC(name, params, args) Recorded name params;
#define MRV_HAL_NONE(name, params, args)
    MRV_HAL_COMMANDS(MRV_HAL_PUBLIC, MRV_HAL_NONE)
#undef MRV_HAL_PUBLIC
#undef MRV_HAL_NONE

    // True on the render thread of a deferring context.
    bool IsRenderThread() const {
        uint64_t id = t_halThreadId;
        if (id == 0) {
            id = t_halThreadId = GetCurrentThreadId();
        }
        return m_defers && id == m_immediate.m_renderThreadId;
    }
    // True when a call on this thread is recorded.
    bool MustRecord() const { return m_defers && !IsRenderThread(); }
    bool Defers() const { return m_defers; }
    bool IsFrameOpen() const { return m_frameOpen; }
    bool HasRenderThread() const { return m_thread.joinable(); }

    ImmediateRenderContext_OGL_CGL& Immediate() { return m_immediate; }
    // The vertical-sync setting of the last SetContextParameter, recorded or run.
    int32_t ContextParameter() const { return m_contextParameter.load(std::memory_order_relaxed); }
    const ImmediateRenderContext_OGL_CGL& Immediate() const { return m_immediate; }
    uint64_t GetGeneration() const { return m_immediate.m_generation; }
    FrameTimer* GetFrameTimer() const { return m_frameTimer.get(); }
    // Copies the frame timer's rates for readers on other threads (render thread, after each
    // change to the timer).
    void PublishFrameRates();
    // The rates last published (any thread); false while there is no frame timer.
    bool CopyFrameRates(FrameRates& out) const;
    DeferredCommandQueue* GetQueue() const { return m_queue.get(); }
    DeferredCommandBuffer* GetRecordingBuffer() const { return m_recording; }
    DeferredCommandBuffer* GetReplayingBuffer() const { return m_replaying; }
    uint64_t GetReplayedFrames() const { return m_replayedFrames.load(); }
    uint64_t GetRecordedFrames() const { return m_recordedFrames; }

    // Asks the render thread to make a GL context sharing this one's objects for another
    // thread; set before StartRenderThread. The context is handed out once by TakeSharedContext.
    void RequestSharedContext() { m_wantSharedContext = true; }
    // Set by the device on its main context: recorded commands stamp this context's generation.
    void SetIsMainContext(bool main) { m_isMainContext = main; }
    std::unique_ptr<platform::GLContext> TakeSharedContext() { return std::move(m_sharedContext); }

    // Skip flags: set by bodies whose resource is gone, cleared at the next draw or dispatch.
    bool m_skipNextDraw = false;
    bool m_skipNextDispatch = false;

    // What the recording thread last asked for (for guards and redundant-call checks).
    struct RequestedStates {
        DepthStencilDesc depthStencil;
        RasterizerDesc rasterizer;
        BlendDesc blend;
    };
    RequestedStates m_requestedStates;
    const RenderTarget_OGL* m_recordedRenderTarget = nullptr;
    std::atomic<int32_t> m_contextParameter{0};
    Viewport m_recordedViewport;
    bool m_recordedScissorEnabled = false;
    ScissorRect m_recordedScissorRect;

private:
    template <typename F>
    void RecordOrRun(uint32_t id, F&& function) {
        if (IsPictureCommand(id)) {
            ++m_pictureCommands;
            CountPictureCommand();
        }
        if (!MustRecord()) {
            function(*this);
            return;
        }
        CommandList& target = m_recording ? m_recording->m_commands : m_pendingCommands;
        target.Emplace(RecordingGeneration(), id, std::forward<F>(function));
    }
    static void CountPictureCommand();
    uint64_t RecordingGeneration() const {
        return m_isMainContext ? m_immediate.m_generation.load(std::memory_order_relaxed) : GetContextGeneration();
    }

    // Recorders generated from HalCommands.inc.
#define MRV_HAL_RECORDER(name, params, args) void Record_##name params;
    MRV_HAL_COMMANDS(MRV_HAL_RECORDER, MRV_HAL_RECORDER)
#undef MRV_HAL_RECORDER
    // Replay bodies, written by hand.
#define MRV_HAL_BODY(name, params, args) void Body_##name params;
    MRV_HAL_COMMANDS(MRV_HAL_BODY, MRV_HAL_BODY)
#undef MRV_HAL_BODY

    void RenderThreadMain(RenderDeviceDesc desc);
    void ReplayBuffer(DeferredCommandBuffer* buffer);
    void RunBeforeSwapHook();
    bool RunPendingJobs();
    void StopThreadSteps();
    void WaitForShutdownFlag(const bool& flag);
    void WaitFence(uint64_t fence);
    uint64_t CreateFence();

    ImmediateRenderContext_OGL_CGL m_immediate;
    bool m_defers = false;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    bool m_presentAfterReplay = true;
    std::mutex m_beforeSwapMutex;
    RenderCallable m_beforeSwap;
    bool m_initResult = false;
    std::atomic<bool> m_started{false};

    std::mutex m_shutdownMutex;
    std::condition_variable m_shutdownCv;
    bool m_finished = false;
    bool m_mayExit = false;
    bool m_exited = false;

    std::atomic<bool> m_stopping{false};
    std::unique_ptr<RenderJobChannel> m_jobs;  // outlives every queue made on it
    std::unique_ptr<DeferredCommandQueue> m_queue;
    DeferredCommandBuffer* m_recording = nullptr;
    DeferredCommandBuffer* m_replaying = nullptr;
    CommandList m_pendingCommands;
    std::vector<KeepAliveEntry> m_carryOver;
    bool m_frameOpen = false;
    uint64_t m_pictureCommands = 0;

    // The surface size published by the render thread, and a resize whose device event the
    // recording thread has yet to send.
    std::atomic<int32_t> m_publishedWidth{0};
    std::atomic<int32_t> m_publishedHeight{0};
    std::atomic<bool> m_resizePending{false};
    void PublishSurfaceSize();
    void BroadcastResize(int32_t width, int32_t height);

    DestroyedResourceTable m_destroyed;
    std::mutex m_destroyedMutex;
    bool m_destroyedTableLocked = false;

    std::unique_ptr<FrameTimer> m_frameTimer;
    // The last frame's rates, copied by the render thread for readers on other threads.
    mutable std::mutex m_frameRatesLock;
    FrameRates m_frameRates;
    bool m_hasFrameRates = false;
    std::atomic<uint64_t> m_replayedFrames{0};
    uint64_t m_recordedFrames = 0;

    bool m_isMainContext = false;
    bool m_wantSharedContext = false;
    std::unique_ptr<platform::GLContext> m_sharedContext;
};

// The calling thread's render context (the render thread's, or the one a thread was started
// with); the device's main context when the thread has none.
DeferredRenderContext_OGL* GetCurrentRenderContext();
// The context current on this thread, without the main-context fallback; null when none.
DeferredRenderContext_OGL* GetThreadRenderContext();
void SetCurrentRenderContext(DeferredRenderContext_OGL* context);

}  // namespace mrv
