// The account replies, the player state values, the client uid, the client control packets and
// the link packets, over ciphered connections from the loopback game server into the real
// account session, login record, slot table, stat table, settings store, option menu and
// minimap state; the payloads are written by hand or by the server's table encoders. Links go
// to a recording xdg-open first on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/SessionHandlers.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/login/AccountSessions.h"
#include "client/login/LoginRecords.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/MapModules.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/CellStateArray.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ClientUid.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/ServerSlotTable.h"
#include "client/ui/menu/Minimenu.h"
#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

// Plays scripted server packets over a loopback connection into the registered handlers and checks
// the state they leave. The fixture points one HandlerContext at real state objects and at
// recording doubles, and installs it before the dispatcher is made. Serve starts a server with a
// script, connects, installs the ciphers and processes until statusValue1 reads 254, which the
// packet at the script's end sets, so a true result means the packets before it were taken. The
// state objects live for the whole test while each Serve brings a new server, so later scripts
// build on what earlier ones left. Malformed payloads go straight to RunServerHandler instead.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// The last packet of every session: status value 1 := 254.
const char* const kEndOfSession = "control status-1 254\n";

// Answers the account session with nothing: no login pending, no player, an empty address and a
// null key. The tests here read back the results of replies, so none of these needs a real value.
class NoAccountHost final : public AccountSessionHost {
public:
    bool IsLoginRequestPending() const override { return false; }
    std::shared_ptr<void> PrepareLocalPlayer() override { return nullptr; }
    void InstallLocalPlayer(std::shared_ptr<void>) override {}
    std::string GetAppealBaseUrl() const override { return std::string(); }
    const RsaPublicKey* GetAppealKey() const override { return nullptr; }
};

// Keeps what the handlers pass on for the lobby address and the list fragments; the other calls
// are accepted and forgotten.
class RecordingSelection final : public IWorldSelection {
public:
    void SavePreviousWorld() override {}
    bool SetWorldServer(int32_t, const std::string&, uint16_t, uint16_t) override { return true; }
    void SetFallbackToPreviousWorld(bool) override {}
    void SetLobbyServer(const std::string& h, int32_t n, uint16_t p, uint16_t s) override
    {
        // The four arguments are joined by single spaces, so an empty host shows up as a leading
        // space, as in " 7 43594 443".
        lobbies.push_back(h + " " + std::to_string(n) + " " + std::to_string(p) + " " + std::to_string(s));
    }
    bool ReceiveListFragment(PacketT& in, int32_t length) override
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        // A payload shorter than length makes this return false with nothing recorded, so a cut
        // fragment cannot appear in fragments.
        if (!in.ReadBytes(bytes.data(), bytes.size())) return false;
        fragments.push_back(bytes);
        return true;
    }
    std::vector<std::string> lobbies;
    std::vector<std::vector<uint8_t>> fragments;
};

// Console lines and numbered actions go to separate lists, each in arrival order, so a test can
// tell which of the two calls a packet led to.
class RecordingConsole final : public IConsolePackets {
public:
    void PrintSourceLine(const std::string& text) override { lines.push_back(text); }
    void RunNumberedAction(int32_t number) override { actions.push_back(number); }
    std::vector<std::string> lines;
    std::vector<int32_t> actions;
};

