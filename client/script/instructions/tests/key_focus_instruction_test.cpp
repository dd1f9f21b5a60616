// Opcode 142 follows the game window's key status: a real window and view under the test display
// and its window manager, the focus moved by xdotool to a second window and back. Opcode 1035
// reads the clipboard through the client's own script client while the window has the focus:
// on the game thread it answers without waiting for the OS main thread or the clipboard's owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/GraphicsApp.h"
#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "client/app/ClientScriptClient.h"
#include "client/script/instructions/tests/CameraRun.h"
#include "core/thread/Thread.h"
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

// The window focus and the clipboard as the client application's own script client reads them.
class ClipboardRun final : public test::InstructionRun {
public:
    ClipboardRun() : real(MakeClientScriptClient(*app)) {}
    bool WindowFocused() override { return real->WindowFocused(); }
    std::string ClipboardText() override { return real->ClipboardText(); }
    std::unique_ptr<ScriptClient> real;
};

// xclip serving text as the clipboard's owner, in the foreground so it can be stopped.
class ClipboardOwner {
public:
    explicit ClipboardOwner(const std::string& text)
    {
        int in[2];
        if (pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"xclip", "-selection", "clipboard", "-i", "-quiet", nullptr};
        if (posix_spawnp(&m_pid, "xclip", &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        (void)!write(in[1], text.data(), text.size());
        close(in[1]);
    }
    ~ClipboardOwner()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGCONT);
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    bool Started() const { return m_pid > 0; }
    void Stop() { kill(m_pid, SIGSTOP); }

private:
    pid_t m_pid = -1;
};

// The focus taken away by a second window and given back: the window gains it again.
void RefocusWindow(GraphicsApp& app, const std::string& xid)
{
    std::string error;
    platform::NativeWindowDesc desc;
    desc.title = "mrv clipboard thief";
    desc.width = 200;
    desc.height = 100;
    std::unique_ptr<platform::NativeWindow> thief = platform::NativeWindow::Create(desc, &error);
    ASSERT_NE(thief, nullptr) << error;
    const std::string thiefId = test::FindXWindow(desc.title);
    ASSERT_FALSE(thiefId.empty());
    ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", thiefId}));
    ASSERT_TRUE(test::PumpUntil([&] { return !app.GetView()->IsFocused(); }, 10000));
    ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
    ASSERT_TRUE(test::PumpUntil([&] { return app.GetView()->IsFocused(); }, 10000));
}

// Text copied in another program before the window gains the focus is what op 1035 reads on the
// game thread: while the OS main thread is busy elsewhere, and while the owner does not answer.
TEST(ClipboardInstruction, TheGameThreadReadsTheClipboardWithoutWaitingForItsOwner)
{
    std::string error;
    ASSERT_TRUE(platform::InitVideo(&error)) << error;
    ClipboardRun run;
    SystemInitParams params;
    params.width = 320;
    params.height = 200;
    run.app->CreateWindow(params);
    ASSERT_NE(run.app->GetView(), nullptr);
    const std::string title = "mrv clipboard " + std::to_string(::getpid());
    run.app->GetWindow()->SetTitle(title);
    const std::string xid = test::FindXWindow(title);
    ASSERT_FALSE(xid.empty());

    ClipboardOwner owner("copied elsewhere");
    ASSERT_TRUE(owner.Started());
    ASSERT_TRUE(test::PumpUntil(
        [] { return test::RunTool({"xclip", "-selection", "clipboard", "-o"}).out == "copied elsewhere"; }, 5000));
    RefocusWindow(*run.app, xid);

    struct Case {
        const char* what;
        bool ownerStopped;
        bool osMainThreadPumps;
    };
    const Case cases[] = {{"the OS main thread busy", false, false}, {"the owner stopped", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ownerStopped) owner.Stop();
        // The game thread takes the main identity, as the display link's does.
        std::packaged_task<test::InstructionResult()> op([&] {
            SetMainThread(true);
            return run.Run("op 1035\nreturn\n");
        });
        std::future<test::InstructionResult> result = op.get_future();
        std::thread game(std::move(op));
        bool answered = false;
        if (c.osMainThreadPumps) {
            answered = test::PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                       5000);
        } else {
            answered = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        }
        EXPECT_TRUE(answered) << "the game thread waited";
        // A waiting game thread is let go before it is joined.
        test::PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
        game.join();
        SetMainThread(true);
        EXPECT_EQ(result.get().strings, (std::vector<std::string>{"copied elsewhere"}));
    }
    run.app->DestroyWindow();
}

}  // namespace
}  // namespace mrv
