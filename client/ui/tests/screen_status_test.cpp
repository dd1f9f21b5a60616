// The status lines the frame keeps: ranks between the progress writers and the loading text,
// their percentages, the one shader reload after the world preload, the loading message's end,
// and the frame's cursor choice.
#include <gtest/gtest.h>

#include <string>

#include "client/ui/InterfaceManager.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/components/Components.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

class ScreenStatus : public ::testing::Test {
protected:
    ScreenStatus()
    {
        screen.FrameServices().interfaces = &manager;
        screen.FrameServices().reloadShaders = [this] { ++reloads; };
    }
    InterfaceManager manager;
    ScreenRenderer screen{nullptr, nullptr, nullptr, nullptr, nullptr};
    int reloads = 0;
};

TEST_F(ScreenStatus, ProgressLinesShowTheirPercentagesOneFrameAtATime)
{
    struct Case {
        const char* what;
        FrameProgress progress;
        const char* text;
        int32_t kind;
    };
    FrameProgress autoTwoQueued;
    autoTwoQueued.autoSetupRunning = true, autoTwoQueued.autoSetupTests = 5, autoTwoQueued.autoSetupQueued = 2;
    FrameProgress autoAllQueued = autoTwoQueued;
    autoAllQueued.autoSetupQueued = 5;
    FrameProgress shaders;
    shaders.shaderPreloadOn = true, shaders.shaderPreloadIndex = 3, shaders.shaderPreloadCount = 8;
    FrameProgress world;
    world.worldPreloadActive = true, world.worldLoadedPercent = 42;
    FrameProgress icons;
    icons.iconPreloadActive = true, icons.iconPreloadPercent = 7;
    FrameProgress worldAndAuto = world;
    worldAndAuto.autoSetupRunning = true, worldAndAuto.autoSetupTests = 0;
    for (const Case& c : {Case{"auto-configuration, 2 of 5 queued", autoTwoQueued, "Running Auto-Configuration...40%", 6},
                          Case{"auto-configuration, all 5 queued", autoAllQueued, "Running Auto-Configuration...100%", 6},
                          Case{"shader preload 3 of 8", shaders, "Pre-loading shaders...37%", 20},
                          Case{"world preload", world, "Pre-loading world... 42%", 15},
                          Case{"icon preload", icons, "Pre-loading inventory icons...7%", 16},
                          Case{"auto-configuration outranks the world", worldAndAuto,
                               "Running Auto-Configuration...100%", 6},
                          Case{"nothing running", FrameProgress{}, "", -1}}) {
        screen.UpdateProgressMessages(FrameProgress{});
        screen.UpdateProgressMessages(c.progress);
        EXPECT_EQ(screen.StatusText(), c.text) << c.what;
        EXPECT_EQ(screen.StatusKind(), c.kind) << c.what;
    }
}

TEST_F(ScreenStatus, TheLoadingTextOutranksEveryProgressLine)
{
    screen.OnMainStateChange(10, 30);
    ASSERT_EQ(screen.StatusKind(), 5);
    FrameProgress all;
    all.worldPreloadActive = true, all.iconPreloadActive = true, all.shaderPreloadOn = true;
    all.shaderPreloadCount = 4, all.autoSetupRunning = true, all.autoSetupTests = 3;
    screen.UpdateProgressMessages(all);
    EXPECT_EQ(screen.StatusText(), "Loading - please wait.");
    screen.UpdateProgressMessages(FrameProgress{});
    EXPECT_EQ(screen.StatusKind(), 5) << "no progress writer drops the loading text";
}

TEST_F(ScreenStatus, TheWorldPreloadsEndReloadsTheShadersOnceEvenWhenHidden)
{
    FrameProgress hidden;
    hidden.worldPreloadActive = true, hidden.autoSetupRunning = true, hidden.autoSetupTests = 2;
    screen.UpdateProgressMessages(hidden);
    screen.UpdateProgressMessages(hidden);
    EXPECT_EQ(screen.StatusKind(), 6);
    EXPECT_EQ(reloads, 0);
    screen.UpdateProgressMessages(FrameProgress{});
    screen.UpdateProgressMessages(FrameProgress{});
    EXPECT_EQ(reloads, 1);
}

TEST_F(ScreenStatus, WithoutAWorldViewComponentTheLoadingTextGoesWithTheReadySignal)
{
    screen.OnMainStateChange(20, 30);
    FrameProgress busy;
    busy.worldAreaReady = false, busy.scriptsIdle = false;
    screen.CheckLoadingMessage(busy);
    EXPECT_TRUE(screen.m_loadingMessageShown) << "no ready signal yet";
    screen.m_worldReadySignal = true;
    screen.CheckLoadingMessage(busy);
    EXPECT_FALSE(screen.m_loadingMessageShown);
    EXPECT_EQ(screen.StatusKind(), -1);
    EXPECT_EQ(screen.StatusText(), "");
}

