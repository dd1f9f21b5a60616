// The login packets and every login reply against the loopback game server, which opens the
// RSA block with the private half of a fresh openssl key, deciphers the XTEA body, checks every
// body item against what it was told, seeds its own ISAAC pair from the session key and plays
// each reply piece from its script. Ticks are driven by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/system/Clipboard.h"
#include "client/login/LauncherTokens.h"
#include "client/login/AccountTokenClient.h"
#include "client/login/tests/AccountServiceSupport.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/log/Logger.h"
#include "core/system/MachineInfoBlock.h"
#include "core/tests/TestTools.h"
#include "storage/SettingsTable.h"
#include "storage/tests/KeyringSession.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::GameServerProcess;
using test::TestLoginHost;

std::string HexOf(const std::vector<uint8_t>& bytes) { return test::Hex(bytes.data(), bytes.size()); }

// A script text is its bytes followed by one zero byte, so "sig" becomes 73696700 and an empty
// text is just 00. The records rely on that 00 to end a text in the middle of other fields.
std::string HexOfText(const std::string& text)
{
    return test::Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()) + "00";
}

// A one-byte length and the bytes, as script hex.
std::string Sized8(const std::string& hex)
{
    // The count is in bytes, half the number of hex digits: a world record with an empty text is
    // 21 bytes with its trust byte, so it is sent behind 15. The body must stay below 256 bytes,
    // because %02x would print a third digit and shift all that follows.
    char length[8];
    std::snprintf(length, sizeof length, "%02x", unsigned(hex.size() / 2));
    return length + hex;
}

std::string Sized16(const std::string& hex)
{
    // Same rule with a two-byte count: the seven bytes 00 0007 0000000b go out behind 0007. Some
    // callers keep the first four digits alone, when the body itself has to be sent enciphered by
    // another script command.
    char length[8];
    std::snprintf(length, sizeof length, "%04x", unsigned(hex.size() / 2));
    return length + hex;
}

// The world record after its trust byte: reply bytes 3 and 4, phrase-chat-only, typed chat
// allowed, flag 3, typed chat off, player index 0x0123, lobby bit 0, signed 24-bit -2, content
// flag, the text for launch parameter 22, server time 0x000102030405.
std::string WorldRecord(const std::string& text22, bool contentFlag)
{
    // The fields have no tags, so their order and widths are the format. With an empty text this
    // is 20 bytes. fffffe is the 24-bit -2, and the text's own zero byte is what separates it from
    // the six-byte server time.
    return std::string("03") + "04" + "01" + "01" + "00" + "01" + "0123" + "01" + "fffffe" + (contentFlag ? "01" : "00") +
           HexOfText(text22) + "000102030405";
}

// The lobby record after its trust byte, with the default world's node id and host, and the
// lobby's time value (8 bytes) and server time (5 bytes) in hex.
std::string LobbyRecord(const std::string& node, const std::string& host, const std::string& lobbyTime = "0000000000100000",
                        const std::string& serverTime = "0000001000")
{
    // The host is the one optional field: a lone 01 stands for no host, otherwise 00 comes before
    // the text. Both ports follow in either case. The values are nearly all different, so a field
    // read at a wrong offset or width shows up in the lobby test. The byte 03 sets lobby bits 0
    // and 1, and fd is the signed byte -3.
    return std::string("05") + "06" + "01" + "000010" + "fd" + "01" + "00" + lobbyTime + serverTime +
           "03" + "00000011" + "ffffffff" + "0012" + "0013" + "0016" + "00000017" + "15" + "0014" + "0019" + "01" +
           "00" + HexOfText("lobby text") + "1c" + "0000001d" + node + (host.empty() ? "01" : "00" + HexOfText(host)) +
           "aa01" + "aa02";
}

// The eight bytes after the 00 come back in the login body: Expectations names the same digits as
// server_value, so the two must be changed together.
const char kHandshake[] = "send 00 0102030405060708\n";

// A test sets the members that describe the expected login, then calls StartServer, then creates
// the host's login and ticks it. The order matters: StartServer writes the expectations from the
// members as they are at that moment and gives the host the server's ports.
class LoginRepliesTest : public ::testing::Test {
protected:
    // Googletest calls this once for each suite built on the fixture, derived ones included, so
    // the static folder, modulus and CRCs are set anew per suite and then shared by its tests.
    // Tests must not change them.
    static void SetUpTestSuite()
    {
        s_dir = test::MakeTempDirRemovedAtExit("mrv_loginreplies");
        ASSERT_FALSE(s_dir.empty());
        int status = -1;
        test::RunCommand("openssl genrsa -out " + s_dir + "/login.pem 1024 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        // openssl prints the modulus as "Modulus=" and hex digits. The check below makes sure of
        // that prefix before its eight characters are cut off.
        const std::string modulus =
            test::Trimmed(test::RunCommand("openssl rsa -in " + s_dir + "/login.pem -noout -modulus", &status));
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        s_modulusHex = modulus.substr(8);
        // The text dump holds the private numbers as well. StartServer passes it to the server as
        // --login-key, while the client gets just the modulus and exponent through its own key
        // file.
        test::RunCommand("openssl rsa -in " + s_dir + "/login.pem -text -noout > " + s_dir + "/login.txt 2>/dev/null",
                         &status);
        ASSERT_EQ(status, 0);
        // The archives' index files, whose CRCs the login packet carries.
        ASSERT_EQ(::mkdir((s_dir + "/index").c_str(), 0700), 0);
        // A fixed seed gives the same bytes on every run, so a CRC mismatch can be reproduced.
        std::mt19937 random(7);
        for (uint32_t archive : LoginModule::kArchiveTableSlots) {
            // A zero in the slot table gets no file and no CRC.
            if (archive == 0) continue;
            // The length depends on the archive number, 58 bytes for archive 42, so two archives
            // never have files of the same size.
            std::string bytes(16 + archive, '\0');
            for (char& c : bytes) c = char(random());
            FILE* f = std::fopen((s_dir + "/index/" + std::to_string(archive) + ".bin").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            // The client is given these CRCs and the server the folder with the files, so both
            // sides start from the same bytes without sharing a result.
            s_crcs[archive] = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        }
    }

    void SetUp() override
    {
        // The token client is one instance for the whole process; tokens left by an earlier test
        // would otherwise still be there.
        AccountTokenClient::Instance().Clear();
        // The public half through the key file the client reads.
        const std::string keyFile = s_dir + "/keys";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ReadPublicKeyFile opens it. Both numbers are hex: 10001 is 65537, the
        // exponent openssl genrsa takes by default.
        std::ofstream(keyFile) << "login_exponent=10001\nlogin_modulus=" << s_modulusHex << "\n";
        PublicKeys keys;
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(keyFile.c_str()), kNeedLoginKey, keys, error)) << error;
        host.key = keys.login;
        ASSERT_TRUE(host.key.present);
        host.archives.crcs = s_crcs;
        // These launch parameters are repeated in the params part of Expectations, and a change
        // here needs the same change there. Parameter 22 is not among them: its "old" is there so
        // that a test can see the world record replace or clear it.
        host.ints = {{7, 1234}, {34, 5}, {18, 6}, {52, 7}, {51, 8}, {28, 9}};
        host.texts = {{10, "ten"}, {32, "thirty-two"}, {29, "twenty-nine"}, {22, "old"}};
        host.flags = {23};
        host.info.renderWidth = 800;
        host.info.renderHeight = 600;
        // Bytes 1, 2, 3 and so on, so that a shifted or reversed copy would not compare equal.
        for (size_t i = 0; i < host.info.uid.size(); ++i) host.info.uid[i] = uint8_t(i + 1);
        host.info.preferences.assign(58, 0);
        host.info.preferences[0] = 38;
        host.info.preferences[1] = 1;
        // The machine block is made by the client's own encoder from default values; the server
        // then compares the bytes it receives with this copy.
        PacketT machine;
        MachineInfoBlock::Encode(machine, MachineInfoBlock());
        host.info.machineInfo.assign(machine.Data(), machine.Data() + machine.position);
        host.info.updateCounter = 77;
        host.info.gameByte = 3;
        host.info.languageByte = 2;
    }

