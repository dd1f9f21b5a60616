// The client uid: 24 bytes kept in the per-user "player" table under "uid" as 48 upper-case
// hexadecimal digits. A first run, or a stored value that is not exactly 48 hexadecimal
// digits, gets the placeholder of all 0xFF bytes, which is stored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace mrv {

class SettingsTable;

class PlayerTable {
public:
    using Uid = std::array<uint8_t, 24>;
    static constexpr const char* kTableName = "player";
    static constexpr const char* kUidKey = "uid";

    // Opens "player" in the per-user store below subFolder; its load ends in UidLoadCallback.
    explicit PlayerTable(const char* subFolder);
    ~PlayerTable();
    PlayerTable(const PlayerTable&) = delete;
    PlayerTable& operator=(const PlayerTable&) = delete;

    const Uid& GetUid() const { return m_uid; }
    // A new uid from the server: kept and stored.
    void SetUid(const Uid& uid);
    SettingsTable& Table() { return *m_table; }

private:
    friend void UidLoadCallback(PlayerTable& player, SettingsTable& table);
    Uid m_uid;
    std::unique_ptr<SettingsTable> m_table;
};

// Fills the uid from the stored text, or stores the placeholder when there is none (or it is
// not 48 hexadecimal digits).
void UidLoadCallback(PlayerTable& player, SettingsTable& table);
std::string FormatUidHex(const PlayerTable::Uid& uid);
std::string FormatUidHex(const PlayerTable& player);
// Exactly 48 hexadecimal digits of either case; false (uid untouched) otherwise.
bool ParseUidHex(const char* text, size_t length, PlayerTable::Uid& uid);

}  // namespace mrv
