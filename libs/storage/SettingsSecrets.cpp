// Sealing of secret settings values: AES-256-GCM, a fresh nonce per value, the row's name as
// associated data; the key lives in the Secret Service, created on first use. Everything here
// runs on the store's worker, and only Prepare talks to the Secret Service.
#include "storage/SettingsSecrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "storage/CredentialStore.h"

namespace mrv {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// The key's item: its schema, the attribute that names it and its label.
constexpr char kKeySchema[] = "org.morvath.client.SettingsKey";
constexpr char kKeyAttribute[] = "purpose";
constexpr char kPurpose[] = "settings-secret-values";
constexpr char kKeyLabel[] = "Morvath settings key";

using Key = std::array<uint8_t, kKeySize>;

std::string Base64Encode(const uint8_t* data, size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

bool Base64Decode(const char* text, size_t size, std::vector<uint8_t>& out) {
    if (size == 0 || size % 4 != 0) return false;
    out.assign(size / 4 * 3, 0);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text), static_cast<int>(size));
    if (n < 0) return false;
    size_t padding = (text[size - 1] == '=') + (size > 1 && text[size - 2] == '=');
    out.resize(static_cast<size_t>(n) - padding);
    return true;
}

std::string RowName(const std::string& table, const std::string& key) { return table + "/" + key; }

constexpr size_t kPrefixSize = sizeof kSealedValuePrefix - 1;

bool IsSealed(const StoreBytes& stored) {
    return stored.size() >= kPrefixSize && std::memcmp(stored.data(), kSealedValuePrefix, kPrefixSize) == 0;
}

bool SealWith(const Key& secret, const std::string& aad, const StoreBytes& value, std::string& out) {
    std::vector<uint8_t> sealed(kNonceSize + value.size() + kTagSize);
    if (RAND_bytes(sealed.data(), kNonceSize) != 1) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, secret.data(), sealed.data()) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(ctx, sealed.data() + kNonceSize, &n, value.data(), static_cast<int>(value.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, sealed.data() + kNonceSize + n, &n) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, sealed.data() + kNonceSize + value.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return false;
    out = std::string(kSealedValuePrefix) + Base64Encode(sealed.data(), sealed.size());
    return true;
}

bool OpenWith(const Key& secret, const std::string& aad, const StoreBytes& stored, StoreBytes& out) {
    std::vector<uint8_t> sealed;
    if (!Base64Decode(reinterpret_cast<const char*>(stored.data()) + kPrefixSize, stored.size() - kPrefixSize,
                      sealed) ||
        sealed.size() < kNonceSize + kTagSize) {
        return false;
    }
    const size_t length = sealed.size() - kNonceSize - kTagSize;
    out.assign(length, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok = ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, secret.data(), sealed.data()) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx, out.data(), &n, sealed.data() + kNonceSize, static_cast<int>(length)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, sealed.data() + kNonceSize + length) == 1 &&
              EVP_DecryptFinal_ex(ctx, out.data() + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        out.clear();
    }
    return ok;
}

// The key of this process, shared by the codecs of every store.
struct KeyState {
    enum class Status { Unknown, Fetching, Ready, Unavailable };
    std::mutex mutex;
    std::condition_variable changed;
    Status status = Status::Unknown;
    Key key{};
};

KeyState& ProcessKey() {
    // Never destroyed: a worker may still seal while static objects are torn down at exit.
    static KeyState* const state = new KeyState;
    return *state;
}

class SecretSettingsCodec final : public TableCodec {
public:
    SecretSettingsCodec() : m_credentials(kKeySchema, CredentialStore::kTimeLimitMs, kKeyAttribute) {}

    Result Seal(const std::string& table, const std::string& key, StoreBytes& value) override {
        if (value.empty()) return Result::Done;  // stored as no value at all
        Key secret;
        const Result known = CurrentKey(secret);
        if (known != Result::Done) return known;
        std::string sealed;
        const bool ok = SealWith(secret, RowName(table, key), value, sealed);
        OPENSSL_cleanse(secret.data(), secret.size());
        if (!ok) return Result::Refused;
        OPENSSL_cleanse(value.data(), value.size());
        value.assign(sealed.begin(), sealed.end());
        return Result::Done;
    }

