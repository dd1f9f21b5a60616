// The game console's commands over a host the test fills in, with real connections to the
// loopback game server: the command sets by main state, environment and rights, who may open
// the console, the console command packet as the server receives it, the wheel teleport, the
// game commands' texts and the engine commands that need no render device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GameServerProcess.h"
#include "app/input/Input.h"
#include "client/dev/console/GameConsole.h"
#include "client/protocol/ServerConnection.h"
#include "client/dev/tests/ConsoleTestSupport.h"
#include "client/dev/tests/GameConsoleTestHost.h"
#include "client/login/tests/LoginTestSupport.h"
#include "core/tests/TestTools.h"
#include "core/system/SystemInfo.h"

namespace mrv {
namespace {

using test::GameServerProcess;

// Gathers the names in a set, so the order of registration does not matter and a name registered
// twice would count once. It takes the console's lock itself for the whole walk, so callers call
// it before they take the lock.
std::set<std::string> Names(GameConsole& console) {
    std::set<std::string> names;
    auto lock = console.Lock();
    for (const ConsoleCommand& command : console.Registry().Commands()) names.insert(command.name);
    return names;
}

// Expected in every state, environment and rights that the tests below try.
const std::set<std::string> kEngine = {"help",           "commands", "cls", "displayfps", "displayfpsfull",
                                       "displayfpssmall", "cpu",      "renderer"};
// Whole when the state is not the login screen (10) and the environment is not the default one, or
// the player's record gives rights 2. Rights 1 or a missing record leave the first two names;
// state 10 leaves none.
const std::set<std::string> kGroup1 = {"deletekv5caches", "getcamerapos", "getclientvarpbit",
                                       "getclientvarp",   "clientdrop",   "debugcamera",
                                       "360camera",       "toggleoverlays", "copydevicetoken"};
// Whole outside the default environment, the login screen included. In the default environment
// only env-getvar and directlogin-lobby-sso remain.
const std::set<std::string> kGroup2 = {"setlobby",    "setworld",   "review",   "openshop",
                                       "disableautoworldselect",    "enabledesktopsso",
                                       "directlogin-game-sso",      "directlogin", "dl",
                                       "redl",        "env-getvar", "directlogin-lobby-sso"};

std::set<std::string> Union(std::initializer_list<std::set<std::string>> sets) {
    std::set<std::string> out;
    for (const auto& s : sets) out.insert(s.begin(), s.end());
    return out;
}

// Types a line into the console as the user would.
void Type(GameConsole& console, const std::string& text) {
    // One lock spans the three calls, so no other thread can change the line between setting and
    // submitting it. A local command has printed its lines by the time SubmitLine returns, which
    // is why the tests read the output with no tick between. The last Clear leaves an empty line
    // whatever the submit did with it.
    auto lock = console.Lock();
    console.InputLine().SetText(text);
    console.SubmitLine(nullptr, -1);
    console.InputLine().Clear();
}

// Puts the type's number before each text, so one comparison checks both: type 2 with "after"
// becomes "2 after". In the texts expected below 2 marks results, 3 usage and warnings, 4
// failures.
std::vector<std::string> Lines(GameConsole& console) {
    std::vector<std::string> out;
    for (const ConsoleLine& line : console.CopyOutput()) out.push_back(std::to_string(line.type) + " " + line.text);
    return out;
}

TEST(GameConsoleSets, StateEnvironmentAndRightsPickTheCommands) {
    struct Case {
        const char* name;
        bool defaultEnvironment;
        bool hasPlayer;
        int32_t rights;
        int32_t state;
        std::set<std::string> expected;
    };
    // The part of kGroup2 that the default environment keeps, whatever the state or the rights.
    const std::set<std::string> everywhere = {"env-getvar", "directlogin-lobby-sso"};
    // The row without a record has rights 5 and still expects the set of rights 1: rights count
    // only when there is a player to hold them.
    const Case cases[] = {
        {"outside, login screen", false, false, 0, 10, Union({kGroup2, kEngine})},
        {"outside, lobby", false, false, 0, 20, Union({kGroup1, kGroup2, kEngine})},
        {"outside, world switch", false, false, 0, 37, Union({kGroup1, kGroup2, kEngine})},
        {"default, world, rights 1", true, true, 1, 30,
         Union({{"deletekv5caches", "getcamerapos"}, everywhere, kEngine})},
        {"default, world, rights 2", true, true, 2, 30, Union({kGroup1, everywhere, kEngine})},
        {"default, world, no record", true, false, 5, 30,
         Union({{"deletekv5caches", "getcamerapos"}, everywhere, kEngine})},
        {"default, login screen", true, false, 0, 10, Union({everywhere, kEngine})},
    };
    for (const Case& c : cases) {
        // Host and console are new for each row, so no registration carries over from the row
        // before.
        TestHost host;
        host.defaultEnvironment = c.defaultEnvironment;
        host.hasPlayer = c.hasPlayer;
        host.rights = c.rights;
        GameConsole console(&host);
        console.OnMainStateChange(0, c.state);
        EXPECT_EQ(Names(console), c.expected) << c.name;
        EXPECT_EQ(console.RegisteredState(), c.state) << c.name;
        // Taken only after Names has released its own hold, and kept to the end of the row because
        // the registry is read directly from here on.
        auto lock = console.Lock();
        // The hook depends on the state alone: state 10 has none, in either environment.
        EXPECT_EQ(bool(console.Registry().Hook()), c.state != 10) << c.name;
        // Only the two direct-login commands are masked, after their first argument.
        std::vector<std::string> masked;
        for (const MaskedCommand& m : console.Registry().Masked()) {
            masked.push_back(m.name + "/" + std::to_string(m.visibleArgs));
        }
        // The vectors compare order as well as content. The default environment registers neither
        // directlogin nor dl, so nothing is masked there.
        const std::vector<std::string> expectedMasked =
            c.defaultEnvironment ? std::vector<std::string>{} : std::vector<std::string>{"directlogin/1", "dl/1"};
        EXPECT_EQ(masked, expectedMasked) << c.name;
    }
}

TEST(GameConsoleSets, BackToTheLoginScreenDropsGroupOneAndTheHook) {
    TestHost host;
    GameConsole console(&host);
    console.OnMainStateChange(0, 10);
    console.OnMainStateChange(10, 20);
    EXPECT_EQ(Names(console), Union({kGroup1, kGroup2, kEngine}));
    // The rights that arrive later do not change the set until the state changes.
    host.defaultEnvironment = true;
    // A change from 20 to 20 is no change: a rebuild here would follow the default environment and
    // lose names such as setlobby.
    console.OnMainStateChange(20, 20);
    EXPECT_EQ(Names(console), Union({kGroup1, kGroup2, kEngine}));
    // Put back before the real change of state, which does rebuild the set; otherwise only two
    // names of kGroup2 would be left at the login screen.
    host.defaultEnvironment = false;
    console.OnMainStateChange(20, 10);
    EXPECT_EQ(Names(console), Union({kGroup2, kEngine}));
    // State 10 has neither this command nor a hook that could take the line for the server, so it
    // ends as an unknown command.
    Type(console, "getcamerapos");
    EXPECT_EQ(Lines(console).back(), "4 Unknown developer command: getcamerapos");
}

TEST(GameConsoleOpening, WhoMayOpenAndTheFirstOpeningsLines) {
    struct Case {
        const char* name;
        bool defaultEnvironment;
        int32_t clientMode;
        bool hasPlayer;
        int32_t rights;
        bool opens;
    };
    // In the default environment modes 7 and 8 ask for rights above 0, while mode 5 opens without
    // a player. Outside it mode 7 opens with no rights at all.
    const Case cases[] = {
        {"default, mode 7, no world login", true, 7, false, 0, false},
        {"default, mode 8, rights 0", true, 8, true, 0, false},
        {"default, mode 7, rights 1", true, 7, true, 1, true},
        {"default, mode 5", true, 5, false, 0, true},
        {"outside, mode 7", false, 7, false, 0, true},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.defaultEnvironment = c.defaultEnvironment;
        host.clientMode = c.clientMode;
        host.hasPlayer = c.hasPlayer;
        host.rights = c.rights;
        GameConsole console(&host);
        console.Toggle();
        EXPECT_EQ(console.IsOpen(), c.opens) << c.name;
        const std::vector<std::string> expected =
            c.opens ? std::vector<std::string>{"2 Client Version: 921-4",
                                               "1 This is the developer console. To close, press the ALT-`, "
                                               "ALT-² or ALT-§ keys on your keyboard."}
                    : std::vector<std::string>{};
        EXPECT_EQ(Lines(console), expected) << c.name;
        // Where the console may open, this pair closes it and opens it again, and the two lines
        // must not come a second time. Where it may not, the output must stay empty.
        console.Toggle();
        console.Toggle();
        EXPECT_EQ(Lines(console), expected) << c.name << ": printed once";
    }
}

// The paging keys run on the input thread; the preference reaches them through the tick on
// "Main".
TEST(GameConsoleOpening, PagingBrowsesTheHistoryWithTheJavaStylePreference) {
    constexpr int kPageUp = 0xF72C;
    TestHost host;
    GameConsole console(&host, ViewSetup(800, 600, 1.0f));
    console.Toggle();
    Type(console, "first");
    Type(console, "second");
    // Fires the key on a thread of its own and joins it before reading the line, so the handler's
    // edit is finished. The lock is taken only after the join: this thread does not wait for the
    // handler while holding it.
    auto pageUp = [&] {
        std::thread([&] { console.Receiver().keyDown.Fire(kPageUp); }).join();
        auto lock = console.Lock();
        return console.InputLine().Text();
    };
    console.Update();
    EXPECT_FALSE(console.PagingBrowsesHistory());
    // The preference is still off, so the key leaves the line empty as Type left it.
    EXPECT_EQ(pageUp(), "");
    host.javaStyle = true;
    // Setting the host's field is not enough: the key handler goes by what the last tick took.
    console.Update();
    EXPECT_TRUE(console.PagingBrowsesHistory());
    // The history is walked from the newest line back, one line for each key press.
    EXPECT_EQ(pageUp(), "second");
    EXPECT_EQ(pageUp(), "first");
    // The host notes which threads ask for the preference. Only this one may appear, though the
    // key fired on others.
    EXPECT_EQ(host.PreferenceThreads(), (std::set<std::thread::id>{std::this_thread::get_id()}));
    // A console without a host must still tick, and its preference stays off.
    GameConsole bare(nullptr);
    bare.Update();
    EXPECT_FALSE(bare.PagingBrowsesHistory());
}

TEST(GameConsoleOpening, WelcomeTextByLanguage) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "This is the developer console. To close, press the ALT-`, ALT-² or ALT-§ keys on your keyboard."},
        {1, "Das ist die Entwicklerkonsole. Zum Schließen, die Tasten ALT+`, ALT+² oder ALT+§ drücken."},
        {2, "Ceci est la console de développement. Pour la fermer, appuyez sur les touches ALT+`, ALT+² ou ALT+§."},
        {3, "Este é o painel de controle do desenvolvedor. Para fechar, pressione ALT-`, ALT-² ou ALT-§."},
    };
    for (const auto& [language, text] : cases) {
        TestHost host;
        GameConsole console(&host, ViewSetup(800, 600, 1.0f, language));
        console.Toggle();
        ASSERT_EQ(console.CopyOutput().size(), 2u);
        EXPECT_EQ(console.CopyOutput()[1].text, text) << language;
    }
}