// With a world-view component the loading text waits for the area, the scripts and the latch
// (each case one of them missing, or none); a wait that never ends is cut off by the frame clock's
// limit after the ready signal, since the world view cannot draw, and so clear its region flag,
// while the text is up.
TEST_F(ScreenStatus, WithAWorldViewTheLoadingTextWaitsForTheAreaAndScriptsButNotForEver)
{
    struct Case {
        const char* what;
        bool area, idle, latch;
        bool endsAtOnce;
    };
    manager.SetWorldViewComponent(std::make_shared<TextComponent>(nullptr, 0));
    constexpr uint64_t kLimit = ScreenRenderer::kLoadingWaitLimitMs;
    for (const Case& c : {Case{"all ready", true, true, true, true}, Case{"area loading", false, true, true, false},
                          Case{"scripts busy", true, false, true, false}, Case{"view not wanted", true, true, false, false},
                          Case{"nothing ready", false, false, false, false}}) {
        SCOPED_TRACE(c.what);
        FrameClock::UpdateAt(50000ull * 1000000ull);
        screen.OnMainStateChange(10, 30);
        manager.SetWorldViewWantedLatch(c.latch);
        FrameProgress progress;
        progress.worldAreaReady = c.area, progress.scriptsIdle = c.idle;
        screen.CheckLoadingMessage(progress);
        EXPECT_TRUE(screen.m_loadingMessageShown) << "no ready signal yet";
        // The signal comes 3 s later; the wait counts from there.
        FrameClock::UpdateAt(53000ull * 1000000ull);
        screen.m_worldReadySignal = true;
        screen.CheckLoadingMessage(progress);
        EXPECT_EQ(screen.m_loadingMessageShown, !c.endsAtOnce);
        if (c.endsAtOnce) continue;
        FrameClock::UpdateAt((53000ull + kLimit - 1) * 1000000ull);
        screen.CheckLoadingMessage(progress);
        EXPECT_TRUE(screen.m_loadingMessageShown) << "still inside the limit";
        EXPECT_EQ(screen.StatusText(), "Loading - please wait.");
        FrameClock::UpdateAt((53000ull + kLimit) * 1000000ull);
        screen.CheckLoadingMessage(progress);
        EXPECT_FALSE(screen.m_loadingMessageShown) << "the limit reached";
        EXPECT_EQ(screen.StatusKind(), -1);
    }
    FrameClock::Reset();
}

// The live client's signal: the world-ready message as the world-loading module keeps it. Only
// the message after entering the world ends the loading text; entering again waits for the next.
TEST_F(ScreenStatus, TheWorldReadyServiceSetsTheSignalThatEndsTheLoadingText)
{
    bool ready = false;
    screen.FrameServices().worldReady = [&] { return ready; };
    screen.OnMainStateChange(10, 30);
    screen.CheckLoadingMessage(FrameProgress{});
    EXPECT_TRUE(screen.m_loadingMessageShown) << "before the message";
    EXPECT_FALSE(screen.m_worldReadySignal);
    ready = true;
    screen.CheckLoadingMessage(FrameProgress{});
    EXPECT_FALSE(screen.m_loadingMessageShown);
    EXPECT_EQ(screen.StatusKind(), -1);
    // Back to the login screen and in again: the state change clears the signal, and the
    // module's flag with it.
    screen.OnMainStateChange(30, 10);
    ready = false;
    screen.OnMainStateChange(10, 30);
    screen.CheckLoadingMessage(FrameProgress{});
    EXPECT_TRUE(screen.m_loadingMessageShown);
    EXPECT_FALSE(screen.m_worldReadySignal);
    EXPECT_EQ(screen.StatusText(), "Loading - please wait.");
}

TEST(ScreenCursor, TheMenuThenTargetModeThenTheDefaultAndNoneWithoutCustomCursors)
{
    struct Case {
        int32_t menu, target, fallback;
        bool console, custom;
        int32_t want;
    };
    for (const Case& c : {Case{4, 7, 9, false, true, 4}, Case{-1, 7, 9, false, true, 7}, Case{-1, -1, 9, false, true, 9},
                          Case{4, 7, 9, true, true, 9}, Case{-1, 7, 9, true, true, 9}, Case{4, 7, 9, false, false, -1},
                          Case{-1, -1, -1, false, true, -1}}) {
        EXPECT_EQ(ScreenRenderer::ChooseCursor(c.menu, c.target, c.fallback, c.console, c.custom), c.want)
            << c.menu << " " << c.target << " " << c.console << " " << c.custom;
    }
}

TEST(ScreenNames, TheInterfaceTextureIsNamedByItsSizeWithoutSeparator)
{
    EXPECT_EQ(ScreenRenderer::InterfaceTargetName(1280, 720), "Interface_1280720");
    EXPECT_EQ(ScreenRenderer::InterfaceTargetName(640, 360), "Interface_640360");
}

}  // namespace
}  // namespace mrv
