// Render contexts of the pool threads, and device loss and reset over every context.
#include "hal/render/OGL/device/DeviceReset_OGL.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "platform/GLContext.h"

namespace mrv {

namespace {

// Which pools hold contexts, and for which device. Never destroyed: pool threads read it at
// their exit, which for the shared pool comes late in the process's own exit.
struct PoolContextsEntry {
    ThreadPool* pool = nullptr;
    const RenderDevice_OGL* device = nullptr;
    bool complete = false;  // every thread got its context
};
struct PoolContextsRegistry {
    std::mutex mutex;
    std::map<const ThreadPool*, PoolContextsEntry> pools;
};
PoolContextsRegistry& Registry() {
    static PoolContextsRegistry* registry = new PoolContextsRegistry;
    return *registry;
}
// Serialises making and dropping pool contexts.
std::mutex g_poolContextsLife;

void ForgetPool(const ThreadPool* pool) {
    PoolContextsRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.pools.erase(pool);
}

// The pool thread's own context, deleted at thread exit if still there. A thread that exits
// belongs to a pool being destroyed, whose entry then goes too.
struct PoolThreadContext {
    std::unique_ptr<DeferredRenderContext_OGL> context;
    const ThreadPool* pool = nullptr;
    ~PoolThreadContext() {
        if (pool) {
            ForgetPool(pool);
        }
    }
};
thread_local PoolThreadContext t_pool;

std::atomic<bool> g_lossInProgress{false};

// Seams: who hears the steps of a loss or reset, and what makes the pool threads' GL contexts.
// Never destroyed, like the parks below: pool threads may still take a step at process exit.
struct Seams {
    std::mutex mutex;
    DeviceResetObserver observer;
    PoolContextFactory poolContextFactory;
};
Seams& TheSeams() {
    static Seams* seams = new Seams;
    return *seams;
}

void Step(const char* step) {
    DeviceResetObserver observer;
    {
        std::lock_guard<std::mutex> lock(TheSeams().mutex);
        observer = TheSeams().observer;
    }
    if (observer) {
        observer(step);
    }
}

std::unique_ptr<platform::GLContext> MakePoolContext(platform::GLContext* share) {
    PoolContextFactory factory;
    {
        std::lock_guard<std::mutex> lock(TheSeams().mutex);
        factory = TheSeams().poolContextFactory;
    }
    if (factory) {
        return factory(share);
    }
    std::string error;
    return platform::GLContext::CreateOffscreen(share, share->PixelFormat(), &error);
}

// A parked pool thread's mailbox: render-context jobs handed to it while it waits.
struct ParkSlot {
    std::mutex mutex;
    std::condition_variable cv;
    bool parked = false;
    std::deque<std::function<void()>> jobs;
};

// Never destroyed: the shared pool's threads may be parked, or just leaving a park, when the
// process's static objects go.
struct Parks {
    std::mutex mutex;
    std::map<const ThreadPool*, std::vector<std::unique_ptr<ParkSlot>>> slots;
};
Parks& TheParks() {
    static Parks* parks = new Parks;
    return *parks;
}

ParkSlot& SlotOf(const ThreadPool& pool, size_t index) {
    std::lock_guard<std::mutex> lock(TheParks().mutex);
    auto& slots = TheParks().slots[&pool];
    while (slots.size() < pool.GetThreadCount()) {
        slots.push_back(std::make_unique<ParkSlot>());
    }
    return *slots[index];
}

// Waits on the main thread: its task queue keeps running, so work the waited-for thread asks
// of it can run.
template <typename Pred>
void WaitPumping(Pred done) {
    while (!done()) {
        PumpMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// Under the lock the device replaces its main context and goes away with.
bool MayResume() {
    std::lock_guard<std::mutex> lock(DeviceContextsMutex());
    RenderDevice_OGL* device = GetRenderDevice();
    if (!device) {
        return true;
    }
    DeferredRenderContext_OGL* main = device->GetMainContext();
    return main && !main->Immediate().IsLost() && !main->IsStopping() && !g_lossInProgress.load();
}

// Body of a park: serves the mailbox until the main context is usable again (or the device
// is gone), looking at least every 100 ms.
void Park(ParkSlot& slot) {
    std::unique_lock<std::mutex> lock(slot.mutex);
    for (;;) {
        while (!slot.jobs.empty()) {
            std::function<void()> job = std::move(slot.jobs.front());
            slot.jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        if (MayResume()) {
            slot.parked = false;
            lock.unlock();
            Step("pool thread resumed");
            return;
        }
        slot.cv.wait_for(lock, std::chrono::milliseconds(100));
    }
}

bool ReleaseOwnContext(DeferredRenderContext_OGL* context) {
    if (context) {
        if (platform::GLContext* gl = context->Immediate().GetGLContext(); gl && gl->IsOffscreen()) {
            context->Immediate().m_surface.window = nullptr;
        }
        context->Immediate().ReleaseContext();
    }
    return true;
}

// GL contexts sharing the main context's objects. They are made where the main context is
// current: the windowing layer shares with the calling thread's current context, and making
// the main context current on a second thread meanwhile breaks its drawable.
std::vector<std::unique_ptr<platform::GLContext>> MakeSharedContexts(size_t count, size_t& failed, bool pool) {
    std::vector<std::unique_ptr<platform::GLContext>> contexts;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    failed = count;
    if (!main || !main->Immediate().GetGLContext()) {
        return contexts;
    }
    auto create = [&] {
        platform::GLContext* share = main->Immediate().GetGLContext();
        for (size_t i = 0; i < count; ++i) {
            if (pool) {
                contexts.push_back(MakePoolContext(share));
            } else {
                std::string error;
                contexts.push_back(platform::GLContext::CreateOffscreen(share, share->PixelFormat(), &error));
            }
        }
    };
    if (main->MustRecord()) {
        main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { create(); });
    } else {
        main->Immediate().LockContext();
        create();
        main->Immediate().UnlockContext();
    }
    failed = count;
    for (const auto& c : contexts) {
        if (c) {
            --failed;
        }
    }
    return contexts;
}

// Hands out one made context per pool job.
class ContextHandout {
public:
    explicit ContextHandout(std::vector<std::unique_ptr<platform::GLContext>> contexts)
        : m_contexts(std::move(contexts)) {}
    std::unique_ptr<platform::GLContext> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_next < m_contexts.size() ? std::move(m_contexts[m_next++]) : nullptr;
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<platform::GLContext>> m_contexts;
    size_t m_next = 0;
};

}  // namespace

std::mutex& DeviceContextsMutex() {
    static std::mutex* mutex = new std::mutex;  // pool threads may look at process exit
    return *mutex;
}

void WakeParkedPoolThreads() {
    std::lock_guard<std::mutex> lock(TheParks().mutex);
    for (auto& [pool, slots] : TheParks().slots) {
        for (auto& slot : slots) {
            // Under the slot's lock, so a park between its look and its wait is not missed.
            std::lock_guard<std::mutex> slotLock(slot->mutex);
            slot->cv.notify_all();
        }
    }
}

void SetDeviceResetObserver(DeviceResetObserver observer) {
    std::lock_guard<std::mutex> lock(TheSeams().mutex);
    TheSeams().observer = std::move(observer);
}

void SetPoolContextFactory(PoolContextFactory factory) {
    std::lock_guard<std::mutex> lock(TheSeams().mutex);
    TheSeams().poolContextFactory = std::move(factory);
}

bool IsDeviceResetInProgress() {
    std::lock_guard<std::mutex> lock(DeviceContextsMutex());
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    return main && main->IsStopping();
}

DeferredRenderContext_OGL* GetPoolThreadRenderContext() {
    DeferredRenderContext_OGL* current = GetCurrentRenderContext();
    RenderDevice_OGL* device = GetRenderDevice();
    if (device && (current == device->GetMainContext() || current == device->GetSecondContext())) {
        return nullptr;  // the device's fallback, not a context of this thread
    }
    return current;
}

void RunOnPoolRenderContexts(ThreadPool& pool, const char* label,
                             const std::function<void(DeferredRenderContext_OGL*)>& job) {
    MRV_CHECK_MSG(static_cast<bool>(job), "pool render-context job without a target");
    const size_t count = pool.GetThreadCount();
    std::atomic<size_t> done{0};
    size_t queued = 0;
    bool posted = false;
    for (size_t i = 0; i < count; ++i) {
        ParkSlot& slot = SlotOf(pool, i);
        auto body = [&job, &done] {
            job(GetPoolThreadRenderContext());
            done.fetch_add(1);
        };
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            if (slot.parked) {
                slot.jobs.push_back(body);
                slot.cv.notify_all();
                ++queued;
                continue;
            }
        }
        if (pool.IsStopping()) {
            continue;  // a stopping pool takes no job: nothing to wait for
        }
        pool.PostToThread(i, body, label);
        posted = true;
        ++queued;
    }
    if (posted) {
        pool.WakeAll();
    }
    WaitPumping([&] { return done.load() >= queued; });
}

void RunWithThreadPoolRenderContexts(const std::function<void(DeferredRenderContext_OGL*)>& job) {
    RunOnPoolRenderContexts(*GetSharedThreadPool(), "RunWithThreadPoolRenderContexts", job);
}

namespace {

bool CreatePoolRenderContextsLocked(ThreadPool& pool) {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main || !main->Immediate().GetGLContext()) {
        return false;  // nothing to share with
    }
    size_t failedToMake = 0;
    ContextHandout handout(MakeSharedContexts(pool.GetThreadCount(), failedToMake, true));
    std::atomic<size_t> made{0};
    const ThreadPool* owner = &pool;
    RunOnPoolRenderContexts(pool, "CreateSecondaryRenderContexts", [&](DeferredRenderContext_OGL*) {
        RenderDeviceDesc desc;
        desc.width = desc.height = 1;
        desc.shared = true;
        desc.deferred = false;
        SetCurrentRenderContext(nullptr);
        t_pool.pool = owner;
        t_pool.context = std::make_unique<DeferredRenderContext_OGL>();
        std::unique_ptr<platform::GLContext> gl = handout.Take();
        if (gl && t_pool.context->StartWithContext(desc, std::move(gl))) {
            made.fetch_add(1);
        } else {
            t_pool.context.reset();
            SetCurrentRenderContext(nullptr);
        }
    });
    // Counted by the made ones: a stopping pool runs no job at all.
    const size_t count = pool.GetThreadCount();
    const bool complete = made.load() == count;
    {
        PoolContextsRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.pools[&pool] = PoolContextsEntry{&pool, device, complete};
    }
    if (!complete) {
        std::fprintf(stderr, "%zu of %zu render contexts of the pool \"%s\" could not be made\n",
                     count - made.load(), count, pool.GetName().c_str());
    }
    return complete;
}

void DestroyPoolRenderContextsLocked(ThreadPool& pool) {
    {
        PoolContextsRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.pools.erase(&pool) == 0) {
            return;  // no thread of it holds a context
        }
    }
    RunOnPoolRenderContexts(pool, "DestroySecondaryRenderContexts", [](DeferredRenderContext_OGL*) {
        SetCurrentRenderContext(nullptr);
        t_pool.context.reset();
        SetCurrentRenderContext(nullptr);
    });
}

}  // namespace