// A console in the lobby whose world connection reaches the loopback game server.
class GameConsolePacketTest : public ::testing::Test {
protected:
    // Starts the server but connects nothing, so that a test can also send with no connection. The
    // change to state 20 gives the console its server hook; without it typed lines would not leave
    // the client.
    void SetUp() override {
        ASSERT_TRUE(server_.Start(""));
        console_ = std::make_unique<GameConsole>(&host_);
        console_->OnMainStateChange(10, 20);
    }
    // The held keys live outside the fixture, so Control and Shift pressed in one test would still
    // count in the next.
    void TearDown() override { ResetInputStateForTests(); }
    // Waits for the server's own log line as well as the client's state, so both ends are up
    // before a test sends.
    void ConnectWorld() {
        host_.world->Connect("127.0.0.1", server_.WorldPort());
        ASSERT_TRUE(host_.world->IsConnected());
        ASSERT_TRUE(server_.WaitForLine("world accept"));
    }
    // What the server received, as upper-case hex.
    std::string Received(const std::string& expected) {
        // Sends what is queued, then waits up to five seconds for the log to match. The log holds
        // all the bytes since the connection, so callers append to their expected text and do not
        // start a new one. After a timeout the bytes that did arrive are returned, and the failed
        // comparison shows them.
        EXPECT_TRUE(host_.world->FlushSendQueue());
        server_.WaitForLog([&](const auto& lines) { return GameServerProcess::RawHex(lines, "world") == expected; },
                           5000);
        return GameServerProcess::RawHex(server_.LogLines(), "world");
    }

