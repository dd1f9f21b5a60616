// The alphabetical orders of the member lists of group records, kept in the record and rebuilt
// when their length no longer matches the members: a roster's by its lower-cased names, a
// directory's by its names normalised for comparison (an over-long name has the empty key).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

struct SortedNameKey {
    std::string key;
    // The member's position in its record's own list.
    int32_t index = 0;
};

using SortedNameOrder = std::vector<SortedNameKey>;

// 'A'-'Z' lowered, every other byte kept.
std::string RosterSortKey(const std::string& name);
// NormalizeDisplayName in mode 1: folded, at most 12 characters, else empty.
std::string DirectorySortKey(const std::string& name);

// Keys in ascending byte order (unsigned, a prefix first).
void SortNameKeys(SortedNameOrder& order);

// The member index at position of the alphabetical order, rebuilding the order from the
// members (nameOf(member) their name, keyOf the kind's key) when its length differs; -1 for a
// position outside the members.
template <typename Members, typename NameOf>
int32_t IndexAtSortedPosition(SortedNameOrder& order, const Members& members, NameOf nameOf,
                              std::string (*keyOf)(const std::string&), int32_t position)
{
    if (order.size() != members.size()) {
        order.clear();
        order.reserve(members.size());
        int32_t i = 0;
        for (const auto& member : members) order.push_back(SortedNameKey{keyOf(nameOf(member)), i++});
        SortNameKeys(order);
    }
    if (position < 0 || size_t(position) >= order.size()) return -1;
    return order[size_t(position)].index;
}

}  // namespace mrv