bool CreatePoolRenderContexts(ThreadPool& pool) {
    std::lock_guard<std::mutex> life(g_poolContextsLife);
    return CreatePoolRenderContextsLocked(pool);
}

bool EnsurePoolRenderContexts(ThreadPool& pool) {
    std::lock_guard<std::mutex> life(g_poolContextsLife);
    const RenderDevice_OGL* device = GetRenderDevice();
    {
        PoolContextsRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.pools.find(&pool);
        if (it != registry.pools.end() && device && it->second.device == device) {
            return it->second.complete;
        }
    }
    return CreatePoolRenderContextsLocked(pool);
}

bool HasPoolRenderContexts(const ThreadPool& pool, const RenderDevice_OGL& device) {
    PoolContextsRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.pools.find(&pool);
    return it != registry.pools.end() && it->second.device == &device && it->second.complete;
}

void DestroyPoolRenderContexts(ThreadPool& pool) {
    std::lock_guard<std::mutex> life(g_poolContextsLife);
    DestroyPoolRenderContextsLocked(pool);
}

void DestroyPoolRenderContextsOf(const RenderDevice_OGL& device) {
    std::lock_guard<std::mutex> life(g_poolContextsLife);
    std::vector<ThreadPool*> pools;
    {
        PoolContextsRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (const auto& [key, entry] : registry.pools) {
            if (entry.device == &device) {
                pools.push_back(entry.pool);
            }
        }
    }
    for (ThreadPool* pool : pools) {
        DestroyPoolRenderContextsLocked(*pool);
    }
}

