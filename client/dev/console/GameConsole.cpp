// The game console: the command set by main state, who may open it, the server hook with its
// console command packet, the wheel teleport and the direct-login password store.
#include "client/dev/console/GameConsole.h"

#include <atomic>
#include <cmath>

#include "app/input/Input.h"
#include "client/protocol/Cp1252Text.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "core/system/SystemInfo.h"
#include "core/thread/Thread.h"
#include "storage/CredentialStore.h"

namespace mrv {
namespace {

// Extends the base console with the game's command groups, a route for command text to the server
// and background storing of a password. A change of main state rebuilds the registry, and the hook
// installed with the game commands passes text to SendServerCommand, which packs it for the world
// or lobby connection. Update runs on "Main": it asks the host for the player's place and the
// paging style, then sends the teleports that OnScrollWheel queued on the input thread. Those two
// threads share the place and the queue under the console lock.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are removed, so line breaks at the ends stay. Text made of blanks alone
// becomes empty.
std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

void Wipe(std::string& secret) {
    for (char& c : secret) c = '\0';
    secret.clear();
}

}  // namespace

// One password on its way to the credential store, on a worker of its own: a Secret Service
// that does not answer holds no tick.
struct GameConsole::CredentialJob {
    CredentialJob(const char* schema, std::string secret) : store(schema), password(std::move(secret)) {}
    // The worker uses this object's members, so it is joined before they are destroyed. Destroying
    // a job can therefore block until Run returns.
    ~CredentialJob() {
        if (worker.joinable()) worker.join();
        Wipe(password);
    }
    void Run() {
        SetCurrentThreadName("DirectLogin");
        stored = store.Store(kPasswordEntry, password, "Morvath direct login");
        Wipe(password);
        // Set last, because ReapCredentialStores reads stored only after it has seen done; the
        // atomic makes the result visible to that thread.
        done.store(true);
    }

