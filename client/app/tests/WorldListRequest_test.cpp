// The world-list request through the dispatcher's connections against the loopback game server,
// with an injected clock: freshness, resends after the reply time-out, the version sent, and
// the choice of connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/LaunchParameters.h"
#include "client/app/ServerSelection.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/app/tests/SteadyClockSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

using test::GameServerProcess;

using test::g_nowNs;
using test::Now;
// The injected clock counts nanoseconds, so 5000000 ms is stored as 5,000,000,000,000, which needs
// the 64-bit type.
void SetNowMs(uint64_t ms) { g_nowNs = ms * 1000000u; }

class WorldListRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSteadyClockSource(&Now);
        SetNowMs(5000000);
        Args args;
        args.Append("morvath");
        parameters_.Parse(args);
        selection_ = std::make_unique<ServerSelection>(nullptr, LaunchAddresses::FromParameters(parameters_));
        selection_->SetPacketDispatcher(&dispatcher_);
    }
    // The clock source is set outside the fixture and would outlast it, so it is cleared for
    // whatever test runs next.
    void TearDown() override { SetSteadyClockSource(nullptr); }

    // A failed ASSERT here ends only this helper, not the calling test. The seed has to equal the
    // "seed 1 2 3 4" line of the server's script, or the two ends would cipher differently.
    void Connect(const std::shared_ptr<ServerConnection>& c, uint16_t port)
    {
        c->Connect("127.0.0.1", port);
        ASSERT_TRUE(c->IsConnected());
        const uint32_t seed[4] = {1, 2, 3, 4};
        c->InstallSessionCiphers(seed);
    }

    // Flushes and returns the listener's "recv 10" lines once count have arrived.
    std::vector<std::string> Requests(const std::shared_ptr<ServerConnection>& c, const std::string& listener,
                                      size_t count)
    {
        EXPECT_TRUE(c->FlushSendQueue());
        std::vector<std::string> seen;
        // The wait's result is not checked: after a time-out the lines seen so far are returned,
        // and the caller's comparison fails on them.
        server_.WaitForLog(
            [&](const std::vector<std::string>& lines) {
                // Each call gets the whole log again, so the matches are collected afresh. Counts
                // therefore run from the server's start: a second request is awaited with count 2,
                // not 1.
                seen.clear();
                for (const std::string& l : lines)
                    if (l.rfind(listener + " recv 10 ", 0) == 0) seen.push_back(l);
                return seen.size() >= count;
            },
            count == 0 ? 200 : 10000);
        return seen;
    }

    GameServerProcess server_;
    test::RecordingDispatcherHost host_;
    // Declared after host_, which it is built on, and before selection_, which is given its
    // address; destruction in reverse order ends the selection first.
    PacketDispatcher dispatcher_{host_};
    LaunchParameters parameters_;
    std::unique_ptr<ServerSelection> selection_;
};

TEST_F(WorldListRequestTest, NoConnectedConnectionSendsNothingAndLeavesTheFlagClear)
{
    EXPECT_EQ(selection_->GetConnectedServerConnection(), nullptr);
    selection_->RequestWorldList();
    EXPECT_FALSE(selection_->IsWorldListRequestPending());
    // The freshness check can itself send a request, so the flag is read again after it.
    EXPECT_FALSE(selection_->IsWorldListFresh());
    EXPECT_FALSE(selection_->IsWorldListRequestPending());
    EXPECT_EQ(dispatcher_.World()->QueuedPackets() + dispatcher_.Lobby()->QueuedPackets(), 0u);
}

TEST_F(WorldListRequestTest, TheWorldIsChosenBeforeTheLobby)
{
    ASSERT_TRUE(server_.Start("seed 1 2 3 4\n", "seed 1 2 3 4\n"));
    // The lobby connects first, so the choice can be seen moving to the world and, once that
    // closes, back again.
    Connect(dispatcher_.Lobby(), server_.LobbyPort());
    EXPECT_EQ(selection_->GetConnectedServerConnection(), dispatcher_.Lobby());
    Connect(dispatcher_.World(), server_.WorldPort());
    EXPECT_EQ(selection_->GetConnectedServerConnection(), dispatcher_.World());
    ASSERT_TRUE(server_.WaitForLine("world seed 1 2 3 4"));
    selection_->RequestWorldList();
    EXPECT_EQ(Requests(dispatcher_.World(), "world", 1), (std::vector<std::string>{"world recv 10 4 00000000"}));
    EXPECT_EQ(dispatcher_.Lobby()->QueuedPackets(), 0u);
    dispatcher_.World()->Close();
    EXPECT_EQ(selection_->GetConnectedServerConnection(), dispatcher_.Lobby());
}

TEST_F(WorldListRequestTest, FreshnessAndResendsFollowTheListAndRequestTimes)
{
    ASSERT_TRUE(server_.Start("seed 1 2 3 4\n"));
    Connect(dispatcher_.World(), server_.WorldPort());
    ASSERT_TRUE(server_.WaitForLine("world seed 1 2 3 4"));
    const auto world = dispatcher_.World();

    selection_->WorldList().m_stamp = 0x01020304;
    selection_->WorldList().m_loaded = true;
    selection_->MarkWorldListArrived();
    // Has to equal the time set in SetUp, which the clock still showed when the arrival was
    // marked.
    const uint64_t arrived = 5000000;
    SetNowMs(arrived + 500);
    EXPECT_TRUE(selection_->IsWorldListFresh());
    EXPECT_EQ(world->QueuedPackets(), 0u);

    // At 1500 ms the list is stale, and the check itself queues the request; no RequestWorldList
    // call is made in this test.
    SetNowMs(arrived + 1500);
    EXPECT_FALSE(selection_->IsWorldListFresh());
    EXPECT_TRUE(selection_->IsWorldListRequestPending());
    EXPECT_EQ(Requests(world, "world", 1).size(), 1u);

    // 5000 ms after the request the list is still stale, but the pending request holds back
    // another.
    SetNowMs(arrived + 1500 + 5000);
    EXPECT_FALSE(selection_->IsWorldListFresh());
    EXPECT_EQ(world->QueuedPackets(), 0u);

    // 11000 ms after the request the reply time-out has passed, so the same check sends again,
    // with the unchanged stamp.
    SetNowMs(arrived + 1500 + 11000);
    EXPECT_FALSE(selection_->IsWorldListFresh());
    EXPECT_EQ(Requests(world, "world", 2),
              (std::vector<std::string>{"world recv 10 4 01020304", "world recv 10 4 01020304"}));

    // A list that arrives clears the request; a main-state change forgets a pending one.
    selection_->MarkWorldListArrived();
    EXPECT_FALSE(selection_->IsWorldListRequestPending());
    EXPECT_TRUE(selection_->IsWorldListFresh());
    // The second arrival was at arrived + 12500, so the list is now exactly 1000 ms old, which
    // already counts as stale.
    SetNowMs(arrived + 1500 + 11000 + 1000);
    EXPECT_FALSE(selection_->IsWorldListFresh());
    EXPECT_TRUE(selection_->IsWorldListRequestPending());
    // Both arguments are 30: the pending flag is cleared even when they do not differ.
    selection_->OnMainStateChange(30, 30);
    EXPECT_FALSE(selection_->IsWorldListRequestPending());
}

}  // namespace
}  // namespace mrv
