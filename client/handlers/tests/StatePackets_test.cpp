// The variable, stat and group channel packets over a loopback game server with ciphered opcodes,
// read by the dispatcher into the game state through the registered table; the definitions load
// from content-packer archives served by the loopback content server; the test sets the frame
// clock and runs the ticks. Cut payloads of the fixed-size packets go to the registered handlers
// directly (the framing never cuts them).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/handlers/tests/CipheredSession.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/state/CellStateArray.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupSlots.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/SimpleVarDomain.h"
#include "client/state/VarDomainStore.h"
#include "core/log/Logger.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

const char* const kInt = "030100";
const char* const kText = "032400";
const char* const kUntyped = "03fa00";
// Stat 2 := 200,000,000: the last packet of a session with encoder commands.
const char* const kEndOfSession = "packet 90 FE87EB0B00C2\n";

// Archive 2: domains 0 (group 60), 2 (62), 6 (66) and 9 (80), the bit-variables (69); the
// defaults' level tables (archive 28, group 9): table 0 with the thresholds 1000, 199,999,999,
// 200,000,000, 200,000,001 and 2,000,000,000, entry 0 capped at 99 and entry 1 at 2, both on
// table 0 from level 1.
std::string StateManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string vars = test::GroupJson(60, test::EmptyRecords(4));
    const std::string bits = test::GroupJson(69, test::EmptyRecords(2));
    const std::string channelVars = test::GroupJson(80, test::EmptyRecords(1));
    const size_t channelAt = manifest.find(channelVars);
    if (channelAt == std::string::npos) return std::string();
    manifest.replace(channelAt, channelVars.size(), test::GroupJson(80, {{1, kInt}, {2, kText}}));
    const std::string levels = test::GroupJson(9, {{0, "00"}});
    const size_t at = manifest.find(vars);
    const size_t bitsAt = manifest.find(bits);
    const size_t levelsAt = manifest.find(levels, manifest.find("{\"id\": 28,"));
    if (at == std::string::npos || bitsAt == std::string::npos || levelsAt == std::string::npos) return std::string();
    manifest.replace(levelsAt, levels.size(),
                     test::GroupJson(9, {{0, "0201000005000003e80bebc1ff0bebc2000bebc20177359400ff"
                                             "010200006304000001000204000000"}}));
    manifest.replace(bitsAt, bits.size(),
                     test::GroupJson(69, {{1, "0100000402001f00"},
                                          {2, "0100000202000700"},
                                          {3, "0100000302000700"},
                                          {4, "0109000102040b00"},  // domain 9 var 1, bits 4-11
                                          {5, "0100000702000700"},
                                          {10, "0102000702001f00"},
                                          {11, "0102000202040700"}}));
    manifest.replace(at, vars.size(),
                     test::GroupJson(60, {{1, kInt}, {2, kInt}, {3, kInt}, {4, kInt}, {5, kText}, {6, kUntyped},
                                          {7, kInt}, {0x85, kInt}}) +
                         ", " + test::GroupJson(62, {{1, kInt}, {2, kInt}, {3, kText}, {4, kText}, {7, kInt}}) +
                         ", " + test::GroupJson(66, {{1, kInt}, {2, kText}, {3, kUntyped}}));
    return manifest;
}

struct Definitions : test::ServedDefinitions {
    std::string root;
    // False while the content server holds the domain-6 group back.
    bool domainSix = true;

    // Ready with every type the tests name in its list (all lists loaded unless the domain-6
    // group is held back).
    bool Loaded()
    {
        if ((domainSix && !manager->IsLoadingComplete()) || manager->GetLevelTableDefaults() == nullptr) return false;
        const struct {
            int32_t domain;
            std::vector<int32_t> ids;
        } wanted[] = {{0, {1, 2, 3, 4, 5, 6, 7, 0x85}}, {2, {1, 2, 3, 4, 7}}, {6, {1, 2, 3}}, {9, {1, 2}}};
        for (const auto& w : wanted) {
            if (w.domain == 6 && !domainSix) continue;
            for (int32_t id : w.ids) {
                if (!manager->GetVarType(FindVarDomain(w.domain), id)) return false;
            }
        }
        for (int32_t id : {1, 2, 3, 4, 5, 10, 11}) {
            if (!manager->GetVarBitType(id)) return false;
        }
        return true;
    }
    bool Load()
    {
        return store->TickUntil([&] {
            manager->Update();
            return Loaded();
        }, 30000);
    }

    // The packed folder served with the content server's extra switches, loaded unless wait is
    // false.
    static std::unique_ptr<Definitions> Start(const std::string& root, const std::vector<std::string>& switches,
                                              bool domainSix, bool wait = true)
    {
        auto d = std::make_unique<Definitions>();
        d->root = root;
        d->domainSix = domainSix;
        if (!d->ServedDefinitions::Start(d->root, switches)) return nullptr;
        return !wait || d->Load() ? std::move(d) : nullptr;
    }
};

Definitions* g_definitions = nullptr;

class StatePacketsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string manifest = StateManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds the groups replaced here";
        std::string log;
        const std::string root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(root.empty()) << log;
        g_definitions = Definitions::Start(root, {}, true).release();
        ASSERT_NE(g_definitions, nullptr) << "the definitions did not load";
    }
    static void TearDownTestSuite()
    {
        delete g_definitions;
        g_definitions = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(g_definitions, nullptr);
        ASSERT_TRUE(g_definitions->Load());
        SetClock(50000);
        keyed = std::make_unique<KeyedValueStore>(nullptr);
        UseDefinitions();
        stats = std::make_unique<PlayerStatTable>(3);
        // Stats 0 and 1 on level entry 0 (stat 0 counting tenths), stat 2 on entry 1.
        stats->cells[0].flag = 1;
        stats->cells[1].record = 0;
        stats->cells[2].record = 1;
        context.changes = &changes;
        context.keyedValues = keyed.get();
        context.clientVars = &clientVars;
        context.playerVars = &playerVars;
        context.groupChannel = &channel;
        context.groupSlots = &slots;
        context.serverVars = &serverVars;
        context.stats = &stats;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        host.state = 30;
    }
    void TearDown() override
    {
        dispatcher.reset();
        InstallServerHandlers(nullptr);
        FrameClock::Reset();
    }

    // The suite's definitions, for every object that reads them.
    void UseDefinitions()
    {
        manager = g_definitions->manager.get();
        keyed->Attach(manager, &clientVars, &changes, nullptr);
        playerVars.AttachDefinitions(manager);
        context.definitions = manager;
    }

    static void SetClock(int64_t ms) { FrameClock::UpdateAt(uint64_t(ms) * 1000000u); }

    // One logic tick: the packets, then the keyed value store at the frame clock.
    void Tick()
    {
        dispatcher->Process(true);
        keyed->ApplyDue(FrameClock::NowMs());
        g_definitions->store->Tick();
    }

    // Bytes the game server frames the script's packets into: opcode, length prefix, payload.
    static int32_t FramedBytes(const std::string& packets)
    {
        int32_t total = 0;
        std::istringstream lines(packets);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line.substr(0, line.find('#')));
            std::string verb, hex, word;
            int32_t opcode = -1;
            if (!(words >> verb >> opcode) || verb != "packet") continue;
            while (words >> word) hex += word;
            int32_t size = 0;
            EXPECT_TRUE(LookUpPacketSize(PacketTableId::Server, opcode, size)) << line;
            total += (opcode < 128 ? 1 : 2) + (size == VarByte ? 1 : size == VarShort ? 2 : 0) + int32_t(hex.size() / 2);
        }
        return total;
    }

    // One game server session: the script's packets on a ciphered world connection, read until
    // every byte of them arrived and the last packet was consumed (bounded), with ticks when
    // tick is set. A script with the game server's encoder commands (whose sizes the test does
    // not count) ends with a stat packet and lasts until the stat ring moves. The log lines of
    // the session come back.
    std::string Play(const std::string& script, bool tick = false)
    {
        bool encoded = false;
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) encoded = encoded || line.rfind("packet ", 0) != 0;
        const std::string packets = encoded ? script + kEndOfSession : script;
        const uint32_t statPosts = changes.GetRing(ChangeTracker::kStatRing).count;
        const int32_t bytes = FramedBytes(packets);
        test::GameServerProcess game;
        EXPECT_TRUE(game.Start("seed 1 2 3 4\n" + packets));
        std::shared_ptr<ServerConnection> world = dispatcher->World();
        EXPECT_TRUE(test::ConnectCiphered(*world, game.WorldPort()));
        const std::string logged = test::LoggedSession([&] {
            if (tick) {
                Tick();
            } else {
                dispatcher->Process(true);
            }
            const bool arrived = encoded ? changes.GetRing(ChangeTracker::kStatRing).count != statPosts
                                         : world->m_bytesReceived >= bytes;
            return arrived && world->m_currentOpcode == -1;
        });
        if (encoded) {
            EXPECT_NE(changes.GetRing(ChangeTracker::kStatRing).count, statPosts) << "the session ended";
        } else {
            EXPECT_EQ(world->m_bytesReceived, bytes) << "every byte of the session arrived";
        }
        EXPECT_EQ(world->m_currentOpcode, -1) << "every packet was read";
        world->Close();
        return logged;
    }
    // The server value of a domain-0 variable; absent reads as "none".
    std::string PlayerServerValue(int32_t id)
    {
        const auto* entry = playerVars.ServerValues().Find(id);
        return entry != nullptr ? std::to_string(entry->value.AsInt()) : "none";
    }

    DefinitionManager* manager = nullptr;
    ChangeTracker changes;
    ClientVarDomain clientVars{nullptr};
    std::unique_ptr<KeyedValueStore> keyed;
    VarDomainStore playerVars;
    GroupMemberLists channel;
    GroupSlots slots;
    std::unique_ptr<SimpleVarDomain> serverVars;
    std::unique_ptr<PlayerStatTable> stats;
    HandlerContext context;
    test::RecordingDispatcherHost host;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

