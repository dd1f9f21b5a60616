// The game console's command table and its handlers: the game commands and the engine commands.
#include <cstdlib>
#include <cstring>

#include "client/content/ArchiveStore.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/dev/overlays/FpsCounterDisplay.h"
#include "core/time/FrameTimer.h"
#include "client/login/LoginModule.h"
#include "client/protocol/ServerConnection.h"
#include "core/system/SystemInfo.h"
#include "storage/SettingsTable.h"

namespace mrv {
namespace {

using G = ConsoleGroup;
using C = GameConsole;

// Shared by the two sso logins and DirectLogin, both when the host has no login module and when
// the module's request returns false.
constexpr const char* kRefused = "A login is running or not allowed now";
constexpr const char* kSsoScreenWarning = "Warning - Command only available on login screen";
constexpr const char* kSsoTokenWarning = "Warning - We do not have OAuth2 credentials, command ignored";
// The column separator of the console's line drawing.
constexpr char kColumn = '\x08';

}  // namespace

// Each row binds a name to a handler, a group and a masking rule, so a new command needs one row
// here and its handler. Two names may share a handler: help and commands both run Help, and only
// the second carries a help line, so the list shows it once. A command that takes a secret must
// set visibleArgs. For directlogin and dl it is 1, which leaves the user name readable and masks
// the password and whatever follows.
std::span<const GameConsole::CommandRow> GameConsole::CommandTable() {
    // Registration, masking, local completion and help all come from these rows; within a group
    // the rows are registered in table order, and help prints the help lines in table order.
    static constexpr CommandRow rows[] = {
        {"help", G::Engine, -1, &C::Help, nullptr},
        {"commands", G::Engine, -1, &C::Help, "commands - This command"},
        {"cls", G::Engine, -1, &C::Cls, "cls - Clear console"},
        {"displayfps", G::Engine, -1, &C::DisplayFps, "displayfps - Toggle FPS and other information"},
        {"displayfpsfull", G::Engine, -1, &C::DisplayFpsFull, nullptr},
        {"displayfpssmall", G::Engine, -1, &C::DisplayFpsSmall, nullptr},
        {"cpu", G::Engine, -1, &C::Cpu, nullptr},
        {"renderer", G::Engine, -1, &C::Renderer, "renderer - Print graphics renderer information"},
        {"deletekv5caches", G::Game, -1, &C::DeleteKv5Caches, nullptr},
        {"getcamerapos", G::Game, -1, &C::GetCameraPos,
         "getcamerapos - Print location and direction of camera for use in bug reports"},
        {"getclientvarpbit", G::GameWithRights, -1, &C::GetClientVarpBit, nullptr},
        {"getclientvarp", G::GameWithRights, -1, &C::GetClientVarp, nullptr},
        {"clientdrop", G::GameWithRights, -1, &C::ClientDrop, nullptr},
        {"debugcamera", G::GameWithRights, -1, &C::DebugCamera, nullptr},
        {"360camera", G::GameWithRights, -1, &C::Camera360, nullptr},
        {"toggleoverlays", G::GameWithRights, -1, &C::ToggleOverlays, nullptr},
        {"copydevicetoken", G::GameWithRights, -1, &C::CopyDeviceToken, nullptr},
        {"setlobby", G::OutsideDefault, -1, &C::SetLobby, nullptr},
        {"setworld", G::OutsideDefault, -1, &C::SetWorld, nullptr},
        {"review", G::OutsideDefault, -1, &C::Review, nullptr},
        {"openshop", G::OutsideDefault, -1, &C::OpenShop, nullptr},
        {"disableautoworldselect", G::OutsideDefault, -1, &C::DisableAutoWorldSelect, nullptr},
        {"enabledesktopsso", G::OutsideDefault, -1, &C::EnableDesktopSso, nullptr},
        {"directlogin-game-sso", G::OutsideDefault, -1, &C::DirectLoginGameSso, nullptr},
        {"directlogin", G::OutsideDefault, 1, &C::DirectLogin, nullptr},
        {"dl", G::OutsideDefault, 1, &C::DirectLogin, nullptr},
        {"redl", G::OutsideDefault, -1, &C::RepeatDirectLogin, nullptr},
        {"env-getvar", G::Everywhere, -1, &C::EnvGetVar, nullptr},
        {"directlogin-lobby-sso", G::Everywhere, -1, &C::DirectLoginLobbySso, nullptr},
    };
    // The span only points at the rows. They have static storage, so it stays valid after the
    // return and callers may keep pointers to rows.
    return rows;
}

// Splits each horizontal coordinate into a 64-tile square, the tile inside that square and the
// offset inside the tile. With 512 units to a tile a square is 32768 units, hence the shift by 15.
// For level 0, x 1643620, z 1672711 and y -240 the text is "0,50,51,10,3 (+100,+7,Y=-240)": x is
// 50 * 32768 + 10 * 512 + 100.
std::string GameConsole::CoordinateText(const ConsoleWorldPoint& point) {
    // The casts drop the fraction first, because the shifts, the mask and the remainder need
    // integers.
    const int32_t x = int32_t(point.x), y = int32_t(point.y), z = int32_t(point.z);
    char text[128];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d (+%d,+%d,Y=%d)", point.level, x >> 15, z >> 15, (x >> 9) & 63,
                  (z >> 9) & 63, x % 512, z % 512, y);
    return text;
}

