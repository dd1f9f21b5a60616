// The lobby request instructions through a real account-creation session opened at the loopback
// game server's account side (which deciphers the sealed requests with the opening's session key
// and logs the plain ones), and the account-appeal instruction against the loopback web server's
// appeal route.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/login/AccountSessions.h"
#include "client/login/tests/AccountServiceSupport.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using namespace test;

// The login host with the session face; a main-state change reaches the session.
class SessionHost final : public TestLoginHost, public AccountSessionHost {
public:
    SessionHost() : TestLoginHost("lobby_requests") {}
    bool IsLoginRequestPending() const override { return false; }
    // Any non-null pointer will do as the prepared player: the shared_ptr<void> keeps the int's
    // own deleter, and InstallLocalPlayer below ignores what it is handed.
    std::shared_ptr<void> PrepareLocalPlayer() override { return std::make_shared<int>(1); }
    void InstallLocalPlayer(std::shared_ptr<void>) override {}
    std::string GetAppealBaseUrl() const override { return appealBase; }
    // Never null, even before a test has filled in appealKey; the lobby tests leave it
    // default-constructed.
    const RsaPublicKey* GetAppealKey() const override { return &appealKey; }
    // The session is told first, while state still holds the old value, and the base class stores
    // the new one afterwards. Setting the current state again does not notify the session. Tests
    // that write the state field directly bypass this and leave the session uninformed.
    void SetMainState(int32_t s) override
    {
        if (s != state && session != nullptr) session->OnMainStateChange(state, s);
        TestLoginHost::SetMainState(s);
    }
    int32_t GetLoginProgressState() const override { return session != nullptr ? session->ProgressState() : 0; }

    std::string appealBase;
    RsaPublicKey appealKey;
    // Borrowed from LobbyRun, which owns the session. It stays null until that constructor has
    // finished building the session, hence the null checks above.
    AccountCreationSession* session = nullptr;
};

// Hands the script instructions a real session and a real appeal module, both built over one
// SessionHost, so a test can set host values and see the effect through opcodes.
class LobbyRun : public InstructionRun {
public:
    LobbyRun()
    {
        host.Create();
        session = std::make_unique<AccountCreationSession>(host, host);
        appeal = std::make_unique<AccountAppealRequest>(host, host);
        host.session = session.get();
    }
    AccountCreationSession* AccountCreation() override { return session.get(); }
    AccountAppealRequest* AccountAppeal() override { return appeal.get(); }

    // Declared ahead of the two modules built on it, so it is constructed before them and
    // destroyed after them.
    SessionHost host;
    std::unique_ptr<AccountCreationSession> session;
    std::unique_ptr<AccountAppealRequest> appeal;
};

