// scripts/run.sh run as a user runs it, into the standard world by the console key's direct login
// (as StandardWorldProcess does), and the ember stand's particles in a capture of the window: the
// check points of tools/contentpack/world/project.py that lie outside the main interface's panel
// with, added to them, the stand's two points of
// client/renderer/particles/tests/particle_expected.py --world (the emitter's centroid, which
// every particle covers, in the definition's colour, and a pixel just right of the particles'
// screen box in the world's colour there); world_capture.py fits the tone mapping over all of
// them and wants each point's 5 x 5 mean nearest its own colour.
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

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class EmberStandProcess : public DirectLoginAccountTest {};

TEST_F(EmberStandProcess, TheRunScriptsWorldShowsTheEmberStandsParticlesInTheirBox)
{
    // The expectation first: the world's points and the stand's, those under the panel dropped.
    const std::string points = folder + "/points.txt", ember = folder + "/ember.txt", all = folder + "/all.txt",
                      outside = folder + "/outside.txt";
    ASSERT_TRUE(Has(Python("/tools/contentpack/world/project.py", "'" + points + "'"), "status 0"));
    ASSERT_TRUE(Has(Python("/client/renderer/particles/tests/particle_expected.py", "--world '" + ember + "'"),
                    "status 0"));
    // project.py names the world's colours; particle_expected.py adds the ember's and its points.
    ASSERT_EQ(std::system(("cat '" + points + "' > '" + all + "' && grep -E '^(colour ember|point ember|point beside) ' '" +
                           ember + "' >> '" + all + "'")
                              .c_str()),
              0);
    ASSERT_TRUE(Has(Python("/client/app/tests/interface_capture.py", "outside '" + all + "' '" + outside + "'"),
                    "status 0"));
    const std::string kept = ReadFile(outside);
    ASSERT_TRUE(Has(kept, "point ember ")) << kept;
    ASSERT_TRUE(Has(kept, "point beside ")) << kept;
    const size_t want = Count(kept, "point ");
    EXPECT_GT(want, 10u) << kept;

    const std::string runFolder = folder + "/run";
    Child run;
    ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + runFolder, std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                           "MRV_LOG=1"},
                          {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) << run.Output();
    const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    ASSERT_FALSE(clientPid.empty()) << Shell("ps -ef --forest | tail -20");
    const unsigned long window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    ASSERT_TRUE(DirectLoginIntoTheWorld(run, id));

    // Captured every 2 s for up to 60 s while the camera arrives, the squares' lighting settles
    // and the stand's particles fill.
    const std::string info = Shell("xwininfo -id " + id);
    EXPECT_TRUE(Has(info, "Width: 1280") && Has(info, "Height: 720")) << info;
    std::string checked;
    for (int attempt = 0; attempt < 30 && !Has(checked, "status 0"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Shell("xwd -silent -id " + id + " -out '" + folder + "/window.xwd'");
        checked = Python("/client/app/tests/world_capture.py", "'" + folder + "/window.xwd' '" + outside + "'");
    }
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    EXPECT_TRUE(Has(checked, "ok   ember at ")) << checked;
    EXPECT_TRUE(Has(checked, "ok   beside at ")) << checked;
    EXPECT_EQ(Count(checked, "ok  "), want) << checked;

    Shell("wmctrl -i -c " + id);
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

}  // namespace
}  // namespace mrv::test

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
