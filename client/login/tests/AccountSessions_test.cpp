// The account creation session against the loopback game server, which opens the opening
// packet's RSA block with the private half of an openssl key, deciphers its sealed fields and
// the sealed requests with its own XTEA, and seeds its own ISAAC pair from the session key; the
// reply writers; the form encoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/system/Clipboard.h"
#include "client/login/AccountSessions.h"
#include "client/login/tests/AccountServiceSupport.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/math/Noise.h"
#include "core/tests/TestTools.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

using test::GameServerProcess;

// The login host with the session's own face and the session in the main-state setter.
class AccountHost final : public test::TestLoginHost, public AccountSessionHost {
public:
    AccountHost() : TestLoginHost("accounts") {}
    bool IsLoginRequestPending() const override { return loginPending; }
    // Each player is an int holding the number of the call that made it, so a test can tell by
    // value which attempt's player ended up installed: 1 for the first, 2 for the second.
    std::shared_ptr<void> PrepareLocalPlayer() override { return std::make_shared<int>(++prepared); }
    void InstallLocalPlayer(std::shared_ptr<void> player) override { localPlayer = std::move(player); }
    std::string GetAppealBaseUrl() const override { return appealBase; }
    const RsaPublicKey* GetAppealKey() const override { return &appealKey; }
    // The session hears of a change before the base class takes the new state over, and only when
    // the state really differs. Tests that assign the state field directly go round this hook, so
    // the session is not told.
    void SetMainState(int32_t s) override
    {
        if (s != state && session) session->OnMainStateChange(state, s);
        TestLoginHost::SetMainState(s);
    }
    int32_t GetLoginProgressState() const override { return session ? session->ProgressState() : 0; }
    // Notes the port of each lookup, found or not, before handing the base's answer on. The list
    // gives the order in which the attempts chose their ports, which the retry tests compare.
    bool GetLoginAddress(int32_t kind, std::string& host, uint16_t& port) const override
    {
        const bool found = TestLoginHost::GetLoginAddress(kind, host, port);
        ports.push_back(port);
        return found;
    }

    // Mutable because the lookup that fills it is const.
    mutable std::vector<uint16_t> ports;

    bool loginPending = false;
    int prepared = 0;
    std::shared_ptr<void> localPlayer;
    std::string appealBase;
    RsaPublicKey appealKey;
    // Not owned, and null until a fixture sets it; the state and progress methods above cope with
    // null. Whoever points it at a shorter-lived session has to point it elsewhere before that
    // session goes.
    AccountCreationSession* session = nullptr;
};

// The program is put between single quotes for the shell, so it must not contain a single quote
// itself; the callers use double quotes for their Python strings. A failing run is reported but
// still returns what was printed.
std::string Python(const std::string& program)
{
    int status = -1;
    const std::string out = test::Trimmed(test::RunCommand("python3 -c '" + program + "'", &status));
    EXPECT_EQ(status, 0) << program;
    return out;
}

// The log line of the listener that starts with prefix, the n-th (0 first); empty without one.
std::string LineAfter(const std::vector<std::string>& lines, const std::string& prefix, size_t n = 0)
{
    for (const std::string& line : lines) {
        // The counter goes down only on lines that match, because the right side of && is not
        // evaluated otherwise. With n = 1 the first match compares 1 and leaves 0, and the second
        // match is returned.
        if (line.rfind(prefix, 0) == 0 && n-- == 0) return line.substr(prefix.size());
    }
    return std::string();
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    // A line that starts with the prefix adds 1 and another adds 0, as the comparison converts to
    // a number.
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

class AccountSessionTest : public ::testing::Test {
protected:
    // Runs once for the suite. The modulus goes to the client's key file in SetUp, and the text
    // dump of the same key goes to the server, so both ends work with halves of one key pair.
    static void SetUpTestSuite()
    {
        s_dir = test::MakeTempDirRemovedAtExit("mrv_accounts");
        const std::string pem = test::SharedRsaKey(1024);
        ASSERT_FALSE(pem.empty());
        int status = -1;
        const std::string modulus = test::Trimmed(test::RunCommand("openssl rsa -in " + pem + " -noout -modulus", &status));
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        // Drops the eight characters of "Modulus=", whose presence was asserted just before.
        s_modulusHex = modulus.substr(8);
        test::RunCommand("openssl rsa -in " + pem + " -text -noout > " + s_dir + "/login.txt 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
    }

    void SetUp() override
    {
        const std::string keyFile = s_dir + "/keys";
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before it is read back below. The modulus is written in the hexadecimal digits that
        // openssl prints; the appeal fixture writes its own in decimal.
        std::ofstream(keyFile) << "login_exponent=10001\nlogin_modulus=" << s_modulusHex << "\n";
        PublicKeys keys;
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(keyFile.c_str()), kNeedLoginKey, keys, error)) << error;
        host.key = keys.login;
        host.Create();
        host.session = &session;
        // The values differ from one another so that swapped fields would show. The server logs
        // them as unsigned decimals: 0x1234 is 4660, 0x01020304 is 16909060 and -1 is 4294967295.
        host.ints = {{7, 0x1234}, {18, 0x01020304}, {34, -1}};
        host.texts = {{29, "token"}, {32, "p32"}};
        for (size_t i = 0; i < host.info.uid.size(); ++i) host.info.uid[i] = uint8_t(0xA0 + i);
        host.info.machineInfo = {0x11, 0x22, 0x33};
        host.info.languageByte = 2;
        host.info.gameByte = 3;
    }

    // Without second ports both port fields name the same listener, so an attempt reaches the
    // script whichever port it picks. A test that wants another port has to overwrite the field
    // after this call.
    void StartServer(const std::string& lobbyScript, bool secondPorts = false)
    {
        ASSERT_TRUE(m_server.Start("", lobbyScript, secondPorts, {"--login-key", s_dir + "/login.txt"}));
        host.lobby.port = m_server.LobbyPort();
        host.lobby.securePort = secondPorts ? m_server.LobbySecondPort() : m_server.LobbyPort();
    }

    // Ticks the session until done() holds; a tick whose step waits for the socket or for a
    // byte comes once it is there or after 2 s, so the attempt's ticks are not spent on waiting.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 100, bool waitForBytes = true)
    {
        // Goes through the host's pointer and not the fixture's member, so that a test which swaps
        // in a session of its own has that one ticked.
        AccountCreationSession& session = *host.session;
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            const std::shared_ptr<ServerConnection>& lobby = host.dispatcher->Lobby();
            // At most 4000 naps of 500 microseconds, which is the 2 s limit. These naps are not
            // ticks and do not count towards maxTicks.
            for (int spin = 0; spin < 4000; ++spin) {
                const int32_t step = session.ProgressState();
                // Step 15 is held back while the socket is still connecting, step 20 while the
                // connection is up but has no byte to read. If the connection is gone, neither
                // holds and the session is ticked at once to notice it.
                const bool waiting = (step == 15 && lobby->IsConnecting()) ||
                                     (waitForBytes && step == 20 && lobby->IsConnected() && lobby->GetAvailableBytes() == 0);
                if (!waiting) break;
                usleep(500);
            }
            session.UpdateConnection();
        }
        // The condition is tested once more because the last tick may have fulfilled it.
        return done();
    }

    // Into the account-creation state and up to the ready step (the session the host holds).
    void Open()
    {
        // The host has to be in state 10 here, since Begin leaves any other state alone. A failed
        // ASSERT in this helper returns from the helper and not from the calling test.
        AccountCreationSession& session = *host.session;
        session.Begin();
        ASSERT_EQ(host.state, 23);
        ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == 30; })) << session.ConnectResult();
        EXPECT_EQ(session.ConnectResult(), 2);
    }

    // The server is a process of its own and its log trails the client's calls, so tests wait for
    // a number of lines before they look at what the lines say.
    bool WaitForLines(const std::string& prefix, size_t count)
    {
        return m_server.WaitForLog([&](const std::vector<std::string>& lines) { return CountLines(lines, prefix) >= count; });
    }

    static inline std::string s_dir;
    static inline std::string s_modulusHex;
    // Has to stand before the session, whose initializer binds to it; it is passed twice, once for
    // each of the two interfaces it implements.
    AccountHost host;
    AccountCreationSession session{host, host};
    GameServerProcess m_server;
};