// Game commands -----------------------------------------------------------------------------------

void GameConsole::DeleteKv5Caches(const std::vector<std::string>&) {
    if (ArchiveStore* store = m_host ? m_host->ConsoleArchives() : nullptr) {
        store->DeleteCaches();
    }
}

void GameConsole::GetCameraPos(const std::vector<std::string>&) {
    // Both points start at level -1 and zeros, so without a host the command still prints two
    // lines, each reading "-1,0,0,0,0 (+0,+0,Y=0)".
    ConsoleWorldPoint position, lookAt;
    if (m_host) m_host->ActiveCamera(position, lookAt);
    Printf(Result, "Pos: %s", CoordinateText(position).c_str());
    Printf(Result, "Look: %s", CoordinateText(lookAt).c_str());
}

void GameConsole::GetClientVarpBit(const std::vector<std::string>& args) {
    if (args.empty() || !m_host) return;
    // ConsoleNumber does not reject text: "12x" reads id 12, and a word without digits reads id 0.
    const int32_t id = ConsoleNumber(args[0]);
    int32_t value = 0;
    if (!m_host->ReadVarBit(id, value)) {
        Printf(Warning, "Unknown %s %d", "varpbit", id);
        return;
    }
    Printf(Result, "varpbit[%d] = %d", id, value);
}

// Works as GetClientVarpBit does, but the value carries a kind that decides how it is printed.
void GameConsole::GetClientVarp(const std::vector<std::string>& args) {
    if (args.empty() || !m_host) return;
    const int32_t id = ConsoleNumber(args[0]);
    ConsoleVarValue value;
    if (!m_host->ReadVarp(id, value)) {
        Printf(Warning, "Unknown %s %d", "varp", id);
        return;
    }
    std::string text;
    // Both integer kinds share the 64-bit number field. Text is quoted, so an empty string shows
    // as "" and stays distinct from "Undefined", which stands for a value that was found but has
    // none of the printable kinds.
    switch (value.kind) {
    case ConsoleVarValue::Int32:
    case ConsoleVarValue::Int64: text = std::to_string(value.number); break;
    case ConsoleVarValue::Text: text = "\"" + value.text + "\""; break;
    case ConsoleVarValue::Coordinate: text = CoordinateText(value.point); break;
    default: text = "Undefined"; break;
    }
    Printf(Result, "varp[%d] = %s", id, text.c_str());
}

void GameConsole::ClientDrop(const std::vector<std::string>&) {
    // The socket goes to the spare slot unclosed: the client loses its link as on a network drop.
    if (ServerConnection* connection = ConnectedConnection()) {
        connection->RetireSocket();
    }
}

void GameConsole::DebugCamera(const std::vector<std::string>&) {
    if (m_host) m_host->ToggleDebugCamera();
}

void GameConsole::Camera360(const std::vector<std::string>&) {
    if (m_host) m_host->ToggleFarDistance();
}

void GameConsole::ToggleOverlays(const std::vector<std::string>&) {
    if (m_host) m_host->ToggleWorldOverlays();
}

void GameConsole::CopyDeviceToken(const std::vector<std::string>&) {
    // The client keeps no device token: saying it was copied would be untrue.
    Printf(Warning, "No device token to copy");
}

