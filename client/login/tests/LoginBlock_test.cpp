// The login block under a fresh openssl key: openssl's unpadded decryption gives header,
// authenticator and credential byte for byte; credentials that cannot be sent are refused.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "client/login/LoginBlock.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::Trimmed;

class LoginBlockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test::MakeTempDirRemovedAtExit("mrv_loginblock");
        ASSERT_FALSE(s_dir.empty());
        int status = -1;
        test::RunCommand("openssl genrsa -out " + s_dir + "/login.pem 1024 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        const std::string modulus =
            Trimmed(test::RunCommand("openssl rsa -in " + s_dir + "/login.pem -noout -modulus", &status));
        ASSERT_EQ(status, 0);
        ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
        s_modulusHex = modulus.substr(8);
        test::RunCommand("openssl rsa -in " + s_dir + "/login.pem -text -noout > " + s_dir + "/login.txt 2>/dev/null",
                         &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { test::RunCommand("rm -rf " + s_dir); }

    void SetUp() override
    {
        ASSERT_TRUE(m_exponent.SetHex("10001"));
        ASSERT_TRUE(m_modulus.SetHex(s_modulusHex));
    }

    // The plain block as openssl recovers it (hexadecimal): count and zero byte checked, the
    // left padding dropped.
    static std::string Decrypt(const std::vector<uint8_t>& sent)
    {
        EXPECT_GE(sent.size(), 3u);
        if (sent.size() < 3 || sent.size() - 3 > 128) {
            ADD_FAILURE() << "block of " << sent.size() << " bytes";
            return {};
        }
        EXPECT_EQ((size_t(sent[0]) << 8) | sent[1], sent.size() - 2);
        EXPECT_EQ(sent[2], 0);
        std::string padded(128 - (sent.size() - 3), '\0');
        padded.append(sent.begin() + 3, sent.end());
        const std::string in = test::WriteTempFile(padded);
        int status = -1;
        const std::string out = test::RunCommand("openssl pkeyutl -decrypt -inkey " + s_dir +
                                                     "/login.pem -pkeyopt rsa_padding_mode:none -in " + in +
                                                     " | xxd -p | tr -d '\\n'",
                                                 &status);
        ::unlink(in.c_str());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.size(), 256u);
        size_t first = 0;
        while (first + 1 < out.size() && out.compare(first, 2, "00") == 0) {
            first += 2;
        }
        return out.substr(first);
    }

    // The game server's reading of the sent block with the private key: session key words,
    // authenticator, password or token, as hexadecimal separated by spaces.
    static std::string GameServerOpens(const std::vector<uint8_t>& sent)
    {
        const std::string script =
            "import sys; sys.path.insert(0, '" MRV_GAMESERVER_DIR "'); from gamesrv import login; "
            "key = login.read_private_key(open('" + s_dir + "/login.txt').read()); "
            "plain, _ = login.read_rsa_block(bytes.fromhex(sys.argv[1]), 0, key); "
            "f = login.parse_login_block(plain); "
            "print(''.join('%08x' % w for w in f['session_key']), f['authenticator'].hex(), "
            "f.get('password', f.get('token', b'')).hex())";
        int status = -1;
        const std::string out = Trimmed(test::RunCommand(
            "PYTHONDONTWRITEBYTECODE=1 python3 -c \"" + script + "\" " + test::Hex(sent.data(), sent.size()), &status));
        EXPECT_EQ(status, 0);
        return out;
    }

    // iconv's Windows-1252 bytes of a UTF-8 text, hexadecimal.
    static std::string Cp1252Hex(const std::string& utf8)
    {
        const std::string in = test::WriteTempFile(utf8);
        int status = -1;
        const std::string out =
            test::RunCommand("iconv -f UTF-8 -t CP1252 " + in + " | xxd -p | tr -d '\\n'", &status);
        ::unlink(in.c_str());
        EXPECT_EQ(status, 0);
        return out;
    }

    static LoginBlockInput BaseInput()
    {
        LoginBlockInput input;
        input.sessionKey = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
        input.serverValue = 0x0102030405060708ull;
        input.secondSessionValue = 0xA1A2A3A4A5A6A7A8ull;
        input.clientValue = 0xC1C2C3C4C5C6C7C8ull;
        return input;
    }

    static constexpr const char* kHeaderHex = "0a112233445566778899aabbccddeeff000102030405060708";

    BigInt m_exponent, m_modulus;
    static std::string s_dir, s_modulusHex;
};
std::string LoginBlockTest::s_dir, LoginBlockTest::s_modulusHex;

