// The built client as a child process on the test display: under the fake launcher a moved
// window reports its placement and a close request through the window manager ends with every
// shutdown stage and the close message; the console key pressed through the X server, with and
// without its modifiers, in the default environment and in environment 4.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"

namespace mrv::test {
namespace {

// A value of xwininfo's report of the window (the X server's view).
int XwininfoValue(unsigned long id, const char* key) {
    const std::string info = Shell("xwininfo -id " + std::to_string(id));
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(key));
}

std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

class ShutdownProcess : public ClientProcessTest {
protected:
    std::vector<std::string> Env() const { return {home.Env(), KeyFileEnv(), "MRV_LOG=1"}; }
    bool StartClient(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {MORVATH_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return client.Start(Env(), argv);
    }
    bool OutputHas(const std::string& part, int ms) {
        return WaitUntil([&] { return client.Output().find(part) != std::string::npos; }, ms);
    }
    std::vector<std::string> LauncherLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : ReadLines(launcher.log)) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    // Focuses the window and types a key through the X server.
    void Key(unsigned long window, const std::string& key) {
        Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
        Shell("xdotool key " + key);
    }
    // The key with modifiers held until done() holds (bounded): the action reads them when the
    // game thread runs it.
    bool KeyWithModifiers(unsigned long window, const std::string& modifiers, const std::string& key,
                          const std::function<bool()>& done) {
        Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
        Shell("xdotool keydown " + modifiers);
        Shell("xdotool key " + key);
        const bool ok = WaitUntil(done, 20000);
        Shell("xdotool keyup " + modifiers);
        return ok;
    }

    FakeLauncher launcher;
    Child client;
};

TEST_F(ShutdownProcess, UnderTheLauncherAMovedWindowReportsItsPlacementAndACloseRequestStopsStageByStage) {
    const std::string id = launcher.Start(folder, {"hello", "after 32 send quit"}, 0x35);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(StartClient({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4", "launcher", id}));
    ASSERT_TRUE(OutputHas("Game started", 40000)) << client.Output();
    const unsigned long window = WaitForWindow(client.pid, 20);
    ASSERT_NE(window, 0u) << client.Output();

    // The placement after the move, as the X server has it once the window settled there.
    const size_t before = LauncherLines("client 26 ").size();
    Shell("xdotool windowmove --sync " + std::to_string(window) + " 140 90");
    int x = -1, y = -1;
    ASSERT_TRUE(WaitUntil([&] {
        x = XwininfoValue(window, "Absolute upper-left X: ");
        y = XwininfoValue(window, "Absolute upper-left Y: ");
        return x >= 100 && y >= 50;
    }, 10000));
    const int w = XwininfoValue(window, "Width: "), h = XwininfoValue(window, "Height: ");
    const std::string expected = "client 26 1 " + Hex(uint16_t(x + w / 2), 4) + Hex(uint16_t(y + h / 2), 4) + "0010" +
                                 Hex(uint32_t(x), 8) + Hex(uint32_t(y), 8) + Hex(uint32_t(w), 8) + Hex(uint32_t(h), 8);
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<std::string> lines = LauncherLines("client 26 ");
        return lines.size() > before && lines.back() == expected;
    }, 10000)) << expected << "\n" << ReadFile(launcher.log);

    // The close request asks the launcher (32), which answers 11; then every stage once.
    Shell("wmctrl -c Thornvale");
    EXPECT_EQ(client.Wait(60), 0) << client.Output();
    ASSERT_TRUE(WaitUntil([&] { return !LauncherLines("client 12 ").empty(); }, 10000)) << ReadFile(launcher.log);
    std::vector<std::string> ending;
    bool asked = false;
    for (const std::string& line : ReadLines(launcher.log)) {
        asked |= line == "client 32 1";
        if (asked && (line.rfind("client 22 ", 0) == 0 || line.rfind("client 12 ", 0) == 0 || line == "client 32 1")) {
            ending.push_back(line);
        }
    }
    std::vector<std::string> wanted = {"client 32 1"};
    for (int stage = 0; stage <= 29; ++stage) {
        if (stage != 24) wanted.push_back("client 22 1 " + Hex(uint32_t(stage), 2));
    }
    wanted.push_back("client 12 1");
    EXPECT_EQ(ending, wanted) << ReadFile(launcher.log);
}

TEST_F(ShutdownProcess, TheConsoleKeyNeedsOptionAndOffersTheDirectLoginOnlyOutsideTheDefaultEnvironment) {
    struct Case {
        const char* environment;
        bool directLogin;
    } cases[] = {{"0", false}, {"4", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("environment ") + c.environment);
        Child run;
        // The launch configuration is never fetched: the loading screen's loop runs on.
        ASSERT_TRUE(run.Start(Env(), {MORVATH_PATH, "35", "http://127.0.0.1:9/", "25", c.environment}));
        const unsigned long window = WaitForWindow(run.pid, 40);
        ASSERT_NE(window, 0u) << run.Output();
        // Start-up has reached the loading screen's loop.
        ASSERT_TRUE(WaitUntil([&] { return CountOf(run.Output(), "Start-up stage 2") > 0; }, 40000)) << run.Output();
        const auto lines = [&] { return CountOf(run.Output(), "Console key: "); };

        // Without Option nothing; the actions run in key order, so the first line is Option's.
        Key(window, "grave");
        ASSERT_TRUE(KeyWithModifiers(window, "alt", "grave", [&] { return lines() >= 1; })) << run.Output();
        ASSERT_TRUE(KeyWithModifiers(window, "shift alt", "grave", [&] { return lines() >= (c.directLogin ? 3u : 2u); }))
            << run.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string out = run.Output();
        EXPECT_EQ(CountOf(out, "Console key: direct login"), c.directLogin ? 1u : 0u) << out;
        EXPECT_EQ(CountOf(out, "No previous direct login attempt found"), c.directLogin ? 1u : 0u) << out;
        EXPECT_EQ(CountOf(out, "Console key: ") - CountOf(out, "Console key: direct login"), 2u) << out;
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.Wait(30), 0) << run.Output();
    }
}

