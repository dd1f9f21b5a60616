// The channel member list (insert, update, removal, order), player-name equality, the friends'
// order and the self, friend and ignore tests of the social lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/state/NameList.h"
#include "client/state/SocialLists.h"

namespace mrv {
namespace {

// Pins down how player names are compared, sorted and looked up. The comparison depends on a
// global normalisation mode, which the guard here sets for one scope and puts back on exit, also
// when a failed assertion leaves the test early. The NameList tests count change calls through a
// callable installed by the fixture, and so show which operations notify by themselves and which
// leave that to the caller. The SocialLists tests feed the local name and world through callables,
// so a test can change them after the lists are built.
class ModeGuard {
public:
    // The old mode is saved in the initialiser, which runs before the body sets the new one; the
    // other way round the guard would restore its own value.
    explicit ModeGuard(int32_t mode) : m_saved(NameNormalisationMode()) { SetNameNormalisationMode(mode); }
    ~ModeGuard() { SetNameNormalisationMode(m_saved); }

private:
    int32_t m_saved;
};

TEST(DisplayNames, Equality)
{
    struct Case {
        int32_t mode;
        const char* a;
        const char* b;
        bool equal;
    };
    // A name starting with # is compared byte for byte, so it never equals the same name without
    // it. Other names match on their normalised form: case, outer blanks and the choice of blank,
    // underscore or hyphen don't count, and an accented letter equals the plain one. When the
    // normalised form is empty, as for "__" and "--", only identical bytes are equal.
    const Case cases[] = {
        {1, "#Abc", "#abc", false},          {1, "#abc", "#abc", true},
        {1, "#abc", "abc", false},           {1, "abc", "#abc", false},
        {1, " Ab_c", "ab c", true},          {1, "Ab-C", "ab_c ", true},
        {1, "Ab", "Abc", false},             {1, "\xC3\x89mile", "emile", true},
        // Over 12 characters: both normalise to nothing, equal only byte for byte.
        {1, "abcdefghijklm", "nopqrstuvwxyz", false},
        {0, "abcdefghijklm", "abcdefghijklmn", false},
        {1, "abcdefghijklm", "abcdefghijklm", true},
        {1, "abcdefghijklm", "ABCDEFGHIJKLM", false},
        {1, "", "", true},                   {1, "", " ", false},
        {1, "__", "--", false},
        // Mode 2 allows 20 characters.
        {2, "abcdefghijklmno", "ABCDEFGHIJKLMNO", true},
        {2, "abcdefghijklmnopqrstu", "ABCDEFGHIJKLMNOPQRSTU", false},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so the mode of one row is undone before the next row sets its
        // own.
        ModeGuard mode(c.mode);
        EXPECT_EQ(DisplayNamesEqual(c.a, c.b), c.equal) << "mode " << c.mode << " '" << c.a << "' '" << c.b << "'";
    }
}

TEST(NameListEntryTest, NormalisesInModeOneWhateverTheGame)
{
    // Mode 2 would accept the 15 characters of the last name below. That it still normalises to
    // nothing shows the entry applying the 12-character limit of mode 1.
    ModeGuard mode(2);
    NameListEntry entry("  Big_Bob ", 301, -3, "World 301");
    EXPECT_EQ(entry.name, "  Big_Bob ");
    EXPECT_EQ(entry.normalisedName, "big_bob");
    EXPECT_EQ(entry.world, 301);
    EXPECT_EQ(entry.rank, -3);
    EXPECT_EQ(entry.worldText, "World 301");
    EXPECT_EQ(NameListEntry("Fifteen letters", 1, 0, "").normalisedName, "");
}

class NameListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Captures the fixture by address, which holds because the list is a member of the same
        // object and can't outlive it.
        list.OnChange() = [this] { ++changes; };
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const NameListEntry& m : list.Members()) out.push_back(m.name);
        return out;
    }
    NameList list;
    int changes = 0;
};

TEST_F(NameListTest, StartsOutOfAChannel)
{
    // A list of its own is needed here, because the fixture's list already has a change callable.
    NameList fresh;
    EXPECT_EQ(fresh.LocalRank(), -1);
    EXPECT_EQ(fresh.ChannelSetting(), -1);
    EXPECT_TRUE(fresh.Members().empty());
    fresh.InsertOrUpdate(NameListEntry("a", 1, 0, ""));  // no change callable installed
    EXPECT_EQ(fresh.Members().size(), 1u);
}

