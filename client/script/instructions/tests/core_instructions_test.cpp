// The core instructions over assembled scripts: constants, locals, drops, the join, the jumps,
// the switch, calls and returns, and bytecode that breaks the rules ending the script only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/script/instructions/tests/InstructionRun.h"

namespace mrv {
namespace {

using test::InstructionResult;
using test::InstructionRun;

// Builds scripts that fill a stack to an exact depth. A count of zero or less gives an empty text.
std::string Repeat(const std::string& line, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += line;
    return out;
}

// Checks that a run ended with exactly one script error. The ASSERT lines leave only this helper,
// so the calling test carries on with its next check.
void ExpectFailedWithReport(const InstructionResult& r, const std::string& what)
{
    ASSERT_TRUE(r.failed) << what;
    // The size must be settled before the first report and its frame entry are read below.
    ASSERT_EQ(r.reports.size(), 1u) << what;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix "S ".
    EXPECT_EQ(r.reports[0].rfind("S ", 0), 0u) << what << ": " << r.reports[0];
    EXPECT_TRUE(r.reportFrames[0]) << what << ": the report carries the backtrace";
}

TEST(CoreInstructions, ConstantsLocalsAndDrops)
{
    InstructionRun run;
    // Each type gets two local slots but only one is written, so the other shows the starting
    // value: int local 1 returns 9 and int local 0 gives 0. The three discards remove 77, "y" and
    // 5, which must not appear in the results.
    const InstructionResult r = run.Run(
        "locals int 2 string 2 long 2\n"
        "push_int -5\npush_long 1099511627776\npush_string \"a text\"\n"
        "push_int 9\npop_int_local 1\npush_int_local 1\npush_int_local 0\n"
        "push_string \"x\"\npop_string_local 1\npush_string_local 1\npush_string_local 0\n"
        "push_long -3\npop_long_local 0\npush_long_local 0\npush_long_local 1\n"
        "push_int 77\npop_int_discard\npush_string \"y\"\npop_string_discard\npush_long 5\npop_long_discard\n"
        "op 687\nreturn\n");
    ExpectEnded(r, "constants");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-5, 9, 0}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"a text", "x", ""}));
    // The first long is 2 to the power 40, which would not survive a cut to 32 bits. The third is
    // the unwritten long local 1, and the fourth comes from op 687.
    EXPECT_EQ(r.longs, (std::vector<int64_t>{int64_t(1) << 40, -3, 0, 0})) << "687 without a constant pushes 0";
}

// A string local gives back the value it took: a world point stays one (op 250 makes it, 702
// packs it again: (1 << 28) | (3200 << 14) | 3300 both ways), text stays text, and a local never
// written reads as empty text.
TEST(CoreInstructions, AStringLocalPushesBackTheValueItTook)
{
    struct Case {
        const char* what;
        std::string script;
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
    } cases[] = {
        {"a world point", "push_int 320867556\npush_int 0\nop 250\npop_string_local 0\npush_string_local 0\nop 702\n",
         {320867556}, {}},
        {"a text", "push_string \"abc\"\npop_string_local 0\npush_string_local 0\npush_string \"def\"\njoin_string 2\n",
         {}, {"abcdef"}},
        {"a local never written", "push_string_local 0\n", {}, {""}},
    };
    for (const Case& c : cases) {
        // A fresh run each: a pooled state keeps its locals from the run before.
        InstructionRun run;
        // The declaration is put in front of each script because all of them use string local 0.
        const InstructionResult r = run.Run("locals string 1\n" + c.script + "return\n");
        ExpectEnded(r, c.what);
        EXPECT_EQ(r.ints, c.ints) << c.what;
        EXPECT_EQ(r.strings, c.strings) << c.what;
    }
}

