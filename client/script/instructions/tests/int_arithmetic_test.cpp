// The integer arithmetic and bit instructions against the table arithmetic_cases.py works out
// from their formulas, and the minimal-standard generator against the C++ library's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/script/instructions/IntArithmetic.h"
#include "client/script/instructions/tests/InstructionRun.h"

namespace mrv {
namespace {

using test::InstructionResult;
using test::InstructionRun;

// The expected value counts only when fails is false. Arguments are kept in push order.
struct Case {
    int32_t opcode = 0;
    bool fails = false;
    int64_t expected = 0;
    std::vector<int64_t> args;
};

struct Table {
    std::vector<Case> cases;
    // opcode, random value, expected, n
    std::vector<std::vector<int64_t>> randoms;
    // lo, hi, mean, dev, expected
    std::vector<std::vector<int64_t>> normals;
};

// Runs the Python script and sorts its lines by their first word. A "case" line holds an opcode,
// then the result or "fail", then the arguments; "rand" lines go to randoms and any other kind to
// normals. A failed command is reported without stopping, so callers check that their part of the
// table is filled.
Table ReadTable()
{
    int status = 0;
    const std::string out = test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/arithmetic_cases.py", &status);
    EXPECT_EQ(status, 0) << out;
    Table table;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::vector<int64_t> values;
        if (kind == "case") {
            Case c;
            std::string expected;
            words >> c.opcode >> expected;
            c.fails = expected == "fail";
            if (!c.fails) c.expected = std::stoll(expected);
            for (int64_t v; words >> v;) c.args.push_back(v);
            table.cases.push_back(c);
            continue;
        }
        for (int64_t v; words >> v;) values.push_back(v);
        (kind == "rand" ? table.randoms : table.normals).push_back(values);
    }
    return table;
}

// The last argument ends on top of the stack, as the opcodes expect.
std::string PushAll(const std::vector<int64_t>& args)
{
    std::string text;
    for (int64_t a : args) text += "push_int " + std::to_string(a) + "\n";
    return text;
}

TEST(IntArithmetic, EveryOpcodeAgainstTheFormulaTable)
{
    const Table table = ReadTable();
    ASSERT_GT(table.cases.size(), 1000u);
    // These lists point into table.cases, so the table must stay alive and unchanged for the whole
    // test.
    std::map<int32_t, std::vector<const Case*>> passing;
    std::vector<const Case*> failing;
    for (const Case& c : table.cases) (c.fails ? failing : passing[c.opcode]).push_back(&c);
    EXPECT_EQ(passing.size(), 29u) << "every opcode but the random ones";
    InstructionRun run;
    // The passing cases of one opcode run in one script: each leaves its result on the stack.
    for (const auto& [opcode, cases] : passing) {
        // At most 400 results pile up on the stack in one script: 900 cases would run as 400, 400
        // and 100.
        for (size_t first = 0; first < cases.size(); first += 400) {
            const size_t end = std::min(cases.size(), first + 400);
            std::string text;
            for (size_t i = first; i < end; ++i) text += PushAll(cases[i]->args) + "op " + std::to_string(opcode) + "\n";
            const InstructionResult r = run.Run(text + "return\n");
            ASSERT_FALSE(r.failed) << opcode << ": " << (r.reports.empty() ? "" : r.reports[0]);
            // The count is checked before indexing. In the batch starting at 400, case 405 is
            // result 5.
            ASSERT_EQ(r.ints.size(), end - first) << opcode;
            for (size_t i = first; i < end; ++i) {
                std::string args;
                for (int64_t a : cases[i]->args) args += " " + std::to_string(a);
                EXPECT_EQ(r.ints[i - first], cases[i]->expected) << "opcode " << opcode << " on" << args;
            }
        }
    }
    // Divisor 0 in 1402, 516, 177 and x0 == x1 in 638: the arguments are popped, nothing pushed.
    std::set<int32_t> failingOps;
    for (const Case* c : failing) {
        failingOps.insert(c->opcode);
        // The 1234 pushed first is a marker: it must be the only int left, which shows that the
        // opcode took its own arguments and nothing below them.
        const InstructionResult r = run.Run("push_int 1234\n" + PushAll(c->args) + "op " + std::to_string(c->opcode) +
                                            "\nreturn\n");
        EXPECT_TRUE(r.failed) << c->opcode;
        EXPECT_EQ(r.ints, std::vector<int32_t>{1234}) << c->opcode;
    }
    EXPECT_EQ(failingOps, (std::set<int32_t>{1402, 516, 177, 638}));
}

TEST(IntArithmetic, HandWorkedValues)
{
    // Worked by hand, apart from the Python formulas. Division rounds toward zero, so 7 / -2 is -3
    // with remainder 1, and -7 leaves -1. The lowest int divided by -1 wraps to itself, remainder
    // 0. A full turn is 16384 units: at 4096, a quarter turn, ops 784 and 849 give the sine 16384
    // and the cosine 0, and op 1212 turns the pair (1, 0) back into 4096. Op 1348 gives the
    // largest int for 5 and 0, but 0 for 0 and 0.
    struct Hand {
        const char* text;
        std::vector<int32_t> ints;
    } cases[] = {
        {"push_int 7\npush_int -2\nop 1402\npush_int 7\npush_int -2\nop 516\npush_int -7\npush_int 2\nop 516\n",
         {-3, 1, -1}},
        {"push_int -2147483648\npush_int -1\nop 1402\npush_int -2147483648\npush_int -1\nop 516\n",
         {-2147483647 - 1, 0}},
        {"push_int 4096\nop 784\npush_int 4096\nop 849\n", {16384, 0}},
        {"push_int 0\npush_int 1\nop 1212\npush_int 1\npush_int 0\nop 1212\npush_int 0\npush_int -1\nop 1212\n"
         "push_int -1\npush_int 0\nop 1212\n",
         {0, 4096, 8192, 12288}},
        // 3: v = 255 into a 4-bit field stores 15; v = -1 sets every bit from lo up.
        {"push_int 0\npush_int 255\npush_int 4\npush_int 7\nop 3\npush_int 0\npush_int -1\npush_int 4\npush_int 7\nop 3\n",
         {0xF0, -16}},
        // Fields of width 32: set and clear leave a, extract gives a.
        {"push_int 1234\npush_int 0\npush_int 31\nop 621\npush_int 1234\npush_int 0\npush_int 31\nop 844\n"
         "push_int 1234\npush_int 0\npush_int 31\nop 1725\n",
         {1234, 1234, 1234}},
        {"push_int 0\npush_int 0\nop 1279\npush_int 5\npush_int 0\nop 1348\npush_int 0\npush_int 0\nop 1348\n",
         {0, 2147483647, 0}},
    };
    InstructionRun run;
    for (const Hand& c : cases) {
        const InstructionResult r = run.Run(std::string(c.text) + "return\n");
        EXPECT_FALSE(r.failed) << c.text;
        EXPECT_EQ(r.ints, c.ints) << c.text;
    }
}

TEST(IntArithmetic, TheMinimalStandardGenerator)
{
    MinStandardGenerator generator;
    // From state 1 the first draw is the multiplier itself. The second is 48271 * 48271 =
    // 2330089441, less the modulus 2147483647, which is 182605794.
    EXPECT_EQ(generator.Next(), 48271u);
    EXPECT_EQ(generator.Next(), 182605794u);
    std::minstd_rand reference;
    // A fresh generator is needed, since the two draws above have already moved the first one on;
    // std::minstd_rand also starts from seed 1.
    MinStandardGenerator again;
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        last = again.Next();
        ASSERT_EQ(last, reference()) << "draw " << i + 1;
    }
    // The C++ standard's required 10,000th value of minstd_rand.
    EXPECT_EQ(last, 399268537u);
}

