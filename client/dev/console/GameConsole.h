// The developer console the client creates: the console base as a client module. It registers
// the commands that fit the main state from one declared command table, decides who may open
// it, prints the client's version the first time it opens, sends lines no local command handles
// (and completion requests) to the game server, and moves the local player between levels with
// the mouse wheel. Printed lines also go to the process log.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/IClientModule.h"
#include "client/dev/console/Console.h"
#include "client/dev/console/GameConsoleHost.h"

namespace mrv {

class ServerConnection;

// The groups of the command table.
enum class ConsoleGroup : uint8_t {
    Game,             // in the lobby, in the world and at a world switch
    GameWithRights,   // as Game, outside the default environment or with rights level 2
    OutsideDefault,   // in every state, outside the default environment
    Everywhere,       // in every state and environment
    Engine,           // in every state and environment, after the game groups
};

class GameConsole final : public Console, public IClientModule {
public:
    static constexpr int32_t kClientBuild = 921;
    static constexpr int32_t kClientSubBuild = 4;
    static constexpr int32_t kLoginScreenState = 10;
    static constexpr int32_t kLobbyState = 20;
    static constexpr int32_t kWorldState = 30;
    static constexpr int32_t kWorldSwitchState = 37;
    // Longer server texts are not sent.
    static constexpr size_t kMaxServerTextBytes = 252;
    static constexpr int32_t kClientPacketConsoleCommand = 86;
    static constexpr int kControlKey = 59;
    static constexpr int kShiftKey = 56;
    static constexpr const char* kPlatformLabel = "VYN-OSX";
    static constexpr const char* kPasswordEntry = "password";

    using Handler = void (GameConsole::*)(const std::vector<std::string>& args);
    // One row of the command table.
    struct CommandRow {
        const char* name;
        ConsoleGroup group;
        // -1: not masked; else the arguments shown before the rest is masked.
        int8_t visibleArgs;
        Handler handler;
        // The help text's line, or null.
        const char* help;
    };
    // The declared command list, one row per command.
    static std::span<const CommandRow> CommandTable();

    // host: the client that owns the console (not owned; may be null for a bare console).
    explicit GameConsole(GameConsoleHost* host, ConsoleSetup setup = {});
    ~GameConsole() override;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // Opens a closed console and closes an open one, unless the client may not open it; the
    // first opening prints the version and the welcome text.
    void Toggle() override;
    bool PagingBrowsesHistory() override;
    bool OnScrollWheel(float x, float y, float delta) override;
    // Once per logic tick on "Main": takes what the input thread's handlers read of the client
    // (the local player's place, the paging preference), sends the wheel's teleports, reports
    // finished password stores, then runs the console's queue.
    void Update() override;

    // Sends "tele level,squareX,squareZ,tileX,tileZ" as a line with the dispatch flag set.
    void Teleport(int32_t level, int32_t tileX, int32_t tileZ);
    // The server hook: the trimmed text as a console command packet on the connected connection.
    void SendServerCommand(const std::string& text, bool dispatch, bool completion);

    // A debug request of the server (a 16-bit code): prints a position or a value, switches the
    // overlays, toggles the console or acts on the content connection; other codes do nothing.
    void HandleServerRequest(int32_t code);

    void RegisterGameCommands();
    void RegisterGameCommands2();
    void RegisterEngineCommands();

    // The bytes of the console command packet after its opcode: length, the two flags, the text
    // in code page 1252 and its 0. Empty when the trimmed text is longer than 252 bytes.
    static std::vector<uint8_t> ConsoleCommandPacket(const std::string& text, bool dispatch, bool completion);
    // The coordinate text of a world point.
    static std::string CoordinateText(const ConsoleWorldPoint& point);
    static const char* WelcomeText(int32_t language);

    GameConsoleHost* Host() const { return m_host; }
    int32_t RegisteredState() const { return m_registeredState; }
    // Waits for the direct-login password stores still running and reports them; for tests.
    void FinishCredentialStores();

private:
    void RegisterGroup(ConsoleGroup group);
    void RegisterRow(const CommandRow& row);
    ServerConnection* ConnectedConnection();
    void ReapCredentialStores(bool cancel);
    // Keeps the direct-login password in the credential store, on a worker.
    void StartCredentialStore(const std::string& password);

    // Game commands.
    void DeleteKv5Caches(const std::vector<std::string>& args);
    void GetCameraPos(const std::vector<std::string>& args);
    void GetClientVarpBit(const std::vector<std::string>& args);
    void GetClientVarp(const std::vector<std::string>& args);
    void ClientDrop(const std::vector<std::string>& args);
    void DebugCamera(const std::vector<std::string>& args);
    void Camera360(const std::vector<std::string>& args);
    void ToggleOverlays(const std::vector<std::string>& args);
    void CopyDeviceToken(const std::vector<std::string>& args);
    void SetLobby(const std::vector<std::string>& args);
    void SetWorld(const std::vector<std::string>& args);
    void Review(const std::vector<std::string>& args);
    void OpenShop(const std::vector<std::string>& args);
    void DisableAutoWorldSelect(const std::vector<std::string>& args);
    void EnableDesktopSso(const std::vector<std::string>& args);
    void DirectLoginGameSso(const std::vector<std::string>& args);
    void DirectLogin(const std::vector<std::string>& args);
    void RepeatDirectLogin(const std::vector<std::string>& args);
    void EnvGetVar(const std::vector<std::string>& args);
    void DirectLoginLobbySso(const std::vector<std::string>& args);
    // Engine commands.
    void Help(const std::vector<std::string>& args);
    void Cls(const std::vector<std::string>& args);
    void DisplayFps(const std::vector<std::string>& args);
    void DisplayFpsFull(const std::vector<std::string>& args);
    void DisplayFpsSmall(const std::vector<std::string>& args);
    void Cpu(const std::vector<std::string>& args);
    void Renderer(const std::vector<std::string>& args);

    void SwitchOverlays(const std::vector<int32_t>& panels, bool graphs, bool hoverExpand);
    // The two sso commands' checks: false (after the warning) when they may not run.
    bool SsoAllowed();

    struct CredentialJob;
    // The local player's place as the last tick found it.
    struct PlayerPlace {
        bool valid = false;
        int32_t level = 0;
        float x = 0.0f, z = 0.0f;
        int32_t size = 0;
    };

    GameConsoleHost* m_host;
    int32_t m_registeredState = 0;
    bool m_versionShown = false;
    std::vector<std::unique_ptr<CredentialJob>> m_credentialJobs;
    // Teleports the wheel asked for on the input thread: level, tile x, tile z.
    std::vector<std::array<int32_t, 3>> m_pendingTeleports;
    // Taken on "Main" for the input thread, which never asks the host: the client frees and
    // replaces the player's records and the preferences there. m_playerPlace is under the lock.
    PlayerPlace m_playerPlace;
    std::atomic<bool> m_pagingBrowsesHistory{false};
};

// Splits text at every one of the separators (count bytes, or up to the 0 when -1), dropping
// empty pieces; returns the number of pieces.
size_t SplitString(std::vector<std::string>& out, const char* text, const char* separators, int32_t count);

// Decimal with an optional sign, stopping at the first other character; 0 when none.
int32_t ConsoleNumber(const std::string& text);

}  // namespace mrv