// The frame recorded so far is replayed completely, and not presented.
void FinishRendering(DeferredRenderContext_OGL& context) {
    if (!context.Immediate().m_surface.shared) {
        context.ExecuteAndWait([](DeferredRenderContext_OGL& c) { c.ClearPresentAfterReplay(); });
        if (!context.Defers() || context.GetQueue()) {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
            if (!context.IsFrameOpen()) {
                context.BeginFrame();
            }
            context.EndFrame([&](DeferredRenderContext_OGL& c) {
                c.ClearPresentAfterReplay();
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
                cv.notify_all();
            });
            WaitPumping([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return done;
            });
        }
    }
    context.ExecuteAndWait([](DeferredRenderContext_OGL&) {
        if (gl.Finish) {
            gl.Finish();
        }
    });
}

int32_t FinishRenderingAndLoseDevice(RenderDevice_OGL& device, ThreadPool& pool) {
    DeferredRenderContext_OGL* main = device.GetMainContext();
    if (!main) {
        return 0;
    }
    if (const int32_t lost = main->Immediate().m_lost.load()) {
        return lost;
    }
    g_lossInProgress.exchange(true);
    Step("loss begins");
    DeferredRenderContext_OGL* own = GetCurrentRenderContext();
    if (own && own != main) {
        FinishRendering(*own);
    }
    const size_t count = pool.GetThreadCount();
    std::atomic<size_t> entered{0};
    size_t queued = 0;
    for (size_t i = 0; i < count; ++i) {
        if (pool.IsStopping()) {
            break;
        }
        ParkSlot* slot = &SlotOf(pool, i);
        auto finish = [&entered] {
            if (DeferredRenderContext_OGL* context = GetPoolThreadRenderContext()) {
                FinishRendering(*context);
            }
            Step("pool thread parked");
            entered.fetch_add(1);
        };
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            if (slot->parked) {
                // Still in the last reset's park (it has not looked since): it stays there and
                // is served this loss's job; a job posted behind the park would never run.
                slot->jobs.push_back(finish);
                slot->cv.notify_all();
                ++queued;
                continue;
            }
            slot->parked = true;  // from now on jobs for this thread go to its mailbox
        }
        pool.PostToThread(i, [slot, finish] {
            finish();
            Park(*slot);
        }, "FinishRenderingAndLoseDevice");
        ++queued;
    }
    pool.WakeAll();
    // A pool thread may be finishing a job that needs the main thread: keep serving it.
    WaitPumping([&] { return entered.load() >= queued; });
    FinishRendering(*main);
    Step("main finished");
    main->ExecuteAndWait([](DeferredRenderContext_OGL& c) { c.Immediate().m_lost.exchange(1); });
    Step("main lost");
    return g_lossInProgress.exchange(false) ? 1 : 0;
}

