// The test command (scripts/test.sh) run in a scratch copy of the scripts folder, with its
// build, display and fuzz steps stood in for and sysctl answering from a file: the ping group
// range it widens for the run is put back when the run ends, whether the tests passed or not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

class TestCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mrv-testcmd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/scripts").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/bin").c_str(), 0700), 0);
        std::ofstream(root + "/scripts/test.sh") << ReadFile(std::string(MRV_SOURCE_DIR) + "/scripts/test.sh");
        chmod((root + "/scripts/test.sh").c_str(), 0755);
        for (const char* step : {"install-deps.sh", "build.sh", "fuzz.sh"}) {
            WriteScript(root + "/scripts/" + step, "exit 0\n");
        }
        // The test stage notes the range it ran under and ends with the code the case asks.
        WriteScript(root + "/scripts/with-display.sh",
                    "sysctl -n net.ipv4.ping_group_range > '" + root + "/during'\nexit \"$STAGE_RC\"\n");
        // As root, with the kernel setting kept in a file.
        WriteScript(root + "/bin/id", "echo 0\n");
        WriteScript(root + "/bin/sysctl",
                    "state='" + root + "/range'\n"
                    "while [ $# -gt 0 ]; do\n"
                    "  case \"$1\" in\n"
                    "    -q) ;;\n"
                    "    -n) cat \"$state\"; exit 0 ;;\n"
                    "    -w) shift; printf '%s\\n' \"${1#net.ipv4.ping_group_range=}\" > \"$state\"; exit 0 ;;\n"
                    "  esac\n"
                    "  shift\n"
                    "done\n"
                    "exit 1\n");
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    int Run(int stageRc) {
        const std::string command = "cd '" + root + "' && PATH='" + root + "/bin':\"$PATH\" STAGE_RC=" +
                                    std::to_string(stageRc) + " MRV_SANITIZERS= MRV_BUILD_DIR='" + root +
                                    "/build' scripts/test.sh > '" + root + "/out' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string root;
};

TEST_F(TestCommand, PutsThePingGroupRangeBackWhenTheRunEnds) {
    for (int stageRc : {0, 1}) {
        SCOPED_TRACE(stageRc);
        std::ofstream(root + "/range") << "1\t0\n";
        EXPECT_EQ(Run(stageRc), stageRc) << ReadFile(root + "/out");
        EXPECT_EQ(ReadFile(root + "/during"), "0 2147483647\n");
        EXPECT_EQ(ReadFile(root + "/range"), "1\t0\n") << ReadFile(root + "/out");
    }
}

}  // namespace
