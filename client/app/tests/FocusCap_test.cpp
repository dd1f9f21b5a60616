// The frame-rate cap follows the window's key status: a real window and view under the test
// display and its window manager, focus moved by xdotool to a second window and back, the
// frame loop on an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "app/GraphicsApp.h"
#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "client/app/tests/ClientTestSupport.h"
#include "core/time/SteadyClock.h"
#include "platform/Video.h"

namespace mrv {
namespace {

std::atomic<uint64_t> g_nowNs{0};
uint64_t FakeNow() { return g_nowNs.load(); }
constexpr uint64_t kMs = 1000000;

class CapApp final : public GraphicsApp {
public:
    CapApp() : GraphicsApp(std::make_unique<test::NullDevice>(true)) {}
    void Tick(bool) override {}
    void Render(float, float) override {}
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
    void SleepForNs(uint64_t ns) override {
        sleeps.push_back(ns);
        g_nowNs += ns;
    }
    std::vector<uint64_t> sleeps;
};

TEST(FocusCap, BackgroundCapAppliesWhenTheWindowManagerMovesFocusAway) {
    std::string error;
    ASSERT_TRUE(platform::InitVideo(&error)) << error;
    g_nowNs = 1000 * 1000 * kMs;
    SetSteadyClockSource(&FakeNow);
    {
        CapApp app;
        SystemInitParams params;
        params.width = 320;
        params.height = 200;
        app.CreateWindow(params);
        ASSERT_NE(app.GetView(), nullptr);
        app.m_foregroundFpsCap = 0;
        app.m_backgroundFpsCap = 50;
        app.GetWindow()->SetTitle("mrv focus cap");
        const std::string xid = test::FindXWindow("mrv focus cap");
        ASSERT_FALSE(xid.empty());
        ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
        ASSERT_TRUE(test::PumpUntil([&] { return app.GetView()->IsFocused(); }, 10000));
        app.RunFrame(0.016f);
        g_nowNs += kMs;
        app.RunFrame(0.016f);
        EXPECT_TRUE(app.sleeps.empty());  // key window: the foreground cap (none)

        // The window manager gives the focus to another window.
        std::string error2;
        platform::NativeWindowDesc desc;
        desc.title = "mrv focus thief";
        desc.width = 200;
        desc.height = 100;
        std::unique_ptr<platform::NativeWindow> thief = platform::NativeWindow::Create(desc, &error2);
        ASSERT_NE(thief, nullptr) << error2;
        const std::string thiefId = test::FindXWindow("mrv focus thief");
        ASSERT_FALSE(thiefId.empty());
        ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", thiefId}));
        ASSERT_TRUE(test::PumpUntil([&] { return !app.GetView()->IsFocused(); }, 10000));
        g_nowNs += kMs;
        app.RunFrame(0.016f);
        ASSERT_EQ(app.sleeps.size(), 1u);
        EXPECT_EQ(app.sleeps[0], 20 * kMs - kMs);  // 50 per second once it resigned key status

        ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
        ASSERT_TRUE(test::PumpUntil([&] { return app.GetView()->IsFocused(); }, 10000));
        g_nowNs += kMs;
        app.RunFrame(0.016f);
        EXPECT_EQ(app.sleeps.size(), 1u);
        thief.reset();
        app.DestroyWindow();
    }
    SetSteadyClockSource(nullptr);
}

}  // namespace
}  // namespace mrv
