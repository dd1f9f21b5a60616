// Recording on "Main" and replay on the "Deferred Render" thread over a real Mesa context:
// order, frame hand-over, FBO clears read back, posted jobs, stopping, and the skipping of
// commands whose object was destroyed off the render thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HalTestSupport.h"
#include "app/BaseApp.h"
#include "core/thread/Thread.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {
namespace {

// The test thread records callables and state changes between BeginFrame and EndFrame, and the
// render thread replays them against GL. Replay is one frame behind, so a test that wants to read
// what a callable wrote closes a further frame first, because that EndFrame waits for the frame
// before it. ExecuteAndWait is the second path: it posts a job straight to the render thread and
// blocks until the job has run. Callables capture the tests' locals by reference, so those locals
// must stay in scope until the replay is over. The fixture builds a new device for each test.
class DeferredRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::InitHalTestProcess()); }
    void SetUp() override {
        m_device = test::MakeDevice(true);
        ASSERT_NE(m_device, nullptr);
        m_context = m_device->GetMainContext();
        ASSERT_NE(m_context, nullptr);
        ASSERT_TRUE(m_context->Defers()) << "the probe turned deferral off";
        ASSERT_TRUE(m_context->HasRenderThread());
    }
    void TearDown() override { m_device.reset(); }

    // An 8 x 8 RGBA8 target with a framebuffer.
    static RenderTargetHandle MakeColourTarget(const char* name) {
        RenderTargetHandle target = MakeSharedRenderTarget();
        TextureDesc colour;
        colour.width = colour.height = 8;
        colour.format = 7;  // RGBA8
        // A failed Create gives an empty handle, which the callers catch with ASSERT_TRUE(target)
        // before they use it.
        if (!target->Create(name, GL_TEXTURE_2D, &colour, 1, nullptr, 0).value) return {};
        return target;
    }

    std::unique_ptr<RenderDevice_OGL> m_device;
    // Borrowed from m_device, so it must be fetched again whenever that device is replaced.
    DeferredRenderContext_OGL* m_context = nullptr;
};

TEST_F(DeferredRenderTest, RecordedCallablesRunOnTheRenderThreadInOrder) {
    ASSERT_STREQ(GetCurrentThreadName(), "Main");
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> log;
    ASSERT_TRUE(m_context->BeginFrame());
    for (int i = 0; i < 200; ++i) {
        // The index is captured by value because the loop variable has moved on by the time of the
        // replay; the log and its mutex are shared by reference and outlive both frames.
        m_context->Run([i, &mutex, &log](DeferredRenderContext_OGL&) {
            std::lock_guard<std::mutex> lock(mutex);
            log.emplace_back(i, GetCurrentThreadName());
        });
    }
    {
        // The lock is confined to this block. Held across the EndFrame calls below, it would stop
        // the replayed callables, which take the same mutex, while this thread waits for them.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(log.empty()) << "a recorded call ran at once";
    }
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();  // returns only after the first frame was replayed
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(log.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(log[i].first, i);
        EXPECT_EQ(log[i].second, "Deferred Render");
    }
}

TEST_F(DeferredRenderTest, CommandRecordedBetweenFramesRunsAfterTheFrameStartCommands) {
    std::atomic<int> seenFrameOpen{-1};
    // No frame is open here, so the callable is held over and replayed with the next frame. The
    // result starts at -1 to tell a callable that never ran from one that ran too early (0) or
    // after the frame was opened on the render thread (1).
    m_context->Run([&](DeferredRenderContext_OGL& c) { seenFrameOpen = c.Immediate().m_inFrame ? 1 : 0; });
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_EQ(seenFrameOpen.load(), 1);
}

