// The public-key file: pairs made by openssl genrsa, and a table of broken files whose errors
// must name the file and the line at fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "core/crypto/PublicKeyFile.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Command output ends in a newline. Left in place, it would become part of the modulus and break
// the lines that GoodText and the tests build from it.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

// Holds the key material shared by the tests. The moduli are made once for the suite and kept in
// static members, since GoogleTest builds a new fixture object for each test; the tests then put
// them into small files through Write and read those back.
class PublicKeyFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test::MakeTempDirRemovedAtExit("mrv_keys");
        // An empty folder name would turn HOME into "/home" and make Write put its files in the
        // root folder.
        ASSERT_FALSE(s_dir.empty());
        // The per-user folder of this process lies in the scratch folder.
        ::setenv("HOME", (s_dir + "/home").c_str(), 1);
        ::unsetenv("MRV_KEY_FILE");
        // The order is fixed: index 0 is the master index key, 1 the login key and 2 the appeal
        // key. GoodText and the expected values rely on it.
        const int bits[3] = {4096, 1024, 512};
        for (int i = 0; i < 3; ++i) {
            const std::string pem = test::SharedRsaKey(bits[i]);
            ASSERT_FALSE(pem.empty());
            int status = -1;
            std::string modulus = Trimmed(test::RunCommand("openssl rsa -in " + pem + " -noout -modulus", &status));
            ASSERT_EQ(status, 0);
            ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
            // Drops the eight characters of "Modulus=" checked just above, leaving bare
            // hexadecimal digits.
            s_modulus[i] = modulus.substr(8);
        }
        int status = -1;
        // The appeal pair is written in decimal. Python does the conversion so that the expected
        // text does not depend on the BigInt code being tested.
        s_appealDecimal = Trimmed(test::RunCommand("python3 -c 'print(int(\"" + s_modulus[2] + "\", 16))'", &status));
        ASSERT_EQ(status, 0);
    }

    static std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = s_dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. An existing file of that name is replaced, and binary mode keeps
        // "\r\n" as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A complete file; exponents as make-keys writes them (hex 10001, decimal 65537).
    static std::string GoodText()
    {
        // The comment, the blank line and the single "\r\n" ending are deliberate: a reader has to
        // accept all three.
        return "# keys for tests\n"
               "\n"
               "master_index_exponent=10001\n"
               "master_index_modulus=" + s_modulus[0] + "\n"
               "login_exponent=10001\r\n"
               "login_modulus=" + s_modulus[1] + "\n"
               "appeal_exponent=65537\n"
               "appeal_modulus=" + s_appealDecimal + "\n";
    }

    static std::string s_dir;
    static std::string s_modulus[3];  // upper-case hexadecimal, as openssl prints it
    static std::string s_appealDecimal;
};

std::string PublicKeyFileTest::s_dir;
std::string PublicKeyFileTest::s_modulus[3];
std::string PublicKeyFileTest::s_appealDecimal;

// Equal exponents show the bases apart: "10001" read as hexadecimal and "65537" read as decimal
// are the same number, so each is printed in the base it was not written in.
TEST_F(PublicKeyFileTest, ReadsTheThreePairsInTheirBases)
{
    const std::string path = Write("good", GoodText());
    PublicKeys keys;
    std::string error;
    ASSERT_TRUE(ReadPublicKeyFile(Path(path), kNeedMasterIndexKey | kNeedLoginKey | kNeedAppealKey, keys, error))
        << error;
    EXPECT_TRUE(keys.masterIndex.present && keys.login.present && keys.appeal.present);
    // openssl's hexadecimal may carry a leading zero digit; the value is what counts.
    BigInt expected;
    ASSERT_TRUE(expected.SetHex(s_modulus[0]));
    EXPECT_TRUE(keys.masterIndex.modulus == expected);
    EXPECT_EQ(keys.masterIndex.modulus.BitCount(), 4096u);
    EXPECT_EQ(keys.masterIndex.exponent.ToDecimal(), "65537");
    ASSERT_TRUE(expected.SetHex(s_modulus[1]));
    EXPECT_TRUE(keys.login.modulus == expected);
    EXPECT_EQ(keys.appeal.modulus.ToDecimal(), s_appealDecimal);
    ASSERT_TRUE(expected.SetHex(s_modulus[2]));
    EXPECT_TRUE(keys.appeal.modulus == expected);
    EXPECT_EQ(keys.appeal.exponent.ToHex(), "10001");
}

