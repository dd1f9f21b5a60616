// Secret settings ("totp" trust values) are sealed on disk under a key kept in the Secret
// Service. The program re-runs itself under a private D-Bus session with an unlocked
// gnome-keyring and a private HOME.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "storage/SettingsSecrets.h"
#include "storage/SettingsTable.h"
#include "storage/tests/KeyringSession.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using testing::Sqlite;

// Reads the raw file rather than querying it, so a search also covers pages that no SELECT would
// show, such as those holding replaced rows.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SecretSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sub = testing::CurrentTestName();
        // The tests here open their tables with scope 0, which keeps them in GlobalSettings below
        // the test's own folder.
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
        // Both tables live in the same file and share its store, so draining it through one of
        // them also completes the other's write.
        ASSERT_TRUE(testing::Drain(totp.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    const std::string stored = Sqlite(m_file, "SELECT DATA FROM totp");
    // rfind with position 0 can match only at the very start, so this asks whether the value
    // begins with the prefix without searching the rest.
    EXPECT_EQ(stored.rfind(kSealedValuePrefix, 0), 0u) << stored;
    EXPECT_EQ(FileBytes(m_file).find(secret), std::string::npos);
    EXPECT_EQ(Sqlite(m_file, "SELECT DATA FROM login"), "alice\n");

    // A new table has to load the row from the file, so the value read below has been through
    // unsealing and does not come from the first table's memory.
    SettingsTable totp(m_sub.c_str(), 0, "totp");
    char buffer[64];
    // The size goes in as the buffer's capacity and comes back as the value's length, which is
    // what the string below is built from.
    uint64_t size = sizeof buffer;
    ASSERT_TRUE(totp.GetBytes(buffer, size, "alice@example.com"));
    EXPECT_EQ(std::string(buffer, size), secret);
}

TEST_F(SecretSettingsTest, ClearTextLeftByOlderBuildsIsResealed) {
    {
        SettingsTable totp(m_sub.c_str(), 0, "totp");
        // Writing one row makes the store create the totp table, which the direct INSERT below
        // needs.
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
        // Reading the plain row queues its sealed replacement. The drain lets that write finish
        // before the table goes and the file is searched.
        ASSERT_TRUE(testing::Drain(totp.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    // The clear text must be gone from the whole file and not just from the row, so the page space
    // that the old value used is covered too.
    EXPECT_EQ(FileBytes(m_file).find("plain-trust-value"), std::string::npos);
    EXPECT_EQ(Sqlite(m_file, "SELECT substr(DATA,1,5) FROM totp WHERE KEY=CAST('bob' AS BLOB)"), "enc1:\n");
}

// The codec's calls as the store's worker makes them: one that lacks the key is answered once
// the codec has been prepared.
std::optional<std::string> Seal(TableCodec& codec, const std::string& key, const std::string& value) {
    // The codec works in place, so it gets a copy and the caller's text stays as it was.
    StoreBytes bytes(value.begin(), value.end());
    TableCodec::Result result = codec.Seal("totp", key, bytes);
    // Only one retry is made. A codec that is still not ready after Prepare() gives no value, just
    // like one that fails.
    if (result == TableCodec::Result::NotReady) {
        codec.Prepare();
        result = codec.Seal("totp", key, bytes);
    }
    if (result != TableCodec::Result::Done) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> Open(TableCodec& codec, const std::string& key, const std::string& stored) {
    StoreBytes bytes(stored.begin(), stored.end());
    bool storedPlain = false;
    TableCodec::Result result = codec.Open("totp", key, bytes, storedPlain);
    if (result == TableCodec::Result::NotReady) {
        codec.Prepare();
        result = codec.Open("totp", key, bytes, storedPlain);
    }
    // A value that the codec passes through as plain text counts as not opened, so a test that
    // gets a value back knows it had really been sealed.
    if (result != TableCodec::Result::Done || storedPlain) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(SecretSettingsTest, SealedValueOpensOnlyForItsOwnRowAndIntact) {
    const std::shared_ptr<TableCodec> codec = MakeSecretSettingsCodec();
    std::optional<std::string> sealed = Seal(*codec, "alice", "v1");
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->rfind(kSealedValuePrefix, 0), 0u);
    EXPECT_EQ(Open(*codec, "alice", *sealed), std::optional<std::string>("v1"));
    // The row's name is authenticated along with the value, so a sealed value copied to another
    // row does not open there.
    EXPECT_FALSE(Open(*codec, "mallory", *sealed).has_value());
    std::string damaged = *sealed;
    // Swapping one base64 letter for another keeps the text decodable, so the authentication tag
    // has to catch the change. "v1" seals to 12 + 2 + 16 = 30 bytes, or 40 characters without
    // padding, so the third from the end carries tag bits.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Open(*codec, "alice", damaged).has_value());
    EXPECT_NE(Seal(*codec, "alice", "v1"), sealed);  // fresh nonce each time

    // The key itself lives in the Secret Service.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.morvath.client.SettingsKey";
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    // The lookup goes to the keyring directly, past the codec, and finds the key that the sealing
    // above needed.
    gchar* key = secret_password_lookup_sync(&schema, nullptr, nullptr, "purpose", "settings-secret-values", nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key).size(), 44u);  // 32 bytes in base64
    secret_password_free(key);
}

// The settings key's item as every build stores it.
const SecretSchema& SettingsKeySchema() {
    static const SecretSchema schema = [] {
        // Zero initialisation leaves the attribute after "purpose" without a name, which ends the
        // list. It also leaves the flags at 0, so lookups match the schema name as well as the
        // attribute, and both have to be the codec's own.
        SecretSchema s{};
        s.name = "org.morvath.client.SettingsKey";
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// The key in the keyring, made there first when there is none yet.
std::vector<uint8_t> SettingsKey() {
    gchar* text = secret_password_lookup_sync(&SettingsKeySchema(), nullptr, nullptr, "purpose",
                                              "settings-secret-values", nullptr);
    std::vector<uint8_t> key(32);
    if (text == nullptr) {
        EXPECT_EQ(RAND_bytes(key.data(), 32), 1);
        // 32 bytes encode to 44 characters, and EVP_EncodeBlock adds a terminating zero, hence 45.
        char encoded[45] = {};
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded), key.data(), 32);
        EXPECT_TRUE(secret_password_store_sync(&SettingsKeySchema(), SECRET_COLLECTION_DEFAULT, "settings key",
                                               encoded, nullptr, nullptr, "purpose", "settings-secret-values",
                                               nullptr));
        return key;
    }
    // EVP_DecodeBlock counts padding as data: 44 characters give 33 bytes, the last a zero from
    // the padding. The buffer needs room for it, and only the first 32 bytes are the key.
    unsigned char decoded[33] = {};
    EXPECT_EQ(std::strlen(text), 44u);
    EXPECT_EQ(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(text), 44), 33);
    secret_password_free(text);
    key.assign(decoded, decoded + 32);
    return key;
}

// The stored form, built here from its layout: "enc1:" and the base64 of a 12-byte nonce, the
// AES-256-GCM ciphertext and the 16-byte tag, with "table/key" as associated data.
std::string SealedAsStored(const std::vector<uint8_t>& key, const std::string& row, const std::string& value) {
    std::vector<uint8_t> sealed(12 + value.size() + 16);
    EXPECT_EQ(RAND_bytes(sealed.data(), 12), 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()), 1);
    // A null output makes this call take the row name as associated data. It has to come before
    // the value is encrypted.
    EXPECT_EQ(EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(row.data()), int(row.size())), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, sealed.data() + 12, &n, reinterpret_cast<const uint8_t*>(value.data()),
                                int(value.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, sealed.data() + 12 + n, &n), 1);
    // The tag exists only once EVP_EncryptFinal_ex has run. GCM adds no padding, so the ciphertext
    // is as long as the value and the tag goes right behind it.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 12 + value.size()), 1);
    EVP_CIPHER_CTX_free(ctx);
    // The length rounds up to whole groups of three: a 10-byte value makes 38 bytes and so 4 * 13
    // = 52 characters. The zero that EVP_EncodeBlock writes after them lands on the string's own
    // terminator.
    std::string text(4 * ((sealed.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), sealed.data(), int(sealed.size()));
    return "enc1:" + text;
}

TEST_F(SecretSettingsTest, AValueStoredByAnEarlierRunOpens) {
    // The value is sealed here without the codec, so the test fails if the codec's layout, key
    // item or associated data ever changes. "totp/carol" has to match the table and row it is
    // inserted under.
    const std::string stored = SealedAsStored(SettingsKey(), "totp/carol", "trust-0815");
    {
        SettingsTable totp(m_sub.c_str(), 0, "totp");
        totp.SetBytes("seed", "x", 1);
        ASSERT_TRUE(testing::Drain(totp.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    Sqlite(m_file, "INSERT INTO totp VALUES(CAST('carol' AS BLOB),'" + stored + "')");
    SettingsTable totp(m_sub.c_str(), 0, "totp");
    char buffer[64];
    uint64_t size = sizeof buffer;
    ASSERT_TRUE(totp.GetBytes(buffer, size, "carol"));
    EXPECT_STREQ(buffer, "trust-0815");
}

}  // namespace
}  // namespace mrv

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