TEST_F(DeferredRenderTest, CapturesWithALifetimeAreCopiedRunAndDestroyed) {
    // Each callable adds a different power of ten, so 111 at the end means that each ran exactly
    // once; a lost or repeated call would show in its own digit. The use count tells how many
    // copies of the capture still exist.
    auto value = std::make_shared<int>(0);
    // One recorded between frames (moved into the next frame), one inside it, one as completion.
    m_context->Execute(RenderCallable([value](DeferredRenderContext_OGL&) { *value += 1; }));
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->Execute(RenderCallable([value](DeferredRenderContext_OGL&) { *value += 10; }));
    m_context->EndFrame(RenderCallable([value](DeferredRenderContext_OGL&) { *value += 100; }));
    // The test itself holds one reference, so a higher count means that the recorded copies are
    // real owners and have not all been destroyed yet.
    EXPECT_GT(value.use_count(), 1);
    for (int f = 0; f < 3; ++f) {  // replayed, then both buffers recycled
        ASSERT_TRUE(m_context->BeginFrame());
        m_context->EndFrame();
    }
    EXPECT_EQ(*value, 111);
    EXPECT_EQ(value.use_count(), 1) << "a recorded capture was not destroyed";
}

// Takes the place of gl.FenceSync and returns null, which is how GL reports that no sync object
// was made.
GLsync FailingFenceSync(GLenum, GLbitfield) { return nullptr; }

TEST_F(DeferredRenderTest, FrameWhoseFenceFailsIsStillReplayedAndReleasesOnTheRenderThread) {
    std::atomic<bool> ran{false};
    std::string releasedOn;
    std::mutex mutex;
    // The deleter notes which thread drops the last reference, which is what the test is after.
    auto object = std::shared_ptr<int>(new int(7), [&](int* p) {
        std::lock_guard<std::mutex> lock(mutex);
        releasedOn = GetCurrentThreadName();
        delete p;
    });
    const auto realFenceSync = gl.FenceSync;
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->Run([&](DeferredRenderContext_OGL&) { ran = true; });
    m_context->AddKeepAlive(object, 0);
    // From here the frame's keep-alive entry is the only owner, so the deleter runs wherever the
    // frame lets go of it.
    object.reset();
    gl.FenceSync = &FailingFenceSync;
    m_context->EndFrame();
    // The real function goes back before the next frame begins, so the frames that follow are
    // fenced as usual.
    gl.FenceSync = realFenceSync;
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_TRUE(ran.load()) << "the frame was dropped";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(releasedOn, "Deferred Render");
}

// Looks at the main context from inside the loss walk. The callback asks the render thread whether
// the default vertex array still has a name, so jobs must still be accepted and run while the walk
// is in progress. A non-zero name shows that listeners in the pools group are told before the
// context gives up its own objects.
class LossOrderListener : public IDeviceListener {
public:
    explicit LossOrderListener(DeferredRenderContext_OGL* main) : m_main(main) { Register(kDeviceGroupPools); }
    void OnDeviceLost() override {
        m_main->ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
            mainStillHadObjects = c.Immediate().m_defaultVertexArray != 0;
        });
        told = true;
    }
    void OnDeviceReset(int32_t) override {}
    DeferredRenderContext_OGL* m_main;
    bool told = false;
    bool mainStillHadObjects = false;
};

TEST_F(DeferredRenderTest, MainContextHearsOfTheLossAfterGroupThree) {
    LossOrderListener listener(m_context);
    m_device->NotifyDeviceLost();
    EXPECT_TRUE(listener.told);
    EXPECT_TRUE(listener.mainStillHadObjects);
    EXPECT_TRUE(m_context->Immediate().IsLost());
    EXPECT_FALSE(m_context->BeginFrame()) << "a lost context refuses frames";
    // BeginFrame was refused, so no frame is open; an EndFrame called all the same has to return
    // without harm.
    m_context->EndFrame();
}

class LossCounter : public IDeviceListener {
public:
    LossCounter() { Register(kDeviceGroupDefault); }
    void OnDeviceLost() override { ++losses; }
    void OnDeviceReset(int32_t) override {}
    int losses = 0;
};