TEST_F(AccountSessionTest, BeginOnlyFromTheLoginScreenWithoutALoginOrAnAttempt)
{
    // Steps 1 and 29 refuse while 0 and 30 pass, which marks both ends of the range that counts as
    // an attempt under way. Step 40 shows that values above 30 pass too.
    struct Row {
        const char* name;
        int32_t state;
        bool pending;
        int32_t step;
        bool moves;
    } rows[] = {
        {"idle", 10, false, 0, true},      {"login pending", 10, true, 0, false},
        {"step 1", 10, false, 1, false},   {"step 29", 10, false, 29, false},
        {"step 30", 10, false, 30, true},  {"step 40", 10, false, 40, true},
        {"not the login screen", 20, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Assigned directly and not through SetMainState, so preparing a row neither informs the
        // session nor adds to the recorded changes. Each row needs this, as one that moved leaves
        // the host in state 23.
        host.state = row.state;
        host.changes.clear();
        host.loginPending = row.pending;
        session.SetProgressState(row.step);
        session.Begin();
        if (row.moves) {
            EXPECT_EQ(host.changes, (std::vector<std::pair<int32_t, int32_t>>{{10, 23}}));
            EXPECT_EQ(host.state, 23);
            EXPECT_EQ(session.ProgressState(), 10);
            EXPECT_EQ(session.ConnectResult(), -3);
        } else {
            // A refused call must leave no trace: no state change, and the step still as the row
            // set it.
            EXPECT_TRUE(host.changes.empty());
            EXPECT_EQ(session.ProgressState(), row.step);
        }
    }
}

TEST_F(AccountSessionTest, OpeningPacketCarriesTheKeyTheGeneratorAndTheSealedFields)
{
    // The sealed size is 45 + the length of parameter 29 (+ parameter 19 and its 0); 48 and 49
    // end a block exactly and one byte into the next.
    struct Row {
        // The 45 already holds the three characters of parameter 32. "tok" gives 45 + 3 = 48, six
        // blocks of 8, and "toke" gives 49. In the last row "t" adds 1, and "x\xC3\xA9" adds 2
        // bytes in code page 1252 plus its 0, which is 49 again.
        const char* name;
        std::string p29;
        std::string p19;
        size_t sealed;
    } rows[] = {
        {"a whole last block", "tok", "", 48},
        {"one byte into a block", "toke", "", 49},
        {"parameter 19", "t", "x\xC3\xA9", 49},
    };
    // The generator values from the shared generator's start-up state.
    const std::string expected = Python(
        "x = 123456789\n"
        "out = []\n"
        "for i in range(21):\n"
        "    x = (x * 31415821 + 1) % (1 << 30)\n"
        "    out.append(str(((x >> 15) * 65535) >> 15))\n"
        "print(\" \".join(out))");
    // One server serves all rows: each row makes a connection of its own, and the log keeps
    // growing across them, hence the indexes by row below.
    StartServer("account-open-read\nsend 02\n");
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        host.texts[29] = row.p29;
        host.texts[19] = row.p19;
        host.state = 10;
        session.SetProgressState(0);
        // Puts the generator back to its start-up state right before the attempt, so that the 21
        // values in the packet are the ones computed above. Without it the second row would go on
        // from where the first stopped.
        InitRandomStatics();
        Open();
        // Waits for the tail line before taking the copy of the log, because the checks that
        // follow read the whole group of lines from that one copy.
        ASSERT_TRUE(WaitForLines("lobby account-open tail", i + 1));
        const std::vector<std::string> log = m_server.LogLines();
        const std::string head = "ok build 921 version 1 lead 10 sealed " + std::to_string(row.sealed) + " length ";
        // The short prefix matches six lines for each opening (ok, key, generator, fields, machine
        // and tail), so opening i begins at match 6 * i. The row with i = 1 reads match 6.
        EXPECT_EQ(LineAfter(log, "lobby account-open ", 6 * i).rfind(head, 0), 0u);
        std::ostringstream key;
        // The write position is 0 before the first word, so the separating space comes only
        // between words.
        for (uint32_t w : session.SessionKey()) key << (key.tellp() ? " " : "") << w;
        EXPECT_EQ(LineAfter(log, "lobby account-open key ", i), key.str());
        EXPECT_EQ(LineAfter(log, "lobby account-open generator ", i), expected);
        const std::string p19 = row.p19.empty() ? "''" : "'x\xC3\xA9'";
        EXPECT_EQ(LineAfter(log, "lobby account-open fields ", i),
                  "p29='" + row.p29 + "' p7=4660 p18=16909060 p34=4294967295 p32='p32' language=2 game=3 "
                  "uid=A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7 flag19=" +
                      std::string(row.p19.empty() ? "0" : "1") + " p19=" + p19);
        EXPECT_EQ(LineAfter(log, "lobby account-open machine ", i), "112233");
        // Fourteen hexadecimal digits are seven zero bytes, the same 7 that the room calculation
        // of the next test counts at the packet's end.
        EXPECT_EQ(LineAfter(log, "lobby account-open tail ", i), "00000000000000");
        // The player made for the attempt is installed once the packet went out.
        EXPECT_EQ(host.localPlayer.get() != nullptr ? *static_cast<int*>(host.localPlayer.get()) : 0, host.prepared);
        // The next row needs a new connection, and with it a new run of the script.
        host.dispatcher->Lobby()->Close();
    }
    // The first generator word of the start-up state.
    EXPECT_EQ(expected.substr(0, expected.find(' ', expected.find(' ') + 1)), "15623 16191");
    // Two 16-bit draws make one word with the first draw in the high half: 15623 is 0x3D07 and
    // 16191 is 0x3F3F.
    EXPECT_EQ((15623u << 16) | 16191u, 0x3D073F3Fu);
}

