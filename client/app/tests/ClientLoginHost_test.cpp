// The client application as the login module's host: what a completed login resets (chat
// channel, group slots, world view resend flag, the option menu's table), the records it keeps,
// the launch text a reply replaces, the world selection, and what the login packet reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "client/app/ClientApp.h"
#include "client/app/ClientRecords.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/ServerSelection.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/login/AccountTokenClient.h"
#include "client/login/LauncherTokens.h"
#include "client/login/LoginModule.h"
#include "client/state/GroupSlots.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/PlayerAppearance.h"
#include "client/ui/menu/Minimenu.h"
#include "core/system/MachineInfoBlock.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
// Empty, as only its identity matters: being a type of the unnamed namespace, it gives the
// specialisation below a name that cannot collide with another test file's.
struct ClientLoginHostTag {};
}  // namespace

// Opens members of the application that the tests cannot reach otherwise. The accessors
// dereference them without a check, so they are for use only after CreateSubsystems has run.
template <>
class ClientAppTestAccessT<ClientLoginHostTag> {
public:
    static ChatChannelModule& Channel(ClientApp& a) { return *a.m_ChatChannelModule; }
    static Minimenu& Menu(ClientApp& a) { return *a.m_Minimenu; }
    // static_cast makes no run-time check, so this holds only while the member really points to a
    // WorldViewModule.
    static WorldViewModule& View(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static PlayerAppearanceHost& AppearanceHost(ClientApp& a) { return *a.m_PlayerAppearanceHost; }
};
namespace {
using ClientLoginHostAccess = ClientAppTestAccessT<ClientLoginHostTag>;
}  // namespace

namespace {

class ClientLoginHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The entity references outlive a single application, so they are cleared before one is
        // made as well as after it is gone; otherwise a test could start with what an earlier one
        // left.
        TickEntityRefs::Destroy();
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>());
        Args args;
        // The program path comes first, then the positional values, then a pair: 22 and the text
        // that GetLaunchText(22) returns. The login packet test expects the 3 and the 2 of this
        // list as its game and language bytes.
        for (const char* a : {"/opt/morvath/morvath", "5", "3", "6", "2", "22", "old text"}) args.Append(a);
        app->GetLaunchParameters().Parse(args);
        // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
        // the selection unchecked.
        ASSERT_NE(app->CreateServerSelection(), nullptr);
        app->CreateSubsystems();
    }
    void TearDown() override
    {
        // Reset by hand because the fixture's member would otherwise live on past TearDown, and
        // the application has to be gone before the entity references are destroyed.
        app.reset();
        TickEntityRefs::Destroy();
    }
    std::unique_ptr<ClientApp> app;
};

TEST_F(ClientLoginHostTest, ACompletedLoginEmptiesTheChannelAndGroupsAndKeepsTheRecords)
{
    ChatChannelModule& channel = ClientLoginHostAccess::Channel(*app);
    // Each channel field checked later gets a value that differs from its reset state, such as
    // rank 2 and setting 3 against -1, so a field the login forgets shows up.
    channel.ChannelName() = "chan";
    channel.OwnerName() = "owner";
    channel.InsertOrUpdate(NameListEntry("a", 1, 0, "W1"));
    channel.SetLocalRank(2);
    channel.SetChannelSetting(3);
    GroupSlots slots;
    slots.Roster(kPrimaryGroupSlot) = std::make_shared<GroupRoster>();
    // The application is handed the address of this local object, so the emptying is visible here
    // directly.
    app->SetLoginGroupSlots(&slots);
    Minimenu& menu = ClientLoginHostAccess::Menu(*app);
    menu.Table()[3] = {"entry", 7, true};
    menu.SetTableIndex(3);

    auto reply = std::make_shared<LoginReplyRecord>(app.get());
    auto flags = std::make_shared<LoginFlagsRecord>(app.get());
    app->ApplyLoginRecords(2, reply, flags);
    // Compares the shared pointers, so the application must keep these very records and not equal
    // copies.
    EXPECT_EQ(app->GetLoginReplyRecord(), reply);
    EXPECT_EQ(app->GetLoginFlagsRecord(), flags);
    EXPECT_TRUE(channel.ChannelName().empty());
    EXPECT_TRUE(channel.OwnerName().empty());
    EXPECT_TRUE(channel.Members().empty());
    EXPECT_EQ(channel.LocalRank(), -1);
    EXPECT_EQ(channel.ChannelSetting(), -1);
    EXPECT_TRUE(slots.IsEmpty());
    // Taking the flag also clears it: the first call sees what the login raised, the second finds
    // it down again.
    EXPECT_TRUE(ClientLoginHostAccess::View(*app).TakeResendFlag());
    EXPECT_FALSE(ClientLoginHostAccess::View(*app).TakeResendFlag());

    // The option menu's table is a world login's, after its main state.
    EXPECT_EQ(menu.Table()[3].number, 7);
    // The login above left entry 3 with its number 7, so it is this separate call that empties the
    // table. It must reset each entry to an empty text, -1 and false, and the index to -1.
    app->ResetOptionMenuTable();
    for (const Minimenu::TableEntry& e : menu.Table()) {
        EXPECT_TRUE(e.text.empty());
        EXPECT_EQ(e.number, -1);
        EXPECT_FALSE(e.flag);
    }
    EXPECT_EQ(menu.TableIndex(), -1);
}

