// The chat, text, list-entry and channel packets that assembled scripts send, compared byte for
// byte with what the loopback game server logs; the coded chat texts with the game server's own
// Huffman coder (python3), the rest worked out by hand.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientRecords.h"
#include "client/assets/HuffmanCodec.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/script/instructions/tests/SocialRun.h"
#include "client/state/ChatHistory.h"
#include "client/state/GroupSlots.h"
#include "client/state/SocialLists.h"

namespace mrv {
namespace {

using namespace test;

// Runs Python code with the server's chat module imported and returns what it prints, without the
// trailing line ends. The code sits inside a double-quoted shell argument, so it must hold no
// double quote, dollar sign or backquote; the callers write their Python strings in single quotes.
// If the pipe cannot be opened the result is empty.
std::string Python(const std::string& code)
{
    std::string path = MRV_GAMESERVER_PATH;
    // The last path component is cut off because the import needs the directory that holds the
    // gamesrv package.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string command = std::string(MRV_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + folder +
                                "'); from gamesrv import chat; " + code + "\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // A line longer than the buffer arrives in pieces, and appending them joins it again, so
        // the buffer size does not limit the output.
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The python coder's prefix and stream of each code page 1252 text, upper-case hex, from one
// python3 run per test.
std::map<std::string, std::string> CodedTexts(const std::vector<std::string>& texts)
{
    // The texts go into Python bytes literals as they stand, so a quote or a backslash in one
    // would change the program.
    std::string list;
    for (const std::string& t : texts) list += "b'" + t + "',";
    std::istringstream lines(Python("[print(chat.huffman(t).hex().upper()) for t in [" + list + "]]"));
    std::map<std::string, std::string> out;
    std::string line;
    // One printed line answers one text, in the same order. A missing line gives an empty code, so
    // a failed run shows up as differing packets and not as a missing key.
    for (const std::string& t : texts) out[t] = std::getline(lines, line) ? line : "";
    return out;
}

// A text passed to Coded must be listed here, because the lookup uses at() and throws
// std::out_of_range for an unknown key.
const std::vector<std::string> kTexts = {"hi", "green:hi", "hello: world", "x", "", "hi there", "a", "red:a", "yo"};
const std::map<std::string, std::string>& CodedMap()
{
    // Filled at the first call and kept for the life of the process, so later calls start no
    // python3.
    static const std::map<std::string, std::string> coded = CodedTexts(kTexts);
    return coded;
}
std::string Coded(const std::string& text) { return CodedMap().at(text); }

// A logged packet: the length field's value, then the payload after it.
std::string Line(const std::string& payloadHex) { return std::to_string(payloadHex.size() / 2) + " " + payloadHex; }

// The server's code lengths, one byte per symbol, each read from two hex digits: "0A" gives 10.
// The bound i + 1 < size drops an odd last digit and turns empty output into an empty vector,
// which the size check in SetUp then catches.
std::vector<uint8_t> StandardLengths()
{
    const std::string hex = Python("print(bytes(chat.STANDARD_CODE_LENGTHS).hex())");
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Upper-case hex of raw bytes, as in the logged packets: 'q' is 0x71 and gives "71". The loop
// variable is unsigned because a plain char from 0x80 up may be negative, and the shift would then
// index before the table.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Builds the client's codec from the server's own code lengths, so both sides must code a text
// into the same bytes. The codec is declared before the run and is therefore destroyed after it,
// as the run's host keeps a pointer to it.
class ChatPacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> lengths = StandardLengths();
        // A fatal failure here keeps gtest from running the test body, so a python3 that did not
        // start is reported once, at its cause.
        ASSERT_EQ(lengths.size(), 256u);
        ASSERT_TRUE(codec.Build(lengths.data(), lengths.size()));
        run.host.codec = &codec;
    }
    // No store and no archive: the table comes from Build in SetUp, not from served data.
    HuffmanCodec codec{nullptr, nullptr, HuffmanCodec::kFileName};
    SocialRun run;
};

// Packet 73 carries a colour byte, an effect byte and the coded text. The prefixes may come in
// either order and in any case. After red (1) a second colour stays in the text, while yellow is
// colour 0 and still lets red follow: "yellow:red:x" gives 01 00 and the code of "x". Packet 114
// starts with the name and a 0 byte instead.
TEST_F(ChatPacketTest, PublicChatTakesColourAndEffectPrefixesAndPrivateChatItsName)
{
    ASSERT_TRUE(run.ConnectWorld());
    struct Case {
        std::string script;
        int op;
        std::string payload;
    } cases[] = {
        {S("red:wave:hi") + Op(291), 73, "0101" + Coded("hi")},
        {S("wave:red:hi") + Op(291), 73, "0101" + Coded("hi")},
        {S("RED:Wave:hi") + Op(291), 73, "0101" + Coded("hi")},
        {S("red:green:hi") + Op(291), 73, "0100" + Coded("green:hi")},
        {S("hello: world") + Op(291), 73, "0000" + Coded("hello: world")},
        {S("yellow:red:x") + Op(291), 73, "0100" + Coded("x")},
        {S("glow3:slide:") + Op(291), 73, "0B05" + Coded("")},
        {S("Bob") + S("hi there") + Op(1143), 114, "426F6200" + Coded("hi there")},
    };
    for (const Case& c : cases) ExpectEnded(run.Run(c.script + "return\n"), c.script);
    // The scripts have all run by now; one wait covers their packets, and the log is then compared
    // per packet number.
    run.Settle();
    std::vector<std::string> chat, privateChat;
    for (const Case& c : cases) (c.op == 73 ? chat : privateChat).push_back(Line(c.payload));
    EXPECT_EQ(run.Received(73), chat);
    EXPECT_EQ(run.Received(114), privateChat);

    // German names; a name of another language is text.
    run.SetLanguage(1);
    // Drops the packets logged so far, so the comparison below sees just the two German lines.
    run.Forget();
    ExpectEnded(run.Run(S("gr\\xC3\\xBCn:welle:a") + Op(291) + S("red:a") + Op(291) + "return\n"), "German");
    run.Settle();
    EXPECT_EQ(run.Received(73), (std::vector<std::string>{Line("0201" + Coded("a")), Line("0000" + Coded("red:a"))}));
}

// Typed chat from a player with rights 0 is stopped by the phrase-only flag, unless typed chat is
// allowed, and by the world status flag. Rights of 1 pass both. Either way the script must go on
// as if the text had been sent.
TEST_F(ChatPacketTest, TheLoginRecordsGateClosesTypedChatForAPlayerWithoutRights)
{
    ASSERT_TRUE(run.ConnectWorld());
    // The 5 pushed last is a marker: finding it alone on the stack shows that both chat
    // instructions returned and left nothing behind.
    const std::string script = S("hi") + Op(291) + S("Bob") + S("hi") + Op(1143) + P(5) + "return\n";
    struct Case {
        const char* name;
        int32_t rights;
        bool phraseOnly, typedAllowed, typedOff;
        bool sent;
    } cases[] = {
        {"phrase chat only", 0, true, false, false, false},
        {"the world status flag", 0, false, false, true, false},
        {"typed chat allowed", 0, true, true, false, true},
        {"a moderator", 1, true, false, true, true},
    };
    for (const Case& c : cases) {
        // All four values are set for each case, so none carries over from the case before.
        run.Reply().replyByte1 = c.rights;
        run.Reply().m_phraseChatOnly = c.phraseOnly;
        run.Reply().m_typedChatAllowed = c.typedAllowed;
        run.Flags().m_typedChatOff = c.typedOff;
        run.Forget();
        const InstructionResult r = run.Run(script);
        ExpectEnded(r, c.name);
        EXPECT_EQ(r.ints, (std::vector<int32_t>{5})) << c.name;
        EXPECT_TRUE(r.strings.empty()) << c.name;
        run.Settle();
        // Two packets when sent, one public and one private, otherwise none.
        EXPECT_EQ(run.Sent().size(), c.sent ? 2u : 0u) << c.name;
    }
}

// The first chat instruction needs the code table, so the script suspends on it, is resumed
// without success while the file is held, and completes once the file is released. The arguments
// must still be on the stack at each retry.
TEST_F(ChatPacketTest, ChatWaitsWhileTheContentServerHoldsTheCodeTable)
{
    ServedDefinitions defs;
    ASSERT_TRUE(defs.Start(MRV_CONTENT_STANDARD_DIR, {"--hold", "10/4"}));
    // This codec loads its table through the store, so it is not ready at once; it replaces the
    // one SetUp built.
    HuffmanCodec served(defs.store->store.get(), defs.store->archives->Get(10), HuffmanCodec::kFileName);
    run.host.codec = &served;
    ASSERT_TRUE(run.ConnectWorld());
    InstructionResult r = run.Run(S("red:hi") + Op(291) + S("Ann") + S("yo") + Op(1143) + P(9) + "return\n");
    EXPECT_TRUE(r.suspended);
    EXPECT_EQ(r.strings, (std::vector<std::string>{"red:hi"})) << "nothing popped while waiting";
    // Polls until the server reports the held request, for 20000 rounds of at least half a
    // millisecond, about 10 seconds. Tick drives the store; Resume retries the waiting
    // instruction.
    for (int i = 0; i < 20000 && !defs.content.Has("fault hold 10/4"); ++i) {
        defs.store->Tick();
        r = run.Resume();
        usleep(500);
    }
    ASSERT_TRUE(defs.content.Has("fault hold 10/4"));
    EXPECT_TRUE(r.suspended);
    // The signal makes the server let go of the held file; the loop below then waits for the table
    // to arrive.
    ASSERT_EQ(kill(defs.content.Pid(), SIGUSR1), 0);
    for (int i = 0; i < 40000 && r.suspended; ++i) {
        defs.store->Tick();
        r = run.Resume();
        usleep(500);
    }
    ASSERT_FALSE(r.suspended);
    ExpectEnded(r, "after the table came");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{9}));
    run.Settle();
    // Each chat line goes out once in spite of the many retries. The second length is the 4 bytes
    // of "Ann" with its 0 plus the bytes of the code.
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{"73 " + Line("0100" + Coded("hi")),
                                                    "114 " + std::to_string(4 + Coded("yo").size() / 2) + " 416E6E00" +
                                                        Coded("yo")}));
}

