// The client application in this process on the real render device: initialisation makes the
// window and contexts, frames tick and render, a requested device reset runs from the frame
// loop and rendering goes on after it, and shutdown releases the device. Clicks under a design
// viewport are mapped on the device's render size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/input/MouseCapture.h"
#include "app/tests/GuiTestSupport.h"
#include "app/window/RenderDeviceHooks.h"
#include "app/window/Window.h"
#include "client/app/ClientApp.h"
#include "client/app/GraphicsDevice_OGL.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "core/thread/Thread.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::Watchdog;

TEST(ClientFrames, RunsFramesAndAResetRequestedByTheFrameLoop) {
    std::string error;
    ASSERT_TRUE(platform::InitVideo(&error)) << error;
    SetMainThread(true);
    Watchdog watchdog(50, "the client's frames");
    ::setenv("MRV_KEY_FILE", MRV_CLIENT_KEYS_DIR "/keys", 1);
    auto app = std::make_unique<ClientApp>();
    app->SetRunning(true);
    SystemInitParams params;
    params.width = 640;
    params.height = 360;
    ASSERT_TRUE(app->Initialise(params));
    ASSERT_NE(app->GetWindow(), nullptr);
    RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->GetMainContext(), nullptr);
    EXPECT_FALSE(app->GetMachineInfo().rendererName.empty());

    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            app->RunFrame(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    frames(10);
    EXPECT_GE(app->RenderCount(), 9u);
    const uint64_t generation = device->GetMainContext()->GetGeneration();
    const uint64_t replayed = device->GetMainContext()->GetReplayedFrames();
    app->m_deviceResetPending = true;
    frames(1);
    EXPECT_FALSE(app->m_deviceResetPending);
    EXPECT_GT(device->GetMainContext()->GetGeneration(), generation);
    EXPECT_FALSE(device->GetMainContext()->Immediate().IsLost());
    const uint64_t rendered = app->RenderCount();
    frames(10);
    EXPECT_GE(app->RenderCount(), rendered + 9);
    EXPECT_GT(device->GetMainContext()->GetReplayedFrames(), replayed + 5);

    app->Shutdown();
    EXPECT_EQ(GetRenderDevice(), nullptr);
    app->DestroyWindow();
    app.reset();
}

// The client's window and device at 1600 x 900 and a design viewport of 800 x 600: the mouse
// capture on the client's base layer maps clicks letter-boxed on the main context's render size.
// By hand: shown width min(1600, 800 / 600 * 900) = 1200, shown height 900, so
// x = originX + (px - 200) / 1200 * 800 and y = originY + py / 900 * 600. Once with the main
// context on its render thread, once on the frame thread.
void ClickUnderADesignViewport(bool deferred) {
    GraphicsDeviceOptions options;
    options.deferred = deferred;
    auto app = std::make_unique<ClientApp>(options);
    app->SetRunning(true);
    SystemInitParams params;
    params.width = 1600;
    params.height = 900;
    ASSERT_TRUE(app->Initialise(params));
    ASSERT_NE(app->GetWindow(), nullptr);
    ASSERT_NE(GetRenderDevice()->GetMainContext(), nullptr);
    EXPECT_EQ(GetRenderDevice()->GetMainContext()->Defers(), deferred);
    int32_t width = 0, height = 0;
    GetMainRenderSize(width, height);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 900);

    ASSERT_TRUE(app->RegisterStartupListeners());
    UiScaleState& scale = app->GetUiScaler();
    scale.renderToUiFactor = 1.0f;
    scale.designWidth = 800;
    scale.designHeight = 600;
    auto mouse = std::make_unique<MouseCapture>(app->GetInputLayer(), scale);
    const std::string title = "mrv design clicks " + std::to_string(::getpid());
    app->GetWindow()->SetTitle(title);
    const std::string xid = test::FindXWindow(title);
    ASSERT_FALSE(xid.empty());

    struct Case {
        int px, py;
        int32_t originX;
        float x, y;
    };
    const Case cases[] = {
        {200, 0, 0, 0.0f, 0.0f},
        {1400, 899, 0, 800.0f, 599.3333f},
        {800, 450, 0, 400.0f, 300.0f},
        {500, 300, 0, 200.0f, 200.0f},
        {200, 0, 10, 10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py) + " origin " + std::to_string(c.originX));
        scale.designOriginX = c.originX;
        ASSERT_TRUE(test::RunOk({"xdotool", "mousemove", "--window", xid, std::to_string(c.px), std::to_string(c.py),
                                 "click", "1"}));
        MouseEvent press;
        ASSERT_TRUE(test::PumpUntil([&] { return mouse->PeekPress(press); }, 5000));
        mouse->PopPress();
        EXPECT_EQ(press.rawX, float(c.px));
        EXPECT_EQ(press.rawY, float(c.py));
        EXPECT_NEAR(press.x, c.x, 1e-3);
        EXPECT_NEAR(press.y, c.y, 1e-3);
    }

    mouse.reset();
    app->Shutdown();
    GetMainRenderSize(width, height);
    EXPECT_EQ(width, 0) << "no hooks once the device is gone";
    app->DestroyWindow();
    app.reset();
}

TEST(ClientFrames, ClicksUnderADesignViewportMapOnTheRenderSize) {
    std::string error;
    ASSERT_TRUE(platform::InitVideo(&error)) << error;
    SetMainThread(true);
    Watchdog watchdog(90, "clicks under a design viewport");
    ::setenv("MRV_KEY_FILE", MRV_CLIENT_KEYS_DIR "/keys", 1);
    for (const bool deferred : {true, false}) {
        SCOPED_TRACE(deferred ? "deferred" : "immediate");
        ClickUnderADesignViewport(deferred);
    }
}

}  // namespace
}  // namespace mrv
