// Shared GL contexts of the pool threads.
#include "hal/render/OGL/PoolRenderContexts.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/RenderDevice_OGL.h"
#include "platform/GLContext.h"
#include "platform/MainQueue.h"

namespace mrv {

namespace {
// Gives each pool thread its own GL context that shares objects with the main one, and takes them
// down again. EnsurePoolRenderContexts creates the GL contexts where the main context may run GL,
// then StartOnPoolThreads hands each to its thread through a pinned job and a promise.
// ReleasePoolRenderContexts posts the reverse work to the same threads. This mutex is held
// throughout both operations, waits included, so pool jobs must not call either of them.
std::mutex g_mutex;
std::vector<std::unique_ptr<DeferredRenderContext_OGL>> g_contexts;
// Compared by address only, to tell whether the existing contexts belong to the current device.
const RenderDevice_OGL* g_contextsDevice = nullptr;

// Waits for a pool job; the OS main thread keeps draining its queue meanwhile, since making a
// context current or dropping one may need it.
template <typename T>
T WaitFor(std::future<T>& future) {
    // The zero timeout makes this a poll, leaving the actual waiting to the queue-draining call.
    platform::WaitWhileDrainingMainQueue(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, -1);
    return future.get();
}

// Starts one context on every pool thread (pinned jobs) and waits for all of them.
bool StartOnPoolThreads(std::vector<std::unique_ptr<platform::GLContext>>& glContexts) {
    ThreadPool* pool = GetHalThreadPool();
    std::vector<std::future<bool>> started;
    std::vector<std::unique_ptr<DeferredRenderContext_OGL>> contexts;
    for (size_t i = 0; i < glContexts.size(); ++i) {
        contexts.push_back(std::make_unique<DeferredRenderContext_OGL>());
        auto promise = std::make_shared<std::promise<bool>>();
        started.push_back(promise->get_future());
        DeferredRenderContext_OGL* context = contexts.back().get();
        // Ownership travels as a raw pointer so the lambda stays copyable; the job wraps it in a
        // unique_ptr again.
        platform::GLContext* raw = glContexts[i].release();
        pool->PostToThread(i, [promise, context, raw] {
            RenderSurfaceDesc desc;
            desc.width = desc.height = 1;
            desc.deferred = false;
            desc.shared = true;
            promise->set_value(context->StartWithContext(desc, std::unique_ptr<platform::GLContext>(raw)));
            // Notifies after the promise is set, so a woken waiter finds the future ready.
            platform::NotifyMainQueueWaiters();
        }, "PoolRenderContext");
    }
    pool->WakeAll();
    bool ok = true;
    for (auto& f : started) {
        // WaitFor stands left of && so that every job is awaited even after one has failed.
        ok = WaitFor(f) && ok;
    }
    for (auto& c : contexts) {
        g_contexts.push_back(std::move(c));
    }
    return ok;
}
}  // namespace

ThreadPool* GetHalThreadPool() { return GetSharedThreadPool(); }

bool EnsurePoolRenderContexts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main || !main->Immediate().GetGLContext()) {
        return false;
    }
    if (g_contextsDevice == device && !g_contexts.empty()) {
        return true;
    }
    const size_t count = GetHalThreadPool()->GetThreadCount();
    std::vector<std::unique_ptr<platform::GLContext>> glContexts;
    bool made = true;
    auto create = [&] {
        platform::GLContext* share = main->Immediate().GetGLContext();
        for (size_t i = 0; i < count && made; ++i) {
            std::string error;
            auto context = platform::GLContext::CreateOffscreen(share, share->PixelFormat(), &error);
            made = context != nullptr;
            glContexts.push_back(std::move(context));
        }
    };
    // The lambda refers to locals of this function, so the call has to block until it has run.
    if (main->MustRecord()) {
        if (!main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { create(); }).value) {
            return false;
        }
    } else {
        create();
    }
    // No global has changed yet; contexts already created are destroyed with the local vector.
    if (!made) {
        return false;
    }
    g_contextsDevice = device;
    return StartOnPoolThreads(glContexts);
}

void ReleasePoolRenderContexts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_contexts.empty()) {
        return;
    }
    ThreadPool* pool = GetHalThreadPool();
    std::vector<std::future<void>> done;
    for (size_t i = 0; i < g_contexts.size(); ++i) {
        auto promise = std::make_shared<std::promise<void>>();
        done.push_back(promise->get_future());
        DeferredRenderContext_OGL* context = g_contexts[i].release();
        // Posting entry i to thread i relies on the list being in pool-thread order, as
        // StartOnPoolThreads appends it.
        pool->PostToThread(i, [promise, context] {
            context->StopRenderThread();
            delete context;
            SetCurrentRenderContext(nullptr);
            platform::GLContext::ClearCurrent();
            // Fulfilled last, so the waiter proceeds only once the context is deleted and nothing
            // is current on this thread.
            promise->set_value();
            platform::NotifyMainQueueWaiters();
        }, "PoolRenderContextRelease");
    }
    pool->WakeAll();
    for (auto& f : done) {
        WaitFor(f);
    }
    // Only null pointers remain here, because each entry was released to its job.
    g_contexts.clear();
    g_contextsDevice = nullptr;
}

}  // namespace mrv
