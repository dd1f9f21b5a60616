// The server's debug requests on the game console, with a real content worker connected to the
// loopback content server: the printed positions and values, the overlay and console switches,
// the content connection's message 07 and its close, and every other code changing nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/content/tests/Kv5WorkerHarness.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/tests/GameConsoleTestHost.h"
#include "core/time/FrameTimer.h"

namespace mrv {
namespace {

using test::ContentServerProcess;
using test::WorkerHarness;

std::vector<std::string> Output(GameConsole& console) {
    std::vector<std::string> out;
    for (const ConsoleLine& line : console.CopyOutput()) out.push_back(std::to_string(line.type) + " " + line.text);
    return out;
}

TEST(ServerRequests, PositionsValuesAndSwitches) {
    TestHost host;
    host.hasPlayer = true;
    host.hasEntity = true;
    host.playerX = 3222 * 512.0f + 511.0f;
    host.playerZ = 3218 * 512.0f + 3.0f;
    host.groundHeight = -712;
    GameConsole console(&host);
    FrameTimer mainFrames;
    mainFrames.fps = 47.6f;
    host.mainFrames = &mainFrames;
    console.HandleServerRequest(1);
    console.HandleServerRequest(9);
    console.HandleServerRequest(19);
    EXPECT_EQ(Output(console), (std::vector<std::string>{"2 3222 3218", "2 -712", "2 47"}));
    console.HandleServerRequest(7);
    EXPECT_EQ(host.timedTextClears, 1);
    EXPECT_FALSE(console.IsOpen());
    console.HandleServerRequest(15);
    EXPECT_TRUE(console.IsOpen());
    console.HandleServerRequest(15);
    EXPECT_FALSE(console.IsOpen());
    // Without a local player entity 1 and 9 print nothing.
    host.hasEntity = false;
    const size_t before = console.CopyOutput().size();
    console.HandleServerRequest(1);
    console.HandleServerRequest(9);
    EXPECT_EQ(console.CopyOutput().size(), before);
}

// A content worker running against the loopback content server, and a console over it.
class ServerRequestsContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        harness_.Configure(server_);
        ASSERT_GE(harness_.WaitStatus(0, 0), 0);
        ASSERT_EQ(harness_.worker->State(), Kv5ConnectionState::Running);
        host_.contentWorker = harness_.worker;
        console_ = std::make_unique<GameConsole>(&host_);
    }
    void TearDown() override {
        console_.reset();
        host_.contentWorker.reset();
    }
    ContentServerProcess server_;
    WorkerHarness harness_;
    TestHost host_;
    std::unique_ptr<GameConsole> console_;
};

TEST_F(ServerRequestsContentTest, SixSendsMessage07AndTwentyFiveClosesTheConnection) {
    console_->HandleServerRequest(6);
    EXPECT_TRUE(server_.WaitLog("frame 070000000000"));
    EXPECT_EQ(server_.Count("frame 07"), 1u);
    EXPECT_FALSE(server_.Has("close"));
    console_->HandleServerRequest(25);
    EXPECT_TRUE(server_.WaitLog("close peer"));
}

TEST_F(ServerRequestsContentTest, OtherCodesChangeNothing) {
    // The overlays' flag answers 13 and 20 only; a console without overlays ignores both.
    host_.hasPlayer = true;
    host_.hasEntity = true;
    const std::vector<int32_t> codes = {0, 2, 3, 4, 5, 8, 10, 11, 12, 14, 16, 17, 18, 21, 22, 23, 24, 26, 65535};
    for (int32_t code : codes) console_->HandleServerRequest(code);
    EXPECT_TRUE(console_->CopyOutput().empty());
    EXPECT_FALSE(console_->IsOpen());
    EXPECT_EQ(host_.timedTextClears, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server_.Count("frame 07"), 0u);
    EXPECT_FALSE(server_.Has("close"));
    EXPECT_EQ(harness_.worker->State(), Kv5ConnectionState::Running);
}

}  // namespace
}  // namespace mrv
