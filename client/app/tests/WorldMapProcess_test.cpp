// scripts/run.sh run as a user runs it, under a private D-Bus session with an unlocked keyring:
// xdotool logs in through the login screen's fields and button, then clicks the main interface's
// "World map" button. Captures of the window (xwd) are checked against what worldmap_capture.py
// works out from the standard world-map data and the map drawing's geometry: the area's
// background round the map, the detail image's zone colours at their zones' places, fogged where
// a zone is not revealed. The map's close button takes the map away again, and a close request
// ends the client with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "client/app/tests/ClientProcessSupport.h"
#include "storage/tests/KeyringSession.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Python(const std::string& script, const std::string& args)
{
    return Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) + script + "' " + args + "; echo status $?");
}

void WriteText(const std::string& path, const std::string& text)
{
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// Where the parts clicked are (interfaces.py's layout at 1280 x 720): the login screen's name and
// password fields and login button, the main interface's world-map button and the map's close
// button.
constexpr int kNameX = 640, kNameY = 276, kPasswordY = 326, kButtonY = 390;
constexpr int kWorldMapX = 956, kWorldMapY = 690, kCloseX = 992, kCloseY = 112;

class WorldMapProcess : public ClientProcessTest {
protected:
    // The run script with the game server checking the login against its one account.
    bool StartRun()
    {
        WriteText(folder + "/expect.json",
                  "{\"user\": \"ada\", \"password\": \"secret\", \"only\": [\"password\", \"user name\"]}\n");
        WriteText(folder + "/accounts", "ada secret ok\n");
        return run.Start(
            {home.Env(), "MRV_RUN_DIR=" + folder + "/run", std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, "MRV_LOG=1",
             "MRV_GAMESERVER_OPTIONS=--login-expect " + folder + "/expect.json --accounts " + folder + "/accounts",
             "MRV_WORLD_ENTRY_OPTIONS=--account-reply"},
            {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"});
    }

    void Click(int x, int y, const std::string& text = "") { ClickWindow(Id(), x, y, text); }

    // The checks of a state (worldmap_capture.py) against captures taken every pauseMs until one
    // passes or attempts run out; the last check's output.
    std::string Check(const std::string& state, int attempts, int pauseMs = 500)
    {
        const std::string checks = folder + "/" + state + ".txt";
        const std::string made =
            Python("/client/app/tests/worldmap_capture.py", "points " + state + " '" + checks + "'");
        if (!Has(made, "status 0")) return made;
        std::string out;
        for (int i = 0; i < attempts && !Has(out, "status 0"); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            Shell("xwd -silent -id " + Id() + " -out '" + folder + "/" + state + ".xwd'");
            out = Python("/client/app/tests/worldmap_capture.py",
                         "check '" + folder + "/" + state + ".xwd' '" + checks + "'");
        }
        return out;
    }

    std::string Id() const { return std::to_string(window); }

    Child run;
    unsigned long window = 0;
};

TEST_F(WorldMapProcess, TheMainInterfacesButtonOpensTheStandardWorldMapAndItsCloseButtonShutsIt)
{
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) << run.Output();
    const std::string pid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    ASSERT_FALSE(pid.empty()) << Shell("ps -ef --forest | tail -20");
    window = WaitForWindow(pid_t(std::stoi(pid)), 20);
    ASSERT_NE(window, 0u);
    Shell("xdotool windowactivate --sync " + Id() + " 2>/dev/null");

    Click(kNameX, kNameY, "ada");
    Click(kNameX, kPasswordY, "secret");
    Click(kNameX, kButtonY);
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 10 -> 30"); }, 60000)) << run.Output();

    // The button with its label on the main interface's panel.
    std::string checked = Check("button", 40);
    ASSERT_TRUE(Has(checked, "status 0")) << checked;
    // Its release hook opens the map; the map loads a stage a frame while its archives arrive.
    Click(kWorldMapX, kWorldMapY);
    checked = Check("open", 120);
    EXPECT_TRUE(Has(checked, "status 0")) << checked << run.Output();
    EXPECT_GE(CountOf(checked, "ok   zone-"), 6u) << checked;
    EXPECT_EQ(CountOf(checked, "ok   background-"), 3u) << checked;
    // The close button: the world shows where the map's background was.
    Click(kCloseX, kCloseY);
    checked = Check("closed", 20);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;

    Shell("wmctrl -i -c " + Id());
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

}  // namespace
}  // namespace mrv::test

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
