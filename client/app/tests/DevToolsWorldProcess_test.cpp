// The developer tools in the world as a user meets them: scripts/run.sh starts the client on the
// test display and the login screen takes a name and a password typed with xdotool. In the world
// the debug panels that the tools panel's load hook switches on (the Diagnostics preference) sit
// left of the debug anchor, checked in a window capture at the places diagnostics_world_expected.py
// computes. Option + grave opens the console: both keys are let go at once, before the frame that
// runs the console key's action, so their releases reach the console while it is still closed;
// the word typed next must still arrive whole: "commands" runs the command (its
// output line in the log) and no shortened "ommands" goes to the world server as a command.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One line of the "commands" command's output.
constexpr const char* kCommandsLine = "cls - Clear console";

std::string Python(const std::string& script, const std::string& args)
{
    return Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) + script + "' " + args + " 2>&1; echo status $?");
}

class DevToolsWorldProcess : public ClientProcessTest {
protected:
    // scripts/run.sh runs in a session of its own (setsid): whatever of it is left when a test
    // ends (a failed wait kills only the script) gets SIGTERM through its process group.
    void TearDown() override
    {
        if (m_group > 0) kill(-m_group, SIGTERM);
        ClientProcessTest::TearDown();
    }
    // scripts/run.sh to the login screen, then the name, Tab, the password and Return typed where
    // the focus starts (the run command's world server takes any name and password); the client's
    // window once in the world, 0 on a failure.
    unsigned long EnterWorld(Child& run)
    {
        EXPECT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + folder + "/run",
                               std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, "MRV_LOG=1"},
                              {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
        m_group = run.pid;
        if (!WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) {
            ADD_FAILURE() << "no login screen\n" << run.Output();
            return 0;
        }
        const std::string pid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
        if (pid.empty()) {
            ADD_FAILURE() << "no client process\n" << Shell("ps -ef --forest | tail -20");
            return 0;
        }
        const unsigned long window = WaitForWindow(pid_t(std::stoi(pid)), 20);
        if (window == 0) {
            ADD_FAILURE() << "no client window";
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        Keys(window, "a d a Tab s e c r e t Return");
        if (!WaitUntil([&] { return Has(run.Output(), "Main state 10 -> 30"); }, 60000)) {
            ADD_FAILURE() << "not in the world\n" << run.Output();
            return 0;
        }
        // The world's first squares and the main interface's load hooks.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return window;
    }
    void Close(Child& run, unsigned long window)
    {
        Shell("wmctrl -i -c " + std::to_string(window));
        EXPECT_EQ(run.Wait(60), 0) << run.Output();
    }
    void Activate(unsigned long window)
    {
        Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
    }
    void Keys(unsigned long window, const std::string& keys)
    {
        Activate(window);
        Shell("xdotool key --delay 80 " + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Option + grave, both let go at once (one xdotool command), then the console's report of
    // the line (bounded). In the world a frame takes longer than the press, so every release
    // reaches the client before the frame that runs the key's action.
    bool ConsoleKey(Child& run, unsigned long window, const std::string& line)
    {
        const size_t before = CountOf(run.Output(), line);
        Activate(window);
        Shell("xdotool keydown alt key grave keyup alt");
        return WaitUntil([&] { return CountOf(run.Output(), line) > before; }, 20000);
    }
    std::string GameLog() const { return ReadFile(folder + "/run/logs/gameserver.log"); }

    pid_t m_group = 0;
};

TEST_F(DevToolsWorldProcess, TheDebugPanelsSitLeftOfTheAnchor)
{
    Child run;
    const unsigned long window = EnterWorld(run);
    ASSERT_NE(window, 0u);
    const std::string checks = folder + "/panels.txt", capture = folder + "/panels.xwd";
    ASSERT_TRUE(Has(Python("/client/app/tests/diagnostics_world_expected.py", "checks '" + checks + "'"), "status 0"));
    std::string checked;
    for (int attempt = 0; attempt < 10 && !Has(checked, "status 0"); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Shell("xwd -silent -id " + std::to_string(window) + " -out '" + capture + "'");
        checked = Python("/client/app/tests/interface_capture.py", "check '" + capture + "' '" + checks + "'");
    }
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    Close(run, window);
}

TEST_F(DevToolsWorldProcess, AWordTypedIntoTheConsoleOpenedInTheWorldArrivesWhole)
{
    Child run;
    const unsigned long window = EnterWorld(run);
    ASSERT_NE(window, 0u);

    // Three openings: the first letter of each word must reach the input line.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("opening " + std::to_string(attempt + 1));
        ASSERT_TRUE(ConsoleKey(run, window, "Console key: console opened")) << run.Output();
        const size_t before = CountOf(run.Output(), kCommandsLine);
        Keys(window, "c o m m a n d s Return");
        EXPECT_TRUE(WaitUntil([&] { return CountOf(run.Output(), kCommandsLine) > before; }, 20000))
            << run.Output().substr(run.Output().size() > 4000 ? run.Output().size() - 4000 : 0);
        ASSERT_TRUE(ConsoleKey(run, window, "Console key: console closed")) << run.Output();
    }
    // A word short of its first letter would have gone to the world server as a command
    // (logged as hex: "ommands" in either case).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string log = GameLog();
    EXPECT_FALSE(Has(log, "6F6D6D616E6473") || Has(log, "6f6d6d616e6473")) << log;

    Close(run, window);
}

}  // namespace
}  // namespace mrv::test