// rfind with position 0 can match only at the start of the line, so this is a prefix test; a line
// holding the text further in is not counted.
size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Returns the rest of each matching line, in log order: "lobby account-text 12 11 ..." with the
// prefix "lobby account-text " gives "12 11 ...".
std::vector<std::string> LinesAfter(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

class LobbyRequestOps : public ::testing::Test {
protected:
    // Prepares one RSA pair for the whole suite in the two forms needed: the modulus in hex for
    // the client's key file, and openssl's text dump for the server's --login-key option. Both
    // sides must come from the same pem, or the server could not decipher the requests.
    static void SetUpTestSuite()
    {
        s_dir = MakeTempDirRemovedAtExit("mrv_lobby_requests");
        const std::string pem = SharedRsaKey(1024);
        ASSERT_FALSE(pem.empty());
        int status = -1;
        const std::string modulus = Trimmed(RunCommand("openssl rsa -in " + pem + " -noout -modulus", &status));
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        // Skips the 8 characters of "Modulus=", whose presence was just asserted.
        s_modulusHex = modulus.substr(8);
        RunCommand("openssl rsa -in " + pem + " -text -noout > " + s_dir + "/login.txt 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
    }

    void SetUp() override
    {
        const std::string keyFile = s_dir + "/keys";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read back. The login values are in hex: 10001 is 65537.
        std::ofstream(keyFile) << "login_exponent=10001\nlogin_modulus=" << s_modulusHex << "\n";
        PublicKeys keys;
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(keyFile.c_str()), kNeedLoginKey, keys, error)) << error;
        run.host.key = keys.login;
        // Gives each uid byte a known value counting up from A0: A0, A1, A2 and so on.
        for (size_t i = 0; i < run.host.info.uid.size(); ++i) run.host.info.uid[i] = uint8_t(0xA0 + i);
    }

    // Into the account-creation state through opcode 761 and up to the ready step.
    void Open()
    {
        // The world side gets an empty script; the lobby side reads the opening, answers it, then
        // reads sealed texts. The text dump lets it recover the session key from the opening.
        ASSERT_TRUE(m_server.Start("", "account-open-read\nsend 02\naccount-text-read\naccount-text-read\n"
                                       "account-text-read\naccount-text-read\n",
                                   false, {"--login-key", s_dir + "/login.txt"}));
        // Both ports lead to the same listener, so the connection reaches this server whichever of
        // the two is picked.
        run.host.lobby.port = m_server.LobbyPort();
        run.host.lobby.securePort = m_server.LobbyPort();
        // Tried first from state 20, where 761 must leave the state alone, then from 10, where it
        // must move to 23.
        run.host.state = 20;
        ExpectEnded(run.Run(Op(761) + "return\n"), "761 in the lobby");
        ASSERT_EQ(run.host.state, 20) << "761 moves only the login screen";
        run.host.state = 10;
        ExpectEnded(run.Run(Op(761) + "return\n"), "761 on the login screen");
        ASSERT_EQ(run.host.state, 23);
        EXPECT_EQ(run.Run(Op(1739) + "return\n").ints, (std::vector<int32_t>{-3})) << "opening";
        const std::shared_ptr<ServerConnection>& lobby = run.host.dispatcher->Lobby();
        // Drives the session to step 30 in at most 400 updates. Before each update the inner loop
        // gives the server up to 4000 sleeps of 500 microseconds, about 2 seconds, so a slow
        // server does not use up the updates.
        for (int tick = 0; tick < 400 && run.session->ProgressState() != 30; ++tick) {
            for (int spin = 0; spin < 4000; ++spin) {
                const int32_t step = run.session->ProgressState();
                // Waiting makes sense in two cases: step 15 with the connect still under way, and
                // step 20 with the connection up but no bytes yet. If the connection drops,
                // neither holds and the session is updated at once.
                const bool waiting = (step == 15 && lobby->IsConnecting()) ||
                                     (step == 20 && lobby->IsConnected() && lobby->GetAvailableBytes() == 0);
                if (!waiting) break;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            run.session->UpdateConnection();
        }
        ASSERT_EQ(run.session->ProgressState(), 30);
        EXPECT_EQ(run.Run(Op(1739) + "return\n").ints, (std::vector<int32_t>{2})) << "accepted";
    }

    // Filled once by SetUpTestSuite and shared by the suite's tests, whereas run and m_server are
    // new for each test.
    static inline std::string s_dir;
    static inline std::string s_modulusHex;
    LobbyRun run;
    GameServerProcess m_server;
};

TEST_F(LobbyRequestOps, TheSessionsRequestsGoOnlyInTheAccountStateAndTheSealedOnesDecipher)
{
    // Before the session is ready nothing goes and the readers give the session's start values.
    ExpectEnded(run.Run(S("early") + Op(131) + P(1) + Op(1741) + "return\n"), "too early");
    // Four of these opcodes read reply codes and 424 reads the flag byte. The codes still being -2
    // shows that the early 131 and 1741 did not start a request.
    const InstructionResult start = run.Run(Op(874) + Op(394) + Op(1214) + Op(424) + Op(1571) + "return\n");
    EXPECT_EQ(start.ints, (std::vector<int32_t>{-2, -2, -2, 0, -2}));
    EXPECT_EQ(start.strings, (std::vector<std::string>{""}));
    Open();
    const std::shared_ptr<ServerConnection>& lobby = run.host.dispatcher->Lobby();
    // The doubled backslashes leave the escapes for the script assembler to turn into the two
    // UTF-8 bytes of one accented letter. 0x1FF does not fit in a byte, so the log further down
    // shows just its low byte, FF.
    ExpectEnded(run.Run(S("abc") + Op(131) + S("\\xC3\\xA9") + Op(464) + S("n") + S("p") + P(12) + P(1) + S("m") +
                        Op(1544) + P(0x1FF) + Op(1741) + Op(1257) + "return\n"),
                "the five requests");
    EXPECT_EQ(run.Run(Op(874) + Op(394) + Op(1214) + Op(424) + Op(1571) + "return\n").ints,
              (std::vector<int32_t>{-3, -3, -3, 1, -3}))
        << "every request waits for its reply; 12 or less marks the session restricted";
    // The requests are queued, so they must be flushed before the server can log them. 1257 comes
    // last and has no payload; once its line "13 0" is there, the earlier packets have been
    // received too. The deciphered texts are awaited separately.
    ASSERT_TRUE(lobby->FlushSendQueue());
    ASSERT_TRUE(m_server.WaitForLine("lobby recv 13 0"));
    ASSERT_TRUE(m_server.WaitForLog(
        [](const std::vector<std::string>& lines) { return CountLines(lines, "lobby account-text ") >= 3; }));
    const std::vector<std::string> log = m_server.LogLines();
    // The second number is the byte count. Each string ends in a zero byte and seven more zeros
    // close the request: "abc" is 3 + 1 + 7 = 11 bytes. The accented letter travels as the single
    // byte E9, giving 1 + 1 + 7 = 9. In the third, 6E00 and 7000 are the two strings, 0C and 01
    // the numbers 12 and 1, and 6D00 the last string.
    EXPECT_EQ(LinesAfter(log, "lobby account-text "),
              (std::vector<std::string>{"12 11 6162630000000000000000 'abc'", "71 9 E90000000000000000 '\xC3\xA9'",
                                        "31 15 6E0070000C016D0000000000000000 'n' 'p' '12' '1' 'm'"}));
    EXPECT_EQ(CountLines(log, "lobby recv 103 1 FF"), 1u);

    // Outside the account state the checks are not sent.
    run.host.state = 10;
    // Plants a recognisable result. A check that was sent would have replaced it with -3, as
    // above, so reading 21 back shows that 131 did nothing.
    run.session->SetCheckResultA(21);
    ExpectEnded(run.Run(S("late") + Op(131) + "return\n"), "late");
    EXPECT_EQ(run.Run(Op(874) + "return\n").ints, (std::vector<int32_t>{21}));
}

// The pairs and the text 970, 1555 and 1037 read are the application's launch values: the
// game start tests run them on a started client.
TEST(LobbyHeldValues, TheFlagByteIsSetBy444)
{
    LobbyRun run;
    // The ints come out in the order pushed: 0 before 444 and 1 after it, without any connection.
    EXPECT_EQ(run.Run(Op(424) + Op(444) + Op(424) + "return\n").ints, (std::vector<int32_t>{0, 1}));
}

// The appeal route of the loopback web service answers the second request with its settings'
// answer; the module turns each into its code.
class AccountAppealOp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pem = SharedRsaKey(512);
        ASSERT_FALSE(s_pem.empty());
        int status = -1;
        const std::string modulus = Trimmed(RunCommand("openssl rsa -in " + s_pem + " -noout -modulus", &status));
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        // The appeal entries of the key file are written in decimal, unlike the login ones, so
        // Python converts the hex modulus.
        s_modulusDecimal = Trimmed(RunCommand("python3 -c 'print(int(\"" + modulus.substr(8) + "\", 16))'", &status));
    }

    // Starts a fresh service for each answer, so its list of request paths begins empty. The
    // settings file must be written before Start, which is given its name, and the base URL is
    // taken once the service is running.
    void Start(const std::string& answer)
    {
        m_service = std::make_unique<AccountService>();
        const std::string folder = m_service->Folder();
        std::ofstream(folder + "/appeal") << "key 0102030405060708\nanswer " << answer << "\n";
        ASSERT_TRUE(m_service->Start("", {"--appeal", folder + "/appeal", "--appeal-key", s_pem}));
        const std::string keyFile = folder + "/keys";
        std::ofstream(keyFile) << "appeal_exponent=65537\nappeal_modulus=" << s_modulusDecimal << "\n";
        PublicKeys keys;
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(keyFile.c_str()), kNeedAppealKey, keys, error)) << error;
        run.host.appealKey = keys.appeal;
        run.host.appealBase = m_service->BaseUrl();
    }

    // Runs 1724 on text and resumes it, polling the module, until the run ends.
    InstructionResult Appeal(const std::string& text, bool& suspended)
    {
        InstructionResult r = run.Run(S(text) + Op(1724) + "return\n");
        // Kept from the first run, since r is overwritten by each resume. It tells the caller
        // whether 1724 really had to wait.
        suspended = r.suspended;
        // After 10 seconds the still suspended result is returned, and the caller's check of the
        // pushed code then fails instead of the test hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (r.suspended && std::chrono::steady_clock::now() < until) {
            EXPECT_EQ(r.strings, (std::vector<std::string>{text})) << "the text waits on the stack";
            // Poll moves the request forward; Resume then lets the script look at the outcome.
            // Without the poll the module would not be driven from this loop.
            run.appeal->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            r = run.Resume();
        }
        return r;
    }

    static inline std::string s_pem;
    static inline std::string s_modulusDecimal;
    LobbyRun run;
    std::unique_ptr<AccountService> m_service;
};