    Result Open(const std::string& table, const std::string& key, StoreBytes& value, bool& storedPlain) override {
        storedPlain = false;
        if (value.empty()) return Result::Done;
        if (!IsSealed(value)) {
            storedPlain = true;  // a secret an older build left in the clear
            return Result::Done;
        }
        Key secret;
        const Result known = CurrentKey(secret);
        if (known != Result::Done) return known;
        StoreBytes opened;
        const bool ok = OpenWith(secret, RowName(table, key), value, opened);
        OPENSSL_cleanse(secret.data(), secret.size());
        if (!ok) return Result::Refused;  // damaged, or sealed for another row
        value = std::move(opened);
        return Result::Done;
    }

    void Prepare() override {
        KeyState& state = ProcessKey();
        std::unique_lock<std::mutex> lock(state.mutex);
        // Another store's worker may be fetching the key: its answer serves this codec too.
        state.changed.wait(lock,
                           [&] { return state.status != KeyState::Status::Fetching || m_cancelled.load(); });
        if (m_cancelled.load() || state.status != KeyState::Status::Unknown) return;
        state.status = KeyState::Status::Fetching;
        lock.unlock();
        Key key{};
        const KeyState::Status status = Fetch(key);
        lock.lock();
        state.status = status;
        if (status == KeyState::Status::Ready) state.key = key;
        OPENSSL_cleanse(key.data(), key.size());
        state.changed.notify_all();
    }

    void Cancel() override {
        m_cancelled.store(true);
        m_credentials.Cancel();
        KeyState& state = ProcessKey();
        { std::lock_guard<std::mutex> lock(state.mutex); }
        state.changed.notify_all();
    }

private:
    // Done with the key copied out; NotReady while it is not known yet; Refused when it cannot
    // be had in this process.
    static Result CurrentKey(Key& out) {
        KeyState& state = ProcessKey();
        std::lock_guard<std::mutex> lock(state.mutex);
        switch (state.status) {
            case KeyState::Status::Ready: out = state.key; return Result::Done;
            case KeyState::Status::Unavailable: return Result::Refused;
            default: return Result::NotReady;
        }
    }

    // The stored key, or a new one stored for later runs. A credential store that does not
    // answer within its limit is not asked again in this process (secrets are then not
    // written); one this codec cancelled leaves the key unknown for the next codec.
    KeyState::Status Fetch(Key& key) {
        const auto notReached = [&] {
            return m_cancelled.load() ? KeyState::Status::Unknown : KeyState::Status::Unavailable;
        };
        bool reachable = false;
        std::optional<std::string> stored = m_credentials.Lookup(kPurpose, &reachable);
        if (!reachable) return notReached();
        if (stored) {
            std::vector<uint8_t> bytes;
            const bool ok = Base64Decode(stored->data(), stored->size(), bytes) && bytes.size() == kKeySize;
            if (ok) std::memcpy(key.data(), bytes.data(), kKeySize);
            OPENSSL_cleanse(bytes.data(), bytes.size());
            OPENSSL_cleanse(stored->data(), stored->size());
            return ok ? KeyState::Status::Ready : KeyState::Status::Unavailable;
        }
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return KeyState::Status::Unavailable;
        std::string text = Base64Encode(key.data(), key.size());
        const bool saved = m_credentials.Store(kPurpose, text, kKeyLabel);
        OPENSSL_cleanse(text.data(), text.size());
        return saved ? KeyState::Status::Ready : notReached();
    }

    CredentialStore m_credentials;
    std::atomic<bool> m_cancelled{false};
};

}  // namespace

bool IsSecretSettingsTable(const std::string& tableName) { return tableName == "totp"; }

std::shared_ptr<TableCodec> MakeSecretSettingsCodec() { return std::make_shared<SecretSettingsCodec>(); }

}  // namespace mrv
