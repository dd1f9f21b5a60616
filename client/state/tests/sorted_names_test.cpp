// The alphabetical member orders of group records: the roster's lower-cased names, the
// directory's normalised ones, a rebuild after a member joins, and positions outside the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/SortedNames.h"

namespace mrv {
namespace {

struct Member {
    std::string name;
    int32_t rank = 0;
};

std::vector<int32_t> Walk(SortedNameOrder& order, const std::vector<Member>& members,
                          std::string (*keyOf)(const std::string&))
{
    std::vector<int32_t> out;
    for (int32_t p = 0; p < int32_t(members.size()); ++p) {
        out.push_back(IndexAtSortedPosition(order, members, [](const Member& m) { return m.name; }, keyOf, p));
    }
    return out;
}

TEST(SortedNames, RosterAndDirectoryOrders)
{
    struct Case {
        std::vector<std::string> names;
        bool directory;
        std::vector<int32_t> indexes;
    };
    // "\xC3\x89mile" is "Émile" in UTF-8.
    const Case cases[] = {
        {{"Bob", "alice", "Carl"}, false, {1, 0, 2}},
        {{"Bob", "alice", "Carl"}, true, {1, 0, 2}},
        {{"Bob", "Averylongname1", "alice"}, true, {1, 2, 0}},    // over 12 characters: the empty key
        {{"Bob", "Averylongname1", "alice"}, false, {2, 1, 0}},   // the roster keeps it
        {{"Fred", "\xC3\x89mile", "Dan"}, true, {2, 1, 0}},       // as "emile"
        {{"Fred", "\xC3\x89mile", "Dan", "zed"}, false, {2, 0, 3, 1}},  // its UTF-8 bytes after the letters
    };
    for (const Case& c : cases) {
        std::vector<Member> members;
        for (const std::string& n : c.names) members.push_back({n});
        SortedNameOrder order;
        EXPECT_EQ(Walk(order, members, c.directory ? DirectorySortKey : RosterSortKey), c.indexes)
            << c.names[0] << " " << c.directory;
    }
}

TEST(SortedNames, AJoiningMemberRebuildsAndPositionsOutsideGiveMinusOne)
{
    std::vector<Member> members = {{"Bob"}, {"alice"}};
    SortedNameOrder order;
    EXPECT_EQ(Walk(order, members, RosterSortKey), (std::vector<int32_t>{1, 0}));
    members.push_back({"Aaron"});
    EXPECT_EQ(Walk(order, members, RosterSortKey), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(order.size(), 3u);
    const auto name = [](const Member& m) { return m.name; };
    EXPECT_EQ(IndexAtSortedPosition(order, members, name, RosterSortKey, 3), -1);
    EXPECT_EQ(IndexAtSortedPosition(order, members, name, RosterSortKey, -1), -1);
    const std::vector<Member> none;
    SortedNameOrder empty;
    EXPECT_EQ(IndexAtSortedPosition(empty, none, name, RosterSortKey, 0), -1);
}

}  // namespace
}  // namespace mrv
