// The account-creation session in the started client with its real tick loop: the launch
// configuration from the loopback web service, the archives from the loopback content server,
// and a lobby address whose first port is a game server that resets the connection before the
// opening packet goes and whose second is one that answers it. The new local player reaches the
// player update decoder only after the flush that worked.
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ServerSelection.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/login/AccountSessions.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/file/UserPaths.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct AccountCreationTag {};
}  // namespace

template <>
class ClientAppTestAccessT<AccountCreationTag> {
public:
    static AccountCreationSession& Session(ClientApp& a) { return *a.m_AccountCreationSession; }
    // The content keys' file (its master-index key signed the test content; its login key pairs
    // with the game servers' login.txt), as Init reads a key file.
    static bool ReadKeys(ClientApp& a, std::string& error)
    {
        return ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey | kNeedLoginKey,
                                 a.m_PublicKeys, error);
    }
};
namespace {
using AccountCreationAccess = ClientAppTestAccessT<AccountCreationTag>;
using test::GameServerProcess;

using test::kLoginScreen;
constexpr int32_t kAccountCreation = 23;

class AccountCreationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        s_content = test::PackDefinitionSet(test::DefinitionSetManifest(MRV_DEJAVU_SANS), &log);
        ASSERT_FALSE(s_content.empty()) << log;
        s_dir = test::MakeTempDirRemovedAtExit("mrv_account_creation");
        ASSERT_TRUE(test::WriteLoginServerFiles(s_dir, ""));
    }

    void SetUp() override
    {
        SetMainThread(true);
        InitUserPaths();
        folder = testing::MakeTempDir();
    }
    void TearDown() override
    {
        test::ReleaseStartedApp(app);
        testing::RemoveTree(folder);
    }

    // The client at the login screen; the lobby's secure port (the one a login uses first) is
    // the resetting server's, its plain port the answering one's.
    void StartClient(const std::string& answeringScript = "account-open-read\nsend 02\nwait 30000\n")
    {
        const std::vector<std::string> keyArgs = {"--login-key", s_dir + "/login.txt"};
        ASSERT_TRUE(content.Start({}, s_content));
        ASSERT_TRUE(resetting.Start("", "reset\n", false, keyArgs));
        ASSERT_TRUE(answering.Start("", answeringScript, false, keyArgs));
        std::vector<std::string> params = test::LaunchParams(answering.WorldPort(), answering.LobbyPort(),
                                                             content.HttpBase(), content.PlainAddress(),
                                                             content.SecureAddress());
        for (std::string& param : params)
            if (param.rfind("param=48=", 0) == 0) param = "param=48=" + std::to_string(resetting.LobbyPort());
        ASSERT_TRUE(web.Start(folder, params));
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        std::string error;
        ASSERT_TRUE(AccountCreationAccess::ReadKeys(*app, error)) << error;
        app->SetRunning(true);
        SystemInitParams init;
        init.args.Append("morvath");
        const std::string link = "tn-launch://127.0.0.1:" + std::to_string(web.port) + "/l=0/jav_config.ws";
        init.args.Append(link.c_str());
        ASSERT_TRUE(app->StartUpStep(init));
        ASSERT_TRUE(TickUntil([&] { return app->IsGameStarted(); }));
        ASSERT_TRUE(TickUntil([&] { return State() == kLoginScreen; }));
        const ServerAddressPtr& lobby = app->GetServerSelection()->CurrentLobby();
        ASSERT_NE(lobby, nullptr);
        ASSERT_EQ(lobby->GetPort(), resetting.LobbyPort());
    }

    int32_t State() const { return int32_t(app->GetMainState()); }
    // Client ticks until done holds; the loopback gets a moment after each.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 40000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            app->Tick(true);
            usleep(300);
        }
        return done();
    }

    static std::string KeyText(const XteaKey& key)
    {
        std::ostringstream out;
        for (uint32_t word : key) out << (out.tellp() ? " " : "") << word;
        return out.str();
    }

    static inline std::string s_content, s_dir;
    std::string folder;
    test::ContentServerProcess content;
    GameServerProcess resetting;
    GameServerProcess answering;
    test::WebService web;
    std::unique_ptr<ClientApp> app;
};