    GameServerProcess server_;
    TestHost host_;
    std::unique_ptr<GameConsole> console_;
};

TEST_F(GameConsolePacketTest, TypedLinesAndTeleportsReachTheServer) {
    ConnectWorld();
    // No command has this name, so the line goes to the server, without the spaces around it.
    Type(*console_, "  abcdefgh  ");
    // Opcode 86, then the packet's length byte, the two flags, the text and its 0.
    std::string expected = "56" "0B0000616263646566676800";
    // The length byte counts all that follows it: 2 flags, 8 characters and the closing 0 make 11,
    // or 0B.
    EXPECT_EQ(Received(expected), expected);
    // The tile splits into a square of 64 and a rest: 3222 is 50 * 64 + 22 and 3218 is 50 * 64 +
    // 18, so the text is "tele 1,50,50,22,18". Its 18 characters give the length 18 + 3 = 21, or
    // 15 in hex. The first flag is set here, unlike for a typed line.
    console_->Teleport(1, 3222, 3218);
    expected += "56" "150100" "74656C6520312C35302C35302C32322C313800";
    EXPECT_EQ(Received(expected), expected);
}

TEST_F(GameConsolePacketTest, TextsMapToTheCodePageAndInvalidBytesToQuestionMarks) {
    ConnectWorld();
    struct Case {
        const char* text;
        const char* body;
    };
    // Every row ends up as three characters, so the length is 2 + 3 + 1 = 6 throughout. The four
    // bytes of the character beyond U+FFFF give one question mark, not four.
    const Case cases[] = {
        {"x \xC3\xA9", "060000" "7820E900"},           // é is E9
        {"x \xA9", "060000" "78203F00"},               // a stray continuation byte
        {"x \xC3", "060000" "78203F00"},               // a sequence cut by the end
        {"x \xF0\x9F\x98\x80", "060000" "78203F00"},  // beyond U+FFFF
        {"x \xE2\x82\xAC", "060000" "78208000"},       // the euro sign is 80
    };
    std::string expected;
    for (const Case& c : cases) {
        console_->SendServerCommand(c.text, false, false);
        // Appended, since the server's log keeps the packets of the earlier rows.
        expected += std::string("56") + c.body;
        EXPECT_EQ(Received(expected), expected) << c.text;
    }
}