TEST(CoreInstructions, TheStringPushFailsOn999Entries)
{
    InstructionRun run;
    // The push is refused when 999 entries are already there, so 998 followed by one more is the
    // last count that works.
    InstructionResult r = run.Run(Repeat("push_string \"s\"\n", 998) + "push_string \"last\"\nreturn\n");
    ExpectEnded(r, "998 then one more");
    ASSERT_EQ(r.strings.size(), 999u);
    EXPECT_EQ(r.strings.back(), "last");
    r = run.Run(Repeat("push_string \"s\"\n", 999) + "push_string \"over\"\nreturn\n");
    ExpectFailedWithReport(r, "999 then one more");
    // The refused push leaves the stack as it was: 999 entries, without "over".
    EXPECT_EQ(r.strings.size(), 999u);
}

TEST(CoreInstructions, JoinPopsItsOperandAndPushesTheTextsInPushOrder)
{
    InstructionRun run;
    // The join of 3 takes only the top three texts and leaves "below" in place. The join of 0
    // takes none and still pushes a text, the empty one.
    InstructionResult r = run.Run("push_string \"below\"\npush_string \"a\"\npush_string \"b\"\npush_string \"c\"\n"
                                  "join_string 3\njoin_string 0\nreturn\n");
    ExpectEnded(r, "join");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"below", "abc", ""}));
    // One text is on the stack and two are asked for.
    r = run.Run("push_string \"a\"\njoin_string 2\nreturn\n");
    ExpectFailedWithReport(r, "joining more than the stack holds");
    r = run.Run("push_string \"a\"\njoin_string -1\nreturn\n");
    ExpectFailedWithReport(r, "a negative join count");
}

// Each compare jump on (1, 2), (2, 2) and (2, 1): a jump skips the push of 1; both values are
// popped either way.
TEST(CoreInstructions, TheTwelveCompareJumps)
{
    // The flags in jumps line up by index with the entries of pairs below, so the two must be
    // changed together.
    struct Case {
        const char* mnemonic;
        bool jumps[3];
    } cases[] = {{"branch_not", {true, false, true}},
                 {"branch_equals", {false, true, false}},
                 {"branch_less_than", {true, false, false}},
                 {"branch_greater_than", {false, false, true}},
                 {"branch_less_than_or_equals", {true, true, false}},
                 {"branch_greater_than_or_equals", {false, true, true}}};
    const int pairs[3][2] = {{1, 2}, {2, 2}, {2, 1}};
    InstructionRun run;
    for (const Case& c : cases) {
        // The int and long forms share one table of outcomes; only the push and the "long_" prefix
        // differ.
        for (const bool isLong : {false, true}) {
            for (int p = 0; p < 3; ++p) {
                const std::string push = isLong ? "push_long " : "push_int ";
                const std::string op = (isLong ? "long_" : "") + std::string(c.mnemonic);
                const std::string what = op + " on (" + std::to_string(pairs[p][0]) + ", " +
                                         std::to_string(pairs[p][1]) + ")";
                // The 100 at the bottom shows that a jump pops its two operands and nothing below
                // them. For branch_less_than, (1, 2) jumps and leaves {100}, while (2, 2) falls
                // through and leaves {100, 1}.
                const InstructionResult r =
                    run.Run("push_int 100\n" + push + std::to_string(pairs[p][0]) + "\n" + push +
                            std::to_string(pairs[p][1]) + "\n" + op + " skip\npush_int 1\nskip:\nreturn\n");
                ExpectEnded(r, what);
                const std::vector<int32_t> expected = c.jumps[p] ? std::vector<int32_t>{100} : std::vector<int32_t>{100, 1};
                EXPECT_EQ(r.ints, expected) << what;
                // The long form takes its operands from the long stack, so a value left there
                // would mean that it popped too few.
                EXPECT_TRUE(r.longs.empty()) << what;
            }
        }
    }
}