// A recording xdg-open first on PATH: one line per call, its arguments in brackets.
class RecordingBrowser {
public:
    // Writes the script into a new folder and puts that folder at the head of PATH. It must be
    // built before the packets that open links are served.
    RecordingBrowser()
    {
        char pattern[] = "/tmp/mrv-links-XXXXXX";
        // mkdtemp replaces the X's in place, which is why pattern is a writable array and not a
        // pointer to a literal.
        m_dir = mkdtemp(pattern);
        m_log = m_dir + "/calls";
        const std::string script = m_dir + "/xdg-open";
        std::ofstream out(script);
        // The line goes out in one write, so that calls running at once cannot interleave.
        out << "#!/bin/sh\nline=\"$#:\"\nfor a in \"$@\"; do line=\"$line[$a]\"; done\nprintf '%s\\n' \"$line\" >> '"
            << m_log << "'\n";
        // The script has to be flushed and closed before anything runs it; a file still open for
        // writing cannot be executed.
        out.close();
        chmod(script.c_str(), 0755);
        const char* path = getenv("PATH");
        // The value is copied because setenv may invalidate the pointer from getenv; an unset PATH
        // counts as empty.
        m_savedPath = path ? path : "";
        setenv("PATH", (m_dir + ":" + m_savedPath).c_str(), 1);
    }
    ~RecordingBrowser()
    {
        // PATH is restored before the folder goes, so that no lookup runs into a removed
        // directory.
        setenv("PATH", m_savedPath.c_str(), 1);
        (void)std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    // The calls once count whole lines are there (or the time is up).
    std::vector<std::string> Calls(size_t count, int waitMs = 10000) const
    {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // The log is read from the start on each pass, hence the clear. The body runs at least
        // once, even with waitMs 0, and a log that does not exist yet gives no lines. The result
        // can hold more than count lines, or fewer once the time is up, so callers compare the
        // content.
        do {
            lines.clear();
            std::ifstream in(m_log);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return lines;
    }

private:
    std::string m_dir, m_log, m_savedPath;
};

// The settings database of one test's folder below the private home; the uid test opens it with
// the sqlite tool, from outside the client's own store.
std::string SettingsFile(const std::string& folder)
{
    return testing::PrivateHome::Root() + "/" + folder + "/Settings.kcache";
}

// One context over state that lasts for the whole test. Tests that need a clean login record
// between scripts call NewSession; other values carry over from one Serve to the next.
class SessionPacketsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dispatcher stores the handlers the maker makes when it is created.
        InstallServerHandlers(&context);
        // The dispatcher and the login object are taken from host below, so this has to come
        // before the context is filled. The handlers already hold the context's address and see
        // the pointers set afterwards.
        host.Create();
        // The world tests run in state 30; the lobby test changes it to 20.
        host.state = 30;
        menu.OnMainStateChange(10, 30);  // the menu's texts of the language
        context.dispatcher = host.dispatcher.get();
        context.login = host.login.get();
        context.account = &account;
        context.serverSlots = &slots;
        context.stats = &stats;
        context.changes = &changes;
        context.keyedValues = &keyed;
        context.worldView = &view;
        context.optionMenu = &menu;
        context.minimap = &minimap;
        context.consolePackets = &console;
        context.worldSelection = &selection;
        // The context gets the address of the shared pointer, not the record, so a record put in
        // by NewSession is seen by the handlers at once, and so is the null before the first one.
        context.loginReply = &reply;
        context.framesPerSecond = [this] { return fps; };
    }
    // The context and the objects it points to are members of the fixture, so it is taken out of
    // the handlers before they are destroyed.
    void TearDown() override
    {
        InstallServerHandlers(nullptr);
        server.reset();
    }

    // Connects the world connection to a fresh server whose script is seed, lines and the end
    // packet, and reads until the end packet applied.
    bool Serve(const std::string& lines)
    {
        server = std::make_unique<test::GameServerProcess>();
        // lines is followed directly by the end packet, so it must be empty or end in a newline;
        // otherwise the last script line and the end packet would run together.
        if (!server->Start("seed 1 2 3 4\n" + lines + kEndOfSession)) return false;
        std::shared_ptr<ServerConnection> world = host.dispatcher->World();
        // The same connection object serves each call, so the one to the previous server is closed
        // before connecting again.
        world->Close();
        world->Connect("127.0.0.1", server->WorldPort());
        // The poll's result is not needed: a timeout and a refused connection both fail the
        // IsConnected check that follows.
        test::PollUntil([&] { return !world->IsConnecting(); });
        if (!world->IsConnected()) return false;
        // A keep-alive sent before the server's session has its cipher is only logged raw and
        // puts the server's cipher behind the client's.
        if (!server->WaitForLine("world seed 1 2 3 4", 30000)) return false;
        // These are the four numbers of the script's seed line. Both ends derive their ciphers
        // from them, so the two places must change together.
        const uint32_t key[4] = {1, 2, 3, 4};
        world->InstallSessionCiphers(key);
        // Without this a second Serve in one test would still see 254 from the first, and would
        // return after a single Process call, perhaps before its own packets were handled.
        stats->statusValue1 = 0;
        const bool ended = test::PollUntil(
            [&] {
                host.dispatcher->Process(true);
                return stats->statusValue1 == 254;
            },
            20000);
        return ended;
    }