    // What the server must find in the login body.
    std::string Expectations(bool world) const
    {
        // Reads m_token, m_password, m_tokenRoad, m_reconnect and host.info when called, so a test
        // has to set them before StartServer. A value changed later reaches the client but not the
        // server's expectations, and the login is then reported as wrong.
        std::string json = "{\"kind\": \"" + std::string(world ? "world" : "lobby") + "\", ";
        json += "\"server_value\": \"0102030405060708\", \"authenticator\": \"0200000000\", ";
        // With a token set, the token is expected and the user name must be empty; without one the
        // key is left out and the user must be "abc", the name WorldLogin and LobbyLogin pass.
        if (!m_token.empty()) json += "\"token\": \"" + m_token + "\", ";
        json += "\"password\": \"" + m_password + "\", \"user\": \"" + std::string(m_token.empty() ? "abc" : "") + "\", ";
        json += "\"window_mode\": 2, \"render\": [800, 600], ";
        json += "\"antialiasing\": 0, \"uid\": \"" + test::Hex(host.info.uid.data(), host.info.uid.size()) + "\", ";
        json += "\"preferences\": \"" + HexOf(host.info.preferences) + "\", ";
        json += "\"machine\": \"" + HexOf(host.info.machineInfo) + "\", \"update_counter\": 77, ";
        json += "\"default_differs\": 1, \"lobby_node\": 65535, \"game_byte\": 3, \"language_byte\": 2, ";
        json += "\"token_road\": " + std::to_string(m_tokenRoad) + ", \"keep_world\": 0, \"archives\": \"" + s_dir + "/index\", ";
        json += std::string("\"reconnect\": ") + (m_reconnect ? "true" : "false") + ", ";
        json += "\"params\": {\"7\": 1234, \"34\": 5, \"18\": 6, \"52\": 7, \"51\": 8, \"28\": 9, \"10\": \"ten\", ";
        json += "\"32\": \"thirty-two\", \"29\": \"twenty-nine\", \"23\": 1}}";
        return json;
    }

    // Starts the server with one script for world connections and one for lobby connections. The
    // server takes a single expectation file, and the choice rests on lobbyScript being empty, so
    // a test scripts one kind at a time.
    void StartServer(const std::string& worldScript, const std::string& lobbyScript = "")
    {
        ASSERT_TRUE(m_server.MakeFolder());
        const std::string world = m_server.WriteFile("expect-world.json", Expectations(true));
        const std::string lobby = m_server.WriteFile("expect-lobby.json", Expectations(false));
        ASSERT_TRUE(m_server.Start(worldScript, lobbyScript, false,
                                   {"--login-key", s_dir + "/login.txt", "--login-expect",
                                    lobbyScript.empty() ? world : lobby}));
        // Both ports of a target lead to the same listener, so it does not matter which of the two
        // the client tries. They are known only once the server runs, which is why the login has
        // to start after this.
        host.world.port = host.world.securePort = m_server.WorldPort();
        host.lobby.port = host.lobby.securePort = m_server.LobbyPort();
    }

    // True while the step waits for the socket to connect or for server bytes that have not
    // come yet: the test then waits (bounded) instead of spending the login's ticks.
    bool WaitingForServer() const
    {
        const std::shared_ptr<ServerConnection>& c = host.login->GetConnection();
        // Without a connection there is nothing to wait for, and the login has to be ticked to
        // make one.
        if (!c) return false;
        const int32_t step = host.login->GetLoginStep();
        if (step == 15) return c->IsConnecting();
        // The login steps that read from the server. A new reading step in the module belongs in
        // this list; if it is missing, the tests spend ticks while the server is still answering,
        // and the login may time out or retry on a slow machine.
        static const std::set<int32_t> reads = {30,  40,  50,  60,  70,  90,  92,  94,  120, 130, 132, 134, 140,
                                                150, 190, 200, 210, 220, 230, 240, 250, 260, 300, 310};
        // A closed connection is not waited for: the module needs a tick to notice it and fail the
        // login.
        return reads.count(step) != 0 && c->IsConnected() && c->GetAvailableBytes() == 0;
    }

    // Ticks until done() holds, at most maxTicks; a tick whose step waits for the server comes
    // once the server has answered, or after 2 s.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 3000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            // 4000 naps of 500 microseconds make the 2 s limit. After that the tick is given
            // anyway, so a server that stays silent leads to the module's own timeout and not to a
            // hanging test.
            for (int spin = 0; spin < 4000 && WaitingForServer(); ++spin) usleep(500);
            // The module gives a token exchange a time counted in ticks: ticks at their real
            // rate, or a slow exchange on a loaded machine runs out of ticks, not of time.
            if (AccountTokenClient::Instance().IsExchanging()) usleep(1000000 / host.GetTicksPerSecond());
            host.Tick();
        }
        // Asked once more because the last tick of the loop may have been the one that reached the
        // goal.
        return done();
    }
    // Ticks until done or until the time is up: for what the server does on its own time.
    bool TickWithin(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        // The steady clock keeps the limit right when the system time is changed during a test.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return done();
            // There is no waiting for server bytes here: the module is ticked about once per
            // millisecond, faster than its real rate, so its tick-counted timeouts run while the
            // server or the account service works.
            host.Tick();
            usleep(1000);
        }
        return true;
    }

    bool WorldLogin()
    {
        // The host's login module exists only after Create. A false result means that the login
        // was refused before any step ran.
        host.Create();
        return host.login->LoginWithPassword("abc", m_password, "", 0);
    }
    bool LobbyLogin()
    {
        host.Create();
        return host.login->LobbyLoginWithPassword("abc", m_password, "", 0);
    }
    // Step 0 follows success and failure alike, so a test that waits for it must check the reply
    // code afterwards.
    bool Idle() const { return host.login->GetLoginStep() == 0; }

    std::vector<std::string> Lines() const { return m_server.LogLines(); }
    // A log line starting with prefix.
    bool LogHas(const std::string& prefix)
    {
        return m_server.WaitForLog(
            [&](const std::vector<std::string>& lines) {
                // rfind from position 0 matches at the start of the line alone. That is why the
                // callers' prefixes end in a space: "world login 16 ok " cannot match a longer
                // number or word.
                for (const std::string& l : lines)
                    if (l.rfind(prefix, 0) == 0) return true;
                return false;
            },
            20000);
    }
    std::string Dump() const
    {
        std::string all;
        for (const std::string& l : m_server.LogLines()) all += l + "\n";
        return all;
    }

    std::string m_password = "pw";
    // The token the login block must carry instead of the password (and no user name).
    std::string m_token;
    // 1 in the tests whose token comes from a social login or a login code, 0 for a password and
    // for the launcher's play session.
    int m_tokenRoad = 0;
    // Set together with main state 35, in which the login body is expected to be marked as a
    // reconnect.
    bool m_reconnect = false;
    // Named after the running test, which googletest has already set when it constructs the
    // fixture.
    TestLoginHost host{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    GameServerProcess m_server;
    static std::string s_dir, s_modulusHex;
    static std::map<uint32_t, uint32_t> s_crcs;
};
std::string LoginRepliesTest::s_dir, LoginRepliesTest::s_modulusHex;
std::map<uint32_t, uint32_t> LoginRepliesTest::s_crcs;