// The connection is up in all three states, so silence in the InWorld state comes from the state
// alone. Op 1066 writes its second text first: "a", "bc" gives 626300 6100. Op 1653 packs three
// values into bits, and 1 is what sets a bit: 1, 0, 1 gives 05, while 2, 2, 2 gives 00.
TEST_F(ChatPacketTest, LobbyTextsGoOnlyInTheLobbyStates)
{
    const std::string script = S("ab") + Op(1613) + S("a") + S("bc") + Op(1066) + S("x") + P(1) + P(0) + P(1) + Op(1653) +
                               S("y") + P(2) + P(2) + P(2) + Op(1653) + P(4) + "return\n";
    for (MainState state : {MainState::Lobby, MainState::AccountCreation, MainState::InWorld}) {
        SocialRun lobby;
        ASSERT_TRUE(lobby.server.Start("seed 1 2 3 4\n", "seed 1 2 3 4\n"));
        // Set before connecting, so the lobby connection and the script both meet the chosen
        // state.
        lobby.app->SetMainState(state);
        ASSERT_TRUE(lobby.ConnectLobby());
        const InstructionResult r = lobby.Run(script);
        ExpectEnded(r, "lobby texts");
        EXPECT_EQ(r.ints, (std::vector<int32_t>{4}));
        lobby.Settle("lobby");
        if (state == MainState::InWorld) {
            EXPECT_TRUE(lobby.Sent("lobby").empty());
        } else {
            EXPECT_EQ(lobby.Sent("lobby"), (std::vector<std::string>{"27 3 616200", "78 5 6263006100", "70 3 780005",
                                                                      "70 3 790000"}));
        }
    }
}

