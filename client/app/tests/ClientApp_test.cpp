// The client application's own behaviour without a display: caps from preferences, postponed
// stops, the auxiliary record and the process error reporter.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/GraphicsDevice_OGL.h"
#include "core/assert/Assert.h"
#include "core/crash/CrashException.h"
#include "core/crash/ErrorReporter.h"
#include "core/system/SystemInfo.h"
#include "heap/AllocatorStack.h"
#include "core/thread/Thread.h"
#include <thread>

namespace mrv {
namespace {

using test::NullDevice;

// Builds the application around an injected NullDevice, so the tests that use it need no display.
// The caller owns the application and ends its life by letting the pointer go.
std::unique_ptr<ClientApp> MakeApp() { return std::make_unique<ClientApp>(std::make_unique<NullDevice>()); }

TEST(ClientApp, CapsAreWrittenFromPreferencesEveryTick) {
    // Each row is a preference and the cap a tick must write for it. The rows sit on both sides of
    // the limit: 299 passes through unchanged, while 300 and 1000 become 0, the same cap that a
    // preference of 0 gives.
    struct Case {
        uint32_t preference, cap;
    } cases[] = {{0, 0}, {30, 30}, {60, 60}, {299, 299}, {300, 0}, {1000, 0}};
    auto app = MakeApp();
    for (const Case& c : cases) {
        app->SetFpsPreferences(c.preference, c.preference);
        // 12345 is no expected cap, so the row fails if Tick leaves either field alone. Setting it
        // after SetFpsPreferences also shows that the tick does the writing, not the setter.
        app->m_foregroundFpsCap = app->m_backgroundFpsCap = 12345;
        app->Tick(true);
        EXPECT_EQ(app->m_foregroundFpsCap, c.cap) << c.preference;
        EXPECT_EQ(app->m_backgroundFpsCap, c.cap) << c.preference;
    }
    // Two different preferences show that the caps are not mixed up: 300 turns into 0 for the
    // foreground and 20 goes to the background. Tick(false) still writes both fields.
    app->SetFpsPreferences(300, 20);
    app->Tick(false);
    EXPECT_EQ(app->m_foregroundFpsCap, 0u);
    EXPECT_EQ(app->m_backgroundFpsCap, 20u);
}

TEST(ClientApp, StopIsPostponedWhileTheArchiveCacheIsBusy) {
    auto app = MakeApp();
    app->SetRunning(true);
    bool busy = true;
    // The predicate captures busy by reference, so the test changes its answer later without
    // installing another one.
    app->SetArchiveCacheBusyPredicate([&] { return busy; });
    // With the predicate answering true, the stop is only remembered: the application still counts
    // as running and reports the stop as postponed.
    app->SetRunning(false);
    EXPECT_TRUE(app->IsRunning());
    EXPECT_TRUE(app->IsStopPostponed());
    app->Tick(true);
    EXPECT_TRUE(app->IsRunning());
    busy = false;
    // The first tick that finds the cache idle carries out the remembered stop; no second
    // SetRunning(false) is needed.
    app->Tick(true);
    EXPECT_FALSE(app->IsRunning());
}

TEST(ClientApp, CloseRequestWithoutALauncherStops) {
    SetMainThread(true);
    auto app = MakeApp();
    app->SetRunning(true);
    EXPECT_FALSE(app->OnCloseRequest());  // nobody was asked: the window may close
    EXPECT_FALSE(app->IsRunning());
}

TEST(ClientApp, IsTheProcessErrorReporter) {
    auto app = MakeApp();
    // The cast yields the address of the IErrorReporter base within the application, which need
    // not equal the address of the whole object.
    EXPECT_EQ(GetErrorReporter(), static_cast<IErrorReporter*>(app.get()));
    // Before the error reporter exists the text still reaches standard error.
    testing::internal::CaptureStderr();
    app->ReportErrorObject(std::runtime_error("disk on fire"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("disk on fire"), std::string::npos);
    // Destroying the application must also take it out of the reporter slot, or the process would
    // keep a pointer to a dead object.
    app.reset();
    EXPECT_EQ(GetErrorReporter(), nullptr);
}

// Hands every allocation down, failing the first one of a given size.
class FailOneSize final : public IAllocator {
public:
    // The allocator below is looked up here, so the object must be built before it is pushed. In
    // PushAllocator(new FailOneSize(n)) the argument is evaluated first, so m_next is the former
    // top; built after a push of itself it would forward to itself.
    explicit FailOneSize(size_t size) : m_size(size), m_next(GetAllocatorStack()->TopAllocator()) {}
    void* Alloc(size_t size) override { return Fails(size) ? nullptr : m_next->Alloc(size); }
    // Shares the one failure with the plain Alloc: whichever of the two first asks for the size
    // uses it up.
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override {
        return Fails(size) ? nullptr : m_next->AllocAligned(size, tag, alignment, flags);
    }
    // Blocks handed out here come from m_next, so they go back to it unchanged.
    void Free(void* p) override { m_next->Free(p); }
    void Free(void* p, uint32_t flags) override { m_next->Free(p, flags); }
    void CaptureCallStack(void** frames, uint32_t skip) override { m_next->CaptureCallStack(frames, skip); }

private:
    // Answers true once, for the first request of exactly m_size bytes, and false from then on.
    // With m_size 64 a request for 65 passes, and so does the second request for 64, so the error
    // path can still allocate afterwards.
    bool Fails(size_t size) {
        if (size != m_size || m_failed) return false;
        m_failed = true;
        return true;
    }
    size_t m_size;
    IAllocator* m_next;
    bool m_failed = false;
};

// Writes the report's headline, as a reporter of the process before the client's would.
class HeadlineReporter final : public IErrorReporter {
public:
    void ReportError(const CrashException& exception) override {
        std::fprintf(stderr, "reported: %s\n", exception.Message());
        // The process ends by abort soon after, which need not flush stdio, and the death test
        // matches on this text.
        std::fflush(stderr);
    }
    // Stays silent so that only a report through ReportError can produce the "reported:" line the
    // test looks for.
    void ReportErrorObject(const std::exception&) override {}
};

// An allocation that fails while the application's bases are still being built (the process
// record the graphics application makes) reaches the reporter the process had, not the
// unfinished application.
TEST(ClientAppDeathTest, AFailureWhileTheBasesAreBuiltReachesTheEarlierReporter) {
    if (GetAllocatorStack() == nullptr) GTEST_SKIP() << "built without the allocator stack";
    // The block runs in a child process, so the replaced reporter, the reset g_systemInfo and the
    // pushed allocator do not reach other tests. Resetting g_systemInfo makes the construction
    // allocate a SystemInfo again, which is the size set to fail. Should the construction succeed,
    // _Exit(0) ends the child without SIGABRT and the expectation fails.
    EXPECT_EXIT(
        {
            static HeadlineReporter reporter;
            static LoggerAssertionPresenter presenter(nullptr);
            ScopedAssertionPresenter scope(&presenter);
            SetErrorReporter(&reporter);
            g_systemInfo.reset();
            // Memory as it comes fresh from the system.
            void* memory = std::calloc(1, sizeof(ClientApp));
            GetAllocatorStack()->PushAllocator(new FailOneSize(sizeof(SystemInfo)));
            GraphicsDeviceOptions options;
            options.deferred = false;
            new (memory) ClientApp(options);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "reported: .*Failed to allocate [0-9]+ bytes with alignment 16");
}

TEST(ClientApp, AuxDataIsMadeZeroedAndReleasedInOrder) {
    ClientAuxData* data = ClientAuxData::Create();
    EXPECT_FALSE(data->flag);
    EXPECT_EQ(data->callable, nullptr);
    EXPECT_EQ(data->bufferB, nullptr);
    int calls = 0;
    data->SetCallable([&] { ++calls; });
    data->SetText("one");
    data->SetTexts("two", "three");
    data->SetBuffers(64, 128);
    (*data->callable)();
    // Exactly one call, the one made through the stored callable: SetCallable itself must not
    // invoke it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(data->texts->second, "three");
    // Index 127 is the last of the 128 requested for the second buffer, so this checks the far end
    // of the zeroed range.
    EXPECT_EQ(data->bufferB[127], 0);
    // The platform's session ticket for the social login: none as created, then filled.
    EXPECT_EQ(data->platformAppId, 0);
    EXPECT_EQ(data->sessionTicket, nullptr);
    data->platformAppId = 480;
    data->SetSessionTicket("ticket-1", 2);
    // A second ticket replaces both text and state of the first, which leaves "ticket-2" with 1.
    data->SetSessionTicket("ticket-2", 1);
    EXPECT_EQ(data->sessionTicket->ticket, "ticket-2");
    EXPECT_EQ(data->sessionTicket->state, 1);
    ClientAuxData::Release(data);
    // Releasing null must be harmless, so callers need no check of their own.
    ClientAuxData::Release(nullptr);
}

}  // namespace
}  // namespace mrv

#include "hal/render/OGL/device/DeviceQueries_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

TEST(DeviceQueries, SampleCountAndPreferredFormat) {
    // A device object with its capability fields filled in by hand; the queries below read those
    // fields.
    RenderDevice_OGL device;
    device.m_hasMultisampleTextures = true;
    device.m_maxColourTextureSamples = 8;
    device.m_maxDepthTextureSamples = 4;
    struct Case {
        int32_t request, answer;
    } cases[] = {{1, 1}, {4, 4}, {6, 4}, {16, 4}};
    for (const Case& c : cases) {
        int32_t samples = c.request;
        // The clamped count comes back twice, as the result and through the samples argument, and
        // both must agree.
        EXPECT_EQ(ClampSampleCount(device, samples), c.answer);
        EXPECT_EQ(samples, c.answer);
    }
    // Without multisample textures the answer is 1, although the limits of 8 and 4 are still set.
    device.m_hasMultisampleTextures = false;
    int32_t samples = 8;
    EXPECT_EQ(ClampSampleCount(device, samples), 1);

    // 16 is the fallback while none of the three formats is marked renderable. The flags are then
    // added without clearing the earlier ones, so each step also proves precedence: 3 wins over 1,
    // and 6 over both.
    EXPECT_EQ(GetPreferredTargetFormat(device), 16u);
    device.m_renderableFormat1 = true;
    EXPECT_EQ(GetPreferredTargetFormat(device), 1u);
    device.m_renderableFormat3 = true;
    EXPECT_EQ(GetPreferredTargetFormat(device), 3u);
    device.m_renderableFormat6 = true;
    EXPECT_EQ(GetPreferredTargetFormat(device), 6u);
}

}  // namespace
}  // namespace mrv