// Stopping the render thread tells the listeners of the loss; the device's destructor tells
// them nothing, whether the thread was stopped before it or not.
TEST_F(DeferredRenderTest, TheDeviceTellsNoListenerOfALossFromItsDestructor) {
    struct Row {
        bool stopFirst;
        int losses;
    };
    // In the first row the single loss comes from StopRenderThread, and the destructor must not
    // add a second. In the second row the destructor is the only event, so the count stays at 0.
    for (const Row& row : {Row{true, 1}, Row{false, 0}}) {
        SCOPED_TRACE(row.stopFirst ? "stopped first" : "not stopped");
        // The first row uses the device from SetUp and destroys it, so the second row has to make
        // its own and fetch the new context.
        if (!m_device) {
            m_device = test::MakeDevice(true);
            ASSERT_NE(m_device, nullptr);
            m_context = m_device->GetMainContext();
        }
        // Made while the device exists, but outlives it, so that the count can be read after the
        // destructor has finished.
        LossCounter listener;
        if (row.stopFirst) {
            m_context->StopRenderThread();
        }
        m_device.reset();
        EXPECT_EQ(listener.losses, row.losses);
    }
}

TEST_F(DeferredRenderTest, ThreeFramesClearAFramebufferToThreeColours) {
    RenderTargetHandle target = MakeColourTarget("Frames");
    ASSERT_TRUE(target);
    ASSERT_NE(target->GetFramebuffer(), 0u);

    // The third colour checks values between the extremes: 0.25 is 63.75 of 255 and 0.5 is 127.5,
    // neither of which an 8-bit channel can hold. That is why the comparison below allows a
    // difference of 1.
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.25f, 0.5f, 1.0f, 1}};
    uint8_t pixels[3][4] = {};
    uint64_t replayedBeforeReadback[3] = {};
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(m_context->BeginFrame());
        m_context->SetRenderTarget(target.get());
        m_context->ClearColour(colours[f][0], colours[f][1], colours[f][2], colours[f][3]);
        // Recorded after the clear and with the target still bound, so in replay order it reads
        // the colour of its own frame. The index f is copied because the loop has moved on by
        // then.
        m_context->Run([&, f](DeferredRenderContext_OGL& c) {
            replayedBeforeReadback[f] = c.GetReplayedFrames();
            gl.ReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[f]);
        });
        m_context->Present();
        m_context->EndFrame();
    }
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    for (int f = 0; f < 3; ++f) {
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(pixels[f][ch], colours[f][ch] * 255.0f, 1.0f) << "frame " << f << " channel " << ch;
        }
        if (f > 0) {
            // The counter rises by exactly one from frame to frame, so none was dropped or
            // replayed twice.
            EXPECT_EQ(replayedBeforeReadback[f], replayedBeforeReadback[f - 1] + 1);
        }
    }
    target->ReleaseGLObjects();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
}

TEST_F(DeferredRenderTest, TheBeforeSwapHookReadsEachFrameAfterItsLastCommandOnce) {
    RenderTargetHandle target = MakeColourTarget("Hooked");
    ASSERT_TRUE(target);
    const uint32_t framebuffer = target->GetFramebuffer();
    // Written on the render thread, read here after the frame that follows has been replayed.
    std::vector<std::array<uint8_t, 4>> seen;
    std::vector<uint64_t> replayed;
    m_context->SetBeforeSwapHook([&seen, &replayed, framebuffer](DeferredRenderContext_OGL& c) {
        std::array<uint8_t, 4> pixel{};
        // The hook binds the target itself instead of relying on what the frame's last command
        // left bound.
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.ReadPixels(5, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        // Direct gl calls bypass the state that the context tracks, so the framebuffer it has on
        // record is bound again. Otherwise the record and GL would disagree for the commands that
        // follow.
        gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
        seen.push_back(pixel);
        replayed.push_back(c.GetReplayedFrames());
    });
    // Each frame clears twice: the hook sees the second colour.
    const float second[2][4] = {{0, 0, 1, 1}, {1, 1, 0, 1}};
    for (int f = 0; f < 2; ++f) {
        ASSERT_TRUE(m_context->BeginFrame());
        m_context->SetRenderTarget(target.get());
        m_context->ClearColour(0.5f, 0.5f, 0.5f, 1);
        m_context->ClearColour(second[f][0], second[f][1], second[f][2], second[f][3]);
        m_context->Present();
        m_context->EndFrame();
    }
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();  // the second frame has been replayed
    // An empty callable removes the hook.
    m_context->SetBeforeSwapHook(RenderCallable());
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();  // and the one that may have run the hook once more
    // The empty third frame may or may not have run the hook, so only a lower bound of two is
    // certain. The exact count is kept to show later that it no longer grows.
    const size_t hooked = seen.size();
    ASSERT_GE(hooked, 2u);
    for (int f = 0; f < 2; ++f) {
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(seen[f][ch], second[f][ch] * 255.0f, 1.0f) << "frame " << f << " channel " << ch;
        }
    }
    EXPECT_EQ(replayed[1], replayed[0] + 1) << "once a frame";
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_EQ(seen.size(), hooked) << "no call once the hook is removed";
    target->ReleaseGLObjects();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
}