TEST_F(GameConsolePacketTest, CompletionGoesWithItsFlag) {
    ConnectWorld();
    {
        // The braces end the lock before the packet is flushed and waited for.
        auto lock = console_->Lock();
        console_->InputLine().SetText("tel");
        console_->Complete();
    }
    // The second flag marks a completion; the text is the unfinished word, and 2 + 3 + 1 gives the
    // length 6.
    const std::string expected = "56" "060001" "74656C00";
    EXPECT_EQ(Received(expected), expected);
}

TEST_F(GameConsolePacketTest, LongTextsAndMissingConnectionsSendNothing) {
    // No connection: dropped, not queued for later.
    console_->SendServerCommand("abc", false, false);
    EXPECT_EQ(host_.world->QueuedPackets(), 0u);
    ConnectWorld();
    // Without its spaces the text has 253 characters, and 253 + 3 = 256 does not fit the length
    // byte, so the whole packet is dropped, not cut.
    console_->SendServerCommand(" " + std::string(253, 'a') + " ", false, false);
    EXPECT_EQ(host_.world->QueuedPackets(), 0u);
    // The longest text that fits: 252 + 3 = 255, which is the FF below.
    console_->SendServerCommand(std::string(252, 'a'), false, false);
    EXPECT_EQ(host_.world->QueuedPackets(), 1u);
    const std::string expected = "56" "FF0000" + [] {
        std::string hex;
        for (int i = 0; i < 252; ++i) hex += "61";
        return hex;
    }() + "00";
    EXPECT_EQ(Received(expected), expected);
}

TEST_F(GameConsolePacketTest, LobbyConnectionServesWhenTheWorldIsDown) {
    host_.lobby->Connect("127.0.0.1", server_.LobbyPort());
    ASSERT_TRUE(host_.lobby->IsConnected());
    ASSERT_TRUE(server_.WaitForLine("lobby accept"));
    // The packet is only queued, not flushed, so the two counts show which connection was picked.
    console_->SendServerCommand("ab", false, false);
    EXPECT_EQ(host_.world->QueuedPackets(), 0u);
    EXPECT_EQ(host_.lobby->QueuedPackets(), 1u);
}

// The wheel as the input thread fires it, on a thread of its own; true when consumed.
bool WheelOnInputThread(GameConsole& console, float delta) {
    // A plain bool is enough, as the join puts the write before the read.
    bool consumed = false;
    std::thread([&] { consumed = console.Receiver().wheel.Fire(10.0f, 10.0f, 0.0f, delta); }).join();
    return consumed;
}