TEST_F(AccountCreationTest, TheNewLocalPlayerIsInstalledOnlyAfterTheFlushThatWorked)
{
    ASSERT_NO_FATAL_FAILURE(StartClient());
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    // A local player from before, as an earlier session would have left it.
    app->InstallLocalPlayer(app->PrepareLocalPlayer());
    const std::weak_ptr<PlayerEntity> previous = players->InstalledLocalPlayer();
    ASSERT_FALSE(previous.expired());
    EXPECT_EQ(players->LocalPlayer(), previous.lock());

    AccountCreationSession& session = AccountCreationAccess::Session(*app);
    session.Begin();
    ASSERT_EQ(State(), kAccountCreation);
    EXPECT_TRUE(app->IsAccountCreationBusy());

    // Connected to the resetting server; once it has reset, the opening packet's flush fails.
    ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == AccountCreationSession::kSendOpening; }));
    ASSERT_TRUE(resetting.WaitForLine("lobby reset"));
    usleep(20000);
    const XteaKey before = session.SessionKey();
    ASSERT_TRUE(TickUntil([&] { return session.ConnectAttempts() == 1; }, 1));
    // Under load the client can see the reset before its opening step and close without building
    // the packet; either way the failed attempt must leave the previous local player installed.
    if (session.SessionKey() == before) {
        std::printf("the reset was seen before the opening packet was built\n");
    }
    EXPECT_EQ(session.ProgressState(), AccountCreationSession::kConnect);
    EXPECT_EQ(players->InstalledLocalPlayer(), previous.lock());

    // The retry on the plain port: the answering server opens the packet and accepts it.
    ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == AccountCreationSession::kReady; }, 20000));
    EXPECT_EQ(session.ConnectResult(), 2);
    ASSERT_TRUE(answering.WaitForLine("lobby account-open key " + KeyText(session.SessionKey())));
    const std::shared_ptr<PlayerEntity> installed = players->InstalledLocalPlayer();
    ASSERT_NE(installed, nullptr);
    EXPECT_TRUE(previous.expired()) << "the previous local player is released";
    EXPECT_EQ(players->LocalPlayer(), installed);
    EXPECT_EQ(installed->level, 0);
    EXPECT_EQ(installed->scene, nullptr);
    EXPECT_EQ(State(), kAccountCreation);

    // Back at the login screen the installed player stays.
    app->SetMainState(MainState::LoginScreen);
    EXPECT_EQ(session.ProgressState(), AccountCreationSession::kIdle);
    EXPECT_EQ(players->InstalledLocalPlayer(), installed);
}

// The started client's ticks read the lobby before the session takes its step: a lobby that
// goes away once the session is ready still takes the client back to the login screen with the
// lobby's loss (101), whether the server closes or the client drops the connection over a
// packet it does not know (255).
struct LobbyEnd {
    const char* name;
    const char* script;
};
void PrintTo(const LobbyEnd& end, std::ostream* out) { *out << end.name; }
class AccountCreationLobbyLoss : public AccountCreationTest, public ::testing::WithParamInterface<LobbyEnd> {};

TEST_P(AccountCreationLobbyLoss, ALobbyLostOnceReadyTakesTheClientBackToTheLoginScreen)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(std::string("account-open-read\nsend 02\n") + GetParam().script));
    AccountCreationSession& session = AccountCreationAccess::Session(*app);
    session.Begin();
    ASSERT_EQ(State(), kAccountCreation);
    ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == AccountCreationSession::kReady; }, 20000));
    ASSERT_TRUE(TickUntil([&] { return State() != kAccountCreation; }));
    EXPECT_EQ(State(), kLoginScreen);
    EXPECT_EQ(app->GetPacketDispatcher()->m_disconnectReason, 101);
    EXPECT_EQ(session.ProgressState(), AccountCreationSession::kIdle);
}

INSTANTIATE_TEST_SUITE_P(Ends, AccountCreationLobbyLoss,
                         ::testing::Values(LobbyEnd{"ServerCloses", "close\n"},
                                           LobbyEnd{"UnknownOpcode", "ciphered 80 FF\nwait 30000\n"}),
                         [](const ::testing::TestParamInfo<LobbyEnd>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mrv