TEST(CoreInstructions, BooleanJumpsAndTheJumpRule)
{
    // Distances count from the instruction after the jump: "branch 0" simply goes on, and "branch
    // 1" at instruction 0 lands on instruction 2, the return. The boolean jumps compare with
    // exactly 1 or 0, so 2 and -1 do not count as true. For a failing case the ints are not looked
    // at.
    struct Case {
        const char* text;
        bool fails;
        std::vector<int32_t> ints;
    } cases[] = {
        {"push_int 1\nbranch_if_true skip\npush_int 5\nskip:\nreturn\n", false, {}},
        {"push_int 2\nbranch_if_true skip\npush_int 5\nskip:\nreturn\n", false, {5}},
        {"push_int -1\nbranch_if_true skip\npush_int 5\nskip:\nreturn\n", false, {5}},
        {"push_int 0\nbranch_if_false skip\npush_int 5\nskip:\nreturn\n", false, {}},
        {"push_int 1\nbranch_if_false skip\npush_int 5\nskip:\nreturn\n", false, {5}},
        {"branch skip\npush_int 5\nskip:\npush_int 6\nreturn\n", false, {6}},
        {"branch 0\npush_int 5\nreturn\n", false, {5}},
        // The last instruction may be jumped to; one past it may not.
        {"branch 1\npush_int 5\nreturn\n", false, {}},
        {"branch 2\npush_int 5\nreturn\n", true, {}},
        {"branch -2\nreturn\n", true, {}},
        {"push_int 5\npush_int 5\nbranch_equals 5\nreturn\n", true, {}},
    };
    InstructionRun run;
    for (const Case& c : cases) {
        const InstructionResult r = run.Run(c.text);
        if (c.fails) {
            ExpectFailedWithReport(r, c.text);
            continue;
        }
        ExpectEnded(r, c.text);
        EXPECT_EQ(r.ints, c.ints) << c.text;
    }
}

// A jump of -1 at instruction 0 lands before it: instruction 0 runs again, until the budget
// ends the run.
TEST(CoreInstructions, AJumpOfMinusOneAtInstructionZeroRunsItAgain)
{
    InstructionRun run;
    // The second argument is the instruction budget. Without a limit this script would never end.
    const InstructionResult r = run.Run("branch -1\nreturn\n", 1000);
    ASSERT_TRUE(r.failed) << "ran on until the budget ended it";
    // The counter stands one past the budget when the run is stopped.
    EXPECT_EQ(run.system->InstructionCount(), 1001u) << "1000 executions of instruction 0";
    // The whole report is compared here, not just its prefix.
    EXPECT_EQ(r.reports[0], "S 1 918");
}

TEST(CoreInstructions, SwitchTablesKeyAndFallThrough)
{
    InstructionRun run;
    // Key 2 is listed twice, and the later entry decides, so it leads to "three". A key that is
    // not in the table, such as 7 or -1, falls through to the push of 0 after the switch.
    const std::string body = "switch 1=one 2=two 2=three\npush_int 0\nreturn\none:\npush_int 1\nreturn\n"
                             "two:\npush_int 2\nreturn\nthree:\npush_int 3\nreturn\n";
    for (const auto& [key, expected] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {7, 0}, {-1, 0}}) {
        const InstructionResult r = run.Run("push_int " + std::to_string(key) + "\n" + body);
        ExpectEnded(r, "key " + std::to_string(key));
        EXPECT_EQ(r.ints, std::vector<int32_t>{expected}) << "key " << key;
    }
    // Table 3 of a script that has one, and a distance that leaves the script.
    ExpectFailedWithReport(run.Run("push_int 1\nswitch 1=0\npush_int 1\nswitch_ref 3\nreturn\n"), "table 3");
    // The bad reference stands first, so the run fails before it reaches the valid switch.
    ExpectFailedWithReport(run.Run("push_int 1\nswitch_ref -1\nswitch 1=0\nreturn\n"), "table -1");
    ExpectFailedWithReport(run.Run("push_int 1\nswitch 1=100\nreturn\n"), "a switch outside the script");
    ExpectFailedWithReport(run.Run("push_int 1\nswitch 1=-5\nreturn\n"), "a switch before the script");
}