    CredentialStore store;
    std::string password;
    bool stored = false;
    std::atomic<bool> done{false};
    std::thread worker;
};

GameConsole::GameConsole(GameConsoleHost* host, ConsoleSetup setup) : Console(std::move(setup)), m_host(host) {
    const std::string platform = g_systemInfo && !g_systemInfo->platform.empty() ? g_systemInfo->platform
                                                                                   : std::string(kPlatformLabel);
    m_label = platform + " ";
}

GameConsole::~GameConsole() { ReapCredentialStores(true); }

// With cancel, every job is cancelled and erased, finished or not, and no warning is printed.
// Without it only finished jobs go, so the join in erase has next to nothing left to wait for.
void GameConsole::ReapCredentialStores(bool cancel) {
    for (auto it = m_credentialJobs.begin(); it != m_credentialJobs.end();) {
        if (cancel) (*it)->store.Cancel();
        if (cancel || (*it)->done.load()) {
            // The table keeps no copy: a password the store refused is gone, and redl will not find it.
            if (!cancel && !(*it)->stored) {
                Printf(Warning, "The password could not be kept for redl: the credential store did not take it");
            }
            it = m_credentialJobs.erase(it);  // joins
        } else {
            ++it;
        }
    }
}

void GameConsole::StartCredentialStore(const std::string& password) {
    ReapCredentialStores(false);
    auto job = std::make_unique<CredentialJob>(m_host->DirectLoginSchema(), password);
    CredentialJob* worker = job.get();
    // The thread gets the job's heap address, which does not change when the owning pointer is
    // moved into the list on the next line.
    job->worker = std::thread([worker] { worker->Run(); });
    m_credentialJobs.push_back(std::move(job));
}

void GameConsole::FinishCredentialStores() {
    auto lock = Lock();
    for (auto& job : m_credentialJobs) {
        // After these joins every job has set done, so the reap without cancel removes them all
        // and still reports the passwords that were refused. The wait happens with the console
        // lock held.
        if (job->worker.joinable()) job->worker.join();
    }
    ReapCredentialStores(false);
}

const char* GameConsole::WelcomeText(int32_t language) {
    switch (language) {
    case 1: return "Das ist die Entwicklerkonsole. Zum Schließen, die Tasten ALT+`, ALT+² oder ALT+§ drücken.";
    case 2:
        return "Ceci est la console de développement. Pour la fermer, appuyez sur les touches ALT+`, ALT+² ou "
               "ALT+§.";
    case 3: return "Este é o painel de controle do desenvolvedor. Para fechar, pressione ALT-`, ALT-² ou ALT-§.";
    default:
        return "This is the developer console. To close, press the ALT-`, ALT-² or ALT-§ keys on your keyboard.";
    }
}

void GameConsole::OnMainStateChange(int32_t, int32_t newState) {
    auto lock = Lock();
    // A logout ends the player's records: the old place serves no wheel, and its teleports go.
    m_playerPlace = PlayerPlace();
    m_pendingTeleports.clear();
    // The registry is rebuilt only when the state differs from the one it was built for, while the
    // reset of the place above and the closing of the completion below happen on every call.
    if (newState != m_registeredState) {
        m_registry.Clear();
        // The game group, and with it the server hook, is set up in these three states only; the
        // other groups follow in any state.
        if (newState == kLobbyState || newState == kWorldState || newState == kWorldSwitchState) {
            RegisterGameCommands();
        }
        RegisterGameCommands2();
        RegisterEngineCommands();
        m_registeredState = newState;
    }
    CloseCompletion();
}

void GameConsole::RegisterRow(const CommandRow& row) {
    // The member pointer is copied so that the stored closure depends on the console alone and not
    // on the row.
    const Handler handler = row.handler;
    m_registry.Register(row.name, [this, handler](const std::vector<std::string>& args) { (this->*handler)(args); },
                        row.visibleArgs);
}

void GameConsole::RegisterGroup(ConsoleGroup group) {
    for (const CommandRow& row : CommandTable()) {
        if (row.group == group) RegisterRow(row);
    }
}

void GameConsole::RegisterGameCommands() {
    auto lock = Lock();
    for (const CommandRow& row : CommandTable()) {
        if (row.group != ConsoleGroup::Game) continue;
        RegisterRow(row);
        // The hook comes with the first command, so that the group's later rows find it.
        if (!m_registry.Hook()) {
            m_registry.SetServerHook(
                [this](const std::string& text, bool dispatch, bool completion) {
                    SendServerCommand(text, dispatch, completion);
                });
        }
    }
    int32_t rights = 0;
    const bool outside = m_host && !m_host->InDefaultEnvironment();
    // Outside the default environment the rights are not asked for. Inside it, a local player with
    // rights of 2 or more is needed; a value of 1 or no player leaves the group out. The rights
    // are read once per registration, so a later change does not alter the commands already
    // registered.
    if (outside || (m_host && m_host->LocalPlayerRights(rights) && rights >= 2)) {
        RegisterGroup(ConsoleGroup::GameWithRights);
    }
}

void GameConsole::RegisterGameCommands2() {
    auto lock = Lock();
    if (m_host && !m_host->InDefaultEnvironment()) {
        RegisterGroup(ConsoleGroup::OutsideDefault);
    }
    RegisterGroup(ConsoleGroup::Everywhere);
}

void GameConsole::RegisterEngineCommands() {
    auto lock = Lock();
    RegisterGroup(ConsoleGroup::Engine);
}

void GameConsole::Toggle() {
    auto lock = Lock();
    if (m_host && m_host->InDefaultEnvironment()) {
        const int32_t mode = m_host->ConsoleClientMode();
        int32_t rights = 0;
        const bool hasRights = m_host->LocalPlayerRights(rights) && rights > 0;
        // Returns before the base Toggle, so in these modes a player without rights can neither
        // open nor close the console this way, and the welcome text stays unshown until a toggle
        // succeeds.
        if ((mode == 7 || mode == 8) && !hasRights) {
            return;
        }
    }
    Console::Toggle();
    if (!m_versionShown) {
        m_versionShown = true;
        Printf(Result, "Client Version: %i-%i", kClientBuild, kClientSubBuild);
        Printf(Info, "%s", WelcomeText(Language()));
    }
}

bool GameConsole::PagingBrowsesHistory() { return m_pagingBrowsesHistory.load(); }

bool GameConsole::OnScrollWheel(float x, float y, float delta) {
    auto lock = Lock();
    // The fraction is dropped, so a movement of 0.4 counts as no step and goes to the normal
    // scrolling even with both keys held.
    const int32_t steps = int32_t(delta);
    if (m_playerPlace.valid && IsKeyDown(kControlKey) && IsKeyDown(kShiftKey) && steps != 0) {
        const PlayerPlace& place = m_playerPlace;
        // Sent from "Main", where the connections are used.
        m_pendingTeleports.push_back({place.level + steps, int32_t(place.x / 512.0f) - place.size / 2,
                                      int32_t(place.z / 512.0f) - place.size / 2});
        return false;
    }
    return Console::OnScrollWheel(x, y, delta);
}

void GameConsole::Update() {
    // The host is asked here, on "Main", and outside the lock the input thread waits on.
    PlayerPlace place;
    if (m_host) place.valid = m_host->LocalPlayerPlace(place.level, place.x, place.z, place.size);
    // Atomic because PagingBrowsesHistory reads it without taking the lock itself.
    m_pagingBrowsesHistory.store(m_host && m_host->ConsoleKeyJavaStyle());
    auto lock = Lock();
    m_playerPlace = place;
    std::vector<std::array<int32_t, 3>> teleports;
    // The swap empties the shared queue in one go, so each request is sent once.
    teleports.swap(m_pendingTeleports);
    for (const auto& t : teleports) Teleport(t[0], t[1], t[2]);
    ReapCredentialStores(false);
    Console::Update();
}

void GameConsole::Teleport(int32_t level, int32_t tileX, int32_t tileZ) {
    char line[96];
    // Each tile coordinate is split into a 64-tile square and the position inside it: 3222 becomes
    // 50 and 22, since 50 * 64 + 22 = 3222. Level 0 with tiles 3222 and 3218 gives "tele
    // 0,50,50,22,18".
    std::snprintf(line, sizeof line, "tele %d,%d,%d,%d,%d", level, tileX >> 6, tileZ >> 6, tileX & 63, tileZ & 63);
    Dispatch(line, true, nullptr, -1);
}

std::vector<uint8_t> GameConsole::ConsoleCommandPacket(const std::string& text, bool dispatch, bool completion) {
    const std::string trimmed = Trim(text);
    // The limit applies to the trimmed UTF-8 bytes, before conversion, so a character such as "²"
    // counts as two. An empty result means too long; blank text still yields a four-byte body.
    if (trimmed.size() > kMaxServerTextBytes) {
        return {};
    }
    // Invalid or cut UTF-8, and characters beyond the code page, become "?", never a 0.
    const std::string characters = Utf8ToCp1252(trimmed);
    std::vector<uint8_t> body;
    body.reserve(characters.size() + 4);
    // The first byte counts what follows it: two flags, the characters and the closing zero. For
    // "help" it is 7 and the whole body has 8 bytes.
    body.push_back(uint8_t(characters.size() + 3));
    body.push_back(dispatch ? 1 : 0);
    body.push_back(completion ? 1 : 0);
    body.insert(body.end(), characters.begin(), characters.end());
    body.push_back(0);
    return body;
}

// The world connection is preferred; the lobby serves when the world one is absent or not
// connected. The result may be null, so callers have to check it.
ServerConnection* GameConsole::ConnectedConnection() {
    if (!m_host) return nullptr;
    if (ServerConnection* world = m_host->WorldConnection(); world && world->IsConnected()) return world;
    if (ServerConnection* lobby = m_host->LobbyConnection(); lobby && lobby->IsConnected()) return lobby;
    return nullptr;
}

void GameConsole::SendServerCommand(const std::string& text, bool dispatch, bool completion) {
    const std::vector<uint8_t> body = ConsoleCommandPacket(text, dispatch, completion);
    if (body.empty()) {
        return;
    }
    ServerConnection* connection = ConnectedConnection();
    if (!connection) {
        return;
    }
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(kClientPacketConsoleCommand)];
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->BeginLength();
    // The body's own count byte is skipped, because BeginLength and EndLength take care of the
    // length in the packet.
    packet->WriteBytes(body.data() + 1, body.size() - 1);
    packet->EndLength();
    connection->QueuePacket(packet);
}

// Runs of separators yield no empty pieces: "1,,2" split at "," gives "1" and "2". A negative
// count means the text is zero-terminated, null separators leave the text in one piece, and null
// text returns 0 with the output emptied.
size_t SplitString(std::vector<std::string>& out, const char* text, const char* separators, int32_t count) {
    out.clear();
    out.reserve(4);
    if (!text) return 0;
    const std::string seps = separators ? separators : "";
    const size_t length = count < 0 ? std::strlen(text) : size_t(count);
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        // The loop runs one step past the last character to emit the final piece. The end is
        // tested first, so text[length] is not read and counted text needs no terminator.
        if (i == length || seps.find(text[i]) != std::string::npos) {
            if (i > start) out.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return out.size();
}

// Reads an optional sign and then digits up to the first other character: "-12ab" gives -12, "abc"
// gives 0.
int32_t ConsoleNumber(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at each digit keeps long input from overflowing the 64-bit value. The cap is one
        // above INT32_MAX so that -2147483648 can still be reached; a positive 2147483648 is
        // lowered to 2147483647 below.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX) value = INT32_MAX;
    return int32_t(value);
}

}  // namespace mrv
