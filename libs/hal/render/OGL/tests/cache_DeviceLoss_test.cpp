// Device loss and reset against real GL: objects made before a reset forget their old names
// instead of deleting whatever the new context numbers the same; a program whose compile job
// is still queued when the pool parks for a reset can be released; a deferring device
// survives repeated resets with frames drawn and read back around them; a reset and a shutdown
// while every pool thread is busy with GL work take their steps in order; a reset of a lost
// context lets the frame it is replaying end first; and a pool context that cannot be made
// leaves the device running.
#include <GL/glew.h>


#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CacheTestSupport.h"
#include "app/window/OpenGLView.h"
#include "core/tests/WatchdogTestSupport.h"
#include "core/thread/Thread.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/GLBuffer_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "platform/GLContext.h"

namespace mrv {
namespace {

// What happened, in order, from every thread: the reset's own steps, the listeners' walks, the
// pool jobs' ends.
struct EventLog {
    struct Event {
        std::string name;
        uint64_t thread;
    };
    std::mutex mutex;
    std::vector<Event> events;
    void Add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({name, GetCurrentThreadId()});
    }
    std::vector<Event> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    size_t Count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                 [&](const Event& e) { return e.name == name; }));
    }
};

// Indices of every event of that name.
std::vector<size_t> IndicesOf(const std::vector<EventLog::Event>& events, const std::string& name) {
    std::vector<size_t> out;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].name == name) {
            out.push_back(i);
        }
    }
    return out;
}

std::string Describe(const std::vector<EventLog::Event>& events) {
    std::string out;
    for (const EventLog::Event& e : events) {
        out += e.name + " @" + std::to_string(e.thread) + "\n";
    }
    return out;
}

// Checks that every name in `order` occurs and that all occurrences of one name come before
// all occurrences of the next.
void ExpectInOrder(const std::vector<EventLog::Event>& events, const std::vector<std::string>& order) {
    size_t previousLast = 0;
    std::string previousName;
    for (const std::string& name : order) {
        const std::vector<size_t> at = IndicesOf(events, name);
        ASSERT_FALSE(at.empty()) << "no \"" << name << "\" in\n" << Describe(events);
        if (!previousName.empty()) {
            EXPECT_GT(at.front(), previousLast) << "\"" << name << "\" before the last \"" << previousName
                                                << "\" in\n" << Describe(events);
        }
        previousLast = at.back();
        previousName = name;
    }
}

// Records the device walks into the log.
struct LoggingListener : IDeviceListener {
    EventLog* log = nullptr;
    std::function<void(int32_t)> check;
    void OnDeviceLost() override {
        log->Add("listener lost");
        if (check) {
            check(-1);
        }
    }
    void OnDeviceReset(int32_t phase) override {
        log->Add(phase == 1 ? "listener 1" : "listener 0");
        if (check) {
            check(phase);
        }
    }
};