TEST_F(GameConsolePacketTest, ControlShiftWheelTeleportsControlAloneScrolls) {
    ConnectWorld();
    host_.hasPlayer = true;
    host_.hasEntity = true;
    host_.playerLevel = 1;
    host_.playerSize = 3;
    // Tile 3222 + 1 = 3223 from the centre of a 3-tile entity; 3218 + 1 likewise.
    host_.playerX = 3223 * 512.0f + 200.0f;
    host_.playerZ = 3219 * 512.0f + 10.0f;
    // A low console with 60 lines leaves enough hidden output for the scroll offsets expected
    // below.
    console_->SetHeight(200);
    for (int i = 0; i < 60; ++i) console_->Printf(2, "line %d", i);
    console_->Toggle();
    Input input;
    input.OnKeyDown(GameConsole::kControlKey);
    input.OnKeyDown(GameConsole::kShiftKey);
    // The tick on "Main" takes the player's place; the wheel's handler reads only that.
    console_->Update();
    // The teleport reports false and the scrolling further down true, so the result tells which of
    // the two the wheel did.
    EXPECT_FALSE(WheelOnInputThread(*console_, 2.0f));
    EXPECT_EQ(console_->ScrollOffset(), 0);
    // The packet leaves with the next tick on "Main".
    EXPECT_EQ(host_.world->QueuedPackets(), 0u);
    console_->Update();
    // Level 1 + 2, square 50, 50, tile 22, 18.
    const std::string expected = "56" "150100" "74656C6520332C35302C35302C32322C313800";
    EXPECT_EQ(Received(expected), expected);
    // The player's place may be asked for on this thread only, although the wheel fired on
    // another.
    EXPECT_EQ(host_.PlaceThreads(), (std::set<std::thread::id>{std::this_thread::get_id()}));

    // Without the entity (as the next tick finds it) nothing is sent and the output scrolls.
    host_.hasEntity = false;
    // The handler still holds the place from the last tick; this tick finds no entity and takes it
    // away.
    console_->Update();
    EXPECT_TRUE(WheelOnInputThread(*console_, 2.0f));
    // Each wheel step moves three lines: 2 steps give 6, one step back leaves 3, and the last 2
    // steps reach 9.
    EXPECT_EQ(console_->ScrollOffset(), 6);
    console_->Update();
    EXPECT_EQ(host_.world->QueuedPackets(), 0u);

    // A logout ends the place at once, before any tick.
    host_.hasEntity = true;
    console_->Update();
    // No tick runs between this change and the wheel. If the place outlived the state, the wheel
    // would teleport a player who has logged out.
    console_->OnMainStateChange(20, 10);
    EXPECT_TRUE(WheelOnInputThread(*console_, -1.0f));
    EXPECT_EQ(console_->ScrollOffset(), 3);
    console_->OnMainStateChange(10, 20);

    // Control alone scrolls.
    console_->Update();
    // The tick just before has taken the place again, so the released Shift is the only thing that
    // stops a teleport.
    input.OnKeyUp(GameConsole::kShiftKey);
    EXPECT_TRUE(WheelOnInputThread(*console_, 2.0f));
    EXPECT_EQ(console_->ScrollOffset(), 9);
    console_->Update();
    EXPECT_EQ(host_.world->QueuedPackets(), 0u);
    EXPECT_EQ(host_.PlaceThreads(), (std::set<std::thread::id>{std::this_thread::get_id()}));
}

TEST_F(GameConsolePacketTest, ClientDropLeavesTheSocketOpen) {
    ConnectWorld();
    Type(*console_, "clientdrop");
    EXPECT_FALSE(host_.world->IsConnected());
    EXPECT_NE(host_.world->RetiredSocket(), nullptr);
    // Gives the server 200 ms to notice a closed socket. Without the wait the zero counts below
    // would prove little, as an end of stream might simply not have arrived yet.
    usleep(200000);
    const std::vector<std::string> lines = server_.LogLines();
    EXPECT_EQ(GameServerProcess::Count(lines, "world eof"), 0);
    EXPECT_EQ(GameServerProcess::Count(lines, "world close"), 0);
}

// A console outside the default environment at the login screen, for the game commands.
class GameConsoleCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_ = std::make_unique<GameConsole>(&host_);
        console_->OnMainStateChange(0, 10);
    }
    // The lines a typed line printed, its echo left out.
    std::vector<std::string> Run(const std::string& line) {
        // The echo is the first new line, so the result starts one after the old count: with 3
        // lines before, the echo is at 3 and the printed lines start at 4. This holds only while
        // no old line is dropped, so a line that clears the output must go through Type instead.
        const size_t before = console_->CopyOutput().size();
        Type(*console_, line);
        std::vector<std::string> all = Lines(*console_);
        return std::vector<std::string>(all.begin() + long(before) + 1, all.end());
    }
    TestHost host_;
    std::unique_ptr<GameConsole> console_;
};