// How many log lines reject opcode for reason.
size_t LoggedCount(const std::string& log, int32_t opcode, const std::string& reason)
{
    const std::string line = "Server packet " + std::to_string(opcode) + ": " + reason;
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++n;
    return n;
}

bool Logged(const std::string& log, int32_t opcode, const std::string& reason)
{
    return LoggedCount(log, opcode, reason) != 0;
}

TEST_F(StatePacketsTest, DomainZeroPacketsSetTheServerValuesAndTheResetAdvancesRingZeroBy65)
{
    Play("packet 107 FF0500\n"       // variable 0x85 := -1
         "packet 83 008134127856\n"  // variable 1 := 0x12345678
         "packet 33 810056781234\n"  // bit-variable 1 (all of variable 4) := 0x12345678
         "packet 50 800200\n"        // bit-variable 2 (variable 2) := 0
         "packet 50 7F0300\n"        // bit-variable 3 (variable 3) := 1
         "packet 50 000500\n"        // bit-variable 5 (variable 7) := 128
         "packet 107 018001\n"       // variable 0x100 has no definition
         "packet 50 010900\n");      // nor bit-variable 9
    const struct {
        int32_t id;
        const char* value;
    } expected[] = {{0x85, "-1"}, {1, "305419896"}, {4, "305419896"}, {0x100, "none"}};
    for (const auto& e : expected) EXPECT_EQ(PlayerServerValue(e.id), e.value) << "variable " << e.id;
    // The 8-bit ranges of variables 2, 3 and 7 (their other bits keep the type's default).
    const struct {
        int32_t id, bits;
    } ranges[] = {{2, 0}, {3, 1}, {7, 128}};
    for (const auto& r : ranges) {
        ASSERT_NE(playerVars.ServerValues().Find(r.id), nullptr) << r.id;
        EXPECT_EQ(playerVars.ServerValues().Find(r.id)->value.AsInt() & 0xFF, r.bits) << "variable " << r.id;
    }
    EXPECT_EQ(playerVars.ServerValues().Count(), 6u);

    const uint32_t before = changes.GetRing(ChangeTracker::kPlayerVarRing).count;
    Play("packet 103\n");
    EXPECT_EQ(playerVars.ServerValues().Count(), 0u);
    EXPECT_EQ(playerVars.Changes().Count(), 0u);
    EXPECT_EQ(changes.GetRing(ChangeTracker::kPlayerVarRing).count, before + 65);
}

TEST_F(StatePacketsTest, ClientVariablePacketsAreCountedAndReachTheDomainAtTheNextTick)
{
    Play("packet 71 008181\n"   // variable 1 := -1
         "packet 71 008280\n"   // variable 2 := 0
         "packet 57 000003\n"); // variable 3 := ""
    EXPECT_EQ(keyed->ReceiveCount(), 3);
    EXPECT_TRUE(keyed->AckPending());
    EXPECT_FALSE(clientVars.FindCopy(1).HasValue()) << "recorded, not applied, before the tick";
    ASSERT_NE(keyed->Find(1, 2), nullptr);
    EXPECT_EQ(keyed->Find(1, 2)->slot1.AsInt(), 0);
    keyed->ApplyDue(FrameClock::NowMs());
    EXPECT_EQ(clientVars.FindCopy(1).AsInt(), -1);
    ASSERT_TRUE(clientVars.FindCopy(2).HasValue());
    EXPECT_EQ(clientVars.FindCopy(2).AsInt(), 0);
    ASSERT_TRUE(clientVars.FindCopy(3).HasValue());
    EXPECT_EQ(clientVars.FindCopy(3).AsString(), "");
    EXPECT_EQ(changes.GetRing(ChangeTracker::kClientIntRing).count, 2u);
    EXPECT_EQ(changes.GetRing(ChangeTracker::kClientStringRing).count, 1u);

    // The six packets with and without a definition: each counts; the undefined record nothing.
    Play("packet 26 07000005 0000\n"  // variable 7 := 5 (CDAB)
         "packet 65 0A0000000900\n"   // bit-variable 10 (all of variable 7) := 9 (BADC)
         "packet 110 000B05\n"        // bit-variable 11 (variable 2, bits 4-7) := 5
         "packet 97 0004 414200\n"    // variable 4 := "AB"
         "packet 71 0F8080\n"
         "packet 26 000F00000000\n"
         "packet 110 000F05\n"
         "packet 65 000F00000000\n"
         "packet 97 0F00 4100\n"
         "packet 57 4100 0F00\n");
    EXPECT_EQ(keyed->ReceiveCount(), 13);
    EXPECT_EQ(keyed->EntryCount(), 3u) << "variables 7, 2 and 4";
    keyed->ApplyDue(FrameClock::NowMs());
    EXPECT_EQ(clientVars.FindCopy(7).AsInt(), 9) << "the later write of the key wins";
    EXPECT_EQ(clientVars.FindCopy(2).AsInt(), 0x50);
    EXPECT_EQ(clientVars.FindCopy(4).AsString(), "AB");
    EXPECT_EQ(keyed->EntryCount(), 0u);
}