// The opening packet's body has 9,997 bytes of room: 4, the RSA block (3 + 128 bytes for this
// 1024-bit key, fewer when its value is shorter), the sealed fields (42 + the lengths of 29 and
// 32 here) and 7. A parameter 32 that fits is sent whole; a longer one fails each attempt.
TEST_F(AccountSessionTest, AnOpeningPacketOverItsRoomIsNotSentAndTheAttemptsFail)
{
    // The last 5 taken off is the length of "token" in parameter 29. That leaves 9808 characters,
    // and 42 + 5 + 9808 gives the sealed size 9855 expected in the log. In the second row the
    // sealed fields alone, 42 + 5 + 9990 = 10037 bytes, are more than the room.
    struct Row {
        const char* name;
        size_t length32;
        bool sent;
    } rows[] = {
        {"the room filled with a whole block", 9997 - 4 - 131 - 7 - 42 - 5, true},
        {"far over the room", 9990, false},
    };
    StartServer("account-open-read\nsend 02\n");
    size_t opened = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.texts[32] = std::string(row.length32, 'a');
        host.state = 10;
        session.SetProgressState(0);
        // Begin is called directly because Open insists on reaching step 30, which the second row
        // must not do.
        session.Begin();
        // Both outcomes end the wait, step 0 for attempts used up and step 30 for an accepted
        // opening; the branches below tell which one was due.
        ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == 0 || session.ProgressState() == 30; }, 200));
        if (row.sent) {
            EXPECT_EQ(session.ProgressState(), 30);
            EXPECT_EQ(session.ConnectResult(), 2);
            ASSERT_TRUE(WaitForLines("lobby account-open fields ", ++opened));
            EXPECT_EQ(LineAfter(m_server.LogLines(), "lobby account-open ok ", opened - 1).rfind("build 921 version 1 lead 10 sealed 9855 length ", 0), 0u);
            EXPECT_NE(LineAfter(m_server.LogLines(), "lobby account-open fields ", opened - 1).find(" p32='" + host.texts[32] + "' "),
                      std::string::npos);
            host.dispatcher->Lobby()->Close();
        } else {
            EXPECT_EQ(session.ConnectResult(), -5);
            // By now opened is 1, from the first row's connection, so four more attempts make five
            // accepted connections.
            ASSERT_TRUE(WaitForLines("lobby accept", opened + 4)) << "four attempts";
            // The connections were made but no opening arrived on them: the log still has just the
            // six lines of the first row.
            EXPECT_EQ(CountLines(m_server.LogLines(), "lobby account-open "), 6 * opened) << "nothing more was opened";
        }
    }
}