TEST_F(GameConsoleCommandTest, ServerSelectionCommands) {
    EXPECT_EQ(Run("setworld 5 x"), (std::vector<std::string>{"2 Client configured to connect to World node 5 on x"}));
    EXPECT_EQ(host_.worldId, 5);
    EXPECT_EQ(host_.worldHost, "x");
    // Outside the default environment the ports follow the node: 40000 + 5 and 50000 + 5.
    EXPECT_EQ(host_.worldPort, 40005);
    EXPECT_EQ(host_.worldSecurePort, 50005);
    EXPECT_EQ(Run("setlobby 25 node25.example"),
              (std::vector<std::string>{"2 Client configured to connect to Lobby node 25 on node25.example"}));
    EXPECT_EQ(host_.lobbyId, 25);
    EXPECT_EQ(host_.lobbyHost, "node25.example");
    // A missing server, a negative id and one argument too many all give the usage line. An empty
    // list means that the command prints nothing beyond its echo.
    const struct {
        const char* line;
        std::vector<std::string> printed;
    } usage[] = {
        {"setworld 5", {"3 Usage: setworld <id> <server> (eg: setworld 72 node72.example)"}},
        {"setworld -1 x", {"3 Usage: setworld <id> <server> (eg: setworld 72 node72.example)"}},
        {"setlobby", {"3 Usage: setlobby <id> <server> (eg: setlobby 25 node25.example)"}},
        {"openshop", {"3 Usage: openshop <id> (eg: openshop 1)"}},
        {"openshop 4", {}},
        {"env-getvar", {"3 Usage: env-getvar <key> (eg: 'env-getvar PATH' )"}},
        {"env-getvar A B", {"3 Usage: env-getvar <key> (eg: 'env-getvar PATH' )"}},
        {"env-getvar MRV_CONSOLE_TEST_UNSET", {"4 Unable to get process environment variable"}},
        {"directlogin alice", {}},
        {"review", {}},
        {"disableautoworldselect", {"2 Auto world select disabled"}},
        {"enabledesktopsso", {"2 Enabled OTL on Desktop"}},
        {"directlogin-game-sso", {"3 Warning - We do not have OAuth2 credentials, command ignored"}},
        {"directlogin-lobby-sso", {"3 Warning - We do not have OAuth2 credentials, command ignored"}},
    };
    for (const auto& c : usage) EXPECT_EQ(Run(c.line), c.printed) << c.line;
    // In the world the state-bound commands do nothing or warn.
    host_.mainState = 30;
    // The host's state and the console's are set separately, so a test has to move both.
    console_->OnMainStateChange(10, 30);
    // The server name is missing here and yet no usage line comes: the state is checked before the
    // arguments.
    EXPECT_EQ(Run("setworld 5"), std::vector<std::string>{});
    EXPECT_EQ(Run("setlobby 25 x"), std::vector<std::string>{});
    EXPECT_EQ(Run("disableautoworldselect"), std::vector<std::string>{});
    EXPECT_EQ(Run("directlogin-game-sso"),
              (std::vector<std::string>{"3 Warning - Command only available on login screen"}));
    // The default environment keeps the live ports.
    host_.mainState = 20;
    // setworld exists only outside the default environment, so the set is built there first. The
    // switch back afterwards, with no change of state, keeps the command registered while it
    // already sees the default environment.
    host_.defaultEnvironment = false;
    console_->OnMainStateChange(30, 20);
    host_.defaultEnvironment = true;
    EXPECT_EQ(Run("setworld 7 y").size(), 1u);
    // The node's number plays no part here: world 7 does not get 40007 and 50007.
    EXPECT_EQ(host_.worldPort, 43594);
    EXPECT_EQ(host_.worldSecurePort, 443);
}

// The two login-screen switches land in the flags the login module reads: the world list's
// automatic selection and the launcher's token road of the login block and of logging out.
TEST_F(GameConsoleCommandTest, LoginScreenSwitchesReachTheLoginModule) {
    test::TestLoginHost loginHost(test::MakeTempDirRemovedAtExit("mrv_console_login"));
    loginHost.state = 10;
    loginHost.Create();
    host_.login = loginHost.login.get();
    // The flag has to start out false, or finding it true below would prove nothing.
    ASSERT_FALSE(loginHost.login->HasLauncherTokens());
    Run("disableautoworldselect");
    Run("enabledesktopsso");
    EXPECT_TRUE(loginHost.login->IsAutoWorldSelectOff());
    EXPECT_TRUE(loginHost.login->HasLauncherTokens());

    // In the world neither command changes a fresh module.
    loginHost.Create();
    host_.login = loginHost.login.get();
    host_.mainState = 30;
    loginHost.state = 30;
    console_->OnMainStateChange(10, 30);
    Run("disableautoworldselect");
    Run("enabledesktopsso");
    EXPECT_FALSE(loginHost.login->IsAutoWorldSelectOff());
    EXPECT_FALSE(loginHost.login->HasLauncherTokens());
    // The login host is local to this test, while the fixture's host and console outlive it, so
    // the pointer must not stay behind.
    host_.login = nullptr;
}