TEST_F(StatePacketsTest, TheUploadAcknowledgementDropsTheBatchOnlyOnceAllOfItWasSent)
{
    clientVars.Upload().Add(1, Variant());
    clientVars.Upload().Add(2, Variant());
    clientVars.Upload().SetSentCount(1);
    Play("packet 133\n");
    EXPECT_EQ(clientVars.Upload().Size(), 2u) << "one pair is still unsent";
    EXPECT_EQ(clientVars.Upload().SentCount(), 1);
    clientVars.Upload().SetSentCount(2);
    Play("packet 133\n");
    EXPECT_TRUE(clientVars.Upload().Empty());
    EXPECT_EQ(clientVars.Upload().SentCount(), 0);
}

TEST_F(StatePacketsTest, StatsStoreTheCappedExperienceAndTheLevelFromTheTable)
{
    const std::string log = Play("packet 90 008535770194\n"  // stat 0, tenths: 2,000,000,001
                                 "packet 90 FF866BEE0028\n"  // stat 1: 4,000,000,000
                                 "packet 90 FE87EB0B00C2\n"  // stat 2, capped at level 2: 200,000,000
                                 "packet 90 FD8000000000\n"  // stat 3: beyond the table
                                 "packet 107 FF0500\n");
    const struct {
        uint32_t experience;
        int32_t level, current;
    } expected[] = {{2000000000u, 4, 5}, {200000000u, 4, 6}, {200000000u, 2, 7}};
    const uint32_t sent[] = {2000000001u, 4000000000u, 200000000u};
    const LevelTableDefaults* levels = manager->GetLevelTableDefaults();
    ASSERT_NE(levels, nullptr);
    for (size_t i = 0; i < 3; ++i) {
        const CellState& stat = stats->cells[i];
        EXPECT_EQ(uint32_t(stat.value), expected[i].experience) << "stat " << i;
        EXPECT_EQ(stat.level, expected[i].level) << "stat " << i;
        EXPECT_EQ(stat.currentLevel, expected[i].current) << "stat " << i;
        // The level the skill table's experience step gives for what was sent.
        CellState fresh{stat.record, stat.flag, 0, 1, 1};
        EXPECT_EQ(CellStateArray::SetExperience(fresh, sent[i], *levels), uint32_t(stat.level)) << "stat " << i;
        EXPECT_EQ(fresh.value, stat.value) << "stat " << i;
    }
    EXPECT_TRUE(Logged(log, 90, "stat index beyond the table")) << log;
    EXPECT_EQ(changes.GetRing(ChangeTracker::kStatRing).count, 3u);
    EXPECT_EQ(PlayerServerValue(0x85), "-1") << "the packet after the failed one is applied";
}

TEST_F(StatePacketsTest, TheDomainSixSetIsMadeReplacedAndDroppedAndBadValuesFail)
{
    Play("packet 112 00010000002A\n");
    ASSERT_NE(serverVars, nullptr) << "the first value makes the set";
    EXPECT_EQ(serverVars->FindCopy(1).AsInt(), 42);
    const std::string log = Play("packet 43\n"
                                 "packet 112 0002 4100\n"
                                 "packet 112 0001 0000\n"      // cut value
                                 "packet 112 0003 00000000\n"  // no value type
                                 "packet 112 0009 00000000\n"  // no definition
                                 "packet 112 0002 4200\n");
    ASSERT_NE(serverVars, nullptr);
    EXPECT_FALSE(serverVars->FindCopy(1).HasValue()) << "43 replaced the set";
    EXPECT_EQ(serverVars->FindCopy(2).AsString(), "B");
    EXPECT_EQ(serverVars->Count(), 1u);
    EXPECT_TRUE(Logged(log, 112, "payload cut short")) << log;
    EXPECT_TRUE(Logged(log, 112, "variable type without a value type")) << log;
    EXPECT_TRUE(Logged(log, 112, "variable without a definition")) << log;
    EXPECT_EQ(changes.GetRing(ChangeTracker::kServerVarRing).count, 3u);
    Play("packet 52\n");
    EXPECT_EQ(serverVars, nullptr);
}

