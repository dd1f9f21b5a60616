// The pool threads' render contexts, owned here for the device (made, run on, destroyed with
// it), and device loss and reset across every render context: the main context finishes and is
// made again, the second context and the pool contexts are released and re-created, and device
// listeners are told in phases.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace mrv {

namespace platform {
class GLContext;
}
class DeferredRenderContext_OGL;
class RenderDevice_OGL;
class ThreadPool;
struct RenderDeviceDesc;

// The calling pool thread's own render context (null when it has none).
DeferredRenderContext_OGL* GetPoolThreadRenderContext();

// Runs job once on every thread of pool with that thread's own context (or null) and returns
// when all ran. A thread parked by a device loss runs it inside its park, so the jobs of a
// reset never wait for a thread that waits for the reset. label names the pool task.
void RunOnPoolRenderContexts(ThreadPool& pool, const char* label,
                             const std::function<void(DeferredRenderContext_OGL*)>& job);
// The same over the shared pool "TPSingleton".
void RunWithThreadPoolRenderContexts(const std::function<void(DeferredRenderContext_OGL*)>& job);

// Makes one shared context (sharing the current device's main context's objects) on every
// thread of pool, one at a time, replacing contexts the threads had. False, with the failure
// logged, when there is no usable main context or any context could not be made.
bool CreatePoolRenderContexts(ThreadPool& pool);
// Makes the pool's contexts unless it has them for the current device already. The answer of
// the making is kept: a pool whose contexts failed is not tried again until they are destroyed.
bool EnsurePoolRenderContexts(ThreadPool& pool);
// True when pool has contexts made for device (all of them made).
bool HasPoolRenderContexts(const ThreadPool& pool, const RenderDevice_OGL& device);
// Deletes the pool threads' own contexts, on their threads; nothing when it has none.
void DestroyPoolRenderContexts(ThreadPool& pool);
// Deletes the contexts made for device on every pool; the device's destructor runs this, so no
// later device finds contexts sharing a dead one's objects. A pool that is destroyed forgets
// its contexts by itself.
void DestroyPoolRenderContextsOf(const RenderDevice_OGL& device);

// Replays what was recorded so far on the context (not presented) and waits for the GPU.
// A shared (secondary) context only waits for the GPU.
void FinishRendering(DeferredRenderContext_OGL& context);

// Finishes rendering everywhere, parks the pool threads (they serve render-context jobs while
// parked) and marks the main context lost. 0 without a main context; the lost value when it
// was lost already (nothing else is done then); else 1.
int32_t FinishRenderingAndLoseDevice(RenderDevice_OGL& device, ThreadPool& pool);

// Phase 0: the listener walk of the loss, then the second and pool contexts released.
// Phase 1: the second and pool contexts re-created, then the walk of the restore.
void NotifyDeviceResetPhase(RenderDevice_OGL& device, ThreadPool& pool, int32_t phase);

// The whole reset of the device's main context with a new description, on the thread that
// drains the application's main-thread tasks. True when the main context was made again.
bool ResetRenderDevice(RenderDevice_OGL& device, const RenderDeviceDesc& desc, ThreadPool& pool);

// True while a reset runs (the main context's stopping flag).
bool IsDeviceResetInProgress();

// Held while the device replaces its main context or goes away; parked pool threads look at
// them under it.
std::mutex& DeviceContextsMutex();
// Parked pool threads look at once whether they may resume.
void WakeParkedPoolThreads();

// Hears each step of a loss and a reset by name, on the thread that takes it (pool threads
// for "pool thread parked" and "pool thread resumed"); empty for none.
using DeviceResetObserver = std::function<void(const char* step)>;
void SetDeviceResetObserver(DeviceResetObserver observer);
// Makes the GL context of one pool thread, sharing share's objects; empty for the windowing
// layer's own. A null result is a context that could not be made.
using PoolContextFactory = std::function<std::unique_ptr<platform::GLContext>(platform::GLContext* share)>;
void SetPoolContextFactory(PoolContextFactory factory);

}  // namespace mrv
