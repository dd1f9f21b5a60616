// The login step machine against the loopback game server on both ports of an address, with
// ticks driven by the test: time limits and reconnects, guards and codes, the handshake reply,
// the main-state hooks, the saved login in the real "GlobalSettings" file (read back with
// sqlite3), the launcher's tokens and the password's absence from logs and store files. The
// program re-runs itself under a private D-Bus session with an unlocked gnome-keyring, so the
// sealed "totp" table works.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/system/Clipboard.h"
#include "core/log/Logger.h"
#include "client/login/LauncherTokens.h"
#include "client/login/AccountTokenClient.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "net/socket/SocketEndpoint.h"
#include "net/tests/LoopbackListener.h"
#include "storage/SettingsSecrets.h"
#include "storage/SettingsTable.h"
#include "storage/tests/KeyringSession.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::GameServerProcess;
using test::TestLoginHost;

// Runs ticks until done() holds, at most maxTicks; while the login waits for its socket to
// connect, the test gives the loopback connect a moment (bounded) before the next tick.
bool TickUntil(TestLoginHost& host, const std::function<bool()>& done, int maxTicks)
{
    for (int i = 0; i < maxTicks; ++i) {
        if (done()) return true;
        host.Tick();
        // A connect in progress is waited for (bounded generously: a loaded machine can take
        // seconds), so the ticks count the login's own limits, not the scheduler's.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.login->GetLoginStep() == 15 && host.dispatcher->World() && host.login->GetConnection() &&
               host.login->GetConnection()->IsConnecting() && std::chrono::steady_clock::now() < deadline) {
            usleep(500);
        }
    }
    return done();
}

// A TCP port with no listener. Its socket stays bound, never listening, until the process ends
// (connects are refused), so no other process can take the port and listen meanwhile.
uint16_t ClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

std::vector<std::string> Accepts(const std::vector<std::string>& lines)
{
    std::vector<std::string> accepts;
    for (const std::string& l : lines) {
        if (l == "world accept" || l == "world-second accept") accepts.push_back(l);
    }
    return accepts;
}

class LoginStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testing::CurrentTestName();
        AccountTokenClient::Instance().Clear();
    }

    void StartServer(const std::string& worldScript)
    {
        ASSERT_TRUE(m_server.Start(worldScript, "", true));
        host.world.port = m_server.WorldPort();
        host.world.securePort = m_server.WorldSecondPort();
        host.lobby.port = m_server.LobbyPort();
        host.lobby.securePort = m_server.LobbySecondPort();
    }

    std::string Sqlite(const std::string& sql) { return testing::Sqlite(test::GlobalSettingsFile(m_folder), sql); }

    std::string m_folder;
    TestLoginHost host{testing::CurrentTestName()};
    GameServerProcess m_server;
};

TEST_F(LoginStepsTest, SilentServerTimesOutOverBothPortsThenReturnsToTheLoginScreen)
{
    StartServer("");  // accepts and stays silent
    host.Create();
    host.state = 10;
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyRunning);

    ASSERT_TRUE(TickUntil(host, [&] { return host.login->GetLoginStep() == 30; }, 10));
    ASSERT_TRUE(m_server.WaitForLine("world-second raw 0E"));  // the second port first, byte 0E

    // The first attempt's limit is 500 ticks from the start of the login.
    const int ticksSoFar = host.login->GetTickCounter();
    TickUntil(host, [] { return false; }, 500 - ticksSoFar);
    EXPECT_EQ(host.login->GetRetryCount(), 0);
    host.Tick();
    EXPECT_EQ(host.login->GetRetryCount(), 1);

    // Each reconnect gets 1500 ticks; the third gives up.
    for (int retry = 2; retry <= 3; ++retry) {
        TickUntil(host, [] { return false; }, 1500);
        EXPECT_EQ(host.login->GetRetryCount(), retry - 1);
        host.Tick();
        EXPECT_EQ(host.login->GetRetryCount(), retry);
    }
    TickUntil(host, [] { return false; }, 1500);
    EXPECT_NE(host.login->GetLoginStep(), 0);
    host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 0);
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyTimedOut);
    EXPECT_EQ(host.state, 10);
    EXPECT_EQ(host.menuBarShows, 1);
    EXPECT_EQ(host.musicStops, 1);

    ASSERT_TRUE(m_server.WaitForLog([](const std::vector<std::string>& l) { return Accepts(l).size() >= 4; }));
    // Each port logs its accepts on its own server thread, and the ticks here run without pauses,
    // so only the first accept and the count per port are certain in the log's order.
    const std::vector<std::string> accepts = Accepts(m_server.LogLines());
    ASSERT_GE(accepts.size(), 4u);
    EXPECT_EQ(accepts.front(), "world-second accept");
    EXPECT_EQ(std::count(accepts.begin(), accepts.end(), "world-second accept"), 2);
    EXPECT_EQ(std::count(accepts.begin(), accepts.end(), "world accept"), 2);
    ASSERT_TRUE(m_server.WaitForLog([](const std::vector<std::string>& l) {
        return GameServerProcess::Count(l, "world raw 0E") == 2 && GameServerProcess::Count(l, "world-second raw 0E") == 2;
    }));
}