TEST_F(AccountSessionTest, AcceptedReplySeedsBothCiphersAndRequestsAreSealed)
{
    StartServer("account-open-read\nsend 02\npacket 175 04\n"
                "account-text-read\naccount-text-read\naccount-text-read\naccount-text-read\n"
                "account-text-read\naccount-text-read\naccount-text-read\naccount-text-read\n");
    Open();
    const std::shared_ptr<ServerConnection>& lobby = host.dispatcher->Lobby();
    // The server's packet decodes with the receive cipher ISAAC(k + 50).
    ASSERT_TRUE(test::PollUntil([&] { return lobby->GetAvailableBytes() >= 3; }));
    // The test takes these bytes itself, without running the dispatcher, so the receive cipher is
    // still at its first value when the checks below draw from it.
    PacketT& in = lobby->ReadInbound(3);
    ASSERT_EQ(in.position, 0u);
    // An opcode from 128 up travels as two bytes, here 128 and 175, and each is offset by the next
    // cipher value. The two draws must therefore stay in this order; the cast wraps a negative
    // difference back to a byte. The body byte after them is not ciphered.
    EXPECT_EQ(uint8_t(in.Data()[0] - lobby->InCipher()->Next()), 128);
    EXPECT_EQ(uint8_t(in.Data()[1] - lobby->InCipher()->Next()), 175);
    EXPECT_EQ(in.Data()[2], 4);

    // The expected line is the opcode, L, the opened bytes in hexadecimal and the fields. L is the
    // text's length in code page 1252, without its closing 0, plus 8: "abcdefg" gives 7 + 8 = 15.
    // For the create request 6E 00 70 00 0D 00 6D are 7 bytes, so L is 15 as well.
    struct Row {
        const char* name;
        std::function<void()> send;
        std::string line;
        int32_t restricted;
    } rows[] = {
        {"empty text: one block, L 8", [&] { session.SendTextCheckA(""); }, "12 8 0000000000000000 ''", 0},
        {"seven characters: L 15", [&] { session.SendTextCheckA("abcdefg"); },
         "12 15 616263646566670000000000000000 'abcdefg'", 0},
        {"code page 1252", [&] { session.SendTextCheckB("\xC3\xA9\xE2\x82\xAC"); },
         "71 10 E9800000000000000000 '\xC3\xA9\xE2\x82\xAC'", 0},
        {"a cut sequence is one question mark", [&] { session.SendTextCheckA("a\xC3"); },
         "12 10 613F0000000000000000 'a?'", 0},
        {"13 is not restricted", [&] { session.SendCreateRequest("n", "p", 13, 0, "m"); },
         "31 15 6E0070000D006D0000000000000000 'n' 'p' '13' '0' 'm'", 0},
        {"12 is restricted", [&] { session.SendCreateRequest("n", "p", 12, 1, "m"); },
         "31 15 6E0070000C016D0000000000000000 'n' 'p' '12' '1' 'm'", 1},
    };
    size_t n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.send();
        // The senders leave their packet in the queue; without the flush nothing would reach the
        // server and the wait below would run out.
        ASSERT_TRUE(lobby->FlushSendQueue());
        ASSERT_TRUE(WaitForLines("lobby account-text ", ++n));
        EXPECT_EQ(LineAfter(m_server.LogLines(), "lobby account-text ", n - 1), row.line);
        // Once set, the flag stays set, so the row that sets it has to be the last of the table.
        EXPECT_EQ(session.RestrictedFlag(), row.restricted);
    }
    // Sending puts each result to -3, the value it holds until a reply is written.
    EXPECT_EQ(session.CheckResultA(), -3);
    EXPECT_EQ(session.CheckResultB(), -3);
    EXPECT_EQ(session.CreateResult(), -3);

    // A check-B text whose L would pass 255 is not sent; 247 bytes (L 255) is.
    session.SetCheckResultB(5);
    // 248 + 8 is 256, one more than L can hold. The 5 stored beforehand is still there afterwards,
    // which shows that the refused call did not mark a check as sent.
    session.SendTextCheckB(std::string(248, 'b'));
    EXPECT_EQ(session.CheckResultB(), 5);
    session.SendTextCheckB(std::string(247, 'b'));
    EXPECT_EQ(session.CheckResultB(), -3);
    ASSERT_TRUE(lobby->FlushSendQueue());
    ASSERT_TRUE(WaitForLines("lobby account-text ", ++n));
    // The line right after those of the table is the 247-byte text, so the 248-byte one did not go
    // out before it.
    EXPECT_EQ(LineAfter(m_server.LogLines(), "lobby account-text ", n - 1).substr(0, 7), "71 255 ");

    // The choice sends its low byte; the text request needs only a connection.
    session.SendChoice(0x1FF);
    // Set without telling the session, so the lobby stays connected while the main state is no
    // longer 23. The check and the second choice must now be dropped, and the text request must
    // still go.
    host.state = 10;
    session.SendTextCheckA("late");
    session.SendChoice(7);
    session.SendTextRequest();
    EXPECT_EQ(session.TextResult(), -3);
    ASSERT_TRUE(lobby->FlushSendQueue());
    // The text request is the last packet sent on this connection. Once it is in the log, whatever
    // was sent before it is there as well, and the counts below can prove that something was not
    // sent.
    ASSERT_TRUE(m_server.WaitForLine("lobby recv 13 0"));
    const std::vector<std::string> log = m_server.LogLines();
    EXPECT_EQ(CountLines(log, "lobby recv 103 1 FF"), 1u);
    EXPECT_EQ(CountLines(log, "lobby recv 103 "), 1u);
    // Three check-A texts came from the table; a fourth line would be "late".
    EXPECT_EQ(CountLines(log, "lobby recv 12 "), 3u);
}

