/*
 * Keeps the client's uid in memory and as hexadecimal text in a settings table. The table's load
 * callback parses the stored text into the uid, or writes a placeholder back when there is none it
 * can use. SetUid takes the opposite way, from the new bytes to the stored text.
 */
#include "client/state/ClientUid.h"

#include <algorithm>
#include <vector>

#include "core/log/Logger.h"
#include "storage/SettingsTable.h"

namespace mrv {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// All bytes FF, which is stored as 48 letters F.
PlayerTable::Uid Placeholder() {
    PlayerTable::Uid uid;
    uid.fill(0xFF);
    return uid;
}

}  // namespace

// The uid gets its placeholder before the table exists, so the callback finds it initialised. The
// callback holds this object's address and takes the table as a parameter, so it does not depend
// on m_table being assigned yet.
PlayerTable::PlayerTable(const char* subFolder) : m_uid(Placeholder()) {
    m_table = std::make_unique<SettingsTable>(subFolder, 1, kTableName,
                                              [this](SettingsTable* table) { UidLoadCallback(*this, *table); });
}

PlayerTable::~PlayerTable() = default;

void PlayerTable::SetUid(const Uid& uid) {
    m_uid = uid;
    const std::string text = FormatUidHex(m_uid);
    m_table->SetBytes(kUidKey, text.data(), text.size());
}

std::string FormatUidHex(const PlayerTable::Uid& uid) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(uid.size() * 2);
    for (uint8_t byte : uid) {
        // High half first: byte 175 gives A (10), then F (15).
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

std::string FormatUidHex(const PlayerTable& player) { return FormatUidHex(player.GetUid()); }

bool ParseUidHex(const char* text, size_t length, PlayerTable::Uid& uid) {
    if (length != uid.size() * 2) {
        return false;
    }
    // Parsing goes into a local copy, so a bad digit halfway leaves the caller's uid unchanged.
    PlayerTable::Uid parsed;
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed[i] = static_cast<uint8_t>(high * 16 + low);
    }
    uid = parsed;
    return true;
}

void UidLoadCallback(PlayerTable& player, SettingsTable& table) {
    const uint64_t size = table.GetSize(PlayerTable::kUidKey);
    // Size 0 means nothing to parse and goes straight to the placeholder below, without a log
    // line.
    if (size != 0) {
        std::vector<char> buffer(std::max<uint64_t>(256, size + 1));
        uint64_t length = buffer.size();
        if (!table.GetBytes(buffer.data(), length, PlayerTable::kUidKey)) {
            return;  // unreadable: the uid stays as it was
        }
        if (ParseUidHex(buffer.data(), length, player.m_uid)) {
            return;
        }
        Logger::Instance().Printf("Stored client uid of %llu bytes is not 48 hexadecimal digits: replaced",
                                  static_cast<unsigned long long>(length));
    }
    // Reached with no stored text or with text that does not parse. The placeholder is written
    // back so that table and memory agree.
    player.m_uid = Placeholder();
    const std::string text = FormatUidHex(player.m_uid);
    table.SetBytes(PlayerTable::kUidKey, text.data(), text.size());
}

}  // namespace mrv
