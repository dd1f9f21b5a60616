// The logout packets 122 and 100 through the registered handlers: framed from bytes and over a
// loopback connection to the game server, the saved login read back with sqlite3, the launcher
// tokens' exception, the handler rule on a cut payload, and the group slots.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "client/state/GroupSlots.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/login/LauncherTokens.h"
#include "client/login/AccountTokenClient.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "core/log/Logger.h"
#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

// Checks what packets 100 and 122 leave in the login host, the saved login table and the
// dispatcher. A fixture test calls Create first, because the dispatcher and login are taken from
// the host only there, then sets host.state and feeds bytes in, or calls a table handler directly.
// The handlers reach these objects through one HandlerContext, installed before each test and
// withdrawn after it. The last test works on GroupSlots alone, without packets. kHome registers
// its environment during static initialisation, so gtest sets it up before the first test; gtest
// owns the object.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

class LogoutHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The token client is a singleton and the environment belongs to the process, so tokens
        // from one test would otherwise reach the next.
        AccountTokenClient::Instance().Clear();
        ::unsetenv("MV_ACCESS_TOKEN");
        ::unsetenv("MV_REFRESH_TOKEN");
        context.groupSlots = &slots;
        // The context is installed by address, which lets Create fill in the dispatcher and login
        // afterwards.
        InstallServerHandlers(&context);
    }
    // Runs before the fixture's members are destroyed, so the handlers lose the context while it
    // still exists.
    void TearDown() override { InstallServerHandlers(nullptr); }

    void Create()
    {
        host.Create();
        context.dispatcher = host.dispatcher.get();
        context.login = host.login.get();
    }

    // Frames and delivers server bytes over the world connection's reader.
    void Deliver(const std::vector<uint8_t>& bytes)
    {
        InboundBytes in{bytes.data(), bytes.size(), 0};
        // Ends when the bytes are used up or at the first ReadPacket that returns false, so a
        // refused packet cannot loop for ever.
        while (in.position < in.size && host.dispatcher->ReadPacket(*host.dispatcher->World(), in)) {
        }
    }

    std::string Sqlite(const std::string& sql)
    {
        SettingsTable probe(m_folder.c_str(), 0, "login");
        EXPECT_TRUE(testing::Drain(probe.GetStore()));
        return testing::Sqlite(test::GlobalSettingsFile(m_folder), sql);
    }

    // The assertion proves that both rows exist before a logout, so a later check for empty values
    // cannot pass on a table that was never filled. A failing ASSERT here returns from this helper
    // only, not from the calling test.
    void SaveLogin()
    {
        host.login->LoginWithPassword("abc", "pw", "", 0);
        host.login->CancelLogin();
        host.login->SaveDisplayName("Ada");
        // ORDER BY makes the text comparable, and ifnull is needed because joining a NULL with ||
        // gives NULL, which would lose the key as well.
        ASSERT_EQ(Sqlite("SELECT CAST(KEY AS TEXT) || '=' || ifnull(DATA, '') FROM login ORDER BY KEY"), "atotp=96354\ndn=Ada\n");
    }

    // Must stay declared before host, whose initialiser reads it: members are initialised in
    // declaration order.
    std::string m_folder = testing::CurrentTestName();
    test::TestLoginHost host{m_folder};
    GroupSlots slots;
    HandlerContext context;
};