void GameConsole::SetLobby(const std::vector<std::string>& args) {
    // Outside the login screen the command returns without a message, before its arguments are
    // looked at.
    if (!m_host || m_host->ConsoleMainState() != kLoginScreenState) return;
    // -1 marks a missing id, so an explicit -1 also gets the usage text. The size test comes
    // first, which keeps args[0] and args[1] from being read when they are absent.
    const int32_t id = args.size() >= 2 ? ConsoleNumber(args[0]) : -1;
    if (args.size() < 2 || id == -1 || args[1].empty()) {
        Printf(Warning, "Usage: setlobby <id> <server> (eg: setlobby 25 node25.example)");
        return;
    }
    const std::string& server = args[1];
    // These entries are kept in the table that the direct login reads. The id is stored as decimal
    // text, so 25 becomes the two bytes "25" with no terminator. Without a table the lobby is
    // still set below, only not remembered here.
    if (SettingsTable* table = m_host->DirectLoginTable()) {
        const std::string idText = std::to_string(id);
        table->SetBytes("lobbyID", idText.data(), idText.size());
        table->SetBytes("host", server.data(), server.size());
    }
    // The server name is the host name.
    m_host->SetLobbyFromConsole(server, id);
    Printf(Result, "Client configured to connect to Lobby node %d on %s", id, server.c_str());
}

void GameConsole::SetWorld(const std::vector<std::string>& args) {
    if (!m_host) return;
    const int32_t state = m_host->ConsoleMainState();
    // The world may be chosen from the lobby as well as from the login screen; in other states the
    // command is silently ignored.
    if (state != kLoginScreenState && state != kLobbyState) return;
    const int32_t id = args.size() >= 2 ? ConsoleNumber(args[0]) : -1;
    if (args.size() < 2 || id == -1 || args[1].empty()) {
        Printf(Warning, "Usage: setworld <id> <server> (eg: setworld 72 node72.example)");
        return;
    }
    // The default environment uses one fixed pair of ports for every world. Elsewhere both ports
    // are derived from the id: world 72 gets 40072 and, as its secure port, 50072.
    const bool live = m_host->InDefaultEnvironment();
    const uint16_t port = live ? uint16_t(43594) : uint16_t(40000 + id);
    const uint16_t securePort = live ? uint16_t(443) : uint16_t(50000 + id);
    m_host->SetWorldServer(id, args[1], port, securePort);
    Printf(Result, "Client configured to connect to World node %d on %s", id, args[1].c_str());
}

void GameConsole::Review(const std::vector<std::string>&) {}

void GameConsole::OpenShop(const std::vector<std::string>& args) {
    if (args.empty()) {
        Printf(Warning, "Usage: openshop <id> (eg: openshop 1)");
        return;
    }
    (void)ConsoleNumber(args[0]);
}

void GameConsole::DisableAutoWorldSelect(const std::vector<std::string>&) {
    if (!m_host || m_host->ConsoleMainState() != kLoginScreenState) return;
    if (LoginModule* login = m_host->ConsoleLogin()) login->SetAutoWorldSelectOff();
    Printf(Result, "Auto world select disabled");
}

void GameConsole::EnableDesktopSso(const std::vector<std::string>&) {
    if (!m_host || m_host->ConsoleMainState() != kLoginScreenState) return;
    if (LoginModule* login = m_host->ConsoleLogin()) login->EnableDesktopSignIn();
    Printf(Result, "Enabled OTL on Desktop");
}

// Checks the screen first and the access token second, and prints the warning of the first check
// that fails. A true result also guarantees that m_host is set. Both sso commands use m_host right
// after this call without testing it, so the null test has to stay here.
bool GameConsole::SsoAllowed() {
    if (!m_host || m_host->ConsoleMainState() != kLoginScreenState) {
        Printf(Warning, "%s", kSsoScreenWarning);
        return false;
    }
    if (!m_host->HasAccessToken()) {
        Printf(Warning, "%s", kSsoTokenWarning);
        return false;
    }
    return true;
}

void GameConsole::DirectLoginGameSso(const std::vector<std::string>&) {
    if (!SsoAllowed()) return;
    LoginModule* login = m_host->ConsoleLogin();
    if (login && login->RequestWorldLoginOAuth()) {
        Printf(Result, "Attempting to login to world using OAuth2 credentials");
    } else {
        Printf(Warning, "%s", kRefused);
    }
}

// This row is registered in every state and environment, so SsoAllowed is what limits the command
// to the login screen.
void GameConsole::DirectLoginLobbySso(const std::vector<std::string>&) {
    if (!SsoAllowed()) return;
    LoginModule* login = m_host->ConsoleLogin();
    if (login && login->RequestLobbyLogin("", 0)) {
        Printf(Result, "Attempting to login to lobby");
    } else {
        Printf(Warning, "%s", kRefused);
    }
}