// GL work on a pool thread's own context: a program compiled and linked and a texture uploaded
// and read back, again and again until `stop`, then a few more rounds. Counts the rounds whose
// result was wrong.
void PoolGLWork(const std::atomic<bool>& stop, std::atomic<int>& wrong, std::atomic<int>& rounds) {
    DeferredRenderContext_OGL* context = GetPoolThreadRenderContext();
    if (!context || platform::GLContext::Current() != context->Immediate().GetGLContext()) {
        wrong.fetch_add(1000);
        return;
    }
    const std::string vertex = test::CoverVertexText();
    const std::string fragment = test::FragmentText("", "vec4(0.25, 0.5, 0.75, 1.0)");
    int after = 0;
    for (int i = 0; i < 20000 && after < 3; ++i) {
        if (stop.load()) {
            ++after;
        }
        const GLuint program = glCreateProgram();
        const char* texts[2] = {vertex.c_str(), fragment.c_str()};
        const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
        for (int s = 0; s < 2; ++s) {
            const GLuint shader = glCreateShader(kinds[s]);
            glShaderSource(shader, 1, &texts[s], nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        glDeleteProgram(program);

        std::array<uint8_t, 16 * 16 * 4> pixels{}, back{};
        for (size_t p = 0; p < pixels.size(); ++p) {
            pixels[p] = static_cast<uint8_t>(p * 7 + i);
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        if (linked != GL_TRUE || back != pixels) {
            wrong.fetch_add(1);
        }
        rounds.fetch_add(1);
    }
}

// Every thread of the shared pool busy in PoolGLWork until the loss begins, with ordinary jobs
// queued behind them. Waits (bounded) until every thread is inside its GL work.
struct BusyPool {
    EventLog& log;
    ThreadPool& pool;
    std::atomic<bool> lossBegun{false};
    std::atomic<int> wrong{0}, rounds{0};
    std::atomic<size_t> started{0}, ordinary{0};
    BusyPool(EventLog& l, ThreadPool& p) : log(l), pool(p) {}
    void Start(size_t ordinaryJobs) {
        const size_t threads = pool.GetThreadCount();
        for (size_t i = 0; i < threads; ++i) {
            pool.PostToThread(i, [this] {
                started.fetch_add(1);
                PoolGLWork(lossBegun, wrong, rounds);
                log.Add("gl work done");
            }, "GLWork");
        }
        pool.WakeAll();
        for (int i = 0; i < 10000 && started.load() < threads; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(started.load(), threads);
        for (size_t i = 0; i < ordinaryJobs; ++i) {
            pool.Post([this] {
                log.Add("ordinary job");
                ordinary.fetch_add(1);
            }, "Ordinary");
        }
    }
    // Waits (bounded) until count ordinary jobs ran and every thread resumed from its park.
    bool WaitOrdinary(size_t count) {
        const size_t threads = pool.GetThreadCount();
        for (int i = 0; i < 6000 && (ordinary.load() < count || log.Count("pool thread resumed") < threads); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ordinary.load() >= count && log.Count("pool thread resumed") >= threads;
    }
};

// Logs the device's steps while alive; the loss's first step also tells the busy pool.
struct ObserveSteps {
    ObserveSteps(EventLog& log, std::atomic<bool>& lossBegun) {
        SetDeviceResetObserver([&log, &lossBegun](const char* step) {
            log.Add(step);
            if (std::string(step) == "loss begins") {
                lossBegun.store(true);
            }
        });
    }
    ~ObserveSteps() { SetDeviceResetObserver(nullptr); }
};

// Per pool thread: its GL work ended before it parked, and it parked before it resumed.
void ExpectEachThreadFinishedThenParked(const std::vector<EventLog::Event>& events, bool resumed) {
    std::map<uint64_t, std::vector<std::string>> perThread;
    for (const EventLog::Event& e : events) {
        if (e.name == "gl work done" || e.name == "pool thread parked" || e.name == "pool thread resumed") {
            perThread[e.thread].push_back(e.name);
        }
    }
    for (const auto& [thread, names] : perThread) {
        std::vector<std::string> want = {"gl work done", "pool thread parked"};
        if (resumed) {
            want.push_back("pool thread resumed");
        }
        EXPECT_EQ(names, want) << "pool thread " << thread << " in\n" << Describe(events);
    }
}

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

// A lost context goes on replaying the frames recorded into it, and a reset of it finishes none
// of them on its way to losing the device: the frame still replaying when the reset begins runs
// to its end in the queue it was recorded in, before that queue is dropped.
TEST_F(DeviceLossTest, AResetOfALostContextLetsTheFrameBeingReplayedEndFirst) {
    StartDevice(true);
    ASSERT_EQ(FinishRenderingAndLoseDevice(*m_device, *GetHalThreadPool()), 1);
    ASSERT_TRUE(m_main->Immediate().IsLost());
    const DeferredCommandQueue* recordedIn = m_main->GetQueue();
    std::atomic<bool> holding{false}, jobPosted{false};
    std::atomic<int> sameQueue{-1};
    EXPECT_FALSE(m_main->BeginFrame());
    // Holds the replay until the reset posts its first job to the render thread.
    m_main->Run([&](DeferredRenderContext_OGL& c) {
        holding.store(true);
        for (int i = 0; i < 10000 && !c.GetQueue()->HasPendingJobs(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        jobPosted.store(c.GetQueue()->HasPendingJobs());
    });
    m_main->EndFrame([&](DeferredRenderContext_OGL& c) { sameQueue.store(c.GetQueue() == recordedIn ? 1 : 0); });
    for (int i = 0; i < 10000 && !holding.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(holding.load());
    Reset();
    EXPECT_TRUE(jobPosted.load());
    EXPECT_EQ(sameQueue.load(), 1) << "the frame went on replaying from a queue the reset had dropped";
    EXPECT_FALSE(m_main->Immediate().IsLost());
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

// A reset while every pool thread is in GL work on its own context: each thread ends its work
// and parks, then the main context finishes and is lost, the queue is replaced, phase 0 is
// walked, the second and pool contexts are released, the main context is made again and its
// own objects first, the second and pool contexts again, then phase 1; the pool resumes and
// only then runs its ordinary jobs.
TEST_F(DeviceLossTest, AResetDuringPoolThreadGLWorkTakesItsStepsInOrder) {
    StartDevice(true);
    ThreadPool& pool = *GetHalThreadPool();
    ASSERT_TRUE(HasPoolRenderContexts(pool, *m_device));
    const size_t threads = pool.GetThreadCount();
    EventLog log;
    BusyPool busy(log, pool);
    ObserveSteps observe(log, busy.lossBegun);
    LoggingListener listener;
    listener.log = &log;
    std::atomic<int> badWalk{0};
    listener.check = [&](int32_t phase) {
        // The pool is parked for the whole walk; the main context is lost in phase 0, back in 1.
        if (busy.ordinary.load() != 0 || m_main->Immediate().IsLost() != (phase == 0)) {
            badWalk.fetch_add(1);
        }
    };
    listener.Register(kDeviceGroupPools);
    const uint64_t generation = m_main->GetGeneration();
    const DeferredCommandQueue* queue = m_main->GetQueue();
    busy.Start(threads * 2);
    ASSERT_FALSE(HasFailure());

    Reset();
    listener.Unregister();
    ASSERT_TRUE(busy.WaitOrdinary(threads * 2));

    EXPECT_EQ(busy.wrong.load(), 0) << "GL work on a pool context went wrong";
    EXPECT_GT(busy.rounds.load(), 0);
    EXPECT_EQ(badWalk.load(), 0);
    EXPECT_GT(m_main->GetGeneration(), generation);
    EXPECT_NE(m_main->GetQueue(), queue) << "the reset kept the command queue";
    const std::vector<EventLog::Event> events = log.Snapshot();
    EXPECT_EQ(IndicesOf(events, "gl work done").size(), threads);
    EXPECT_EQ(IndicesOf(events, "pool thread parked").size(), threads);
    EXPECT_EQ(IndicesOf(events, "pool thread resumed").size(), threads);
    ExpectEachThreadFinishedThenParked(events, true);
    std::vector<std::string> order = {"loss begins", "pool thread parked", "main finished",
                                      "main lost", "queue replaced", "walk 0", "listener 0"};
    const bool second = m_device->GetSecondContext() != nullptr;
    if (second) {
        order.push_back("second released");
    }
    order.insert(order.end(), {"pool contexts released", "main re-created", "main objects made"});
    if (second) {
        order.push_back("second re-created");
    }
    order.insert(order.end(), {"pool contexts re-created", "walk 1", "listener 1", "reset done", "ordinary job"});
    ExpectInOrder(events, order);
    ExpectInOrder(events, {"loss begins", "gl work done"});
    ExpectInOrder(events, {"reset done", "pool thread resumed"});

    // The fresh contexts serve GL work again.
    busy.lossBegun.store(true);
    busy.started.store(0);
    busy.Start(0);
    for (int i = 0; i < 6000 && log.Count("gl work done") < 2 * threads; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(log.Count("gl work done"), 2 * threads);
    EXPECT_EQ(busy.wrong.load(), 0);
}

// A shutdown (the main context's render thread stopped) while every pool thread is in GL work:
// each thread ends its work and parks, the main context finishes and is lost, and only then are
// the listeners told of the loss. The pool stays parked until the device is gone.
TEST_F(DeviceLossTest, AShutdownDuringPoolThreadGLWorkTakesItsStepsInOrder) {
    StartDevice(true);
    ThreadPool& pool = *GetHalThreadPool();
    ASSERT_TRUE(HasPoolRenderContexts(pool, *m_device));
    const size_t threads = pool.GetThreadCount();
    EventLog log;
    BusyPool busy(log, pool);
    ObserveSteps observe(log, busy.lossBegun);
    LoggingListener listener;
    listener.log = &log;
    std::atomic<int> badWalk{0};
    listener.check = [&](int32_t) {
        if (busy.ordinary.load() != 0 || !m_main->Immediate().IsLost() || !m_main->IsStopping()) {
            badWalk.fetch_add(1);
        }
    };
    listener.Register(kDeviceGroupPools);
    busy.Start(threads);
    ASSERT_FALSE(HasFailure());
    {
        Watchdog watchdog(30, "StopRenderThread");
        m_main->StopRenderThread();
    }
    listener.Unregister();
    EXPECT_FALSE(m_main->HasRenderThread());
    EXPECT_FALSE(m_main->IsStopping());
    EXPECT_EQ(busy.ordinary.load(), 0u) << "the pool worked after the shutdown loss";
    {
        Watchdog watchdog(30, "destroying the device");
        ReleasePoolRenderContexts();
        ShutdownRenderHAL();
        m_device.reset();
        m_main = nullptr;
    }
    ASSERT_TRUE(busy.WaitOrdinary(threads));

    EXPECT_EQ(busy.wrong.load(), 0) << "GL work on a pool context went wrong";
    EXPECT_EQ(badWalk.load(), 0);
    const std::vector<EventLog::Event> events = log.Snapshot();
    EXPECT_EQ(IndicesOf(events, "gl work done").size(), threads);
    EXPECT_EQ(IndicesOf(events, "pool thread parked").size(), threads);
    EXPECT_EQ(IndicesOf(events, "pool thread resumed").size(), threads);
    ExpectEachThreadFinishedThenParked(events, true);
    ExpectInOrder(events, {"loss begins", "pool thread parked", "main finished", "main lost", "listener lost",
                           "ordinary job"});
    ExpectInOrder(events, {"loss begins", "gl work done"});
    ExpectInOrder(events, {"listener lost", "pool thread resumed"});
    EXPECT_TRUE(IndicesOf(events, "queue replaced").empty()) << "a shutdown is no reset";
}

// Pool contexts made by a factory that fails for one thread at the making and again at the
// re-creation of a reset: the device still starts, draws and resets; the other threads have
// their contexts; an asynchronous program links without the pool.
TEST_F(DeviceLossTest, APoolContextThatCannotBeMadeLeavesTheDeviceRunning) {
    std::atomic<int> calls{0}, refused{0};
    const size_t threads = GetHalThreadPool()->GetThreadCount();
    ASSERT_GE(threads, 2u);
    SetPoolContextFactory([&](platform::GLContext* share) -> std::unique_ptr<platform::GLContext> {
        if (static_cast<size_t>(calls.fetch_add(1)) % threads == 1) {
            refused.fetch_add(1);
            return nullptr;
        }
        std::string error;
        return platform::GLContext::CreateOffscreen(share, share->PixelFormat(), &error);
    });
    struct Restore {
        ~Restore() { SetPoolContextFactory(nullptr); }
    } restore;
    StartDevice(true);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_FALSE(HasPoolRenderContexts(*GetHalThreadPool(), *m_device));
    auto countCurrent = [] {
        std::atomic<size_t> current{0};
        RunWithThreadPoolRenderContexts([&](DeferredRenderContext_OGL* context) {
            if (context && platform::GLContext::Current() == context->Immediate().GetGLContext()) {
                current.fetch_add(1);
            }
        });
        return current.load();
    };
    EXPECT_EQ(countCurrent(), threads - 1);

    ShaderProgram_OGL program("WithoutPool");
    ASSERT_TRUE(program.CreateFromSource(test::CoverVertexText(), test::FragmentText("", "vec4(1.0)"), nullptr, 0,
                                         PROGRAM_FLAG_ASYNC_COMPILE));
    {
        Watchdog watchdog(30, "linking without the pool");
        program.WaitUntilReady();
    }
    EXPECT_TRUE(program.IsReady());
    program.Release();

    Reset();
    EXPECT_FALSE(m_main->Immediate().IsLost());
    EXPECT_GE(refused.load(), 2) << "the re-creation asked no pool context of the factory";
    EXPECT_LE(countCurrent(), threads - 1);
    EXPECT_GE(countCurrent(), threads - 2);

    // The device still draws after it: a frame's clear is read back on the render thread.
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colour = test::ColourDesc(8, 8);
    ASSERT_TRUE(target->Create("AfterRefusal", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
    std::array<uint8_t, 4> pixel{};
    ASSERT_TRUE(m_main->BeginFrame());
    m_main->SetRenderTarget(target.get());
    m_main->ClearColour(0.0f, 1.0f, 0.0f, 1.0f);
    m_main->Run([&pixel](DeferredRenderContext_OGL&) {
        gl.ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    });
    m_main->SetRenderTarget(nullptr);
    m_main->EndFrame();
    FinishRendering(*m_main);
    EXPECT_EQ(pixel, (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

}  // namespace
}  // namespace mrv
