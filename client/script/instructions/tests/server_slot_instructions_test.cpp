// The slot table as the loopback game server sends it: a started client's world connection
// reads the server's slot packets through the real handlers into the client's own table, and
// assembled scripts, run by the client's own script system and script client, read the slots
// back. The expected values are worked out by hand from the server lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/MainState.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/audio/SoundManager.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/Script.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/state/ServerSlotTable.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {
struct SlotAccessTag {};
}  // namespace

template <>
class ClientAppTestAccessT<SlotAccessTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using Access = ClientAppTestAccessT<SlotAccessTag>;

// Left on the int stack by a run that reached its end.
constexpr int32_t kEnded = 0x5EED;

// The lines the server sends, in order; the last one is what the client waits for.
const char* const kSlotLines =
    "slot 1 6 5 5 0xBEEF 1 0x80000000 7 -2\n"
    "slot 2 0 1 31 12 0 1 2 3\n"
    "slot 0 3 2 0 9 4 4 4 4\n"
    "slot 0 3 empty\n"
    "slot 0 0 2 16 0 100 -100 65536 4096\n"
    "slot 2 7 7 0 65535 -1 0 0 -2147483648\n";

class ServerSlotScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        m_savedHome = home != nullptr ? home : "";
        m_home = testing::MakeTempDir();
        ::setenv("HOME", m_home.c_str(), 1);
        SetMainThread(true);
        SoundManager::DestroyInstance();
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        ASSERT_TRUE(test::StartGame(*app));
        ASSERT_NE(app->GetServerSlotTable(), nullptr);
        ASSERT_NE(Access::Scripts(*app), nullptr);
    }
    void TearDown() override
    {
        if (app) app->Shutdown();
        app.reset();
        SoundManager::DestroyInstance();
        WorkerRegistry::Instance().RunCallbacks();
        ::setenv("HOME", m_savedHome.c_str(), 1);
        testing::RemoveTree(m_home);
    }

    // Connects the client's world connection to a server that sends lines, and reads until
    // done holds (bounded).
    bool Receive(test::GameServerProcess& server, const std::string& lines, const std::function<bool()>& done)
    {
        if (!server.Start("seed 1 2 3 4\n" + lines + "wait 20000\n")) return false;
        app->SetMainState(MainState::InWorld);
        std::shared_ptr<ServerConnection> world = app->GetPacketDispatcher()->World();
        if (!test::ConnectCiphered(*world, server.WorldPort())) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool held = false;
        while (!held && std::chrono::steady_clock::now() < deadline) {
            app->GetPacketDispatcher()->Process(true);
            held = done();
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        world->Close();
        return held;
    }

    // Runs text through the client's script system; the int stack afterwards (bottom first),
    // with ended telling whether the run reached its end.
    std::vector<int32_t> Run(const std::string& text, bool& ended)
    {
        ended = false;
        const std::string bytes = test::Assemble("script \"slots\"\n" + text + "push_int " +
                                                 std::to_string(kEnded) + "\nreturn\n");
        if (bytes.empty()) return {};
        PacketT group = test::GroupOf(bytes);
        auto script = std::make_shared<Script>(1);
        if (Script::Decode(*script, group, nullptr) != ArchiveStatus::Ready) {
            ADD_FAILURE() << "does not decode:\n" << text;
            return {};
        }
        ScriptSystem& system = *Access::Scripts(*app);
        PooledScriptState* state = system.AcquireState(script);
        if (state == nullptr) {
            ADD_FAILURE() << "no free script state";
            return {};
        }
        system.StartRun(script, ScriptSystem::kRunBudget, *state);
        std::vector<int32_t> ints(state->IntCount());
        for (size_t i = ints.size(); i-- > 0;) ints[i] = state->PopInt();
        if (!ints.empty() && ints.back() == kEnded) {
            ended = true;
            ints.pop_back();
        }
        return ints;
    }

    std::unique_ptr<ClientApp> app;

private:
    std::string m_home;
    std::string m_savedHome;
};

