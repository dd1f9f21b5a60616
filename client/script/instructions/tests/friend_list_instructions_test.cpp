// The friend and ignore list instructions over the lists the loopback game server sends: the
// counts through the load states, the entry getters inside and outside the lists, the name
// tests, the add requests' refusals as chat notices in each language, and the packets of the
// requests the client lets through, compared byte for byte with the server's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/script/instructions/tests/SocialRun.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ChatHistory.h"
#include "client/state/SocialLists.h"

namespace mrv {
namespace {

using namespace test;

// The lists after packet 95 (loading) and the friend and ignore records: amy offline, Robin
// (previously Robert) on world 7 (the lists' order puts amy first); Zed (previously Zee, flag
// bit 1 set) and Kim ignored.
const char kLists[] = "wait-packet 6\npacket 95\nwait-packet 6\n"
                      "friends 0 Robin Robert 7 3 3 W7 5 -9 n1 / 0 amy - 0 4 0 n2\n"
                      "ignores 2 Zed Zee n3 / 0 Kim - -\n";

// Takes the lists through their load states before each test, checking both counts at each stop:
// -2 with nothing received, -1 while loading, then two entries in each list.
class FriendListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        run.SetLocalName(std::string("Name"));
        lists = run.host.Lists();
        ASSERT_NE(lists, nullptr);
        ASSERT_TRUE(run.ConnectWorld(kLists));
        // Read before the first Settle, because the server's script waits for packet 6 before it
        // announces the lists. Opcode 588 counts friends and 965 counts ignored names.
        const InstructionResult before = run.Run(Op(588) + Op(965) + "return\n");
        EXPECT_EQ(before.ints, (std::vector<int32_t>{-2, -2})) << "before any list packet";
        run.Settle();
        // The state is awaited before the counts are read again; reading at once could still give
        // the -2 of the earlier stage.
        ASSERT_TRUE(run.Pump([&] { return lists->state == 1; }));
        const InstructionResult loading = run.Run(Op(588) + Op(965) + "return\n");
        EXPECT_EQ(loading.ints, (std::vector<int32_t>{-1, -1})) << "while they come";
        run.Settle();
        // Waits for both lists, since the friend and ignore records are separate and one may be in
        // place before the other.
        ASSERT_TRUE(run.Pump([&] { return lists->friends.size() == 2 && lists->ignores.size() == 2; }));
        run.Forget();
    }

    // The newest chat-history message as opcode 454 reads it (after 38 gave its id).
    InstructionResult Newest() { return run.Run(Op(38) + Op(454) + "return\n"); }

    SocialRun run;
    // Borrowed from the run's host. Tests also write through it to build states the server script
    // does not send, such as full lists or a reload in progress.
    SocialLists* lists = nullptr;
};

