// The world-selection instructions over a test application's server selection: the world list
// is the message tests/world_cases.py encodes with the game server's own world-list encoder,
// which also works out every sort order from the column table; the list requests are read in
// the loopback game server's log, under an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ClientScriptState.h"
#include "client/app/ScriptWorldList.h"
#include "client/app/ServerSelection.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "core/system/Args.h"
#include "core/tests/TestTools.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

using namespace test;

struct WorldCases {
    // The encoded world list as raw bytes, ready to be handed to the server selection as one
    // packet.
    std::vector<uint8_t> message;
    // (column, descending) -> the node ids in order
    std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<int32_t>>> orders;
};

const WorldCases& Cases()
{
    // The static local runs the Python command once, on first use; later calls in the same process
    // share the result.
    static const WorldCases cases = [] {
        WorldCases c;
        int status = -1;
        std::istringstream out(RunCommand(std::string(MRV_PYTHON) + " " + MRV_WORLD_CASES, &status));
        EXPECT_EQ(status, 0);
        std::string hex;
        std::getline(out, hex);
        // The first output line is the message in hex, two digits to a byte: "0A4D" gives 10 and
        // 77. Comparing i + 1 with the size keeps an empty line or an odd last digit from being
        // read past the end.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) c.message.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        for (std::string line; std::getline(out, line);) {
            std::istringstream fields(line);
            int32_t column = 0, descending = 0;
            // The other lines hold a column, a 0 or 1 for descending, then node ids up to the end
            // of the line. "3 1 29997 29995" means column 3, descending, with 29997 first.
            fields >> column >> descending;
            std::vector<int32_t> ids;
            for (int32_t id; fields >> id;) ids.push_back(id);
            c.orders.push_back({{column, descending}, ids});
        }
        return c;
    }();
    return cases;
}

// Milliseconds, kept global because the clock hook takes a plain function. Tests move it forward
// by hand.
std::atomic<uint64_t> g_nowMs{1000000};
// The clock source answers in nanoseconds, so one step of g_nowMs is 1000000 here.
uint64_t TestClock() { return g_nowMs.load() * 1000000u; }

// The fixture's script client with a test application's server selection behind the world list.
class WorldRun : public InstructionRun {
public:
    explicit WorldRun(const char* environment = "1")
    {
        Args args;
        for (const char* a : {"/opt/morvath/morvath", "25", environment}) args.Append(a);
        // The launch parameters must be parsed before the server selection is created from the
        // application. The third argument is the environment, which decides the ports of a chosen
        // world.
        app->GetLaunchParameters().Parse(args);
        selection = app->CreateServerSelection();
        worlds = std::make_unique<ScriptWorldList>(*app);
    }
    IScriptWorlds* Worlds() override { return worlds.get(); }
    // The state is built by its member initializer, before the constructor's body creates the
    // selection, so it has to look the selection up when asked.
    ScriptClientState* ClientState() override { return state.get(); }

    void ReceiveList()
    {
        PacketT packet = PacketOf(Cases().message);
        // The whole message goes in as a single fragment, so the list is complete after one call.
        // A fatal failure in this helper returns to the calling test, which goes on.
        ASSERT_TRUE(selection->ReceiveListFragment(packet, int32_t(Cases().message.size())));
        ASSERT_TRUE(selection->WorldList().m_loaded);
    }
    // The ints and strings one world push left, in push order.
    static std::string Pushed(const InstructionResult& r)
    {
        // Ints and strings sit on separate stacks, so their order in the script is rebuilt here.
        // With four ints, 4 12 700 -1, strings follow the first, second and fourth: "4 'alpha' 12
        // 'Zeta town' 700 -1 'w3.test' ". With five, the node id leads and the places move up by
        // one.
        std::string out;
        size_t s = 0;
        for (size_t i = 0; i < r.ints.size(); ++i) {
            out += std::to_string(r.ints[i]) + " ";
            // After the flags, the location id and the ping come the caption, name and host.
            const size_t withId = r.ints.size() == 5 ? 1 : 0;
            if ((i == withId || i == withId + 1 || i == withId + 3) && s < r.strings.size()) out += "'" + r.strings[s++] + "' ";
        }
        return out;
    }

