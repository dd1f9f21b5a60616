// scripts/run.sh run as a user runs it, into the standard world by the console key's direct
// login (under a private D-Bus session with an unlocked gnome-keyring, as the standard world's
// process test does); captures of the window show the main interface's minimap with the ground
// blocks' colours where minimap_capture.py places them from the world description, the
// minimap's rectangle and the minimap's formulas.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "storage/tests/KeyringSession.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Python(const std::string& script, const std::string& args)
{
    return Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) + script + "' " + args + "; echo status $?");
}

class MinimapProcess : public DirectLoginAccountTest {};

TEST_F(MinimapProcess, TheMainInterfacesMinimapShowsTheGroundBlocksAroundTheCamerasPoint)
{
    Child run;
    ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + folder + "/run", std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                           "MRV_LOG=1"},
                          {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) << run.Output();
    const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    ASSERT_FALSE(clientPid.empty());
    const unsigned long window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    ASSERT_TRUE(DirectLoginIntoTheWorld(run, id));

    const std::string points = folder + "/minimap.txt";
    ASSERT_TRUE(Has(Python("/client/app/tests/minimap_capture.py", "points '" + points + "'"), "status 0"));
    const std::string listed = ReadFile(points);
    size_t want = 0;
    for (size_t at = listed.find("point "); at != std::string::npos; at = listed.find("point ", at + 1)) ++want;
    EXPECT_GT(want, 8u) << listed;
    // Captured every 2 s for up to 60 s while the camera arrives and the mosaic is drawn.
    std::string checked;
    for (int attempt = 0; attempt < 30 && !Has(checked, "status 0"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Shell("xwd -silent -id " + id + " -out '" + folder + "/minimap.xwd'");
        checked = Python("/client/app/tests/minimap_capture.py", "check '" + folder + "/minimap.xwd' '" + points + "'");
    }
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    size_t passed = 0;
    for (size_t at = checked.find("ok  "); at != std::string::npos; at = checked.find("ok  ", at + 1)) ++passed;
    EXPECT_EQ(passed, want) << checked;

    Shell("wmctrl -i -c " + id);
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

}  // namespace
}  // namespace mrv::test

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
