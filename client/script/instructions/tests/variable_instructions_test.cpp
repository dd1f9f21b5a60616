// The variable instructions on records the record packer wrote, the client's real domain-0
// store, a client-variable domain and keyed-value store; the int arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/script/instructions/tests/InstructionRun.h"

namespace mrv {
namespace {

using test::InstructionResult;
using test::InstructionRun;

// The pieces end in a newline, so callers join them with + into one script. Var("get", 2, 90)
// gives "var get 2 90 0\n"; the last number is the selector, which picks the variable map.
std::string Var(const char* op, int domain, int id, int selector = 0)
{
    return std::string("var ") + op + " " + std::to_string(domain) + " " + std::to_string(id) + " " +
           std::to_string(selector) + "\n";
}

// A bit variable's line carries no domain: its definition names the base variable and the bits
// within it. Bits("set", 90) gives "varbit set 90 0\n".
std::string Bits(const char* op, int id, int selector = 0)
{
    return std::string("varbit ") + op + " " + std::to_string(id) + " " + std::to_string(selector) + "\n";
}

void ExpectFailedOnce(const InstructionResult& r, const std::string& what)
{
    EXPECT_TRUE(r.failed) << what;
    // Exactly one report is wanted, so a silent failure and one reported twice are both caught.
    // The checks are non-fatal, so a loop over cases goes on to the next.
    EXPECT_EQ(r.reports.size(), 1u) << what;
}

TEST(VariableInstructions, IntLongAndStringVariablesRoundTrip)
{
    // Values stay in this run's stores from one Run to the next. The defaults must therefore be
    // read before the first write to the same domain.
    InstructionRun run;
    for (int domain : {0, 2}) {
        const std::string what = "domain " + std::to_string(domain);
        // Never set: the definitions' defaults.
        InstructionResult r = run.Run(Var("get", domain, test::kIntVar) + Var("get", domain, test::kLongVar) +
                                      Var("get", domain, test::kStringVar) + "return\n");
        ExpectEnded(r, what);
        EXPECT_EQ(r.ints, std::vector<int32_t>{run.Type(domain, test::kIntVar)->GetDefaultValue().AsInt()}) << what;
        EXPECT_EQ(r.longs, std::vector<int64_t>{run.Type(domain, test::kLongVar)->GetDefaultValue().AsInt64()}) << what;
        EXPECT_EQ(r.strings, std::vector<std::string>{""}) << what;
        // Each value goes to the stack of its own type before its set takes it. -1099511627776 is
        // -(2^40), whose low 32 bits are all zero, so a path that narrowed it to an int would give
        // 0. The doubled backslash leaves the escape for the script's own parser, which must turn
        // it into the single byte E9.
        r = run.Run("push_int -42\n" + Var("set", domain, test::kIntVar) + "push_long -1099511627776\n" +
                    Var("set", domain, test::kLongVar) + "push_string \"caf\\xe9\"\n" +
                    Var("set", domain, test::kStringVar) + Var("get", domain, test::kIntVar) +
                    Var("get", domain, test::kLongVar) + Var("get", domain, test::kStringVar) + "return\n");
        ExpectEnded(r, what);
        EXPECT_EQ(r.ints, std::vector<int32_t>{-42}) << what;
        EXPECT_EQ(r.longs, std::vector<int64_t>{-(int64_t(1) << 40)}) << what;
        EXPECT_EQ(r.strings, std::vector<std::string>{"caf\xe9"}) << what;
    }
    // Written through the scripts, read from the stores themselves.
    EXPECT_EQ(run.app->GetVariableStore().GetValue(run.Type(0, test::kIntVar)).AsInt(), -42);
    // Domain 2 is held in the run's client variables, domain 0 in the application's variable
    // store; reading them here bypasses the get instruction.
    EXPECT_EQ(run.clientVars->GetValue(run.Type(2, test::kLongVar)).AsInt64(), -(int64_t(1) << 40));
    EXPECT_EQ(run.clientVars->GetValue(run.Type(2, test::kStringVar)).AsString(), "caf\xe9");
}

TEST(VariableInstructions, DomainTwoIntAndStringWritesTouchTheirKeyedValues)
{
    InstructionRun run;
    // The int variable's id is written in both domains, with 5 in domain 2 and 7 in domain 0, and
    // the 64-bit write sits between them.
    const InstructionResult r = run.Run("push_int 5\n" + Var("set", 2, test::kIntVar) + "push_string \"t\"\n" +
                                        Var("set", 2, test::kStringVar) + "push_long 6\n" +
                                        Var("set", 2, test::kLongVar) + "push_int 7\n" +
                                        Var("set", 0, test::kIntVar) + "return\n");
    ExpectEnded(r, "writes");
    EXPECT_NE(run.keyed->Find(int32_t(KeyedKind::ClientInt), test::kIntVar), nullptr);
    EXPECT_NE(run.keyed->Find(int32_t(KeyedKind::ClientString), test::kStringVar), nullptr);
    // The long variable is looked up under both kinds, since an entry filed under either would be
    // wrong.
    EXPECT_EQ(run.keyed->Find(int32_t(KeyedKind::ClientInt), test::kLongVar), nullptr);
    EXPECT_EQ(run.keyed->Find(int32_t(KeyedKind::ClientString), test::kLongVar), nullptr);
    // The total also catches an entry under a kind or id that the lookups above do not try.
    EXPECT_EQ(run.keyed->EntryCount(), 2u) << "the 64-bit and the domain-0 writes touch nothing";
    const KeyedValueEntry* entry = run.keyed->Find(int32_t(KeyedKind::ClientInt), test::kIntVar);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->inReleaseQueue) << "released after it was made";
}

TEST(VariableInstructions, BitVariables)
{
    // The bit variable of domain 0 is a three-bit window on the int variable of the same domain,
    // so a write through one must be visible through the other.
    InstructionRun run;
    // Base 0b1010_0011 = 163; bits 2..4 hold 0b000, then 0b101.
    InstructionResult r = run.Run("push_int 163\n" + Var("set", 0, test::kIntVar) + Bits("get", test::kBitsDomain0) +
                                  "push_int 5\n" + Bits("set", test::kBitsDomain0) + Bits("get", test::kBitsDomain0) +
                                  Var("get", 0, test::kIntVar) + "return\n");
    ExpectEnded(r, "bits");
    // Writing 5 adds 5 << 2 = 20 to the base: 163 becomes 183. A plain OR gives the expected value
    // here because the three bits were 0 before.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 5, 163 | (5 << 2)}));

    // 8 does not fit 3 bits: domain 0 keeps the base and goes on; domain 2 keeps it and fails.
    r = run.Run("push_int 8\n" + Bits("set", test::kBitsDomain0) + Var("get", 0, test::kIntVar) + "return\n");
    ExpectEnded(r, "8 into domain 0's bits");
    // Three bits hold 0 to 7. Cutting 8 down to them would store 0 and bring the base back to 163,
    // so 183 shows that nothing was written.
    EXPECT_EQ(r.ints, std::vector<int32_t>{163 | (5 << 2)});
    // Two bad writes in one script: -1 into domain 0 must pass without a report, and 8 into domain
    // 2 must end the run. The 99 would be left on the int stack if the script went on.
    r = run.Run("push_int 1\n" + Var("set", 2, test::kIntVar) + "push_int -1\n" + Bits("set", test::kBitsDomain0) +
                "push_int 8\n" + Bits("set", test::kBitsDomain2) + "push_int 99\nreturn\n");
    ExpectFailedOnce(r, "8 into domain 2's bits");
    EXPECT_TRUE(r.ints.empty()) << "the run stopped at the write";
    EXPECT_EQ(run.clientVars->GetValue(run.Type(2, test::kIntVar)).AsInt(), 1);
    // Had the ignored -1 been cut down to three bits, it would have stored 7 and made the base 163
    // | 28 = 191.
    EXPECT_EQ(run.app->GetVariableStore().GetValue(run.Type(0, test::kIntVar)).AsInt(), 163 | (5 << 2));
}

TEST(VariableInstructions, WhatFails)
{
    InstructionRun run;
    // The failing int writes push their value first, so the failure comes from the variable and
    // not from a missing operand. The last case leaves its push out to fail for just that reason.
    const std::string cases[] = {
        // Operand 1: the secondary map, which a run without a subject lacks.
        Var("get", 0, test::kIntVar, 1),
        "push_int 1\n" + Var("set", 0, test::kIntVar, 1),
        Bits("get", test::kBitsDomain0, 1),
        // Domain 1 is in no map of this run.
        Var("get", 1, test::kIntVar),
        // A value type no stack holds.
        Var("get", 0, test::kRecordVar),
        "push_int 1\n" + Var("set", 0, test::kRecordVar),
        // Definitions the decoder could not have: empty references.
        Var("get", 0, 90),
        Bits("get", 90),
        "push_int 1\n" + Bits("set", 90),
        // The value's stack is empty.
        Var("set", 0, test::kStringVar),
    };
    // The script text doubles as the failure message. All cases share one run, so a failed script
    // must leave it fit for the next one.
    for (const std::string& text : cases) ExpectFailedOnce(run.Run(text + "return\n"), text);
}

// The size comes from the stack and may be 0 to 5000. The operand of define_array holds the
// array's number in its high 16 bits and the element type in the low ones: 131073 = 2 * 65536 + 1
// is array 2 with type 1, and 262180 is array 4 with type 36. 327680 would be array 5, one past
// the last.
TEST(VariableInstructions, ArrayDefinitionSizesAndFill)
{
    struct Case {
        std::string text;
        bool fails;
        // The int stack at the end, oldest value first; not compared when the case fails.
        std::vector<int32_t> ints;
    } cases[] = {
        {"push_int 0\ndefine_array 0\n", false, {}},
        {"push_int 0\ndefine_array 0\npush_int 0\npush_array_int 0\n", true, {}},
        {"push_int 5000\ndefine_array 65536\npush_int 4999\npush_array_int 1\n", false, {0}},
        {"push_int 5001\ndefine_array 0\n", true, {}},
        {"push_int -1\ndefine_array 0\n", true, {}},
        // Element type 0 fills with 0, any other with -1.
        {"push_int 3\ndefine_array 131072\npush_int 2\npush_array_int 2\n", false, {0}},
        {"push_int 3\ndefine_array 131073\npush_int 2\npush_array_int 2\n", false, {-1}},
        {"push_int 3\ndefine_array 262180\npush_int 0\npush_array_int 4\n", false, {-1}},
        {"push_int 3\ndefine_array 327680\n", true, {}},
        // Smaller, then larger: no old value survives.
        {"push_int 4\ndefine_array 0\npush_int 3\npush_int 9\npop_array_int 0\npush_int 1\ndefine_array 0\n"
         "push_int 4\ndefine_array 0\npush_int 3\npush_array_int 0\n",
         false, {0}},
        // Store, peek (index under value), keep-index (value under index), store-and-push.
        {"push_int 4\ndefine_array 0\npush_int 2\npush_int 11\npop_array_int 0\npush_int 2\npeek_array_int 0\n"
         "push_int 2\npush_array_int_keep_index 0\npush_int 3\npush_int 12\npop_array_int_push_value 0\n"
         "push_int 3\npush_array_int 0\n",
         false, {2, 11, 11, 2, 12, 12}},
        {"push_int 4\ndefine_array 0\npush_int 4\npush_array_int 0\n", true, {}},
        {"push_int 4\ndefine_array 0\npush_int -1\npush_int 1\npop_array_int 0\n", true, {}},
        {"push_int 4\ndefine_array 0\npush_int 4\npeek_array_int 0\n", true, {}},
        {"push_int 4\ndefine_array 0\npush_int 4\npush_array_int_keep_index 0\n", true, {}},
        {"push_int 4\ndefine_array 0\npush_int 4\npush_int 1\npop_array_int_push_value 0\n", true, {}},
    };
    // Cases define the array they use before they touch it, so their order does not matter
    // although they share this run.
    InstructionRun run;
    for (const Case& c : cases) {
        const InstructionResult r = run.Run(c.text + "return\n");
        if (c.fails) {
            ExpectFailedOnce(r, c.text);
            continue;
        }
        ExpectEnded(r, c.text);
        // In the long case, peek leaves 2, 11 and keep-index leaves 11, 2. Store-and-push then
        // leaves 12, and a plain read of the same slot confirms that the store took place.
        EXPECT_EQ(r.ints, c.ints) << c.text;
    }
}

}  // namespace
}  // namespace mrv
