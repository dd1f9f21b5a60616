// The interface manager and the window's layout notification on a real window: a resize the X
// server makes marks the next update to lay everything out again, and a manager that is gone is
// never reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/GraphicsApp.h"
#include "app/input/Input.h"
#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/tests/WindowTestApp.h"

namespace mrv {
namespace {

using WindowApp = test::WindowTestApp;

class WindowHost final : public IInterfaceHost {
public:
    explicit WindowHost(GraphicsApp& app) : m_app(app) {}
    Window* LayoutWindow() const override { return m_app.GetWindow(); }

private:
    GraphicsApp& m_app;
};

class WindowLayout : public test::VideoSuite {
protected:
    void SetUp() override
    {
        WindowInitParams params;
        params.width = 320;
        params.height = 240;
        params.title = "mrv layout " + std::to_string(::getpid());
        app.SetWindow(std::make_unique<Window>(&app, params));
        ASSERT_TRUE(app.GetWindow()->IsCreated());
        xid = test::FindXWindow(params.title);
        ASSERT_FALSE(xid.empty());
        test::PumpFor(100);
    }
    void TearDown() override
    {
        app.SetWindow(nullptr);
        test::PumpFor(20);
    }
    bool ResizeTo(int width, int height)
    {
        if (!test::RunOk({"xdotool", "windowsize", xid, std::to_string(width), std::to_string(height)})) return false;
        return test::PumpUntil([&] { return app.GetWindow()->Native()->GetContentRect().width == width; }, 10000);
    }

    WindowApp app;
    WindowHost host{app};
    std::string xid;
};

TEST_F(WindowLayout, AResizeForcesTheNextLayoutAndADestroyedManagerIsNotReached)
{
    auto manager = std::make_unique<InterfaceManager>(nullptr, &host);
    EXPECT_FALSE(manager->ForceLayout());
    ASSERT_TRUE(ResizeTo(400, 300));
    EXPECT_TRUE(test::PumpUntil([&] { return manager->ForceLayout(); }, 5000));

    // The update consumes the flag; the next size change sets it again.
    manager->SetForceLayout(false);
    ASSERT_TRUE(ResizeTo(360, 260));
    EXPECT_TRUE(test::PumpUntil([&] { return manager->ForceLayout(); }, 5000));

    // Gone, it has left an empty notification behind: a resize now reaches nothing (a manager
    // that stayed installed would be written after its end, which the sanitizer builds catch).
    manager.reset();
    ASSERT_TRUE(ResizeTo(300, 220));
    test::PumpFor(100);
}

TEST_F(WindowLayout, WithoutAWindowNothingIsInstalled)
{
    app.SetWindow(nullptr);
    InterfaceManager manager(nullptr, &host);
    EXPECT_FALSE(manager.ForceLayout());
}

}  // namespace
}  // namespace mrv