    void NewSession() { reply = std::make_shared<LoginReplyRecord>(nullptr); }

    // Members are built in declaration order: host takes m_folder, account takes host and
    // accountHost, and slots takes changes, so each of these has to stay above its users.
    std::string m_folder = testing::CurrentTestName();
    test::TestLoginHost host{m_folder};
    NoAccountHost accountHost;
    AccountCreationSession account{host, accountHost};
    ChangeTracker changes;
    ServerSlotTable slots{&changes};
    std::unique_ptr<CellStateArray> stats = std::make_unique<CellStateArray>(4);
    KeyedValueStore keyed{nullptr};
    WorldViewModule view;
    Minimenu menu{nullptr};
    MinimapModule minimap{nullptr};
    RecordingConsole console;
    RecordingSelection selection;
    std::shared_ptr<LoginReplyRecord> reply;
    int32_t fps = 60;
    HandlerContext context;
    std::unique_ptr<test::GameServerProcess> server;
};

TEST_F(SessionPacketsTest, AccountRepliesKeepTheirValueSetsAndTheTextReplyEmptiesOrSetsTheText)
{
    struct Case {
        std::string lines;
        int32_t checkA, create, checkB, text;
        std::string replyText;
    };
    // The payloads are hex. In the first case 26 is 38, and the text bytes 48 C3 A9 are taken as
    // three characters, so C3 and A9 each become two UTF-8 bytes. In the second, 25 is 37 and is
    // kept as 3, as are 00 for packet 173 and 09 and 01 for packet 172.
    const Case cases[] = {
        {"packet 175 04\npacket 173 26\npacket 172 02\npacket 142 48C3A900\n", 3, 38, 2, 2, "H\xC3\x83\xC2\xA9"},
        {"packet 175 15\npacket 173 25\npacket 172 08\npacket 183 04\n", 21, 3, 8, 4, ""},
        {"packet 175 02\npacket 173 00\npacket 172 09\npacket 183 05\n", 2, 3, 3, 3, ""},
        {"packet 172 01\npacket 142 00\n", 2, 3, 3, 2, ""},
    };
    // The order matters because account is shared: the last case sends neither packet 175 nor 173
    // and expects the 2 and 3 left by the third.
    for (const Case& c : cases) {
        ASSERT_TRUE(Serve(c.lines)) << c.lines;
        EXPECT_EQ(account.CheckResultA(), c.checkA) << c.lines;
        EXPECT_EQ(account.CreateResult(), c.create) << c.lines;
        EXPECT_EQ(account.CheckResultB(), c.checkB) << c.lines;
        EXPECT_EQ(account.TextResult(), c.text) << c.lines;
        EXPECT_EQ(account.ReplyText(), c.replyText) << c.lines;
    }
}

TEST_F(SessionPacketsTest, LobbyAddressAndListFragmentsReachTheServerSelection)
{
    ASSERT_TRUE(Serve("control lobby-server - 7 43594 443\npacket 150 000A0B\ncontrol list-fragment 1 0C\n"));
    // The script's "-" stands for an empty host, hence the leading space.
    EXPECT_EQ(selection.lobbies, std::vector<std::string>{" 7 43594 443"});
    ASSERT_EQ(selection.fragments.size(), 2u);
    // The flag byte, 0 or 1, is still the first byte of the fragment that reaches the selection.
    EXPECT_EQ(selection.fragments[0], (std::vector<uint8_t>{0, 0x0A, 0x0B}));
    EXPECT_EQ(selection.fragments[1], (std::vector<uint8_t>{1, 0x0C}));
    // An empty fragment has no flag byte.
    PacketT in;
    // Results are single objects compared by address, not by value.
    EXPECT_EQ(&test::RunServerHandler(150, "", in), &PacketHandlerResult::Failed);
}