TEST_F(LoginStepsTest, FromTheWorldTheTimeOutReturnsToTheLoginScreenAndTellsEveryModule)
{
    StartServer("");
    host.Create();
    host.state = 20;
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    TickUntil(host, [&] { return host.login->GetLoginStep() == 0; }, 6000);
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyTimedOut);
    EXPECT_EQ(host.state, 10);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back(), std::make_pair(20, 10));
}

TEST_F(LoginStepsTest, DeadSocketAtTheHandshakeStepCountsAsATimeOutAtOnce)
{
    host.world.port = ClosedPort();
    host.world.securePort = ClosedPort();
    host.Create();
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    ASSERT_TRUE(TickUntil(host, [&] { return host.login->GetRetryCount() == 1; }, 50));
    EXPECT_LT(host.login->GetTickCounter(), 10);
}

// A world server that never answers the connect: no tick waits for it, the login shows it as
// connecting, and it gives up by its own tick limits, back on the login screen.
TEST_F(LoginStepsTest, AServerThatNeverAnswersTheConnectHoldsUpNoTick)
{
    const int saved = SocketEndpoint::GetConnectTimeoutMs();
    SocketEndpoint::SetConnectTimeoutMs(3000);
    test::SilentPeer silent;
    host.world.port = silent.Port();
    host.world.securePort = silent.Port();
    host.Create();
    host.state = 10;
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    std::chrono::steady_clock::duration longest{};
    bool sawConnecting = false;
    for (int i = 0; i < 6000 && host.login->GetLoginStep() != 0; ++i) {
        const auto start = std::chrono::steady_clock::now();
        host.Tick();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        sawConnecting = sawConnecting || (host.login->GetLoginStep() == 15 && host.login->GetConnection() &&
                                          host.login->GetConnection()->IsConnecting());
    }
    SocketEndpoint::SetConnectTimeoutMs(saved);
    EXPECT_LT(longest, std::chrono::milliseconds(1000)) << "a tick waited for the connect";
    EXPECT_TRUE(sawConnecting);
    EXPECT_EQ(host.login->GetLoginStep(), 0);
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyTimedOut);
    EXPECT_EQ(host.state, 10);
}

TEST_F(LoginStepsTest, GuardsAndCodes)
{
    StartServer("");
    host.Create();
    // An empty password: code 3, nothing starts.
    host.login->LoginWithPassword("abc", "", "", 0);
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyMissingCredentials);
    EXPECT_EQ(host.login->GetLoginStep(), 0);

    // In the world without keep-world: nothing.
    host.state = 30;
    EXPECT_FALSE(host.login->LoginWithPassword("abc", "pw", "", 0));
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyMissingCredentials);
    EXPECT_EQ(host.login->GetLoginStep(), 0);
    host.state = 10;

    // While an account is being created: nothing.
    host.accountCreationBusy = true;
    EXPECT_FALSE(host.login->LoginWithPassword("abc", "pw", "", 0));
    host.accountCreationBusy = false;

    // A second login while one runs: nothing, codes as they were.
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    EXPECT_FALSE(host.login->LoginWithPassword("eve", "other", "", 0));
    EXPECT_FALSE(host.login->LobbyLoginWithPassword("eve", "other", "", 0));
    EXPECT_EQ(host.login->AccountName(), "abc");
    EXPECT_EQ(host.login->GetLobbyReplyCode(), LoginModule::kReplyIdle);
    EXPECT_EQ(host.login->LoginAttempts(), 1u);

    // An unknown step becomes 10 on the next tick.
    ASSERT_TRUE(TickUntil(host, [&] { return host.login->GetLoginStep() == 30; }, 10));
    host.login->SetStep(77);
    host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 10);
    // Step 10 passes 12 to 13 in one tick.
    host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 13);
}

