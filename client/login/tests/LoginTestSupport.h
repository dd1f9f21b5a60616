// Test host of the login module: the main state with the client's setter rule, a real packet
// dispatcher and its connections, the login addresses on the loopback game server's two ports,
// and counts of what the login asked of the client (music stops, menu-bar shows).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/login/LoginHost.h"
#include "client/login/LoginModule.h"
#include "client/protocol/DispatcherHost.h"
#include "client/protocol/PacketDispatcher.h"
#include "core/container/Packet.h"
#include "core/crypto/PublicKeyFile.h"

namespace mrv::test {

// Stands in for the client around a real LoginModule and PacketDispatcher, so tests can drive
// both. The host answers their questions from public fields that a test sets beforehand, and
// records what they ask for in counters, lists and maps that the test reads afterwards. Create
// must come before Tick, which uses both objects without a null check. Tick runs the dispatcher
// and then the login, while a main state change reaches the login first and the dispatcher second.
struct LoginAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    uint16_t securePort = 0;
    // 1 selects the second port, as on a fresh address.
    int choice = 1;
    // Any choice other than 0 gives the second port: with port 5000, securePort 5001 and the
    // default choice, the result is 5001.
    uint16_t Selected() const { return choice == 0 ? port : securePort; }
};

// Archives whose indexes become ready after a number of requests each; CRCs as given.
class TestLoginArchives final : public LoginArchives {
public:
    bool masterIndex = true;
    std::map<uint32_t, uint32_t> crcs;
    // Requests an archive needs before its index is ready (absent: ready at once).
    std::map<uint32_t, int> delays;
    // The readiness checks read this map with operator[], which inserts a zero count, so an entry
    // alone does not prove that a request was made; look at its value.
    std::map<uint32_t, int> requests;

