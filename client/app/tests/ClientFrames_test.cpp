// The client application in this process on the real render device: initialisation makes the
// window and contexts, frames tick and render, a requested device reset runs from the frame
// loop and rendering goes on after it, and shutdown releases the device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/app/ClientApp.h"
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

}  // namespace
}  // namespace mrv
