// The quest, requirement-list field and stat instructions run as assembled scripts over the
// standard set's quests, requirement lists, variables, bit-variables, parameters and stat
// definitions, served by the loopback content server; records still on their way suspend the
// instruction until they arrive. The expected values come from quest_cases.py.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/SearchResultCursor.h"
#include "client/state/ServerSlotTable.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/login/LoginRecords.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/state/CellStateArray.h"
#include "client/state/VarDomainStore.h"

namespace mrv {
namespace {

std::vector<std::string> Split(const std::string& line, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, by)) parts.push_back(part);
    // An empty last field (an empty text) counts too.
    if (!line.empty() && line.back() == by) parts.emplace_back();
    return parts;
}

// The instruction fixture over served definitions (started after the fixture has registered
// the value types the records decode with), a stat table and a login record.
class QuestRun : public test::InstructionRun {
public:
    // waitLoaded false: the definitions are left to load while scripts run.
    explicit QuestRun(bool waitLoaded = true) : stats(5), login(nullptr)
    {
        started = served.Start("");
        EXPECT_TRUE(started) << "the content server did not start";
        if (!started || !waitLoaded) return;
        loaded = served.store->TickUntil([this] {
            served.manager->Update();
            return served.manager->IsLoadingComplete();
        }, 30000);
        EXPECT_TRUE(loaded) << "the standard definitions did not load";
    }
    ~QuestRun() override { system.reset(); }

    DefinitionManager* Definitions() override { return served.manager.get(); }
    const CellStateArray* Stats() override { return &stats; }
    VarDomainStore* PlayerVariables() override { return &app->GetVariableStore(); }
    VarDomain* ClientVariables() override { return &app->GetVariableStore(); }
    const LoginReplyRecord* LoginRecord() override { return &login; }
    bool MembersWorld() override { return members; }
    int64_t MonotonicMs() override { return monotonicMs != 0 ? monotonicMs : ScriptClient::MonotonicMs(); }
    void SetRequirementSearchResult(std::shared_ptr<const std::vector<int32_t>> result) override
    {
        cursor.SetResult(std::move(result));
    }
    int32_t NextRequirementSearchResult() override { return cursor.NextResult(); }
    int32_t RestartRequirementSearch() override { return cursor.Reset(); }
    int32_t NextPhraseResult() override
    {
        return phraseNext < phraseResults.size() ? phraseResults[phraseNext++] : -1;
    }
    void RewindPhraseResults() override { phraseNext = 0; }
    bool ServerSlot(int32_t row, int32_t slot, ScriptSlotView& out) override
    {
        const ServerSlotTable::Slot* found = row >= 0 && slot >= 0 ? slots.Get(uint32_t(row), uint32_t(slot)) : nullptr;
        if (found == nullptr) return false;
        out.status = found->kind;
        out.value = int32_t(found->secondValue);
        out.id = found->id;
        for (size_t i = 0; i < 4; ++i) out.values[i] = found->values[i];
        return true;
    }

    // Sets a domain-0 variable of the served definitions.
    void SetVar(int32_t id, int32_t value)
    {
        const VarTypeRef type = served.manager->GetVarType(FindVarDomain(0), id);
        ASSERT_TRUE(type) << id;
        Variant v;
        v.SetInt(value);
        app->GetVariableStore().SetValue(type, v);
    }

    // Runs text to its end, letting the definitions load while it waits.
    test::InstructionResult RunToEnd(const std::string& text, int32_t* waits = nullptr)
    {
        test::InstructionResult r = Run(text);
        int32_t ticks = 0;
        if (r.suspended) {
            served.store->TickUntil([&] {
                served.manager->Update();
                r = Resume();
                ++ticks;
                return !r.suspended;
            }, 20000);
        }
        if (waits != nullptr) *waits = ticks;
        return r;
    }

