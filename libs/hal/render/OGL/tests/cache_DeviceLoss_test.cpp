// Device loss and reset against real GL: objects made before a reset forget their old names
// instead of deleting whatever the new context numbers the same; a program whose compile job
// is still queued when the pool parks for a reset can be released; and a deferring device
// survives repeated resets with frames drawn and read back around them.
#include <GL/glew.h>


#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "CacheTestSupport.h"
#include "core/tests/WatchdogTestSupport.h"
#include "core/thread/ThreadPool.h"
#include "app/window/OpenGLView.h"
#include "hal/render/OGL/DeviceListener.h"
#include "hal/render/OGL/DeviceReset_OGL.h"
#include "hal/render/OGL/GLBuffer_OGL.h"
#include "hal/render/OGL/PoolRenderContexts.h"
#include "hal/render/OGL/ShaderProgram_OGL.h"
#include "hal/render/OGL/Texture_OGL.h"
#include "platform/GLContext.h"

namespace mrv {
namespace {

using test::Watchdog;

class DeviceLossTest : public test::CacheTest {
protected:
    void Reset() {
        RenderDeviceDesc desc = m_main->Immediate().m_surface;
        if (m_locked) {
            m_main->Immediate().UnlockContext();
            m_locked = false;
        }
        Watchdog watchdog(30, "ResetRenderDevice");
        ASSERT_TRUE(ResetRenderDevice(*m_device, desc, *GetHalThreadPool()));
        if (!m_main->Defers()) {
            ASSERT_TRUE(m_main->Immediate().LockContext());
            m_locked = true;
        }
    }
};

// Makes GL objects in the current context until one has the name wanted; the ones made stay
// (deleted by the caller). True when the name was reached.
template <typename Make>
bool MakeUntilName(uint32_t wanted, std::vector<uint32_t>& made, Make make) {
    for (int i = 0; i < 512; ++i) {
        const uint32_t name = make();
        if (name == 0) {
            return false;
        }
        made.push_back(name);
        if (name == wanted) {
            return true;
        }
    }
    return false;
}

TEST_F(DeviceLossTest, ObjectsFromBeforeAResetLeaveTheNewContextsObjectsAlone) {
    StartDevice(false);
    Buffer_OGL buffer;
    ASSERT_TRUE(buffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 64, BUFFER_FLAG_UNTRACKED, nullptr));
    Texture2D_OGL texture("Old");
    ASSERT_TRUE(texture.CreateGL(test::ColourDesc(4, 4), nullptr));
    ShaderProgram_OGL program("Old");
    ASSERT_TRUE(program.CreateFromSource(test::CoverVertexText(), test::FragmentText("", "vec4(1.0)"), nullptr, 0, 0));
    const uint32_t oldBuffer = buffer.GetName(), oldTexture = texture.GetGLName();
    const uint32_t oldProgram = program.GetProgramName();
    ASSERT_NE(oldBuffer, 0u);
    ASSERT_NE(oldTexture, 0u);
    ASSERT_NE(oldProgram, 0u);

    Reset();

    // The fresh context numbers its objects from the start: make ones with the old names.
    std::vector<uint32_t> buffers, textures, programs;
    ASSERT_TRUE(MakeUntilName(oldBuffer, buffers, [] {
        GLuint name = 0;
        glGenBuffers(1, &name);
        glBindBuffer(GL_COPY_READ_BUFFER, name);
        glBufferData(GL_COPY_READ_BUFFER, 16, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return static_cast<uint32_t>(name);
    }));
    ASSERT_TRUE(MakeUntilName(oldTexture, textures, [] {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glBindTexture(GL_TEXTURE_2D, 0);
        return static_cast<uint32_t>(name);
    }));
    ASSERT_TRUE(MakeUntilName(oldProgram, programs, [] { return static_cast<uint32_t>(glCreateProgram()); }));

    buffer.Destroy(GL_ARRAY_BUFFER);
    texture.DeleteGL();
    program.Release();
    EXPECT_EQ(buffer.GetName(), 0u);
    EXPECT_EQ(texture.GetGLName(), 0u);
    EXPECT_EQ(program.GetState(), ProgramState::Idle);
    EXPECT_TRUE(glIsBuffer(oldBuffer)) << "a stale buffer deleted the new context's buffer";
    EXPECT_TRUE(glIsTexture(oldTexture)) << "a stale texture deleted the new context's texture";
    EXPECT_TRUE(glIsProgram(oldProgram)) << "a stale program deleted the new context's program";

    glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    for (uint32_t name : programs) {
        glDeleteProgram(name);
    }

    // Objects of the current context are still deleted.
    Buffer_OGL fresh;
    ASSERT_TRUE(fresh.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 64, BUFFER_FLAG_UNTRACKED, nullptr));
    const uint32_t freshName = fresh.GetName();
    fresh.Destroy(GL_ARRAY_BUFFER);
    EXPECT_FALSE(glIsBuffer(freshName));
}

// A device listener that releases a program when the loss is walked, as the program cache does.
struct ReleaseOnLoss : IDeviceListener {
    ShaderProgram_OGL* program = nullptr;
    std::atomic<bool> released{false};
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t phase) override {
        if (phase == 0) {
            program->Release();
            released.exchange(true);
        }
    }
};

