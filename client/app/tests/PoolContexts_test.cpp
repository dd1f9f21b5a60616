// Render contexts on a 4-thread pool (each current, each sharing the main context's objects),
// owned by the device (gone with it, fresh for the next one, also for the shared pool that the
// program links use), and a whole device reset under a watchdog with the listeners' phases in
// order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/ClientTestSupport.h"
#include "core/thread/Thread.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "platform/GLContext.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"

namespace mrv {
namespace {

struct PhaseListener final : IDeviceListener {
    std::mutex mutex;
    std::vector<int> phases;
    void OnDeviceLost() override {
        std::lock_guard<std::mutex> lock(mutex);
        phases.push_back(-1);
    }
    void OnDeviceReset(int32_t phase) override {
        std::lock_guard<std::mutex> lock(mutex);
        phases.push_back(phase);
    }
};

using test::Watchdog;

// A texture object made on the calling thread's context, finished so other contexts see it.
GLuint MakeTexture() {
    GLuint name = 0;
    gl.GenTextures(1, &name);
    gl.BindTexture(GL_TEXTURE_2D, name);
    const uint32_t pixel = 0xFF00FF00u;
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.Finish();
    return name;
}

struct PoolView {
    std::mutex mutex;
    std::set<uint64_t> threads;
    std::set<const DeferredRenderContext_OGL*> contexts;
    int withContext = 0;
    int withCurrentContext = 0;
    int withAnyGLCurrent = 0;
    int seeingTexture = 0;
};

void LookFromPool(ThreadPool& pool, GLuint texture, PoolView& view) {
    RunOnPoolRenderContexts(pool, "test", [&](DeferredRenderContext_OGL* context) {
        const bool current = context && context->Immediate().GetGLContext() &&
                             platform::GLContext::Current() == context->Immediate().GetGLContext();
        const bool sees = current && texture != 0 && glIsTexture(texture) == GL_TRUE;
        std::lock_guard<std::mutex> lock(view.mutex);
        view.threads.insert(GetCurrentThreadId());
        view.contexts.insert(context);
        view.withContext += context ? 1 : 0;
        view.withCurrentContext += current ? 1 : 0;
        view.withAnyGLCurrent += platform::GLContext::Current() ? 1 : 0;
        view.seeingTexture += sees ? 1 : 0;
    });
}

// A device with its main context on a real window (deferred to "Deferred Render"), a 4-thread
// pool with its shared contexts, and "Main"'s own shared context.
class PoolRenderContexts : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(platform::InitVideo(&error)) << error;
        SetMainThread(true);
        platform::NativeWindowDesc windowDesc;
        windowDesc.title = "PoolContexts";
        windowDesc.width = 320;
        windowDesc.height = 200;
        window = platform::NativeWindow::Create(windowDesc, &error);
        ASSERT_NE(window, nullptr) << error;
        pool = std::make_unique<ThreadPool>(4, "TestTP");
        MakeDevice();
        Watchdog watchdog(30, "making the pool contexts");
        ASSERT_TRUE(CreatePoolRenderContexts(*pool));
        EXPECT_TRUE(HasPoolRenderContexts(*pool, *device));
    }
    void TearDown() override {
        Watchdog watchdog(30, "tearing down");
        DropDevice();  // its pool contexts go with it
        pool.reset();
        window.reset();
    }
    void MakeDevice() {
        device = new RenderDevice_OGL();
        InitialiseRenderHAL(HalPoolSizes{});
        RenderDeviceDesc desc;
        desc.width = 320;
        desc.height = 200;
        desc.window = window.get();
        ASSERT_TRUE(device->CreateContexts(desc));
        ASSERT_TRUE(device->m_useWorkerContexts) << "the driver allows no shared contexts";
        own = GetCurrentRenderContext();
        ASSERT_NE(own, nullptr);
    }
    void DropDevice() {
        if (device) {
            if (device->GetMainContext()) {
                device->GetMainContext()->StopRenderThread();
            }
            ShutdownRenderHAL();
            delete device;
            device = nullptr;
        }
        own = nullptr;
    }
    GLuint TextureOnMain() {
        EXPECT_TRUE(own->Immediate().LockContext());
        const GLuint name = MakeTexture();
        own->Immediate().UnlockContext();
        return name;
    }

    std::unique_ptr<platform::NativeWindow> window;
    RenderDevice_OGL* device = nullptr;
    std::unique_ptr<ThreadPool> pool;
    DeferredRenderContext_OGL* own = nullptr;
};

TEST_F(PoolRenderContexts, EveryPoolThreadHasACurrentContextSeeingMainsTexture) {
    const GLuint texture = TextureOnMain();
    PoolView view;
    {
        Watchdog watchdog(30, "running on the pool contexts");
        LookFromPool(*pool, texture, view);
    }
    EXPECT_EQ(view.threads.size(), 4u);
    EXPECT_EQ(view.withCurrentContext, 4);
    EXPECT_EQ(view.seeingTexture, 4);
}