    test::ServedDefinitions served;
    bool started = false;
    bool loaded = false;
    CellStateArray stats;
    LoginReplyRecord login;
    bool members = false;
    int64_t monotonicMs = 0;
    SearchResultCursor cursor;
    ServerSlotTable slots{nullptr};
    // The phrase search's results and read position.
    std::vector<int32_t> phraseResults;
    size_t phraseNext = 0;
};

struct ExpectedValue {
    std::string name;
    std::string kind;
    std::string value;
};

void Check(QuestRun& run, const std::string& text, const std::vector<ExpectedValue>& batch, int32_t* waits)
{
    const test::InstructionResult r = run.RunToEnd(text + "return\n", waits);
    ASSERT_FALSE(r.failed) << batch.front().name << ": " << (r.reports.empty() ? "" : r.reports.front());
    ASSERT_FALSE(r.suspended) << batch.front().name;
    size_t ints = 0;
    size_t strings = 0;
    for (const ExpectedValue& e : batch) {
        if (e.kind == "i") {
            ASSERT_LT(ints, r.ints.size()) << e.name;
            EXPECT_EQ(r.ints[ints++], std::stoi(e.value)) << e.name;
        } else {
            ASSERT_LT(strings, r.strings.size()) << e.name;
            EXPECT_EQ(r.strings[strings++], e.value) << e.name;
        }
    }
    EXPECT_EQ(ints, r.ints.size());
    EXPECT_EQ(strings, r.strings.size());
}

// Runs a table of quest_cases.py's or requirement_cases.py's form: cases between state lines
// run in batches, the failing ones alone.
void RunTable(QuestRun& run, const char* path, int32_t minCases, int32_t minFails)
{
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::vector<ExpectedValue> batch;
    std::string text;
    int32_t cases = 0;
    int32_t fails = 0;
    int32_t waits = 0;
    const auto flush = [&] {
        if (batch.empty()) return;
        int32_t waited = 0;
        Check(run, text, batch, &waited);
        waits += waited;
        cases += int32_t(batch.size());
        batch.clear();
        text.clear();
    };
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "clock") {
            ASSERT_EQ(f.size(), 2u) << line;
            run.monotonicMs = std::stoll(f[1]);
            continue;
        }
        if (f[0] == "state") {
            flush();
            ASSERT_TRUE(f.size() == 4u || f.size() == 5u) << line;
            run.SetVar(0, 0);
            run.SetVar(1, 0);
            if (f[1] != "-")
                for (const std::string& kv : Split(f[1], ',')) {
                    const size_t eq = kv.find('=');
                    run.SetVar(std::stoi(kv.substr(0, eq)), std::stoi(kv.substr(eq + 1)));
                }
            const std::vector<std::string> levels = Split(f[2], ',');
            ASSERT_EQ(levels.size(), run.stats.cells.size());
            for (size_t i = 0; i < levels.size(); ++i) run.stats.cells[i].level = std::stoi(levels[i]);
            run.login.lobbyBit0 = f[3] == "1";
            if (f.size() == 5u) run.login.serverTimeOffset = std::stoll(f[4]);
            continue;
        }
        ASSERT_EQ(f.size(), 6u) << line;
        ASSERT_NE(kScriptOpRows[std::stoi(f[2])].handler, nullptr) << f[1];
        std::string call;
        for (const std::string& a : Split(f[3], ' ')) call += "push_int " + a + "\n";
        call += "op " + f[2] + "\n";
        if (f[4] == "fail") {
            flush();
            const test::InstructionResult r = run.RunToEnd(call + "return\n");
            EXPECT_TRUE(r.failed) << f[1];
            ++fails;
            continue;
        }
        text += call;
        if (f[4] == "i")
            for (const std::string& v : Split(f[5], ' ')) batch.push_back({f[1], "i", v});
        else
            batch.push_back({f[1], f[4], f[5]});
        if (batch.size() >= 150) flush();
    }
    flush();
    EXPECT_GT(cases, minCases);
    EXPECT_GT(fails, minFails);
}