    // Not owned here: the application creates it and keeps it.
    ServerSelection* selection = nullptr;
    std::unique_ptr<ScriptWorldList> worlds;
    // The application's own client state, which reads the selection's current world.
    std::unique_ptr<ScriptClientState> state = MakeClientScriptState(*app);
};

TEST(WorldSelectionOps, WorldsReadAsListedAndMissingOnesGiveTheMissingValues)
{
    WorldRun run;
    // Pushed ends with a blank and this text does not, hence the + " " in the comparisons.
    const std::string missing = "-1 '' 0 '' 0 0 ''";
    const auto world = [&](int32_t id) { return run.Run(P(id) + Op(752) + "return\n"); };
    EXPECT_EQ(WorldRun::Pushed(world(29997)), missing + " ") << "before any list";
    run.ReceiveList();
    // World 3: flags 4, its own location 12 "Zeta town", 700 players, not pinged yet.
    EXPECT_EQ(WorldRun::Pushed(world(29997)), "4 'alpha' 12 'Zeta town' 700 -1 'w3.test' ");
    EXPECT_EQ(WorldRun::Pushed(world(29996)), "10 '-' 9 'alps' -1 -1 'w2.test' ");
    EXPECT_EQ(WorldRun::Pushed(world(29994)), missing + " ") << "below the list";
    EXPECT_EQ(WorldRun::Pushed(world(40000)), missing + " ") << "past the list";

    // Op 1254 steps an iteration that op 185 starts. Without that start it must report the end,
    // node -1, and not the first world.
    const InstructionResult early = run.Run(Op(1254) + "return\n");
    EXPECT_EQ(early.ints, (std::vector<int32_t>{-1, -1, 0, 0, 0})) << "the iteration starts past the end";
    std::vector<int32_t> walked;
    InstructionResult r = run.Run(Op(185) + "return\n");
    // Six worlds are expected, so the limit of seven lets one too many show up in the comparison
    // and still ends a walk that would not stop.
    for (int i = 0; i < 7 && !r.ints.empty() && r.ints[0] != -1; ++i) {
        walked.push_back(r.ints[0]);
        r = run.Run(Op(1254) + "return\n");
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{29995, 29996, 29997, 29998, 29999, 30000}));

    // The current world's flags: none of the list's at first, world 4's once it is current.
    EXPECT_EQ(run.Run(Op(676) + "return\n").ints, (std::vector<int32_t>{0}));
    // The call passes no flags, so the 15 below has to come from the list's record for this node.
    run.selection->SetWorldServer(29998, "w4.test", 1, 2);
    EXPECT_EQ(run.Run(Op(676) + "return\n").ints, (std::vector<int32_t>{15}));

    ExpectEnded(run.Run(P(1) + Op(1275) + "return\n"), "pinging on");
    EXPECT_TRUE(run.selection->IsPingingEnabled());
    // 2 rather than 0, to show that a nonzero value does not switch pinging on by itself.
    ExpectEnded(run.Run(P(2) + Op(1275) + "return\n"), "pinging off");
    EXPECT_FALSE(run.selection->IsPingingEnabled());
}

TEST(WorldSelectionOps, EverySortOrdersAsTheColumnTableSays)
{
    WorldRun run;
    run.ReceiveList();
    // The pings the client measured (world_cases.py holds the same).
    const int32_t pings[] = {50, -1, 1000, 20, -1, 300};
    // Pings are measured by the client and are not in the message, so they are filled in after the
    // list arrives; -1 marks a world without a measurement.
    for (int32_t i = 0; i < 6; ++i) run.selection->WorldList().FindByKey(29995 + i)->m_ping = pings[i];
    // Without this count, a command that printed no orders would let the loop below pass without
    // checking anything.
    ASSERT_EQ(Cases().orders.size(), 20u);
    // The sorts run one after another on the same list. Each starts from the order the previous
    // one left, so equal worlds must be settled by the second key and not by where they stood.
    for (const auto& [key, expected] : Cases().orders) {
        const auto [column, descending] = key;
        // Ties go by world id (column 9 is no column: the world id).
        ExpectEnded(run.Run(P(column) + P(descending) + P(9) + P(0) + Op(685) + "return\n"), "sort");
        std::vector<int32_t> ids;
        for (const ServerKeyedRecord* world : run.selection->WorldOrder()) ids.push_back(world->m_key);
        EXPECT_EQ(ids, expected) << "column " << column << (descending ? " descending" : " ascending");
    }
}