TEST_F(AccountSessionTest, CreateRequestNumbersGiveTheRestrictedFlagAndTheFlagByte)
{
    // Each row on a session of its own: the restricted flag, once set, stays.
    struct Row {
        // 13 is the first number that is not restricted, and -1 counts as below it although its
        // byte FF is logged as 255. The second number becomes a flag byte: 1 gives 01, while 0 and
        // 2 give 00.
        const char* name;
        int32_t number1;
        int32_t number2;
        std::string line;
        int32_t restricted;
    } rows[] = {
        {"13, 2", 13, 2, "31 15 6E0070000D006D0000000000000000 'n' 'p' '13' '0' 'm'", 0},
        {"12, 1", 12, 1, "31 15 6E0070000C016D0000000000000000 'n' 'p' '12' '1' 'm'", 1},
        {"-1, 0", -1, 0, "31 15 6E007000FF006D0000000000000000 'n' 'p' '255' '0' 'm'", 1},
    };
    StartServer("account-open-read\nsend 02\naccount-text-read\n");
    size_t n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountCreationSession fresh(host, host);
        // State changes and TickUntil go through this pointer, so without the swap they would
        // drive the fixture's session and leave this one idle.
        host.session = &fresh;
        host.state = 10;
        // The failed ASSERTs inside Open end only Open; the wrapper ends the test too, before it
        // sends on a connection that is not ready.
        ASSERT_NO_FATAL_FAILURE(Open());
        fresh.SendCreateRequest("n", "p", row.number1, row.number2, "m");
        ASSERT_TRUE(host.dispatcher->Lobby()->FlushSendQueue());
        ASSERT_TRUE(WaitForLines("lobby account-text ", ++n));
        EXPECT_EQ(LineAfter(m_server.LogLines(), "lobby account-text ", n - 1), row.line);
        EXPECT_EQ(fresh.RestrictedFlag(), row.restricted);
        EXPECT_EQ(fresh.CreateResult(), -3);
        host.dispatcher->Lobby()->Close();
        // Put back before the fresh session is destroyed at the end of this pass, as the host
        // would otherwise keep a pointer to a dead object.
        host.session = &session;
    }
}

TEST_F(AccountSessionTest, AFailedFlushKeepsThePreviousPlayerAndRetries)
{
    // The plain port resets the connection before the opening packet goes; the secure port
    // answers it.
    GameServerProcess resetting;
    ASSERT_TRUE(resetting.Start("", "reset\n"));
    StartServer("account-open-read\nsend 02\n");
    // Only the plain port is redirected, after StartServer has set both. With choice 0 the first
    // attempt takes the plain port and the retry takes the secure one.
    host.lobby.port = resetting.LobbyPort();
    host.lobby.choice = 0;
    // A mark of -1 cannot be mistaken for a player from PrepareLocalPlayer, whose numbers start at
    // 1.
    host.localPlayer = std::make_shared<int>(-1);
    session.Begin();
    // Stops as soon as the step reads 15, before the tick that would build and send the packet.
    ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == 15; }));
    ASSERT_TRUE(resetting.WaitForLine("lobby reset"));
    // The server logs the reset on its own side; the short sleep lets it arrive at the client's
    // socket, so that the flush in the next tick meets a broken connection.
    usleep(20000);
    const XteaKey before = session.SessionKey();
    // A single tick by hand, so that the state right after the failed flush can be looked at
    // before a retry changes it.
    session.UpdateConnection();
    // The packet was built (a new key, a player made) and its flush failed.
    EXPECT_EQ(session.ConnectAttempts(), 1);
    EXPECT_EQ(session.ProgressState(), 10);
    EXPECT_NE(session.SessionKey(), before);
    EXPECT_EQ(host.prepared, 1);
    EXPECT_EQ(*static_cast<int*>(host.localPlayer.get()), -1);
    // The retry on the other port installs its own player.
    ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == 30; }));
    EXPECT_EQ(host.ports, (std::vector<uint16_t>{resetting.LobbyPort(), m_server.LobbyPort()}));
    // Both attempts made a player, but the one from the failed attempt was dropped: the host goes
    // from -1 straight to 2.
    EXPECT_EQ(host.prepared, 2);
    EXPECT_EQ(*static_cast<int*>(host.localPlayer.get()), 2);
}

TEST_F(AccountSessionTest, RefusedReplyEndsIdleKeepingTheByte)
{
    StartServer("account-open-read\nsend 05\n");
    session.Begin();
    ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == 0; }));
    // An answer other than 2 is final: the byte is kept as the result and no retry follows, unlike
    // a lost or silent connection, which ends in -5 after its attempts.
    EXPECT_EQ(session.ConnectResult(), 5);
    EXPECT_EQ(session.ConnectAttempts(), 0);
}

TEST_F(AccountSessionTest, SilentServerGetsFourAttemptsOnAlternatingPortsWithNewKeys)
{
    StartServer("account-open-read\n", true);
    host.lobby.choice = 0;
    session.Begin();
    // Waiting for bytes is switched off so that ticks without an answer count, as silence is
    // measured in ticks here. Four attempts of up to 2001 ticks, with 10 to spare, make 8014.
    ASSERT_TRUE(TickUntil([&] { return session.ProgressState() == 0; }, 4 * 2001 + 10, false));
    EXPECT_EQ(session.ConnectResult(), -5);
    ASSERT_TRUE(m_server.WaitForLog([](const std::vector<std::string>& lines) {
        // The two listeners log under different prefixes, so the keys of the four attempts are
        // spread over both and have to be added up.
        return CountLines(lines, "lobby account-open key ") + CountLines(lines, "lobby-second account-open key ") >= 4;
    }));
    const std::vector<std::string> log = m_server.LogLines();
    std::vector<std::string> keys;
    for (const std::string& line : log) {
        const size_t at = line.find(" account-open key ");
        // Cuts the listener's name off. Otherwise equal keys from the two ports would compare as
        // different and the check below would miss them.
        if (at != std::string::npos) keys.push_back(line.substr(at));
    }
    const uint16_t plain = m_server.LobbyPort(), second = m_server.LobbySecondPort();
    EXPECT_EQ(host.ports, (std::vector<uint16_t>{plain, second, plain, second}));
    EXPECT_EQ(m_server.Count(log, "lobby accept"), 2);
    EXPECT_EQ(m_server.Count(log, "lobby-second accept"), 2);
    ASSERT_EQ(keys.size(), 4u);
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]);
}