TEST(QuestInstructions, EveryQuestAnswersWhatPythonWorkedOut)
{
    QuestRun run;
    ASSERT_TRUE(run.loaded);
    RunTable(run, MRV_QUEST_CASES, 400, 15);
}

// The requirement-list evaluations, the 42 entry instructions and the searches over every
// described list, on four player states and server days.
TEST(RequirementListInstructions, EveryListAnswersWhatPythonWorkedOut)
{
    QuestRun run;
    ASSERT_TRUE(run.loaded);
    RunTable(run, MRV_REQUIREMENT_CASES, 1200, 50);
}

// Before the definitions have loaded a quest or requirement-list instruction waits, its arguments kept, and
// answers once they are there.
TEST(QuestInstructions, AQuestStillLoadingSuspendsTheInstruction)
{
    QuestRun run(false);
    ASSERT_TRUE(run.started);
    test::InstructionResult r = run.Run("push_int 7\npush_int 3\nop 1374\npush_int 3\npush_int 1\nop 229\npush_int 0\nop 64\nreturn\n");
    EXPECT_TRUE(r.suspended);
    EXPECT_FALSE(r.failed);
    const bool ended = run.served.store->TickUntil([&] {
        run.served.manager->Update();
        r = run.Resume();
        return !r.suspended;
    }, 20000);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, std::vector<int32_t>{7});
    EXPECT_EQ(r.strings, (std::vector<std::string>{"Two Roads", "fork", "Lantern bearer"}));
}

// The quest-point total is computed when asked and again after a variable changes.
TEST(QuestInstructions, TheQuestPointTotalFollowsVariableChanges)
{
    QuestRun run;
    ASSERT_TRUE(run.loaded);
    VarDomainStore& store = run.app->GetVariableStore();
    run.SetVar(0, 0);
    EXPECT_EQ(store.CachedQuestPoints(), -1);
    // Quest 1 needs 1 point; variable 0 = 10 completes quests 0 (1 point) and 3 (3 points).
    test::InstructionResult r = run.RunToEnd("push_int 1\nop 1748\nreturn\n");
    EXPECT_EQ(r.ints, std::vector<int32_t>{0});
    EXPECT_EQ(store.CachedQuestPoints(), 0);
    run.SetVar(0, 10);
    EXPECT_EQ(store.CachedQuestPoints(), -1);
    r = run.RunToEnd("push_int 1\nop 1748\nreturn\n");
    EXPECT_EQ(r.ints, std::vector<int32_t>{1});
    EXPECT_EQ(store.CachedQuestPoints(), 4);
}

// Stat reads: the table as filled, the caps of capped stat 2 (level cap 99) outside a members
// world, none inside one; an index outside the table fails.
TEST(QuestInstructions, StatReadsAndTheirCaps)
{
    QuestRun run;
    ASSERT_TRUE(run.loaded);
    run.stats.cells[0] = CellState{0, 0, 4500, 12, 9};
    run.stats.cells[2] = CellState{2, 1, 123456, 110, 111};
    struct Case {
        bool members;
        int32_t opcode;
        int32_t stat;
        int32_t want;
    } cases[] = {
        {false, 1342, 0, 9}, {false, 1255, 0, 12}, {false, 1569, 0, 4500}, {false, 70, 0, 12}, {false, 1060, 0, 4500},
        {false, 1342, 2, 111}, {false, 1255, 2, 110}, {false, 1569, 2, 123456}, {false, 70, 2, 99},
        {true, 70, 2, 110}, {true, 1060, 2, 123456}, {true, 70, 0, 12},
    };
    for (const Case& c : cases) {
        run.members = c.members;
        const test::InstructionResult r =
            run.RunToEnd("push_int " + std::to_string(c.stat) + "\nop " + std::to_string(c.opcode) + "\nreturn\n");
        ASSERT_FALSE(r.failed) << c.opcode << " " << c.stat;
        EXPECT_EQ(r.ints, std::vector<int32_t>{c.want}) << c.opcode << " " << c.stat << " members " << c.members;
    }
    for (int32_t opcode : {1342, 1255, 1569, 70, 1060})
        for (int32_t stat : {-1, 5}) {
            const test::InstructionResult r =
                run.RunToEnd("push_int " + std::to_string(stat) + "\nop " + std::to_string(opcode) + "\nreturn\n");
            EXPECT_TRUE(r.failed) << opcode << " " << stat;
        }
}

