// The per-user settings the client application reads itself: the language it runs in and the
// direct login with remembered credentials, whose password lives in the credential store.
#include "client/app/ClientApp.h"

#include <cstdarg>
#include <vector>

#include "client/dev/GameConsole.h"
#include "core/log/Logger.h"
#include "storage/CredentialStore.h"
#include "storage/SettingsTable.h"

namespace mrv {

namespace {

// Every ASCII letter rotated by 13 places within its case; other bytes stay.
std::string Rot13(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>('A' + (c - 'A' + 13) % 26);
        }
    }
    return text;
}

// The value of a key, or nothing when it is absent or cannot be read.
std::optional<std::string> ReadBytes(SettingsTable& table, const std::string& key) {
    const uint64_t size = table.GetSize(key);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<char> buffer(size + 1);
    uint64_t length = buffer.size();
    if (!table.GetBytes(buffer.data(), length, key) || length != size) {
        return std::nullopt;
    }
    return std::string(buffer.data(), size);
}

void Wipe(std::string& secret) {
    for (char& c : secret) c = '\0';
    secret.clear();
}

}  // namespace

const char* ClientApp::SettingsFolder() const {
    const GameInfo* game = m_launchParameters.Game();
    return (game ? game : GameTable::Get(0))->displayName;
}

void ClientApp::ConsolePrint(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (m_GameConsole) {
        m_GameConsole->PrintfV(level, format, args);
    } else {
        // Until the console exists its lines go to the process log.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        Logger::Instance().Printf("Console(%d): %s", level, text);
    }
    va_end(args);
}

const LanguageRecord* ClientApp::LoadLanguageSetting() {
    if (m_Language != nullptr) {
        return m_Language;
    }
    const ClientEnvironment environment("client", ServerEnvironment::Get(0), GameTable::Get(0), LanguageTable::Get(0),
                                        "", "", "");
    SettingsTable config(environment.m_game->displayName, SettingsTable::kUserScope, "Config");
    int32_t index = LanguageTable::Get(0)->id;
    config.GetInt(index, "Language");
    // Negative values read as unsigned, so they too fall back to the first row.
    m_Language = LanguageTable::Get(static_cast<uint32_t>(index));
    return m_Language;
}

std::optional<std::string> ClientApp::DirectLoginPassword(SettingsTable& table) {
    const CredentialStore store(kDirectLoginSchema);
    if (std::optional<std::string> stored = store.Lookup(kDirectLoginEntry)) {
        return stored;
    }
    // An older installation kept the password in the table with its letters rotated: read it
    // once, keep it in the credential store and take it out of the file.
    std::optional<std::string> legacy = ReadBytes(table, kDirectLoginEntry);
    if (!legacy) {
        return std::nullopt;
    }
    std::string password = Rot13(*legacy);
    Wipe(*legacy);
    if (store.Store(kDirectLoginEntry, password, "Morvath direct login")) {
        table.Erase(kDirectLoginEntry);
        Logger::Instance().Printf("The direct-login password moved to the credential store");
    } else {
        // Kept where it was rather than lost; moved on a later run.
        Logger::Instance().Printf("The credential store is not reachable: the direct-login password stays put");
    }
    return password;
}

void ClientApp::DirectLogin() {
    SettingsTable table(SettingsFolder(), SettingsTable::kUserScope, "directlogin");
    const std::optional<std::string> account = ReadBytes(table, "username");
    std::optional<std::string> password;
    if (account) {
        password = DirectLoginPassword(table);
    }
    if (!account || !password) {
        ConsolePrint(3, "No previous direct login attempt found - please login manually the first time");
        return;
    }
    ConsolePrint(2, "Attempting direct login as: %s", account->c_str());
    if (m_LoginModule) {
        m_LoginModule->LoginWithPassword(*account, *password, "", 0);
    }
    Wipe(*password);
}

}  // namespace mrv
