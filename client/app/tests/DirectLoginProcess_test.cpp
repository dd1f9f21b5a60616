// The built client as a child process on the test display, on a desktop whose Secret Service
// never answers (a stand-in owning the name under a private D-Bus session): the console key's
// direct login leaves the window answering, starts the login with the settings file's password
// once the credential store's time limit has passed, and a close request during the wait ends
// the client at once with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "storage/tests/KeyringSession.h"

namespace mrv::test {
namespace {

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class DirectLoginProcess : public ClientProcessTest {
protected:
    // The remembered account and, in its older rotated form, "Hunter2", in the settings file the
    // client reads (the file's stamp as the client writes it, made by sqlite3).
    void SetUp() override {
        ClientProcessTest::SetUp();
        const std::string dir = home.path + "/Morvath/Thornvale";
        const std::string sql =
            "PRAGMA application_id=1919903828;PRAGMA user_version=2;"
            "CREATE TABLE \"directlogin\"(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
            "INSERT INTO directlogin VALUES(CAST('username' AS BLOB),CAST('ada' AS BLOB));"
            "INSERT INTO directlogin VALUES(CAST('password' AS BLOB),CAST('Uhagre2' AS BLOB));";
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && sqlite3 '" + dir + "/Settings.kcache' \"" + sql + "\"").c_str()), 0);
    }
    // Starts the client in environment 4, where the console key offers the direct login (the
    // launch configuration is never fetched, so the loading screen's loop runs on), then holds
    // Shift + Option and types the console key until the direct login has begun (bounded).
    void StartAndPressDirectLogin(unsigned long& window) {
        ASSERT_TRUE(client.Start({home.Env(), KeyFileEnv(), "MRV_LOG=1"},
                                 {MORVATH_PATH, "35", "http://127.0.0.1:9/", "25", "4"}));
        window = WaitForWindow(client.pid, 40);
        ASSERT_NE(window, 0u) << client.Output();
        ASSERT_TRUE(WaitUntil([&] { return CountOf(client.Output(), "Start-up stage 2") > 0; }, 40000)) << client.Output();
        Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
        Shell("xdotool keydown shift alt");
        Shell("xdotool key grave");
        const bool begun = WaitUntil([&] { return CountOf(client.Output(), "Console key: direct login") > 0; }, 20000);
        Shell("xdotool keyup shift alt");
        ASSERT_TRUE(begun) << client.Output();
    }
    Child client;
};

TEST_F(DirectLoginProcess, TheLoginStartsWithinSevenSecondsAndTheWindowAnswersMeanwhile) {
    unsigned long window = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndPressDirectLogin(window));
    const auto pressed = Clock::now();
    // The frame loop runs on: the X server's view of the window follows a move at once.
    Shell("xdotool windowmove --sync " + std::to_string(window) + " 120 80");
    EXPECT_LT(SecondsSince(pressed), 2.0);
    ASSERT_TRUE(WaitUntil([&] { return CountOf(client.Output(), "Attempting direct login as: ada") > 0; }, 7000))
        << client.Output();
    EXPECT_LT(SecondsSince(pressed), 7.0);
    const std::string out = client.Output();
    EXPECT_EQ(CountOf(out, "The credential store is not reachable: the direct-login password stays put"), 1u) << out;
    Shell("wmctrl -i -c " + std::to_string(window));
    EXPECT_EQ(client.Wait(30), 0) << client.Output();
}

TEST_F(DirectLoginProcess, ACloseRequestDuringTheWaitEndsTheClientAtOnce) {
    unsigned long window = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndPressDirectLogin(window));
    const auto closed = Clock::now();
    Shell("wmctrl -i -c " + std::to_string(window));
    EXPECT_EQ(client.Wait(2), 0) << client.Output();
    EXPECT_LT(SecondsSince(closed), 2.5);
    EXPECT_EQ(CountOf(client.Output(), "Attempting direct login as"), 0u) << "closed before the time limit";
}

}  // namespace
}  // namespace mrv::test

int main(int argc, char** argv) {
    return mrv::testing::RunTestsInSession(argc, argv, mrv::testing::kStalledServiceScript);
}