// The device owns its pool contexts: asking again keeps them; destroying the device leaves
// every pool thread without a context (and without a current GL context); the next device,
// often at the same address, gets fresh ones that share its objects, not the dead device's.
TEST_F(PoolRenderContexts, DeviceDestroysItsPoolContextsAndTheNextDeviceGetsFreshOnes) {
    Watchdog watchdog(45, "replacing the device");
    PoolView first;
    LookFromPool(*pool, 0, first);
    ASSERT_EQ(first.withContext, 4);
    EXPECT_TRUE(EnsurePoolRenderContexts(*pool));
    PoolView again;
    LookFromPool(*pool, 0, again);
    EXPECT_EQ(again.contexts, first.contexts) << "asking again made new contexts";

    DropDevice();
    EXPECT_EQ(GetRenderDevice(), nullptr);
    PoolView gone;
    LookFromPool(*pool, 0, gone);
    EXPECT_EQ(gone.threads.size(), 4u);
    EXPECT_EQ(gone.withContext, 0);
    EXPECT_EQ(gone.withAnyGLCurrent, 0);
    EXPECT_FALSE(EnsurePoolRenderContexts(*pool)) << "pool contexts without a device";

    MakeDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(HasPoolRenderContexts(*pool, *device));
    ASSERT_TRUE(EnsurePoolRenderContexts(*pool));
    EXPECT_TRUE(HasPoolRenderContexts(*pool, *device));
    const GLuint texture = TextureOnMain();
    PoolView fresh;
    LookFromPool(*pool, texture, fresh);
    EXPECT_EQ(fresh.withCurrentContext, 4);
    EXPECT_EQ(fresh.seeingTexture, 4);
}

// The program links' call makes the device's contexts on the shared pool, and the device's
// destructor takes them away again.
TEST_F(PoolRenderContexts, SharedPoolContextsOfTheProgramLinksBelongToTheDevice) {
    Watchdog watchdog(45, "the shared pool's contexts");
    ThreadPool& shared = *GetHalThreadPool();
    ASSERT_TRUE(EnsurePoolRenderContexts());
    EXPECT_TRUE(HasPoolRenderContexts(shared, *device));
    const GLuint texture = TextureOnMain();
    PoolView made;
    LookFromPool(shared, texture, made);
    EXPECT_EQ(made.withCurrentContext, static_cast<int>(shared.GetThreadCount()));
    EXPECT_EQ(made.seeingTexture, static_cast<int>(shared.GetThreadCount()));

    DropDevice();
    PoolView gone;
    LookFromPool(shared, 0, gone);
    EXPECT_EQ(gone.withContext, 0);
    EXPECT_EQ(gone.withAnyGLCurrent, 0);
}

// A whole reset under a watchdog: listeners hear phase 0 then 1, the main context comes back
// with a new generation, and the re-made second and pool contexts share with it again.
TEST_F(PoolRenderContexts, ResetCompletesWithPhasesInOrderAndContextsShareAgain) {
    PhaseListener listener;
    listener.Register(kDeviceGroupDefault);
    const uint64_t generation = device->GetMainContext()->GetGeneration();
    {
        Watchdog watchdog(30, "ResetRenderDevice");
        EXPECT_TRUE(ResetRenderDevice(*device, device->GetMainContext()->Immediate().m_surface, *pool));
    }
    EXPECT_FALSE(IsDeviceResetInProgress());
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        EXPECT_EQ(listener.phases, (std::vector<int>{0, 1}));
    }
    EXPECT_GT(device->GetMainContext()->GetGeneration(), generation);
    EXPECT_FALSE(device->GetMainContext()->Immediate().IsLost());
    const GLuint after = TextureOnMain();
    PoolView restored;
    {
        Watchdog watchdog(30, "running on the re-made pool contexts");
        LookFromPool(*pool, after, restored);
    }
    EXPECT_EQ(restored.withCurrentContext, 4);
    EXPECT_EQ(restored.seeingTexture, 4);
    // The parked threads are back at ordinary work.
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i) {
        pool->Post([&ran] { ran.fetch_add(1); });
    }
    for (int i = 0; i < 2000 && ran.load() < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ran.load(), 8);
    listener.Unregister();
}

// The park: pool threads parked by a loss serve the reset's own render-context jobs, so a
// job for every thread completes while all of them are parked, and they resume afterwards.
TEST_F(PoolRenderContexts, ParkedPoolThreadsServeRenderContextJobs) {
    Watchdog watchdog(30, "loss with parked pool threads");
    EXPECT_EQ(FinishRenderingAndLoseDevice(*device, *pool), 1);
    EXPECT_TRUE(device->GetMainContext()->Immediate().IsLost());
    std::atomic<int> served{0};
    RunOnPoolRenderContexts(*pool, "test", [&](DeferredRenderContext_OGL* context) {
        if (context) {
            served.fetch_add(1);
        }
    });
    EXPECT_EQ(served.load(), 4);
    // An ordinary job waits while the threads are parked...
    std::atomic<int> ran{0};
    pool->Post([&ran] { ran.fetch_add(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(ran.load(), 0);
    // ...and runs once the main context is usable again.
    device->GetMainContext()->ExecuteAndWait([](DeferredRenderContext_OGL& c) { c.Immediate().m_lost.exchange(0); });
    for (int i = 0; i < 2000 && ran.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace mrv