TEST(WorldSelectionOps, AWorldIsChosenOnlyInTheLobbyWithoutALoginAndOnlyAsListed)
{
    for (const char* environment : {"0", "1"}) {
        SCOPED_TRACE(environment);
        WorldRun run(environment);
        const bool live = std::string(environment) == "0";
        run.ReceiveList();
        // Gives the int that op 1111 pushes, 1 for chosen and 0 for refused. The script must end
        // normally either way, since a refusal is an answer and not an error.
        const auto choose = [&](int32_t node, const std::string& host) {
            const InstructionResult r = run.Run(P(node) + S(host) + Op(1111) + "return\n");
            ExpectEnded(r, "choose");
            return r.ints;
        };
        const int32_t before = run.selection->CurrentWorld()->nodeId;
        // Node and host both match the list here, so the main state alone causes the refusal.
        EXPECT_EQ(choose(30000, "w6.test"), (std::vector<int32_t>{0})) << "not in the lobby";
        run.app->SetMainState(MainState::Lobby);
        EXPECT_EQ(choose(30000, "elsewhere.test"), (std::vector<int32_t>{0})) << "a host the list does not hold";
        EXPECT_EQ(choose(31000, "w6.test"), (std::vector<int32_t>{0})) << "an unlisted node";
        // Checked after all three refusals, none of which may have moved the current world.
        EXPECT_EQ(run.selection->CurrentWorld()->nodeId, before);
        EXPECT_EQ(choose(30000, "w6.test"), (std::vector<int32_t>{1}));
        const ServerAddressPtr& current = run.selection->CurrentWorld();
        EXPECT_EQ(current->nodeId, 30000);
        EXPECT_EQ(current->host, "w6.test");
        // The script supplies only node and host; the two ports follow from the environment the
        // application was launched with.
        EXPECT_EQ(current->port, live ? 43594 : 4464);
        EXPECT_EQ(current->securePort, live ? 443 : 14464);
        EXPECT_EQ(run.Run(Op(1769) + "return\n").ints, (std::vector<int32_t>{30000})) << "the current world's node";
        // A default world of node -1 is none: the restore does nothing; a real one is restored.
        const LaunchParameters& parameters = run.app->GetLaunchParameters();
        // The node -1 case runs while 30000 is current, so a restore that wrongly took effect
        // would be visible.
        run.selection->SetDefaultWorld(ServerAddress(parameters, -1, ServerAddress::kWorld, "d.test", 1, 2));
        ExpectEnded(run.Run(Op(529) + "return\n"), "restore none");
        EXPECT_EQ(run.selection->CurrentWorld()->nodeId, 30000);
        run.selection->SetDefaultWorld(ServerAddress(parameters, 29995, ServerAddress::kWorld, "w1.test", 1, 2));
        ExpectEnded(run.Run(Op(529) + "return\n"), "restore");
        EXPECT_EQ(run.selection->CurrentWorld()->nodeId, 29995);
    }
}

// The application's client state gives the client language's index.
TEST(WorldSelectionOps, TheLanguageIndexIsTheClientLanguages)
{
    WorldRun run;
    // The nonzero index is tried first, so a result stuck at 0 could not pass.
    run.app->SetCurrentLanguage(LanguageTable::French);
    EXPECT_EQ(run.Run(Op(1338) + "return\n").ints, (std::vector<int32_t>{2}));
    run.app->SetCurrentLanguage(LanguageTable::English);
    EXPECT_EQ(run.Run(Op(1338) + "return\n").ints, (std::vector<int32_t>{0}));
}

