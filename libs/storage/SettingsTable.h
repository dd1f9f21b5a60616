// One named table of small persistent settings, loaded asynchronously into memory from the
// "Settings" (per-user) or "GlobalSettings" store; every change is written through at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "storage/FileSystemSQL.h"

namespace mrv {

class SettingsTable {
public:
    using LoadedFn = std::function<void(SettingsTable* table)>;

    // Scope 1: the per-user store "Settings" (user folder); any other: "GlobalSettings".
    static constexpr int kUserScope = 1;
    // Longest wait of a read or write for the table's load.
    static constexpr int64_t kLoadWaitMs = 3000;

    SettingsTable(const char* subFolder, int scope, std::string name);
    SettingsTable(const char* subFolder, int scope, std::string name, LoadedFn loadedCallback);
    ~SettingsTable();
    SettingsTable(const SettingsTable&) = delete;
    SettingsTable& operator=(const SettingsTable&) = delete;

    // Both always return true; a value equal to the stored one posts no write.
    bool SetInt(const std::string& key, int64_t value);
    bool SetBytes(const std::string& key, const void* data, uint64_t length);
    // Removes the key from the table and from the store file; false when it was absent.
    bool Erase(const std::string& key);

    // False when the key is absent (out untouched); else the value read as strtoll does.
    bool GetInt(int64_t& out, const std::string& key);
    // The low 32 bits of the 64-bit reading.
    bool GetInt(int32_t& out, const std::string& key);
    // Length of the value, 0 when absent.
    uint64_t GetSize(const std::string& key);
    // size: capacity in, value length out. Copies and zero-terminates only when the value is
    // shorter than the capacity.
    bool GetBytes(void* buffer, uint64_t& size, const std::string& key);

    bool IsLoaded() const { return m_loaded; }
    const std::string& GetName() const { return m_name; }
    const FileSystemSQL::Handle& GetStore() const { return m_store; }

private:
    void RequestLoad();
    void WaitForLoad();
    void WriteThrough(const std::string& key);
    void OnRowLoaded(const std::string& key, StoreBytes& value);
    void OnLoadFailed();
    void Store(const std::string& key, std::string value);
    std::string Target(const std::string& key) const;

    int m_scope;
    std::string m_name;
    FileSystemSQL::Handle m_store;
    std::unordered_map<std::string, std::string> m_rows;
    // Keys set during this run: rows of a late load never replace them.
    std::unordered_set<std::string> m_changedKeys;
    bool m_loaded = false;
    LoadedFn m_loadedCallback;
    // Load callbacks hold a weak reference: once the table is gone they do nothing.
    std::shared_ptr<SettingsTable*> m_self;
};

}  // namespace mrv
