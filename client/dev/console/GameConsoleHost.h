// What the game console needs of the client application, which implements it: the main state,
// environment and client mode, the world-login record, the connections and the subsystems the
// game commands reach.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mrv {

class ArchiveStore;
class Kv5WorkerThread;
class DebugOverlays;
class FrameTimer;
class LoginModule;
class ServerConnection;
class SettingsTable;

// A point of the world: level and x, y, z in 1/512 tile units.
struct ConsoleWorldPoint {
    int32_t level = -1;
    double x = 0.0, y = 0.0, z = 0.0;
};

// A variable's value as the console prints it.
struct ConsoleVarValue {
    enum Kind { Int32, Int64, Text, Coordinate, Other };
    Kind kind = Other;
    int64_t number = 0;
    std::string text;
    ConsoleWorldPoint point;
};

class GameConsoleHost {
public:
    virtual ~GameConsoleHost() = default;

    virtual int32_t ConsoleMainState() const = 0;
    virtual bool InDefaultEnvironment() const = 0;
    virtual int32_t ConsoleClientMode() const = 0;
    // False without a world-login record; else its rights level (the world reply's first byte).
    virtual bool LocalPlayerRights(int32_t& rights) const = 0;
    // The local player entity's level, position (1/512 tile units) and size in tiles; false
    // without a world-login record or without an entity. Asked on "Main" only.
    virtual bool LocalPlayerPlace(int32_t& level, float& x, float& z, int32_t& size) const = 0;

    // Null when absent.
    virtual ServerConnection* WorldConnection() = 0;
    virtual ServerConnection* LobbyConnection() = 0;
    virtual LoginModule* ConsoleLogin() = 0;
    virtual ArchiveStore* ConsoleArchives() = 0;
    virtual DebugOverlays* ConsoleOverlays() = 0;
    // The render device's description text of the kind (0 back end .. 3 renderer, 5 the
    // capability list); false when the device gives none.
    virtual bool DeviceDescription(uint32_t kind, std::string& text) = 0;
    // The client's "directlogin" table of the per-user settings store, which the direct login
    // reads; null without one.
    virtual SettingsTable* DirectLoginTable() = 0;
    // The Secret Service schema the direct-login password is kept under.
    virtual const char* DirectLoginSchema() const = 0;
    // The preference "ConsoleKeyJavaStyle" is 1: paging keys browse the history. Asked on
    // "Main" only.
    virtual bool ConsoleKeyJavaStyle() const = 0;
    // Whether the account token client holds an access token.
    virtual bool HasAccessToken() = 0;

    // Repeats the last direct login from the remembered entries.
    virtual void RepeatDirectLogin() = 0;
    virtual void SetLobbyFromConsole(const std::string& host, int32_t id) = 0;
    virtual void SetWorldServer(int32_t id, const std::string& host, uint16_t port, uint16_t securePort) = 0;

    // The world view's active camera: its position and look-at point; level -1 and zeros when
    // there is none.
    virtual void ActiveCamera(ConsoleWorldPoint& position, ConsoleWorldPoint& lookAt) = 0;
    virtual void ToggleDebugCamera() = 0;
    virtual void ToggleFarDistance() = 0;
    virtual void ToggleWorldOverlays() = 0;

    // The content worker; null without one.
    virtual std::shared_ptr<Kv5WorkerThread> ContentWorker() = 0;
    // The ground height at the local player's position on its level; false without a local
    // player entity.
    virtual bool GroundHeightAtPlayer(int32_t& height) = 0;
    // Empties the timed texts the server placed on the screen.
    virtual void ClearServerTimedTexts() = 0;
    // The application's own frame timer (the "Main" thread's); null without one.
    virtual FrameTimer* MainFrameStats() = 0;

    // False without a definition (also while the definitions are not ready).
    virtual bool ReadVarBit(int32_t id, int32_t& value) = 0;
    virtual bool ReadVarp(int32_t id, ConsoleVarValue& value) = 0;
};

}  // namespace mrv
