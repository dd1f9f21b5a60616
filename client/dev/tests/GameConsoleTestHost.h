// The game console tests' host: every answer is a field the test sets, every change a field
// the test reads; the connections are real ones, unconnected until a test connects them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "client/dev/console/GameConsoleHost.h"
#include "client/protocol/ServerConnection.h"

namespace mrv {
namespace {

// The client as the commands see it: every answer is a field the test sets, every change a
// field the test reads. The threads that read the player's place and the paging preference
// are kept.
struct TestHost : GameConsoleHost {
    int32_t ConsoleMainState() const override { return mainState; }
    bool InDefaultEnvironment() const override { return defaultEnvironment; }
    int32_t ConsoleClientMode() const override { return clientMode; }
    // The rights are written even without a player; only the return value says whether they count.
    bool LocalPlayerRights(int32_t& out) const override {
        out = rights;
        return hasPlayer;
    }
    bool LocalPlayerPlace(int32_t& level, float& x, float& z, int32_t& size) const override {
        // Noted before the early return, so a thread that gets false for an answer is recorded
        // too.
        Asked(placeThreads);
        // Needs both flags, unlike LocalPlayerRights, which looks at hasPlayer alone. On false the
        // four outputs keep the caller's values.
        if (!hasPlayer || !hasEntity) return false;
        level = playerLevel;
        x = playerX;
        z = playerZ;
        size = playerSize;
        return true;
    }
    ServerConnection* WorldConnection() override { return world.get(); }
    ServerConnection* LobbyConnection() override { return lobby.get(); }
    LoginModule* ConsoleLogin() override { return login; }
    ArchiveStore* ConsoleArchives() override { return archives; }
    DebugOverlays* ConsoleOverlays() override { return overlays; }
    bool DeviceDescription(uint32_t kind, std::string& text) override {
        // Once set, the function decides alone: when it returns false, the map is not tried as a
        // fallback.
        if (device) return device(kind, text);
        auto it = descriptions.find(kind);
        if (it == descriptions.end()) return false;
        text = it->second;
        return true;
    }
    SettingsTable* DirectLoginTable() override { return nullptr; }
    const char* DirectLoginSchema() const override { return "org.morvath.test.Console"; }
    bool HasAccessToken() override { return accessToken; }
    bool ConsoleKeyJavaStyle() const override {
        Asked(preferenceThreads);
        return javaStyle;
    }
    // Counted rather than flagged, so a test can tell one call from two. The toggles and the
    // timed-text clears below work the same way.
    void RepeatDirectLogin() override { ++repeats; }
    // A later call overwrites the earlier one, so the fields show the last request only.
    void SetLobbyFromConsole(const std::string& host, int32_t id) override {
        lobbyHost = host;
        lobbyId = id;
    }
    void SetWorldServer(int32_t id, const std::string& host, uint16_t port, uint16_t securePort) override {
        worldId = id;
        worldHost = host;
        worldPort = port;
        worldSecurePort = securePort;
    }
    void ActiveCamera(ConsoleWorldPoint& position, ConsoleWorldPoint& lookAt) override {
        position = cameraPosition;
        lookAt = cameraLookAt;
    }
    void ToggleDebugCamera() override { ++debugCameraToggles; }
    void ToggleFarDistance() override { ++farToggles; }
    void ToggleWorldOverlays() override { ++overlayToggles; }
    std::shared_ptr<Kv5WorkerThread> ContentWorker() override { return contentWorker; }
    // Has the same condition as LocalPlayerPlace, but does not record the calling thread.
    bool GroundHeightAtPlayer(int32_t& height) override {
        if (!hasPlayer || !hasEntity) return false;
        height = groundHeight;
        return true;
    }
    void ClearServerTimedTexts() override { ++timedTextClears; }
    FrameTimer* MainFrameStats() override { return mainFrames; }
    // An id without an entry gives false and leaves value alone, which differs from an entry
    // holding 0: that gives true and writes 0.
    bool ReadVarBit(int32_t id, int32_t& value) override {
        auto it = varbits.find(id);
        if (it == varbits.end()) return false;
        value = it->second;
        return true;
    }
    bool ReadVarp(int32_t id, ConsoleVarValue& value) override {
        auto it = varps.find(id);
        if (it == varps.end()) return false;
        value = it->second;
        return true;
    }

    // Const because const overrides call it, which is why the sets and their mutex are mutable.
    // Repeated calls from one thread leave a single id.
    void Asked(std::set<std::thread::id>& threads) const {
        std::lock_guard<std::mutex> lock(askedMutex);
        threads.insert(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // asking.
    std::set<std::thread::id> PlaceThreads() const {
        std::lock_guard<std::mutex> lock(askedMutex);
        return placeThreads;
    }
    std::set<std::thread::id> PreferenceThreads() const {
        std::lock_guard<std::mutex> lock(askedMutex);
        return preferenceThreads;
    }

    int32_t mainState = 10;
    // Not owned, like the other raw pointers in this struct. Whoever sets one must keep its target
    // alive for as long as the console may ask for it.
    LoginModule* login = nullptr;
    bool defaultEnvironment = false;
    int32_t clientMode = 5;
    bool hasPlayer = false;
    int32_t rights = 0;
    bool hasEntity = false;
    int32_t playerLevel = 0, playerSize = 1;
    float playerX = 0, playerZ = 0;
    // Two separate objects, so a test can connect one and leave the other unconnected. The
    // accessors hand out plain pointers that are good only while these hold the connection.
    std::shared_ptr<ServerConnection> world = std::make_shared<ServerConnection>();
    std::shared_ptr<ServerConnection> lobby = std::make_shared<ServerConnection>();
    std::map<uint32_t, std::string> descriptions;
    // When set, answers in place of the descriptions.
    std::function<bool(uint32_t, std::string&)> device;
    DebugOverlays* overlays = nullptr;
    ArchiveStore* archives = nullptr;
    bool accessToken = false;
    bool javaStyle = false;
    int repeats = 0;
    std::string lobbyHost, worldHost;
    // Starting at -2 lets a test tell an id of 0 or -1 that was passed in from no call at all.
    int32_t lobbyId = -2, worldId = -2;
    uint16_t worldPort = 0, worldSecurePort = 0;
    ConsoleWorldPoint cameraPosition, cameraLookAt;
    int debugCameraToggles = 0, farToggles = 0, overlayToggles = 0;
    std::map<int32_t, int32_t> varbits;
    std::shared_ptr<Kv5WorkerThread> contentWorker;
    int32_t groundHeight = 0;
    int timedTextClears = 0;
    FrameTimer* mainFrames = nullptr;
    std::map<int32_t, ConsoleVarValue> varps;
    // Guards only the two thread sets. The answer fields are read without it, so set them before
    // another thread starts asking.
    mutable std::mutex askedMutex;
    mutable std::set<std::thread::id> placeThreads, preferenceThreads;
};

}  // namespace
}  // namespace mrv