// Takes the user name, the password and an optional third argument that is handed to the login as
// it is. With fewer than two arguments nothing happens and nothing is printed. The name and the
// password are stored before the login is tried, so a refused attempt still replaces what was
// remembered.
void GameConsole::DirectLogin(const std::vector<std::string>& args) {
    if (args.size() < 2 || !m_host) return;
    const std::string& user = args[0];
    if (SettingsTable* table = m_host->DirectLoginTable()) {
        table->SetBytes("username", user.data(), user.size());
        // An older installation's readable copy goes: the credential store keeps the new one.
        table->Erase(kPasswordEntry);
    }
    // The store runs on a worker, and Update reports its outcome later; the login below does not
    // wait for it.
    StartCredentialStore(args[1]);
    LoginModule* login = m_host->ConsoleLogin();
    const std::string extra = args.size() >= 3 ? args[2] : std::string();
    if (login && login->LoginWithPassword(user, args[1], extra, 1)) {
        Printf(Result, "Attempting direct login as: %s", user.c_str());
    } else {
        Printf(Warning, "%s", kRefused);
    }
}

void GameConsole::RepeatDirectLogin(const std::vector<std::string>&) {
    if (m_host) m_host->RepeatDirectLogin();
}

void GameConsole::EnvGetVar(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        Printf(Warning, "Usage: env-getvar <key> (eg: 'env-getvar PATH' )");
        return;
    }
    const char* value = std::getenv(args[0].c_str());
    // An unset variable and one set to the empty string give the same error.
    if (value == nullptr || *value == '\0') {
        Printf(Error, "Unable to get process environment variable");
        return;
    }
    // The value is copied because getenv returns a pointer into the process environment; masking
    // must change only the printed text.
    std::string shown = value;
    // For these two names each character is replaced by an asterisk, so the line shows that the
    // variable is set without showing its value. The comparison is exact, and another variable
    // that holds a secret has to be added here.
    if (args[0] == "MV_ACCESS_TOKEN" || args[0] == "MV_REFRESH_TOKEN") {
        shown.assign(shown.size(), '*');
    }
    Printf(Result, "'%s' is mapped to '%s'", args[0].c_str(), shown.c_str());
}

// Server debug requests ---------------------------------------------------------------------------

void GameConsole::HandleServerRequest(int32_t code) {
    // Without a host no code has an effect, not even 15, which needs only the console itself.
    if (!m_host) return;
    switch (code) {
    case 1: {
        int32_t level = 0, size = 0;
        float x = 0, z = 0;
        // Dividing by 512 gives the tile counted over the whole world, not within a square as in
        // CoordinateText: x 1643620 prints as 3210, which is 50 * 64 + 10.
        if (m_host->LocalPlayerPlace(level, x, z, size)) Printf(Result, "%d %d", int32_t(x / 512.0f), int32_t(z / 512.0f));
        break;
    }
    case 6:
        // The shared pointer keeps the worker alive for the length of the call. The message goes
        // out only while the connection is running; code 25 closes the socket whatever the state.
        if (auto worker = m_host->ContentWorker(); worker && worker->State() == Kv5ConnectionState::Running) {
            worker->SendMessage07();
        }
        break;
    case 7: m_host->ClearServerTimedTexts(); break;
    case 9: {
        int32_t height = 0;
        if (m_host->GroundHeightAtPlayer(height)) Printf(Result, "%d", height);
        break;
    }
    case 13:
    case 20:
        // Sets the switch instead of flipping it: 13 turns the overlays on and 20 turns them off,
        // so a repeated request changes nothing.
        if (DebugOverlays* overlays = m_host->ConsoleOverlays()) overlays->m_enabled = code == 13;
        break;
    case 15: Toggle(); break;
    case 19:
        if (FrameTimer* timer = m_host->MainFrameStats()) Printf(Result, "%d", int32_t(timer->fps));
        break;
    case 25:
        if (auto worker = m_host->ContentWorker()) worker->CloseSocket();
        break;
    default: break;
    }
}

// Engine commands ---------------------------------------------------------------------------------

void GameConsole::Help(const std::vector<std::string>&) {
    // Reads the table and not the registered commands, so getcamerapos is listed on the login
    // screen too, where its group is not registered.
    for (const CommandRow& row : CommandTable()) {
        if (row.help) Printf(Result, "%s", row.help);
    }
}