TEST_F(FriendListTest, EntryGettersGiveTheFieldsInsideTheListsAndDefaultsOutside)
{
    ASSERT_EQ(lists->state, 2);
    // The first getter has no marker because the helper below puts its index in front; each {i}
    // supplies the index for the getter after it.
    const std::string friendRow = "op 1124\n{i}op 1157\n{i}op 995\n{i}op 520\n{i}op 18\n{i}op 1452\n{i}op 472\n{i}op 395\n"
                                  "{i}op 391\n";
    const std::string ignoreRow = "op 1064\n{i}op 1250\n{i}op 875\n{i}op 478\n";
    // Puts the index before each getter: the ignore row for entry 1 becomes four pushes of 1, each
    // followed by its opcode. The loop ends because the pushed text contains no new marker.
    const auto row = [](std::string s, int32_t i) {
        const std::string push = P(i);
        for (size_t at; (at = s.find("{i}")) != std::string::npos;) s.replace(at, 3, push);
        return push + s;
    };
    // The leading 2 in each expectation is the list's count, read before the getters. Indexes 2
    // and -1 lie just past either end and must give zeros and empty texts without failing the
    // script. Amy's fourth int is -1 while an index outside gives 0 there, so an entry in the list
    // can still be told from none.
    struct Case {
        int32_t index;
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
    } friends[] = {
        {0, {2, 0, 4, -1, 0, 0, 0}, {"amy", "", "", "n2"}},
        {1, {2, 7, 3, 5, 1, 1, -9}, {"Robin", "Robert", "W7", "n1"}},
        {2, {2, 0, 0, 0, 0, 0, 0}, {"", "", "", ""}},
        {-1, {2, 0, 0, 0, 0, 0, 0}, {"", "", "", ""}},
    };
    for (const Case& c : friends) {
        const InstructionResult r = run.Run(Op(588) + row(friendRow, c.index) + "return\n");
        ExpectEnded(r, "friend " + std::to_string(c.index));
        EXPECT_EQ(r.ints, c.ints) << c.index;
        EXPECT_EQ(r.strings, c.strings) << c.index;
    }
    // Zed's record has flag bit 1 set and reads 1, Kim's reads 0. Index 2 is the first one past
    // the end.
    const Case ignores[] = {
        {0, {2, 1}, {"Zed", "Zed", "Zee", "n3"}},
        {1, {2, 0}, {"Kim", "Kim", "", ""}},
        {2, {2, 0}, {"", "", "", ""}},
    };
    for (const Case& c : ignores) {
        const InstructionResult r = run.Run(Op(965) + row(ignoreRow, c.index) + "return\n");
        EXPECT_EQ(r.ints, c.ints) << c.index;
        EXPECT_EQ(r.strings, c.strings) << c.index;
    }
    // Loaded lists that are being received again read as not loaded.
    lists->state = 1;
    // The entries are still in the vectors and only the state has changed, so index 0 can read as
    // empty only if the getters look at the state as well as the size.
    const InstructionResult r = run.Run(P(0) + Op(1157) + P(0) + Op(1064) + "return\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{""}));
}

TEST_F(FriendListTest, NameTestsStripTheCrownAndCompareAsTheyShould)
{
    // Opcode 36 accepts the player's own name and a friend's current or previous one, whatever the
    // case. 894 wants the exact current name and gives its index, so "robin" is -1 and "Robin" 1.
    // On the ignore side 1765 answers yes or no and 758 gives the index; both match the current
    // name only, so "Zee" finds nothing. A crown tag is dropped at the start of a name but not
    // after other text.
    struct Case {
        std::string name;
        int32_t op;
        int32_t want;
    } cases[] = {
        {"<img=1>Robin", 36, 1}, {"x<img=1>Robin", 36, 0}, {"<img=0>robert", 36, 1}, {"Name", 36, 1},
        {" _name- ", 36, 1},     {"Carl", 36, 0},          {"", 36, 0},
        {"robin", 894, -1},      {"Robin", 894, 1},        {"<img=1>amy", 894, 0}, {"Robert", 894, -1},
        {"<img=1>zed", 1765, 1}, {"Zee", 1765, 0},         {" kim_", 758, 1},      {"Zee", 758, -1},
        {"Zed", 758, 0},         {"", 758, -1},
    };
    // All cases run as one script, so result i belongs to case i. The size is asserted before the
    // loop indexes the results.
    std::string script;
    std::vector<int32_t> want;
    for (const Case& c : cases) {
        script += S(c.name) + Op(c.op);
        want.push_back(c.want);
    }
    const InstructionResult r = run.Run(script + "return\n");
    ExpectEnded(r, "name tests");
    ASSERT_EQ(r.ints.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.ints[i], want[i]) << cases[i].op << " " << cases[i].name;
    // Without the local player's login state no name is the player's or a friend's.
    run.SetLocalName(std::nullopt);
    EXPECT_EQ(run.Run(S("Robin") + Op(36) + S("Name") + Op(36) + "return\n").ints, (std::vector<int32_t>{0, 0}));
}

// The refusal notices by language: 0 English, 1 German, 2 French, 3 Portuguese, 6 Spanish, 4
// and 5 none.
TEST_F(FriendListTest, AddRequestsAreRefusedWithNoticesInThePlayersLanguage)
{
    // 631 asks to add a friend, 1347 and 1404 to ignore someone. "robert" and "zee" are refused
    // through previous names, and the notice repeats the name as typed. The notices about oneself
    // carry no name, so they leave an empty text in languages 4 and 5.
    struct Notice {
        std::string script;
        std::vector<std::string> texts;  // languages 0, 1, 2, 3, 6
        std::string name;                // languages 4 and 5: the name with empty texts
    } notices[] = {
        {S(" _Name- ") + Op(631),
         {"You can't add yourself to your own friends list.", "Du kannst dich nicht auf deine eigene Freunde-Liste setzen!",
          "Vous ne pouvez pas ajouter votre nom \xC3\xA0 votre liste d'amis.",
          "Voc\xC3\xAA n\xC3\xA3o pode adicionar a si pr\xC3\xB3prio \xC3\xA0 sua lista de amigos.",
          "No puedes a\xC3\xB1" "adirte a tu propia lista de amigos."},
         ""},
        {S("robert") + Op(631),
         {"robert is already on your friends list.", "robert steht bereits auf deiner Freunde-Liste!",
          "robert est d\xC3\xA9j\xC3\xA0 dans votre liste d'amis.", "robert j\xC3\xA1 est\xC3\xA1 na sua lista de amigos.",
          "robert ya est\xC3\xA1 en tu lista de amigos."},
         "robert"},
        {S("Kim") + Op(631),
         {"Please remove Kim from your ignore list first.", "Bitte entferne Kim zuerst von deiner Ignorieren-Liste!",
          "Veuillez commencer par supprimer Kim de votre liste noire.", "Remova Kim da sua lista de ignorados primeiro.",
          "Elimina primero a Kim de tu lista de ignorados."},
         "Kim"},
        {S("name") + Op(1347),
         {"You can't add yourself to your own ignore list.", "Du kannst dich nicht auf deine eigene Ignorieren-Liste setzen!",
          "Vous ne pouvez pas ajouter votre nom \xC3\xA0 votre liste noire.",
          "Voc\xC3\xAA n\xC3\xA3o pode adicionar a si pr\xC3\xB3prio \xC3\xA0 sua lista de ignorados.",
          "No puedes a\xC3\xB1" "adirte a tu propia lista de ignorados."},
         ""},
        {S("zee") + Op(1404),
         {"zee is already on your ignore list.", "zee steht bereits auf deiner Ignorieren-Liste!",
          "zee est d\xC3\xA9j\xC3\xA0 dans votre liste noire.", "zee j\xC3\xA1 est\xC3\xA1 na sua lista de ignorados.",
          "zee ya est\xC3\xA1 en tu lista de ignorados."},
         "zee"},
        {S("Amy") + Op(1347),
         {"Please remove Amy from your friends list first.", "Bitte entferne Amy zuerst von deiner Freunde-Liste!",
          "Veuillez commencer par supprimer Amy de votre liste d'amis.", "Remova Amy da sua lista de amigos primeiro.",
          "Elimina primero a Amy de tu lista de amigos."},
         "Amy"},
    };
    // Every request in one run per language, then each notice read back by 454 on its id.
    std::string requests;
    const size_t count = sizeof notices / sizeof notices[0];
    for (const Notice& n : notices) requests += n.script;
    // The five languages with texts come first, in the order of Notice::texts, so position l
    // selects the text: position 4 is language 6. Positions 5 and 6, languages 4 and 5, fall back
    // to the bare name.
    const int32_t languages[] = {0, 1, 2, 3, 6, 4, 5};
    for (size_t l = 0; l < 7; ++l) {
        run.SetLanguage(languages[l]);
        // Ids rise by one a message, so notice i is found at before + 1 + i: if the newest id was
        // 10, the six notices are 11 to 16. This relies on no other message arriving during the
        // run.
        const int32_t before = run.Run(Op(38) + "return\n").ints.at(0);
        std::string reads;
        for (size_t i = 0; i < count; ++i) reads += P(before + 1 + int32_t(i)) + Op(454);
        const InstructionResult r = run.Run(requests + reads + "return\n");
        ExpectEnded(r, "language " + std::to_string(languages[l]));
        // Opcode 454 pushes four ints and six strings a message, which makes 24 and 36 for the six
        // notices. The pointers below step through the results in those strides.
        ASSERT_EQ(r.ints.size(), count * 4) << languages[l];
        ASSERT_EQ(r.strings.size(), count * 6) << languages[l];
        for (size_t i = 0; i < count; ++i) {
            const Notice& n = notices[i];
            const int32_t* ints = &r.ints[i * 4];
            const std::string* texts = &r.strings[i * 6];
            // Type 4, flags 0, extra value -1, optional value -1; empty names and fifth text.
            EXPECT_EQ(std::vector<int32_t>(ints, ints + 4), (std::vector<int32_t>{4, 0, -1, -1})) << n.script;
            EXPECT_EQ(texts[1] + texts[2] + texts[3] + texts[5], "") << n.script;
            EXPECT_EQ(texts[4], l < 5 ? n.texts[l] : n.name) << n.script << " in language " << languages[l];
        }
    }
    run.SetLanguage(0);
    run.Settle();
    EXPECT_TRUE(run.Sent().empty()) << "a refused request sends nothing";
}

TEST_F(FriendListTest, FullListsAndTheRequestsThatGoOut)
{
    // 399 friends still take a request; 400 do not, whatever the account flag says of the limit.
    const auto named = [](auto entry, const std::string& name) {
        // The entry is the helper's own copy, and its type is left open so that friends and
        // ignored names are built the same way.
        entry.name = name;
        return entry;
    };
    while (lists->friends.size() < 399) lists->friends.push_back(named(FriendEntry(), "f" + std::to_string(lists->friends.size())));
    while (lists->ignores.size() < 400) lists->ignores.push_back(named(IgnoreEntry(), "i" + std::to_string(lists->ignores.size())));
    const int32_t before = run.Run(Op(38) + "return\n").ints.at(0);
    // With 399 friends Carl still fits, so this request goes out without a notice. His packet is
    // the first one in the log compared at the end.
    ExpectEnded(run.Run(S("Carl") + Op(631) + "return\n"), "399 friends");
    lists->friends.push_back(named(FriendEntry(), "last"));
    // Both lists hold 400 entries in each case. The account flag changes only the number named in
    // the friend notice, 200 or 400, and in the ignore notice, 100 or 400; the refusal itself
    // stays.
    struct Full {
        bool accountFlag;
        std::string script, text;
    } full[] = {
        {false, S("Dan") + Op(631), "Your friends list is full (200 names maximum)"},
        {true, S("Dan") + Op(631), "Your friends list is full (400 names maximum)"},
        {false, S("Dan") + Op(1347), "Your ignore list is full. Max of 100 users."},
        {true, S("Dan") + Op(1404), "Your ignore list is full. Max of 400 users."},
    };
    for (const Full& f : full) {
        // Set before each script because the wording is chosen from the flag when the request is
        // refused.
        run.Reply().lobbyBit0 = f.accountFlag;
        ExpectEnded(run.Run(f.script + "return\n"), f.script);
        EXPECT_EQ(Newest().strings.at(4), f.text);
    }
    EXPECT_EQ(run.Run(Op(38) + "return\n").ints.at(0), before + 4) << "one notice each, none for the request sent";
    // The fillers were added behind the server's entries, so cutting to two leaves amy and Robin,
    // and Zed and Kim, as they were received.
    lists->friends.resize(2);
    lists->ignores.resize(2);
    ExpectEnded(run.Run(S("Bob") + Op(1404) + S("Bob") + Op(1347) + S("") + Op(631) + S(" _ ") + Op(631) + "return\n"),
                "ignores");
    run.Settle();
    // Each line is packet number, payload length and payload in hex. 4361726C00 is "Carl" with its
    // closing zero, five bytes. Bob's two packets end in one more byte, 01 from opcode 1404 and 00
    // from 1347. The empty name and " _ " leave no line at all.
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{"84 5 4361726C00", "45 5 426F620001", "45 5 426F620000"}));
}

