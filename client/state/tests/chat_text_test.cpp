// The escape of typed chat text, against texts worked by hand.
#include <gtest/gtest.h>

#include <string>

#include "client/state/ChatText.h"

namespace mrv {
namespace {

TEST(EscapeChatText, MarkupTypedByAPlayerShowsAsPlainCharacters)
{
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "hello", "hello"},
        {"empty", "", ""},
        {"angles", "a<b>c", "a<lt>b<gt>c"},
        {"a colour tag", "<col=ffffff>red", "<lt>col=ffffff<gt>red"},
        {"only closers", ">>", "<gt><gt>"},
        // Two- and three-byte characters come through unchanged: e acute, the euro sign.
        {"two bytes", "caf\xC3\xA9<", "caf\xC3\xA9<lt>"},
        {"three bytes", "\xE2\x82\xAC>", "\xE2\x82\xAC<gt>"},
        // A lead byte cut by the end is dropped and the walk moves one byte; a stray
        // continuation byte keeps its low seven bits (0x82: 0x02, 0xBC: '<').
        {"cut two-byte lead", "ab\xC3", "ab"},
        {"cut three-byte lead", "a\xE2\x82", "a\x02"},
        {"stray continuation", "a\xBC", "a<lt>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeChatText(c.text), c.expected) << c.what;
    }
}

TEST(TrimChatText, OnlySpacesAndTabsAtTheEnds)
{
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"  word\t", "word"},
        {" \t \t", ""},
        {"", ""},
        {"a b", "a b"},
        {"\nword\r", "\nword\r"},  // other blanks stay
        {"\t<b> ", "<b>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimChatText(c.text), c.expected) << c.text;
    }
}

TEST(ChatRankTable, RowsIconsAndOutOfRangeRanks)
{
    // rank, icon prefix, alternate types, filterable
    const struct {
        uint8_t rank;
        const char* prefix;
        bool alt;
        bool filterable;
        int32_t row;
    } cases[] = {
        {0, "", false, true, 0},        {1, "<img=0>", true, true, 1},   {2, "<img=1>", true, false, 2},
        {3, "<img=8>", true, true, 3},  {4, "<img=9>", false, true, 4},  {5, "<img=10>", true, true, 5},
        {8, "<img=13>", false, true, 8}, {9, "", false, true, 0},        {255, "", false, true, 0},
    };
    for (const auto& c : cases) {
        const ChatRank& row = ChatRankTable::Row(c.rank);
        EXPECT_EQ(ChatRankTable::IconPrefix(row), c.prefix) << int(c.rank);
        EXPECT_EQ(row.altTypes, c.alt) << int(c.rank);
        EXPECT_EQ(row.filterable, c.filterable) << int(c.rank);
        EXPECT_EQ(row.rank, c.row) << int(c.rank);
    }
}

TEST(RecentChatIds, RingOfOneHundredOverwritesTheOldest)
{
    RecentChatIds ring;
    EXPECT_FALSE(ring.Contains(0));
    for (uint32_t id = 1000; id < 1100; ++id) ring.Record(id);
    EXPECT_EQ(ring.Count(), 100u);
    EXPECT_TRUE(ring.Contains(1000));
    EXPECT_TRUE(ring.Contains(1099));
    ring.Record(7);  // over 1000
    EXPECT_FALSE(ring.Contains(1000));
    EXPECT_TRUE(ring.Contains(1001));
    EXPECT_TRUE(ring.Contains(7));
    ring.Record(8);  // over 1001
    EXPECT_FALSE(ring.Contains(1001));
    EXPECT_EQ(ring.Count(), 100u);
    EXPECT_EQ(&RecentChatIds::Shared(), &RecentChatIds::Shared());
}

}  // namespace
}  // namespace mrv