TEST(CoreInstructions, CallsPassArgumentsInPushOrderAndReturn)
{
    InstructionRun run;
    // The arguments fill the first two locals of each type, and the third is an extra one. The
    // script pushes all nine and only then writes 99 and "dirty" into the third ones, so a second
    // call would show any value left over from the first.
    run.AddScript(20, "args int 2 string 2 long 2\nlocals int 3 string 3 long 3\n"
                      "push_int_local 0\npush_int_local 1\npush_int_local 2\n"
                      "push_string_local 0\npush_string_local 1\npush_string_local 2\n"
                      "push_long_local 0\npush_long_local 1\npush_long_local 2\n"
                      "push_int 99\npop_int_local 2\npush_string \"dirty\"\npop_string_local 2\n"
                      "push_long 99\npop_long_local 2\nreturn\n");
    // Local 0 holds 7 across both calls and is pushed last, which shows that the callee's locals
    // do not overwrite the caller's. What the callee pushed stays on the stacks after its return.
    const InstructionResult r = run.Run("locals int 1\npush_int 7\npop_int_local 0\n"
                                        "push_int 1\npush_int 2\npush_string \"a\"\npush_string \"b\"\n"
                                        "push_long 10\npush_long 20\ncall 20\n"
                                        "push_int 3\npush_int 4\npush_string \"c\"\npush_string \"d\"\n"
                                        "push_long 30\npush_long 40\ncall 20\n"
                                        "push_int_local 0\nreturn\n");
    ExpectEnded(r, "calls");
    // The second call's third locals start at 0 and "" again, though the frame storage is reused.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 2, 0, 3, 4, 0, 7}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"a", "b", "", "c", "d", ""}));
    EXPECT_EQ(r.longs, (std::vector<int64_t>{10, 20, 0, 30, 40, 0}));
}

// Script 100 with argument n pushes n and calls itself with n - 1, until n is 0: n + 1 calls
// from the first one.
TEST(CoreInstructions, FiftyNestedCallsPassTheFiftyFirstFails)
{
    InstructionRun run;
    // One copy of n stays on the stack as the result. The other goes through op 838 with 1 to give
    // n - 1, the argument of the next call. With n at 0 the script returns without pushing
    // anything.
    run.AddScript(100, "args int 1\nlocals int 1\npush_int_local 0\npush_int 0\nbranch_equals done\n"
                       "push_int_local 0\npush_int_local 0\npush_int 1\nop 838\ncall 100\ndone:\nreturn\n");
    // Arguments 49 down to 0 make 50 calls, and all but the last leave a value, hence 49 ints from
    // 49 to 1.
    InstructionResult r = run.Run("push_int 49\ncall 100\nreturn\n");
    ExpectEnded(r, "50 nested calls");
    ASSERT_EQ(r.ints.size(), 49u);
    EXPECT_EQ(r.ints.front(), 49);
    EXPECT_EQ(r.ints.back(), 1);
    // One more level: the call with argument 0 would be the 51st and is refused.
    r = run.Run("push_int 50\ncall 100\nreturn\n");
    ExpectFailedWithReport(r, "51 nested calls");
    // The report names the running scripts, innermost first: fifty of script 100, then script 1.
    std::string ids;
    // Fifty ids and not fifty-one, because the refused call never became a running script.
    for (int i = 0; i < 50; ++i) ids += "100 ";
    EXPECT_EQ(r.reports[0].rfind("S " + ids + "1 215", 0), 0u) << r.reports[0];
}

