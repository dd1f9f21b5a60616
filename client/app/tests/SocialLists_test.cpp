// Social lists and friend notices: the normalisation mode by game, the reset on leaving the
// login screen, and the notices posted at t + 6 s on an injected steady clock in the player's
// language.
#include <gtest/gtest.h>

#include "client/app/SocialLists.h"
#include "client/app/tests/ClientTickTestSupport.h"

namespace mrv {
namespace {

TEST(SocialLists, NormalisationModeFollowsTheGame) {
    struct Case {
        const GameInfo* game;
        int32_t mode;
    };
    const Case cases[] = {{GameTable::Get(0), 1}, {GameTable::Get(3), 2}, {GameTable::Get(1), 0},
                          {GameTable::Get(2), 0}, {GameTable::Get(4), 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        // No case expects -5, so each one, those with mode 0 included, passes only if the
        // constructor itself sets the mode, which lives outside the object.
        SetNameNormalisationMode(-5);
        SocialLists lists(c.game);
        EXPECT_EQ(NameNormalisationMode(), c.mode) << (c.game ? c.game->id : -1);
    }
}

TEST(SocialLists, LeavingTheLoginScreenEmptiesBothListsAndKeepsNoticesAndState) {
    struct Case {
        int32_t from, to;
        bool emptied;
    };
    // The state being left decides, not the one entered: 10 to 10 empties the lists, while 30 to
    // 10 keeps them.
    const Case cases[] = {{10, 20, true}, {10, 30, true}, {10, 10, true}, {30, 10, false}, {20, 30, false}, {0, 10, false}};
    for (const Case& c : cases) {
        SocialLists lists(GameTable::Get(0));
        lists.state = 2;
        lists.status = 4;
        lists.friends.push_back({"a", "b", 1, "W1", 0, 0, 0, 0, 0, ""});
        lists.ignores.push_back({"x", "y", "z", 0});
        lists.friendNotices.push_back({5, "Ann", 3});
        lists.OnMainStateChange(c.from, c.to);
        EXPECT_EQ(lists.friends.empty(), c.emptied) << c.from << " -> " << c.to;
        EXPECT_EQ(lists.ignores.empty(), c.emptied) << c.from << " -> " << c.to;
        EXPECT_EQ(lists.friendNotices.size(), 1u);
        EXPECT_EQ(lists.state, 2);
        EXPECT_EQ(lists.status, 4);
    }
}

class FriendNotices : public ::testing::Test {
protected:
    // The clock lambda reads the fixture's member at each call, so a test moves time by assigning
    // it. The context points into the fixture and must not outlive it.
    FriendNotice::Context Context(int32_t language) {
        return FriendNotice::Context{&chat, language, [this] { return now; }};
    }
    ChatHistory chat{nullptr, nullptr};
    uint64_t now = 0;
};

TEST_F(FriendNotices, PostedOnTheFirstTickAtTPlusSix) {
    std::vector<FriendNotice> notices = {{100, "Ann", 12}};
    // The loop counter is the clock itself. It starts before the notice's own time of 100 and ends
    // at 105, one second short of 100 + 6.
    for (now = 90; now <= 105; ++now) {
        PostDueFriendNotices(Context(0), notices);
        EXPECT_EQ(notices.size(), 1u) << now;
    }
    now = 106;
    PostDueFriendNotices(Context(0), notices);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(test::ChatLines(chat), (test::Log{"chat.AddMessage 5 0 [][][] Ann has logged in."}));
}

TEST_F(FriendNotices, SuffixesByLanguage) {
    struct Case {
        int32_t language;
        int32_t world;
        const char* text;
    };
    // World 0 selects the logout text and a positive world the login text. Languages 4 and 5 have
    // no suffix, so the name stands alone.
    const Case cases[] = {
        {0, 1, "Bo has logged in."},        {0, 0, "Bo has logged out."},
        {1, 5, "Bo loggt sich ein."},       {1, 0, "Bo loggt sich aus."},
        {2, 5, "Bo s'est connect\u00e9."},  {2, 0, "Bo s'est d\u00e9connect\u00e9."},
        {3, 5, "Bo entrou no jogo."},       {3, 0, "Bo saiu do jogo."},
        {4, 5, "Bo"},                       {4, 0, "Bo"},
        {5, 5, "Bo"},                       {5, 0, "Bo"},
        {6, 5, "Bo se ha conectado."},      {6, 0, "Bo se ha desconectado."},
    };
    // Far beyond 10 + 6, so timing never decides a case.
    now = 1000;
    for (const Case& c : cases) {
        // The comparison takes the whole history, so lines from the previous case have to go
        // first.
        chat.Clear();
        EXPECT_TRUE(FriendNotice::TryPost(Context(c.language), FriendNotice{10, "Bo", c.world}));
        EXPECT_EQ(test::ChatLines(chat), (test::Log{std::string("chat.AddMessage 5 0 [][][] ") + c.text})) << c.language;
    }
}

TEST_F(FriendNotices, NegativeWorldIsDroppedWithoutAMessageAndOrderIsKept) {
    now = 200;
    // A younger notice first must not hold the older ones back; waiting ones keep their order.
    std::vector<FriendNotice> notices = {
        {199, "Young", 1}, {100, "Gone", -1}, {150, "Old", 0}, {198, "Younger", 2}, {120, "Older", 3}};
    // At 200, notices from 194 or earlier are due: 100, 150 and 120. The first goes without a
    // message, and the others post in list order, so 150 comes before 120.
    PostDueFriendNotices(Context(0), notices);
    EXPECT_EQ(test::ChatLines(chat), (test::Log{"chat.AddMessage 5 0 [][][] Old has logged out.",
                              "chat.AddMessage 5 0 [][][] Older has logged in."}));
    // Stops the test here on a wrong size, before the indexing below could read past the end.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].name, "Young");
    EXPECT_EQ(notices[1].name, "Younger");
}

// The times are unsigned: at 3, computing 3 - 6 would wrap to a huge number and make the notice
// due at once. It has to wait until 0 + 6 = 6.
TEST_F(FriendNotices, EarlyClockNeverWraps) {
    now = 3;
    EXPECT_FALSE(FriendNotice::TryPost(Context(0), FriendNotice{0, "Zed", 1}));
    now = 6;
    EXPECT_TRUE(FriendNotice::TryPost(Context(0), FriendNotice{0, "Zed", 1}));
}

}  // namespace
}  // namespace mrv