TEST(IntArithmetic, NormalValuesMatchThePolarMethodWithinOne)
{
    const Table table = ReadTable();
    ASSERT_FALSE(table.normals.empty());
    InstructionRun run;
    std::string text;
    // All rows run in one script, in table order, because each draw depends on the generator state
    // left by the rows before it.
    for (const auto& n : table.normals) text += PushAll({n[0], n[1], n[2], n[3]}) + "op 1780\n";
    // The generator is shared by all scripts, so its state is set just before the run; a draw made
    // in between would shift the whole sequence.
    ScriptNormalGenerator().SetState(1);
    const InstructionResult r = run.Run(text + "return\n");
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.ints.size(), table.normals.size());
    for (size_t i = 0; i < r.ints.size(); ++i) {
        const auto& n = table.normals[i];
        // One unit either way is allowed for rounding in the floating-point steps, except when lo
        // is above hi, where the result must be exactly hi.
        EXPECT_NEAR(r.ints[i], n[4], 1) << "draw " << i << " lo " << n[0] << " hi " << n[1];
        if (n[0] > n[1]) {
            EXPECT_EQ(r.ints[i], n[1]) << "lo > hi gives hi";
        }
    }
}

// The injected source is a plain function with no arguments, so the value it returns is passed
// through this global.
int32_t g_random = 0;
int FixedRandom() { return g_random; }

TEST(IntArithmetic, UniformRandomNumbersFromAnInjectedSource)
{
    const Table table = ReadTable();
    ASSERT_FALSE(table.randoms.empty());
    InstructionRun run;
    SetScriptRandomSource(&FixedRandom);
    // One script for each random value.
    std::map<int64_t, std::vector<const std::vector<int64_t>*>> byValue;
    for (const auto& c : table.randoms) byValue[c[1]].push_back(&c);
    for (const auto& [value, cases] : byValue) {
        // Set before the run and left alone during it, so every opcode in this script draws the
        // same value.
        g_random = int32_t(value);
        std::string text;
        // Only n is pushed; the random value reaches the opcode through FixedRandom.
        for (const auto* c : cases) text += PushAll({(*c)[3]}) + "op " + std::to_string((*c)[0]) + "\n";
        const InstructionResult r = run.Run(text + "return\n");
        ASSERT_FALSE(r.failed);
        ASSERT_EQ(r.ints.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = *cases[i];
            EXPECT_EQ(r.ints[i], int32_t(c[2])) << c[0] << " n " << c[3] << " r " << value;
        }
    }
    // The source is set for the whole process, so without this later tests would go on drawing
    // g_random.
    SetScriptRandomSource(nullptr);
}

}  // namespace
}  // namespace mrv
