// The social instruction tests' fixture: the instruction fixture's client application with its
// subsystems made, its world (or lobby) connection ciphered to the loopback game server, which
// sends the social and group packets the test scripts and logs the client's. The application's
// own face serves the instructions; a test may put its own code table, phrase list, channel
// definitions, login records and clock in its place.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ClientScriptClient.h"
#include "client/app/MainState.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/login/LoginRecords.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/SocialScriptHost.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/handlers/HandlerContext.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupRecordList.h"
#include "core/config/ProductTables.h"
#include "core/log/Logger.h"
#include "core/system/Args.h"

namespace mrv {

struct CharacterClient;
struct SocialAccessTag {};

// Sets the application's login records and local player state as a login would.
template <>
class ClientAppTestAccessT<SocialAccessTag> {
public:
    static std::shared_ptr<LoginReplyRecord>& Reply(ClientApp& app) { return app.m_LoginReply; }
    static std::shared_ptr<LoginFlagsRecord>& Flags(ClientApp& app) { return app.m_LoginFlags; }
    static std::unique_ptr<LocalPlayerState>& Local(ClientApp& app) { return app.m_LocalPlayerState; }
    static CharacterClient* Characters(ClientApp& app) { return app.m_CharacterClient.get(); }
    // The group record tables, made at start-up after the subsystems, for the table packets.
    static GroupRecordList* GiveGroupRecords(ClientApp& app)
    {
        app.m_GroupRecordList = std::make_unique<GroupRecordList>();
        if (app.m_HandlerContext) app.m_HandlerContext->groupRecords = app.m_GroupRecordList.get();
        return app.m_GroupRecordList.get();
    }
};
using SocialAccess = ClientAppTestAccessT<SocialAccessTag>;

namespace test {

// The application's face with the parts a test replaces.
class SocialTestHost final : public SocialScriptHost {
public:
    ChatHistory* Chat() override { return inner->Chat(); }
    SocialLists* Lists() override { return inner->Lists(); }
    GroupSlots* Snapshots() override { return inner->Snapshots(); }
    GroupRecordList* Records() override { return inner->Records(); }
    HuffmanCodec* ChatCodec() override { return codec != nullptr ? codec : inner->ChatCodec(); }
    std::shared_ptr<PhraseType> FindPhrase(int32_t id) override
    {
        return phrases ? phrases(id) : inner->FindPhrase(id);
    }
    GroupChannelDefinitions* ChannelDefinitions() override
    {
        return definitions != nullptr ? definitions : inner->ChannelDefinitions();
    }
    const LoginFlagsRecord* LoginFlags() override { return inner->LoginFlags(); }
    void ConsoleLine(int32_t type, const std::string& text) override
    {
        if (recordConsole) {
            consoleLines.emplace_back(type, text);
        } else {
            inner->ConsoleLine(type, text);
        }
    }
    void SetConsoleInput(const std::string& text) override
    {
        if (recordConsole) {
            consoleInput = text;
        } else {
            inner->SetConsoleInput(text);
        }
    }
    void JoinChannel(const std::string& name) override { inner->JoinChannel(name); }
    void KickFromChannel(const std::string& name) override { inner->KickFromChannel(name); }
    void LeaveChannel() override { inner->LeaveChannel(); }
    void SendEntryText(int32_t index) override { inner->SendEntryText(index); }
    void SendEntryChoice(int32_t index, bool flag) override { inner->SendEntryChoice(index, flag); }
    void SendListEntryText(bool first, int32_t index) override { inner->SendListEntryText(first, index); }
    void SocialListsChanged() override { inner->SocialListsChanged(); }
    std::optional<std::string> TitledPlayerName() override { return inner->TitledPlayerName(); }

    SocialScriptHost* inner = nullptr;
    HuffmanCodec* codec = nullptr;
    std::function<std::shared_ptr<PhraseType>(int32_t)> phrases;
    GroupChannelDefinitions* definitions = nullptr;
    // A console that records what reaches it.
    bool recordConsole = false;
    std::vector<std::pair<int32_t, std::string>> consoleLines;
    std::optional<std::string> consoleInput;
};

class SocialRun : public InstructionRun {
public:
    SocialRun()
    {
        Args args;
        for (const char* item : {"/opt/morvath/morvath", "5", "0"}) args.Append(item);
        app->GetLaunchParameters().Parse(args);
        EXPECT_NE(app->CreateServerSelection(), nullptr);
        app->CreateSubsystems();
        appClient = MakeClientScriptClient(*app);
        host.inner = appClient->Social();
    }
    ~SocialRun() override
    {
        if (m_world) m_world->Close();
        if (m_lobby) m_lobby->Close();
    }