// Finishing replays the frame being recorded to its end but presents nothing.
TEST_F(DeferredRenderTest, FinishingRendersTheOpenFrameWithoutAPresent) {
    RenderTargetHandle target = MakeColourTarget("Finished");
    ASSERT_TRUE(target);
    std::atomic<int> presents{0};
    // The hook runs just before a swap, so counting its calls counts presents.
    m_context->SetBeforeSwapHook([&presents](DeferredRenderContext_OGL&) { presents.fetch_add(1); });
    std::array<uint8_t, 4> pixel{};
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->SetRenderTarget(target.get());
    m_context->ClearColour(0.0f, 1.0f, 0.0f, 1.0f);
    // No further frame is closed before pixel is read, so the check below also shows that
    // FinishRendering waits for the replay.
    m_context->Run([&pixel](DeferredRenderContext_OGL&) {
        gl.ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    });
    m_context->SetRenderTarget(nullptr);
    // A present is recorded on purpose: the count must stay at 0 even though the frame asked for
    // one.
    m_context->Present();
    FinishRendering(*m_context);
    // Exact equality is fine here, since 0 and 1 convert to 0 and 255 without rounding.
    EXPECT_EQ(pixel, (std::array<uint8_t, 4>{0, 255, 0, 255})) << "the recorded clear ran";
    EXPECT_FALSE(m_context->IsFrameOpen());
    EXPECT_EQ(presents.load(), 0);
    m_context->SetBeforeSwapHook(RenderCallable());
    target->ReleaseGLObjects();
    // A new frame must open normally after the context has been finished.
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
}

TEST_F(DeferredRenderTest, EndFrameReturnsOnlyAfterThePreviousFrameWasReplayed) {
    std::atomic<bool> replayed{false}, released{false};
    ASSERT_TRUE(m_context->BeginFrame());
    // The frame's replay holds until the test has looked (bounded), then takes a while more.
    m_context->Run([&](DeferredRenderContext_OGL&) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released.load() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The extra delay keeps the replay busy after it is released, so the second EndFrame below
        // really has something to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        replayed = true;
    });
    // Read while the frame is still being recorded, so the frame's own replay has to raise the
    // count by at least one.
    const uint64_t before = m_context->GetReplayedFrames();
    m_context->EndFrame();
    // The replay cannot end before released is set, short of its ten-second limit. An EndFrame
    // that waited for its own frame would therefore come back late with replayed already true, and
    // the test would fail rather than hang.
    EXPECT_FALSE(replayed.load()) << "EndFrame waited for its own frame";
    released = true;
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_TRUE(replayed.load());
    EXPECT_GE(m_context->GetReplayedFrames(), before + 1);
}

TEST_F(DeferredRenderTest, PostedJobRunsWhileMainWaitsForTheFrame) {
    // These flags order the two sides: frameStarted lets the poster go, posting lets the long
    // command finish, and frameDone marks the end of the frame. The job must run before frameDone
    // is set.
    std::atomic<bool> frameStarted{false}, posting{false}, frameDone{false}, jobRanDuringFrame{false};
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->Run([&](DeferredRenderContext_OGL&) { frameStarted = true; });
    // The long command lasts until the poster is about to post (bounded), and 300 ms more.
    m_context->Run([&](DeferredRenderContext_OGL&) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!posting.load() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The extra time lets the job reach the queue while this command is still running, so that
        // it can be picked up before the frameDone command.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    m_context->Run([&](DeferredRenderContext_OGL&) { frameDone = true; });
    m_context->EndFrame();
    std::thread poster([&] {
        // Posting before the replay has begun would prove nothing, as the job could then run ahead
        // of the frame.
        while (!frameStarted.load()) {
            std::this_thread::yield();
        }
        posting = true;
        const bool ran = m_context
                             ->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                                 jobRanDuringFrame = !frameDone.load();
                             })
                             .value;
        EXPECT_TRUE(ran);
    });
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();  // Main waits here while the long frame replays
    poster.join();
    EXPECT_TRUE(jobRanDuringFrame.load());
}

