// The login record's getters after real logins against the loopback game server: a lobby login
// whose reply carries an account block of chosen bytes, then a world login, whose record leaves
// the lobby's fields at their initial values. The server opens the login block with the
// private half of a fresh openssl key and checks the body against the expectations written
// here; the values the getters must read are worked out by hand from the chosen bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/instructions/tests/CameraRun.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/system/MachineInfoBlock.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using namespace test;

std::string TextHex(const std::string& text)
{
    return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()) + "00";
}

std::string Sized8(const std::string& hex)
{
    char length[8];
    std::snprintf(length, sizeof length, "%02x", unsigned(hex.size() / 2));
    return length + hex;
}

std::string Sized16(const std::string& hex)
{
    char length[8];
    std::snprintf(length, sizeof length, "%04x", unsigned(hex.size() / 2));
    return length + hex;
}

// The lobby account block after its trust byte, byte by byte as the record's table numbers them.
const std::string kLobbyBlock = std::string("05") + "06" +  // 0, 1
                                "01" +                      // 2: status flag
                                "fffffe" +                  // 3-5: 24-bit value -2
                                "fd" +                      // 6
                                "00" +                      // 7: flag 7 clear
                                "00" +                      // 8
                                "0000000005f5e100" +        // 9-16: 100,000,000 ms
                                "0000124f80" +              // 17-21: countdown 1,200,000 ms
                                "02" +                      // 22: flag bit 1
                                "80000001" +                // 23-26: 32-bit value A
                                "12345678" +                // 27-30: 32-bit value B
                                "1234" + "ffff" + "0102" +  // 31-36: 16-bit values A, B, C
                                "0100007f" +                // 37-40: address
                                "c8" +                      // 41: byte value
                                "0a0b" + "0c0d" +           // 42-45: 16-bit values D, E
                                "01" +                      // 46: flag 46
                                "00" + TextHex("lobby text") +
                                "e1" + "ffffff00" +         // trailing byte and 32-bit value
                                "ffff" + "01" + "aa01" + "aa02";

// The world block after its trust byte: the two reply bytes, phrase-only chat, typed chat, flag
// 3, typed chat off (flag 5), the player index, flag 8, the 24-bit value, the members flag, the
// text and the server time.
std::string WorldBlock(const std::string& byte0, const std::string& byte1, const std::string& flag5,
                       const std::string& flag8, const std::string& members,
                       const std::string& serverTime = "000102030405")
{
    return byte0 + byte1 + "01" + "01" + "00" + flag5 + "0123" + flag8 + "fffffe" + members + TextHex("") +
           serverTime;
}
const std::string kWorldBlock = WorldBlock("03", "04", "01", "01", "01");

const char kHandshake[] = "send 00 0102030405060708\n";

// A world login's script: the handshake, the index check and the reply with block.
std::string WorldLoginScript(const std::string& block)
{
    return std::string(kHandshake) + "login-read\nsend 02\nsend " + Sized16("00" "0007" "0000000b") + "\nsend " +
           Sized16("01" "0009" "00000010") + "\nwait-raw 1A\nsend 02\nsend " + Sized8("00" + block) + "\nlogin-done\n";
}

class LoginRecordRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = MakeTempDirRemovedAtExit("mrv_loginrecord");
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
        ASSERT_EQ(::mkdir((s_dir + "/index").c_str(), 0700), 0);
        std::mt19937 random(7);
        for (uint32_t archive : LoginModule::kArchiveTableSlots) {
            if (archive == 0) continue;
            std::string bytes(16 + archive, '\0');
            for (char& c : bytes) c = char(random());
            std::ofstream(s_dir + "/index/" + std::to_string(archive) + ".bin", std::ios::binary) << bytes;
            s_crcs[archive] = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        }
    }

    void SetUp() override
    {
        const std::string keyFile = s_dir + "/keys";
        std::ofstream(keyFile) << "login_exponent=10001\nlogin_modulus=" << s_modulusHex << "\n";
        PublicKeys keys;
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(keyFile.c_str()), kNeedLoginKey, keys, error)) << error;
        host.key = keys.login;
        host.archives.crcs = s_crcs;
        host.info.renderWidth = 800;
        host.info.renderHeight = 600;
        host.info.preferences.assign(58, 0);
        PacketT machine;
        MachineInfoBlock::Encode(machine, MachineInfoBlock());
        host.info.machineInfo.assign(machine.Data(), machine.Data() + machine.position);
    }

    std::string Expectations(bool world) const
    {
        std::string json = "{\"kind\": \"" + std::string(world ? "world" : "lobby") + "\", ";
        json += "\"server_value\": \"0102030405060708\", \"authenticator\": \"0200000000\", ";
        json += "\"password\": \"pw\", \"user\": \"abc\", \"window_mode\": 2, \"render\": [800, 600], ";
        json += "\"antialiasing\": 0, \"uid\": \"" + Hex(host.info.uid.data(), host.info.uid.size()) + "\", ";
        json += "\"preferences\": \"" + Hex(host.info.preferences.data(), host.info.preferences.size()) + "\", ";
        json += "\"machine\": \"" + Hex(host.info.machineInfo.data(), host.info.machineInfo.size()) + "\", ";
        json += "\"update_counter\": 0, \"default_differs\": 1, \"lobby_node\": 65535, \"game_byte\": 0, ";
        json += "\"language_byte\": 0, \"token_road\": 0, \"keep_world\": 0, \"archives\": \"" + s_dir + "/index\", ";
        json += "\"reconnect\": false, \"params\": {}}";
        return json;
    }

    // Logs in (lobby or world) against a server playing script; true once the login is idle.
    bool LogIn(bool lobby, const std::string& script)
    {
        EXPECT_TRUE(m_server.MakeFolder());
        const std::string expect = m_server.WriteFile("expect.json", Expectations(!lobby));
        if (!m_server.Start(lobby ? "" : script, lobby ? script : "", false,
                            {"--login-key", s_dir + "/login.txt", "--login-expect", expect}))
            return false;
        host.world.port = host.world.securePort = m_server.WorldPort();
        host.lobby.port = host.lobby.securePort = m_server.LobbyPort();
        host.Create();
        if (!(lobby ? host.login->LobbyLoginWithPassword("abc", "pw", "", 0)
                    : host.login->LoginWithPassword("abc", "pw", "", 0)))
            return false;
        for (int i = 0; i < 3000 && host.login->GetLoginStep() != 0; ++i) {
            const std::shared_ptr<ServerConnection>& c = host.login->GetConnection();
            for (int spin = 0; spin < 4000 && c && c->IsConnected() && c->GetAvailableBytes() == 0 &&
                               host.login->GetLoginStep() != 0;
                 ++spin)
                usleep(500);
            host.Tick();
        }
        return host.login->GetLoginStep() == 0 && host.reply != nullptr;
    }

    std::string Dump() const
    {
        std::string all;
        for (const std::string& l : m_server.LogLines()) all += l + "\n";
        return all;
    }

    TestLoginHost host{"LoginRecordRun"};
    GameServerProcess m_server;
    static std::string s_dir, s_modulusHex;
    static std::map<uint32_t, uint32_t> s_crcs;
};
std::string LoginRecordRun::s_dir, LoginRecordRun::s_modulusHex;
std::map<uint32_t, uint32_t> LoginRecordRun::s_crcs;

// The script client holding the login's record and the login host's monotonic clock.
class RecordClient : public InstructionRun {
public:
    const LoginReplyRecord* LoginRecord() override { return record.get(); }
    int64_t MonotonicMs() override { return monotonicMs; }
    std::shared_ptr<LoginReplyRecord> record;
    int64_t monotonicMs = 0;
};

const std::string kGetters = Op(316) + Op(827) + Op(1216) + Op(113) + Op(1742) + Op(437) + Op(971) + Op(972) + Op(1561) +
                             Op(1277) + Op(428) + Op(1300) + Op(1589) + Op(1259) + Op(488) + "return\n";