// A main-state change drops the search result the iterator walks: 561 then gives -1 and 369 0;
// a new search is walked again from its first id.
TEST(RequirementListInstructions, AMainStateChangeDropsTheSearchResult)
{
    QuestRun run;
    ASSERT_TRUE(run.loaded);
    // Lists 3 and 4 carry value 3 = 7 (list 5 does too, but it is switched off).
    test::InstructionResult r = run.RunToEnd("push_int 7\nop 1677\nop 561\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{2, 3}));
    run.cursor.OnMainStateChange(10, 30);
    r = run.RunToEnd("op 561\nop 369\nop 561\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1, 0, -1}));
    r = run.RunToEnd("push_int 7\npush_int 3\nop 966\nop 561\nop 561\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 4, -1}));
}

// Before the definitions have loaded the evaluations, entry instructions and searches wait with
// their arguments kept, and answer once the lists are there.
TEST(RequirementListInstructions, AListStillLoadingSuspendsTheInstruction)
{
    QuestRun run(false);
    ASSERT_TRUE(run.started);
    const std::string text = "push_int 5\nop 97\npush_int 3\npush_int 0\nop 858\npush_int 3\npush_int 1\n"
                             "op 580\npush_int 0\nop 292\nop 1273\nreturn\n";
    test::InstructionResult r = run.Run(text);
    EXPECT_TRUE(r.suspended);
    EXPECT_FALSE(r.failed);
    const bool ended = run.served.store->TickUntil([&] {
        run.served.manager->Update();
        r = run.Resume();
        return !r.suspended;
    }, 20000);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(r.failed);
    // List 5 is switched off; group 0 of list 3's stat entries holds one entry; its second flat
    // stat entry's text; list 6 names list 0 in two nested entries (list 5 too, but it is off);
    // with every variable and level at 0 no list with points is complete.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-4, 1, 2, 0}));
    EXPECT_EQ(r.strings, std::vector<std::string>{"Double stat two"});
}

// The slot table's reads after the server filled two slots and emptied one; a row or slot
// outside the 3 x 8 table fails the script.
TEST(SlotTableInstructions, ReadTheSentSlots)
{
    QuestRun run;
    ASSERT_TRUE(run.loaded);
    // Row 1 slot 6: code 0x2D (status 5, small value 5), id 0xBEEF, ints 1, 0x80000000, 7, -2;
    // row 2 slot 0: code 0xF9 (status 1; value 0xFFFFFFF9 >> 3 = 0x1FFFFFFF, the code taken as
    // signed and widened), id 12, ints 0 to 3; row 0 slot 3 emptied.
    const std::vector<std::vector<uint8_t>> packets = {
        {1, 6, 0x2D, 0xBE, 0xEF, 0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFE},
        {2, 0, 0xF9, 0, 12, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
        {0, 3, 0x02, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 3, 0},
    };
    for (const std::vector<uint8_t>& bytes : packets) {
        PacketT packet = test::PacketOf(bytes);
        ASSERT_TRUE(run.slots.ApplyPacket(packet));
    }
    struct Case {
        int32_t slot;
        int32_t row;
        std::vector<int32_t> want;  // 530 1730 1161 434 707 672 1301 217 742 296
    } cases[] = {
        {6, 1, {0, 0, 0, 1, 5, 0xBEEF, 1, int32_t(0x80000000), 7, -2}},
        {0, 2, {0, 1, 0, 0, 0x1FFFFFFF, 12, 0, 1, 2, 3}},
        {3, 0, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0}},
        {7, 2, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0}},
    };
    const int32_t opcodes[] = {530, 1730, 1161, 434, 707, 672, 1301, 217, 742, 296};
    for (const Case& c : cases) {
        std::string text;
        for (int32_t op : opcodes)
            text += "push_int " + std::to_string(c.slot) + "\npush_int " + std::to_string(c.row) + "\nop " +
                    std::to_string(op) + "\n";
        const test::InstructionResult r = run.RunToEnd(text + "return\n");
        ASSERT_FALSE(r.failed) << c.row << " " << c.slot;
        EXPECT_EQ(r.ints, c.want) << c.row << " " << c.slot;
    }
    // Each instruction meets one of the four ways out of the table.
    const std::pair<int32_t, int32_t> outside[] = {{8, 0}, {0, 3}, {-1, 0}, {0, -1}};
    for (size_t i = 0; i < std::size(opcodes); ++i) {
        const auto [slot, row] = outside[i % std::size(outside)];
        const test::InstructionResult r = run.RunToEnd("push_int " + std::to_string(slot) + "\npush_int " +
                                                       std::to_string(row) + "\nop " + std::to_string(opcodes[i]) +
                                                       "\nreturn\n");
        EXPECT_TRUE(r.failed) << opcodes[i] << " " << row << " " << slot;
    }
}

// 476 and 1094 set an argument of the pending phrase; an index outside its list, or no pending
// phrase, fails the script. The run waits at its first instruction (the definitions are still
// loading), which is when the phrase is made pending.
TEST(PhraseArgumentInstructions, SetOnlyInsideThePendingPhrase)
{
    struct Case {
        bool phrase;
        std::string calls;
        bool fails;
        std::vector<int32_t> arguments;
    } cases[] = {
        {true, "push_int 2\npush_int 42\nop 476\npush_int 0\npush_int -7\nop 1094\n", false, {-7, 0, 42}},
        {true, "push_int 3\npush_int 1\nop 476\n", true, {0, 0, 0}},
        {true, "push_int -1\npush_int 1\nop 1094\n", true, {0, 0, 0}},
        {false, "push_int 0\npush_int 1\nop 476\n", true, {}},
    };
    for (const Case& c : cases) {
        QuestRun run(false);
        ASSERT_TRUE(run.started);
        test::InstructionResult r = run.Run("push_int 5\nop 97\n" + c.calls + "return\n");
        ASSERT_TRUE(r.suspended) << c.calls;
        ScriptState* state = run.LastState();
        ASSERT_NE(state, nullptr);
        if (c.phrase) {
            state->pendingPhrase = 3;
            state->phraseArguments.assign(3, 0);
        }
        const bool ended = run.served.store->TickUntil([&] {
            run.served.manager->Update();
            r = run.Resume();
            return !r.suspended;
        }, 20000);
        ASSERT_TRUE(ended);
        EXPECT_EQ(r.failed, c.fails) << c.calls;
        EXPECT_EQ(state->phraseArguments, c.arguments) << c.calls;
    }
}

// 557 starts the phrase search's results again; 1225 drops an int and 1046 and 708 change
// nothing.
TEST(PhraseArgumentInstructions, RewindAndTheInstructionsThatDoNothing)
{
    QuestRun run;
    ASSERT_TRUE(run.loaded);
    run.phraseResults = {9, 4};
    const test::InstructionResult r =
        run.RunToEnd("op 409\nop 409\nop 409\nop 557\nop 409\npush_int 77\npush_int 5\nop 1225\nop 1046\nop 708\n"
                     "push_string \"x\"\nop 1046\nop 708\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{9, 4, -1, 9, 77}));
    EXPECT_EQ(r.strings, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace mrv