// An application with no work of its own; the test needs only its means of running tasks on the
// main thread.
class TaskApp : public BaseApp {
public:
    void OnFrame() override {}
};

TEST_F(DeferredRenderTest, MainThreadTaskPostedByTheRenderThreadRunsWhileMainWaits) {
    TaskApp app;
    // Makes the application known to the HAL, so that a wait on "Main" can run the tasks posted to
    // it.
    SetRenderHALApplication(&app);
    std::string ranOn;
    bool posted = false;
    // The render thread waits for a task on "Main" while "Main" waits for the render thread.
    const bool ran = m_context
                         ->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                             // Each thread now waits for the other. Unless ExecuteAndWait runs
                             // main-thread tasks while it blocks, neither can go on.
                             posted = app.RunOnMainThreadAndWait([&](BaseApp*) { ranOn = GetCurrentThreadName(); });
                         })
                         .value;
    // The application is a local, so the HAL must let go of it before the test returns.
    SetRenderHALApplication(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(posted);
    EXPECT_EQ(ranOn, "Main");
}

TEST_F(DeferredRenderTest, ExecuteAndWaitFromManyThreadsLosesNoJob) {
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const bool ran =
                    m_context->ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                                 EXPECT_TRUE(c.IsRenderThread());
                                 count.fetch_add(1);
                             }, true)
                        .value;
                EXPECT_TRUE(ran);
            }
        });
    }
    // Frames go on meanwhile.
    for (int f = 0; f < 5; ++f) {
        ASSERT_TRUE(m_context->BeginFrame());
        m_context->EndFrame();
    }
    for (auto& t : threads) {
        t.join();
    }
    // 8 threads with 50 jobs each make 400; a smaller number would mean that a job was lost.
    EXPECT_EQ(count.load(), 400);
}