TEST_F(LoginRecordRun, TheGettersReadTheLobbyReplysAccountBlock)
{
    ASSERT_TRUE(LogIn(true, std::string(kHandshake) + "login-read\nsend 02\nsend " + Sized8("00" + kLobbyBlock) + "\n"))
        << Dump();
    RecordClient client;
    client.record = host.reply;
    client.monotonicMs = host.monotonicMs;
    InstructionResult r = client.Run(kGetters);
    ExpectEnded(r, "lobby record");
    // 100,000,000 ms is 1666 minutes; the countdown of 1,200,000 ms 20 minutes.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 1666, 20, 1, 0x1234, 0xFFFF, 0x0102, 200, 0x0A0B, 0x0C0D, 1, -2, 0xE1,
                                            -256, int32_t(0x80000001u), 0x12345678}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"127.0.0.1"}));
    // 600,001 ms later 9 whole minutes remain; once the countdown has run out, none.
    client.monotonicMs = host.monotonicMs + 600001;
    r = client.Run(Op(827) + "return\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1666, 9, 1}));
    client.monotonicMs = host.monotonicMs + 1300000;
    r = client.Run(Op(827) + "return\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1666, 0, 1}));
    host.reply->ipAddress = 0xFFFFFFFFu;
    EXPECT_EQ(client.Run(Op(437) + "return\n").strings, (std::vector<std::string>{""}));
    // No record: zeros and the empty text.
    client.record.reset();
    r = client.Run(kGetters);
    EXPECT_EQ(r.ints, std::vector<int32_t>(16, 0));
    EXPECT_EQ(r.strings, (std::vector<std::string>{""}));
}

TEST_F(LoginRecordRun, AfterAWorldLoginTheLobbyFieldsAreUnset)
{
    ASSERT_TRUE(LogIn(false, WorldLoginScript(kWorldBlock))) << Dump();
    RecordClient client;
    client.record = host.reply;
    const InstructionResult r = client.Run(Op(1216) + Op(428) + Op(316) + Op(1259) + Op(437) + "return\n");
    ExpectEnded(r, "world record");
    // The world block sets the status flag and flag 7 (so 316 answers 0) and the 24-bit value.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1, -2, 0, -1}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{""}));
}

// The client-state login getters (1, 723, 1349, 1466, 666, 1597, 447) on the records a world
// login with chosen reply bytes leaves; no countdown packet came, so the counter reads 0.
struct WorldGetterCase {
    const char *byte0, *byte1, *flag5, *flag8, *members;
    std::vector<int32_t> ints;
};

class WorldLoginGetters : public LoginRecordRun, public ::testing::WithParamInterface<WorldGetterCase> {};

TEST_P(WorldLoginGetters, ReadTheWorldReplysBytes)
{
    const WorldGetterCase& c = GetParam();
    ASSERT_TRUE(LogIn(false, WorldLoginScript(WorldBlock(c.byte0, c.byte1, c.flag5, c.flag8, c.members)))) << Dump();
    CameraRun client;
    client.login = std::make_unique<LoginReplyRecord>(*host.reply);
    ASSERT_NE(host.login->GetFlagsRecord(), nullptr);
    client.world.flags = std::make_unique<LoginFlagsRecord>(*host.login->GetFlagsRecord());
    const InstructionResult r = client.Run("op 1\nop 723\nop 1349\nop 1466\nop 666\nop 1597\nop 447\nreturn\n");
    ExpectEnded(r, "world getters");
    EXPECT_EQ(r.ints, c.ints);
}

INSTANTIATE_TEST_SUITE_P(ChosenBytes, WorldLoginGetters,
                         ::testing::Values(WorldGetterCase{"03", "04", "01", "01", "01", {3, 4, 0, 1, 1, 1, 0}},
                                           WorldGetterCase{"00", "07", "00", "00", "00", {0, 7, 1, 0, 0, 0, 0}},
                                           WorldGetterCase{"02", "09", "01", "00", "01", {2, 9, 1, 0, 1, 1, 0}},
                                           WorldGetterCase{"01", "0a", "00", "01", "00", {1, 10, 0, 1, 0, 0, 0}}));

// The day number (533) and the year (283) after a world login whose reply carries the server's
// time, read while the monotonic clock moves on from where it stood when the reply came. The
// client's wall clock has nothing to do with them. Days and years worked out by hand: 2021-07-01
// is day 7064 (2002-02-27 is day 0), 2021-12-31 day 7247.
struct ServerDayCase {
    const char* name;
    const char* serverTime;  // the reply's 48-bit server time in ms, as hex
    int64_t monotonicAtLogin;
    struct Reading {
        int64_t later;  // ms on the monotonic clock after the login
        int32_t day, year;
    };
    std::vector<Reading> readings;
};

// The year is the local one: the cases read it in UTC.
class ServerDay : public LoginRecordRun, public ::testing::WithParamInterface<ServerDayCase> {
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        if (m_hadZone) m_zone = zone;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        LoginRecordRun::SetUp();
    }
    void TearDown() override
    {
        if (m_hadZone) {
            ::setenv("TZ", m_zone.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    bool m_hadZone = false;
    std::string m_zone;
};

TEST_P(ServerDay, TheDayAndTheYearAreOfTheServersTime)
{
    const ServerDayCase& c = GetParam();
    host.monotonicMs = c.monotonicAtLogin;
    ASSERT_TRUE(LogIn(false, WorldLoginScript(WorldBlock("03", "04", "01", "01", "01", c.serverTime)))) << Dump();
    RecordClient client;
    client.record = host.reply;
    for (const ServerDayCase::Reading& r : c.readings) {
        client.monotonicMs = c.monotonicAtLogin + r.later;
        const InstructionResult result = client.Run(Op(533) + Op(283) + "return\n");
        ExpectEnded(result, c.name);
        EXPECT_EQ(result.ints, (std::vector<int32_t>{r.day, r.year})) << c.name << " +" << r.later << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ServerTimes, ServerDay,
    ::testing::Values(
        // 2021-07-01 12:00:00 UTC (1,625,140,800,000 ms), three days after the machine started:
        // midnight comes 12 hours later.
        ServerDayCase{"July", "017a61f0aa00", 3 * 86400000LL,
                      {{0, 7064, 2021}, {12 * 3600000LL - 1, 7064, 2021}, {12 * 3600000LL, 7065, 2021}}},
        // 2021-12-31 00:00:00 UTC (1,640,908,800,000 ms) a second after the start: the year turns
        // a day later.
        ServerDayCase{"New year", "017e0dc94000", 1000,
                      {{0, 7247, 2021}, {86400000LL - 1, 7247, 2021}, {86400000LL, 7248, 2022}, {2 * 86400000LL, 7249, 2022}}}),
    [](const ::testing::TestParamInfo<ServerDayCase>& info) { return info.index == 0 ? "July" : "NewYear"; });

}  // namespace
}  // namespace mrv
