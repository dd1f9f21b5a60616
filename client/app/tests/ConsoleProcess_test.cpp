// The console typed into as a user types: scripts/run.sh starts the client on the test display,
// xdotool opens its console with Option + grave, types a command and Return, and the command's
// output reaches the log; the line is saved in the settings file when the client ends, and a
// second run under the same HOME recalls it with Up.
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

class ConsoleProcess : public ClientProcessTest {
protected:
    // Starts scripts/run.sh in the shared run folder and waits for the login screen and the
    // client's window.
    unsigned long StartToLoginScreen(Child& run) {
        EXPECT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + folder + "/run",
                               std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, "MRV_LOG=1"},
                              {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
        if (!WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) {
            ADD_FAILURE() << "no login screen\n" << run.Output();
            return 0;
        }
        const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
        if (clientPid.empty()) {
            ADD_FAILURE() << "no client process\n" << Shell("ps -ef --forest | tail -20");
            return 0;
        }
        const unsigned long window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
        EXPECT_NE(window, 0u);
        return window;
    }
    // Option + grave, held until the console reports itself open (bounded).
    bool OpenConsole(Child& run, unsigned long window) {
        Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
        Shell("xdotool keydown alt");
        Shell("xdotool key grave");
        const bool opened = WaitUntil([&] { return Has(run.Output(), "Console key: console opened"); }, 20000);
        Shell("xdotool keyup alt");
        return opened;
    }
    void Keys(unsigned long window, const std::string& keys) {
        Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
        Shell("xdotool key --delay 60 " + keys);
    }
    void Close(Child& run, unsigned long window) {
        Shell("wmctrl -i -c " + std::to_string(window));
        EXPECT_EQ(run.Wait(60), 0) << run.Output();
    }
    std::string SavedRow(const std::string& key) {
        const std::string file = home.path + "/Morvath/Thornvale/Settings.kcache";
        std::string row = Shell("sqlite3 '" + file + "' \"SELECT CAST(DATA AS TEXT) FROM console WHERE CAST(KEY AS TEXT) = '" + key +
                                "'\" 2>&1");
        while (!row.empty() && row.back() == '\n') row.pop_back();
        return row;
    }
};

TEST_F(ConsoleProcess, ATypedCommandRunsAndAfterARestartUpRecallsIt) {
    {
        SCOPED_TRACE("first run");
        Child run;
        const unsigned long window = StartToLoginScreen(run);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(OpenConsole(run, window)) << run.Output();
        // The grave of the opening press is not typed: the line is the command alone.
        Keys(window, "c o m m a n d s Return");
        ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), kCommandsLine); }, 20000)) << run.Output();
        EXPECT_FALSE(Has(run.Output(), "Unknown developer command")) << run.Output();
        // Return on the empty line runs nothing.
        const size_t before = CountOf(run.Output(), kCommandsLine);
        Keys(window, "Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(CountOf(run.Output(), kCommandsLine), before);
        Close(run, window);
    }
    // Written at exit, newest first, as the sqlite3 tool reads it.
    EXPECT_EQ(SavedRow("0"), "commands");
    EXPECT_EQ(SavedRow("1"), "");
    {
        SCOPED_TRACE("second run");
        Child run;
        const unsigned long window = StartToLoginScreen(run);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(OpenConsole(run, window)) << run.Output();
        EXPECT_FALSE(Has(run.Output(), kCommandsLine));
        Keys(window, "Up Return");
        EXPECT_TRUE(WaitUntil([&] { return Has(run.Output(), kCommandsLine); }, 20000)) << run.Output();
        Close(run, window);
    }
}

}  // namespace
}  // namespace mrv::test