TEST_F(DeferredRenderTest, RenderTargetCreationThatFailsReportsFailure) {
    TextureDesc none;
    none.width = none.height = 4;
    none.format = 0;  // no such storage
    RenderTargetHandle bad = MakeSharedRenderTarget();
    EXPECT_FALSE(bad->Create("Bad", GL_TEXTURE_2D, &none, 1, nullptr, 0).value);
    // A failed Create must leave no framebuffer name behind.
    EXPECT_EQ(bad->GetFramebuffer(), 0u);

    TextureDesc colour;
    colour.width = colour.height = 4;
    colour.format = 7;
    // The description is a valid one this time, so the failure below can come only from the
    // stopped render thread.
    m_context->StopRenderThread();
    RenderTargetHandle late = MakeSharedRenderTarget();
    EXPECT_FALSE(late->Create("Late", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value)
        << "nothing could run, so nothing was built";
}

TEST_F(DeferredRenderTest, StoppingJoinsTheRenderThread) {
    uint64_t tid = 0;
    ASSERT_TRUE(m_context->ExecuteAndWait([&](DeferredRenderContext_OGL&) { tid = GetCurrentThreadId(); }).value);
    // Linux lists each live thread of the process under this directory by its kernel id, so a
    // thread with id 4321 appears as /proc/self/task/4321.
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    struct stat st;
    // The entry must be seen to exist first, or its absence later would prove nothing.
    ASSERT_EQ(stat(task.c_str(), &st), 0);
    m_context->StopRenderThread();
    EXPECT_FALSE(m_context->HasRenderThread());
    // The join returns once the kernel has cleared the thread's id; its /proc entry is reaped
    // a moment later, so wait (bounded) for it to go.
    bool gone = false;
    // Up to 2000 tries with 1 ms between them give the entry at least two seconds to go.
    for (int i = 0; i < 2000 && !gone; ++i) {
        gone = stat(task.c_str(), &st) != 0;
        if (!gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_TRUE(gone) << "the render thread still exists";
    // With no thread to run it, a job must be refused at once instead of blocking the caller for
    // ever.
    EXPECT_FALSE(m_context->ExecuteAndWait([](DeferredRenderContext_OGL&) {}).value);
}

TEST_F(DeferredRenderTest, ObjectDestroyedOffTheRenderThreadIsSkippedForThreeFrameStarts) {
    // Frame N: a state change naming a block that is destroyed before the frame is replayed.
    auto* block = new DepthStencilState();
    block->m_desc.m_depthFunc = GL_GREATER;
    // After the delete this pointer serves only as the address to look up; the test never reads
    // through it.
    const RenderResource* header = block;
    // Each entry starts as the opposite of what is expected, so a callable that never ran fails
    // the test.
    bool alive[3] = {true, true, false};
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->SetDepthStencilState(block);
    m_context->Run([&](DeferredRenderContext_OGL& c) { alive[0] = c.IsResourceAlive(header); });
    // Destroying the block on this thread marks its address, while the recorded state change still
    // names it.
    delete block;
    EXPECT_TRUE(m_context->IsMarkedDestroyed(header));
    m_context->EndFrame();
    // Frame 0's start is replayed after the delete and counts as the first after the mark. Those
    // of frames 1 and 2 are the second and third, so frame 1 still finds the mark and frame 2 does
    // not.
    for (int f = 1; f < 3; ++f) {
        ASSERT_TRUE(m_context->BeginFrame());
        m_context->Run([&, f](DeferredRenderContext_OGL& c) { alive[f] = c.IsResourceAlive(header); });
        m_context->EndFrame();
    }
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_FALSE(alive[0]);
    EXPECT_FALSE(alive[1]);
    EXPECT_TRUE(alive[2]) << "the third frame start after the mark erases it";
    EXPECT_FALSE(m_context->IsMarkedDestroyed(header));
    // The skipped command left GL's depth function alone.
    GLint func = 0;
    ASSERT_TRUE(m_context->ExecuteAndWait([&](DeferredRenderContext_OGL&) { gl.GetIntegerv(GL_DEPTH_FUNC, &func); })
                    .value);
    // GL_LESS is GL's initial depth function; GL_GREATER here would mean that the command ran with
    // the deleted block.
    EXPECT_EQ(func, GL_LESS);
}

TEST_F(DeferredRenderTest, ObjectTheFrameKeepsAliveCountsAsAlive) {
    // Never given any storage, since the test needs only its address and its shared ownership.
    RenderTargetHandle target = MakeSharedRenderTarget();
    const RenderResource* header = target.get();
    bool alive = false;
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->SetRenderTarget(target.get());  // keeps it for the frame
    // Marked by hand while the object still exists. The frame's own reference must outweigh the
    // mark, or commands naming a living object would be skipped.
    m_context->MarkResourceDestroyed(header);
    m_context->Run([&](DeferredRenderContext_OGL& c) { alive = c.IsResourceAlive(header); });
    m_context->SetRenderTarget(nullptr);
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_TRUE(alive);
    // The object was not really destroyed, so the mark is taken back.
    m_context->ClearResourceDestroyed(header);
}

TEST_F(DeferredRenderTest, CommandsOfAnOlderGenerationAreSkipped) {
    std::atomic<bool> ran{false};
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->Run([&](DeferredRenderContext_OGL&) { ran = true; });
    // A device reset raises the generation on the render thread before the replay.
    ASSERT_TRUE(m_context->ExecuteAndWait([](DeferredRenderContext_OGL& c) {
        c.Immediate().ReleaseDeviceObjects();
        c.Immediate().CreateDeviceObjects();
    }).value);
    m_context->EndFrame();
    // Only the stale commands are skipped: the frame itself still completes, and later frames open
    // and close as usual.
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace mrv
