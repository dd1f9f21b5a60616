// scripts/run.sh run as a user runs it, into the standard world, under a private D-Bus session
// with an unlocked gnome-keyring: the direct login's account name put into the settings file
// with sqlite3 and its password into the keyring with secret-tool, the run script's servers and
// client on the test display, Shift + Option + the console key typed with xdotool; the client enters the
// world of the world-entry script, a capture of its window shows the ground's colours at its
// check points, a close request ends it with status 0, and the servers it started are gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "storage/tests/KeyringSession.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class StandardWorldProcess : public ClientProcessTest {
protected:
    // The account "ada" in the settings file the client reads (the file's stamp as the client
    // writes it), its password "secret" in the keyring under the direct login's schema.
    void SetUp() override
    {
        ClientProcessTest::SetUp();
        const std::string dir = home.path + "/Morvath/Thornvale";
        const std::string sql =
            "PRAGMA application_id=1919903828;PRAGMA user_version=2;"
            "CREATE TABLE \"directlogin\"(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
            "INSERT INTO directlogin VALUES(CAST('username' AS BLOB),CAST('ada' AS BLOB));";
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && sqlite3 '" + dir + "/Settings.kcache' \"" + sql + "\"").c_str()),
                  0);
        ASSERT_EQ(std::system("printf secret | secret-tool store --label='Morvath direct login' "
                              "xdg:schema org.morvath.client.DirectLogin entry password"),
                  0);
    }
};

TEST_F(StandardWorldProcess, TheRunScriptsWorldServerTakesTheDirectLoginIntoTheWorld)
{
    const std::string runFolder = folder + "/run";
    Child run;
    ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + runFolder, std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                           "MRV_LOG=1"},
                          {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) << run.Output();
    std::smatch m;
    const std::string out = run.Output();
    const std::regex ports(
        "run.sh: web 127.0.0.1:(\\d+); content tcp=(\\d+) plain=(\\d+) http=(\\d+); game lobby (\\d+)/(\\d+) "
        "world (\\d+)/(\\d+);");
    ASSERT_TRUE(std::regex_search(out, m, ports)) << out;
    std::vector<int> open;
    for (size_t i = 1; i < m.size(); ++i) open.push_back(std::stoi(m[i].str()));

    const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    ASSERT_FALSE(clientPid.empty()) << Shell("ps -ef --forest | tail -20");
    const unsigned long window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
    ASSERT_NE(window, 0u);
    // Shift + Option with the console key, until the direct login has begun (bounded).
    Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
    Shell("xdotool keydown shift alt");
    Shell("xdotool key grave");
    const bool begun = WaitUntil([&] { return Has(run.Output(), "Console key: direct login"); }, 20000);
    Shell("xdotool keyup shift alt");
    ASSERT_TRUE(begun) << run.Output();
    // The password from the keyring; the world login accepted, the region in: the world.
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 10 -> 30"); }, 60000)) << run.Output();
    // The console key opened the console too: Option with the key again closes it, so that the
    // capture sees the world alone.
    if (Has(run.Output(), "Console key: console opened")) {
        Shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
        Shell("xdotool keydown alt");
        Shell("xdotool key grave");
        const bool closed = WaitUntil([&] { return Has(run.Output(), "Console key: console closed"); }, 20000);
        Shell("xdotool keyup alt");
        ASSERT_TRUE(closed) << run.Output();
    }
    const std::string log = ReadFile(runFolder + "/logs/gameserver.log");
    // The client takes either of the world address's two ports; both run the world-entry script:
    // the login opened with the login key, then the region, the player update, the world-ready
    // packet and the two camera packets.
    const std::regex entered("world(-second)? login key [0-9 ]+\n(.*\n)*world(-second)? sent 64 \\d+\n"
                             "world(-second)? sent 36 \\d+\nworld(-second)? sent 130 0\n"
                             "world(-second)? sent 116 6\nworld(-second)? sent 22 6\n");
    EXPECT_TRUE(std::regex_search(log, entered)) << log;

    // The drawn world: the client area (xwininfo) captured with xwd, checked at the 24 points
    // project.py works out (world_capture.py: ground blocks, the raised block, the scenery boxes
    // and the local player, their colours through the tone mapping at the adapted luminance that
    // fits the capture best); captured again every 2 s for up to 60 s while the camera arrives
    // and the square lighting settles.
    const std::string info = Shell("xwininfo -id " + std::to_string(window));
    EXPECT_TRUE(Has(info, "Width: 1280") && Has(info, "Height: 720")) << info;
    const std::string points = folder + "/points.txt";
    ASSERT_EQ(std::system(("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) +
                           "/tools/contentpack/world/project.py' '" + points + "'").c_str()),
              0);
    std::string checked;
    for (int attempt = 0; attempt < 30 && !Has(checked, "status 0"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Shell("xwd -silent -id " + std::to_string(window) + " -out '" + folder + "/window.xwd'");
        const std::string script = std::string(MRV_SOURCE_DIR) + "/client/app/tests/world_capture.py";
        checked = Shell("/usr/bin/python3 -B '" + script + "' '" + folder + "/window.xwd' '" + points +
                        "'; echo status $?");
    }
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    size_t passed = 0;
    for (size_t at = checked.find("ok  "); at != std::string::npos; at = checked.find("ok  ", at + 1)) ++passed;
    EXPECT_EQ(passed, 24u) << checked;

    Shell("wmctrl -i -c " + std::to_string(window));
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
    for (int port : open) {
        EXPECT_TRUE(Refused(port)) << port;
    }
}

}  // namespace
}  // namespace mrv::test

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
