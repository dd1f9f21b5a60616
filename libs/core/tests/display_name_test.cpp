// Display names compare in their normalised form.
#include <gtest/gtest.h>

#include "core/text/DisplayName.h"

namespace mrv {
namespace {

TEST(DisplayName, NormalisedForms)
{
    struct Case {
        const char* name;
        int mode;
        const char* expected;
    } cases[] = {
        {"  Bob-", 1, "bob"},
        {"Bob Smith", 1, "bob_smith"},
        {"Zo\xC3\xAB", 1, "zoe"},
        {"_-_-", 1, ""},
        {"", 1, ""},
        {"\xC2\xA0" "Ann" "\xC2\xA0", 1, "ann"},
        {"A\xC2\xA0" "B", 1, "a_b"},
        {"[Mod]", 1, "[mod]"},
        {"\xC3\x85sa", 1, "\xC3\x85sa"},        // U+00C5 stays as it is
        {"\xC3\x98ystein", 1, "\xC3\x98ystein"},  // U+00D8 too
        {"\xC3\x80\xC3\x87\xC3\x89\xC3\x8D\xC3\x91\xC3\x96\xC3\x9C\xC3\x9D", 1, "aceinouy"},
        {"Stra\xC3\x9F" "e", 1, "strabe"},
        {"\xC5\x92\xC5\xA0\xC2\xAA", 1, "sss"},
        {"\xC3\x8C", 1, "\xC3\x8C"},            // U+00CC is not folded
        {"\xE4\xB8\xAD", 1, "\xE4\xB8\xAD"},    // above U+00FF: unchanged
        {"abcdefghijkl", 1, "abcdefghijkl"},    // 12: the limit
        {"abcdefghijklm", 1, ""},
        {"abcdefghijklm", 0, ""},
        {"abcdefghijklmnopqrst", 2, "abcdefghijklmnopqrst"},
        {"abcdefghijklmnopqrstu", 2, ""},
        {"ab\xC3", 1, "ab"},                    // cut-off sequence: one unit that appends nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeDisplayName(c.name, c.mode), c.expected) << c.name << " mode " << c.mode;
    }
}

TEST(DisplayName, VariantsOfOneNameCompareEqual)
{
    const std::string a = NormalizeDisplayName("Bob", 1);
    EXPECT_EQ(NormalizeDisplayName(" bob", 1), a);
    EXPECT_EQ(NormalizeDisplayName("BOB_", 1), a);
    EXPECT_NE(NormalizeDisplayName("Bobby", 1), a);
}

}  // namespace
}  // namespace mrv
