// Opcode 142 follows the game window's key status: a real window and view under the test display
// and its window manager, the focus moved by xdotool to a second window and back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/GraphicsApp.h"
#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "client/script/instructions/tests/CameraRun.h"
#include "platform/Video.h"

namespace mrv {
namespace {

class WindowApp final : public GraphicsApp {
public:
    WindowApp() : GraphicsApp(std::make_unique<test::NullDevice>(true)) {}
    void Tick(bool) override {}
    void Render(float, float) override {}
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
};

class WindowRun final : public test::CameraRun {
public:
    OpenGLView* View() override { return view; }
    OpenGLView* view = nullptr;
};

TEST(KeyFocusInstruction, FollowsTheWindowsKeyStatus)
{
    std::string error;
    ASSERT_TRUE(platform::InitVideo(&error)) << error;
    WindowRun run;
    EXPECT_EQ(run.Run("op 142\nreturn\n").ints, (std::vector<int32_t>{0}));  // no view
    WindowApp app;
    SystemInitParams params;
    params.width = 320;
    params.height = 200;
    app.CreateWindow(params);
    ASSERT_NE(app.GetView(), nullptr);
    run.view = app.GetView().get();
    // A view starts with the key focus.
    EXPECT_EQ(run.Run("op 142\nreturn\n").ints, (std::vector<int32_t>{1}));

    app.GetWindow()->SetTitle("mrv key focus");
    const std::string xid = test::FindXWindow("mrv key focus");
    ASSERT_FALSE(xid.empty());
    ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
    ASSERT_TRUE(test::PumpUntil([&] { return app.GetView()->IsFocused(); }, 10000));
    platform::NativeWindowDesc desc;
    desc.title = "mrv key focus thief";
    desc.width = 200;
    desc.height = 100;
    std::unique_ptr<platform::NativeWindow> thief = platform::NativeWindow::Create(desc, &error);
    ASSERT_NE(thief, nullptr) << error;
    const std::string thiefId = test::FindXWindow("mrv key focus thief");
    ASSERT_FALSE(thiefId.empty());
    ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", thiefId}));
    ASSERT_TRUE(test::PumpUntil([&] { return !app.GetView()->IsFocused(); }, 10000));
    EXPECT_EQ(run.Run("op 142\nreturn\n").ints, (std::vector<int32_t>{0}));
    ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
    ASSERT_TRUE(test::PumpUntil([&] { return app.GetView()->IsFocused(); }, 10000));
    EXPECT_EQ(run.Run("op 142\nreturn\n").ints, (std::vector<int32_t>{1}));
    thief.reset();
    run.view = nullptr;
    app.DestroyWindow();
}

}  // namespace
}  // namespace mrv