TEST_F(ServerSlotScripts, TheSlotsTheServerSentAreWhatTheInstructionsRead)
{
    test::GameServerProcess server;
    const ServerSlotTable& table = *app->GetServerSlotTable();
    ASSERT_TRUE(Receive(server, kSlotLines, [&] { return table.Get(2, 7)->kind == 7; }))
        << "the last slot packet did not arrive";

    struct Case {
        int32_t slot;
        int32_t row;
        std::vector<int32_t> want;  // 530 1730 1161 434 707 672 1301 217 742 296
    } cases[] = {
        // Status 5, small value 5.
        {6, 1, {0, 0, 0, 1, 5, 0xBEEF, 1, int32_t(0x80000000), 7, -2}},
        // Code 31 << 3 | 1 = 0xF9: the client takes the code byte as signed (-7), widens it and
        // shifts the 32 bits right by 3 unsigned: 0xFFFFFFF9 >> 3 = 0x1FFFFFFF.
        {0, 2, {0, 1, 0, 0, 0x1FFFFFFF, 12, 0, 1, 2, 3}},
        // Filled, then emptied.
        {3, 0, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0}},
        // Code 16 << 3 | 2 = 0x82: -126 widened, 0xFFFFFF82 >> 3 = 0x1FFFFFF0.
        {0, 0, {0, 0, 1, 0, 0x1FFFFFF0, 0, 100, -100, 65536, 4096}},
        // Status 7 (none of the four tests), id 0xFFFF as sent.
        {7, 2, {0, 0, 0, 0, 0, 0xFFFF, -1, 0, 0, int32_t(0x80000000)}},
        // Never sent.
        {5, 1, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0}},
    };
    const int32_t opcodes[] = {530, 1730, 1161, 434, 707, 672, 1301, 217, 742, 296};
    for (const Case& c : cases) {
        std::string text;
        for (int32_t op : opcodes)
            text += "push_int " + std::to_string(c.slot) + "\npush_int " + std::to_string(c.row) + "\nop " +
                    std::to_string(op) + "\n";
        bool ended = false;
        const std::vector<int32_t> ints = Run(text, ended);
        EXPECT_TRUE(ended) << c.row << " " << c.slot;
        EXPECT_EQ(ints, c.want) << c.row << " " << c.slot;
    }

    // Outside the 3 x 8 table the run fails before its end.
    const std::pair<int32_t, int32_t> outside[] = {{8, 0}, {0, 3}, {-1, 0}, {0, -1}};
    for (size_t i = 0; i < std::size(opcodes); ++i) {
        const auto [slot, row] = outside[i % std::size(outside)];
        bool ended = true;
        Run("push_int " + std::to_string(slot) + "\npush_int " + std::to_string(row) + "\nop " +
                std::to_string(opcodes[i]) + "\n",
            ended);
        EXPECT_FALSE(ended) << opcodes[i] << " " << row << " " << slot;
    }
}

// A packet naming a row or slot outside the table changes nothing the scripts read; the
// packets after it still arrive.
TEST_F(ServerSlotScripts, ASlotOutsideTheTableLeavesTheReadSlotsAsTheyWere)
{
    test::GameServerProcess server;
    const ServerSlotTable& table = *app->GetServerSlotTable();
    ASSERT_TRUE(Receive(server, "slot 1 1 1 2 300 1 2 3 4\nslot 3 1 2 0 9 9 9 9 9\nslot 1 8 2 0 9 9 9 9 9\n"
                                "slot 0 7 5 1 77 0 0 0 0\n",
                        [&] { return table.Get(0, 7)->kind == 5; }));
    bool ended = false;
    const std::vector<int32_t> ints =
        Run("push_int 1\npush_int 1\nop 672\npush_int 1\npush_int 1\nop 707\npush_int 7\npush_int 0\nop 672\n",
            ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(ints, (std::vector<int32_t>{300, 2, 77}));
}

}  // namespace
}  // namespace mrv
