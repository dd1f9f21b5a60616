// The instruction table: preset before main, filled from the list by ScriptSystem::RegisterOps,
// the flags of the operand instructions, the status records.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "client/script/ScriptOps.h"
#include "client/script/ScriptSystem.h"

namespace mrv {
namespace {

// Taken during static initialisation, before main and before any registration.
const std::array<ScriptOpEntry, kScriptOpCount> kTableBeforeMain = ScriptOpTable();

// The preset can only be checked on the copy taken during static initialisation, because
// RegisterOps fills the live table in this same process.
TEST(ScriptOps, PresetBeforeMainAndFilledByRegisterOps)
{
    for (size_t n = 0; n < kScriptOpCount; ++n) {
        EXPECT_EQ(kTableBeforeMain[n].handler, nullptr) << n;
        EXPECT_EQ(kTableBeforeMain[n].opcode, kScriptOpUnfilled) << n;
        EXPECT_EQ(kTableBeforeMain[n].flag, 0) << n;
    }
    ScriptSystem::RegisterOps();
    // Plain auto makes a copy, so the second registration cannot reach it. Bound as a reference to
    // the table, the comparisons with first below would test each entry against itself.
    const auto first = ScriptOpTable();
    ScriptSystem::RegisterOps();
    std::set<uint16_t> flagOne;
    for (size_t n = 0; n < kScriptOpCount; ++n) {
        const ScriptOpEntry& e = ScriptOpTable()[n];
        // An entry's opcode is its index, so a row filed in the wrong slot shows up here.
        EXPECT_EQ(e.opcode, n);
        EXPECT_EQ(e.handler, kScriptOpRows[n].handler) << n;
        EXPECT_EQ(e.handler, first[n].handler) << "a second registration changes nothing";
        EXPECT_EQ(e.flag, first[n].flag);
        if (e.flag == 1) flagOne.insert(uint16_t(n));
    }
    // A missing or extra flag changes the count. A flag moved from one opcode to another keeps it
    // at 38 and is caught only by the set comparison below.
    EXPECT_EQ(flagOne.size(), 38u);
    EXPECT_EQ(ScriptOpTable()[1586].flag, 0) << "return";
    EXPECT_EQ(ScriptOpTable()[215].flag, 1) << "call";
    EXPECT_EQ(flagOne, (std::set<uint16_t>{4,    7,    15,   55,   73,   134,  182,  215,  255,  265,
                                           397,  518,  563,  687,  709,  714,  833,  836,  888,  918,
                                           955,  1052, 1063, 1190, 1199, 1211, 1282, 1367, 1370, 1385,
                                           1451, 1608, 1664, 1715, 1716, 1734, 1755, 1778}));
}

TEST(ScriptOps, NamesAndEveryRowHasItsHandler)
{
    // Counted from the rows here, then compared with what PendingScriptOpCount reports.
    size_t pending = 0;
    for (const ScriptOpRow& row : kScriptOpRows) {
        const char* name = ScriptOpName(row.opcode);
        ASSERT_NE(name, nullptr);
        if (row.handler == nullptr) {
            EXPECT_STREQ(name, "pending");
            ++pending;
        } else {
            EXPECT_STREQ(name, row.name);
        }
    }
    EXPECT_EQ(PendingScriptOpCount(), pending);
    EXPECT_EQ(pending, 0u) << "no instruction runs as unimplemented";
    // Opcodes without a row give null, not "pending", so a caller can tell the two apart.
    EXPECT_EQ(ScriptOpName(1798), nullptr);
    EXPECT_EQ(ScriptOpName(0xFFFF), nullptr);
}

TEST(ScriptOps, SixStatusRecords)
{
    // The position in both arrays is the expected code: Continue is 0 and Failed is 5, so the two
    // must keep the same order.
    const ScriptStatus* records[] = {&ScriptStatus::Continue, &ScriptStatus::Suspend, &ScriptStatus::BudgetExhausted,
                                     &ScriptStatus::Unimplemented, &ScriptStatus::Fault, &ScriptStatus::Failed};
    const char* names[] = {"Continue", "Suspend", "BudgetExhausted", "Unimplemented", "Fault", "Failed"};
    for (int32_t code = 0; code < 6; ++code) {
        EXPECT_EQ(records[code]->code, code);
        EXPECT_TRUE(records[code]->message.empty());
        EXPECT_EQ(records[code]->backtrace, nullptr);
        EXPECT_STREQ(ScriptStatus::NameOf(code), names[code]);
    }
    // 6 and -1 lie just outside the codes 0 to 5, one on each side.
    EXPECT_STREQ(ScriptStatus::NameOf(6), "Unknown");
    EXPECT_STREQ(ScriptStatus::NameOf(-1), "Unknown");
}

}  // namespace
}  // namespace mrv