TEST_F(PublicKeyFileTest, BrokenFilesNameTheFileAndTheLine)
{
    // A 4095-bit odd number for the master modulus, made by python.
    int status = -1;
    // The value has 1024 hexadecimal digits and starts with 4, whose top bit is the third, giving
    // 1023 * 4 + 3 = 4095 bits. Its first 256 digits likewise give 255 * 4 + 3 = 1023 bits, which
    // serves as the login modulus that is one bit short.
    const std::string short4095 =
        Trimmed(test::RunCommand("python3 -c 'print(\"%x\" % ((1 << 4094) | 12345))'", &status));
    ASSERT_EQ(status, 0);
    const std::string master = "master_index_exponent=10001\nmaster_index_modulus=" + s_modulus[0] + "\n";
    struct Case {
        const char* what;
        std::string text;   // null-like: "<missing>" means no file at all
        // Zero requires no pair at all, yet a malformed line must still be refused.
        uint32_t required;
        std::string lineTag;  // ":N:" expected in the error, or empty for a whole-file error
        std::string mention;  // also expected in the error
    };
    const Case cases[] = {
        {"file missing", "<missing>", kNeedMasterIndexKey, "", "cannot open"},
        {"line missing", "master_index_exponent=10001\n", kNeedMasterIndexKey, "", "master_index_modulus"},
        {"exponent missing", "# only\nmaster_index_modulus=" + s_modulus[0] + "\n", kNeedMasterIndexKey, "",
         "master_index_exponent"},
        {"pair missing", master, kNeedMasterIndexKey | kNeedLoginKey, "", "login_exponent"},
        {"bad hex digits", "master_index_exponent=10001\n\nmaster_index_modulus=" + s_modulus[0] + "Z\n",
         kNeedMasterIndexKey, ":3:", "hexadecimal"},
        {"hex in a decimal pair", master + "appeal_exponent=1000f\n", 0, ":3:", "decimal"},
        {"4095-bit master modulus", "# c\nmaster_index_exponent=10001\nmaster_index_modulus=" + short4095 + "\n",
         kNeedMasterIndexKey, ":3:", "4095"},
        {"1023-bit login modulus", master + "login_exponent=3\nlogin_modulus=" + short4095.substr(0, 256) + "\n", 0,
         ":4:", "login_modulus"},
        {"zero exponent", "master_index_exponent=0\n", 0, ":1:", "zero"},
        {"no equals sign", master + "login_modulus\n", 0, ":3:", "name=value"},
        {"unknown name", master + "master_index_modulo=12\n", 0, ":3:", "master_index_modulo"},
        {"given twice", master + "master_index_exponent=3\n", 0, ":3:", "line 1"},
        {"empty value", master + "login_exponent=\n", 0, ":3:", "login_exponent"},
        {"secret given twice", "client_secret=abc\nclient_secret=abd\n", 0, ":2:", "client_secret"},
        {"empty secret", "client_secret=\n", 0, ":1:", "client_secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            c.text == "<missing>" ? s_dir + "/absent" : Write("bad", c.text);
        // Made anew for each case, so that the check for absent pairs at the end sees only what
        // this read left behind.
        PublicKeys keys;
        std::string error;
        EXPECT_FALSE(ReadPublicKeyFile(Path(path), c.required, keys, error));
        // Searching backwards from position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
        if (c.lineTag.empty()) {
            EXPECT_EQ(error.substr(path.size(), 2), ": ") << error;
        } else {
            EXPECT_EQ(error.substr(path.size(), c.lineTag.size()), c.lineTag) << error;
        }
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
        // Holds even where a complete master pair came before the faulty line: a failed read hands
        // out no pair.
        EXPECT_FALSE(keys.masterIndex.present || keys.login.present || keys.appeal.present);
    }
}

TEST_F(PublicKeyFileTest, AccountSettingsAreReadAsText)
{
    // The spaces around the equals sign are not part of the value.
    const std::string path = Write("settings", GoodText() + "client_secret = abcdef\nsocial_auth_prefix=https://auth.\n");
    PublicKeys keys;
    std::string error;
    ASSERT_TRUE(ReadPublicKeyFile(Path(path), kNeedLoginKey, keys, error)) << error;
    EXPECT_EQ(keys.clientSecret, "abcdef");
    EXPECT_EQ(keys.socialAuthPrefix, "https://auth.");
    // The same keys object is used again on purpose: settings from the earlier read must be
    // emptied when the new file lacks them.
    ASSERT_TRUE(ReadPublicKeyFile(Path(Write("none", GoodText())), kNeedLoginKey, keys, error)) << error;
    EXPECT_EQ(keys.clientSecret, "");
    EXPECT_EQ(keys.socialAuthPrefix, "");
}

TEST_F(PublicKeyFileTest, AnUnrequiredPairMayBeAbsent)
{
    const std::string path = Write("master_only", "master_index_exponent=3\nmaster_index_modulus=" + s_modulus[0] + "\n");
    PublicKeys keys;
    std::string error;
    ASSERT_TRUE(ReadPublicKeyFile(Path(path), kNeedMasterIndexKey, keys, error)) << error;
    EXPECT_TRUE(keys.masterIndex.present);
    EXPECT_FALSE(keys.login.present);
    // The same file fails once the appeal pair is required, and the error names the missing
    // exponent line.
    EXPECT_FALSE(ReadPublicKeyFile(Path(path), kNeedAppealKey, keys, error));
    EXPECT_NE(error.find("appeal_exponent"), std::string::npos) << error;
}

TEST_F(PublicKeyFileTest, EnvironmentFileWinsOverTheDataFolder)
{
    // The data folder's file has only the login pair, the named one only the master pair.
    const Path folder = GetBaseFolder();
    ASSERT_EQ(folder.str(), s_dir + "/home/Morvath");
    // An ofstream creates no folders, so this write depends on the folder existing once
    // GetBaseFolder has returned.
    std::ofstream(folder.str() + "/keys") << "login_exponent=3\nlogin_modulus=" << s_modulus[1] << "\n";
    const std::string named = Write("named", "master_index_exponent=3\nmaster_index_modulus=" + s_modulus[0] + "\n");

    ::setenv("MRV_KEY_FILE", named.c_str(), 1);
    // The checks up to the unsetenv call are non-fatal, so the variable is removed even when one
    // fails and does not leak into later tests.
    EXPECT_EQ(GetPublicKeyFilePath().str(), named);
    PublicKeys keys;
    std::string error;
    EXPECT_TRUE(ReadPublicKeys(kNeedMasterIndexKey, keys, error)) << error;
    // The login pair exists only in the data folder's file; its absence shows that the two files
    // are not merged.
    EXPECT_FALSE(keys.login.present);

    ::unsetenv("MRV_KEY_FILE");
    EXPECT_EQ(GetPublicKeyFilePath().str(), folder.str() + "/keys");
    EXPECT_TRUE(ReadPublicKeys(kNeedLoginKey, keys, error)) << error;
    // keys still held the master pair from the named file, so this also shows that a new read
    // clears old pairs.
    EXPECT_FALSE(keys.masterIndex.present);
    EXPECT_FALSE(ReadPublicKeys(kNeedMasterIndexKey, keys, error));
    EXPECT_EQ(error.rfind(folder.str() + "/keys", 0), 0u) << error;
}

}  // namespace
}  // namespace mrv
