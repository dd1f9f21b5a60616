// Settings tables: asynchronous whole-table load, bounded wait, write-through of every change.
#include "storage/SettingsTable.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "storage/SettingsSecrets.h"

namespace mrv {

namespace {

// Keeps a table's rows as strings in m_rows and mirrors each change to a store that answers
// asynchronously. The constructor opens the store, installs a codec for a secret table and posts
// the load; rows then arrive through OnRowLoaded until the end row sets m_loaded. Reads, writes
// and Erase first go through WaitForLoad, which drives the stores itself, so load callbacks can
// run inside those calls. A change is made in m_rows first, because WriteThrough decides from
// m_rows what to post. m_changedKeys settles the race between a change and a row that arrives
// late.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr char kEndRow[] = "--end--";

}  // namespace

SettingsTable::SettingsTable(const char* subFolder, int scope, std::string name)
    : SettingsTable(subFolder, scope, std::move(name), LoadedFn()) {}

SettingsTable::SettingsTable(const char* subFolder, int scope, std::string name, LoadedFn loadedCallback)
    : m_scope(scope),
      m_name(std::move(name)),
      m_loadedCallback(std::move(loadedCallback)),
      m_self(std::make_shared<SettingsTable*>(this)) {
    if (m_scope == kUserScope) {
        m_store = FileSystemSQL::Open("Settings", FolderKind::UserFolder, subFolder, true);
    } else {
        m_store = FileSystemSQL::Open("GlobalSettings", FolderKind::CacheFolder, subFolder, true);
    }
    // The store's worker seals a secret table's values before they are written and opens them
    // when they are read: the credential store is never asked on this thread.
    if (IsSecretSettingsTable(m_name)) {
        // The codec must be in place before RequestLoad posts the read below, or sealed rows could
        // arrive unopened.
        m_store->SetTableCodec(m_name, MakeSecretSettingsCodec());
    }
    RequestLoad();
}

SettingsTable::~SettingsTable() {
    // Dropped before the store: a load callback that runs from here on cannot lock its weak
    // reference and so touches no member.
    m_self.reset();
    m_store.reset();
    m_loadedCallback = nullptr;
}

std::string SettingsTable::Target(const std::string& key) const {
    std::string target = m_name;
    // Table "totp" with key "a" gives "totp/a", and so does "totp/"; an empty table name leaves
    // the key alone.
    if (!target.empty() && target.back() != '/' && target.back() != '\\') {
        target += '/';
    }
    target += key;
    return target;
}

void SettingsTable::RequestLoad() {
    std::weak_ptr<SettingsTable*> self = m_self;
    FileSystemSQL::PostTableRequest(
        m_store, Target("*"),
        [self](const std::string& key, StoreBytes& value) {
            if (auto table = self.lock()) (*table)->OnRowLoaded(key, value);
        },
        [self](const std::string&, int32_t*, std::string*) {
            if (auto table = self.lock()) (*table)->OnLoadFailed();
        });
}

void SettingsTable::OnRowLoaded(const std::string& key, StoreBytes& value) {
    if (key == kEndRow) {
        m_loaded = true;
        if (m_loadedCallback) m_loadedCallback(this);
        return;
    }
    if (m_changedKeys.count(key) != 0) {
        return;  // set during this run after the load was asked for: the newer value stays
    }
    m_rows[key].assign(value.begin(), value.end());
}

// A failed load counts as finished too, so waiting ends and the owner is told; rows delivered
// before the failure stay in m_rows.
void SettingsTable::OnLoadFailed() {
    m_loaded = true;
    if (m_loadedCallback) m_loadedCallback(this);
}

// May return with m_loaded still false once kLoadWaitMs has passed. The caller then works on the
// rows that have arrived so far, and the next access waits again.
void SettingsTable::WaitForLoad() {
    if (m_loaded) return;
    const int64_t start = NowMs();
    // A failed store answers the load with its error at once: the table is then empty and kept
    // in memory only.
    while (!m_loaded && NowMs() < start + kLoadWaitMs) {
        FileSystemSQL::ProcessAllStores();
    }
}

void SettingsTable::Store(const std::string& key, std::string value) {
    WaitForLoad();
    auto it = m_rows.find(key);
    if (it != m_rows.end() && it->second == value) {
        return;
    }
    // Marked only when the value differs, and before the write is posted, so that a row still on
    // its way from the load cannot overwrite it.
    m_changedKeys.insert(key);
    m_rows[key] = std::move(value);
    WriteThrough(key);
}

bool SettingsTable::SetInt(const std::string& key, int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars always fits. It
    // adds no terminator, hence the string is built up to result.ptr.
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    Store(key, std::string(text, result.ptr));
    return true;
}

bool SettingsTable::SetBytes(const std::string& key, const void* data, uint64_t length) {
    Store(key, std::string(static_cast<const char*>(data), static_cast<size_t>(length)));
    return true;
}

bool SettingsTable::Erase(const std::string& key) {
    WaitForLoad();
    m_changedKeys.insert(key);  // a late load must not bring the row back
    if (m_rows.erase(key) == 0) {
        return false;
    }
    WriteThrough(key);
    return true;
}

// Call it after m_rows has been changed: a key present there is posted as a write, an absent one
// as a delete.
void SettingsTable::WriteThrough(const std::string& key) {
    auto it = m_rows.find(key);
    if (it == m_rows.end()) {
        FileSystemSQL::PostDeleteRequest(m_store, Target(key), nullptr, nullptr);
        return;
    }
    StoreBytes bytes(it->second.begin(), it->second.end());
    FileSystemSQL::PostKeyedRequest(m_store, Target(key), std::move(bytes), 0, nullptr, nullptr);
}

bool SettingsTable::GetInt(int64_t& out, const std::string& key) {
    WaitForLoad();
    auto it = m_rows.find(key);
    if (it == m_rows.end()) return false;
    out = std::strtoll(it->second.c_str(), nullptr, 10);
    return true;
}

bool SettingsTable::GetInt(int32_t& out, const std::string& key) {
    int64_t wide = 0;
    if (!GetInt(wide, key)) return false;
    // A stored 4294967295 has the low bits 0xFFFFFFFF and comes out as -1; 4294967296 comes out as
    // 0.
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
    return true;
}

uint64_t SettingsTable::GetSize(const std::string& key) {
    WaitForLoad();
    auto it = m_rows.find(key);
    // An empty value gives 0 as well, so the size alone does not tell it from an absent key.
    return it == m_rows.end() ? 0 : it->second.size();
}

bool SettingsTable::GetBytes(void* buffer, uint64_t& size, const std::string& key) {
    WaitForLoad();
    auto it = m_rows.find(key);
    if (it == m_rows.end()) {
        size = 0;
        return false;
    }
    const uint64_t capacity = size;
    const uint64_t length = it->second.size();
    size = length;
    // One byte is kept for the terminator: "abc" needs a capacity of 4. With 3 nothing is copied,
    // and size already holds 3 for a retry with a larger buffer.
    if (length >= capacity) return false;
    std::memcpy(buffer, it->second.data(), static_cast<size_t>(length));
    static_cast<char*>(buffer)[length] = '\0';
    return true;
}

}  // namespace mrv