TEST_F(ChatPacketTest, FilterSettingsPairsAndSingleBytes)
{
    // Without a connection the filter values are stored all the same.
    const InstructionResult stored = run.Run(P(3) + P(-1) + P(300) + Op(1461) + Op(132) + Op(509) + "return\n");
    ExpectEnded(stored, "no connection");
    // The second and third values come back whole: 300 is not cut to a byte in the client, though
    // the packet has one byte for each.
    EXPECT_EQ(stored.ints, (std::vector<int32_t>{-1, 300}));
    ASSERT_TRUE(run.ConnectWorld());
    const std::string b100(100, 'b');
    const std::string b80(80, 'b');
    // Each instruction meets an ordinary value and an edge. Op 407 sends its first number less one
    // (0 becomes FF, 7 becomes 06) and cuts its second text to 80 characters; op 1766 cuts its
    // second to 30 and writes it first. Op 699 keeps the low byte, so 258 gives 02. Op 1396 adds
    // 128 modulo 256: 5 gives 85, 128 gives 00 and 129 gives 01.
    const std::string script = P(1) + P(2) + P(3) + Op(1461) + S("ab") + S(b100) + P(0) + P(1) + Op(407) + S("") + S("c") +
                               P(7) + P(0) + Op(407) + P(258) + Op(699) + S("ab") + P(5) + Op(1396) + S("Name") +
                               S(std::string(40, 'q')) + Op(1766) + S("Name") + S("\\xE4\\xB8\\x80z") + Op(1148) +
                               S("\\xE2\\x82\\xAC") + P(128) + Op(1396) + S("N") + S("\\xE4\\xB8\\x80") + Op(1766) +
                               S("a\\xC3") + P(129) + Op(1396) + "return\n";
    ExpectEnded(run.Run(script), "packets");
    run.Settle();
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{
                              "116 3 010203",
                              "122 86 616200FF01" + Hex(b80) + "00",
                              "122 5 0006006300",
                              "120 1 02",
                              "74 4 61620085",
                              "2 36 " + Hex(std::string(30, 'q')) + "00" + "4E616D6500",
                              "80 8 4E616D65003F7A00",
                              "74 3 800000",
                              "2 4 3F004E00",
                              "74 4 613F0001",
                          }));
}