TEST_F(AccountSessionTest, RefusedRsaBlockIsAFailedAttemptAndKeepsThePlayer)
{
    StartServer("");
    host.localPlayer = std::make_shared<int>(-1);
    // A modulus smaller than the block: the key cannot take it.
    ASSERT_TRUE(host.key.modulus.SetHex("61"));
    session.Begin();
    ASSERT_TRUE(TickUntil([&] { return session.ConnectAttempts() == 1; }));
    EXPECT_EQ(session.ProgressState(), 10);
    EXPECT_EQ(*static_cast<int*>(host.localPlayer.get()), -1);
    // The result is not looked at: the wait just gives the server time to take the connection
    // before its log is searched for bytes that should not be there.
    m_server.WaitForLine("lobby accept");
    EXPECT_EQ(CountLines(m_server.LogLines(), "lobby raw "), 0u);
}

TEST_F(AccountSessionTest, LobbyLostWhenReadyReturnsToTheLoginScreen)
{
    StartServer("account-open-read\nsend 02\nclose\n");
    Open();
    ASSERT_TRUE(test::PollUntil([&] {
        // Only the dispatcher runs here, without the session's own tick, so the loss of the
        // connection alone has to bring the state back to 10.
        host.dispatcher->Process(true);
        return host.state == 10;
    }));
    EXPECT_EQ(session.ProgressState(), 0);
}

// In the tick's order (the dispatcher's packets, then the session's step) a lobby that goes
// away while the session is ready still takes the client back to the login screen, whether the
// server closes or the client drops the connection over a packet it does not know (255).
TEST_F(AccountSessionTest, LobbyLostWhenReadyReturnsToTheLoginScreenInTheTicksOrder)
{
    // In the second script 80 FF is the two-byte form of opcode 255. The wait after it keeps the
    // server's end open, so that it is the client that ends the connection.
    struct Row {
        const char* name;
        std::string after;
    } rows[] = {
        {"the server closes", "close\n"},
        {"an unknown opcode", "ciphered 80 FF\nwait 30000\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GameServerProcess server;
        ASSERT_TRUE(server.Start("", "account-open-read\nsend 02\n" + row.after, false,
                                 {"--login-key", s_dir + "/login.txt"}));
        host.lobby.port = host.lobby.securePort = server.LobbyPort();
        host.state = 10;
        // Cleared for each row, or the 101 left by the first row would satisfy the check in the
        // second.
        host.dispatcher->m_disconnectReason = 0;
        Open();
        ASSERT_TRUE(test::PollUntil([&] {
            host.dispatcher->Process(true);
            session.UpdateConnection();
            // Waits for any state other than 23, so a wrong destination shows at the check below
            // and not as a timeout.
            return host.state != 23;
        }));
        EXPECT_EQ(host.state, 10);
        EXPECT_EQ(host.dispatcher->m_disconnectReason, 101);
        EXPECT_EQ(session.ProgressState(), 0);
        EXPECT_FALSE(host.dispatcher->Lobby()->IsConnected());
    }
}

// The appeal exchange against the loopback web service's appeal route, which opens both RSA
// blocks with OpenSSL under the private half of a 512-bit key.
class AccountAppealTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pem = test::SharedRsaKey(512);
        ASSERT_FALSE(s_pem.empty());
        int status = -1;
        const std::string modulus = test::Trimmed(test::RunCommand("openssl rsa -in " + s_pem + " -noout -modulus", &status));
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        // The program uses double quotes inside because Python() wraps it in single ones.
        s_modulusDecimal = Python("print(int(\"" + modulus.substr(8) + "\", 16))");
    }

    // The order matters: the service's constructor makes the folder, the settings must be on disk
    // before the process starts, and the base address is known only afterwards, since the service
    // picks its own port. A second call replaces the service, and the old one's folder goes with
    // it.
    void Start(const std::string& settings, const std::string& accounts = "")
    {
        m_service = std::make_unique<test::AccountService>();
        m_folder = m_service->Folder();
        std::ofstream(m_folder + "/appeal") << "key 0102030405060708\nlog " << m_folder << "/appeal-log\n" << settings;
        ASSERT_TRUE(m_service->Start(accounts, {"--appeal", m_folder + "/appeal", "--appeal-key", s_pem}));
        const std::string keyFile = m_folder + "/keys";
        std::ofstream(keyFile) << "appeal_exponent=65537\nappeal_modulus=" << s_modulusDecimal << "\n";
        PublicKeys keys;
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(keyFile.c_str()), kNeedAppealKey, keys, error)) << error;
        host.appealKey = keys.appeal;
        host.appealBase = m_service->BaseUrl();
        for (size_t i = 0; i < host.info.uid.size(); ++i) host.info.uid[i] = uint8_t(0x10 + i);
    }

    // Needs an idle request, since only then does Start begin a new exchange. Result 1 means still
    // running; if 10 s pass the method returns that 1, which no caller expects, so a hang shows as
    // a wrong result.
    int32_t Run(const std::string& text)
    {
        EXPECT_EQ(appeal.Start(text), 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (appeal.GetResult() == 1 && std::chrono::steady_clock::now() < until) {
            appeal.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return appeal.GetResult();
    }

    // Gives an empty list when the log file does not exist.
    std::vector<std::string> AppealLog() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_folder + "/appeal-log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static inline std::string s_pem;
    static inline std::string s_modulusDecimal;
    AccountHost host;
    AccountAppealRequest appeal{host, host};
    std::unique_ptr<test::AccountService> m_service;
    std::string m_folder;
};

TEST_F(AccountAppealTest, AnswersGiveTheirCodes)
{
    // The answers are matched whole: "RELOAD" gives 3, but with a space behind it the text is
    // handed to the opener as an address. Result 2 means the opener took it and 5 that it did not.
    // The last row's first reply has 7 bytes, one short of the 8 in the service's key setting.
    struct Row {
        const char* name;
        std::string settings;
        int32_t result;
        std::string opened;
    } rows[] = {
        {"wrong", "answer WRONG\n", 7, ""},
        {"reload", "answer RELOAD\n", 3, ""},
        {"offline", "answer OFFLINE\n", 4, ""},
        {"social", "answer Not permitted for social network accounts.\n", 6, ""},
        {"an address", "address http://127.0.0.1/appeal?x=1\n", 2, "http://127.0.0.1/appeal?x=1"},
        {"reload and a space is an address", "answer RELOAD \n", 5, "RELOAD "},
        {"an address the browser refuses", "address ftp://127.0.0.1/x\n", 5, "ftp://127.0.0.1/x"},
        {"a failed first request", "first 500\n", 5, ""},
        {"a short first reply", "first-body 01020304050607\n", 5, ""},
    };
    // The address goes to the client's browser opener, which starts the recording xdg-open for
    // http and https only.
    host.openUrl = OpenUrl;
    size_t launched = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one row, so its calls start at none each time, and it has to exist before the
        // exchange, because it works by putting its folder first in PATH.
        test::RecordingBrowser browser;
        host.openedUrls.clear();
        appeal.Reset();
        Start(row.settings);
        // The accented letter is two bytes in this UTF-8 text and arrives as the single byte E9,
        // as the logged text below shows.
        EXPECT_EQ(Run("appeal \xC3\xA9 text"), row.result);
        EXPECT_EQ(host.openedUrls, row.opened.empty() ? std::vector<std::string>() : std::vector<std::string>{row.opened});
        const bool browses = row.result == 2;
        // The recorder writes the number of arguments and then each of them on a line, so one
        // address gives "1", a newline and the address. Where a launch is due the call waits up to
        // 5 s for it; otherwise it takes one look and returns.
        EXPECT_EQ(browser.Calls(browses ? 1 : 0, browses ? 5000 : 0),
                  browses ? std::vector<std::string>{"1\n" + row.opened + "\n"} : std::vector<std::string>());
        launched += browses;
        EXPECT_FALSE(appeal.HasFirstRequest());
        EXPECT_FALSE(appeal.HasSecondRequest());
        // With the first request failing, no blob is expected at the service, so there is no
        // appeal line to compare.
        if (row.settings.rfind("first", 0) == 0) continue;
        // The service found the uid, its 8 key bytes and the text in the blob.
        EXPECT_EQ(AppealLog(), (std::vector<std::string>{
                                   "appeal uid=101112131415161718191A1B1C1D1E1F2021222324252627 keys=ok "
                                   "text=61707065616C20E92074657874"}));
    }
    EXPECT_EQ(launched, 1u);
}

