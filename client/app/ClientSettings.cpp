// The per-user settings the client application reads itself: the language it runs in and the
// direct login with remembered credentials, whose password lives in the credential store and
// is asked for on a worker, so that a Secret Service that does not answer stalls no tick.
#include "client/app/ClientApp.h"

#include <atomic>
#include <cstdarg>
#include <thread>
#include <vector>

#include "client/app/GameClient.h"
#include "client/dev/console/GameConsole.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"
#include "storage/CredentialStore.h"
#include "storage/FileSystemSQL.h"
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

// The credential-store half of a direct login, run on its own worker: the stored password,
// else the legacy one moved into the store. The frame thread reads the results once done is set.
struct ClientApp::DirectLoginJob {
    explicit DirectLoginJob(std::string name) : account(std::move(name)), store(kDirectLoginSchema) {}
    ~DirectLoginJob() {
        Wipe(found);
        Wipe(legacy);
    }
    void Run() {
        SetCurrentThreadName("DirectLogin");
        bool reachable = false;
        if (std::optional<std::string> stored = store.Lookup(kDirectLoginEntry, &reachable)) {
            found = std::move(*stored);
            hasFound = true;
            Wipe(*stored);
        } else if (reachable && hasLegacy) {
            // A store that cannot be reached is not asked again: the legacy row serves this once.
            moved = store.Store(kDirectLoginEntry, legacy, "Morvath direct login");
        }
        done.store(true);
    }

    const std::string account;
    CredentialStore store;
    std::string legacy;  // the table's password with its letters rotated back
    bool hasLegacy = false;
    std::string found;
    bool hasFound = false;
    bool moved = false;
    std::atomic<bool> done{false};
    std::thread worker;
};

SettingsTable* ClientApp::DirectLoginTable() {
    if (m_GameClientObject != nullptr && m_GameClientObject->directLoginTable) {
        m_startupDirectLoginTable.reset();
        return m_GameClientObject->directLoginTable.get();
    }
    // Before game start the key and the console still reach the rows: through a table of the
    // application's own until the client object opens its one.
    if (!m_startupDirectLoginTable) {
        m_startupDirectLoginTable =
            std::make_unique<SettingsTable>(SettingsFolder(), SettingsTable::kUserScope, "directlogin");
    }
    return m_startupDirectLoginTable.get();
}

void ClientApp::DirectLogin() {
    if (m_directLogin || m_directLoginWanted) {
        return;  // the earlier one is still waiting for the table or the credential store
    }
    SettingsTable* table = DirectLoginTable();
    // The client object's table loads from start-up on; until it has, the tick asks again.
    if (!table->IsLoaded() && !table->GetStore()->IsFailed()) {
        m_directLoginWanted = true;
        return;
    }
    std::optional<std::string> account = ReadBytes(*table, "username");
    if (!account) {
        ConsolePrint(3, "No previous direct login attempt found - please login manually the first time");
        return;
    }
    auto job = std::make_shared<DirectLoginJob>(std::move(*account));
    // An older installation kept the password in the table with its letters rotated: it moves
    // to the credential store, and out of the file once stored there.
    if (std::optional<std::string> rotated = ReadBytes(*table, kDirectLoginEntry)) {
        job->legacy = Rot13(*rotated);
        job->hasLegacy = true;
        Wipe(*rotated);
    }
    // No credential-store call on this thread: the Secret Service may not answer for a while.
    // Joined before the job goes (StepDirectLogin, EndDirectLogin).
    DirectLoginJob* worker = job.get();
    job->worker = std::thread([worker] { worker->Run(); });
    m_directLogin = std::move(job);
}

void ClientApp::StepDirectLogin() {
    if (m_directLoginWanted) {
        SettingsTable* table = DirectLoginTable();
        if (m_GameClientObject == nullptr) {
            FileSystemSQL::ProcessAllStores();  // no game tick does it yet
        }
        if (table->IsLoaded() || table->GetStore()->IsFailed()) {
            m_directLoginWanted = false;
            DirectLogin();
        }
        return;
    }
    if (!m_directLogin || !m_directLogin->done.load()) {
        return;
    }
    const std::shared_ptr<DirectLoginJob> job = std::move(m_directLogin);
    job->worker.join();
    const std::string* password = job->hasFound ? &job->found : job->hasLegacy ? &job->legacy : nullptr;
    if (!job->hasFound && job->hasLegacy) {
        if (job->moved) {
            DirectLoginTable()->Erase(kDirectLoginEntry);
            Logger::Instance().Printf("The direct-login password moved to the credential store");
        } else {
            // Kept where it was rather than lost; moved on a later run.
            Logger::Instance().Printf("The credential store is not reachable: the direct-login password stays put");
        }
    }
    if (password == nullptr) {
        ConsolePrint(3, "No previous direct login attempt found - please login manually the first time");
        return;
    }
    ConsolePrint(2, "Attempting direct login as: %s", job->account.c_str());
    if (m_LoginModule) {
        m_LoginModule->LoginWithPassword(job->account, *password, "", 0);
    }
}

void ClientApp::EndDirectLogin() {
    m_directLoginWanted = false;
    m_startupDirectLoginTable.reset();
    const std::shared_ptr<DirectLoginJob> job = std::move(m_directLogin);
    if (!job) {
        return;
    }
    // The store's calls end at once when cancelled (or are given up shortly after).
    job->store.Cancel();
    if (job->worker.joinable()) {
        job->worker.join();
    }
}

}  // namespace mrv