// Text that is not well-formed UTF-8 goes out as the other senders write it (op 537, packet 81):
// one "?" for a cut sequence, a stray continuation byte or a character past U+FFFF, and never a
// 0 byte inside a 0-terminated field. Bytes from python3: decoded with a "?" per bad byte, then
// encoded to cp1252 with "?" for what it lacks, then the 0 byte.
TEST_F(ChatPacketTest, MalformedTextsGoOutWithoutA0ByteInsideTheirField)
{
    ASSERT_TRUE(run.ConnectWorld());
    struct Case {
        // The doubled backslash hands the escape on to the script, which makes the byte itself.
        const char* text;
        const char* field;
    } cases[] = {
        {"a\\xC3", "613F00"},
        {"a\\x80b", "613F6200"},
        {"a\\xF0\\x9F\\x98\\x80b", "613F6200"},
        {"\\xE2\\x82\\xAC", "8000"},
    };
    for (const Case& c : cases) {
        run.Forget();
        // 1396 with value 128 writes the value byte 00 after the field.
        ExpectEnded(run.Run(S(c.text) + P(128) + Op(1396) + S(c.text) + Op(537) + "return\n"), c.text);
        run.Settle();
        const std::string field = c.field;
        // The same text passes through two senders, so a difference between their conversions
        // would show. For the first case the packets are 613F0000 and 613F00.
        EXPECT_EQ(run.Sent(), (std::vector<std::string>{"74 " + Line(field + "00"), "81 " + Line(field)})) << c.text;
    }
}

