// Sealing of secret settings values: AES-256-GCM, a fresh nonce per value, the row's name as
// associated data; the key lives in the Secret Service (libsecret), created on first use.
#include "storage/SettingsSecrets.h"

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace mrv {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

const SecretSchema& KeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.morvath.client.SettingsKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}
constexpr char kPurpose[] = "settings-secret-values";

std::string Base64Encode(const uint8_t* data, size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

bool Base64Decode(const std::string& text, std::vector<uint8_t>& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    out.assign(text.size() / 4 * 3, 0);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t padding = (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    out.resize(static_cast<size_t>(n) - padding);
    return true;
}

// The key, fetched (or made and stored) once per process; empty when the credential store
// cannot be reached, in which case secrets are not written at all.
const std::vector<uint8_t>& SecretKey() {
    static std::mutex mutex;
    static std::vector<uint8_t> key;
    static bool tried = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (tried) return key;
    tried = true;
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(&KeySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return key;
    }
    std::vector<uint8_t> bytes;
    if (stored != nullptr) {
        bool ok = Base64Decode(stored, bytes) && bytes.size() == kKeySize;
        secret_password_free(stored);
        if (ok) key = bytes;
        return key;
    }
    bytes.assign(kKeySize, 0);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return key;
    std::string text = Base64Encode(bytes.data(), bytes.size());
    gboolean saved = secret_password_store_sync(&KeySchema(), SECRET_COLLECTION_DEFAULT, "Morvath settings key",
                                                text.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error != nullptr) g_error_free(error);
    if (saved) key = bytes;
    return key;
}

std::string RowName(const std::string& table, const std::string& key) { return table + "/" + key; }

}  // namespace

bool IsSecretSettingsTable(const std::string& tableName) { return tableName == "totp"; }

bool IsSealedSettingsValue(const std::string& stored) {
    return stored.compare(0, sizeof kSealedValuePrefix - 1, kSealedValuePrefix) == 0;
}

std::optional<std::string> SealSettingsValue(const std::string& table, const std::string& key,
                                             const std::string& value) {
    const std::vector<uint8_t>& secret = SecretKey();
    if (secret.size() != kKeySize) return std::nullopt;
    std::vector<uint8_t> sealed(kNonceSize + value.size() + kTagSize);
    if (RAND_bytes(sealed.data(), kNonceSize) != 1) return std::nullopt;
    const std::string aad = RowName(table, key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, secret.data(), sealed.data()) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(ctx, sealed.data() + kNonceSize, &n, reinterpret_cast<const uint8_t*>(value.data()),
                                static_cast<int>(value.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, sealed.data() + kNonceSize + n, &n) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, sealed.data() + kNonceSize + value.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return std::string(kSealedValuePrefix) + Base64Encode(sealed.data(), sealed.size());
}

std::optional<std::string> OpenSettingsValue(const std::string& table, const std::string& key,
                                             const std::string& stored) {
    if (!IsSealedSettingsValue(stored)) return std::nullopt;
    const std::vector<uint8_t>& secret = SecretKey();
    if (secret.size() != kKeySize) return std::nullopt;
    std::vector<uint8_t> sealed;
    if (!Base64Decode(stored.substr(sizeof kSealedValuePrefix - 1), sealed) || sealed.size() < kNonceSize + kTagSize) {
        return std::nullopt;
    }
    const size_t length = sealed.size() - kNonceSize - kTagSize;
    std::string value(length, '\0');
    const std::string aad = RowName(table, key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok = ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, secret.data(), sealed.data()) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(value.data()), &n, sealed.data() + kNonceSize,
                                static_cast<int>(length)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize,
                                  sealed.data() + kNonceSize + length) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(value.data()) + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace mrv
