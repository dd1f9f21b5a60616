// Test host of the login module: the main state with the client's setter rule, a real packet
// dispatcher and its connections, the login addresses on the loopback game server's two ports,
// and counts of what the login asked of the client (music stops, menu-bar shows).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/login/LoginHost.h"
#include "client/login/LoginModule.h"
#include "client/protocol/DispatcherHost.h"
#include "client/protocol/PacketDispatcher.h"

namespace mrv::test {

struct LoginAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    uint16_t securePort = 0;
    // 1 selects the second port, as on a fresh address.
    int choice = 1;
    uint16_t Selected() const { return choice == 0 ? port : securePort; }
};

class TestLoginHost : public LoginHost, public IDispatcherHost {
public:
    explicit TestLoginHost(std::string folder) : m_folder(std::move(folder)) {}

    // The dispatcher first, then the login module: the login is told of changes first.
    void Create(AccountTokenClient* tokens = nullptr)
    {
        dispatcher = std::make_unique<PacketDispatcher>(*this);
        login = std::make_unique<LoginModule>(*this, tokens);
    }
    ~TestLoginHost()
    {
        login.reset();
        dispatcher.reset();
    }

    // LoginHost
    int32_t LoginMainState() const override { return state; }
    void SetLoginMainState(int32_t s) override { SetMainState(s); }
    PacketDispatcher* LoginDispatcher() override { return dispatcher.get(); }
    const char* GetSettingsFolder() const override { return m_folder.c_str(); }
    int32_t GetEnvironment() const override { return environment; }
    std::string GetLaunchText(int32_t index) const override
    {
        auto it = texts.find(index);
        return it == texts.end() ? std::string() : it->second;
    }
    bool GetLoginAddress(int32_t kind, std::string& host, uint16_t& port) const override
    {
        const LoginAddress& a = kind == LoginModule::kLobbyKind ? lobby : world;
        host = a.host;
        port = a.Selected();
        return !host.empty();
    }
    void ToggleLoginPort(int32_t kind) override
    {
        LoginAddress& a = kind == LoginModule::kLobbyKind ? lobby : world;
        a.choice = a.choice == 0 ? 1 : 0;
    }
    bool HasWorldFallback() const override { return fallback; }
    bool ReturnToPreviousWorld() override
    {
        if (!previousWorldUsable) return false;
        ++previousWorldReturns;
        return true;
    }
    bool IsAccountCreationBusy() const override { return accountCreationBusy; }
    void StopMusic() override { ++musicStops; }
    void ShowLauncherMenuBar() override { ++menuBarShows; }
    void ConsoleLine(int32_t type, const std::string& text) override { console.emplace_back(type, text); }

    // IDispatcherHost
    int32_t GetMainState() const override { return state; }
    void SetMainState(int32_t s) override
    {
        if (s == state) return;
        const int32_t old = state;
        const uint64_t change = ++m_changes;
        changes.emplace_back(old, s);
        if (login) login->OnMainStateChange(old, s);
        if (dispatcher) dispatcher->OnMainStateChange(old, s);
        if (m_changes == change) state = s;
    }
    int32_t GetLoginStep() const override { return login ? login->GetLoginStep() : 0; }
    int32_t GetLoginProgressState() const override { return 0; }
    bool HasQueuedScriptRequests() const override { return false; }

    // One logic tick as the client runs it: the dispatcher, then the login.
    void Tick()
    {
        dispatcher->Process(true);
        login->Update();
    }

    int32_t state = 10;
    std::vector<std::pair<int32_t, int32_t>> changes;
    int32_t environment = 0;
    std::map<int32_t, std::string> texts;
    LoginAddress world;
    LoginAddress lobby;
    bool fallback = false;
    bool previousWorldUsable = false;
    int previousWorldReturns = 0;
    bool accountCreationBusy = false;
    int musicStops = 0;
    int menuBarShows = 0;
    std::vector<std::pair<int32_t, std::string>> console;
    std::unique_ptr<PacketDispatcher> dispatcher;
    std::unique_ptr<LoginModule> login;

private:
    std::string m_folder;
    uint64_t m_changes = 0;
};

// The "GlobalSettings" file of a settings sub-folder under the test's HOME.
inline std::string GlobalSettingsFile(const std::string& folder)
{
    return std::string(::getenv("HOME")) + "/Morvath/" + folder + "/GlobalSettings.kcache";
}

}  // namespace mrv::test