TEST_F(StatePacketsTest, PacketsWhoseDefinitionsTheContentServerHoldsBackAreRetriedAndAppliedOnceTheyArrive)
{
    // The same definitions served with one group held back: the domain-6 variables (archive 2,
    // group 66; the other lists load), or the level tables (archive 28, group 9; the manager
    // waits for them). The packet behind the retried one needs no definitions.
    const struct {
        const char* held;
        const char* packet;
        bool loads;
        std::function<bool()> pending;
        std::function<bool()> applied;
    } cases[] = {
        {"2/66", "packet 112 00010000002A\n", true,
         [&] {
             const ArchiveStatus* status = nullptr;
             return !manager->GetVarType(FindVarDomain(6), 1, &status) && status == ArchiveStatus::Pending;
         },
         [&] { return serverVars != nullptr && serverVars->FindCopy(1).AsInt() == 42; }},
        {"28/9", "packet 90 FF866BEE0028\n", false, [&] { return manager->GetLevelTableDefaults() == nullptr; },
         [&] { return stats->cells[1].value == 200000000 && stats->cells[1].level == 4; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        const std::string root = g_definitions->root;
        delete g_definitions;
        g_definitions = Definitions::Start(root, {"--hold", c.held}, false, c.loads).release();
        ASSERT_NE(g_definitions, nullptr) << "the definitions did not load";
        UseDefinitions();
        dispatcher.reset();
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        const uint32_t resets = changes.GetRing(ChangeTracker::kPlayerVarRing).count;
        test::GameServerProcess game;
        ASSERT_TRUE(game.Start(std::string("seed 1 2 3 4\n") + c.packet + "packet 103\n"));
        std::shared_ptr<ServerConnection> world = dispatcher->World();
        ASSERT_TRUE(test::ConnectCiphered(*world, game.WorldPort()));
        const auto step = [&] {
            g_definitions->store->Tick();
            manager->Update();
            dispatcher->Process(true);
        };
        // Offered again and again while its definitions are held: the connection stalls and
        // the packet behind it waits.
        const std::string hold = std::string("fault hold ") + c.held;
        ASSERT_TRUE(test::WaitFor([&] {
            step();
            return dispatcher->m_stalled && g_definitions->content.Has(hold);
        }, 30000));
        for (int i = 0; i < 20; ++i) step();
        EXPECT_TRUE(c.pending());
        EXPECT_TRUE(world->m_packetReady) << "the packet waits in the connection";
        EXPECT_FALSE(c.applied());
        EXPECT_EQ(changes.GetRing(ChangeTracker::kPlayerVarRing).count, resets);

        ASSERT_EQ(kill(g_definitions->content.Pid(), SIGUSR1), 0);
        ASSERT_TRUE(test::WaitFor([&] {
            step();
            return changes.GetRing(ChangeTracker::kPlayerVarRing).count != resets;
        }, 30000));
        EXPECT_TRUE(g_definitions->content.Has(std::string("release ") + c.held));
        EXPECT_TRUE(c.applied()) << "read again from its first byte";
        EXPECT_EQ(changes.GetRing(ChangeTracker::kPlayerVarRing).count, resets + 65);
        world->Close();
    }
}

// Level entry 0 reaches level 2 from 1000 points (tenths: 10,000), 4 at the cap; entry 1 stops
// at level 2.
constexpr const char* kTwoMembers =
    "channel-snapshot 0 5 5 0x0102030405060708 Chan -2 7 9"
    " m:Al,3,20000,1=i5,-2,7,1,9 m:Bo,0,2000000001/0,,4,7,0,0 n:x n:y v:1=i3 v:1=i4 v:2=sZ\n";

struct CellWant {
    int32_t points, level;
};

void ExpectCells(const GroupChannelMember& member, std::vector<CellWant> want, const char* who)
{
    ASSERT_EQ(member.m_levels.cells.size(), want.size()) << who;
    for (size_t i = 0; i < want.size(); ++i) {
        const LevelCell& cell = member.m_levels.cells[i];
        EXPECT_EQ(cell.record, int32_t(i)) << who << " cell " << i;
        EXPECT_EQ(cell.flag, 1) << who << " cell " << i;
        EXPECT_EQ(uint32_t(cell.value), uint32_t(want[i].points)) << who << " cell " << i;
        EXPECT_EQ(cell.level, want[i].level) << who << " cell " << i;
        EXPECT_EQ(cell.currentLevel, want[i].level) << who << " cell " << i;
    }
}

TEST_F(StatePacketsTest, AGroupChannelSnapshotDecodesMembersLevelsNamesAndVariables)
{
    changes.UpdateTick(3);
    Play("channel-snapshot\n");
    EXPECT_EQ(channel.Get(), nullptr);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupChannelStamp).tick, 3u) << "an empty snapshot marks stamp 7";

    Play(kTwoMembers);
    const std::shared_ptr<GroupChannel> held = channel.Get();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->m_updateCounter, 5u);
    EXPECT_EQ(held->m_timeMs, 0x0102030405060708u);
    EXPECT_EQ(held->m_name, "Chan");
    EXPECT_EQ(held->m_flag, 1);
    EXPECT_EQ(held->m_value16, -2);
    EXPECT_EQ(held->m_value32, 7u);
    EXPECT_EQ(held->m_value64, 9u);
    EXPECT_EQ(held->m_listedNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(held->m_variables.FindCopy(1).AsInt(), 4) << "the second of two values for one id";
    EXPECT_EQ(held->m_variables.FindCopy(2).AsString(), "Z");
    ASSERT_EQ(held->m_members.size(), 2u);
    EXPECT_EQ(held->m_ownerIndex, 0) << "two members share the top rank: the first";
    const GroupChannelMember& al = *held->m_members[0];
    EXPECT_EQ(al.m_name, "Al");
    EXPECT_EQ(al.m_flag, 1);
    EXPECT_EQ(al.m_present, 1);
    EXPECT_EQ(al.m_presenceValue, -2);
    EXPECT_EQ(al.m_rank, 7);
    EXPECT_EQ(al.m_state, 1);
    EXPECT_EQ(al.m_extra, 9);
    EXPECT_EQ(al.m_listedVariables.FindCopy(1).AsInt(), 5);
    EXPECT_EQ(al.m_sharedVariables.Count(), 0u);
    // One point value of two entries: the second cell has 0 points and the level 0 reaches.
    ExpectCells(al, {{20000, 2}, {0, 1}}, "Al");
    ExpectCells(*held->m_members[1], {{2000000000, 4}, {0, 1}}, "Bo");
    EXPECT_EQ(held->m_members[1]->m_present, 0);

    const struct {
        const char* snapshot;
        int32_t owner;
        std::vector<std::string> names;
    } shapes[] = {
        {"channel-snapshot 1 0 0 0 - 0 0 0 m:0,,,0,1,0,0 m:0,,,0,200,0,0\n", 1, {"", ""}},  // flags without bit 2
        {"channel-snapshot 0 4 0 0 - 0 0 0\n", -1, {}},
        {"channel-snapshot 0 4 0 0 - 0 0 0 m:C,0,1/2000000001,,0,0,0,0\n", 0, {"C"}},  // capped at level 2
    };
    for (const auto& shape : shapes) {
        Play(shape.snapshot);
        ASSERT_NE(channel.Get(), nullptr) << shape.snapshot;
        EXPECT_EQ(channel.Get()->m_ownerIndex, shape.owner) << shape.snapshot;
        std::vector<std::string> names;
        for (const auto& member : channel.Get()->m_members) names.push_back(member->m_name);
        EXPECT_EQ(names, shape.names) << shape.snapshot;
    }
    ExpectCells(*channel.Get()->m_members[0], {{1, 1}, {2000000000, 2}}, "C");

    // Version 2 installs a fresh channel; whoever holds the old one keeps it.
    EXPECT_EQ(held->m_name, "Chan");
    Play("channel-snapshot 2 5 5 0 Chan 0 0 0\n");
    const std::shared_ptr<GroupChannel> fresh = channel.Get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->m_name.empty() && fresh->m_members.empty() && fresh->m_listedNames.empty());
    EXPECT_EQ(fresh->m_updateCounter, 0u);
    EXPECT_EQ(fresh->m_ownerIndex, -1);
    EXPECT_EQ(fresh->m_variables.Count(), 0u);

    // More points than level entries, or a cut snapshot: Failed, the channel stays.
    changes.UpdateTick(4);
    const std::string log = Play("channel-snapshot 0 4 0 0 - 0 0 0 m:D,0,1/2/3,,0,0,0,0\n"
                                 "packet 153 00040000000500000000\n");
    EXPECT_TRUE(Logged(log, 153, "member with more points than level-table entries")) << log;
    EXPECT_TRUE(Logged(log, 153, "payload cut short or a variable without a readable type")) << log;
    EXPECT_EQ(channel.Get(), fresh);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupChannelStamp).tick, 4u);
}

TEST_F(StatePacketsTest, TheStateSummaryFollowsTheMembersStates)
{
    const struct {
        const char* members;
        int32_t summary;
    } cases[] = {
        {"", 0},
        {" m:0,,,0,0,2,0 m:0,,,0,0,0,0", 2},
        {" m:0,,,0,0,3,0", 3},
        {" m:0,,,0,0,0,0 m:0,,,0,0,1,0", 0},
        {" m:0,,,0,0,1,0 m:0,,,0,0,1,0", 1},
        {" m:0,,,0,0,1,0 m:0,,,0,0,0,0", 0},
        {" m:0,,,0,0,1,0 m:0,,,0,0,2,0 m:0,,,0,0,7,0", 1},
    };
    for (const auto& c : cases) {
        Play(std::string("channel-snapshot 0 0 0 0 - 0 0 0") + c.members + "\n");
        ASSERT_NE(channel.Get(), nullptr) << c.members;
        EXPECT_EQ(channel.Get()->GetStateSummary(), c.summary) << c.members;
    }
}