TEST_F(DeviceLossTest, AProgramWithAQueuedCompileJobIsReleasedDuringAReset) {
    StartDevice(false);
    ASSERT_TRUE(m_device->m_useAsyncProgramCompile);
    ThreadPool* pool = GetHalThreadPool();
    ASSERT_TRUE(EnsurePoolRenderContexts());
    const size_t threads = pool->GetThreadCount();

    // Every pool thread held in a job, so the compile job stays queued behind them.
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
    std::atomic<size_t> held{0};
    for (size_t i = 0; i < threads; ++i) {
        pool->PostToThread(i, [&] {
            held.fetch_add(1);
            std::unique_lock<std::mutex> lock(gateMutex);
            gateCv.wait(lock, [&] { return open; });
        }, "Gate");
    }
    pool->WakeAll();
    while (held.load() < threads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ShaderProgram_OGL program("Queued");
    ASSERT_TRUE(program.CreateFromSource(test::CoverVertexText(), test::FragmentText("", "vec4(0.0, 1.0, 0.0, 1.0)"),
                                         nullptr, 0, PROGRAM_FLAG_ASYNC_COMPILE));
    ASSERT_EQ(program.GetState(), ProgramState::Requested);
    ReleaseOnLoss listener;
    listener.program = &program;
    listener.Register(kDeviceGroupPools);

    // The gate opens once the loss has put its park jobs in front of the compile job.
    std::thread opener([&] {
        while (pool->PendingCount() < threads + 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
        gateCv.notify_all();
    });
    Reset();
    opener.join();
    listener.Unregister();
    EXPECT_TRUE(listener.released.load());
    EXPECT_EQ(program.GetState(), ProgramState::Idle);

    // The program is made again on the new context and links.
    ASSERT_TRUE(program.CreateFromSource(test::CoverVertexText(), test::FragmentText("", "vec4(0.0, 1.0, 0.0, 1.0)"),
                                         nullptr, 0, PROGRAM_FLAG_ASYNC_COMPILE));
    {
        Watchdog watchdog(30, "the compile job after the reset");
        program.WaitUntilReady();
    }
    EXPECT_TRUE(program.IsReady());
    program.Release();
}


// Frames recorded on "Main" and replayed on "Deferred Render", with resets of the deferring
// device between them; each frame clears a target and reads it back on the render thread.
TEST_F(DeviceLossTest, ADeferringDeviceDrawsAcrossRepeatedResets) {
    StartDevice(true);
    const float colours[][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    RenderTargetHandle previous;
    for (int round = 0; round < 4; ++round) {
        RenderTargetHandle target = MakeSharedRenderTarget();
        TextureDesc colour = test::ColourDesc(8, 8);
        ASSERT_TRUE(target->Create("Resets", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value) << "round " << round;
        previous.reset();  // made before the last reset: its names died with that context
        const float* c = colours[round];
        for (int frame = 0; frame < 2; ++frame) {
            std::array<uint8_t, 4> pixel{};
            ASSERT_TRUE(m_main->BeginFrame()) << "round " << round;
            m_main->SetRenderTarget(target.get());
            m_main->ClearColour(c[0], c[1], c[2], c[3]);
            m_main->Run([&pixel](DeferredRenderContext_OGL&) {
                gl.ReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
            });
            m_main->SetRenderTarget(nullptr);
            m_main->ClearColour(c[2], c[1], c[0], 1.0f);
            m_main->Present();
            m_main->EndFrame();
            m_device->NotifyEndFrame();
            FinishRendering(*m_main);
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_NEAR(pixel[ch], c[ch] * 255.0f, 1.0f) << "round " << round << " frame " << frame;
            }
        }
        previous = target;
        Reset();
        ASSERT_FALSE(m_main->Immediate().IsLost()) << "round " << round;
    }
}

// Resets one straight after the other: a pool thread still in the last reset's park when the
// next loss begins is served there, so no reset waits for a park that waits for it.
TEST_F(DeviceLossTest, BackToBackResetsOfADeferringDeviceEachComplete) {
    StartDevice(true);
    ASSERT_TRUE(EnsurePoolRenderContexts());
    for (int round = 0; round < 40; ++round) {
        Reset();
        ASSERT_FALSE(m_main->Immediate().IsLost()) << "round " << round;
    }
    std::atomic<size_t> ran{0};
    RunWithThreadPoolRenderContexts([&](DeferredRenderContext_OGL* context) {
        if (context) {
            ran.fetch_add(1);
        }
    });
    EXPECT_EQ(ran.load(), GetHalThreadPool()->GetThreadCount());
}

// A view given after the contexts exist reaches the main context (on its render thread) and
// every pool thread's context (on that thread), and a later one replaces it.
TEST_F(DeviceLossTest, AViewSetAfterTheContextsReachesEveryContext) {
    StartDevice(true);
    ASSERT_TRUE(EnsurePoolRenderContexts());
    for (int round = 0; round < 2; ++round) {
        std::shared_ptr<OpenGLView> view = OpenGLView::Create(nullptr, nullptr);
        m_device->SetView(view);
        const OpenGLView* mainView = nullptr;
        ASSERT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL& c) { mainView = c.Immediate().m_view.get(); })
                        .value);
        EXPECT_EQ(mainView, view.get()) << "round " << round;
        std::atomic<size_t> seen{0}, contexts{0};
        RunWithThreadPoolRenderContexts([&](DeferredRenderContext_OGL* context) {
            if (context) {
                contexts.fetch_add(1);
                seen.fetch_add(context->Immediate().m_view == view ? 1 : 0);
            }
        });
        EXPECT_EQ(contexts.load(), GetHalThreadPool()->GetThreadCount());
        EXPECT_EQ(seen.load(), contexts.load()) << "round " << round;
    }
    m_device->SetView(nullptr);
}