TEST_F(NameListTest, InsertKeepsTheOrderAndUpdatesEveryMatch)
{
    list.InsertOrUpdate(NameListEntry("Carl", 1, 0, "W1"));
    list.InsertOrUpdate(NameListEntry("alice", 2, 1, "W2"));
    list.InsertOrUpdate(NameListEntry("Bob", 3, 2, "W3"));
    // Case does not count in the order: a plain byte comparison would put alice after Carl.
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "Bob", "Carl"}));
    EXPECT_EQ(changes, 3);

    // Two full channel-state packets leave "Bob" twice; an update reaches both.
    list.AddMembers(std::vector<NameListEntry>{NameListEntry("Bob", 3, 2, "W3")});
    ASSERT_EQ(list.Members().size(), 4u);
    EXPECT_EQ(changes, 3) << "AddMembers leaves the call to its caller";
    // Both entries named Bob are updated in place, yet the change callable runs once, not once per
    // match.
    list.InsertOrUpdate(NameListEntry("Bob", 9, 5, "W9"));
    EXPECT_EQ(changes, 4);
    ASSERT_EQ(list.Members().size(), 4u);
    int bobs = 0;
    for (const NameListEntry& m : list.Members()) {
        if (m.name != "Bob") continue;
        ++bobs;
        EXPECT_EQ(m.world, 9);
        EXPECT_EQ(m.rank, 5);
        EXPECT_EQ(m.worldText, "W9");
    }
    EXPECT_EQ(bobs, 2);

    // Matching is by the name as received: another spelling is another member.
    list.InsertOrUpdate(NameListEntry("bob", 4, 0, "W4"));
    EXPECT_EQ(list.Members().size(), 5u);

    // Refused before anything is touched: the fifth change counted below is the one for "bob".
    list.InsertOrUpdate(NameListEntry("", 1, 0, "W1"));
    EXPECT_EQ(list.Members().size(), 5u);
    EXPECT_EQ(changes, 5) << "an empty name does nothing";
}

TEST_F(NameListTest, RemoveErasesTheFirstOfNameAndWorld)
{
    // On an empty list the removal returns without a change call. Once there are members, each of
    // the three removals below makes one, whether or not it finds a match.
    list.Remove("nobody", 1);
    EXPECT_EQ(changes, 0) << "an empty list tells no one";

    list.AddMembers(std::vector<NameListEntry>{NameListEntry("Ann", 1, 0, ""), NameListEntry("Ann", 2, 0, ""),
                                               NameListEntry("Ben", 1, 0, "")});
    list.Remove("Ann", 3);
    EXPECT_EQ(changes, 1) << "no match still tells";
    EXPECT_EQ(list.Members().size(), 3u);
    list.Remove("ann", 2);
    EXPECT_EQ(list.Members().size(), 3u) << "byte-for-byte names";
    // Name and world must both match, so the Ann of world 1, who stands earlier in the list, is
    // passed over and stays.
    list.Remove("Ann", 2);
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(list.Members().size(), 2u);
    EXPECT_EQ(list.Members()[0].name, "Ann");
    EXPECT_EQ(list.Members()[0].world, 1);
    EXPECT_EQ(list.Members()[1].name, "Ben");
}

TEST_F(NameListTest, OrderByNormalisedNameOverLongFirst)
{
    // Normalised: "zed", "[x]", "ab", "ab_c", "" (over 12), "emile".
    list.AddMembers(std::vector<NameListEntry>{NameListEntry("Zed", 1, 0, ""), NameListEntry("[X]", 1, 0, ""),
                                               NameListEntry("ab", 1, 0, ""), NameListEntry("Ab C", 1, 0, ""),
                                               NameListEntry("A very long name", 1, 0, ""),
                                               NameListEntry("\xC3\x89mile", 1, 0, "")});
    // The name over 12 characters sorts as an empty string and so comes first. The bracket, 0x5B,
    // stands before the lower-case letters that normalised names use, and "ab" before the longer
    // "ab_c". The accented name sorts as "emile"; by its raw bytes it would come after Zed.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A very long name", "[X]", "ab", "Ab C", "\xC3\x89mile", "Zed"}));

    // Copies go in front of what is held, then the whole list is sorted again.
    list.AddMembers(std::vector<NameListEntry>{NameListEntry("Carl", 1, 0, "")});
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"A very long name", "[X]", "ab", "Ab C", "Carl", "\xC3\x89mile", "Zed"}));

    list.ChannelName() = "chan";
    list.OwnerName() = "own";
    list.SetLocalRank(3);
    list.SetChannelSetting(-2);
    // Empties the texts and members and sets rank and setting back to -1, but makes no change
    // call, so telling the listener is up to the caller.
    list.ClearChannelState();
    EXPECT_TRUE(list.ChannelName().empty());
    EXPECT_TRUE(list.OwnerName().empty());
    EXPECT_TRUE(list.Members().empty());
    EXPECT_EQ(list.LocalRank(), -1);
    EXPECT_EQ(list.ChannelSetting(), -1);
    EXPECT_EQ(changes, 0);
}

// The flags come in the order flag1, flag0, which is also their weight in the sort: Friend("b", 7,
// 0, 1) has only flag0 set.
FriendEntry Friend(const std::string& name, int32_t world, uint8_t flag1 = 0, uint8_t flag0 = 0,
                   const std::string& previous = "")
{
    FriendEntry f;
    f.name = name;
    f.previousName = previous;
    f.world = world;
    f.flag1 = flag1;
    f.flag0 = flag0;
    return f;
}