TEST_F(LogoutHandlersTest, TheTableRegistersBothLogoutPacketsAndNoOtherRowOfTheGroupYet)
{
    Create();
    EXPECT_EQ(ServerPacketTable.size(), 195u);
    int dispatcherRows = 0;
    for (const ServerPacketDescriptor& row : ServerPacketTable) {
        if (row.m_group != HandlerGroup::Dispatcher) continue;
        ++dispatcherRows;
        // The logout packets, the region and world-ready packets, the world switch and the
        // two ignored packets.
        bool ours = row.m_opcode == 100 || row.m_opcode == 122 || row.m_opcode == 64 || row.m_opcode == 84 ||
                    row.m_opcode == 130 || row.m_opcode == 141 || row.m_opcode == 187 || row.m_opcode == 192;
        // The world object, sound and camera packets.
        for (int32_t op : {48, 53, 109, 35, 118, 34, 156, 171, 158, 18, 75, 5, 178, 193, 135, 76, 148, 154, 161, 162,
                           70, 157, 94, 27, 69, 38, 120, 29, 116, 22, 17, 104, 119})
            ours = ours || row.m_opcode == op;
        // The target-marker packet and the group settings and roster packets.
        ours = ours || row.m_opcode == 54;
        for (int32_t op : {3, 37, 124, 30}) ours = ours || row.m_opcode == op;
        // The keyed value, interface, script event, console, colour, walk option and countdown
        // packets.
        for (int32_t op : {89, 82, 111, 63, 93, 101, 125, 165, 66, 115, 9, 96, 23, 88, 39, 91, 78, 12, 129, 138, 167,
                           55, 16, 87, 62, 44, 25, 20, 126, 19, 81, 42, 15, 114, 11, 1, 152, 159, 140, 0, 4, 60})
            ours = ours || row.m_opcode == op;
        // The social list, chat message, game message, filter and overhead chat packets.
        for (int32_t op : {13, 77, 85, 24, 95, 32, 14, 21, 86, 72, 51, 46, 92, 186, 134, 113, 61, 2, 73, 74})
            ours = ours || row.m_opcode == op;
        // Compared in both directions: a listed opcode without a handler fails, and so does a
        // handler whose opcode is not listed. Registering another handler in this group therefore
        // means extending the lists above.
        EXPECT_EQ(bool(row.m_handler), ours) << row.m_opcode;
    }
    // Rows of other groups are skipped in the loop, so a listed opcode that moved to another group
    // would go unnoticed there; this count catches it.
    EXPECT_EQ(dispatcherRows, 108);
    EXPECT_EQ(ServerPacketTable[153].m_group, HandlerGroup::GroupChannel);
    EXPECT_EQ(ServerPacketTable[179].m_group, HandlerGroup::GroupChannel);
    // A payload of one byte, the reason: {100, 3} is the opcode followed by reason 3, with no
    // length byte between them.
    EXPECT_EQ(ServerPacketTable[100].m_size, 1);
    EXPECT_EQ(ServerPacketTable[122].m_size, 1);
}

TEST_F(LogoutHandlersTest, ReasonTwentyOnTheLoginScreenTellsNoModuleYetStopsTheMusicAndShowsTheMenuBar)
{
    Create();
    host.state = 10;
    Deliver({122, 20});
    // The state is already 10, the login screen, so there is no change to report, although the
    // music and menu bar calls still happen.
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(host.musicStops, 1);
    EXPECT_EQ(host.menuBarShows, 1);
    EXPECT_EQ(host.dispatcher->m_disconnectReason, 20);
    EXPECT_EQ(host.login->GetLoginStep(), 0);

    // From the lobby the reset goes to the login screen, telling the modules.
    host.state = 20;
    Deliver({122, 20});
    EXPECT_EQ(host.changes, (std::vector<std::pair<int32_t, int32_t>>{{20, 10}}));
}

TEST_F(LogoutHandlersTest, OtherReasonsLogOutOverALoopbackConnectionAfterAnUnhandledPacketIsDropped)
{
    test::GameServerProcess server;
    // Packet 5 has no handler yet: read and dropped; 122 behind it still applies.
    ASSERT_TRUE(server.Start("packet 5 0102030405060708\npacket 122 05\n"));
    Create();
    std::shared_ptr<ServerConnection> world = host.dispatcher->World();
    world->Connect("127.0.0.1", server.WorldPort());
    test::PollUntil([&] { return !world->IsConnecting(); });
    // The poll above also ends when connecting has failed, so success needs its own check.
    ASSERT_TRUE(world->IsConnected());
    host.state = 30;
    // Any state other than 30 ends the wait. The poll's result is not tested, but after a timeout
    // the state would still be 30 and the checks below would fail.
    test::PollUntil([&] {
        host.dispatcher->Process(true);
        return host.state != 30;
    });
    EXPECT_EQ(host.dispatcher->m_disconnectReason, 5);
    EXPECT_EQ(host.state, 10);  // the return-to-lobby flag is clear
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.front(), std::make_pair(30, 10));
    EXPECT_EQ(host.musicStops, 1);
}

TEST_F(LogoutHandlersTest, ForgetLogoutEmptiesTheSavedLoginAndResetsToTheLoginScreen)
{
    Create();
    SaveLogin();
    host.state = 20;
    Deliver({100, 3});
    // The rows remain and only their values go. Because of ifnull, a NULL and an empty text look
    // the same here.
    EXPECT_EQ(Sqlite("SELECT CAST(KEY AS TEXT) || '=' || ifnull(DATA, '') FROM login ORDER BY KEY"), "atotp=\ndn=\n");
    EXPECT_EQ(host.login->LoadSavedName(), "");
    EXPECT_EQ(host.state, 10);
    EXPECT_EQ(host.dispatcher->m_disconnectReason, 3);
    EXPECT_EQ(AccountTokenClient::Instance().GetKind(), 0u);  // no token held: no request
}