TEST_F(FriendListTest, RemovalsDeleteAtOnceMarkTheListsAndTellTheServer)
{
    ChangeTracker* changes = run.app->GetChangeTracker();
    ASSERT_NE(changes, nullptr);
    // Gives the tracker a tick that is easy to recognise: a social-lists stamp of 77 can then only
    // come from a change made after this point.
    changes->UpdateTick(77);
    // A player in view whose list name is the online friend Robin carries the friend flag.
    PlayerUpdateDecoder* players = run.app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    auto robin = std::make_shared<PlayerEntity>();
    // Builds by hand what the friend flag depends on: the link to the client, whose lists are
    // searched, and the list name. Slot 5 and the in-view index must name the same player.
    robin->client = SocialAccess::Characters(*run.app);
    robin->index = 5;
    robin->listName = "Robin";
    ASSERT_TRUE(players->Set(5, robin));
    players->InViewIndexes().PushBack(5);
    // Sets the flag from the lists as they stand. It has to be 1 now, or the 0 expected after the
    // removal would prove nothing.
    robin->FindNameListEntry();
    ASSERT_EQ(robin->inNameList, 1);
    // A previous name only, or an unknown name, removes and sends nothing.
    ExpectEnded(run.Run(S("Robert") + Op(754) + S("Zee") + Op(710) + S("Carl") + Op(754) + S("") + Op(710) + "return\n"),
                "no match");
    // Removal matches current names only, so the four misses above must not mark the lists as
    // changed.
    EXPECT_NE(changes->GetStamp(ChangeTracker::kSocialListsStamp).tick, 77u);
    // Removes and reads back in one script, before any answer from the server can arrive. "ROBIN"
    // and "zed" match without regard to case. Index 0 is then amy, whose previous name is the
    // empty second string, and Kim has moved down to index 0 of the ignore list.
    const InstructionResult r = run.Run(S("ROBIN") + Op(754) + Op(588) + P(0) + Op(1124) + S("zed") + Op(710) + Op(965) +
                                        P(0) + Op(1064) + "return\n");
    ExpectEnded(r, "removals");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 1})) << "one fewer before the server answers";
    EXPECT_EQ(r.strings, (std::vector<std::string>{"amy", "", "Kim"}));
    EXPECT_EQ(changes->GetStamp(ChangeTracker::kSocialListsStamp).tick, 77u);
    EXPECT_EQ(robin->inNameList, 0) << "the friend flags are refreshed";
    run.Settle();
    // The packets carry the names as the script typed them, not as the lists store them:
    // 524F42494E00 is "ROBIN" and 7A656400 is "zed", each with its closing zero. The four misses
    // before them sent nothing.
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{"85 6 524F42494E00", "90 4 7A656400"}));
}

}  // namespace
}  // namespace mrv
