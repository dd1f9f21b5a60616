// The login instructions over a real login module: password logins against the loopback game
// server, whose account table decides the reply codes (3 wrong password, 4 banned, 7 full world,
// as the server's table states), and the module's steps, saved values, saved name and tokens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/login/AccountTokenClient.h"
#include "client/login/LauncherTokens.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/system/MachineInfoBlock.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using namespace test;

const std::string kLoginHandshake = "send 00 0102030405060708\n";

// The script client over the test's login host.
class LoginRun : public InstructionRun {
public:
    explicit LoginRun(TestLoginHost& host) : m_host(host) {}
    LoginModule* Login() override { return m_host.login.get(); }
    PacketDispatcher* Dispatcher() override { return m_host.dispatcher.get(); }
    int32_t CurrentMainState() override { return m_host.state; }
    int32_t ClientKind() override { return kind; }

    int32_t kind = 5;

private:
    TestLoginHost& m_host;
};

class LoginInstructions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = MakeTempDirRemovedAtExit("mrv_logininstr");
        ASSERT_FALSE(s_dir.empty());
        ::setenv("HOME", s_dir.c_str(), 1);
        int status = -1;
        RunCommand("openssl genrsa -out " + s_dir + "/login.pem 1024 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        const std::string modulus = Trimmed(RunCommand("openssl rsa -in " + s_dir + "/login.pem -noout -modulus", &status));
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        s_modulusHex = modulus.substr(8);
        RunCommand("openssl rsa -in " + s_dir + "/login.pem -text -noout > " + s_dir + "/login.txt 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        std::ofstream(s_dir + "/accounts") << "ada pw ok\nbob pw banned\ncarl pw full\n";
    }

    void SetUp() override
    {
        ::unsetenv("MV_ACCESS_TOKEN");
        ::unsetenv("MV_REFRESH_TOKEN");
        const std::string keyFile = s_dir + "/keys";
        std::ofstream(keyFile) << "login_exponent=10001\nlogin_modulus=" << s_modulusHex << "\n";
        PublicKeys keys;
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(keyFile.c_str()), kNeedLoginKey, keys, error)) << error;
        host.key = keys.login;
        host.info.renderWidth = 800;
        host.info.renderHeight = 600;
        host.info.preferences.assign(58, 0);
        PacketT machine;
        MachineInfoBlock::Encode(machine, MachineInfoBlock());
        host.info.machineInfo.assign(machine.Data(), machine.Data() + machine.position);
        host.state = 10;
    }

    bool StartServer()
    {
        m_server = std::make_unique<GameServerProcess>();
        GameServerProcess& server = *m_server;
        const std::string script = kLoginHandshake + "login-read\n";
        if (!server.Start(script + "account-reply world\nwait 5000\n", script + "account-reply lobby\nwait 5000\n", false,
                          {"--login-key", s_dir + "/login.txt", "--accounts", s_dir + "/accounts"}))
            return false;
        host.world.port = host.world.securePort = server.WorldPort();
        host.lobby.port = host.lobby.securePort = server.LobbyPort();
        return true;
    }

    // One tick, after waiting (at most 100 ms) for server bytes while the connection is up: the
    // login's tick limits then stand for the time a slow server takes.
    void TickWhenAnswered()
    {
        const std::shared_ptr<ServerConnection>& c = host.login->GetConnection();
        for (int spin = 0; spin < 200 && c && c->IsConnected() && c->GetAvailableBytes() == 0; ++spin) usleep(500);
        host.Tick();
    }

    // Ticks the login until it is idle; polled by script in the middle of the login and at its
    // end (assembling a script takes a while, so not at every tick): the values of 308 and of
    // codeOp seen, as "running code".
    std::set<std::string> TickUntilIdle(LoginRun& run, int32_t codeOp)
    {
        std::set<std::string> seen;
        const std::string poll = Op(308) + Op(codeOp) + "return\n";
        for (int i = 0; i < 3000 && host.login->GetLoginStep() != 0; ++i) {
            if (i == 3) {
                const InstructionResult r = run.Run(poll);
                if (r.ints.size() == 2) seen.insert(std::to_string(r.ints[0]) + " " + std::to_string(r.ints[1]));
            }
            TickWhenAnswered();
        }
        const InstructionResult r = run.Run(poll);
        if (r.ints.size() == 2) seen.insert(std::to_string(r.ints[0]) + " " + std::to_string(r.ints[1]));
        return seen;
    }

    static int Count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        int n = 0;
        for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    static std::string LogText(const GameServerProcess& server)
    {
        std::string all;
        for (const std::string& l : server.LogLines()) all += l + "\n";
        return all;
    }
    std::string Dump() const { return LogText(*m_server); }

    TestLoginHost host{"LoginInstructions"};
    std::unique_ptr<GameServerProcess> m_server;
    static std::string s_dir, s_modulusHex;
};
std::string LoginInstructions::s_dir, LoginInstructions::s_modulusHex;