// The render thread stalled on purpose (the MRV_TEST_STALL_RENDER hook) before a swap: the frame
// the game thread records next never ends. SIGTERM and a close request through the window
// manager each still end the client within the frame-end limit (5 s), with the line naming what
// did not finish and the unfinished status (4).
TEST_F(ShutdownProcess, WithTheRenderThreadStalledSigtermAndACloseRequestEachEndTheClientInTime) {
    struct Case {
        const char* stop;
        void (*ask)(Child&);
    } cases[] = {
        {"SIGTERM", [](Child& run) { kill(run.pid, SIGTERM); }},
        {"close request", [](Child&) { Shell("wmctrl -c Thornvale"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        Child run;
        std::vector<std::string> env = Env();
        env.push_back("MRV_TEST_STALL_RENDER=20");
        ASSERT_TRUE(run.Start(env, {MORVATH_PATH, "35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4"}));
        ASSERT_NE(WaitForWindow(run.pid, 40), 0u) << run.Output();
        ASSERT_TRUE(WaitUntil([&] { return CountOf(run.Output(), "Test hook: the render thread stalls") > 0; }, 60000))
            << run.Output();
        // The game thread reaches the frame it cannot hand over.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto asked = std::chrono::steady_clock::now();
        c.ask(run);
        const int status = run.Wait(30);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        const std::string out = run.Output();
        EXPECT_EQ(status, 4) << out;
        EXPECT_LT(seconds, 5.0 + 3.0) << out;
        EXPECT_GE(seconds, 4.5) << out;
        EXPECT_EQ(CountOf(out, "Shutdown: the frame in progress on the game thread did not finish within 5000 ms; "
                               "exiting with status 4"),
                  1u)
            << out;
        EXPECT_EQ(CountOf(out, "Game started"), 1u) << out;
        // The process ends at once, before a sanitizer's exit status could tell of a report.
        EXPECT_EQ(CountOf(out, "Sanitizer"), 0u) << out;
    }
}

}  // namespace
}  // namespace mrv::test