TEST_F(StatePacketsTest, GroupChannelUpdatesApplyAtTheirNumberAndTheOperationsChangeTheChannel)
{
    changes.UpdateTick(3);
    std::string log = Play("channel-update 5 all2\n");
    EXPECT_TRUE(Logged(log, 179, "no group channel")) << log;
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupChannelStamp).tick, 3u);

    Play(kTwoMembers);
    const std::shared_ptr<GroupChannel> held = channel.Get();
    ASSERT_NE(held, nullptr);
    Play("channel-update 5\n"            // no operations: 5 -> 6
         "channel-update 5 all3\n"       // the same number again: nothing
         "channel-update 6 all2\n");     // 6 -> 7
    EXPECT_EQ(held->m_updateCounter, 7u);
    EXPECT_EQ(held->GetStateSummary(), 2);

    // Op 5 above the owner keeps the owner until op 3 runs the owner rule.
    Play("channel-update 7 rank:1,200\n");
    EXPECT_EQ(held->m_members[1]->m_rank, 200);
    EXPECT_EQ(held->m_ownerIndex, 0);
    Play("channel-update 8 name:z\n");
    EXPECT_EQ(held->m_ownerIndex, 1);
    EXPECT_EQ(held->m_listedNames.back(), "z");

    // Op 6 sets presence and value, op 7 clears only the flag; 12 and 13 with FF FF read two
    // bytes (the op after them applies); 12 and 13 with values write domain 9; indexes beyond
    // the lists change nothing.
    Play("channel-update 9 presence:1,0x1234 absent:1 var:65535 bits:65535 extra:0,8 var:1=i7 bits:4,0xAB"
         " rank:5,1 absent:9 remove:9 unname:9 state:1,1 state:0,4\n");
    const GroupChannelMember& bo = *held->m_members[1];
    EXPECT_EQ(bo.m_present, 0);
    EXPECT_EQ(bo.m_presenceValue, 0x1234);
    EXPECT_EQ(bo.m_state, 1);
    EXPECT_EQ(held->m_members[0]->m_state, 0) << "a state byte other than 1 is 0";
    EXPECT_EQ(held->m_members[0]->m_extra, 8);
    EXPECT_EQ(held->m_variables.FindCopy(1).AsInt(), 0xAB7) << "bits 4-11 of 7";
    EXPECT_EQ(held->m_members.size(), 2u);
    EXPECT_EQ(held->m_listedNames.size(), 3u);
    EXPECT_EQ(held->m_updateCounter, 10u);

    // Op 11 replaces points, levels, flag and listed variables; the rest of the member stays.
    Play("packet 149 0000 00 0002 00000063\n");
    Play("channel-update 10 update:0,0,2000000001/20000,2=i9,0x7777,1,0,3\n");
    const GroupChannelMember& al = *held->m_members[0];
    ExpectCells(al, {{2000000000, 4}, {20000, 2}}, "Al");
    EXPECT_EQ(al.m_flag, 0);
    EXPECT_FALSE(al.m_listedVariables.FindCopy(1).HasValue());
    EXPECT_EQ(al.m_listedVariables.FindCopy(2).AsInt(), 9);
    EXPECT_EQ(al.m_name, "Al");
    EXPECT_EQ(al.m_present, 1);
    EXPECT_EQ(al.m_presenceValue, -2);
    EXPECT_EQ(al.m_rank, 7);
    EXPECT_EQ(al.m_state, 0);
    EXPECT_EQ(al.m_extra, 8);
    EXPECT_EQ(al.m_sharedVariables.FindCopy(2).AsInt(), 99);

    // Op 1 with marker 0 appends an empty member; op 1 with a record appends it; op 2 on the
    // owner recomputes the owner.
    Play("channel-update 11 add0 add:Cy,0,1,,0,9,0,0 remove:1\n");
    ASSERT_EQ(held->m_members.size(), 3u);
    EXPECT_EQ(held->m_members[1]->m_name, "");
    EXPECT_TRUE(held->m_members[1]->m_levels.cells.empty());
    EXPECT_EQ(held->m_members[2]->m_name, "Cy");
    ExpectCells(*held->m_members[2], {{1, 1}, {0, 1}}, "Cy");
    EXPECT_EQ(held->m_ownerIndex, 2) << "Cy's rank 9 after Bo left";

    // Cut, too many points, or a variable without a type: the update is dropped whole.
    changes.UpdateTick(4);
    log = Play("packet 179 0000000000000000 0000000C 09 0A 0500\n"
               "channel-update 12 all3 update:0,0,1/2/3,,0,0,0,0\n"
               "channel-update 12 all3 var:9=i1\n");
    EXPECT_TRUE(Logged(log, 179, "member with more points than level-table entries")) << log;
    EXPECT_EQ(LoggedCount(log, 179, "payload cut short or a variable without a readable type"), 2u) << log;
    EXPECT_EQ(held->m_updateCounter, 12u);
    EXPECT_EQ(held->m_members[0]->m_state, 0);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupChannelStamp).tick, 4u);
}

TEST_F(StatePacketsTest, TheMemberVariablePacketWritesTheSharedVariables)
{
    changes.UpdateTick(3);
    std::string log = Play("packet 149 0000 01\n");
    EXPECT_TRUE(Logged(log, 149, "no group channel")) << log;
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupMemberStamp).tick, 3u) << "149 without a channel marks stamp 8";
    Play(kTwoMembers);
    const std::shared_ptr<GroupChannel> held = channel.Get();
    ASSERT_NE(held, nullptr);
    changes.UpdateTick(4);
    log = Play("packet 149 00\n"                            // cut before the clear flag
               "packet 149 0001 00 0001 00000001 0002 00000002\n"
               "packet 149 0001 01\n"                        // member 1 emptied
               "packet 149 0000 00 0001 0000000B\n"          // member 0: variable 1 := 11
               "packet 149 0002 00 0001 00000005\n"          // no member 2
               "packet 149 0000 00 0002 0000\n"              // cut pair
               "packet 149 0000 00 0006 00000000\n"          // type without a value type
               "packet 149 0000 01 0002 00000063\n");       // applied after the failed ones
    EXPECT_EQ(held->m_members[1]->m_sharedVariables.Count(), 0u);
    EXPECT_FALSE(held->m_members[0]->m_sharedVariables.FindCopy(1).HasValue()) << "the last 149 cleared it";
    EXPECT_EQ(held->m_members[0]->m_sharedVariables.FindCopy(2).AsInt(), 99);
    EXPECT_EQ(held->m_members[0]->m_listedVariables.FindCopy(1).AsInt(), 5) << "the listed set is another one";
    EXPECT_TRUE(Logged(log, 149, "member index beyond the member count")) << log;
    EXPECT_EQ(LoggedCount(log, 149, "payload cut short"), 2u) << log;
    EXPECT_TRUE(Logged(log, 149, "variable type without a value type")) << log;
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupMemberStamp).tick, 4u);

    // Clear flag 0 overwrites only the listed variables.
    Play("packet 149 0001 00 0001 0000000C 0002 00000002\n");
    Play("packet 149 0001 00 0001 0000000D\n");
    EXPECT_EQ(held->m_members[1]->m_sharedVariables.FindCopy(1).AsInt(), 13);
    EXPECT_EQ(held->m_members[1]->m_sharedVariables.FindCopy(2).AsInt(), 2);

    // An empty snapshot leaves the channel.
    Play("channel-snapshot\n");
    EXPECT_EQ(channel.Get(), nullptr);
}

std::vector<int32_t> Ranks(const GroupSettings& record)
{
    std::vector<int32_t> ranks;
    for (const GroupSettingsMember& m : record.m_members) ranks.push_back(m.rank);
    return ranks;
}

std::vector<std::string> Names(const GroupRoster& record)
{
    std::vector<std::string> names;
    for (const GroupRosterMember& m : record.m_members) names.push_back(m.name);
    return names;
}