TEST_F(LoginStepsTest, HandshakeStatusOtherThanZeroFailsWithThatStatus)
{
    StartServer("send 05 0000000000000000\n");
    host.Create();
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    ASSERT_TRUE(TickUntil(host, [&] { return host.login->GetLoginStep() == 30; }, 10));
    test::PollUntil([&] { return host.login->GetConnection()->GetAvailableBytes() >= 9; });
    host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 0);
    EXPECT_EQ(host.login->GetWorldReplyCode(), 5);
    EXPECT_FALSE(host.login->GetConnection()->IsConnected());
}

TEST_F(LoginStepsTest, HandshakeSplitOverTwoTicksIsReadOnTheSecond)
{
    // The rest comes 3 s after the first four bytes: room to look at the four on a loaded machine.
    StartServer("split 3000 4\nsend 00 0102030405060708\n");
    host.Create();
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    ASSERT_TRUE(TickUntil(host, [&] { return host.login->GetLoginStep() == 30; }, 10));
    const std::shared_ptr<ServerConnection> connection = host.login->GetConnection();
    test::PollUntil([&] { return connection->GetAvailableBytes() >= 4; });
    ASSERT_EQ(connection->GetAvailableBytes(), 4u);
    host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 30);
    test::PollUntil([&] { return connection->GetAvailableBytes() >= 9; });
    host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 80);
    EXPECT_EQ(host.login->GetResumeStep(), 0);
    EXPECT_EQ(host.login->GetServerValue(), 0x0102030405060708ull);
}

TEST_F(LoginStepsTest, MainStateHooks)
{
    StartServer("");
    host.Create();
    // 37 starts a world login with the stored credentials.
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    host.login->CancelLogin();
    EXPECT_EQ(host.dispatcher->m_disconnectReason, LoginModule::kCancelReason);
    EXPECT_EQ(host.login->GetLoginStep(), 0);
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyIdle);
    host.state = 30;
    host.SetMainState(37);
    EXPECT_EQ(host.login->GetLoginStep(), 10);
    EXPECT_EQ(host.login->GetKind(), LoginModule::kWorldKind);
    EXPECT_FALSE(host.login->GetKeepWorld());
    host.login->CancelLogin();

    // 35 from 30 re-logs in with keep-world; while one runs it starts none and clears the flag.
    host.state = 30;
    host.SetMainState(35);
    EXPECT_EQ(host.login->GetLoginStep(), 10);
    EXPECT_TRUE(host.login->GetKeepWorld());
    EXPECT_EQ(host.login->LoginAttempts(), 3u);
    host.state = 30;
    host.SetMainState(35);
    EXPECT_FALSE(host.login->GetKeepWorld());
    EXPECT_EQ(host.login->LoginAttempts(), 3u);
    host.login->CancelLogin();

    // 35 from 37 without the fallback flag logs out to the login screen.
    host.state = 37;
    host.SetMainState(35);
    EXPECT_EQ(host.state, 10);
    EXPECT_EQ(host.login->GetLoginStep(), 0);

    // With the fallback flag and a usable previous world: socket parked, state 36, a re-login.
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    ASSERT_TRUE(TickUntil(host, [&] { return host.login->GetLoginStep() == 30; }, 10));
    host.login->CancelLogin();
    host.dispatcher->World()->Connect("127.0.0.1", m_server.WorldPort());
    ASSERT_TRUE(host.dispatcher->World()->Socket());
    host.fallback = true;
    host.previousWorldUsable = true;
    host.state = 37;
    host.SetMainState(35);
    EXPECT_EQ(host.previousWorldReturns, 1);
    EXPECT_EQ(host.state, 36);
    EXPECT_TRUE(host.dispatcher->World()->RetiredSocket());
    EXPECT_EQ(host.login->GetLoginStep(), 10);
    EXPECT_TRUE(host.login->GetKeepWorld());
    host.login->CancelLogin();

    // Logout(true): state 40 and a lobby login.
    host.state = 30;
    host.login->Logout(true);
    EXPECT_EQ(host.state, 40);
    EXPECT_EQ(host.login->GetKind(), LoginModule::kLobbyKind);
    EXPECT_EQ(host.login->GetLoginStep(), 10);
    EXPECT_EQ(host.login->GetLobbyReplyCode(), LoginModule::kReplyRunning);
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyIdle);
}