// An object destroyed off the render thread during the loss walk is no longer marked once the
// main context was made again: its address may be a new object's in the new context.
struct MarkDuringLoss : IDeviceListener {
    DeferredRenderContext_OGL* main = nullptr;
    const void* address = nullptr;
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t phase) override {
        if (phase == 0) {
            main->MarkResourceDestroyed(address);
        }
    }
};

TEST_F(DeviceLossTest, ReCreationEmptiesTheDestroyedResourceTable) {
    StartDevice(true);
    int object = 0;
    MarkDuringLoss listener;
    listener.main = m_main;
    listener.address = &object;
    listener.Register(kDeviceGroupPools);
    Reset();
    listener.Unregister();
    EXPECT_FALSE(m_main->IsMarkedDestroyed(&object));
    // Marks made after the re-creation still count.
    m_main->MarkResourceDestroyed(&object);
    EXPECT_TRUE(m_main->IsMarkedDestroyed(&object));
}

// A deferring device has its pool threads' contexts as soon as its own contexts exist, each
// current on its thread.
TEST_F(DeviceLossTest, ADeferringDeviceMakesThePoolContextsWithItsOwn) {
    StartDevice(true);
    ThreadPool* pool = GetHalThreadPool();
    EXPECT_TRUE(HasPoolRenderContexts(*pool, *m_device));
    std::atomic<size_t> current{0};
    RunWithThreadPoolRenderContexts([&](DeferredRenderContext_OGL* context) {
        if (context && platform::GLContext::Current() == context->Immediate().GetGLContext()) {
            current.fetch_add(1);
        }
    });
    EXPECT_EQ(current.load(), pool->GetThreadCount());
}

}  // namespace
}  // namespace mrv