// Slot 1 holds Ann with rank -1 and Bob with rank 0; slot 0 holds Cy with rank -1. Ops 309 and 133
// work on slot 1 and write the entry number in two bytes, then the name. An entry number outside
// the roster sends nothing.
TEST_F(ChatPacketTest, RosterEntrySendersAndChannelRequests)
{
    ASSERT_TRUE(run.ConnectWorld("group-roster 1 2 - 0 Clan 0 3 4 m:Ann,-1,5 m:Bob,0,6\n"
                                 "group-roster 0 2 - 0 Other 0 1 2 m:Cy,-1,1\n"));
    GroupSlots* slots = run.host.Snapshots();
    ASSERT_NE(slots, nullptr);
    // The rosters arrive over the connection, so the script must wait until both slots are filled.
    ASSERT_TRUE(run.Pump([&] { return slots->Roster(1) && slots->Roster(0); }));
    // 309 and 1449 only for a rank of -1; 133 for any entry; 1449 names the selected list.
    const InstructionResult r = run.Run(P(0) + Op(309) + P(1) + Op(309) + P(2) + Op(309) + P(-1) + Op(309) + P(1) + P(1) +
                                        Op(133) + P(0) + P(0) + Op(133) + P(2) + P(1) + Op(133) + P(0) + Op(1449) +
                                        Op(1156) + P(0) + Op(1449) + P(1) + Op(1449) + "return\n");
    ExpectEnded(r, "entry senders");
    // The single value comes from op 1156, which switches the selected list: the first op 1449
    // names Cy with list byte 00, the next names Ann with 01.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1}));
    run.Settle();
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{"15 6 0000416E6E00", "20 7 000101426F6200", "20 7 000000416E6E00",
                                                    "94 6 000000437900", "94 7 010000416E6E00"}));

    ChatChannelModule* channel = run.app->GetChatChannelModule();
    ASSERT_NE(channel, nullptr);
    std::vector<std::pair<int32_t, std::string>> joins, kicks;
    // Records the channel messages shown to the player; a refused request gives such a message
    // instead of a packet.
    channel->Notifications()[1] = [&](int32_t code, const std::string& text) { joins.emplace_back(code, text); };
    channel->Notifications()[4] = [&](int32_t code, const std::string& text) { kicks.emplace_back(code, text); };
    run.Forget();
    ExpectEnded(run.Run(S("") + Op(402) + S("Owner") + Op(402) + Op(1009) + S("bob") + Op(492) + "return\n"), "channel");
    // With a channel name set the client counts as being in a channel. Then an empty user name is
    // refused with code 30, and "bob" goes out, where outside a channel it was refused with code
    // 33.
    channel->ChannelName() = "room";
    ExpectEnded(run.Run(S("") + Op(492) + S("bob") + Op(492) + "return\n"), "in a channel");
    run.Settle();
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{"50 6 4F776E657200", "50 0", "17 4 626F6200"}));
    const std::string notIn = "That user is not in this channel.";
    EXPECT_EQ(joins, (std::vector<std::pair<int32_t, std::string>>{{15, "The channel you tried to join does not exist."}}));
    EXPECT_EQ(kicks, (std::vector<std::pair<int32_t, std::string>>{{33, notIn}, {30, notIn}}));
}

// A value that an instruction failed to pop would remain below the 77 and show in the comparison.
TEST_F(ChatPacketTest, WithoutAConnectionNothingIsSentAndTheArgumentsArePopped)
{
    const InstructionResult r =
        run.Run(S("hi") + Op(291) + S("a") + S("b") + Op(1143) + P(1) + P(2) + P(3) + Op(1461) + S("a") + S("b") + P(1) +
                P(1) + Op(407) + P(1) + Op(699) + P(0) + Op(309) + P(0) + P(1) + Op(133) + P(0) + Op(1449) + S("x") +
                Op(402) + Op(1009) + S("x") + Op(492) + S("x") + P(1) + Op(1396) + S("a") + S("b") + Op(1766) + S("a") +
                S("b") + Op(1148) + P(77) + "return\n");
    ExpectEnded(r, "no connection");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{77}));
    EXPECT_TRUE(r.strings.empty());
}

// The length field is one byte, so a payload may have 255 bytes at most. For op 1396, 254
// characters plus 0 and value make 256 and are dropped, while 253 make exactly 255 and go out. Ops
// 1766 and 1148 reach 254 + 2 = 256, and op 407 reaches 254 + 2 + 2 = 258.
TEST_F(ChatPacketTest, APayloadThatDoesNotFitItsLengthIsNotSent)
{
    ASSERT_TRUE(run.ConnectWorld());
    const std::string a253(253, 'a'), a254(254, 'a');
    // 1396: the text, its 0 and the value byte; 1766 and 1148: the first text is not cut.
    ExpectEnded(run.Run(S(a254) + P(1) + Op(1396) + S(a253) + P(1) + Op(1396) + S(a253) + S("x") + Op(1766) + S(a253) +
                        S("y") + Op(1148) + S(a253) + S("b") + P(0) + P(0) + Op(407) + "return\n"),
                "long texts");
    run.Settle();
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{"74 255 " + Hex(a253) + "0081"}));
}

}  // namespace
}  // namespace mrv