TEST_F(AccountAppealOp, TheRunWaitsForTheAnswerAndPushesItsCode)
{
    // Every answer has its own code, so a mix-up between two of them shows.
    struct Row {
        const char* answer;
        int32_t code;
    } rows[] = {{"RELOAD", 3}, {"OFFLINE", 4}, {"Not permitted for social network accounts.", 6}, {"WRONG", 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        Start(row.answer);
        bool suspended = false;
        const InstructionResult r = Appeal("appeal text", suspended);
        EXPECT_TRUE(suspended) << "the request was under way";
        EXPECT_EQ(r.ints, (std::vector<int32_t>{row.code}));
        EXPECT_TRUE(r.strings.empty());
        // All rows share one module, so it must be back at 0 for the next row to start a new
        // exchange with the same text.
        EXPECT_EQ(run.appeal->GetResult(), 0) << "the module is reset";
        // One exchange: the resumed runs with the same text started no second one.
        EXPECT_EQ(m_service->Paths().size(), 2u);
    }
    // Nothing listening: the first request fails.
    run.host.appealBase = "http://127.0.0.1:1/";
    // Whether this run suspended is not checked; what counts is that a refused connection ends in
    // code 5, distinct from the codes for answers.
    bool suspended = false;
    EXPECT_EQ(Appeal("refused", suspended).ints, (std::vector<int32_t>{5}));
    // An empty text on an idle module is its own text: 0 at once.
    const InstructionResult idle = run.Run(S("") + Op(1724) + "return\n");
    EXPECT_FALSE(idle.suspended);
    EXPECT_EQ(idle.ints, (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace mrv
