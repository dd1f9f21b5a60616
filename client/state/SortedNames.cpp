/*
 * Makes the two kinds of name keys and sorts them together with their member indices, leaving the
 * member lists themselves untouched.
 */
#include "client/state/SortedNames.h"

#include "core/text/DisplayName.h"

namespace mrv {

std::string RosterSortKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return key;
}

std::string DirectorySortKey(const std::string& name)
{
    return NormalizeDisplayName(name, 1);
}

// Not stable: members with equal keys, such as several empty ones, land in no fixed relative
// order.
void SortNameKeys(SortedNameOrder& order)
{
    // std::string compares bytes as unsigned char.
    std::sort(order.begin(), order.end(), [](const SortedNameKey& a, const SortedNameKey& b) { return a.key < b.key; });
}

}  // namespace mrv