TEST_F(LoginStepsTest, SavedLoginInTheGlobalSettingsFile)
{
    host.Create();
    host.login->LoginWithPassword("abc", "pw", "", 0);
    host.login->CancelLogin();
    host.login->SaveDisplayName("Ada");
    {
        SettingsTable probe(m_folder.c_str(), 0, "login");
        ASSERT_TRUE(testing::Drain(probe.GetStore()));
    }
    EXPECT_EQ(Sqlite("SELECT DATA FROM login WHERE CAST(KEY AS TEXT) = 'atotp'"), "96354\n");
    EXPECT_EQ(Sqlite("SELECT DATA FROM login WHERE CAST(KEY AS TEXT) = 'dn'"), "Ada\n");
    EXPECT_EQ(host.login->LoadSavedName(), "Ada");

    // A name byte 0xC3 counts as -61.
    EXPECT_EQ(LoginModule::HashUserName("\xC3"), -61);
    host.login->LoginWithPassword("\xC3", "pw", "", 0);
    host.login->CancelLogin();
    {
        SettingsTable probe(m_folder.c_str(), 0, "login");
        ASSERT_TRUE(testing::Drain(probe.GetStore()));
    }
    EXPECT_EQ(Sqlite("SELECT DATA FROM login WHERE CAST(KEY AS TEXT) = 'atotp'"), "-61\n");

    // Outside the live environment the key is "dn-": the live name is not seen.
    host.environment = 2;
    EXPECT_EQ(host.login->GetSavedNameKey(), "dn-");
    EXPECT_EQ(host.login->LoadSavedName(), "");
    host.login->SaveDisplayName("Qa");
    {
        SettingsTable probe(m_folder.c_str(), 0, "login");
        ASSERT_TRUE(testing::Drain(probe.GetStore()));
    }
    EXPECT_EQ(Sqlite("SELECT DATA FROM login WHERE CAST(KEY AS TEXT) = 'dn-'"), "Qa\n");
    EXPECT_EQ(Sqlite("SELECT DATA FROM login WHERE CAST(KEY AS TEXT) = 'dn'"), "Ada\n");
}

TEST_F(LoginStepsTest, UpdatedSavedNameIsStoredOnlyWhenItDiffers)
{
    host.Create();
    const auto drain = [&] {
        SettingsTable probe(m_folder.c_str(), 0, "login");
        ASSERT_TRUE(testing::Drain(probe.GetStore()));
    };
    host.login->UpdateSavedName("Bob");
    drain();
    EXPECT_EQ(Sqlite("SELECT DATA FROM login WHERE CAST(KEY AS TEXT) = 'dn'"), "Bob\n");
    EXPECT_EQ(host.login->SavedNameStores(), 1u);
    // The same name again stores nothing; a longer one with the same start, and a shorter
    // one, are different names.
    host.login->UpdateSavedName("Bob");
    EXPECT_EQ(host.login->SavedNameStores(), 1u);
    host.login->UpdateSavedName("Bobby");
    host.login->UpdateSavedName("Bo");
    drain();
    EXPECT_EQ(host.login->SavedNameStores(), 3u);
    EXPECT_EQ(Sqlite("SELECT DATA FROM login WHERE CAST(KEY AS TEXT) = 'dn'"), "Bo\n");
    EXPECT_EQ(host.login->LoadSavedName(), "Bo");
}

TEST_F(LoginStepsTest, TrustValuesAreSealedAndReachTheLoginThroughTheSealedTable)
{
    const int32_t key = LoginModule::HashUserName("abc");
    {
        SettingsTable totp(m_folder.c_str(), 0, "totp");
        totp.SetInt(std::to_string(key), 918273645);
        totp.SetInt("-61", 5550123);
        ASSERT_TRUE(testing::Drain(totp.GetStore()));
    }
    const std::string rows = Sqlite("SELECT CAST(KEY AS TEXT) || ' ' || DATA FROM totp ORDER BY KEY");
    EXPECT_NE(rows.find("96354 enc1:"), std::string::npos) << rows;
    EXPECT_NE(rows.find("-61 enc1:"), std::string::npos) << rows;
    const std::string dump = testing::Run("sqlite3 '" + test::GlobalSettingsFile(m_folder) + "' .dump");
    EXPECT_EQ(dump.find("918273645"), std::string::npos);
    EXPECT_EQ(dump.find("5550123"), std::string::npos);

    StartServer("");
    host.Create();
    ASSERT_TRUE(host.login->LoginWithPassword("abc", "pw", "", 0));
    host.Tick();  // step 10 looks the account key up
    EXPECT_TRUE(host.login->HasTrustValue());
    EXPECT_EQ(host.login->GetTrustValue(), 918273645);
    host.login->CancelLogin();
    ASSERT_TRUE(host.login->LoginWithPassword("nobody", "pw", "", 0));
    host.Tick();
    EXPECT_FALSE(host.login->HasTrustValue());
}