    SocialScriptHost* Social() override { return &host; }
    std::shared_ptr<ServerConnection> TextConnection() override { return appClient->TextConnection(); }
    PacketDispatcher* Dispatcher() override { return appClient->Dispatcher(); }
    int32_t CurrentMainState() override { return appClient->CurrentMainState(); }
    const LanguageRecord* Language() override { return appClient->Language(); }
    const LoginReplyRecord* LoginRecord() override { return appClient->LoginRecord(); }
    GroupMemberLists* GroupChannels() override { return appClient->GroupChannels(); }
    NameList* ChatChannel() override { return appClient->ChatChannel(); }
    int64_t MonotonicMs() override { return clock ? clock() : appClient->MonotonicMs(); }

    // Starts the server with the world script (after its seed line) and connects the world
    // connection ciphered; the main state becomes the world's.
    bool ConnectWorld(const std::string& script = "", const std::string& lobbyScript = "")
    {
        if (!server.Start("seed 1 2 3 4\n" + script, lobbyScript)) return false;
        app->SetMainState(MainState::InWorld);
        m_world = app->GetPacketDispatcher()->World();
        return Connect(*m_world, server.WorldPort(), "world");
    }
    // The lobby connection to the server's lobby listener (its script starts with the seed).
    bool ConnectLobby()
    {
        m_lobby = app->GetPacketDispatcher()->Lobby();
        return Connect(*m_lobby, server.LobbyPort(), "lobby");
    }

    // Reads server packets until done (at most 20 s).
    bool Pump(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            app->GetPacketDispatcher()->Process(true);
            if (done()) return true;
            usleep(500);
        }
        return false;
    }

    // Sends a marker packet after everything queued and waits until the server logged it.
    void Settle(const char* listener = "world")
    {
        std::shared_ptr<ServerConnection>& c = std::string(listener) == "world" ? m_world : m_lobby;
        ASSERT_TRUE(c);
        auto marker = OutgoingPacket::Create(ClientPacketTable[6], ClientPacketTable[6].m_size, c->OutCipher());
        marker->WriteU32(0xC0FFEE00u + ++m_markers);
        c->QueuePacket(marker);
        for (int i = 0; i < 10000 && c->QueuedPackets() > 0; ++i) ASSERT_TRUE(c->FlushSendQueue());
        char line[64];
        std::snprintf(line, sizeof line, "%s recv 6 4 %08X", listener, 0xC0FFEE00u + m_markers);
        ASSERT_TRUE(server.WaitForLine(line, 20000)) << line;
    }

    // The "recv" lines of client packet op since the last Forget: "LEN HEX".
    std::vector<std::string> Received(int op, const char* listener = "world")
    {
        std::vector<std::string> out;
        const std::string prefix = std::string(listener) + " recv " + std::to_string(op) + " ";
        const std::vector<std::string> lines = server.LogLines();
        for (size_t i = m_seen; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i].substr(prefix.size()));
        return out;
    }
    // Every client packet but the markers since the last Forget: "OP LEN HEX".
    std::vector<std::string> Sent(const char* listener = "world")
    {
        std::vector<std::string> out;
        const std::string prefix = std::string(listener) + " recv ";
        const std::vector<std::string> lines = server.LogLines();
        for (size_t i = m_seen; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0 && lines[i].rfind(prefix + "6 ", 0) != 0)
                out.push_back(lines[i].substr(prefix.size()));
        return out;
    }
    void Forget() { m_seen = server.LogLines().size(); }

    void SetLanguage(int32_t id) { app->SetCurrentLanguage(LanguageTable::Get(uint32_t(id))); }
    // The local player's login state with the name (none: no state at all).
    void SetLocalName(const std::optional<std::string>& name)
    {
        auto& local = SocialAccess::Local(*app);
        if (!name) {
            local.reset();
            return;
        }
        if (!local) local = std::make_unique<LocalPlayerState>();
        local->ownName = *name;
    }
    LoginReplyRecord& Reply()
    {
        auto& reply = SocialAccess::Reply(*app);
        if (!reply) reply = std::make_shared<LoginReplyRecord>(nullptr);
        return *reply;
    }
    LoginFlagsRecord& Flags()
    {
        auto& flags = SocialAccess::Flags(*app);
        if (!flags) flags = std::make_shared<LoginFlagsRecord>(nullptr);
        return *flags;
    }

    std::unique_ptr<ScriptClient> appClient;
    SocialTestHost host;
    GameServerProcess server;
    std::function<int64_t()> clock;

private:
    bool Connect(ServerConnection& c, uint16_t port, const char* listener)
    {
        c.Connect("127.0.0.1", port);
        for (int i = 0; i < 20000 && c.IsConnecting(); ++i) usleep(500);
        if (!c.IsConnected()) return false;
        const uint32_t key[4] = {1, 2, 3, 4};
        c.InstallSessionCiphers(key);
        return server.WaitForLine(std::string(listener) + " seed 1 2 3 4", 20000);
    }

    std::shared_ptr<ServerConnection> m_world;
    std::shared_ptr<ServerConnection> m_lobby;
    uint32_t m_markers = 0;
    size_t m_seen = 0;
};

}  // namespace test
}  // namespace mrv
