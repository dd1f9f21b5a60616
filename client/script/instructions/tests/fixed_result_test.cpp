// Every fixed-result row on a state seeded with sentinels: the counts move as the row declares,
// the pushed values are its constants, the entries below are untouched; the failing rows fail.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/FixedResultInstructions.h"
#include "client/script/instructions/tests/InstructionRun.h"

namespace mrv {
namespace {

using test::InstructionResult;
using test::InstructionRun;

// Seeds of each kind laid under a row's results. It must be no less than the largest pop count in
// the table, because the kept counts below are this number minus the pops and would wrap to huge
// sizes.
constexpr int kSentinels = 6;

// The row's expected results, read from its texts independently of the handlers' parser.
struct Expected {
    // Pop counts by kind: ints, then strings, then longs.
    int pops[3] = {0, 0, 0};
    bool fails = false;
    std::vector<int32_t> ints;
    int strings = 0;
};

// Turns a row's texts into counts and values: pops "iis" gives {2, 1, 0}, and pushes "-1 s 3"
// gives the ints -1 and 3 and one string. How ints and strings interleave is not kept, since the
// results are compared per kind.
Expected Read(const ScriptFixedRow& row)
{
    Expected e;
    for (const char* c = row.pops; *c != 0; ++c) ++e.pops[*c == 'i' ? 0 : *c == 's' ? 1 : 2];
    std::istringstream words(row.pushes);
    for (std::string w; words >> w;) {
        if (w == "fail")
            e.fails = true;
        else if (w == "s")
            ++e.strings;
        else
            e.ints.push_back(std::stoi(w));
    }
    return e;
}

TEST(FixedResults, EveryRowMovesTheCountsAsDeclared)
{
    ASSERT_EQ(std::size(kScriptFixedRows), 176u) << "46 + 71 + 3 + 49 + 7 rows";
    std::string seed;
    // Index i counts from the bottom of each stack: 1000 to 1005, "s0" to "s5" and 5000 to 5005. A
    // row's pops therefore remove the highest numbers first.
    for (int i = 0; i < kSentinels; ++i) {
        seed += "push_int " + std::to_string(1000 + i) + "\npush_string \"s" + std::to_string(i) + "\"\npush_long " +
                std::to_string(5000 + i) + "\n";
    }
    std::set<int> failing;
    InstructionRun run;
    for (const ScriptFixedRow& row : kScriptFixedRows) {
        const Expected e = Read(row);
        const InstructionResult r = run.Run(seed + "op " + std::to_string(row.opcode) + "\nreturn\n");
        const std::string what = "opcode " + std::to_string(row.opcode);
        // A failing row must leave the seeded ints in place, which shows that it stopped before
        // popping.
        if (e.fails) {
            failing.insert(row.opcode);
            EXPECT_TRUE(r.failed) << what;
            EXPECT_EQ(r.ints.size(), size_t(kSentinels)) << what << " pops nothing";
            continue;
        }
        ASSERT_FALSE(r.failed) << what << ": " << (r.reports.empty() ? "" : r.reports[0]);
        // A row that pops two ints keeps four: 1000 to 1003 must remain, and its own constants
        // start at index 4.
        const size_t keptInts = kSentinels - e.pops[0];
        const size_t keptStrings = kSentinels - e.pops[1];
        const size_t keptLongs = kSentinels - e.pops[2];
        ASSERT_EQ(r.ints.size(), keptInts + e.ints.size()) << what;
        ASSERT_EQ(r.strings.size(), keptStrings + size_t(e.strings)) << what;
        // No pushed longs are added here because the row texts have no word for one; this stack
        // can only shrink.
        ASSERT_EQ(r.longs.size(), keptLongs) << what;
        for (size_t i = 0; i < keptInts; ++i) EXPECT_EQ(r.ints[i], int32_t(1000 + i)) << what;
        for (size_t i = 0; i < keptStrings; ++i) EXPECT_EQ(r.strings[i], "s" + std::to_string(i)) << what;
        for (size_t i = 0; i < keptLongs; ++i) EXPECT_EQ(r.longs[i], int64_t(5000 + i)) << what;
        for (size_t i = 0; i < e.ints.size(); ++i) EXPECT_EQ(r.ints[keptInts + i], e.ints[i]) << what;
        // Strings above the kept seeds are the row's own, and they are expected to be empty.
        for (size_t i = keptStrings; i < r.strings.size(); ++i) EXPECT_EQ(r.strings[i], "") << what;
    }
    // Compares the whole set, so a row newly marked as failing is noticed as well as one that lost
    // its mark.
    EXPECT_EQ(failing, (std::set<int>{68, 567, 929, 1373, 1426, 1758}));
}

// A few rows worked by hand from the tables: the row texts say what they should.
TEST(FixedResults, HandWorkedRows)
{
    // Each case starts from ints 1, 2, 9 and the string "x", and lists what is left. For 343 the 2
    // and 9 go and five -1 come; for 489 "x" gives way to two empty strings and -1 is added.
    struct Hand {
        int opcode;
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
    } cases[] = {
        {343, {1, -1, -1, -1, -1, -1}, {"x"}},
        {489, {1, 2, 9, -1}, {"", ""}},
        {451, {1, 2, 9}, {"x"}},
        {987, {1, 2, 9}, {"x"}},
        {969, {1, 2, 9, 1, -1}, {"x"}},
        {122, {1, 2, 3}, {"x"}},
        {1362, {1, 2, 9}, {}},
        {1062, {1, 2, 9}, {}},
        {623, {1, 2, 9}, {"x"}},
        {25, {1, 2, 9, -1}, {"x", "", "", "", ""}},
    };
    InstructionRun run;
    for (const Hand& c : cases) {
        const InstructionResult r =
            run.Run("push_int 1\npush_int 2\npush_int 9\npush_string \"x\"\nop " + std::to_string(c.opcode) + "\nreturn\n");
        EXPECT_FALSE(r.failed) << c.opcode;
        EXPECT_EQ(r.ints, c.ints) << c.opcode;
        EXPECT_EQ(r.strings, c.strings) << c.opcode;
    }
}

// The checks are done while compiling, so a wrong answer stops the build. The two long numbers sit
// at the edges of 32 bits: 2147483648 is one too large, while -2147483648 just fits.
TEST(FixedResults, TheParserRefusesBadTexts)
{
    static_assert(ParseFixedResult("ii", "-1 s 3").valid);
    static_assert(ParseFixedResult("", "fail").fails);
    static_assert(!ParseFixedResult("i", "fail").valid, "a failing row pops nothing");
    static_assert(!ParseFixedResult("x", "").valid);
    static_assert(!ParseFixedResult("", "1 two").valid);
    static_assert(!ParseFixedResult("", "-").valid);
    static_assert(!ParseFixedResult("", "2147483648").valid);
    static_assert(ParseFixedResult("", "-2147483648").pushes[0].value == -2147483647 - 1);
    SUCCEED();
}

}  // namespace
}  // namespace mrv