TEST_F(LoginStepsTest, LauncherTokensAreTakenAndLeaveTheEnvironment)
{
    ::setenv("MV_ACCESS_TOKEN", "access-7f3e", 1);
    ::setenv("MV_REFRESH_TOKEN", "refresh-9a1c", 1);
    TakeLauncherTokensFromEnvironment();  // as the process start does
    EXPECT_EQ(::getenv("MV_ACCESS_TOKEN"), nullptr);
    EXPECT_EQ(::getenv("MV_REFRESH_TOKEN"), nullptr);
    host.environment = 0;
    host.Create();
    EXPECT_EQ(AccountTokenClient::Instance().AccessToken(), "access-7f3e");
    EXPECT_EQ(AccountTokenClient::Instance().RefreshToken(), "refresh-9a1c");
    EXPECT_TRUE(host.login->HasLauncherTokens());
    EXPECT_TRUE(AccountTokenClient::Instance().HasAccessToken());
    EXPECT_EQ(::getenv("MV_ACCESS_TOKEN"), nullptr);
    EXPECT_EQ(::getenv("MV_REFRESH_TOKEN"), nullptr);

    // A browser started afterwards inherits neither.
    const std::string dir = testing::MakeTempDir();
    const std::string record = dir + "/env.txt";
    std::ofstream(dir + "/xdg-open") << "#!/bin/sh\nenv > '" << record << ".part' && mv '" << record << ".part' '"
                                     << record << "'\n";
    ASSERT_EQ(::chmod((dir + "/xdg-open").c_str(), 0755), 0);
    const std::string savedPath = ::getenv("PATH");
    ::setenv("PATH", (dir + ":" + savedPath).c_str(), 1);
    const bool opened = OpenUrl("https://example.test/page");
    ::setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(opened);
    std::string env;
    for (int i = 0; i < 10000 && env.empty(); ++i) {
        std::ifstream in(record);
        env.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (env.empty()) usleep(1000);
    }
    ASSERT_FALSE(env.empty());
    EXPECT_NE(env.find("PATH="), std::string::npos);
    EXPECT_EQ(env.find("MV_ACCESS_TOKEN"), std::string::npos);
    EXPECT_EQ(env.find("MV_REFRESH_TOKEN"), std::string::npos);
    testing::RemoveTree(dir);
}

TEST_F(LoginStepsTest, OneTokenAloneSetsNoFlagAndIsStillRemoved)
{
    ::setenv("MV_ACCESS_TOKEN", "access-only", 1);
    ::unsetenv("MV_REFRESH_TOKEN");
    TakeLauncherTokensFromEnvironment();
    host.Create();
    EXPECT_FALSE(host.login->HasLauncherTokens());
    EXPECT_FALSE(AccountTokenClient::Instance().HasAccessToken());
    EXPECT_EQ(::getenv("MV_ACCESS_TOKEN"), nullptr);
}

TEST_F(LoginStepsTest, ThePasswordReachesNoLogLineAndNoStoreFile)
{
    const std::string password = "Zq8-unique-Pw-4411";
    StartServer("send 07 0000000000000000\n");
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    host.Create();
    host.login->LoginWithPassword("abc", password, "", 0);
    host.login->SaveDisplayName("abc");
    ASSERT_TRUE(TickUntil(host, [&] { return host.login->GetLoginStep() == 30; }, 10));
    test::PollUntil([&] { return host.login->GetConnection()->GetAvailableBytes() >= 9; });
    host.Tick();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 7);
    host.login->Logout(false);
    {
        SettingsTable probe(m_folder.c_str(), 0, "login");
        ASSERT_TRUE(testing::Drain(probe.GetStore()));
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    EXPECT_EQ(host.login->GetWorldReplyCode(), LoginModule::kReplyIdle);
    EXPECT_NE(logged.find("Login failed: 7"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(password), std::string::npos);
    const std::string file = test::GlobalSettingsFile(m_folder);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_EQ(testing::Run("sqlite3 '" + file + "' .dump").find(password), std::string::npos);
}

}  // namespace
}  // namespace mrv

int main(int argc, char** argv)
{
    return mrv::testing::RunTestsInKeyringSession(argc, argv);
}