TEST_F(StatePacketsTest, TheSettingsOwnerRuleAndAddingMembers)
{
    const struct {
        const char* members;
        int32_t owner, deputy;
        std::vector<int32_t> ranks;
    } cases[] = {
        {" m:a,125 m:b,125", 0, 1, {126, 125}},
        {" m:a,100 m:b,125 m:c,125", 1, 2, {100, 126, 125}},
        {" m:a,124 m:b,125 m:c,126 m:d,125", 2, 1, {124, 125, 126, 125}},
        {" m:a,5", 0, -1, {126}},
        {"", -1, -1, {}},
    };
    for (const auto& c : cases) {
        Play(std::string("group-settings 1 1 2 0 0 G 0 0,0,0,0,0") + c.members + "\n");
        const std::shared_ptr<GroupSettings> record = slots.Settings(kPrimaryGroupSlot);
        ASSERT_NE(record, nullptr) << c.members;
        EXPECT_EQ(record->m_ownerIndex, c.owner) << c.members;
        EXPECT_EQ(record->m_deputyIndex, c.deputy) << c.members;
        EXPECT_EQ(Ranks(*record), c.ranks) << c.members;
    }

    // Without an owner an added member gets rank 126 and the owner stays -1; an empty name
    // changes nothing, not even the built sorted view.
    GroupSettings& none = *slots.Settings(kPrimaryGroupSlot);
    Play("group-settings-update 1 0 add:Zed addv:amy,300\n");
    EXPECT_EQ(Ranks(none), (std::vector<int32_t>{126, 126}));
    EXPECT_EQ(none.m_ownerIndex, -1);
    EXPECT_EQ(none.m_members[1].value, 300);
    EXPECT_EQ(none.IndexAtSortedPosition(0), 1) << "amy sorts before Zed";
    Play("group-settings-update 1 1 add: addv:,5\n");
    EXPECT_EQ(none.m_members.size(), 2u);
    EXPECT_EQ(none.m_sortedMembers.size(), 2u);
    EXPECT_EQ(none.m_updateCounter, 2u);

    // With an owner: rank 0. Removing the owner makes the first of the highest remaining
    // rank the owner, at 126; raising a member above the owner makes two members hold 126.
    Play("group-settings 1 1 2 0 0 G 0 0,0,0,0,0 m:a,124 m:b,125 m:c,126 m:d,125\n"
         "group-settings-update 1 0 add:e\n");
    GroupSettings& owned = *slots.Settings(kPrimaryGroupSlot);
    EXPECT_EQ(Ranks(owned), (std::vector<int32_t>{124, 125, 126, 125, 0}));
    EXPECT_TRUE(owned.m_sortedMembers.empty());
    Play("group-settings-update 1 1 remove:2\n");
    EXPECT_EQ(Ranks(owned), (std::vector<int32_t>{124, 126, 125, 0}));
    EXPECT_EQ(owned.m_ownerIndex, 1);
    EXPECT_EQ(owned.m_deputyIndex, 2);
    Play("group-settings-update 1 2 rank:0,127\n");
    EXPECT_EQ(Ranks(owned), (std::vector<int32_t>{126, 126, 125, 0}));
    EXPECT_EQ(owned.m_ownerIndex, 0);
    EXPECT_EQ(owned.IndexOfName("b"), 1);
    EXPECT_EQ(owned.IndexOfName("B"), -1);
}

TEST_F(StatePacketsTest, FullSettingsPacketsByVersionAndTheirSlots)
{
    // Version, time, extra and member fields by version; a full record fills its slot, the
    // selector alone empties it.
    const struct {
        const char* packet;
        int32_t time, extra;
        GroupSettingsMember member;
    } cases[] = {
        {"group-settings 1 3 2 0 5 G 9 1,-1,2,3,1 m:A,1,7 n:x v:0,1,5\n", 16912805, 0, {"A", 1, 7, 0, false}},
        {"group-settings 1 3 2 0 0 G 9 1,-1,2,3,1 m:A,1,7 n:x v:0,1,5\n", 0, 0, {"A", 1, 7, 0, false}},
        {"group-settings 1 4 2 0 5 G 9 1,-1,2,3,1 m:A,1,7 n:x v:0,1,5\n", 5, 9, {"A", 1, 7, 0, false}},
        {"group-settings 1 1 2 0 5 G 9 1,-1,2,3,1 m:A,1 n:x\n", 16912805, 0, {"A", 126, 0, 0, false}},
        {"group-settings 1 6 2 0 5 G 9 1,-1,2,3,1 m:A,1,7,65535,1 n:x v:0,1,5\n", 5, 9, {"A", 126, 7, 65535, true}},
    };
    for (const auto& c : cases) {
        Play(c.packet);
        const std::shared_ptr<GroupSettings> record = slots.Settings(kPrimaryGroupSlot);
        ASSERT_NE(record, nullptr) << c.packet;
        EXPECT_EQ(record->m_timeValue, c.time) << c.packet;
        EXPECT_EQ(record->m_extraValue, c.extra) << c.packet;
        EXPECT_EQ(record->m_name, "G");
        EXPECT_TRUE(record->m_optionFlag1 && record->m_optionFlag2) << c.packet;
        EXPECT_EQ(record->m_optionValue1, -1);
        EXPECT_EQ(record->m_optionValue3, 3);
        ASSERT_EQ(record->m_members.size(), 1u) << c.packet;
        const GroupSettingsMember& m = record->m_members[0];
        EXPECT_EQ(m.name, c.member.name);
        EXPECT_EQ(m.rank, 126) << "a single member is the owner";
        EXPECT_EQ(m.bits, c.member.bits) << c.packet;
        EXPECT_EQ(m.value, c.member.value) << c.packet;
        EXPECT_EQ(m.flag, c.member.flag) << c.packet;
        EXPECT_EQ(record->m_listedNames, (std::vector<std::string>{"x"}));
    }

    // Type 3 reads no value: id 5 is held empty and the next entry follows at once; an absent
    // id reads its type's default.
    Play("group-settings 0 3 2 0xFFFFFFFF 0 - 0 0,0,0,0,0 v:3,5 v:0,7,42 v:1,8,0x10000000000 v:2,9,t v:0,4,0x12345678\n");
    const std::shared_ptr<GroupSettings> secondary = slots.Settings(kSecondaryGroupSlot);
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->m_updateCounter, 0xFFFFFFFFu);
    const VarTypeRef text = manager->GetVarType(FindVarDomain(0), 5);
    const VarTypeRef number = manager->GetVarType(FindVarDomain(0), 7);
    const VarTypeRef absent = manager->GetVarType(FindVarDomain(0), 1);
    ASSERT_TRUE(text && number && absent);
    EXPECT_FALSE(secondary->GetValue(text).HasValue()) << "the stored empty value, not the type's default";
    EXPECT_EQ(secondary->GetValue(number).AsInt(), 42);
    EXPECT_EQ(secondary->GetValue(absent).AsInt(), absent->GetDefaultValue().AsInt());
    EXPECT_EQ(secondary->m_variables.Get(8)->AsInt64(), int64_t(1) << 40);
    EXPECT_EQ(secondary->m_variables.Get(9)->AsString(), "t");
    // Bit-variables 1 (bits 0-31 of domain-0 variable 4) and 3 (bits 0-7 of variable 3, absent).
    EXPECT_EQ(secondary->GetBits(manager->GetVarBitType(1)), 0x12345678);
    EXPECT_EQ(secondary->GetBits(manager->GetVarBitType(3)),
              manager->GetVarType(FindVarDomain(0), 3)->GetDefaultValue().AsInt() & 0xFF);
    // The whole 32 bits of the counter match; the counter then goes on in 64 bits.
    Play("group-settings-update 0 0xFFFFFFFF\n");
    EXPECT_EQ(secondary->m_updateCounter, 0x100000000u);

    // Version 7 and bad format flags store a fresh record that takes update 0.
    for (const char* stopped : {"group-settings 1 7 2 9 5 G 0 0,0,0,0,0 m:A,1\n", "group-settings 1 3 3 9 5 G 0 0,0,0,0,0\n"}) {
        Play(stopped);
        const std::shared_ptr<GroupSettings> fresh = slots.Settings(kPrimaryGroupSlot);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->m_members.empty() && fresh->m_name.empty()) << stopped;
        EXPECT_EQ(fresh->m_updateCounter, 0u);
        EXPECT_EQ(fresh->m_ownerIndex, -1);
        Play("group-settings-update 1 0\n");
        EXPECT_EQ(fresh->m_updateCounter, 1u) << stopped;
    }

    // A record held from before a full packet keeps its old content; selector 1 alone empties
    // the primary slot, 0 alone the secondary one; a cut full packet leaves the slot.
    const std::shared_ptr<GroupSettings> old = slots.Settings(kPrimaryGroupSlot);
    changes.UpdateTick(6);
    const std::string log = Play("group-settings 1 1 2 0 0 New 0 0,0,0,0,0 m:A,1\n"
                                 "packet 3 00 01 02 00000001 00000000 0001 00 4E00 0000000000 4100\n");
    EXPECT_TRUE(Logged(log, 3, "payload cut short")) << log;
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupSettingsStamp).tick, 6u);
    EXPECT_TRUE(old->m_name.empty() && old->m_members.empty());
    EXPECT_EQ(slots.Settings(kPrimaryGroupSlot)->m_name, "New");
    EXPECT_EQ(slots.Settings(kSecondaryGroupSlot), secondary);
    Play("group-settings 1\n");
    EXPECT_EQ(slots.Settings(kPrimaryGroupSlot), nullptr);
    EXPECT_EQ(slots.Settings(kSecondaryGroupSlot), secondary);
    Play("group-settings 0\n");
    EXPECT_EQ(slots.Settings(kSecondaryGroupSlot), nullptr);
}

