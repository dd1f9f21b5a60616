// The sprite glyph map: which keys are refused, the sorted table with its first-byte index and
// shortest length, removal and clearing, and the substitution pass over texts with tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/text/SpriteGlyphMap.h"

namespace mrv {
namespace {

// Each test drives SpriteGlyphMap through its public calls alone and shares no map with another
// test. The first offers one key to a fresh map per case; the second carries a single map through
// a sequence in which the later expectations depend on the earlier calls; the third fills a map
// per case and compares the string that ApplyToText writes. Keys flattens the table to its key
// strings in stored order, so one comparison checks content and order together.
std::vector<std::string> Keys(const SpriteGlyphMap& map)
{
    std::vector<std::string> keys;
    for (const SpriteGlyphMap::Entry& e : map.Entries()) keys.push_back(e.key);
    return keys;
}

TEST(SpriteGlyphMap, RefusedAndAcceptedKeys)
{
    struct Case {
        std::string key;
        bool accepted;
    };
    // The first byte and the length decide: "a)" and "7x" fail on a letter and a digit. The
    // accepted single bytes sit beside the refused ranges, such as "/" and ":" around the digits,
    // ";" and "=" around "<", and 0x7F just below the refused 0x80.
    const Case cases[] = {
        {"", false},          {"<3", false},        {"a)", false},       {"Z", false},
        {"7x", false},        {"`x", false},        {" x", false},       {std::string("\x1F"), false},
        {std::string("\x80!"), false}, {":)))))))))))", false},  // 11 bytes
        {":))))))))", true},  // 10 bytes
        {"!", true},          {"/", true},          {":", true},         {";", true},
        {"=", true},          {"@", true},          {"[", true},         {"_", true},
        {"{", true},          {"~", true},          {std::string("\x7F"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SpriteGlyphMap map;
        EXPECT_EQ(map.Add(c.key, 5, 1), c.accepted);
        EXPECT_EQ(map.Entries().size(), c.accepted ? 1u : 0u);
        // A refused key must leave the minimum at its empty value, so a failed Add has no side
        // effect on the table.
        EXPECT_EQ(map.MinKeyLength(), c.accepted ? int32_t(c.key.size()) : SpriteGlyphMap::kNoKeys);
    }
}

TEST(SpriteGlyphMap, SortedTableIndexAndRemoval)
{
    SpriteGlyphMap map;
    EXPECT_FALSE(map.Enabled());
    EXPECT_EQ(map.MinKeyLength(), 2147483647);
    EXPECT_TRUE(map.Add(":)", 1, 2));
    EXPECT_TRUE(map.Add(":(", 3, 4));
    // Two two-byte keys under one colon: the colon once, minimum 2.
    EXPECT_EQ(map.FirstBytes(), ":");
    EXPECT_EQ(map.MinKeyLength(), 2);
    // A second add of a key keeps the first sprite and frame and answers true.
    EXPECT_TRUE(map.Add(":)", 9, 9));
    ASSERT_EQ(map.Entries().size(), 2u);
    // ":(" ends in 0x28 and ":)" in 0x29, so the key added first stands second.
    EXPECT_EQ(map.Entries()[1].key, ":)");
    EXPECT_EQ(map.Entries()[1].spriteId, 1);
    EXPECT_EQ(map.Entries()[1].frame, 2);
    // Unsigned order, a prefix first; the index follows the sorted order.
    EXPECT_TRUE(map.Add(std::string("\x7F"), 5, 0));
    EXPECT_TRUE(map.Add("!!!", 6, 0));
    EXPECT_TRUE(map.Add(":", 7, 0));
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"!!!", ":", ":(", ":)", "\x7F"}));
    EXPECT_EQ(map.FirstBytes(), std::string("!:\x7F"));
    EXPECT_EQ(map.MinKeyLength(), 1);

    // Removing an absent key only rebuilds.
    map.Remove(":-)");
    EXPECT_EQ(map.Entries().size(), 5u);
    map.Remove(":");
    map.Remove(std::string("\x7F"));
    // With both one-byte keys gone the minimum rises from 1 back to 2. The colon stays in the
    // index because ":(" and ":)" still begin with it, while 0x7F drops out.
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"!!!", ":(", ":)"}));
    EXPECT_EQ(map.FirstBytes(), "!:");
    EXPECT_EQ(map.MinKeyLength(), 2);

    // The switch takes a number, and 2 has to read as on.
    map.SetEnabled(2);
    EXPECT_TRUE(map.Enabled());
    map.SetEnabled(0);
    EXPECT_FALSE(map.Enabled());

    map.Clear();
    EXPECT_TRUE(map.Entries().empty());
    EXPECT_EQ(map.MinKeyLength(), 2147483647);
    EXPECT_EQ(map.FirstBytes(), "");
}

TEST(SpriteGlyphMap, ApplyToText)
{
    struct Case {
        const char* name;
        std::vector<SpriteGlyphMap::Entry> entries;
        std::string in;
        std::string out;
    };
    const std::vector<SpriteGlyphMap::Entry> smileys = {{":", 1, 0}, {":)", 2, 5}};
    const Case cases[] = {
        {"no entries copies", {}, "<col=ff0000>:)</col>", "<col=ff0000>:)</col>"},
        {"a prefix wins", smileys, ":)", "<sprite=1>)"},
        {"only the long key", {{":)", 2, 5}}, "a:)b", "a<sprite=2,5>b"},
        {"inside a tag kept, after it replaced", {{"=", 4, 0}}, "<col=ff>=</col>", "<col=ff><sprite=4></col>"},
        {"at the very end", {{"!!", 8, 1}}, "x!!", "x<sprite=8,1>"},
        {"longer than the rest", {{"!!", 8, 1}}, "x!", "x!"},
        {"a lone closer", {{"!", 3, 0}}, "a>!b", "a><sprite=3>b"},
        {"frame 0, 3 and -2", {{"#", 12, 0}, {"$", 12, 3}, {"%", 12, -2}}, "#$%",
         "<sprite=12><sprite=12,3><sprite=12>"},
        {"empty source", {{"#", 1, 0}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map is never enabled here, so these results also show that the substitution does not
        // depend on that switch.
        SpriteGlyphMap map;
        for (const SpriteGlyphMap::Entry& e : c.entries) ASSERT_TRUE(map.Add(e.key, e.spriteId, e.frame));
        std::string out;
        map.ApplyToText(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
}  // namespace mrv