    bool HasMasterIndex() override { return masterIndex; }
    bool IsIndexReady(uint32_t a) override
    {
        auto it = delays.find(a);
        // With a delay of 2, the index is not ready after one request and is ready after the
        // second. The count only grows, so a ready index stays ready unless the test edits the
        // maps.
        return it == delays.end() || requests[a] >= it->second;
    }
    // An index that needs no request also counts as requested, although its count stays 0.
    bool IsIndexRequested(uint32_t a) override { return requests[a] > 0 || IsIndexReady(a); }
    void RequestIndex(uint32_t a) override { ++requests[a]; }
    uint32_t IndexCrc(uint32_t a) override
    {
        auto it = crcs.find(a);
        return it == crcs.end() ? 0 : it->second;
    }
    std::map<uint32_t, std::string> names;
    std::string ArchiveName(uint32_t a) override
    {
        auto it = names.find(a);
        return it == names.end() ? std::string() : it->second;
    }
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
        // Both objects are released here because m_folder is declared after them and would
        // otherwise be destroyed first, so a late GetSettingsFolder call would read a dead string.
        // reset() also clears the pointer before deleting, so a state change made during teardown
        // skips the object that is going away.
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
        // Any kind other than kLobbyKind selects the world address, here and in ToggleLoginPort.
        const LoginAddress& a = kind == LoginModule::kLobbyKind ? lobby : world;
        host = a.host;
        port = a.Selected();
        // An empty host means there is no address; host and port have been overwritten by then, so
        // callers must go by the result.
        return !host.empty();
    }
    void ToggleLoginPort(int32_t kind) override
    {
        LoginAddress& a = kind == LoginModule::kLobbyKind ? lobby : world;
        // Two toggles lead back to the same port: 1 becomes 0, then 1 again.
        a.choice = a.choice == 0 ? 1 : 0;
    }
    bool HasWorldFallback() const override { return fallback; }
    bool ReturnToPreviousWorld() override
    {
        // A refused return is not counted, so previousWorldReturns holds successful returns only.
        if (!previousWorldUsable) return false;
        ++previousWorldReturns;
        return true;
    }
    bool IsAccountCreationBusy() const override { return accountCreationBusy; }
    void StopMusic() override { ++musicStops; }
    void ShowLauncherMenuBar() override { ++menuBarShows; }
    void ConsoleLine(int32_t type, const std::string& text) override { console.emplace_back(type, text); }
    int32_t GetLaunchInt(int32_t index) const override
    {
        auto it = ints.find(index);
        return it == ints.end() ? 0 : it->second;
    }
    bool GetLaunchFlag(int32_t index) const override { return flags.count(index) != 0; }
    const RsaPublicKey* GetLoginKey() const override { return &key; }
    LoginArchives* GetLoginArchives() override { return withArchives ? &archives : nullptr; }
    void GetLoginClientInfo(LoginClientInfo& out) override { out = info; }
    void SetPreferencesSent() override { preferencesSent = true; }
    bool OpenLoginUrl(const std::string& url) override
    {
        // Recorded before the opener decides, so the list also holds addresses that failed to
        // open.
        openedUrls.push_back(url);
        if (openUrl) return openUrl(url);
        return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    }
    int64_t MonotonicMs() const override { return monotonicMs; }
    std::string GetAccountClientSecret() const override { return clientSecret; }
    std::string GetSocialAuthPrefix() const override { return socialAuthPrefix; }
    // The host keeps ownership of the ticket; the pointer is null until a test sets one, and
    // replacing the ticket invalidates pointers handed out earlier.
    SocialPlatform GetSocialPlatform() const override { return SocialPlatform{480, ticket.get()}; }
    uint64_t LoginTickCount() const override { return ticks; }
    void ClearLoginVariables() override
    {
        ++variableClears;
        variables.clear();
    }
    // Test variables: ids below 1000 hold a 32-bit value, others are unknown.
    bool ReadLoginVariable(int32_t id, PacketT& block) override
    {
        // Checked before the read, so an unknown id consumes nothing from the block: 999 is read,
        // 1000 is refused.
        if (id >= 1000) return false;
        const int32_t value = block.ReadI32();
        // A block too short for the value leaves the variables as they were.
        if (block.Failed()) return false;
        variables[id] = value;
        return true;
    }
    bool GetContentFlag() const override { return contentFlag; }
    void SetContentFlag(bool flag) override
    {
        contentFlag = flag;
        ++contentFlagSets;
    }
    void SetLaunchText(int32_t index, const std::string& text) override { texts[index] = text; }
    void ReadLocalPlayerStart(PacketT& block) override
    {
        playerBlocks.emplace_back(block.Data(), block.Data() + block.Size());
    }
    void ApplyLoginRecords(int32_t kind, std::shared_ptr<LoginReplyRecord> r,
                           std::shared_ptr<LoginFlagsRecord> f) override
    {
        appliedKinds.push_back(kind);
        // Only the latest pair is kept, and a null record replaces an earlier one; appliedKinds
        // keeps the whole sequence of kinds.
        reply = std::move(r);
        loginFlags = std::move(f);
    }
    void ResetOptionMenuTable() override { ++optionMenuResets; }
    void HideLauncherMenuBar() override { ++menuBarHides; }
    void SetDefaultWorld(const LoginDefaultWorld& world) override { defaultWorld = world; }
    void RestoreDefaultWorld() override
    {
        // A node id of -1 means no default world: the current world then stays, but the restore is
        // still counted below.
        if (defaultWorld.nodeId != -1) currentWorldNode = defaultWorld.nodeId;
        ++restores;
    }
    void UseLaunchWorldAsDefault() override { defaultWorld = launchWorld; }
    bool CurrentWorldIsLaunchWorld() const override { return currentWorldNode == launchWorld.nodeId; }
    int32_t DefaultWorldNodeId() const override { return defaultWorld.nodeId; }

    // IDispatcherHost
    int32_t GetMainState() const override { return state; }
    void SetMainState(int32_t s) override
    {
        // The state is assigned only at the end, so a nested request for the old state, made by a
        // listener during a change, is dropped here and the outer change goes through.
        if (s == state) return;
        const int32_t old = state;
        // Numbers this change so that the last line can tell whether a listener started another
        // one. Going from 10 to 20 is change 1; if the login then asks for 30, change 2 runs in
        // full and sets 30. Back in change 1 the dispatcher is still told of 10 to 20, but the
        // counter is now 2, so 30 stands.
        const uint64_t change = ++m_changes;
        // Logged before the listeners run, so the outer change precedes a nested one: (10, 20),
        // then (10, 30).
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
        // Raised first, so the dispatcher and the login both see the new count during this tick.
        ++ticks;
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
    std::map<int32_t, int32_t> ints;
    std::set<int32_t> flags;
    RsaPublicKey key;
    std::string clientSecret;
    std::string socialAuthPrefix;
    std::unique_ptr<SessionTicketRecord> ticket;
    bool withArchives = true;
    TestLoginArchives archives;
    LoginClientInfo info;
    bool preferencesSent = false;
    std::vector<std::string> openedUrls;
    // The browser opener; unset, an http:// or https:// address counts as opened.
    std::function<bool(const std::string&)> openUrl;
    // Does not advance with Tick; a test that needs time to pass must raise it itself.
    int64_t monotonicMs = 1000;
    uint64_t ticks = 0;
    int variableClears = 0;
    std::map<int32_t, int32_t> variables;
    bool contentFlag = false;
    int contentFlagSets = 0;
    std::vector<std::vector<uint8_t>> playerBlocks;
    std::vector<int32_t> appliedKinds;
    std::shared_ptr<LoginReplyRecord> reply;
    std::shared_ptr<LoginFlagsRecord> loginFlags;
    int optionMenuResets = 0;
    int menuBarHides = 0;
    LoginDefaultWorld defaultWorld;
    LoginDefaultWorld launchWorld;
    int32_t currentWorldNode = -1;
    int restores = 0;
    std::unique_ptr<PacketDispatcher> dispatcher;
    std::unique_ptr<LoginModule> login;

private:
    std::string m_folder;
    uint64_t m_changes = 0;
};

// The "GlobalSettings" file of a settings sub-folder under the test's HOME.
inline std::string GlobalSettingsFile(const std::string& folder)
{
    // HOME must be set, since a std::string cannot be built from the null pointer that getenv
    // returns otherwise.
    return std::string(::getenv("HOME")) + "/Morvath/" + folder + "/GlobalSettings.kcache";
}

}  // namespace mrv::test
