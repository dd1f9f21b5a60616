// The client application as the game console's host.
#pragma once

#include "client/dev/console/GameConsoleHost.h"

namespace mrv {

class ClientApp;

// Keeps no copy of application state: each answer is taken from m_app when asked, so a later call
// can differ and a pointer should not be kept between commands.
class ClientConsoleHost final : public GameConsoleHost {
public:
    explicit ClientConsoleHost(ClientApp& app) : m_app(app) {}

    int32_t ConsoleMainState() const override;
    bool InDefaultEnvironment() const override;
    int32_t ConsoleClientMode() const override;
    // The bool queries with an output argument share one rule: the output has meaning only when
    // the result is true.
    bool LocalPlayerRights(int32_t& rights) const override;
    bool LocalPlayerPlace(int32_t& level, float& x, float& z, int32_t& size) const override;
    // The pointer results are borrowed, and null where the subsystem behind them does not exist.
    ServerConnection* WorldConnection() override;
    ServerConnection* LobbyConnection() override;
    LoginModule* ConsoleLogin() override;
    ArchiveStore* ConsoleArchives() override;
    DebugOverlays* ConsoleOverlays() override;
    bool DeviceDescription(uint32_t kind, std::string& text) override;
    SettingsTable* DirectLoginTable() override;
    const char* DirectLoginSchema() const override;
    bool HasAccessToken() override;
    bool ConsoleKeyJavaStyle() const override;
    void RepeatDirectLogin() override;
    void SetLobbyFromConsole(const std::string& host, int32_t id) override;
    void SetWorldServer(int32_t id, const std::string& host, uint16_t port, uint16_t securePort) override;
    // Has no success result; both points are written on every call, as default points when no
    // camera answers.
    void ActiveCamera(ConsoleWorldPoint& position, ConsoleWorldPoint& lookAt) override;
    void ToggleDebugCamera() override;
    void ToggleFarDistance() override;
    void ToggleWorldOverlays() override;
    std::shared_ptr<Kv5WorkerThread> ContentWorker() override;
    bool GroundHeightAtPlayer(int32_t& height) override;
    void ClearServerTimedTexts() override;
    FrameTimer* MainFrameStats() override;
    bool ReadVarBit(int32_t id, int32_t& value) override;
    bool ReadVarp(int32_t id, ConsoleVarValue& value) override;

private:
    // Must outlive this host, which neither owns nor checks it.
    ClientApp& m_app;
};

}  // namespace mrv