void GameConsole::Cls(const std::vector<std::string>&) { ClearOutput(); }

// Chooses the panels to show and then flips the master switch. The displayfps commands share that
// switch: after displayfps has turned the overlays on, displayfpssmall turns them off, and the
// next of these commands turns them on again with its own panels.
void GameConsole::SwitchOverlays(const std::vector<int32_t>& panels, bool graphs, bool hoverExpand) {
    DebugOverlays* overlays = m_host ? m_host->ConsoleOverlays() : nullptr;
    if (!overlays) return;
    for (const auto& display : overlays->Displays()) {
        if (!display) continue;
        // Each display is hidden before the list is searched, so panels left from an earlier
        // command do not stay visible.
        display->m_visible = false;
        for (int32_t id : panels) {
            if (display->m_id == id) display->m_visible = true;
        }
    }
    // This flag is static and so applies to all displays at once, unlike the visibility set above.
    DebugDisplay::s_showGraphs = graphs;
    overlays->m_hoverExpand = hoverExpand;
    overlays->m_enabled = !overlays->m_enabled;
}

void GameConsole::DisplayFps(const std::vector<std::string>&) { SwitchOverlays({1, 8, 10, 19}, true, false); }

// Shows the same panels and graphs as displayfps and differs only in the hover flag.
void GameConsole::DisplayFpsFull(const std::vector<std::string>&) { SwitchOverlays({1, 8, 10, 19}, true, true); }

void GameConsole::DisplayFpsSmall(const std::vector<std::string>&) { SwitchOverlays({1}, false, false); }

void GameConsole::Cpu(const std::vector<std::string>&) {
    // Stands in when no system information has been collected, so the six lines are still printed,
    // with default values. It is a named local because info may refer to it until the end of the
    // function.
    const SystemInfo empty;
    const SystemInfo& info = g_systemInfo ? *g_systemInfo : empty;
    Printf(Result, "CPU BrandName: %s", info.cpuBrandName.c_str());
    Printf(Result, "CPU VendorName: %s", info.cpuVendorName.c_str());
    // The casts make each number match %i, since a printf-style call does not convert its
    // arguments.
    Printf(Result, "CPU Signature: %i", int32_t(info.cpuSignature));
    Printf(Result, "PhysicalProcessors Count: %i", int32_t(info.physicalProcessors));
    Printf(Result, "LogicalProcessors Count: %i", int32_t(info.logicalProcessors));
    Printf(Result, "Physical MemorySize: %i", int32_t(info.physicalMemoryMb));
}

// Prints up to four description lines, then lays the capability names out in rows of four cells
// separated by kColumn.
void GameConsole::Renderer(const std::vector<std::string>&) {
    if (!m_host) return;
    static const char* const kLabels[4] = {"Backend: %s", "Name: %s", "Vendor: %s", "Renderer: %s"};
    std::string text;
    for (uint32_t kind = 0; kind < 4; ++kind) {
        // The label is itself the format string, so each one must hold exactly one %s. A kind the
        // device does not describe is left out.
        if (m_host->DeviceDescription(kind, text)) Printf(Result, kLabels[kind], text.c_str());
    }
    if (!m_host->DeviceDescription(5, text) || text.empty()) return;
    std::vector<std::string> names;
    // Dropping empty pieces means that repeated spaces in the list do not produce blank cells.
    SplitString(names, text.c_str(), " ", -1);
    std::string line = "Capabilities:";
    // Starts at 1 because "Capabilities:" fills the first cell, which leaves room for three names
    // in the first row.
    int32_t columns = 1;
    for (const std::string& name : names) {
        // A full row is printed only when another name arrives. With five names the first row
        // holds the heading and three names, and the other two begin the second row.
        if (columns == 4) {
            Printf(Result, "%s", line.c_str());
            line.clear();
            columns = 0;
        }
        // The separator goes between cells, so the first name of a new row gets none.
        if (columns > 0) line += kColumn;
        line += name;
        ++columns;
    }
    // The last row came out exactly full, as with three or seven names, and needs no padding.
    if (columns == 4) {
        Printf(Result, "%s", line.c_str());
        return;
    }
    if (columns == 0) return;
    // Fills the row with blank cells so that it has four like the others: with five names the last
    // row holds two, and two separators with a space each are added.
    for (; columns < 4; ++columns) line += std::string(1, kColumn) + " ";
    Printf(Result, "%s", line.c_str());
}

}  // namespace mrv