TEST_F(GameConsoleCommandTest, EnvironmentVariablesAndTokens) {
    setenv("MV_ACCESS_TOKEN", "abc.def", 1);
    setenv("MV_REFRESH_TOKEN", "xyz", 1);
    setenv("MRV_CONSOLE_TEST_VALUE", "plain", 1);
    // Tokens are shown as one asterisk for each character: 7 for "abc.def" and 3 for "xyz". Other
    // variables print as they are.
    EXPECT_EQ(Run("env-getvar MV_ACCESS_TOKEN"), (std::vector<std::string>{"2 'MV_ACCESS_TOKEN' is mapped to '*******'"}));
    EXPECT_EQ(Run("env-getvar MV_REFRESH_TOKEN"), (std::vector<std::string>{"2 'MV_REFRESH_TOKEN' is mapped to '***'"}));
    EXPECT_EQ(Run("env-getvar MRV_CONSOLE_TEST_VALUE"),
              (std::vector<std::string>{"2 'MRV_CONSOLE_TEST_VALUE' is mapped to 'plain'"}));
    // The environment belongs to the whole process, so values left here would reach later tests.
    unsetenv("MV_ACCESS_TOKEN");
    unsetenv("MV_REFRESH_TOKEN");
    unsetenv("MRV_CONSOLE_TEST_VALUE");
}

TEST_F(GameConsoleCommandTest, CameraAndVariableTexts) {
    host_.mainState = 30;
    console_->OnMainStateChange(10, 30);
    // Tile 3222 is square 50, tile 22, and the 100 units beyond it print as +100; the height
    // prints apart as Y. No look point is set, which prints as level -1 with zeros.
    host_.cameraPosition = ConsoleWorldPoint{0, 3222.0 * 512 + 100, 0.0, 3218.0 * 512 + 7};
    EXPECT_EQ(Run("getcamerapos"),
              (std::vector<std::string>{"2 Pos: 0,50,50,22,18 (+100,+7,Y=0)", "2 Look: -1,0,0,0,0 (+0,+0,Y=0)"}));
    ConsoleVarValue text;
    text.kind = ConsoleVarValue::Text;
    text.text = "hello there";
    ConsoleVarValue number;
    number.kind = ConsoleVarValue::Int64;
    // Too low for 32 bits, so a value narrowed on the way would print differently.
    number.number = -5000000000LL;
    ConsoleVarValue coordinate;
    coordinate.kind = ConsoleVarValue::Coordinate;
    // 511 is the last unit of tile 3200, so it must not round up to the next tile. 3264 is 51 *
    // 64, which gives square 51, tile 0.
    coordinate.point = ConsoleWorldPoint{2, 3200.0 * 512 + 511, -96.0, 3264.0 * 512};
    ConsoleVarValue other;
    // Variable 6 exists but holds no value and prints as Undefined, while the missing 7 is
    // reported as unknown. An id that is not a number reads as 0, which is missing too.
    host_.varps = {{3, text}, {4, number}, {5, coordinate}, {6, other}};
    host_.varbits = {{10, 42}};
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"getclientvarp 3", "2 varp[3] = \"hello there\""},
        {"getclientvarp 4", "2 varp[4] = -5000000000"},
        {"getclientvarp 5", "2 varp[5] = 2,50,51,0,0 (+511,+0,Y=-96)"},
        {"getclientvarp 6", "2 varp[6] = Undefined"},
        {"getclientvarp 7", "3 Unknown varp 7"},
        {"getclientvarp x", "3 Unknown varp 0"},
        {"getclientvarpbit 10", "2 varpbit[10] = 42"},
        {"getclientvarpbit 11", "3 Unknown varpbit 11"},
        {"copydevicetoken", "3 No device token to copy"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.line), std::vector<std::string>{c.printed}) << c.line;
    Run("debugcamera");
    Run("360camera");
    Run("toggleoverlays");
    Run("redl");
    // Each count is exactly 1, so a command neither misses the host nor calls it twice.
    EXPECT_EQ(host_.debugCameraToggles, 1);
    EXPECT_EQ(host_.farToggles, 1);
    EXPECT_EQ(host_.overlayToggles, 1);
    EXPECT_EQ(host_.repeats, 1);
}

TEST_F(GameConsoleCommandTest, HelpAndClear) {
    // A fixed list: getcamerapos is in it although the login screen does not register that
    // command.
    const std::vector<std::string> help = {
        "2 commands - This command",
        "2 cls - Clear console",
        "2 displayfps - Toggle FPS and other information",
        "2 renderer - Print graphics renderer information",
        "2 getcamerapos - Print location and direction of camera for use in bug reports",
    };
    EXPECT_EQ(Run("help"), help);
    EXPECT_EQ(Run("commands"), help);
    // Fill the output to its limit, then clear it: new lines count from zero.
    const std::string big(60000, 'x');
    for (int i = 0; i < 20; ++i) console_->Printf(2, "%s", big.c_str());
    // Typed without Run, whose index would lie past the end of the emptied output. The echo of
    // "cls" is cleared as well, so both totals are 0.
    Type(*console_, "cls");
    EXPECT_EQ(console_->OutputByteTotal(), 0);
    EXPECT_EQ(console_->OutputLineTotal(), 0);
    console_->Printf(2, "after");
    EXPECT_EQ(Lines(*console_), std::vector<std::string>{"2 after"});
}