TEST_F(LogoutHandlersTest, ForgetLogoutKeepsTheSavedLoginAfterAStartWithLauncherTokens)
{
    ::setenv("MV_ACCESS_TOKEN", "a-123", 1);
    ::setenv("MV_REFRESH_TOKEN", "r-456", 1);
    // Must follow the two setenv calls, which supply the tokens, and comes before Create as it
    // would in a real start.
    TakeLauncherTokensFromEnvironment();  // as the process start does
    Create();
    ASSERT_TRUE(host.login->HasLauncherTokens());
    SaveLogin();
    host.state = 20;
    Deliver({100, 3});
    // The same packet as in the test before, but both values survive; the reset to state 10
    // happens all the same.
    EXPECT_EQ(Sqlite("SELECT CAST(KEY AS TEXT) || '=' || ifnull(DATA, '') FROM login ORDER BY KEY"), "atotp=96354\ndn=Ada\n");
    EXPECT_EQ(host.state, 10);
    EXPECT_EQ(host.menuBarShows, 1);
}

TEST_F(LogoutHandlersTest, ACutPayloadChangesNothingAndIsFailedWithALogLine)
{
    Create();
    host.state = 30;
    host.dispatcher->m_disconnectReason = 0;
    for (int opcode : {100, 122}) {
        SCOPED_TRACE(opcode);
        // Holds no bytes, so reading the one-byte reason already runs past the end.
        PacketT empty;
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        // Called straight from the table, because the test needs the returned status itself.
        // Statuses are compared by address, so the result must be the shared Failed object.
        const PacketHandlerResult& result = ServerPacketTable[size_t(opcode)].m_handler(empty, 0, nullptr);
        // Ends the capture inside the loop, since gtest allows only one stderr capture at a time
        // and the next opcode starts another.
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        EXPECT_EQ(&result, &HandlerStatus::Failed);
        EXPECT_NE(logged.find("Server packet " + std::to_string(opcode) + ": payload cut short"), std::string::npos)
            << logged;
    }
    EXPECT_EQ(host.dispatcher->m_disconnectReason, 0);
    EXPECT_EQ(host.state, 30);
    EXPECT_EQ(host.musicStops, 0);
}

TEST(GroupSlots, ClearReleasesTheFourSlotsInOrderAndSharedRecordsSurvive)
{
    GroupSlots slots;
    slots.Clear();
    EXPECT_TRUE(slots.IsEmpty());

    // Destroyed before slots, being declared after it, so the slots must be empty by the end of
    // the test: a record released later would write to a dead vector.
    std::vector<int> released;
    // The deleter notes its number when the last reference goes. Numbers 1 to 4 follow the order
    // in which Clear empties the slots, while the slots are filled as 4, 1, 3, 2, so the order of
    // filling cannot pass for the order of release.
    auto settings = [&](int n) { return std::shared_ptr<GroupSettings>(new GroupSettings, [&released, n](GroupSettings* p) {
                                     released.push_back(n);
                                     delete p;
                                 }); };
    auto roster = [&](int n) { return std::shared_ptr<GroupRoster>(new GroupRoster, [&released, n](GroupRoster* p) {
                                   released.push_back(n);
                                   delete p;
                               }); };
    // Selector 1 is the primary slot, every other value the secondary one.
    slots.Roster(255) = roster(4);
    slots.Settings(1) = settings(1);
    slots.Roster(1) = roster(3);
    slots.Settings(0) = settings(2);
    EXPECT_EQ(slots.Settings(2), slots.Settings(0));
    // A second reference to record 3: Clear empties its slot, but the record lives on, so 3 is
    // missing from the first list and appears only after kept.reset().
    std::shared_ptr<GroupRoster> kept = slots.Roster(kPrimaryGroupSlot);
    slots.Clear();
    EXPECT_TRUE(slots.IsEmpty());
    EXPECT_EQ(released, (std::vector<int>{1, 2, 4}));
    kept.reset();
    EXPECT_EQ(released, (std::vector<int>{1, 2, 4, 3}));
}

}  // namespace
}  // namespace mrv