TEST_F(LoginBlockTest, AuthenticatorAndPasswordCredential)
{
    const std::string password = "p\xC3\xA4ss \xE2\x82\xAC!";
    const std::string passwordHex = Cp1252Hex(password);
    ASSERT_EQ(passwordHex.size(), 2 * 7u);
    struct Row {
        const char* code;
        bool trust;
        bool trustFound;
        int32_t trustValue;
        const char* authenticator;
    };
    const Row rows[] = {
        {"012345", true, true, 0x0A0B0C0D, "0100303900"},
        {"012345", false, false, 0, "0300303900"},
        {"999999", false, false, 0, "030f423f00"},
        {"12345", true, true, 0x01020304, "0001020304"},
        {"01234a", true, false, 0, "0200000000"},
        {"", false, false, 0, "0200000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.code) + " " + row.authenticator);
        LoginBlockInput input = BaseInput();
        input.oneTimeCode = row.code;
        input.trust = row.trust;
        input.trustValueFound = row.trustFound;
        input.trustValue = row.trustValue;
        input.password = password;
        std::vector<uint8_t> sent;
        ASSERT_EQ(BuildLoginBlock(input, m_exponent, m_modulus, sent), 0);
        EXPECT_EQ(Decrypt(sent), std::string(kHeaderHex) + row.authenticator + "00" + passwordHex +
                                     "00a1a2a3a4a5a6a7a8c1c2c3c4c5c6c7c8");
        EXPECT_EQ(GameServerOpens(sent),
                  "112233445566778899aabbccddeeff00 " + std::string(row.authenticator) + " " + passwordHex);
    }
}

TEST_F(LoginBlockTest, TokenCredentialAndReconnectBlock)
{
    LoginBlockInput input = BaseInput();
    input.useToken = true;
    input.token = "tok-9";
    std::vector<uint8_t> sent;
    ASSERT_EQ(BuildLoginBlock(input, m_exponent, m_modulus, sent), 0);
    EXPECT_EQ(Decrypt(sent), std::string(kHeaderHex) + "0200000000" + "01" + "746f6b2d39" + "00");
    EXPECT_EQ(GameServerOpens(sent), "112233445566778899aabbccddeeff00 0200000000 746f6b2d39");

    // The reconnect block: header with the previous key and the authenticator only, 46 bytes.
    input.reconnect = true;
    input.previousKey = {0xCAFEBABEu, 1u, 2u, 0xFFFFFFFFu};
    ASSERT_EQ(BuildLoginBlock(input, m_exponent, m_modulus, sent), 0);
    const std::string plain = Decrypt(sent);
    EXPECT_EQ(plain.size(), 2 * 46u);
    EXPECT_EQ(plain, std::string(kHeaderHex) + "cafebabe0000000100000002ffffffff" + "0200000000");
}

TEST_F(LoginBlockTest, RefusesWhatCannotBeSent)
{
    BigInt zero;
    const std::string longText(200, 'x');
    struct Row {
        const char* name;
        std::string password;
        bool useToken;
        std::string token;
        bool zeroModulus;
        int32_t code;
    };
    const Row rows[] = {
        {"cut two-byte tail", "abc\xC3", false, "", false, 3},
        {"cut three-byte tail", "abc\xE2\x82", false, "", false, 3},
        {"zero byte inside", std::string("ab\0c", 4), false, "", false, 3},
        {"password too long for the key", longText, false, "", false, 3},
        {"token too long for the key", "", true, longText, false, 1401},
        {"exponentiation fails", "secret", false, "", true, 22},
        {"short password is sent", "secret", false, "", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoginBlockInput input = BaseInput();
        input.password = row.password;
        input.useToken = row.useToken;
        input.token = row.token;
        std::vector<uint8_t> sent = {9, 9};
        EXPECT_EQ(BuildLoginBlock(input, m_exponent, row.zeroModulus ? zero : m_modulus, sent), row.code);
        EXPECT_EQ(sent.empty(), row.code != 0);
    }
}

}  // namespace
}  // namespace mrv