TEST_F(AccountAppealTest, StartWithTheStoredTextAndResets)
{
    Start("answer WRONG\n");
    // An empty text on an idle module is the stored one.
    EXPECT_EQ(appeal.Start(""), 0);
    EXPECT_FALSE(appeal.HasFirstRequest());
    EXPECT_EQ(appeal.Start("again"), 1);
    // A second start while the first runs also answers 1 but must not begin another exchange; the
    // two paths counted below prove it.
    EXPECT_EQ(appeal.Start("again"), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (appeal.GetResult() == 1 && std::chrono::steady_clock::now() < until) {
        appeal.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(appeal.GetResult(), 7);
    // One exchange: one first and one second request.
    EXPECT_EQ(m_service->Paths(), (std::vector<std::string>{"/m=accountappeal/login.ws", "/m=accountappeal/login.ws"}));
    // Leaving the state clears the finished result and the stored text, which also makes the
    // request idle again for the run below.
    appeal.OnMainStateChange(23, 10);
    EXPECT_EQ(appeal.GetResult(), 0);
    EXPECT_TRUE(appeal.Text().empty());
    // A first request that reaches nothing fails.
    host.appealBase = "http://127.0.0.1:1/";
    EXPECT_EQ(Run("refused"), 5);
}

TEST_F(AccountAppealTest, MainStateChangeDuringASlowTransferEndsQuickly)
{
    // The first request is answered only after 5 s.
    Start("answer WRONG\n", "reply /m=accountappeal/login.ws 200 delay_ms=5000\n");
    EXPECT_EQ(appeal.Start("slow"), 1);
    // Gives the pool time to take the request up, so that the change meets a transfer under way
    // and not a queued one, which the next test covers.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = std::chrono::steady_clock::now();
    appeal.OnMainStateChange(23, 10);
    // The limit lies well under the 5 s delay of the reply, so a change that waited for the answer
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(appeal.GetResult(), 0);
    EXPECT_FALSE(appeal.HasFirstRequest());
}

// Every thread of the shared pool is held by a job of the test (each lets go by itself after
// 5 s), so the first request waits in the queue. A main-state change lets go of it without
// waiting for the pool; polls drop it once the pool has run it.
TEST_F(AccountAppealTest, AMainStateChangeDoesNotWaitForARequestTheBusyPoolHasNotRun)
{
    Start("answer WRONG\n");
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        size_t holding = 0;
        size_t released = 0;
    };
    // Each job holds its own share of the gate, so it stays valid for jobs that are still waiting
    // if the test returns early on a failed assertion.
    const auto gate = std::make_shared<Gate>();
    ThreadPool* pool = GetSharedThreadPool();
    const size_t threads = pool->GetThreadCount();
    for (size_t i = 0; i < threads; ++i) {
        ASSERT_TRUE(pool->Post([gate] {
            std::unique_lock<std::mutex> hold(gate->lock);
            ++gate->holding;
            gate->changed.notify_all();
            // The wait lets go of the mutex, which is how the other jobs get in to count
            // themselves while this one keeps its thread.
            gate->changed.wait_for(hold, std::chrono::seconds(5), [&] { return gate->open; });
            ++gate->released;
        }));
    }
    {
        std::unique_lock<std::mutex> wait(gate->lock);
        // Only when as many jobs hold as there are threads is the pool really full; starting the
        // appeal earlier could find a free thread and run it.
        ASSERT_TRUE(gate->changed.wait_for(wait, std::chrono::seconds(10), [&] { return gate->holding == threads; }));
    }
    EXPECT_EQ(appeal.Start("queued"), 1);
    appeal.OnMainStateChange(10, 20);
    {
        std::lock_guard<std::mutex> held(gate->lock);
        // Has to be read before the gate opens: zero released jobs means the state change came
        // back while the pool was still blocked.
        EXPECT_EQ(gate->released, 0u) << "the change waited for the pool";
        gate->open = true;
    }
    // Called after the lock's scope has ended, so the woken jobs can take the mutex at once.
    gate->changed.notify_all();
    EXPECT_EQ(appeal.GetResult(), 0);
    EXPECT_FALSE(appeal.HasFirstRequest());
    EXPECT_TRUE(test::PollUntil([&] {
        appeal.Poll();
        return appeal.RetiredCount() == 0;
    }, 10000, 10000));
    // The request that was let go has by now been run and dropped, and its outcome must not have
    // replaced the idle result.
    EXPECT_EQ(appeal.GetResult(), 0);
}

TEST(AccountSessionReplies, WritersKeepTheirListsAndStoreOtherCodesAsThree)
{
    AccountHost host;
    AccountCreationSession session(host, host);
    // Pointers to the setter and getter let one loop cover the four writers. Each has its own list
    // of codes: 4 is kept for the text result but becomes 3 for check A.
    struct Row {
        const char* name;
        void (AccountCreationSession::*set)(int32_t);
        int32_t (AccountCreationSession::*get)() const;
        int32_t code;
        int32_t stored;
    } rows[] = {
        {"check A kept", &AccountCreationSession::SetCheckResultA, &AccountCreationSession::CheckResultA, 21, 21},
        {"check A other", &AccountCreationSession::SetCheckResultA, &AccountCreationSession::CheckResultA, 4, 3},
        {"check B kept", &AccountCreationSession::SetCheckResultB, &AccountCreationSession::CheckResultB, 8, 8},
        {"check B other", &AccountCreationSession::SetCheckResultB, &AccountCreationSession::CheckResultB, 9, 3},
        {"create kept", &AccountCreationSession::SetCreateResult, &AccountCreationSession::CreateResult, 38, 38},
        {"create other", &AccountCreationSession::SetCreateResult, &AccountCreationSession::CreateResult, 11, 3},
        {"text kept", &AccountCreationSession::SetTextResult, &AccountCreationSession::TextResult, 4, 4},
        {"text other", &AccountCreationSession::SetTextResult, &AccountCreationSession::TextResult, 5, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (session.*row.set)(row.code);
        EXPECT_EQ((session.*row.get)(), row.stored);
    }
    const uint8_t reply[] = {'c', 0xE9, 0x80, 0, 'x'};
    session.SetTextReply(reply, sizeof reply);
    // The reply is read up to its 0, so the 'x' behind it is left out, and the bytes E9 and 80
    // turn from code page 1252 into UTF-8.
    EXPECT_EQ(session.ReplyText(), "c\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(session.TextResult(), 2);
    // Writing the code by itself empties the text, even when the code is the same 2 that the reply
    // just stored. Code that wants the text must therefore not write the result after it.
    session.SetTextResult(2);
    EXPECT_TRUE(session.ReplyText().empty());

    // Re-entering the state resets the codes and keeps the flag.
    session.MarkRestricted();
    // Any value other than -2 would do; it makes the reset visible.
    session.SetCreateResult(4);
    session.OnMainStateChange(10, 23);
    EXPECT_EQ(session.CreateResult(), -2);
    EXPECT_EQ(session.CheckResultA(), -2);
    EXPECT_EQ(session.ConnectResult(), -3);
    // The flag outlives the reset of the codes, so a session once marked stays marked when the
    // state is entered again.
    EXPECT_EQ(session.RestrictedFlag(), 1);
}

TEST(UrlEncodeForm, KeepsItsSetAndWritesCodePageBytes)
{
    // A character outside code page 1252 becomes a question mark, written %3F. A cut sequence
    // becomes a zero byte here, written %00, whereas the session's own texts turn the same input
    // into a question mark.
    const std::pair<std::string, std::string> rows[] = {
        {"a b", "a+b"},          {"*-._", "*-._"},     {"\xC3\xA9", "%E9"},
        {"\xE2\x82\xAC", "%80"}, {"\xCE\xA9", "%3F"},  {"a=&/", "a%3D%26%2F"},
        {"x\xC3", "x%00"},
    };
    for (const auto& [text, encoded] : rows) EXPECT_EQ(UrlEncodeForm(text), encoded) << text;
}

}  // namespace
}  // namespace mrv