std::string PasswordLogin(int32_t op, const std::string& user, const std::string& password)
{
    return P(0) + S(user) + S(password) + S("") + Op(op);
}

TEST_F(LoginInstructions, PasswordLoginsEndWithTheAccountTablesCode)
{
    struct Case {
        int32_t op, codeOp;
        std::string user, password;
        int32_t code;
    } cases[] = {
        {1034, 1070, "ada", "wrong", 3},
        {1034, 1070, "bob", "pw", 4},
        {256, 1675, "carl", "pw", 7},
        {256, 953, "nobody", "pw", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(StartServer());
        host.Create();
        LoginRun run(host);
        const InstructionResult r = run.Run(PasswordLogin(c.op, c.user, c.password) + Op(308) + Op(c.codeOp) + "return\n");
        ExpectEnded(r, "login");
        EXPECT_EQ(r.ints, (std::vector<int32_t>{1, -3}));
        EXPECT_TRUE(r.strings.empty());
        const std::set<std::string> seen = TickUntilIdle(run, c.codeOp);
        EXPECT_EQ(seen, (std::set<std::string>{"1 -3", "0 " + std::to_string(c.code)})) << Dump();
        EXPECT_GT(Count(m_server->LogLines(), std::string(c.op == 1034 ? "lobby" : "world") + " login "), 0) << Dump();
        // 1399 while a login runs changes nothing; idle, it empties both codes.
        host.login->SetStep(50);
        EXPECT_EQ(run.Run(Op(1399) + Op(c.codeOp) + "return\n").ints, (std::vector<int32_t>{c.code}));
        host.login->SetStep(0);
        EXPECT_EQ(run.Run(Op(1399) + Op(1070) + Op(1675) + "return\n").ints, (std::vector<int32_t>{-2, -2}));
        m_server.reset();
        host.login.reset();
        host.dispatcher.reset();
    }
}

TEST_F(LoginInstructions, AWorldLoginReachesTheServerAndCancelSetsTheLossReason)
{
    ASSERT_TRUE(StartServer());
    host.Create();
    LoginRun run(host);
    // Run by hand to look at the string entries the call leaves above the stack's top.
    std::shared_ptr<Script> script = run.Decode(1, PasswordLogin(256, "ada", "pw") + "return\n");
    ASSERT_NE(script, nullptr);
    PooledScriptState* state = run.system->AcquireState(script);
    ASSERT_NE(state, nullptr);
    run.system->StartRun(script, ScriptSystem::kRunBudget, *state);
    EXPECT_EQ(state->StringEntry(0).AsString(), "") << "the user name is wiped";
    EXPECT_EQ(state->StringEntry(1).AsString(), "") << "the password is wiped";
    EXPECT_TRUE(host.login->IsLoginRunning());
    EXPECT_TRUE(host.login->PasswordEquals("pw"));
    EXPECT_EQ(host.login->AccountName(), "ada");

    // The server opened the login block and read the login packet (this server has no
    // expectations to match it against).
    const auto loginRead = [](const std::vector<std::string>& lines) {
        for (const std::string& l : lines)
            if (l.rfind("world login ", 0) == 0 && (l.find(" ok ") != std::string::npos || l.find(" mismatch ") != std::string::npos))
                return true;
        return false;
    };
    PollUntil(
        [&] {
            if (loginRead(m_server->LogLines()) || !host.login->IsLoginRunning()) return true;
            TickWhenAnswered();
            return false;
        },
        30000, 1000);
    ASSERT_TRUE(loginRead(m_server->LogLines())) << Dump();
    // A second login while this one runs changes nothing.
    ExpectEnded(run.Run(PasswordLogin(1034, "bob", "pw") + "return\n"), "second");
    EXPECT_EQ(host.login->AccountName(), "ada");
    EXPECT_EQ(run.Run(Op(308) + Op(1749) + "return\n").ints, (std::vector<int32_t>{1, 0}));
    ExpectEnded(run.Run(Op(467) + "return\n"), "cancel");
    EXPECT_EQ(run.Run(Op(308) + Op(1749) + "return\n").ints, (std::vector<int32_t>{0, 1}));
}

TEST_F(LoginInstructions, StepsSavedValuesAndTheLobbyRequest)
{
    ASSERT_TRUE(StartServer());
    host.Create();
    LoginRun run(host);
    // 1414 only turns step 100 into 110.
    for (const auto& [from, to] : {std::pair<int32_t, int32_t>{100, 110}, {90, 90}, {110, 110}, {0, 0}}) {
        host.login->SetStep(from);
        ExpectEnded(run.Run(Op(1414) + "return\n"), "1414");
        EXPECT_EQ(host.login->GetLoginStep(), to) << from;
    }
    host.login->SetStep(0);

    // 594: the values saved when a world switch ends, once, then -2, -1, -1. The switch's login
    // had no user name or password, so its world reply code is 3.
    host.SetMainState(37);
    host.SetMainState(35);
    EXPECT_EQ(run.Run(Op(594) + Op(594) + "return\n").ints, (std::vector<int32_t>{3, -1, -1, -2, -1, -1}));

    // 1475 fails below main state 11, else 1638 reads 2.
    host.state = 10;
    ExpectFailed(run.Run(Op(1475) + "return\n"), "1475 on the login screen");
    EXPECT_EQ(run.Run(Op(1638) + "return\n").ints, (std::vector<int32_t>{0}));
    host.state = 11;
    EXPECT_EQ(run.Run(Op(1475) + Op(1638) + "return\n").ints, (std::vector<int32_t>{2}));

    // 453 sends packet 118 only in the lobby with no login running.
    GameServerProcess seeded;
    ASSERT_TRUE(seeded.Start("", "seed 1 2 3 4\n"));
    const std::shared_ptr<ServerConnection>& lobby = host.dispatcher->Lobby();
    lobby->Connect("127.0.0.1", seeded.LobbyPort());
    ASSERT_TRUE(lobby->IsConnected());
    // Bytes that come before the server's session has its cipher are only logged raw.
    ASSERT_TRUE(seeded.WaitForLine("lobby seed 1 2 3 4", 30000)) << LogText(seeded);
    const uint32_t seed[4] = {1, 2, 3, 4};
    lobby->InstallSessionCiphers(seed);
    struct Case {
        int32_t state, step;
    } cases[] = {{10, 0}, {30, 0}, {20, 50}, {20, 0}};
    for (const Case& c : cases) {
        host.state = c.state;
        host.login->SetStep(c.step);
        ExpectEnded(run.Run(Op(453) + "return\n"), "453");
    }
    host.login->SetStep(0);
    // A keep-alive queued behind the cases: once the server has read it, it has read all they sent.
    lobby->QueuePacket(OutgoingPacket::Create(KeepAlivePacket, KeepAlivePacket.m_size, lobby->OutCipher()));
    ASSERT_TRUE(lobby->FlushSendQueue());
    const std::string marker = "lobby recv " + std::to_string(KeepAlivePacket.m_opcode) + " ";
    ASSERT_TRUE(seeded.WaitForLog([&](const std::vector<std::string>& lines) { return Count(lines, marker) > 0; }, 30000))
        << LogText(seeded);
    std::vector<std::string> beforeMarker;
    for (const std::string& l : seeded.LogLines()) {
        if (l.rfind(marker, 0) == 0) break;
        beforeMarker.push_back(l);
    }
    EXPECT_EQ(GameServerProcess::Count(beforeMarker, "lobby recv 118 0"), 1) << LogText(seeded);
    EXPECT_EQ(Count(beforeMarker, "lobby recv "), 1) << LogText(seeded);
    // 481 pops three ints and the code whatever the third is (and starts a lobby login).
    host.state = 10;
    EXPECT_EQ(run.Run(P(1) + P(2) + P(-9) + S("") + Op(481) + P(77) + "return\n").ints, (std::vector<int32_t>{77}));
    EXPECT_TRUE(host.login->IsLoginRunning());
}

TEST_F(LoginInstructions, TokensSavedNameAndLogout)
{
    struct Case {
        bool launcherTokens;
        int32_t kind;
        int32_t hasToken;
        std::string nameAfterLogout;
    } cases[] = {
        {false, 5, 0, ""},
        {true, 5, 1, "ada"},
        {false, 7, 0, "ada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.launcherTokens) + " " + std::to_string(c.kind));
        if (c.launcherTokens) {
            ::setenv("MV_ACCESS_TOKEN", "access-1", 1);
            ::setenv("MV_REFRESH_TOKEN", "refresh-1", 1);
            TakeLauncherTokensFromEnvironment();  // as the process does at its start
        }
        host.environment = 0;
        AccountTokenClient tokens;
        host.Create(&tokens);
        LoginRun run(host);
        run.kind = c.kind;
        EXPECT_EQ(run.Run(Op(426) + "return\n").ints, (std::vector<int32_t>{c.hasToken}));
        EXPECT_EQ(run.Run(Op(1509) + "return\n").strings, (std::vector<std::string>{""}));
        host.login->UpdateSavedName("ada");
        EXPECT_EQ(run.Run(Op(1509) + "return\n").strings, (std::vector<std::string>{"ada"}));
        host.state = 20;
        ExpectEnded(run.Run(Op(805) + "return\n"), "805");
        EXPECT_EQ(host.state, 10) << "back on the login screen";
        EXPECT_EQ(run.Run(Op(1509) + "return\n").strings, (std::vector<std::string>{c.nameAfterLogout}));
        host.login->UpdateSavedName("");
        host.login.reset();
        host.dispatcher.reset();
    }
}

}  // namespace
}  // namespace mrv