// The callables capture this object and read its fields when they are called, so a later change to
// world or localName takes effect at once. It therefore has to stay in place and outlive the
// lists, which is why the tests declare it first.
struct OwnerState {
    std::optional<std::string> localName;
    int32_t world = -1;
    SocialLists::Owner Owner()
    {
        return {[this] { return localName; }, [this] { return world; }};
    }
};

std::vector<std::string> FriendNames(const SocialLists& lists)
{
    std::vector<std::string> out;
    for (const FriendEntry& f : lists.friends) out.push_back(f.name);
    return out;
}

TEST(SocialListsOrder, CurrentWorldThenOnlineThenFlags)
{
    OwnerState owner;
    owner.world = 7;
    SocialLists lists(GameTable::Get(0), owner.Owner());
    // World 0 counts as offline, and 9 is online but not the current world. The two friends on
    // world 7 tie and keep the order they were given in.
    lists.friends = {Friend("off", 0), Friend("w7a", 7), Friend("other", 9), Friend("w7b", 7)};
    lists.SortFriends();
    EXPECT_EQ(FriendNames(lists), (std::vector<std::string>{"w7a", "w7b", "other", "off"}));

    // Flag 1 before flag 0 among equals; otherwise the order holds.
    lists.friends = {Friend("a", 7), Friend("b", 7, 0, 1), Friend("c", 7, 1, 0), Friend("d", 7), Friend("e", 7, 1, 1),
                     Friend("f", 3, 1, 1), Friend("g", 0, 1, 1), Friend("h", 0)};
    lists.SortFriends();
    // Flags only decide within a group: f has both set but stays behind all friends on world 7,
    // and g, offline, stays behind f. Among those on world 7, c with flag1 comes before b with
    // flag0, and a and d tie.
    EXPECT_EQ(FriendNames(lists), (std::vector<std::string>{"e", "c", "b", "a", "d", "f", "g", "h"}));

    // Without a current world the online friends come first.
    owner.world = -1;
    lists.friends = {Friend("off", 0), Friend("x", 7), Friend("y", 9, 1)};
    lists.SortFriends();
    EXPECT_EQ(FriendNames(lists), (std::vector<std::string>{"y", "x", "off"}));
}

TEST(SocialListsNames, SelfFriendAndIgnored)
{
    ModeGuard restore(NameNormalisationMode());
    OwnerState owner;
    SocialLists lists(GameTable::Get(0), owner.Owner());
    // Kai has an earlier name that must match as well, and Ida is offline, which makes her no less
    // a friend.
    lists.friends = {Friend("Kai", 1, 0, 0, "Old Kai"), Friend("Ida", 0)};
    lists.ignores = {{"Troll", "", "", 0}, {"Pest", "Former Pest", "", 0}};

    EXPECT_FALSE(lists.IsSelfOrFriend("Kai")) << "no local player record yet";
    owner.localName = "Ann_Lee";
    struct Case {
        const char* name;
        bool selfOrFriend;
        bool ignored;
    };
    // Names are compared in normalised form and in full, so "Ann" does not match "Ann_Lee".
    // Previous names count for friends and ignored players alike. Blank names, and one too long to
    // normalise, match nobody.
    const Case cases[] = {
        {"ANN LEE", true, false},   {"  ann-lee ", true, false}, {"Ann", false, false},
        {"kai", true, false},       {"old_kai", true, false},    {" IDA", true, false},
        {"troll", false, true},     {"former pest", false, true}, {"PEST", false, true},
        {"", false, false},         {"   ", false, false},        {"a name too long", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lists.IsSelfOrFriend(c.name), c.selfOrFriend) << c.name;
        EXPECT_EQ(lists.IsIgnored(c.name), c.ignored) << c.name;
    }

    // A record whose name is still empty matches nobody but the friends.
    owner.localName = "";
    EXPECT_FALSE(lists.IsSelfOrFriend("Ann Lee"));
    EXPECT_TRUE(lists.IsSelfOrFriend("Kai"));
    // The 'self' test needs the record even for friends.
    owner.localName.reset();
    EXPECT_FALSE(lists.IsSelfOrFriend("Kai"));
    EXPECT_TRUE(lists.IsIgnored("Troll"));
}

TEST_F(NameListTest, ReserveIsExactAndInsertRangeGoesInFrontUnsorted)
{
    list.InsertOrUpdate(NameListEntry("Zed", 1, 0, ""));
    list.Reserve(5);
    // Checks for exactly 5, where std::vector's own reserve promises only at least that much.
    EXPECT_EQ(list.Capacity(), 5u);
    list.Reserve(2);
    EXPECT_EQ(list.Capacity(), 5u) << "never shrinks";
    const std::vector<NameListEntry> add{NameListEntry("Bob", 2, 0, ""), NameListEntry("Amy", 3, 0, "")};
    // The new entries go before Zed in the order of the range, Bob then Amy, so the list is out of
    // order until Sort is called.
    list.InsertRange(add.begin(), add.end());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bob", "Amy", "Zed"}));
    list.Sort();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Amy", "Bob", "Zed"}));
}

}  // namespace
}  // namespace mrv