TEST(WorldSelectionOps, AWorldChoiceDuringALoginIsRefused)
{
    WorldRun run;
    // Creates the login module that this test needs to have a login under way.
    run.app->CreateSubsystems();
    run.ReceiveList();
    run.app->SetMainState(MainState::Lobby);
    LoginModule* login = run.app->GetLoginModule();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(login->LobbyLoginWithPassword("user", "password", "", 0));
    // Proves that a login really is in progress. Lobby, node and host are all acceptable, so the
    // refusal below can come only from it.
    ASSERT_NE(login->GetKind(), 0);
    const InstructionResult r = run.Run(P(30000) + S("w6.test") + Op(1111) + "return\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0}));
    EXPECT_NE(run.selection->CurrentWorld()->nodeId, 30000);
}

std::vector<std::string> RecvLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> seen;
    // rfind with position 0 tests for a prefix; other lines of the server's log are dropped.
    for (const std::string& l : lines)
        if (l.rfind("world recv ", 0) == 0) seen.push_back(l);
    return seen;
}

// Packet 10 carries the held list's stamp (77 in the cases' list), 0 before any list.
TEST(WorldSelectionOps, TheListIsKeptCurrentOnTheTimeoutAndIntervalOnlyInTheLobbyAndTheWorld)
{
    GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\n"));
    RecordingDispatcherHost host;
    PacketDispatcher dispatcher(host);
    dispatcher.World()->Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(dispatcher.World()->IsConnected());
    // The same four words as in the server's start script. Both ends must derive the same ciphers,
    // or the server could not read the packets.
    const uint32_t seed[4] = {1, 2, 3, 4};
    dispatcher.World()->InstallSessionCiphers(seed);
    // The server has to have its ciphers in place before the first request is sent.
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4"));

    SetSteadyClockSource(&TestClock);
    WorldRun run;
    run.selection->SetPacketDispatcher(&dispatcher);
    // Op 604 gives 1 when there is nothing to wait for and 0 while a list is being asked for or is
    // still pending.
    const auto keep = [&] { return run.Run(Op(604) + "return\n").ints; };
    const std::vector<int32_t> one = {1}, zero = {0};
    EXPECT_EQ(keep(), one) << "outside the lobby and the world";
    run.app->SetMainState(MainState::Lobby);
    EXPECT_EQ(keep(), zero) << "asks";
    EXPECT_EQ(keep(), zero) << "pending";
    // The timeout is exclusive: exactly 10000 ms after the request it is still pending, and one
    // more millisecond sends a second one.
    g_nowMs += 10000;
    EXPECT_EQ(keep(), zero) << "not yet past the timeout";
    g_nowMs += 1;
    EXPECT_EQ(keep(), zero) << "asks again";
    run.ReceiveList();
    EXPECT_EQ(keep(), one) << "fresh";
    // The interval is inclusive, unlike the timeout: at 999 ms the list is fresh, at 1000 ms it is
    // asked for again.
    g_nowMs += 999;
    EXPECT_EQ(keep(), one) << "still fresh";
    g_nowMs += 1;
    EXPECT_EQ(keep(), zero) << "a second after the list";
    run.app->SetMainState(MainState::LoginScreen);
    // The request just made is still unanswered, yet the login screen gives 1 at once.
    EXPECT_EQ(keep(), one);
    // The clock source is shared by the process, so the test's clock is taken out before the test
    // ends.
    SetSteadyClockSource(nullptr);

    ASSERT_TRUE(dispatcher.World()->FlushSendQueue());
    // Packet number, length, then the four bytes in hex. The first two requests precede the list
    // and carry 0; the third carries the list's stamp, 77 = 4D.
    const std::vector<std::string> expected = {"world recv 10 4 00000000", "world recv 10 4 00000000",
                                               "world recv 10 4 0000004D"};
    // Waits for at least three lines, then the whole list is compared, so a surplus request
    // already in the log fails the test as well.
    server.WaitForLog([&](const std::vector<std::string>& lines) { return RecvLines(lines).size() >= 3; });
    EXPECT_EQ(RecvLines(server.LogLines()), expected);
}

}  // namespace
}  // namespace mrv