TEST_F(LoginRepliesTest, WorldLoginReplyTwoEntersTheWorldAndTheKeepAliveIsDecodedWithTheSessionKey)
{
    const std::string record = "00" + WorldRecord("", true);
    // A variable block starts with a byte that is 00 when more blocks follow and 01 on the last
    // one, then a two-byte id and a four-byte value. Here id 7 gets 0x0b and id 9 gets 0x10. The
    // server then waits for packet 26 (1A) unciphered before it sends the second code and the
    // sized record.
    const std::string script = std::string(kHandshake) + "login-read\nsend 02\nsend " + Sized16("00" "0007" "0000000b") +
                               "\nsend " + Sized16("01" "0009" "00000010") + "\nwait-raw 1A\nsend 02\nsend " +
                               Sized8(record) + "\nlogin-done\nwait-packet " +
                               std::to_string(KeepAlivePacket.m_opcode) + "\n";
    StartServer(script);
    ASSERT_TRUE(WorldLogin());
    ASSERT_TRUE(TickUntil([&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 2) << Dump();
    EXPECT_EQ(host.state, 30);
    ASSERT_TRUE(LogHas("world login 16 ok ")) << Dump();
    // Two variable blocks, then packet 26 in the clear.
    EXPECT_EQ(host.variableClears, 1);
    // Both blocks must have been applied after a single clear; clearing once per block would lose
    // variable 7.
    EXPECT_EQ(host.variables, (std::map<int32_t, int32_t>{{7, 11}, {9, 16}}));
    EXPECT_TRUE(host.preferencesSent);
    EXPECT_EQ(host.optionMenuResets, 1);
    EXPECT_EQ(host.menuBarHides, 1);
    EXPECT_EQ(host.appliedKinds, std::vector<int32_t>{LoginModule::kWorldKind});

    // The record as sent.
    ASSERT_TRUE(host.reply);
    const LoginReplyRecord& r = *host.reply;
    EXPECT_EQ(r.replyByte1, 3);
    EXPECT_EQ(r.replyByte2, 4);
    EXPECT_TRUE(r.m_phraseChatOnly);
    EXPECT_TRUE(r.m_typedChatAllowed);
    EXPECT_FALSE(r.replyFlag3);
    EXPECT_TRUE(host.loginFlags->m_typedChatOff);
    EXPECT_EQ(r.m_playerIndex, 0x123);
    EXPECT_TRUE(r.lobbyBit0);
    EXPECT_EQ(r.signed24, -2);
    EXPECT_TRUE(host.loginFlags->m_contentFlag);
    EXPECT_TRUE(host.contentFlag);
    EXPECT_EQ(host.texts[22], "");  // an empty text clears parameter 22
    // The offset is the server time less the host's clock. The test can work it out exactly
    // because the host's clock is a value it holds itself.
    EXPECT_EQ(r.serverTimeOffset, 0x000102030405LL - host.monotonicMs);
    // The host and the module must hold the same record object, not two equal ones.
    EXPECT_EQ(host.login->GetReplyRecord(), host.reply);

    // The client's keep-alive, under ISAAC(session key), is read by the server's own ISAAC.
    const XteaKey key = host.login->GetSessionKey();
    // The server logs the four words it seeded its ISAAC pair with. Finding the client's session
    // key in that line proves that the key survived the RSA block unchanged and in the right word
    // order.
    char seed[96];
    std::snprintf(seed, sizeof seed, "world seed %u %u %u %u", key[0], key[1], key[2], key[3]);
    ASSERT_TRUE(TickWithin([&] { return GameServerProcess::Count(Lines(), seed) > 0; }, std::chrono::seconds(20)))
        << Dump();
    // The keep-alive goes out as the client ticks, so the ticking has to go on while the log is
    // watched. The space after the opcode keeps a longer number with the same first digits from
    // matching.
    ASSERT_TRUE(TickWithin(
        [&] {
            for (const std::string& l : Lines())
                if (l.rfind("world recv " + std::to_string(KeepAlivePacket.m_opcode) + " ", 0) == 0) return true;
            return false;
        },
        std::chrono::seconds(20)))
        << Dump();
    // The server marks a check that failed with "bad", so this covers the whole conversation and
    // not just the lines looked up above.
    for (const std::string& l : Lines()) EXPECT_EQ(l.find("bad"), std::string::npos) << l;
}

TEST_F(LoginRepliesTest, LobbyLoginReplyTwoReachesTheLobbyAndSetsTheDefaultWorld)
{
    const std::string record = "00" + LobbyRecord("0042", "world.test");
    const std::string script = std::string(kHandshake) + "login-read\nsend 02\nsend " + Sized8(record) + "\n";
    StartServer("", script);
    // 66 is 0x42, the node the record names as its default world. Launch world and current world
    // are equal at the start, which is the condition for the record to select its world.
    host.launchWorld.nodeId = 66;
    host.currentWorldNode = 66;
    ASSERT_TRUE(LobbyLogin());
    ASSERT_TRUE(TickUntil([&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetLobbyReplyCode(), 2) << Dump();
    EXPECT_EQ(host.state, 20);
    ASSERT_TRUE(LogHas("lobby login 19 ok ")) << Dump();
    // The world login resets the option menu once; a lobby login must leave it alone.
    EXPECT_EQ(host.optionMenuResets, 0);
    ASSERT_TRUE(host.reply);
    const LoginReplyRecord& r = *host.reply;
    EXPECT_EQ(r.replyByte1, 5);
    EXPECT_EQ(r.replyByte2, 6);
    EXPECT_EQ(r.signed24, 16);
    EXPECT_EQ(r.signedByte, -3);
    EXPECT_TRUE(r.m_typedChatAllowed);
    EXPECT_EQ(r.lobbyTimeValue, 0x100000u);
    // Lobby time less server time less the host's clock, that is 0x100000 - 0x1000 - now.
    EXPECT_EQ(r.serverTimeOffset, 0x100000LL - 0x1000 - host.monotonicMs);
    EXPECT_TRUE(r.lobbyBit0);
    EXPECT_TRUE(r.lobbyBit1);
    EXPECT_EQ(r.m_trackedValueA, 0x11);
    // ffffffff has to come out as -1, so the four bytes are read as a signed number.
    EXPECT_EQ(r.m_trackedValueB, -1);
    EXPECT_EQ(r.lobbyValue2, 0x12);
    EXPECT_EQ(r.lobbyValue3, 0x13);
    EXPECT_EQ(r.lobbyValue6, 0x16);
    EXPECT_EQ(r.ipAddress, 0x17u);
    EXPECT_EQ(r.lobbyValue5, 0x15);
    EXPECT_EQ(r.lobbyValue4, 0x14);
    EXPECT_EQ(r.lobbyValue9, 0x19);
    EXPECT_TRUE(r.replyFlag4);
    EXPECT_EQ(r.lobbyText, "lobby text");
    EXPECT_EQ(r.lobbyValue12, 0x1c);
    EXPECT_EQ(r.lobbyValue13, 0x1d);
    EXPECT_EQ(host.defaultWorld.nodeId, 0x42);
    EXPECT_EQ(host.defaultWorld.host, "world.test");
    // 0xaa01 is 43521, above 32767, so a port read as a signed 16-bit number would turn negative
    // and fail here.
    EXPECT_EQ(host.defaultWorld.port, 0xaa01);
    EXPECT_EQ(host.defaultWorld.securePort, 0xaa02);
    // The current world was the launch world: the default world is applied.
    EXPECT_EQ(host.currentWorldNode, 0x42);
}


// Rows of reply scripts: the handshake and the checked login packet come first in each.
class ReplyRowTest : public LoginRepliesTest {
protected:
    // Starts the login of the kind against the script's tail and ticks until done() holds.
    bool Run(bool lobby, const std::string& tail, const std::function<bool()>& done, int maxTicks = 3000)
    {
        // The tail starts at the server's first reply code. Codes are hex in the script and
        // decimal in the test names and checks: 0f is code 15, 34 is code 52.
        const std::string script = std::string(kHandshake) + "login-read\n" + tail;
        StartServer(lobby ? "" : script, lobby ? script : "");
        // A refused start returns at once; ticking a login that never began would find step 0 and
        // look like a finished one.
        if (!(lobby ? LobbyLogin() : WorldLogin())) return false;
        return TickUntil(done, maxTicks);
    }
    // The launcher's tokens: a lobby login checks the token, asks for the play session and
    // logs in with its value (the server checks the login block). Nothing of the tokens, the
    // secret or the value reaches a log line or the store.
    void LauncherTokenLogin(const std::string& accounts, int32_t reply, const std::vector<std::string>& paths)
    {
        test::AccountService service;
        ASSERT_TRUE(service.Start(accounts));
        host.environment = 2;
        // Parameter 53 is the base address of the account service, so the requests go to the
        // loopback service.
        host.texts[53] = service.BaseUrl();
        host.clientSecret = "abcdef";
        ::setenv("MV_ACCESS_TOKEN", "AT-launch-51", 1);
        ::setenv("MV_REFRESH_TOKEN", "RT-launch-52", 1);
        TakeLauncherTokensFromEnvironment();  // as the process start does
        // The login block must carry the session value the service hands out, not the launcher's
        // own token. It is set before StartServer, which writes it into the expectations.
        m_token = "SV-7731";
        StartServer("", std::string(kHandshake) + "login-read\nsend 02 " + Sized8("00" + LobbyRecord("ffff", "")) +
                            "\n");
        // Log output is switched on just for the captured stretch. The outcome is kept in
        // variables and checked after the capture has ended, so a failed login still switches it
        // off again.
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        host.Create();
        ASSERT_TRUE(host.login->HasLauncherTokens());
        ASSERT_TRUE(host.login->RequestLobbyLogin("", 0));
        const bool ended = TickWithin([&] { return Idle(); }, std::chrono::seconds(20));
        // A revocation may still be on its way when the login has already ended. The client is
        // updated until the expected number of requests has arrived and its kind is back to 0, or
        // the path comparison below could come too early.
        const bool sent = test::Pump([] { AccountTokenClient::Instance().Update(); },
                                     [&] {
                                         return service.Paths().size() >= paths.size() &&
                                                AccountTokenClient::Instance().GetKind() == 0;
                                     });
        {
            // The store is drained before the dump is taken, so that what the login wrote is in
            // the file to be searched. The braces end the probe first.
            SettingsTable probe(host.GetSettingsFolder(), 0, "login");
            EXPECT_TRUE(testing::Drain(probe.GetStore()));
        }
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        ASSERT_TRUE(ended) << Dump();
        EXPECT_TRUE(sent);
        EXPECT_EQ(host.login->GetLobbyReplyCode(), reply) << Dump();
        EXPECT_EQ(service.Paths(), paths);
        const std::string dump = testing::Run("sqlite3 '" + test::GlobalSettingsFile(host.GetSettingsFolder()) + "' .dump");
        // An empty dump would let the searches below pass without having looked at anything.
        EXPECT_FALSE(dump.empty());
        for (const char* secret : {"AT-launch-51", "RT-launch-52", "SV-7731", "abcdef"}) {
            EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
            EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
        }
    }
    bool Connected() const { return host.login->GetConnection() && host.login->GetConnection()->IsConnected(); }
};

// The lobby's time values at the ends of their ranges: the offset (lobby time - server time -
// now) is held at the int64 limits rather than overflowing. Expected values by hand.
struct ServerTimeCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores. lobbyTime is 16 hex digits and serverTime 10, as LobbyRecord needs them.
    const char* name;
    const char* lobbyTime;
    const char* serverTime;
    int64_t now;
    int64_t offset;
};
// Googletest finds this by argument type and prints the name for a failed case; without it the
// struct would be shown as raw bytes.
void PrintTo(const ServerTimeCase& c, std::ostream* os) { *os << c.name; }
class ServerTimeOffsetTest : public ReplyRowTest, public ::testing::WithParamInterface<ServerTimeCase> {};

TEST_P(ServerTimeOffsetTest, TheLobbyOffsetIsHeldAtTheInt64Limits)
{
    const ServerTimeCase& c = GetParam();
    // Set before the login runs, because the offset is worked out when the record is applied.
    host.monotonicMs = c.now;
    ASSERT_TRUE(Run(true, "send 02\nsend " + Sized8("00" + LobbyRecord("ffff", "", c.lobbyTime, c.serverTime)) + "\n",
                    [&] { return Idle(); }))
        << Dump();
    ASSERT_TRUE(host.reply) << Dump();
    EXPECT_EQ(host.reply->serverTimeOffset, c.offset);
}

// JustAboveTheLowest fixes where the limit applies. -2^63 - 0xffffffffff is already below the
// range, but taking away the negative clock value brings the sum back to -2^63 + 1000, which fits.
// Holding the value at the limit after the first subtraction would give another result, so only
// the complete sum may be limited.
INSTANTIATE_TEST_SUITE_P(
    Limits, ServerTimeOffsetTest,
    ::testing::Values(
        // -2^63 - 4096 - 1000: below the range.
        ServerTimeCase{"BelowTheRange", "8000000000000000", "0000001000", 1000, INT64_MIN},
        // -2^63 + 0xffffffffff - 1000 fits.
        ServerTimeCase{"JustAboveTheLowest", "8000000000000000", "ffffffffff", -0xffffffffffLL - 1000, INT64_MIN + 1000},
        // 2^63 - 1 - 0 + 5: above the range.
        ServerTimeCase{"AboveTheRange", "7fffffffffffffff", "0000000000", -5, INT64_MAX},
        // 2^63 - 1 - 1 + 1 fits exactly.
        ServerTimeCase{"TheHighestExactly", "7fffffffffffffff", "0000000001", -1, INT64_MAX},
        // An ordinary value: 0x100000 - 0x1000 - 1000.
        ServerTimeCase{"Ordinary", "0000000000100000", "0000001000", 1000, 0x100000LL - 0x1000 - 1000}),
    [](const ::testing::TestParamInfo<ServerTimeCase>& info) { return std::string(info.param.name); });

TEST_F(ReplyRowTest, Code1WaitsAtStep100WithLobbyCode1)
{
    // Code 1 does not end the login, so waiting for Idle would never succeed here; the test waits
    // for step 100 itself.
    ASSERT_TRUE(Run(true, "send 01\n", [&] { return host.login->GetLoginStep() == 100; })) << Dump();
    EXPECT_EQ(host.login->GetLobbyReplyCode(), 1);
    EXPECT_TRUE(Connected());
}

TEST_F(ReplyRowTest, Code15EntersTheWorldWithThePlayerBlock)
{
    // Code 15 is followed by a two-byte length and that many bytes, four here, which reach the
    // host unchanged as the player block.
    ASSERT_TRUE(Run(false, "send 0f 0004 4001c002\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 15);
    EXPECT_EQ(host.state, 30);
    ASSERT_EQ(host.playerBlocks.size(), 1u);
    EXPECT_EQ(HexOf(host.playerBlocks[0]), "4001c002");
    EXPECT_TRUE(host.login->GetReplyRecord()->enteredWorld);
}

TEST_F(ReplyRowTest, Code21StoresTheWaitTimeInTicks)
{
    ASSERT_TRUE(Run(false, "send 15 03\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 21);
    // The byte 3 becomes 150, so the module counts 50 ticks for each unit the server sends.
    EXPECT_EQ(host.login->GetWaitTime(), 150);
}

TEST_F(ReplyRowTest, Code23GivesThreeFreshAttemptsAndTheFourthFails)
{
    // The same script answers every connection with 17, code 23. The first attempt and three
    // retries make four accepted connections, and the doubled tick limit leaves room for them all.
    ASSERT_TRUE(Run(false, "send 17\n", [&] { return Idle(); }, 6000)) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 23);
    EXPECT_EQ(host.login->GetRetryCount(), 3);
    EXPECT_EQ(GameServerProcess::Count(Lines(), "world accept"), 4);
}

TEST_F(ReplyRowTest, SecondCode29KeepsItsValue)
{
    // "0001 01" is a variable block of one byte: the last-block mark with no entries. It is the
    // shortest way past the first code 2 to the second reply code.
    ASSERT_TRUE(Run(false, "send 02 0001 01\nwait-raw 1A\nsend 1d 07\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 29);
    EXPECT_EQ(host.login->GetReply29Value(), 7);
    // -1 means that no value was received; code 29 brings one value and must leave the other
    // untouched.
    EXPECT_EQ(host.login->GetReply45Value(), -1);
}

TEST_F(ReplyRowTest, SecondCode45KeepsBothValues)
{
    // Code 45 carries the byte of code 29 and then two more bytes, read high byte first as 0x102.
    ASSERT_TRUE(Run(false, "send 02 0001 01\nwait-raw 1A\nsend 2d 07 0102\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 45);
    EXPECT_EQ(host.login->GetReply29Value(), 7);
    EXPECT_EQ(host.login->GetReply45Value(), 0x102);
}

TEST_F(ReplyRowTest, Code42KeepsTheQueuePositionWithTheCounterPausedThenReadsTheNextCode)
{
    ASSERT_TRUE(Run(false, "send 2a 0005\nwait 2000\nsend 00\n", [&] { return host.login->GetQueuePosition() == 5; }))
        << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 42);
    // The counter must stand still in the queue. If it went on, a long queue would end in the
    // login's timeout although the server is still answering.
    const int32_t counter = host.login->GetTickCounter();
    for (int i = 0; i < 20; ++i) host.Tick();
    EXPECT_EQ(host.login->GetTickCounter(), counter);
    // The next byte from the server is read as a new reply code; 00 then ends the login like a
    // first reply would.
    ASSERT_TRUE(TickUntil([&] { return Idle(); }, 20000)) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 0);
}

TEST_F(ReplyRowTest, Code52OpensTheDecipheredAddressAndALaterCode49KeepsIt)
{
    // E9 is one byte on the wire and must be opened as the two UTF-8 bytes C3 A9. With its zero
    // byte the address is 22 bytes, so the length sent in the clear is 0016.
    const std::string address = "http://example.test/\xE9";
    ASSERT_TRUE(Run(true, "send 34 " + Sized16(HexOfText(address)).substr(0, 4) + "\nciphered " + HexOfText(address) +
                              "\nsend 31\n",
                    [&] { return host.login->GetLobbyReplyCode() == 52 && host.login->GetLoginStep() == 96; }))
        << Dump();
    ASSERT_EQ(host.openedUrls.size(), 1u);
    EXPECT_EQ(host.openedUrls[0], "http://example.test/\xC3\xA9");
    // The ten ticks give the module time to read the code 49 that follows. The login screen needs
    // the 52, so the later code must not replace it.
    for (int i = 0; i < 10; ++i) host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 96);
    EXPECT_EQ(host.login->GetLobbyReplyCode(), 52);
}

TEST_F(ReplyRowTest, Code49ForALobbyStaysAtStep96)
{
    ASSERT_TRUE(Run(true, "send 31\n", [&] { return host.login->GetLobbyReplyCode() == 49; })) << Dump();
    for (int i = 0; i < 10; ++i) host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 96);
}

TEST_F(ReplyRowTest, Code53ReadsFourBytesAndFails)
{
    // The four bytes are read high byte first, and the login fails only after they have been
    // taken.
    ASSERT_TRUE(Run(false, "send 35 01020304\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 53);
    EXPECT_EQ(host.login->GetReply53Value(), 0x01020304);
}

TEST_F(ReplyRowTest, Code63SendsTheTokenExchangeAndSavesTheDisplayName)
{
    host.environment = 2;
    test::AccountService accounts;
    ASSERT_TRUE(accounts.Start("grant tok-123 access=A1 refresh=R1 expires_in=3600\n"));
    host.texts[53] = accounts.BaseUrl();
    // Four texts for the exchange, the display name and eight more bytes make 68 bytes. The length
    // 44 is sent in the clear and the block itself enciphered, which is why just the first two
    // digits of Sized8 are used.
    const std::string block = HexOfText("authorization_code") + HexOfText("tok-123") + HexOfText("https://r.test/") +
                              HexOfText("sig") + HexOfText("Display Name") + "0102030405060708";
    // Stops as soon as the exchange is running too, so that the wait for its answer is limited by
    // time below and not by this loop's tick limit.
    ASSERT_TRUE(Run(true,
                    "send 3f " + Sized8(block).substr(0, 2) + "\nciphered " + block + "\nsend 02 " +
                        Sized8("00" + LobbyRecord("ffff", "")) + "\n",
                    [&] { return Idle() || AccountTokenClient::Instance().IsExchanging(); }))
        << Dump();
    // The record waits for the exchange's answer, ticking at about the client's pace.
    ASSERT_TRUE(TickWithin([&] { return Idle(); }, std::chrono::seconds(20))) << Dump();
    EXPECT_EQ(host.login->GetLobbyReplyCode(), 2);
    // The four strings went out as the exchange; its answer gave the tokens.
    const std::vector<Json::Value> requests = accounts.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].asString(), "/warden/oauth/token");
    EXPECT_EQ(requests[0]["body"].asString(),
              "&grant_type=authorization_code&token=tok-123&redirTo=https%3A%2F%2Fr.test%2F&sig=sig");
    EXPECT_EQ(AccountTokenClient::Instance().AccessToken(), "A1");
    EXPECT_EQ(AccountTokenClient::Instance().RefreshToken(), "R1");
    EXPECT_EQ(host.login->GetSavedNameKey(), "dn-");
    EXPECT_EQ(host.login->LoadSavedName(), "Display Name");
    // A default world of node 0xFFFF sets no current world.
    EXPECT_EQ(host.defaultWorld.nodeId, -1);
    EXPECT_EQ(host.currentWorldNode, -1);
}

const char kCheckPath[] = "/warden/oauth/check_token";
// Paths are compared exactly as requested. The base address ends in a slash and this path begins
// with one, hence the double slash.
const char kPlayPath[] = "//public/v1/games/Kq4TnW8zRb2LmXv6HcPd9F/play";
// Told to the account service: the client secret, which must equal host.clientSecret, a launcher
// token that is valid for another hour, and the session value that LauncherTokenLogin expects in
// the login block.
const char kKnownLauncherToken[] =
    "client com_morvath_auth_desktop_tn abcdef\ntoken AT-launch-51 exp=+3600 session=SV-7731\n";

TEST_F(ReplyRowTest, LauncherTokensLogInWithThePlaySessionValue)
{
    LauncherTokenLogin(kKnownLauncherToken, 2, {kCheckPath, kPlayPath});
    // The block carried use-token 1 and the session value (the server checks both).
    EXPECT_TRUE(LogHas("lobby login 19 ok ")) << Dump();
    EXPECT_EQ(host.state, 20);
}

TEST_F(ReplyRowTest, APlaySessionAnswered404EndsTheLoginWith1403AndOneRevocation)
{
    // The play request is refused after the token check has passed. The login ends with 1403, and
    // the expected paths hold exactly one revocation after the two requests.
    LauncherTokenLogin(std::string(kKnownLauncherToken) + "reply " + kPlayPath + " 404\n", 1403,
                       {kCheckPath, kPlayPath, "//warden/oauth/revoke"});
    EXPECT_FALSE(AccountTokenClient::Instance().HasAccessToken());
}

// A finished social login's code is the next login's credential (login type 4).
TEST_F(ReplyRowTest, AFinishedSocialLoginCodeIsTheNextLoginsCredential)
{
    test::AccountService service;
    ASSERT_TRUE(service.Start("ticket TK-9 auth=AC-4417\n"));
    host.environment = 2;
    host.socialAuthPrefix = "http://";
    host.texts[56] = service.BaseUrl().substr(7);
    host.ticket = std::make_unique<SessionTicketRecord>(SessionTicketRecord{"TK-9", 1});
    m_token = "AC-4417";
    m_tokenRoad = 1;  // a social-login credential takes the provider road
    StartServer("", std::string(kHandshake) + "login-read\nsend 02 " + Sized8("00" + LobbyRecord("ffff", "")) + "\n");
    host.Create();
    SocialLogin& social = host.login->GetSocialLogin();
    social.Start(0, SocialLogin::kStartTrigger);
    // The social login is stepped to its end first. RequestLobbyLogin is to find a finished code
    // and use it without asking for a password.
    ASSERT_TRUE(test::Pump([&] { social.Step(); }, [&] { return social.m_state == SocialLogin::kFinished; }));
    ASSERT_TRUE(host.login->RequestLobbyLogin("", 0));
    ASSERT_TRUE(TickWithin([&] { return Idle(); }, std::chrono::seconds(20))) << Dump();
    EXPECT_TRUE(LogHas("lobby login 19 ok ")) << Dump();
    EXPECT_EQ(host.login->GetLoginType(), 4);
    // The code is used up by the login: the flow is idle again and holds no code, so a later login
    // cannot present it a second time.
    EXPECT_EQ(social.m_state, SocialLogin::kIdle);
    EXPECT_EQ(social.AuthCode(), "");
}

// The login-code road: the provider page opens, the polls end with the one-time token, which
// the lobby login presents.
TEST_F(ReplyRowTest, ALoginCodeFlowLogsInWithTheOneTimeToken)
{
    test::AccountService service;
    ASSERT_TRUE(service.Start("code PC-1 login=LC-1 pending=0 otl=OTL-5150\n"));
    host.environment = 2;
    host.texts[53] = service.BaseUrl();
    m_token = "OTL-5150";
    m_tokenRoad = 1;
    StartServer("", std::string(kHandshake) + "login-read\nsend 02 " + Sized8("00" + LobbyRecord("ffff", "")) + "\n");
    host.Create();
    // Asked for with type 4 but recorded as type 2 once the code flow is under way, which is how
    // this road differs from a finished social login with its type 4.
    ASSERT_TRUE(host.login->LobbyLoginOfType(4, "", 0));
    EXPECT_EQ(host.login->GetLoginType(), 2);
    ASSERT_TRUE(TickWithin([&] { return Idle(); }, std::chrono::seconds(20))) << Dump();
    EXPECT_TRUE(LogHas("lobby login 19 ok ")) << Dump();
    EXPECT_EQ(host.login->GetLobbyReplyCode(), 2);
    EXPECT_EQ(host.openedUrls, (std::vector<std::string>{service.BaseUrl() + "google/v1/social/login/en?loginCode=LC-1"}));
    // With pending=0 the first poll already brings the token, so there is one initiate and one
    // poll.
    EXPECT_EQ(service.Paths(), (std::vector<std::string>{"//pts/v1/initiate/", "//pts/v1/poll/PC-1"}));
}

TEST_F(ReplyRowTest, Codes64And65KeepTheCodeAndTheConnection)
{
    // The server keeps its end open for the wait, so the check below shows that the client did not
    // close the connection itself.
    ASSERT_TRUE(Run(false, "send 40\nwait 5000\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 64);
    EXPECT_TRUE(Connected());
}

TEST_F(ReplyRowTest, Code0Fails)
{
    ASSERT_TRUE(Run(false, "send 00\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 0);
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(host.console.empty());  // a live world prints no login result
}

TEST_F(ReplyRowTest, AnyOtherCodeWhileReconnectingReturnsToTheLoginScreen)
{
    // State 36 also counts as reconnecting for a refusal, but m_reconnect stays false: the login
    // body is expected without the reconnect mark, unlike the login started from state 35.
    host.state = 36;
    ASSERT_TRUE(Run(false, "send 07\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 7);
    EXPECT_EQ(host.state, 10);
    EXPECT_FALSE(Connected());
}

TEST_F(ReplyRowTest, LocalWorldRefusalsPrintTheLoginResult)
{
    host.environment = 4;
    // In environment 4, a local world, the code is followed by a one-byte length and a text: 05
    // and the five letters of "hello". The text appears in brackets on the console as type 3; a
    // refusal by the second code uses type 2.
    ASSERT_TRUE(Run(false, "send 07 05 68656c6c6f\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 7);
    ASSERT_EQ(host.console.size(), 1u);
    EXPECT_EQ(host.console[0], std::make_pair(3, std::string("Login Result: 7 (hello)")));
}

TEST_F(ReplyRowTest, LocalSecondCodeRefusalsPrintWithType2)
{
    host.environment = 4;
    ASSERT_TRUE(Run(false, "send 02 0001 01\nwait-raw 1A\nsend 09 02 6f6b\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 9);
    ASSERT_EQ(host.console.size(), 1u);
    EXPECT_EQ(host.console[0], std::make_pair(2, std::string("Login Result: 9 (ok)")));
}

TEST_F(ReplyRowTest, LiveAndLobbyRefusalsPrintNothing)
{
    // Environment 4 by itself is not enough: a lobby login has no text after its code and prints
    // nothing.
    host.environment = 4;
    ASSERT_TRUE(Run(true, "send 07\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetLobbyReplyCode(), 7);
    EXPECT_TRUE(host.console.empty());
}

TEST_F(ReplyRowTest, ALengthAboveTheReadBufferClosesAndFailsWith22)
{
    // c351 is 50001. The length must be refused before any of the body is awaited, so the login
    // ends although the server sends nothing more and keeps the connection open.
    ASSERT_TRUE(Run(false, "send 0f c351\nwait 5000\n", [&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 22);
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(host.playerBlocks.empty());
}

TEST_F(ReplyRowTest, ATrustByteOfOneStoresTheSealedTrustValue)
{
    const std::string rest = WorldRecord("kept", false);
    // The length has to count the trust byte and the four sealed bytes, which are sent by a
    // separate command. Five zero bytes take their place for the count: 5 + 24 = 29, sent as 1d.
    const std::string length = Sized8(std::string(2 * (1 + 4), '0') + rest).substr(0, 2);
    ASSERT_TRUE(Run(false,
                    "send 02 0001 01\nwait-raw 1A\nsend 02 " + length + " 01\nciphered 01020304\nsend " + rest + "\n",
                    [&] { return Idle(); }))
        << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 2);
    EXPECT_EQ(host.texts[22], "kept");
    SettingsTable totp(host.GetSettingsFolder(), 0, "totp");
    int32_t trust = 0;
    // The value is stored after deciphering, under the account key as a decimal number. The table
    // is opened here a second time, apart from the login's own use of it.
    ASSERT_TRUE(totp.GetInt(trust, std::to_string(host.login->GetAccountKey())));
    EXPECT_EQ(trust, 0x01020304);
}

TEST_F(LoginRepliesTest, Step80SendsNothingWhileAnIndexIsMissingAndAsksEveryTick)
{
    // The index of archive 42 is held back for 30 requests, longer than the ten ticks checked
    // below and short enough for the login to finish afterwards.
    host.archives.delays[42] = 30;
    StartServer(std::string(kHandshake) + "login-read\nsend 00\n");
    ASSERT_TRUE(WorldLogin());
    ASSERT_TRUE(TickUntil([&] { return host.login->GetLoginStep() == 80; })) << Dump();
    const int before = host.archives.requests[42];
    for (int i = 0; i < 10; ++i) host.Tick();
    EXPECT_EQ(host.login->GetLoginStep(), 80);
    // One request per tick: the module must keep asking, since it has no other way to learn that
    // the index has arrived.
    EXPECT_EQ(host.archives.requests[42], before + 10);
    EXPECT_EQ(host.login->PendingArchives(), std::vector<uint8_t>{42});
    std::string pending;
    // An archive without a name is still counted, though it adds nothing to the text. The count
    // and not the text tells whether something is pending.
    EXPECT_EQ(host.login->FormatPendingArchives(pending), 1u);
    EXPECT_EQ(pending, "");
    host.archives.names[42] = "archive 42";
    EXPECT_EQ(host.login->FormatPendingArchives(pending), 1u);
    EXPECT_EQ(pending, "archive 42");
    for (const std::string& l : Lines()) EXPECT_EQ(l.find("login 16"), std::string::npos) << l;
    ASSERT_TRUE(TickUntil([&] { return Idle(); })) << Dump();
    EXPECT_TRUE(LogHas("world login 16 ok ")) << Dump();
}

// A user name or launch text too long for the login packet is refused before anything is sent.
TEST_F(LoginRepliesTest, ABodyThatCannotFitTheLoginPacketIsRefusedUnsent)
{
    struct Row {
        const char* name;
        std::string user;
        std::string text32;
        int32_t code;
    };
    const Row rows[] = {
        {"user name", std::string(12000, 'a'), "thirty-two", 3},
        {"launch text", "abc", std::string(12000, 't'), 22},
    };
    // One server serves both rows. Nothing sent may reach it as a login packet, so its
    // expectations are never used.
    StartServer(std::string(kHandshake) + "login-read\nsend 00\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.texts[32] = row.text32;
        // A fresh login module for each row, so that the code of the first refusal cannot pass for
        // the second.
        host.Create();
        ASSERT_TRUE(host.login->LoginWithPassword(row.user, m_password, "", 0));
        ASSERT_TRUE(TickUntil([&] { return Idle(); })) << Dump();
        EXPECT_EQ(host.login->GetWorldReplyCode(), row.code);
        for (const std::string& l : Lines()) EXPECT_EQ(l.find("login 16"), std::string::npos) << l;
    }
}

// The authentication phase: packet 29 under RSA, the XTEA-sealed address opened by the
// browser (a stub xdg-open that records its arguments), the wait for a byte 1, the sealed
// session values, then packet 30.
class AuthenticationPhaseTest : public LoginRepliesTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it fills the host whose openUrl is replaced below.
        LoginRepliesTest::SetUp();
        m_bin = test::MakeTempDirRemovedAtExit("mrv_xdgopen");
        // The stub writes to argv.part and then renames it. A rename within one folder happens in
        // one step, so RecordedArgv finds either no file or a complete one.
        std::ofstream(m_bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << m_bin
                                           << "/argv.part' && mv '" << m_bin << "/argv.part' '" << m_bin
                                           << "/argv'\n";
        ASSERT_EQ(::chmod((m_bin + "/xdg-open").c_str(), 0755), 0);
        host.openUrl = [this](const std::string& url) {
            // Copied into a string because the pointer from getenv may no longer be valid after
            // setenv. The changed PATH lasts for this one call, so other commands run by the tests
            // are found as usual.
            const std::string saved = ::getenv("PATH");
            ::setenv("PATH", (m_bin + ":" + saved).c_str(), 1);
            const bool opened = OpenUrl(url);
            ::setenv("PATH", saved.c_str(), 1);
            return opened;
        };
    }

    // The recorded argument count and arguments, one a line; empty until the stub ran.
    std::string RecordedArgv()
    {
        // The stub runs as a process of its own and may finish after the login, so its file is
        // awaited for about 10 s.
        for (int i = 0; i < 10000; ++i) {
            std::ifstream in(m_bin + "/argv");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!text.empty()) return text;
            usleep(1000);
        }
        return std::string();
    }

    // The address block: 0, the address and its 0, padded to whole 8-byte blocks.
    static std::string AddressBlock(const std::string& address)
    {
        std::string hex = "00" + HexOfText(address);
        while (hex.size() % 16 != 0) hex += "00";
        return hex;
    }

    std::string m_bin;
};

TEST_F(AuthenticationPhaseTest, SessionValuesThenPacket30AndTheWorld)
{
    const std::string block = AddressBlock("https://auth.test/approve");
    // While it waits for approval the client skips the bytes 05 and 07 and goes on at 01. The
    // sealed block after it holds the two session values of eight bytes each, and from login-read
    // on the script is an ordinary login.
    const std::string script = std::string(kHandshake) + "auth-read\nsend " + Sized16(block).substr(0, 4) +
                               "\nxtea " + block + "\nsend 05 07 01\nxtea 0000000011223344 a1a2a3a4a5a6a7a8\n" +
                               "login-read\nsend 02 0001 01\nwait-raw 1A\nsend 02 " + Sized8("00" + WorldRecord("", false)) +
                               "\n";
    StartServer(script);
    host.Create();
    ASSERT_TRUE(host.login->StartWorldLogin(5, "012345", 1));
    ASSERT_TRUE(TickUntil([&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 2) << Dump();
    EXPECT_EQ(host.state, 30);
    EXPECT_EQ(host.login->GetSessionValue(), 0x11223344);
    EXPECT_EQ(host.login->GetSecondSessionValue(), 0xA1A2A3A4A5A6A7A8ull);
    // Header, authenticator, provider, language, parameter 7, the client value, game, LCG byte.
    char expected[200];
    // The code "012345" is taken as the decimal number 12345, which is 0x3039, and shows up as
    // 3039 inside the authenticator. The other values come from the call (provider 5) and from
    // SetUp (language 2, parameter 7, game 3).
    std::snprintf(expected, sizeof expected,
                  "world auth build 921 1 authenticator 0100303900 provider 5 language 2 parameter7 1234 "
                  "client %016llx game 3 lcg 60",
                  (unsigned long long)host.login->GetClientValue());
    EXPECT_EQ(GameServerProcess::Count(Lines(), expected), 1) << Dump();
    // A count of 1 shows that the address reached the program as a single argument.
    EXPECT_EQ(RecordedArgv(), "1\nhttps://auth.test/approve\n");
    EXPECT_TRUE(LogHas("world login 30 ok ")) << Dump();
    for (const std::string& l : Lines()) EXPECT_EQ(l.find(" bad "), std::string::npos) << l;
}

TEST_F(AuthenticationPhaseTest, ANegativeSessionValueRefusesWith35AndKeepsTheConnection)
{
    const std::string block = AddressBlock("http://auth.test/");
    // The first value has its top bit set, so as a signed 64-bit number it is negative. The server
    // waits afterwards, so a closed connection could only be the client's doing.
    const std::string script = std::string(kHandshake) + "auth-read\nsend " + Sized16(block).substr(0, 4) +
                               "\nxtea " + block + "\nsend 01\nxtea 8000000000000001 0000000000000000\nwait 5000\n";
    StartServer(script);
    host.Create();
    ASSERT_TRUE(host.login->StartWorldLogin(5, "", 0));
    ASSERT_TRUE(TickUntil([&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 35);
    ASSERT_TRUE(host.login->GetConnection());
    EXPECT_TRUE(host.login->GetConnection()->IsConnected());
}

TEST_F(AuthenticationPhaseTest, AnAddressThatCannotBeOpenedFailsWith22)
{
    // OpenUrl does not open an ftp address. The attempt is still recorded by the host, which shows
    // that the address was deciphered correctly before the login failed.
    const std::string block = AddressBlock("ftp://auth.test/");
    StartServer(std::string(kHandshake) + "auth-read\nsend " + Sized16(block).substr(0, 4) + "\nxtea " + block + "\n");
    host.Create();
    ASSERT_TRUE(host.login->StartWorldLogin(5, "", 0));
    ASSERT_TRUE(TickUntil([&] { return Idle(); })) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 22);
    EXPECT_EQ(host.openedUrls, std::vector<std::string>{"ftp://auth.test/"});
}

TEST_F(ReplyRowTest, NoPasswordOrTokenInTheLogOrTheStore)
{
    m_password = "Secret-Pass-91";
    const std::string token = "tok-Secret-77";
    const std::string block = HexOfText("authorization_code") + HexOfText(token) + HexOfText("https://r.test/") +
                              HexOfText("sig-Secret-55") + HexOfText("Name") + "0102030405060708";
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    // The result is kept and checked after the capture has been ended and the log switched off.
    // The run goes through code 63 and a trust byte of 1, so that password, token, signature and
    // the stored trust value are all handled in one login.
    const bool done = Run(false,
                          "send 3f " + Sized8(block).substr(0, 2) + "\nciphered " + block + "\nsend 02 0001 01\n" +
                              "wait-raw 1A\nsend 02 " + Sized8("01" + std::string(8, '0') + WorldRecord("", false)) +
                              "\n",
                          [&] { return Idle(); });
    {
        SettingsTable probe(host.GetSettingsFolder(), 0, "login");
        ASSERT_TRUE(testing::Drain(probe.GetStore()));
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    ASSERT_TRUE(done) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 2) << Dump();
    // Proves that the log was really captured; otherwise the searches below would find nothing in
    // an empty text.
    EXPECT_NE(logged.find("Login complete"), std::string::npos) << logged;
    EXPECT_TRUE(LogHas("world login 16 ok ")) << Dump();
    const std::string file = test::GlobalSettingsFile(host.GetSettingsFolder());
    // The raw file is searched as well as the dump, because a database file can still hold bytes
    // of rows that a dump no longer lists.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty());
    const std::string dump = testing::Run("sqlite3 '" + file + "' .dump");
    for (const std::string& secret : {m_password, token, std::string("sig-Secret-55")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    }
}

TEST_F(ReplyRowTest, Code2WhileReconnectingSendsNoCredentialAndPassesThroughState36)
{
    // Has to be set before Run, which writes the expectations; the state 35 below is what makes
    // the client send its login as a reconnect.
    m_reconnect = true;
    host.state = 35;
    ASSERT_TRUE(Run(false,
                    "send 02 0001 01\nwait-raw 1A\nsend 02 " + Sized8("00" + WorldRecord("", false)) + "\n",
                    [&] { return Idle(); }))
        << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 2) << Dump();
    EXPECT_TRUE(LogHas("world login 16 ok ")) << Dump();
    // The first code 2 moves the state to 36 and the record moves it to 30. Checking the pairs
    // shows that neither step was skipped or repeated.
    EXPECT_EQ(host.changes, (std::vector<std::pair<int32_t, int32_t>>{{35, 36}, {36, 30}}));
}

TEST_F(ReplyRowTest, ARefusedSecondCodeInTheLobbyStateLogsOutToTheLobby)
{
    host.state = 20;
    // The wait is for the code and not for Idle, because the refusal starts a lobby login and the
    // module is busy again at once.
    ASSERT_TRUE(Run(false, "send 02 0001 01\nwait-raw 1A\nsend 09\n",
                    [&] { return host.login->GetWorldReplyCode() == 9; }))
        << Dump();
    EXPECT_EQ(host.state, 40);
    EXPECT_EQ(host.login->GetKind(), LoginModule::kLobbyKind);
    EXPECT_TRUE(host.login->IsLoginRunning());
}

// The lobby record's world selection, read without a server: which rule applies the default
// world to the current one.
TEST_F(LoginRepliesTest, TheLobbyRecordsWorldSelection)
{
    struct Row {
        const char* name;
        bool launchConfig, autoOff;
        int32_t environment;
        const char* replyByte1;
        const char* node;
        int32_t currentNode;
        int32_t expectCurrent;
    };
    // The launch world is node 66; the record's default world is node 0x42 unless 0xFFFF.
    const Row rows[] = {
        {"launch configuration", true, false, 0, "05", "0042", 9, 0x42},
        {"launch configuration, no world", true, false, 0, "05", "ffff", 9, 9},
        {"auto selection off: the launch world", false, true, 0, "05", "0042", 9, 66},
        {"live, on the launch world", false, false, 0, "05", "0042", 66, 0x42},
        {"live, elsewhere", false, false, 0, "05", "0042", 9, 9},
        {"local", false, false, 4, "05", "0042", 66, 66},
        {"QA with reply byte 2", false, false, 2, "02", "0042", 66, 66},
        {"QA with reply byte 1", false, false, 2, "01", "0042", 66, 0x42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own host, so a world chosen by one row cannot carry over to the next.
        TestLoginHost h{std::string("selection") + row.name};
        h.Create();
        h.environment = row.environment;
        h.launchWorld.nodeId = 66;
        h.currentWorldNode = row.currentNode;
        if (row.launchConfig) h.login->SetLaunchConfigurationParsed();
        if (row.autoOff) h.login->SetAutoWorldSelectOff();
        h.login->SetKind(LoginModule::kLobbyKind);
        std::string hex = "00" + LobbyRecord(row.node, "w.test");
        // Characters 2 and 3 are the second byte, reply byte 1, right after the trust byte 00.
        hex.replace(2, 2, row.replyByte1);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        PacketT record(bytes.size());
        std::memcpy(record.Data(), bytes.data(), bytes.size());
        ASSERT_TRUE(h.login->ApplyReplyRecord(record));
        EXPECT_EQ(h.currentWorldNode, row.expectCurrent);
        EXPECT_EQ(h.state, 20);
    }
    // A record cut anywhere changes nothing.
    TestLoginHost h{"selection-cut"};
    h.Create();
    h.login->SetKind(LoginModule::kLobbyKind);
    const std::string hex = "00" + LobbyRecord("0042", "w.test");
    // Covers each length from an empty record to one byte short. The record has to be read to its
    // end before anything is applied, or a cut one would leave the host with half of the new
    // values.
    for (size_t cut = 0; cut < hex.size() / 2; ++cut) {
        PacketT record(cut);
        for (size_t i = 0; i < cut; ++i) record.Data()[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        EXPECT_FALSE(h.login->ApplyReplyRecord(record)) << cut;
    }
    EXPECT_TRUE(h.appliedKinds.empty());
    EXPECT_EQ(h.defaultWorld.nodeId, -1);
}

TEST_F(ReplyRowTest, RepliesSplitAcrossTicksAreReadOnceComplete)
{
    const std::string record = Sized8("00" + WorldRecord("split", false));
    // The variable block is four bytes: the last-block mark 01, the id 0007 and one byte of a
    // value that needs four. Its length is complete, so the module must not wait for more but drop
    // the unfinished entry.
    const std::string script = std::string(kHandshake) +
                               "login-read\nsplit 30 1\nsend 02 0004 01 0007 00\nwait-raw 1A\n"
                               "split 30 1 1 2 3 5\nsend 02 " + record + "\n";
    StartServer(script);
    ASSERT_TRUE(WorldLogin());
    bool done = false;
    // A loop of its own instead of TickUntil: with a pause after each tick, the parts of a reply
    // arrive across several ticks while the login has already read some of it.
    for (int i = 0; i < 20000 && !done; ++i) {
        for (int spin = 0; spin < 4000 && WaitingForServer(); ++spin) usleep(500);
        host.Tick();
        usleep(1000);
        done = Idle();
    }
    ASSERT_TRUE(done) << Dump();
    EXPECT_EQ(host.login->GetWorldReplyCode(), 2) << Dump();
    // No retry may hide a misread part: the login has to succeed on its first connection.
    EXPECT_EQ(host.login->GetRetryCount(), 0);
    EXPECT_EQ(host.texts[22], "split");
    // The variable block's entry is cut: what was read before the cut is kept.
    EXPECT_TRUE(host.variables.empty());
}
}  // namespace
}  // namespace mrv

int main(int argc, char** argv)
{
    // The tests run inside a keyring session, so this takes the place of googletest's own main,
    // and its result is the exit status.
    return mrv::testing::RunTestsInKeyringSession(argc, argv);
}