void NotifyDeviceResetPhase(RenderDevice_OGL& device, ThreadPool& pool, int32_t phase) {
    DeferredRenderContext_OGL* second = device.GetSecondContext();
    if (phase == 1) {
        // The main context's own objects first: the contexts made next share with it. Where
        // the main context runs at once, its GL context is made current for that.
        if (DeferredRenderContext_OGL* main = device.GetMainContext()) {
            const bool lockMain = !main->MustRecord() && main->Immediate().GetGLContext();
            if (lockMain) {
                main->Immediate().LockContext();
            }
            main->OnDeviceReset(1);
            if (lockMain) {
                main->Immediate().UnlockContext();
            }
            Step("main objects made");
        }
        bool ok = true;
        if (second && second != device.GetMainContext()) {
            size_t failed = 0;
            auto made = MakeSharedContexts(1, failed, false);
            ok = failed == 0 && second->Immediate().InitialiseWith(second->Immediate().m_surface, std::move(made[0]));
            Step("second re-created");
        }
        if (ok) {
            size_t failedToMake = 0;
            ContextHandout handout(MakeSharedContexts(pool.GetThreadCount(), failedToMake, true));
            std::atomic<size_t> failed{0};
            RunOnPoolRenderContexts(pool, "ResetSecondaryRenderContexts", [&](DeferredRenderContext_OGL* context) {
                if (!context) {
                    return;
                }
                std::unique_ptr<platform::GLContext> gl = handout.Take();
                if (!gl || !context->Immediate().InitialiseWith(context->Immediate().m_surface, std::move(gl))) {
                    failed.fetch_add(1);
                }
            });
            Step("pool contexts re-created");
            if (failed.load() != 0) {
                std::fprintf(stderr, "%zu render contexts of the pool \"%s\" could not be made again\n",
                             failed.load(), pool.GetName().c_str());
            }
        } else {
            std::fprintf(stderr, "The second render context could not be made again\n");
        }
    }
    DeferredRenderContext_OGL* own = GetCurrentRenderContext();
    const bool lock = own && (!own->Defers() || own->IsRenderThread()) && own->Immediate().GetGLContext();
    if (lock) {
        own->Immediate().LockContext();
    }
    Step(phase == 1 ? "walk 1" : "walk 0");
    device.OnDeviceReset(phase);
    if (lock) {
        own->Immediate().UnlockContext();
    }
    if (phase == 0) {
        if (DeferredRenderContext_OGL* main = device.GetMainContext()) {
            FinishRendering(*main);
        }
        if (second && second != device.GetMainContext()) {
            // Made again as it was: a context on its own hidden window stays one.
            if (platform::GLContext* gl = second->Immediate().GetGLContext(); gl && gl->IsOffscreen()) {
                second->Immediate().m_surface.window = nullptr;
            }
            second->Immediate().ReleaseContext();
            Step("second released");
        }
        RunOnPoolRenderContexts(pool, "OnDeviceReset", [](DeferredRenderContext_OGL* context) {
            ReleaseOwnContext(context);
        });
        Step("pool contexts released");
    }
}