TEST(CoreInstructions, ACallOfAMissingScriptFailsAndReturnAtDepthZeroEnds)
{
    InstructionRun run;
    // Nothing adds script 555 to this run. The 1 pushed before the call stays on the stack, and
    // the push of 2 is not reached.
    InstructionResult r = run.Run("push_int 1\ncall 555\npush_int 2\nreturn\n");
    ExpectFailedWithReport(r, "a call of an id the archive lacks");
    EXPECT_EQ(r.ints, std::vector<int32_t>{1});
    // The push after the return must not run, so the result is again only the 1.
    r = run.Run("push_int 1\nreturn\npush_int 2\n");
    ExpectEnded(r, "return at depth 0");
    EXPECT_EQ(r.ints, std::vector<int32_t>{1});
    // A callee that declares more arguments than the stacks hold.
    run.AddScript(30, "args int 3\nlocals int 3\nreturn\n");
    ExpectFailedWithReport(run.Run("push_int 1\ncall 30\nreturn\n"), "too few arguments");
}

// A callee still on its way: the call waits with its arguments in place and runs once it is
// there.
TEST(CoreInstructions, ACallOfAScriptStillLoadingWaits)
{
    InstructionRun run;
    // Marks the id as still loading, which makes the call suspend the run. An id that is simply
    // absent fails it, as the test above shows.
    run.pendingScripts.insert(60);
    InstructionResult r = run.Run("push_int 1\npush_int 2\ncall 60\npush_int 9\nreturn\n");
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.suspended);
    // Both values are still there, so the call can be tried again from the same state.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 2}));
    // The mark is cleared and the script added before Resume, so that the repeated call finds it.
    run.pendingScripts.clear();
    run.AddScript(60, "args int 1\nlocals int 1\npush_int_local 0\npush_int 5\nop 1484\nreturn\n");
    r = run.Resume();
    ExpectEnded(r, "resumed");
    EXPECT_FALSE(r.suspended);
    // The callee declares one argument and takes the 2, leaving the 1 below it. It adds 5 to get
    // 7, and the caller then goes on to push 9.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 7, 9}));
}

// Each bad script ends with a script error and its backtrace, and the next run starts with
// empty stacks.
TEST(CoreInstructions, BadBytecodeEndsTheScriptOnly)
{
    InstructionRun run;
    // Script 40 has int locals 0 and 1 only, so its read of local 5 is out of range. The case that
    // calls 40 with two ints relies on this.
    run.AddScript(40, "args int 2\nlocals int 2\npush_int_local 5\nreturn\n");
    // The loop puts one text and one long on the stacks before each of these. That is why the
    // string and long cases discard twice to run a stack empty, while a single int discard is
    // enough. The last case has no return and runs off its end.
    const std::string cases[] = {
        "pop_int_discard\nreturn\n",
        "pop_string_discard\npop_string_discard\nreturn\n",
        "pop_long_discard\npop_long_discard\nreturn\n",
        "push_int 1\nop 1484\nreturn\n",
        Repeat("push_int 1\n", 1001) + "return\n",
        "push_int 1\npush_int 2\ncall 40\nreturn\n",
        "push_int 1\nswitch 1=0\nswitch_ref 3\nreturn\n",
        "push_int 1\nswitch 1=40\nreturn\n",
        "push_string \"a\"\njoin_string 5\nreturn\n",
        "push_int 3\nop 888 5\nreturn\n",
        "push_int 1\n",
    };
    for (const std::string& text : cases) {
        // The values pushed in front also give the next run something to find if the stacks were
        // not emptied after the error.
        InstructionResult r = run.Run("push_string \"x\"\npush_long 1\n" + text);
        // The label is cut to 60 characters because one case is 1001 pushes long.
        ExpectFailedWithReport(r, text.substr(0, 60));
        // Uses the same InstructionRun on purpose: a fresh one would not show whether the error
        // left anything behind.
        r = run.Run("return\n");
        ExpectEnded(r, "the run after it");
        EXPECT_TRUE(r.ints.empty() && r.strings.empty() && r.longs.empty()) << text.substr(0, 60);
    }
}

}  // namespace
}  // namespace mrv
