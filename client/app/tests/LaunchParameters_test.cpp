// Launch parameters from argument lists: conversions by type, the launcher id and the
// several-instances switch across parses, the derived secure and valid flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/LaunchParameters.h"

namespace mrv {
namespace {

// Builds argument lists in memory, parses them and compares the typed reads and derived flags with
// expected values. MakeArgs puts a program path first and the items after it, read as pairs of a
// parameter number or word and its value; Valid adds the pairs that make a record valid. Cases
// that must not influence each other get a record of their own. The last test parses into the same
// record again on purpose, because what survives a second parse is what it checks.
Args MakeArgs(const std::vector<std::string>& items) {
    Args args;
    args.Append("/opt/morvath/morvath");
    for (const std::string& item : items) {
        args.Append(item.c_str());
    }
    return args;
}

// The pairs that make a record valid, with extra pairs after them.
Args Valid(std::vector<std::string> extra = {}) {
    // These two pairs come first, and the first of two equal keys wins, so an extra pair for 35 or
    // 27 would not replace them. The validity cases need their own values there and go through
    // MakeArgs.
    std::vector<std::string> items = {"35", "http://127.0.0.1:8080/", "27", "1"};
    items.insert(items.end(), extra.begin(), extra.end());
    return MakeArgs(items);
}

TEST(LaunchParameters, ProgramPathAloneGivesDefaultsAndIsInvalid) {
    LaunchParameters p;
    EXPECT_EQ(p.Game(), nullptr);  // nothing selected before the first parse
    EXPECT_EQ(p.Environment(), nullptr);
    EXPECT_EQ(p.Language(), nullptr);
    // With the path alone, 35 and 27 are both absent, which is enough for Parse to answer false.
    EXPECT_FALSE(p.Parse(MakeArgs({})));
    // Each number is read as all three types, so an absent value and a read of the wrong type must
    // give the same empty answer.
    for (uint32_t n = 1; n <= LaunchParameters::kCount; ++n) {
        EXPECT_FALSE(p.Bool(n)) << n;
        EXPECT_EQ(p.Int(n), 0) << n;
        EXPECT_EQ(p.String(n), "") << n;
    }
    // A parse without 5, 25 and 6 selects entry 0 of each table instead of leaving null, so the
    // selections are not what makes this record invalid.
    EXPECT_EQ(p.Game(), GameTable::Get(0));
    EXPECT_EQ(p.Environment(), ServerEnvironment::Get(0));
    EXPECT_EQ(p.Language(), LanguageTable::Get(0));
    EXPECT_EQ(p.LauncherId(), 0u);
    EXPECT_FALSE(p.SeveralInstances());
    EXPECT_FALSE(p.IsSecure());
    EXPECT_FALSE(p.IsValid());
}

TEST(LaunchParameters, ValidityAndTheSecureFlag) {
    struct Case {
        std::vector<std::string> items;
        // The two flags are independent: an https address with 27 at 0 is secure but invalid, and
        // a plain http address with 27 at 3 is valid but not secure.
        bool valid, secure;
    } cases[] = {
        {{"35", "https://launch.test/", "27", "1"}, true, true},
        {{"35", "https://launch.test/", "27", "0"}, false, true},
        {{"35", "http://launch.test/", "27", "3"}, true, false},
        {{"35", "http://launch.test/?next=https://other.test/", "27", "3"}, true, true},  // found anywhere
        {{"35", "", "27", "3"}, false, false},
        {{"27", "3"}, false, false},
        {{"35", "https:/", "27", "3"}, true, false},
        {{"35", "https://", "27", "3"}, true, true},  // eight bytes are enough
        // Indices outside the game and environment tables select nothing: invalid.
        {{"35", "http://l/", "27", "1", "5", "4"}, true, false},
        {{"35", "http://l/", "27", "1", "5", "5"}, false, false},
        {{"35", "http://l/", "27", "1", "5", "-1"}, false, false},
        {{"35", "http://l/", "27", "1", "25", "10"}, true, false},
        {{"35", "http://l/", "27", "1", "25", "11"}, false, false},
        {{"35", "http://l/", "27", "1", "6", "99"}, true, false},  // the language falls back
    };
    for (const Case& c : cases) {
        LaunchParameters p;
        const std::string what = c.items.size() > 1 ? c.items[1] + " / " + c.items.back() : "";
        // The result of Parse and a later IsValid must agree, so both are held against the same
        // column.
        EXPECT_EQ(p.Parse(MakeArgs(c.items)), c.valid) << what;
        EXPECT_EQ(p.IsValid(), c.valid) << what;
        EXPECT_EQ(p.IsSecure(), c.secure) << what;
    }
}

TEST(LaunchParameters, ValuesConvertByTheirType) {
    struct Case {
        uint32_t n;
        std::string value;
        // Only the column that fits the type of `n` is compared. For 8 with "1" that is `flag`,
        // which stays false because the word is not "true".
        bool flag;
        int32_t integer;
    } cases[] = {
        // Booleans: only the exact word.
        {8, "true", true, 0},
        {8, "True", false, 0},
        {8, "TRUE", false, 0},
        {8, "1", false, 0},
        {8, "true ", false, 0},
        {39, "true", true, 0},
        // Integers: the C library's decimal conversion in 32 bits.
        {7, "12abc", false, 12},
        {7, "abc", false, 0},
        {7, "-5", false, -5},
        {7, "  42", false, 42},
        {7, "+9", false, 9},
        {57, "2500", false, 2500},
        {27, "4294967297", false, 1},
        {45, "70000", false, 70000},  // ports stay whole here; addresses cut them
    };
    for (const Case& c : cases) {
        LaunchParameters p;
        p.Parse(Valid({std::to_string(c.n), c.value}));
        if (LaunchParameters::TypeOf(c.n) == LaunchParameters::Type::Bool) {
            EXPECT_EQ(p.Bool(c.n), c.flag) << c.n << " = '" << c.value << "'";
        } else {
            EXPECT_EQ(p.Int(c.n), c.integer) << c.n << " = '" << c.value << "'";
        }
    }
    LaunchParameters p;
    // Strings are kept byte for byte, with the blanks at both ends, unlike the integers above,
    // where leading blanks are skipped.
    p.Parse(Valid({"29", " token with blanks ", "40", "http://web.test"}));
    EXPECT_EQ(p.String(29), " token with blanks ");
    EXPECT_EQ(p.String(40), "http://web.test");
    // A number read as another type answers nothing.
    EXPECT_EQ(p.Int(29), 0);
    // Number 27 is present here with the value "1", yet a read as Bool or String gives the empty
    // answer instead of converting it.
    EXPECT_FALSE(p.Bool(27));
    EXPECT_EQ(p.String(27), "");
    EXPECT_EQ(p.Int(0), 0);
    EXPECT_EQ(p.Int(58), 0);
}

TEST(LaunchParameters, TableReferences) {
    struct Case {
        std::string game, environment, language;
        // Entries are compared by address. Text that is no number converts to 0, so game "x"
        // selects entry 0, while game "7" lies outside the table and selects null. A language
        // outside its table falls back to entry 0 instead.
        const GameInfo* gameEntry;
        const ServerEnvironment* environmentEntry;
        const LanguageInfo* languageEntry;
    } cases[] = {
        {"3", "4", "2", GameTable::Get(3), ServerEnvironment::Local, LanguageTable::Get(2)},
        {"0", "1", "9", GameTable::Get(0), ServerEnvironment::Rc, LanguageTable::Get(0)},
        {"4", "10", "-1", GameTable::Get(4), ServerEnvironment::Ten, LanguageTable::Get(0)},
        {"x", "", "6", GameTable::Get(0), ServerEnvironment::Live, LanguageTable::Get(6)},
        {"7", "12", "7", nullptr, nullptr, LanguageTable::Get(0)},
    };
    for (const Case& c : cases) {
        LaunchParameters p;
        p.Parse(Valid({"5", c.game, "25", c.environment, "6", c.language}));
        EXPECT_EQ(p.Game(), c.gameEntry) << c.game;
        EXPECT_EQ(p.Environment(), c.environmentEntry) << c.environment;
        EXPECT_EQ(p.Language(), c.languageEntry) << c.language;
    }
    EXPECT_STREQ(LanguageTable::Get(0)->code, "en");
}

TEST(LaunchParameters, PairsFirstWinsAndATrailingKeyIsIgnored) {
    LaunchParameters p;
    // The final "9" has no partner, so it forms no pair and number 9 reads as empty.
    p.Parse(Valid({"3", "first.test", "3", "second.test", "9"}));
    EXPECT_EQ(p.String(3), "first.test");
    EXPECT_EQ(p.String(9), "");
    // Keys compare whole: "3" is not "30", and a value is never taken for a key.
    p.Parse(MakeArgs({"30", "x", "3", "30", "35", "u", "27", "2"}));
    EXPECT_EQ(p.String(30), "x");
    EXPECT_EQ(p.String(3), "30");
    EXPECT_EQ(p.Int(27), 2);

    // The search steps by pairs. In a, b, b, c the first b is the value of a, so looking up b
    // gives "c"; a search item by item would stop at that value and answer "b".
    struct Case {
        std::vector<std::string> items;
        const char* key;
        std::string value;
    } cases[] = {
        {{"a", "1", "b", "2"}, "b", "2"},
        {{"a", "1", "b"}, "b", ""},
        {{"a", "b", "b", "c"}, "b", "c"},
        {{"a", "1", "a", "2"}, "a", "1"},
        {{"ab", "1"}, "a", ""},
        {{}, "a", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindArgument(MakeArgs(c.items), c.key), c.value) << c.key;
    }
    // This list lacks even the program path, so the search must cope with a length of zero.
    Args empty;
    EXPECT_EQ(FindArgument(empty, "a"), "");
}

TEST(LaunchParameters, ASecondParseReplacesNumbersButKeepsAnAbsentLauncherAndSwitch) {
    LaunchParameters p;
    // The launcher id is read as hexadecimal without needing a prefix: "1A2B" gives 0x1A2B.
    p.Parse(Valid({"launcher", "1A2B", "xxx", "1", "3", "lobby.test"}));
    EXPECT_EQ(p.LauncherId(), 0x1A2Bu);
    EXPECT_TRUE(p.SeveralInstances());
    EXPECT_EQ(p.String(3), "lobby.test");
    p.Parse(Valid());
    EXPECT_EQ(p.LauncherId(), 0x1A2Bu);
    EXPECT_TRUE(p.SeveralInstances());
    // Number 3 is cleared by a parse that lacks it, although the launcher id and the switch are
    // kept.
    EXPECT_EQ(p.String(3), "");

    struct Case {
        std::string launcher;
        uint64_t id;
    } cases[] = {{"1A2B", 0x1A2B}, {"0x1a2b", 0x1A2B}, {"ffffffffffffffff", ~0ull}, {"zz", 0}, {"-1", 0}};
    for (const Case& c : cases) {
        LaunchParameters q;
        // The record holds 0x77 first, so an expected 0 for "zz" or "-1" shows that a present but
        // unusable value replaces the old id, where an absent one would keep it.
        q.Parse(Valid({"launcher", "77"}));
        q.Parse(Valid({"launcher", c.launcher}));
        EXPECT_EQ(q.LauncherId(), c.id) << c.launcher;
    }

    struct Switch {
        std::vector<std::string> items;
        bool several;
    } switches[] = {{{"xxx", "1"}, true}, {{"xxx", "2"}, false}, {{}, false}, {{"xxx", "1"}, true}, {{}, true},
                    {{"xxx", "01"}, false}};
    // One record runs through all rows, so their order matters: the third row is absent and keeps
    // the false of the second, the fifth keeps the true of the fourth. "01" turns the switch off
    // because the text must be exactly "1".
    LaunchParameters s;
    for (const Switch& c : switches) {
        s.Parse(Valid(c.items));
        EXPECT_EQ(s.SeveralInstances(), c.several) << (c.items.empty() ? "absent" : c.items[1]);
    }
}

}  // namespace
}  // namespace mrv