bool ResetRenderDevice(RenderDevice_OGL& device, const RenderDeviceDesc& desc, ThreadPool& pool) {
    DeferredRenderContext_OGL* main = device.GetMainContext();
    if (!main) {
        return false;
    }
    main->SetStopping(true);
    const bool wasLost = main->Immediate().IsLost();
    FinishRenderingAndLoseDevice(device, pool);
    // A lost context still replays its frames, and the loss above finished none of them: the
    // last one may still be replaying from the queue about to go.
    if (wasLost) {
        FinishRendering(*main);
    }
    // The frames of the old queue are dropped; recording goes on in a fresh one.
    if (main->ReplaceCommandQueue()) {
        Step("queue replaced");
    }
    const RenderDeviceDesc copy = desc;
    main->ExecuteAndWait(
        [&copy](DeferredRenderContext_OGL& c) {
            c.Immediate().SetSurfaceDesc(copy);
            c.Immediate().m_lost.exchange(1);
        },
        true);
    NotifyDeviceResetPhase(device, pool, 0);
    std::atomic<int32_t> recreated{-1};
    std::atomic<bool> done{false};
    auto recreate = [&](DeferredRenderContext_OGL& c) {
        // A posted job runs with the old context locked: hand the lock over to the new one.
        const int32_t depth = c.Immediate().m_lockDepth;
        for (int32_t i = 0; i < depth; ++i) {
            c.Immediate().UnlockContext();
        }
        recreated.store(c.Immediate().RecreateContext());
        for (int32_t i = 0; i < depth; ++i) {
            c.Immediate().LockContext();
        }
        // Addresses marked under the old context may be new objects' by now.
        c.EmptyDestroyedTable();
        c.m_skipNextDraw = false;
        c.m_skipNextDispatch = false;
        done.exchange(true);
    };
    if (main->Defers() && !main->IsRenderThread()) {
        main->ExecuteAndWait(recreate, false);
        WaitPumping([&] { return done.load(); });
    } else {
        recreate(*main);
    }
    const bool ok = recreated.load() >= 0;
    Step(ok ? "main re-created" : "main not re-created");
    if (ok) {
        NotifyDeviceResetPhase(device, pool, 1);
    } else {
        std::fprintf(stderr, "The main render context could not be made again\n");
    }
    main->SetStopping(false);
    Step("reset done");
    // Parked pool threads look again now rather than at their next 100 ms.
    WakeParkedPoolThreads();
    return ok;
}

}  // namespace mrv