TEST_F(SessionPacketsTest, SessionValuesChangeNothingBeforeTheFirstWorldLoginAndAreSetAfterIt)
{
    const std::string values =
        "packet 166 01\npacket 170 80\npacket 184 FFFFFE01\npacket 99 0A000001\npacket 144 123456\n";
    // reply is still null here. Reaching the end packet shows that the handlers took these five
    // packets without a record, and the next check that none of them made one.
    ASSERT_TRUE(Serve(values));
    EXPECT_EQ(reply, nullptr);

    struct Case {
        std::string lines;
        int32_t pairA, pairB, signedValue;
        bool flag;
        uint32_t address;
        int32_t entity;
    };
    // Some bytes travel transformed: packet 166 turns 01 into 255 and 00 into 0, packet 170 turns
    // 80 into 0 and 00 into 128. FFFFFE is -2 as a signed 24-bit number, and 8388607 is the
    // largest one. The flag byte 01 reads as true, 02 as false. Where a case sends no address or
    // entity, the record's initial value is expected.
    const Case cases[] = {
        {values, 255, 0, -2, true, 0x0A000001u, 0x123456},
        {"packet 166 00\npacket 170 00\npacket 184 FFFFFE02\n", 0, 128, -2, false, 0xFFFFFFFFu, 0x00FF0000},
        {"control value-a 7\ncontrol value-b 9\ncontrol signed-value 8388607 1\ncontrol entity 0xFFFFFF\n", 7, 9,
         8388607, true, 0xFFFFFFFFu, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        // A fresh record for each case; otherwise the address set by the first would still be
        // there in the second.
        NewSession();
        ASSERT_TRUE(Serve(c.lines)) << c.lines;
        EXPECT_EQ(reply->pairA, c.pairA) << c.lines;
        EXPECT_EQ(reply->pairB, c.pairB) << c.lines;
        EXPECT_EQ(reply->signed24, c.signedValue) << c.lines;
        EXPECT_EQ(reply->m_phraseChatOnly, c.flag) << c.lines;
        EXPECT_EQ(reply->ipAddress, c.address) << c.lines;
        EXPECT_EQ(reply->entityReference, c.entity) << c.lines;
    }
}

TEST_F(SessionPacketsTest, StatusValuesAreSetAndMarkStampTwo)
{
    // A stamp takes the tick current when the value is set, so the tick is moved before each
    // script: 40 and then 41 tell the two changes apart.
    changes.UpdateTick(40);
    ASSERT_TRUE(Serve("packet 10 FFFF\npacket 59 05\n"));
    EXPECT_EQ(stats->statusValue2, -1);
    EXPECT_EQ(changes.GetStamp(2).tick, 40u);
    changes.UpdateTick(41);
    ASSERT_TRUE(Serve("control status-2 300\n"));
    EXPECT_EQ(stats->statusValue2, 300);
    EXPECT_EQ(changes.GetStamp(2).tick, 41u);
}

TEST_F(SessionPacketsTest, SlotPacketsSetKindAndSecondValueEmptyTheSlotAndRefuseOutsideTheTable)
{
    changes.UpdateTick(50);
    ASSERT_TRUE(Serve("packet 47 000115123400000001000000020000000300000004\n"
                      "packet 47 010280ABCD00000000000000000000000000000000\n"));
    // Byte 0x15 holds two fields: the low three bits give kind 5, the rest gives 2.
    const ServerSlotTable::Slot* a = slots.Get(0, 1);
    EXPECT_EQ(a->kind, 5);
    EXPECT_EQ(a->secondValue, 2u);
    EXPECT_EQ(a->id, 0x1234);
    EXPECT_EQ(a->values[3], 4u);
    // Byte 0x80 is widened with its sign to 0xFFFFFF80 and then shifted right by three as
    // unsigned, which gives 0x1FFFFFF0, or 2^29 - 16.
    EXPECT_EQ(slots.Get(1, 2)->secondValue, (1u << 29) - 16);
    EXPECT_EQ(changes.GetStamp(6).tick, 50u);

    changes.UpdateTick(51);
    ASSERT_TRUE(Serve("control slot 0 1 0 0 0 0 0 0\n"));
    EXPECT_EQ(slots.Get(0, 1)->kind, 0);
    EXPECT_EQ(slots.Get(0, 1)->id, -1);
    EXPECT_EQ(slots.Get(0, 1)->secondValue, 0u);
    EXPECT_EQ(changes.GetStamp(6).tick, 51u);

    changes.UpdateTick(52);
    // The first payload has 3 as its first index, the second has 8 as its second index; the
    // remaining bytes match the accepted packet, so the index alone causes the refusal.
    for (const char* refused : {"030015123400000001000000020000000300000004", "000815123400000001000000020000000300000004"}) {
        PacketT in;
        EXPECT_EQ(&test::RunServerHandler(47, refused, in), &PacketHandlerResult::Failed) << refused;
    }
    // Still 51 although the tick is 52: a refused packet must not mark the slots as changed.
    EXPECT_EQ(changes.GetStamp(6).tick, 51u);
    EXPECT_EQ(slots.Get(1, 2)->kind, 0);
}

TEST_F(SessionPacketsTest, UidWithItsCrcIsStoredAsUpperCaseHexAndAnyChangedByteLeavesIt)
{
    PlayerTable player(m_folder.c_str());
    // The table loads in the background, so the handlers get the player only once it is there.
    ASSERT_TRUE(testing::PumpUntil([&] { return player.Table().IsLoaded(); }));
    context.player = &player;
    // Bytes 0x01 .. 0x18 and python3's zlib.crc32 of them.
    std::string uid;
    for (int i = 1; i <= 24; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", i);
        uid += digits;
    }
    const std::string crc = "928E10A3";
    // The casts let the tool compare the key and print the data as text whatever type the columns
    // store.
    const std::string stored = "SELECT CAST(DATA AS TEXT) FROM 'player' WHERE CAST(KEY AS TEXT)='uid'";
    // One byte changed at each end and in the middle of the uid, and in the CRC.
    for (size_t at : {size_t(0), size_t(22), size_t(47), size_t(48), size_t(55)}) {
        std::string changed = uid + crc;
        // The offsets count hex digits: 0 to 47 lie in the uid, 48 to 55 in the CRC. Writing F, or
        // E where an F already stands, makes sure the digit really changes.
        changed[at] = changed[at] == 'F' ? 'E' : 'F';
        ASSERT_TRUE(Serve("packet 127 " + changed + "\n")) << at;
    }
    // The store's pending writes have to be finished before another process reads the file;
    // otherwise a wrongly accepted uid could go unnoticed.
    ASSERT_TRUE(testing::Drain(player.Table().GetStore()));
    EXPECT_EQ(testing::Sqlite(SettingsFile(m_folder), stored), std::string(48, 'F') + "\n");

    ASSERT_TRUE(Serve("packet 127 " + uid + crc + "\n"));
    ASSERT_TRUE(testing::Drain(player.Table().GetStore()));
    EXPECT_EQ(testing::Sqlite(SettingsFile(m_folder), stored), uid + "\n");
}

TEST_F(SessionPacketsTest, EchoRepliesOnTheConnectedConnectionWithTheFrameRateByte)
{
    ASSERT_TRUE(Serve("packet 145 0102030405060708\nwait-packet 24\n"));
    host.dispatcher->Process(true);
    // The reply has nine bytes, the eight that came in and the rate. At 60 frames the rate is C4,
    // that is 196 or 256 - 60; at 300 it is 1.
    EXPECT_TRUE(server->WaitForLine("world recv 24 9 0102030405060708C4"));
    fps = 300;
    ASSERT_TRUE(Serve("control echo F0E0D0C0B0A09080\nwait-packet 24\n"));
    host.dispatcher->Process(true);
    EXPECT_TRUE(server->WaitForLine("world client 24 echo-reply echo=F0E0D0C0B0A09080 rate=1"));

    // Neither connection up: nothing is built, the packet is consumed.
    host.dispatcher->World()->Close();
    PacketT in;
    EXPECT_EQ(&test::RunServerHandler(145, "0102030405060708", in), &PacketHandlerResult::Handled);
    EXPECT_EQ(in.position, 8u);
}

// Serve cannot be used here because it connects the world connection and waits for the status
// value. The script goes in as the server's second argument, the lobby's, and the test watches the
// server's log for the reply.
TEST_F(SessionPacketsTest, EchoGoesOutOnTheLobbyWhenOnlyTheLobbyIsConnected)
{
    server = std::make_unique<test::GameServerProcess>();
    ASSERT_TRUE(server->Start("", "seed 1 2 3 4\ncontrol echo 0001020304050607\nwait-packet 24\n"));
    host.state = 20;
    host.dispatcher->World()->Close();
    std::shared_ptr<ServerConnection> lobby = host.dispatcher->Lobby();
    lobby->Connect("127.0.0.1", server->LobbyPort());
    test::PollUntil([&] { return !lobby->IsConnecting(); });
    ASSERT_TRUE(lobby->IsConnected());
    // As in Serve, the ciphers go in only after the server has reported its seed, so that both
    // ends start at the same point.
    ASSERT_TRUE(server->WaitForLine("lobby seed 1 2 3 4", 30000));
    const uint32_t key[4] = {1, 2, 3, 4};
    lobby->InstallSessionCiphers(key);
    EXPECT_TRUE(test::PollUntil(
        [&] {
            host.dispatcher->Process(true);
            return test::GameServerProcess::Count(server->LogLines(), "lobby recv 24 9 0001020304050607C4") > 0;
        },
        20000));
}

TEST_F(SessionPacketsTest, ControlPacketsSetTheMinimapViewMenuAndConsoleAndCountTheReceivedOnes)
{
    ASSERT_TRUE(Serve("packet 28 05\npacket 131 07\npacket 132 7F\npacket 176 0001\npacket 143 636C7300\n"));
    EXPECT_EQ(minimap.GetState().displayMode, 2);
    EXPECT_EQ(view.m_serverViewFlags, 7u);
    EXPECT_TRUE(menu.FaceHereMode());
    // Two packets of the first script raise the count, and one of the second raises it to 3; the
    // others leave it alone.
    EXPECT_EQ(keyed.ReceiveCount(), 2);
    EXPECT_TRUE(keyed.AckPending());
    EXPECT_EQ(console.actions, std::vector<int32_t>{1});
    EXPECT_EQ(console.lines, std::vector<std::string>{"cls"});

    // Leaving state 30 puts the display mode back to 0, and mode 3 from the next script leaves it
    // there.
    minimap.OnMainStateChange(30, 10);
    EXPECT_EQ(minimap.GetState().displayMode, 0);
    ASSERT_TRUE(Serve("control minimap-mode 3\ncontrol face-here 126\n"));
    EXPECT_EQ(minimap.GetState().displayMode, 0);
    EXPECT_FALSE(menu.FaceHereMode());
    EXPECT_EQ(keyed.ReceiveCount(), 3);
}

TEST_F(SessionPacketsTest, PlayerOptionsFillTheirSlotAndReCheckTheTrackedAttackOption)
{
    // Slot byte 0x81 is 129 and means table index 0, so 130 is index 1 and 136 is index 7. The
    // text "null" is stored as empty, and FFFF is read as -1.
    ASSERT_TRUE(Serve("packet 102 816E756C6C00FFFF00\ncontrol player-option 130 Attack 5 1\n"));
    const auto& table = menu.Table();
    EXPECT_EQ(table[0].text, "");
    EXPECT_EQ(table[0].number, -1);
    EXPECT_TRUE(table[0].flag);
    EXPECT_EQ(table[1].text, "Attack");
    EXPECT_EQ(table[1].number, 5);
    EXPECT_FALSE(table[1].flag);
    EXPECT_EQ(menu.TableIndex(), 1);

    // Slot byte 128 is read and ignored; the tracked slot's new text drops the index.
    ASSERT_TRUE(Serve("control player-option 128 Attack 9 0\ncontrol player-option 130 Follow 6 0\n"));
    EXPECT_EQ(menu.TableIndex(), -1);
    EXPECT_EQ(table[1].text, "Follow");
    // No entry may carry number 9, wherever a wrongly accepted slot byte 128 might have put it.
    for (const auto& entry : table) EXPECT_NE(entry.number, 9);
    ASSERT_TRUE(Serve("control player-option 136 Attack 2 0\n"));
    EXPECT_EQ(menu.TableIndex(), 7);
}

TEST_F(SessionPacketsTest, LinksAreDecipheredByteByByteAndOnlyLowerCaseWebLinksOpen)
{
    // Built before the script is served, so that PATH already leads to the recording script when
    // the first link opens.
    RecordingBrowser browser;
    // "http://a.b/x", "HTTP://A.B/U", "https://c.d/2", "http://e.f/1", "http://g.h/3".
    const std::string lower = "687474703A2F2F612E622F78";
    const std::string upper = "485454503A2F2F412E422F55";
    const std::string second = "68747470733A2F2F632E642F32";
    const std::string first = "687474703A2F2F652E662F31";
    const std::string unterminated = "687474703A2F2F672E682F33";
    // Five of the seven link packets open something. The last one has no 0; its final byte 81 has
    // no character in the code page and is dropped, so the address still ends in 3.
    ASSERT_TRUE(Serve("ciphered-packet 180 - " + lower + "00\n"
                      "ciphered-packet 180 - " + upper + "00\n"
                      "ciphered-packet 180 - 00 " + lower + "00\n"      // 0 first: nothing opened, nothing more read
                      "ciphered-packet 106 00 " + first + "00 FFFFFF\n"  // nothing read after text 1's 0
                      "ciphered-packet 106 01 " + first + "00" + second + "00\n"
                      "ciphered-packet 106 01 " + lower + "0000\n"     // empty text 2: text 1
                      "ciphered-packet 106 00 " + unterminated + "81\n"  // bounded by the payload
                      "packet 40 0102030405\n"));
    // Every link was handed over before the last packet; a sixth call would be a wrong one.
    std::vector<std::string> calls = browser.Calls(5);
    // With five calls there, half a second more is allowed for an unwanted sixth.
    if (calls.size() == 5) calls = browser.Calls(6, 500);
    // The calls run as separate processes and may log in a different order than the packets came,
    // so the lists are compared sorted.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"1:[http://a.b/x]", "1:[http://a.b/x]", "1:[http://e.f/1]",
                                               "1:[http://g.h/3]", "1:[https://c.d/2]"}));
}

TEST(LinkText, CodePageBytesBecomeUtf8AndUndefinedOnesAreDropped)
{
    // 80 becomes the euro sign, 81 is undefined and dropped, 9F and FF become two UTF-8 bytes
    // each, and the 0 ends the text before 43.
    const std::vector<uint8_t> bytes = test::HexBytes("41 80 81 9F FF 42 00 43");
    PacketT in(bytes.size());
    in.WriteBytes(bytes.data(), bytes.size());
    in.position = 0;
    // The literal is split before B because B is a hex digit and would otherwise be taken into the
    // escape. Position 7 shows that the 0 was consumed too.
    EXPECT_EQ(ReadCipheredText(in, bytes.size(), nullptr), "A\xE2\x82\xAC\xC5\xB8\xC3\xBF" "B");
    EXPECT_EQ(in.position, 7u);
    in.position = 0;
    // A limit of 2 ends the text without a 0, and nothing beyond the limit is read.
    EXPECT_EQ(ReadCipheredText(in, 2, nullptr), "A\xE2\x82\xAC");
    EXPECT_EQ(in.position, 2u);
}

}  // namespace
}  // namespace mrv