TEST_F(StatePacketsTest, SettingsUpdatesApplyTheirOperationsAtTheirNumber)
{
    Play("group-settings 1 6 2 4 0 G 0 0,0,0,0,0 m:a,126,0,0,0 m:b,0,0x0F0,0,0 n:x n:y v:2,3,abc\n");
    GroupSettings& record = *slots.Settings(kPrimaryGroupSlot);
    // Kind 1 with marker 0 is dropped after its marker; 120 ends the list; the counter rises.
    Play("group-settings-update 1 4 raw:0100 raw:78 add:never\n");
    EXPECT_EQ(record.m_updateCounter, 5u);
    EXPECT_EQ(record.m_members.size(), 2u);

    Play("group-settings-update 1 5 options:1,-2,3,-4,1 name:z name: unname:0 unname:9 bits:1,0xA,4,7"
         " bits:1,1,7,4 bits:0,-1,0,31 int:0x80000001,-1 long:2,3 text:4,hi varbits:9,0xFF,4,7 varbits:3,1,0,0"
         " varbits:9,1,0,32 rename:H,77 flag:1,1 flag:2,1 rank:2,5 remove:2\n");
    EXPECT_EQ(record.m_updateCounter, 6u);
    EXPECT_TRUE(record.m_optionFlag1 && record.m_optionFlag2);
    EXPECT_EQ(record.m_optionValue1, -2);
    EXPECT_EQ(record.m_optionValue2, 3);
    EXPECT_EQ(record.m_optionValue3, -4);
    EXPECT_EQ(record.m_listedNames, (std::vector<std::string>{"y", "z"})) << "the empty name is not added";
    EXPECT_EQ(record.m_members[1].bits, 0x0A0) << "bits 4-7 replaced; low above high dropped";
    EXPECT_EQ(record.m_members[0].bits, -1) << "a 32-bit range takes the whole value";
    EXPECT_EQ(record.m_variables.Get(int32_t(0x80000001))->AsInt(), -1);
    EXPECT_EQ(record.m_variables.Get(2)->AsInt64(), 3);
    EXPECT_EQ(record.m_variables.Get(4)->AsString(), "hi");
    EXPECT_EQ(record.m_variables.Get(9)->AsInt(), 0xF0) << "an absent id: only the written bits";
    EXPECT_EQ(record.m_variables.Get(3)->AsInt(), 1) << "a text reads as 0";
    EXPECT_EQ(record.m_name, "H");
    EXPECT_EQ(record.m_extraValue, 77);
    EXPECT_TRUE(record.m_members[1].flag);
    EXPECT_EQ(record.m_members.size(), 2u) << "index = count changes nothing";

    // Another number, an empty slot, a cut update: nothing changes.
    changes.UpdateTick(7);
    const std::string log = Play("group-settings-update 1 5 name:w\n"
                                 "group-settings-update 0 6 name:w\n"
                                 "packet 37 01 0000000000000000 00000006 0300\n"
                                 "packet 37 01 0000000000000000 00000006 01FF4142\n");  // unterminated name
    EXPECT_EQ(LoggedCount(log, 37, "payload cut short"), 2u) << log;
    EXPECT_EQ(record.m_updateCounter, 6u);
    EXPECT_EQ(record.m_listedNames.size(), 2u);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupSettingsStamp).tick, 7u);
}

