// Secret settings ("totp" trust values) are sealed on disk under a key kept in the Secret
// Service. The program re-runs itself under a private D-Bus session with an unlocked
// gnome-keyring and a private HOME.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "storage/SettingsSecrets.h"
#include "storage/SettingsTable.h"
#include "storage/tests/KeyringSession.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using testing::Sqlite;

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SecretSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sub = testing::CurrentTestName();
        m_file = std::string(::getenv("HOME")) + "/Morvath/" + m_sub + "/GlobalSettings.kcache";
    }
    std::string m_sub;
    std::string m_file;
};

TEST_F(SecretSettingsTest, TrustValuesAreSealedOnDiskAndReadBackInTheClear) {
    const std::string secret = "trust-4f9a1c77e2b0d3";
    {
        SettingsTable totp(m_sub.c_str(), 0, "totp");
        totp.SetBytes("alice@example.com", secret.data(), secret.size());
        SettingsTable login(m_sub.c_str(), 0, "login");
        login.SetBytes("user", "alice", 5);  // an ordinary table stays plain text
        ASSERT_TRUE(testing::Drain(totp.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    const std::string stored = Sqlite(m_file, "SELECT DATA FROM totp");
    EXPECT_EQ(stored.rfind(kSealedValuePrefix, 0), 0u) << stored;
    EXPECT_EQ(FileBytes(m_file).find(secret), std::string::npos);
    EXPECT_EQ(Sqlite(m_file, "SELECT DATA FROM login"), "alice\n");

    SettingsTable totp(m_sub.c_str(), 0, "totp");
    char buffer[64];
    uint64_t size = sizeof buffer;
    ASSERT_TRUE(totp.GetBytes(buffer, size, "alice@example.com"));
    EXPECT_EQ(std::string(buffer, size), secret);
}

TEST_F(SecretSettingsTest, ClearTextLeftByOlderBuildsIsResealed) {
    {
        SettingsTable totp(m_sub.c_str(), 0, "totp");
        totp.SetBytes("seed", "x", 1);
        ASSERT_TRUE(testing::Drain(totp.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    Sqlite(m_file, "INSERT INTO totp VALUES(CAST('bob' AS BLOB),'plain-trust-value')");
    {
        SettingsTable totp(m_sub.c_str(), 0, "totp");
        char buffer[64];
        uint64_t size = sizeof buffer;
        ASSERT_TRUE(totp.GetBytes(buffer, size, "bob"));
        EXPECT_STREQ(buffer, "plain-trust-value");
        ASSERT_TRUE(testing::Drain(totp.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    EXPECT_EQ(FileBytes(m_file).find("plain-trust-value"), std::string::npos);
    EXPECT_EQ(Sqlite(m_file, "SELECT substr(DATA,1,5) FROM totp WHERE KEY=CAST('bob' AS BLOB)"), "enc1:\n");
}

TEST_F(SecretSettingsTest, SealedValueOpensOnlyForItsOwnRowAndIntact) {
    std::optional<std::string> sealed = SealSettingsValue("totp", "alice", "v1");
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(OpenSettingsValue("totp", "alice", *sealed), std::optional<std::string>("v1"));
    EXPECT_FALSE(OpenSettingsValue("totp", "mallory", *sealed).has_value());
    std::string damaged = *sealed;
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(OpenSettingsValue("totp", "alice", damaged).has_value());
    EXPECT_NE(SealSettingsValue("totp", "alice", "v1"), sealed);  // fresh nonce each time

    // The key itself lives in the Secret Service.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.morvath.client.SettingsKey";
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    gchar* key = secret_password_lookup_sync(&schema, nullptr, nullptr, "purpose", "settings-secret-values", nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key).size(), 44u);  // 32 bytes in base64
    secret_password_free(key);
}

}  // namespace
}  // namespace mrv

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