TEST_F(ClientLoginHostTest, TheWorldReplysFirstByteIsTheLevelTheAppearanceDecodeComparesWith)
{
    PlayerAppearanceHost& host = ClientLoginHostAccess::AppearanceHost(*app);
    EXPECT_EQ(host.localLevel, 0);
    const struct {
        int32_t kind;
        int32_t firstByte;
        int32_t level;
    } cases[] = {{2, 3, 3}, {2, 2, 2}, {2, 0, 0}, {1, 3, 0}, {2, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " byte " + std::to_string(c.firstByte));
        auto reply = std::make_shared<LoginReplyRecord>(app.get());
        reply->replyByte1 = c.firstByte;
        app->ApplyLoginRecords(c.kind, reply, std::make_shared<LoginFlagsRecord>(app.get()));
        EXPECT_EQ(host.localLevel, c.level);
    }
}

TEST_F(ClientLoginHostTest, ReplyTextsAndWorldSelection)
{
    EXPECT_EQ(app->GetLaunchText(22), "old text");
    // An empty reply text is a real replacement: it must not bring back the text from the command
    // line.
    app->SetLaunchText(22, "");
    EXPECT_EQ(app->GetLaunchText(22), "");

    ServerSelection& selection = *app->GetServerSelection();
    // -2 marks that there is no current world, and stays distinct from the -1 of an unset default
    // world.
    const int32_t before = selection.CurrentWorld() ? selection.CurrentWorld()->nodeId : -2;
    // A default-constructed record has node id -1, and restoring from it must leave the current
    // selection as it was.
    app->SetDefaultWorld(LoginDefaultWorld{});
    EXPECT_EQ(app->DefaultWorldNodeId(), -1);
    app->RestoreDefaultWorld();
    EXPECT_EQ(selection.CurrentWorld() ? selection.CurrentWorld()->nodeId : -2, before);

    // With a real node id the restore does change the selection: node 77 becomes the current
    // world, together with its host.
    app->SetDefaultWorld(LoginDefaultWorld{77, "w77.test", 4000, 4001});
    app->RestoreDefaultWorld();
    ASSERT_TRUE(selection.CurrentWorld());
    EXPECT_EQ(selection.CurrentWorld()->nodeId, 77);
    EXPECT_EQ(selection.CurrentWorld()->host, "w77.test");
}

TEST_F(ClientLoginHostTest, TheLoginPacketReportWithoutAWindow)
{
    LoginClientInfo info;
    app->GetLoginClientInfo(info);
    EXPECT_EQ(info.windowMode, 2);
    // Fatal on a wrong size, because the next lines index the first entry and the last one, 57.
    ASSERT_EQ(info.preferences.size(), 58u);
    EXPECT_EQ(info.preferences[0], 38);
    EXPECT_EQ(info.preferences[57], 1);
    ASSERT_FALSE(info.machineInfo.empty());
    EXPECT_EQ(info.machineInfo[0], 9);
    // The block must have exactly the size computed from the application's machine information, so
    // neither a cut-off block nor extra bytes would pass.
    EXPECT_EQ(info.machineInfo.size(), MachineInfoBlock::EncodedSize(app->GetMachineInfo()));
    EXPECT_EQ(info.gameByte, 3);
    EXPECT_EQ(info.languageByte, 2);
    // Compares addresses: the login key is the application's own object among its public keys, not
    // a copy.
    EXPECT_EQ(app->GetLoginKey(), &app->GetPublicKeys().login);
}

// The launcher's tokens leave the environment at the process start, before the client object
// (and any thread) exists, and still reach the login module the client makes.
TEST(ClientLoginHostStart, TheLauncherTokensLeaveTheEnvironmentAtTheStartAndReachTheLoginModule)
{
    // The token client is one instance for the whole process, so it is cleared here and again at
    // the end to keep tokens from passing between tests.
    AccountTokenClient::Instance().Clear();
    ::setenv("MV_ACCESS_TOKEN", "AT-start-61", 1);
    ::setenv("MV_REFRESH_TOKEN", "RT-start-62", 1);
    // Must run before the application is made: it removes both variables and keeps their values
    // for the login module to pick up. As the environment is checked to be empty first, the tokens
    // seen later can only have come by that way.
    TakeLauncherTokensFromEnvironment();  // the first step of main
    EXPECT_EQ(::getenv("MV_ACCESS_TOKEN"), nullptr);
    EXPECT_EQ(::getenv("MV_REFRESH_TOKEN"), nullptr);

    TickEntityRefs::Destroy();
    auto app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>());
    Args args;
    for (const char* a : {"/opt/morvath/morvath", "5", "3", "6", "2"}) args.Append(a);
    app->GetLaunchParameters().Parse(args);
    ASSERT_NE(app->CreateServerSelection(), nullptr);
    app->CreateSubsystems();
    ASSERT_NE(app->GetLoginModule(), nullptr);
    EXPECT_TRUE(app->GetLoginModule()->HasLauncherTokens());
    EXPECT_EQ(AccountTokenClient::Instance().AccessToken(), "AT-start-61");
    EXPECT_EQ(AccountTokenClient::Instance().RefreshToken(), "RT-start-62");
    // The tokens can be taken once, and making the login module has already done so; a further
    // take gets an empty access token.
    EXPECT_EQ(TakeLauncherTokens().access, "") << "taken once";
    // The same order as the fixture's TearDown, repeated because this test does not use the
    // fixture: the application goes first, then the entity references.
    app.reset();
    TickEntityRefs::Destroy();
    AccountTokenClient::Instance().Clear();
}

}  // namespace
}  // namespace mrv