TEST(GameConsoleEngine, RendererLaysTheCapabilitiesOutInFourColumns) {
    const std::string c = "\x08";
    struct Case {
        const char* list;
        std::vector<std::string> lines;
    };
    // The heading takes the first of four columns, so the first row has room for three names and
    // each later one for four. Extra spaces between names make no empty columns, and a short last
    // row is filled up with single spaces: an eighth name stands with three blanks.
    const Case cases[] = {
        {"a1 a2 a3 a4 a5 a6 a7",
         {"Capabilities:" + c + "a1" + c + "a2" + c + "a3", "a4" + c + "a5" + c + "a6" + c + "a7"}},
        {"  a1 a2  a3 a4 a5 a6 a7 a8 ",
         {"Capabilities:" + c + "a1" + c + "a2" + c + "a3", "a4" + c + "a5" + c + "a6" + c + "a7",
          "a8" + c + " " + c + " " + c + " "}},
        {"a1", {"Capabilities:" + c + "a1" + c + " " + c + " "}},
    };
    for (const Case& k : cases) {
        TestHost host;
        // The numbers that are left out, 2 and 4, print no line of their own.
        host.descriptions = {{0, "OpenGL  (CGL)"}, {1, "N"}, {3, "R"}, {5, k.list}};
        GameConsole console(&host);
        console.OnMainStateChange(0, 10);
        Type(console, "renderer");
        std::vector<std::string> expected = {"Backend: OpenGL  (CGL)", "Name: N", "Renderer: R"};
        expected.insert(expected.end(), k.lines.begin(), k.lines.end());
        std::vector<std::string> got = Texts(console);
        got.erase(got.begin());  // the echo
        EXPECT_EQ(got, expected) << k.list;
    }
    // Without a capability list only the descriptions print.
    TestHost host;
    host.descriptions = {{0, "B"}};
    GameConsole console(&host);
    console.OnMainStateChange(0, 10);
    Type(console, "renderer");
    // The echo is kept here, so the list shows that no empty capabilities row follows the backend.
    EXPECT_EQ(Texts(console), (std::vector<std::string>{"renderer", "Backend: B"}));
}

// The figures of /proc/cpuinfo, sysconf and the memory size, read here apart from the client.
TEST(GameConsoleEngine, CpuPrintsTheMachinesFigures) {
    SystemInfo::Collect(new SystemInfo());
    std::ifstream in("/proc/cpuinfo");
    std::string brand, vendor;
    // The file repeats its block for each processor; the empty checks keep the first value found.
    for (std::string line; std::getline(in, line);) {
        auto value = [&] { return TrimSpacesAndTabs(line.substr(line.find(':') + 1)); };
        if (brand.empty() && line.rfind("model name", 0) == 0) brand = value();
        if (vendor.empty() && line.rfind("vendor_id", 0) == 0) vendor = value();
    }
    const long logical = sysconf(_SC_NPROCESSORS_ONLN);
    // The product is taken in unsigned 64-bit arithmetic before the shift turns bytes into units
    // of 1024 * 1024.
    const long memoryMb = long((unsigned long long)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE) >> 20);
    TestHost host;
    GameConsole console(&host);
    console.OnMainStateChange(0, 10);
    Type(console, "cpu");
    const std::vector<std::string> got = Texts(console);
    // The echo and six figures. The assertion ends the test before a short output could be
    // indexed.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[1], "CPU BrandName: " + brand);
    EXPECT_EQ(got[2], "CPU VendorName: " + vendor);
    // For the signature and the number of physical processors only the label is compared, since
    // this test reads no figure of its own for them.
    EXPECT_EQ(got[3].rfind("CPU Signature: ", 0), 0u);
    EXPECT_EQ(got[4].rfind("PhysicalProcessors Count: ", 0), 0u);
    EXPECT_EQ(got[5], "LogicalProcessors Count: " + std::to_string(logical));
    const long printedMb = std::stol(got[6].substr(std::string("Physical MemorySize: ").size()));
    // One unit of tolerance allows for a different rounding of the same memory size.
    EXPECT_NEAR(double(printedMb), double(memoryMb), 1.0);
}

TEST(GameConsoleSplit, PiecesBetweenSeparators) {
    const struct {
        const char* text;
        int32_t count;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a b", -1, {"a", "b"}},
        {"  a,,b  c ", -1, {"a", "b", "c"}},
        {"", -1, {}},
        {" ,", -1, {}},
        {"ab cd", 4, {"ab", "c"}},
    };
    for (const auto& c : cases) {
        // The old entry must be gone afterwards, even when the text has no pieces. Separators in a
        // row, at the start or at the end, give no empty pieces.
        std::vector<std::string> out = {"stale"};
        EXPECT_EQ(SplitString(out, c.text, " ,", c.count), c.pieces.size()) << c.text;
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

}  // namespace
}  // namespace mrv