TEST_F(StatePacketsTest, RostersByFormatAndTheirUpdatesAppliedLastToFirst)
{
    Play("group-roster 1 2 - 3 R\u00e9 1 5 9 m:A,-1,300 m:B,2,7\n");  // the name in code page 1252
    const std::shared_ptr<GroupRoster> primary = slots.Roster(kPrimaryGroupSlot);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->m_updateCounter, 3u);
    EXPECT_EQ(primary->m_name, "R\xC3\xA9");
    EXPECT_TRUE(primary->m_flag);
    EXPECT_EQ(primary->m_setting1, 5);
    EXPECT_EQ(primary->m_setting2, 9);
    ASSERT_EQ(Names(*primary), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(primary->m_members[0].rank, -1);
    EXPECT_EQ(primary->m_members[0].world, 300);
    EXPECT_EQ(primary->m_members[1].value64, 0u);

    Play("group-roster 0 6 3 0 S 0 0 0 m:C,1,2,1 m:D,1,2,0\n");
    const std::shared_ptr<GroupRoster> secondary = slots.Roster(kSecondaryGroupSlot);
    ASSERT_NE(secondary, nullptr);
    EXPECT_TRUE(secondary->m_members[0].flag);
    EXPECT_FALSE(secondary->m_members[1].flag);

    // Applied last to first: the removal of member 0 runs before the rename of member 0.
    Play("group-roster-update 1 3 update:0,4,5,6,C,1 remove:0\n");
    EXPECT_EQ(Names(*primary), (std::vector<std::string>{"C"}));
    EXPECT_EQ(primary->m_members[0].value64, 6u);
    EXPECT_EQ(primary->m_updateCounter, 4u);
    EXPECT_EQ(primary->IndexAtSortedPosition(0), 0);
    // Details put the first signed byte in setting 2; a rename leaves the sorted view; an
    // added member carries its 64-bit value.
    Play("group-roster-update 1 4 details:T,0,5,9 update:0,4,5,6,zz,0 add:Ann,12,-1,0x123456789\n");
    EXPECT_EQ(primary->m_setting2, 5);
    EXPECT_EQ(primary->m_setting1, 9);
    EXPECT_EQ(primary->m_name, "T");
    EXPECT_EQ(Names(*primary), (std::vector<std::string>{"zz", "Ann"}));
    EXPECT_EQ(primary->m_members[1].value64, 0x123456789u);
    EXPECT_EQ(primary->m_members[1].world, 12);
    EXPECT_EQ(primary->IndexAtSortedPosition(0), 1) << "rebuilt after the addition";
    Play("group-roster-update 1 5 update:0,0,0,0,aa,0\n");
    ASSERT_EQ(primary->m_sortedMembers.size(), 2u);
    EXPECT_EQ(primary->m_sortedMembers[0].key, DirectorySortKey("Ann"));
    EXPECT_EQ(primary->IndexAtSortedPosition(1), 0) << "the view as built";

    // Kind 2 ends the list; a bad marker drops the removal after its four bytes; selector 0
    // reaches the secondary roster only.
    Play("group-roster-update 1 6 raw:02 remove:0\n"
         "group-roster-update 1 7 raw:0300010000 add:X,0,0,0\n"
         "group-roster-update 0 0 remove:0\n");
    EXPECT_EQ(primary->m_updateCounter, 8u);
    EXPECT_EQ(Names(*primary), (std::vector<std::string>{"aa", "Ann", "X"}));
    EXPECT_EQ(Names(*secondary), (std::vector<std::string>{"D"}));

    // Unreadable format flags or a cut roster leave the slot as it was; with the secondary slot
    // empty an update of selector 0 changes nothing.
    changes.UpdateTick(8);
    const std::string log = Play("group-roster 0 3 - 0 S 0 0 0\n"
                                 "group-roster 0 0 - 0 S 0 0 0\n"
                                 "packet 124 01 02 0000000000000000 0000000000000000 5300 00 00 00 0001 4100\n"
                                 "group-roster 0\n"
                                 "group-roster-update 0 0 add:Y,0,0,0\n"
                                 "packet 30 01 0000000000000000 0000000000000008 0500\n"
                                 "packet 30 01 0000000000000000 0000000000000008 01FF41\n");  // unterminated name
    EXPECT_EQ(LoggedCount(log, 124, "format flags not readable"), 2u) << log;
    EXPECT_TRUE(Logged(log, 124, "payload cut short")) << log;
    EXPECT_EQ(LoggedCount(log, 30, "payload cut short"), 2u) << log;
    EXPECT_EQ(slots.Roster(kPrimaryGroupSlot), primary);
    EXPECT_EQ(slots.Roster(kSecondaryGroupSlot), nullptr);
    EXPECT_EQ(primary->m_updateCounter, 8u);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kGroupRosterStamp).tick, 8u);
    Play("group-roster-update 1 8 remove:5\n");
    EXPECT_EQ(primary->m_members.size(), 3u);
    Play("group-roster 1\n");
    EXPECT_EQ(slots.Roster(kPrimaryGroupSlot), nullptr);
}

TEST_F(StatePacketsTest, CutVariableLengthPacketsFailAndTheNextPacketIsApplied)
{
    const std::string log = Play("packet 97 0001 4142\n"  // no terminator
                                 "packet 57 4142\n"
                                 "packet 107 FF0500\n");
    EXPECT_TRUE(Logged(log, 97, "text without its terminator")) << log;
    EXPECT_TRUE(Logged(log, 57, "text without its terminator")) << log;
    EXPECT_EQ(keyed->ReceiveCount(), 2) << "a received client-variable packet counts, also when it fails";
    EXPECT_EQ(keyed->EntryCount(), 0u);
    EXPECT_EQ(PlayerServerValue(0x85), "-1");
}

TEST_F(StatePacketsTest, FixedSizePacketsCutShortFailWithTheirIdAndChangeNothing)
{
    // Counted: the client-variable packets, which count as they arrive.
    const struct {
        int32_t opcode;
        const char* payload;
        bool counted;
    } cases[] = {{107, "FF05", false},      {83, "0081341278", false}, {50, "8002", false},
                 {33, "8100567812", false}, {71, "0081", true},        {26, "0700000500", true},
                 {110, "000B", true},       {65, "0700000009", true},  {90, "0085357701", false},
                 {90, "", false},           {107, "", false}};
    int32_t counted = 0;
    for (const auto& c : cases) {
        counted += c.counted ? 1 : 0;
        const std::vector<uint8_t> bytes = test::HexBytes(c.payload);
        ServerPacketDescriptor* descriptor = FindServerPacket(c.opcode);
        ASSERT_TRUE(descriptor && descriptor->m_handler);
        ASSERT_GT(descriptor->m_size, int32_t(bytes.size())) << c.opcode;
        PacketT in(bytes.size());
        if (!bytes.empty()) in.WriteBytes(bytes.data(), bytes.size());
        in.position = 0;
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        const PacketHandlerResult& result = descriptor->m_handler(in, int(bytes.size()), nullptr);
        const std::string log = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        EXPECT_EQ(&result, &PacketHandlerResult::Failed) << c.opcode << " " << c.payload;
        EXPECT_TRUE(Logged(log, c.opcode, "payload cut short")) << log;
        EXPECT_EQ(keyed->ReceiveCount(), counted) << c.opcode << " " << c.payload;
    }
    EXPECT_EQ(playerVars.ServerValues().Count(), 0u);
    EXPECT_EQ(keyed->EntryCount(), 0u);
    EXPECT_EQ(stats->cells[0].value, 0);
    EXPECT_EQ(changes.GetRing(ChangeTracker::kStatRing).count, 0u);
}

TEST(HandlerTable, RowsWithoutPayloadUseAndTheRowWithoutAHandler)
{
    HandlerContext context;
    InstallServerHandlers(&context);
    test::RecordingDispatcherHost host;
    {
        PacketDispatcher dispatcher(host);
        for (int32_t opcode : {136, 191}) {
            ServerPacketDescriptor* descriptor = FindServerPacket(opcode);
            ASSERT_TRUE(descriptor && descriptor->m_handler) << opcode;
            for (size_t length : {size_t(0), size_t(3), size_t(700)}) {
                if (opcode == 191 && length != 0) continue;
                PacketT in(length);
                in.position = 0;
                EXPECT_EQ(&descriptor->m_handler(in, int(length), nullptr), &PacketHandlerResult::Handled);
                EXPECT_EQ(in.position, 0u) << opcode << " reads nothing";
            }
        }
        EXPECT_FALSE(FindServerPacket(58)->m_handler);
        // The entity updates have their decoders, in the NPC and the player-state group.
        ASSERT_TRUE(FindServerPacket(31)->m_handler);
        EXPECT_EQ(FindServerPacket(31)->m_group, HandlerGroup::Npc);
        ASSERT_TRUE(FindServerPacket(36)->m_handler);
        EXPECT_EQ(FindServerPacket(36)->m_group, HandlerGroup::PlayerState);
        // Every row with a body is in a registration group, and the zone sub-packets share the
        // body of their stand-alone packets.
        for (const ServerPacketDescriptor& row : ServerPacketTable) {
            if (row.m_handler) {
                EXPECT_NE(row.m_group, HandlerGroup::NoHandler) << row.m_opcode;
            }
        }
        const struct {
            int32_t sub, server;
        } shared[] = {{0, 8}, {2, 151}, {3, 117}, {7, 105}, {9, 68}, {10, 98}, {11, 79}, {13, 41}, {14, 45}};
        for (const auto& s : shared) {
            EXPECT_EQ(FindZoneHandlerBody(s.sub).body, FindHandlerBody(s.server).body) << s.sub;
            EXPECT_TRUE(FindZonePacket(s.sub)->m_handler) << s.sub;
        }
    }
    InstallServerHandlers(nullptr);
}

}  // namespace
}  // namespace mrv
