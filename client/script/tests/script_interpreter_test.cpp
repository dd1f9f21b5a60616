// The interpreter loop, the state pool, the checked execution state, error reports and run
// start, over scripts the assembler wrote and small fixture instructions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/dev/report/ClientErrorReporter.h"
#include "client/dev/tests/ReportServer.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/state/GroupChannel.h"
#include "client/state/SimpleVarDomain.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "core/crash/CrashException.h"
#include "core/crash/CrashHandler.h"
#include "core/crash/ErrorReporter.h"

namespace mrv {
namespace {

using test::Assemble;
using test::GroupOf;
using OpTable = std::array<ScriptOpEntry, kScriptOpCount>;

// Fixture opcodes (all with one-byte operands).
constexpr uint16_t kStep = 10;        // counts, records script id and depth
constexpr uint16_t kSuspendWhile = 11;  // Suspend while the run was resumed fewer times than the operand
constexpr uint16_t kAnswer7 = 12;     // a status with code 7
constexpr uint16_t kJumpSelf = 13;    // the next fetch is this instruction again
constexpr uint16_t kNested = 14;      // runs the nested script to its end
constexpr uint16_t kCall = 16;        // calls callees[operand]
constexpr uint16_t kFailTwice = 17;   // two failures in a row
constexpr uint16_t kJumpTo = 31;      // the next fetch is operand + 1
constexpr uint16_t kAlwaysSuspend = 33;
// This opcode and kFail42 share the handler OpFail. Only the number differs, and it comes back as
// the last number of the report text, as in "S 77 5".
constexpr uint16_t kFail5 = 5;
constexpr uint16_t kFail42 = 42;
constexpr uint16_t kDropScript = 43;  // forgets the state's script, then fails
constexpr uint16_t kCrash = 30;
constexpr uint16_t kChecked = 50;     // the checked access of the case at hand

// Stands in for the application and keeps its own copies of what it is told, so a test can inspect
// a report after the run and its backtrace are gone. The three domain pointers start null, so a
// run has no such stores to bind until a test sets them.
class RecordingClient final : public ScriptClient {
public:
    struct Report {
        std::string text;
        std::vector<uint64_t> frames;
        // Tells a report without a call stack from one whose record holds zero addresses; both
        // leave the frames vector empty.
        bool withFrames;
        int32_t flags;
    };

    void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) override
    {
        Report r{text, {}, frames != nullptr, flags};
        // A negative count would put the end of the range before its start, so it is treated as
        // zero.
        if (frames != nullptr) r.frames.assign(frames->addresses, frames->addresses + std::max(frames->count, 0));
        reports.push_back(std::move(r));
    }
    VarDomain* ClientVariables() override { return clientVars; }
    VarDomain* GameVariables() override { return gameVars; }
    VarDomain* LinkedVariables() override { return linkedVars; }
    GroupMemberLists* GroupChannels() override { return &groups; }

    std::vector<Report> reports;
    VarDomain* clientVars = nullptr;
    VarDomain* gameVars = nullptr;
    VarDomain* linkedVars = nullptr;
    GroupMemberLists groups;
};

// Builds a script from assembler text. The header line is added here, so the body holds only the
// optional locals line and the instructions. A body that does not decode marks the test as failed
// and prints itself, but the function still returns the script, because a gtest ASSERT cannot be
// used in a function that returns a value.
std::shared_ptr<Script> Make(int32_t id, const std::string& body)
{
    const std::string bytes = Assemble("script \"t\"\n" + body);
    PacketT group = GroupOf(bytes);
    auto script = std::make_shared<Script>(id);
    EXPECT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready) << body;
    return script;
}

// One execution of kStep. The count is the system's instruction count at that moment and already
// includes the step itself.
struct Step {
    int32_t script;
    uint32_t depth;
    uint32_t count;
};

// What the fixture instructions see and record.
struct World {
    ScriptSystem* system = nullptr;
    std::vector<Step> steps;
    std::vector<std::pair<int32_t, uint32_t>> suspendCalls;  // program counter, instruction count
    std::shared_ptr<Script> nested;
    uint32_t countAfterNested = 0;
    std::vector<std::shared_ptr<Script>> callees;
    std::vector<uint64_t> firstBacktrace, secondBacktrace;
    // A plain function pointer, so only lambdas without captures fit. Such a lambda reaches test
    // data through statics or g_world.
    void (*checked)(ScriptState&) = nullptr;
};
// Instruction handlers are plain functions with a fixed signature, so this pointer is their way to
// the running test. The Interpreter fixture sets it and clears it again. A test outside that
// fixture may only run opcodes whose handlers leave it alone, such as kFail5.
World* g_world = nullptr;

ScriptStatus& OpStep(ScriptClient&, ScriptState& s)
{
    g_world->steps.push_back({s.GetScript()->Id(), s.FrameDepth(), g_world->system->InstructionCount()});
    return ScriptStatus::Continue;
}
ScriptStatus& OpSuspendWhile(ScriptClient&, ScriptState& s)
{
    g_world->suspendCalls.emplace_back(s.ProgramCounter(), g_world->system->InstructionCount());
    // With operand 1 the first call sees 0 resumptions and suspends, and the call after one
    // resumption sees 1 and goes on. Operand 0 does not suspend at all.
    return s.resumptions < uint32_t(s.Operand()) ? ScriptStatus::Suspend : ScriptStatus::Continue;
}
ScriptStatus& OpAlwaysSuspend(ScriptClient&, ScriptState&) { return ScriptStatus::Suspend; }
ScriptStatus& OpAnswer7(ScriptClient&, ScriptState&)
{
    // Handlers answer by reference, so the status has to outlive the call; a local object would
    // leave the interpreter with a dangling reference.
    static ScriptStatus seven(7);
    seven.message = "seven";
    return seven;
}
ScriptStatus& OpJumpSelf(ScriptClient&, ScriptState& s)
{
    // The counter names the instruction being executed, and the loop advances it before the next
    // fetch. One less therefore fetches this instruction again.
    s.SetProgramCounter(s.ProgramCounter() - 1);
    return ScriptStatus::Continue;
}
ScriptStatus& OpJumpTo(ScriptClient&, ScriptState& s)
{
    // The counter advances before the fetch, so operand 100 leads to instruction 101.
    s.SetProgramCounter(s.Operand());
    return ScriptStatus::Continue;
}
// Runs a whole second script from inside an instruction of the first. StartRun comes back once the
// nested script has ended, and the count is read straight away, before the outer run adds to it.
ScriptStatus& OpNested(ScriptClient&, ScriptState&)
{
    PooledScriptState* nested = g_world->system->AcquireState(g_world->nested);
    // The outer run already occupies one state, so a full pool leaves none for the nested script,
    // and the instruction fails.
    if (nested == nullptr) return ScriptSystem::Fail();
    g_world->system->StartRun(g_world->nested, ScriptSystem::kRunBudget, *nested);
    g_world->countAfterNested = g_world->system->InstructionCount();
    return ScriptStatus::Continue;
}
ScriptStatus& OpCall(ScriptClient&, ScriptState& s)
{
    // The operand indexes the callee list, and at() throws on a number outside it instead of
    // reading past the end.
    s.PushFrame(g_world->callees.at(size_t(s.Operand())));
    return ScriptStatus::Continue;
}
ScriptStatus& OpFail(ScriptClient&, ScriptState&) { return ScriptSystem::Fail(); }
// Copies the addresses out of the process-wide Failed record, because the next failure replaces
// its backtrace. Call it only after a failure, since the backtrace pointer is dereferenced without
// a check.
std::vector<uint64_t> FailedFrames()
{
    const ScriptBacktrace& b = *ScriptStatus::Failed.backtrace;
    return {b.addresses, b.addresses + b.count};
}
// Kept out of line, as is FailSecond, so that each failure is raised from a stack frame of its own
// and the two backtraces hold different addresses.
[[gnu::noinline]] void FailFirst()
{
    ScriptSystem::Fail();
    g_world->firstBacktrace = FailedFrames();
}
[[gnu::noinline]] void FailSecond()
{
    ScriptSystem::Fail();
    g_world->secondBacktrace = FailedFrames();
}
ScriptStatus& OpFailTwice(ScriptClient&, ScriptState&)
{
    FailFirst();
    FailSecond();
    // Returns the status record itself. Another call to Fail would record a third backtrace over
    // the one FailSecond has just saved.
    return ScriptStatus::Failed;
}
ScriptStatus& OpDropScript(ScriptClient&, ScriptState& s)
{
    // With the script gone, the report cannot name an id and takes the form "N 43" instead of
    // starting with "S" and the script.
    s.SetScript(nullptr);
    return ScriptSystem::Fail();
}
// Volatile makes the program read the address at run time, so the compiler cannot see the bad
// store and drop or rewrite it. An address this low is normally unmapped, and the write raises
// SIGSEGV.
volatile uintptr_t g_crashAddress = 16;
ScriptStatus& OpCrash(ScriptClient&, ScriptState&)
{
    *reinterpret_cast<volatile int*>(g_crashAddress) = 1;
    return ScriptStatus::Continue;
}
// Answers Continue even when the access failed. The run can then end only through the fault that
// the state itself recorded, which is what the checked cases are about.
ScriptStatus& OpChecked(ScriptClient&, ScriptState& s)
{
    g_world->checked(s);
    return ScriptStatus::Continue;
}

// Gives each opcode an entry with its own number and flag but no handler, then fills in the
// fixture handlers and three real ones. An opcode left without a handler, such as 99, ends the run
// with a report.
OpTable FixtureTable()
{
    OpTable table{};
    for (size_t n = 0; n < kScriptOpCount; ++n) table[n] = {nullptr, uint16_t(n), ScriptOpFlag(uint16_t(n))};
    const std::pair<uint16_t, ScriptOpHandler> handlers[] = {
        {kStep, OpStep},       {kSuspendWhile, OpSuspendWhile}, {kAnswer7, OpAnswer7},
        {kJumpSelf, OpJumpSelf}, {kNested, OpNested},           {kCall, OpCall},
        {kFailTwice, OpFailTwice}, {kJumpTo, OpJumpTo},         {kAlwaysSuspend, OpAlwaysSuspend},
        {kFail5, OpFail},      {kFail42, OpFail},               {kDropScript, OpDropScript},
        {kCrash, OpCrash},     {kChecked, OpChecked},           {1586, OpReturn},
        {1716, OpPushIntConstant}, {687, OpPushLongConstant}};
    for (const auto& [op, handler] : handlers) table[op].handler = handler;
    return table;
}

// The status records are process-wide: leave Failed as the program started.
void ClearFailed()
{
    ScriptStatus::Failed.backtrace.reset();
    ScriptStatus::Failed.message.clear();
}

// Text for n counted steps. Together with a final return, such a script completes n + 1
// instructions.
std::string Steps(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += "op 10\n";
    return text;
}

class Interpreter : public ::testing::Test {
protected:
    Interpreter()
    {
        system.SetOpTable(&table);
        world.system = &system;
        g_world = &world;
    }
    ~Interpreter() override
    {
        // Cleared so that a handler called after the test cannot write into a World that is being
        // destroyed.
        g_world = nullptr;
        ClearFailed();
    }

    // Acquires a state and starts script in it.
    void Run(const std::shared_ptr<Script>& script, uint32_t budget = ScriptSystem::kRunBudget)
    {
        PooledScriptState* state = system.AcquireState(script);
        // The assertion leaves only this helper. The calling test goes on and has to notice the
        // missing run through its own checks.
        ASSERT_NE(state, nullptr);
        system.StartRun(script, budget, *state);
    }
    // True when no state is held by a running or waiting script. Checked at the end of a test, it
    // shows that ended runs gave their states back.
    bool AllFree() const
    {
        for (uint32_t i = 0; i < ScriptSystem::kStateCount; ++i)
            if (system.SlotInUse(i)) return false;
        return true;
    }
    // The texts of the reports so far, in order. They add up over several runs until a test clears
    // the list, so an expected list names the reports of all of those runs.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& r : client.reports) out.push_back(r.text);
        return out;
    }

    // The table and the client are declared before the system that points to them, so they are
    // built before it and destroyed after it.
    OpTable table = FixtureTable();
    RecordingClient client;
    ScriptSystem system{nullptr, &client};
    World world;
};

TEST_F(Interpreter, BudgetCountsCompletedInstructions)
{
    constexpr uint32_t kBudget = 6;
    // Five steps and the return make six instructions, which just fits the budget of six.
    Run(Make(1, Steps(kBudget - 1) + "return\n"), kBudget);
    EXPECT_EQ(world.steps.size(), kBudget - 1);
    EXPECT_TRUE(client.reports.empty());

    world.steps.clear();
    // Six steps use up the budget before the return. All six still run, and the report names
    // opcode 10, the last one completed.
    Run(Make(2, Steps(kBudget) + "return\n"), kBudget);
    EXPECT_EQ(world.steps.size(), kBudget);
    ASSERT_EQ(Texts(), std::vector<std::string>{"S 2 10"});
    EXPECT_FALSE(client.reports[0].withFrames) << "out of budget carries no frames";
    EXPECT_EQ(client.reports[0].flags, 5);

    world.steps.clear();
    client.reports.clear();
    Run(Make(3, "op 10\nreturn\n"), 0);
    EXPECT_TRUE(world.steps.empty());
    // A budget of 0 stops the run before the first fetch, so there is no opcode to name and the
    // text ends in 1798.
    EXPECT_EQ(Texts(), std::vector<std::string>{"S 3 1798"});
    EXPECT_TRUE(AllFree());
}

TEST_F(Interpreter, AFirstReturnEndsWithoutItsHandler)
{
    table[1586].handler = OpFail;  // would report if called
    // If the run went past the return, op 10 would record a step; if the handler were called, it
    // would leave a report. Both lists stay empty.
    Run(Make(1, "return\nop 10\n"));
    EXPECT_TRUE(client.reports.empty());
    EXPECT_TRUE(world.steps.empty());
    EXPECT_TRUE(AllFree());
    EXPECT_FALSE(system.Slot(0).GetScript()) << "the ended run's state is reset";
}

TEST_F(Interpreter, SuspendWaitsAndResumesTheSameInstructionWithTheWholeBudget)
{
    Run(Make(1, "op 10\nop 10\nop 11 1\nreturn\n"), 7);
    ASSERT_EQ(system.WaitingRuns().size(), 1u);
    EXPECT_EQ(system.WaitingRuns()[0].state, &system.Slot(0));
    EXPECT_EQ(system.WaitingRuns()[0].budget, 7u);
    // The suspending instruction is number 2. The counter is set back to 1 so that the advance
    // before the next fetch lands on 2 again.
    EXPECT_EQ(system.Slot(0).ProgramCounter(), 1);
    EXPECT_TRUE(system.SlotInUse(0));
    EXPECT_TRUE(client.reports.empty());
    EXPECT_FALSE(system.IsIdle());

    system.Update();
    using Call = std::pair<int32_t, uint32_t>;
    // Both calls come from instruction 2. The first is the third instruction of its run; the
    // second is the first one after the resume, because the count starts over and the full budget
    // of 7 applies again.
    EXPECT_EQ(world.suspendCalls, (std::vector<Call>{{2, 3}, {2, 1}}));
    EXPECT_TRUE(system.WaitingRuns().empty());
    EXPECT_TRUE(client.reports.empty());
    EXPECT_TRUE(AllFree());
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(Interpreter, OtherStatusCodesAreReportedLikeFailures)
{
    // Code 7 is neither Continue nor Suspend, so the run ends as if it had failed, and the status
    // message follows on a second line.
    Run(Make(4, "op 12\nreturn\n"));
    Run(Make(5, "op 99\nreturn\n"));  // no handler
    EXPECT_EQ(Texts(), (std::vector<std::string>{"S 4 12\nseven", "S 5 99"}));
    EXPECT_TRUE(AllFree());
}

TEST_F(Interpreter, ReturnAtDepthTwoCallsItsHandler)
{
    // Script 1 calls callee 0, which is script 2, and that calls callee 1, which is script 3. The
    // step in script 3 is thus recorded at depth 2. The returns of scripts 3 and 2 must then
    // unwind both frames before script 1 takes its own step at depth 0.
    world.callees = {Make(2, "op 16 1\nreturn\n"), Make(3, "op 10\nreturn\n")};
    Run(Make(1, "op 16 0\nop 10\nreturn\n"));
    ASSERT_EQ(world.steps.size(), 2u);
    EXPECT_EQ(world.steps[0].script, 3);
    EXPECT_EQ(world.steps[0].depth, 2u);
    EXPECT_EQ(world.steps[1].script, 1);
    EXPECT_EQ(world.steps[1].depth, 0u);
    EXPECT_TRUE(client.reports.empty());
    EXPECT_TRUE(AllFree());
}

TEST_F(Interpreter, ANestedRunLeavesTheOuterCountWhereItEnded)
{
    world.nested = Make(9, Steps(1000) + "return\n");
    Run(Make(1, Steps(5) + "op 14\nop 10\nreturn\n"));
    // The nested run starts the shared count anew and ends at 1000 steps plus its return. The
    // outer run does not get its own count of 6 back, so its next step is number 1002.
    EXPECT_EQ(world.countAfterNested, 1001u);
    ASSERT_EQ(world.steps.size(), 5u + 1000u + 1u);
    EXPECT_EQ(world.steps.back().script, 1);
    EXPECT_EQ(world.steps.back().count, 1002u);
    EXPECT_TRUE(client.reports.empty());

    // The shared count runs the outer run out of its own budget.
    Run(Make(2, "op 14\nop 10\nreturn\n"), 1001);
    EXPECT_EQ(Texts(), std::vector<std::string>{"S 2 14"});
    EXPECT_TRUE(AllFree());
}

TEST_F(Interpreter, AnEndlessLoopIsCutOffAndTheNextRunWorks)
{
    // The instruction keeps fetching itself and the return is out of reach, so only the budget can
    // end this run.
    Run(Make(1, "op 13\nreturn\n"));
    EXPECT_EQ(Texts(), std::vector<std::string>{"S 1 13"});
    Run(Make(2, "op 10\nreturn\n"));
    EXPECT_EQ(world.steps.size(), 1u);
    EXPECT_EQ(client.reports.size(), 1u);
    EXPECT_TRUE(AllFree());
}

TEST_F(Interpreter, ARunWaitingForeverIsEndedAfter3000Resumptions)
{
    Run(Make(6, "op 33\nreturn\n"));
    // The first start does not count as a resumption. After 2999 ticks the run is still waiting,
    // and the next tick ends it with a report.
    for (int tick = 0; tick < 2999; ++tick) system.Update();
    EXPECT_EQ(system.WaitingRuns().size(), 1u);
    EXPECT_TRUE(client.reports.empty());
    system.Update();
    EXPECT_TRUE(system.WaitingRuns().empty());
    ASSERT_EQ(Texts(), std::vector<std::string>{"S 6 33\nwaited 3000 ticks"});
    EXPECT_TRUE(system.IsIdle());
    EXPECT_TRUE(AllFree());
}

TEST_F(Interpreter, PoolTakesTheLowestFreeSlotAndHas32)
{
    const auto script = Make(1, "return\n");
    std::vector<PooledScriptState*> states;
    for (uint32_t i = 0; i < 32; ++i) {
        states.push_back(system.AcquireState(script));
        EXPECT_EQ(states.back(), &system.Slot(i));
    }
    EXPECT_EQ(system.AcquireState(script), nullptr);
    // Running a script in the sixth state to its end frees that slot alone, so the next request
    // gets slot 5 and the one after it gets nothing.
    system.StartRun(script, 10, *states[5]);
    EXPECT_FALSE(system.SlotInUse(5));
    EXPECT_EQ(system.AcquireState(script), &system.Slot(5));
    EXPECT_EQ(system.AcquireState(script), nullptr);
}

TEST_F(Interpreter, WaitingRunsAfterOneSuspendsAgainWaitForTheNextTick)
{
    Run(Make(1, "op 11 1\nop 10\nreturn\n"));  // A
    Run(Make(2, "op 11 2\nop 10\nreturn\n"));  // B
    Run(Make(3, "op 11 1\nop 10\nreturn\n"));  // C
    ASSERT_EQ(system.WaitingRuns().size(), 3u);
    // On this tick A is resumed once and finishes, while B needs two resumptions and suspends
    // again. C would be ready but is left for the next tick, because the pass stops at the first
    // run that suspends again. B also keeps its place ahead of C.
    system.Update();
    ASSERT_EQ(system.WaitingRuns().size(), 2u);
    EXPECT_EQ(system.WaitingRuns()[0].state, &system.Slot(1));
    EXPECT_EQ(system.WaitingRuns()[1].state, &system.Slot(2));
    ASSERT_EQ(world.steps.size(), 1u);
    EXPECT_EQ(world.steps[0].script, 1);
    EXPECT_FALSE(system.SlotInUse(0));
    // B now has its second resumption and C its first, so both take their step and end, which
    // brings the steps to three.
    system.Update();
    EXPECT_EQ(world.steps.size(), 3u);
    EXPECT_TRUE(system.IsIdle());
    EXPECT_TRUE(AllFree());
}

TEST(ScriptSystem, IdleWithoutWorkAndUpdateOnlyAgesTheCache)
{
    struct Cache final : IScriptCache {
        // Script 7 is on its way.
        const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>&) override
        {
            // Neither answer fills in the script pointer. Pending stands for a script that may
            // still arrive, Missing for one that will not.
            return id == 7 ? ArchiveStatus::Pending : ArchiveStatus::Missing;
        }
        const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override
        {
            return ArchiveStatus::Missing;
        }
        void AgeScripts(uint64_t idle) override { aged.push_back(idle); }
        std::vector<uint64_t> aged;
    } cache;
    RecordingClient client;
    ScriptSystem system(&cache, &client);
    EXPECT_TRUE(system.IsIdle());
    system.Update();
    EXPECT_EQ(cache.aged, std::vector<uint64_t>{500});
    EXPECT_TRUE(client.reports.empty());
    ScriptEvent event;
    event.scriptId = 7;
    // Update is not called after this, so the event is still in the queue, and a queued event
    // alone is enough to make the system busy.
    system.RaiseEvent(event);
    EXPECT_FALSE(system.IsIdle()) << "one queued event";
    EXPECT_EQ(system.QueuedEvents().size(), 1u);
}

// ---- The checked state -----------------------------------------------------------------------

TEST(ScriptState, PreparationKeepsTheLocalsThatStay)
{
    ScriptState state;
    state.Prepare(Make(1, "locals int 5 string 2\nreturn\n"));
    for (uint32_t i = 0; i < 5; ++i) state.IntLocal(i) = int32_t(10 + i);
    // Shrinking from five int locals to three keeps the values of the first three, 10, 11 and 12,
    // and drops the string locals.
    state.Prepare(Make(2, "locals int 3\nreturn\n"));
    ASSERT_EQ(state.IntLocalCount(), 3u);
    EXPECT_EQ(state.IntLocal(0), 10);
    EXPECT_EQ(state.IntLocal(2), 12);
    EXPECT_EQ(state.StringLocalCount(), 0u);
    // Going down to one local and back up to three keeps only the first value. The two added
    // locals start at 0 and do not bring back the old 11 and 12.
    state.Prepare(Make(3, "locals int 1\nreturn\n"));
    state.Prepare(Make(4, "locals int 3\nreturn\n"));
    EXPECT_EQ(state.IntLocal(0), 10);
    EXPECT_EQ(state.IntLocal(1), 0);
    EXPECT_EQ(state.IntLocal(2), 0);
    EXPECT_FALSE(state.Faulted());
}

TEST(ScriptState, ResetKeepsStringEntriesAndFrameScripts)
{
    PooledScriptState state;
    const auto callee = Make(2, "return\n");
    state.Prepare(Make(1, "return\n"));
    state.contextB = std::make_shared<int>(3);
    state.PushString("abc");
    (void)state.PopString();
    ASSERT_TRUE(state.PushFrame(callee));
    ASSERT_TRUE(state.PopFrame());
    state.Reset();
    EXPECT_FALSE(state.GetScript());
    EXPECT_FALSE(state.contextB);
    EXPECT_EQ(state.StringEntry(0).AsString(), "abc");
    EXPECT_EQ(state.Frame(0).script, callee);
    EXPECT_FALSE(state.Faulted());
}

TEST(ScriptState, PopTypedValueByTheTypesKind)
{
    // The kinds are created before the types that refer to them, and the end of the test takes
    // both down in the opposite order.
    CreateValueKinds();
    RegisterValueTypes();
    const ScriptValueType* stringType = nullptr;
    const ScriptValueType* intType = nullptr;
    const ScriptValueType* otherType = nullptr;
    for (size_t i = 0; i < ValueTypeCount(); ++i) {
        const ScriptValueType* t = ValueTypeAt(i);
        if (t->Kind() == GetStringValueKind() && stringType == nullptr) stringType = t;
        else if (t->Kind() == GetIntValueKind() && intType == nullptr) intType = t;
        else if (t->Kind() != GetLongValueKind() && otherType == nullptr) otherType = t;
    }
    ASSERT_NE(stringType, nullptr);
    ASSERT_NE(intType, nullptr);
    ASSERT_NE(otherType, nullptr);

    ScriptState state;
    state.Prepare(Make(1, "return\n"));
    state.PushString("x");
    state.PushString("y");
    // The int is pushed last, yet the string comes off first below: each kind has its own stack,
    // and the type's kind chooses which one is popped.
    state.PushInt(4);
    Variant out;
    EXPECT_EQ(&state.PopTypedValue(stringType, out), &ScriptStatus::Continue);
    EXPECT_EQ(out.AsString(), "y");
    EXPECT_EQ(state.StringCount(), 1u);
    EXPECT_EQ(state.StringEntry(1).AsString(), "y") << "the popped entry stays below the top";
    EXPECT_EQ(&state.PopTypedValue(intType, out), &ScriptStatus::Continue);
    EXPECT_EQ(out.AsInt(), 4);

    // Cleared so that the backtrace found in the first pass of the loop can only come from
    // PopTypedValue.
    ScriptStatus::Failed.backtrace.reset();
    // The cast gives both list elements the same pointer type, without which the list would not
    // deduce. A refused type must leave both stacks as they were, with one string and no ints.
    for (const ScriptValueType* type : {otherType, static_cast<const ScriptValueType*>(nullptr)}) {
        EXPECT_EQ(&state.PopTypedValue(type, out), &ScriptStatus::Failed);
        ASSERT_NE(ScriptStatus::Failed.backtrace, nullptr);
        EXPECT_GT(ScriptStatus::Failed.backtrace->count, 0);
        EXPECT_EQ(state.StringCount(), 1u);
        EXPECT_EQ(state.IntCount(), 0u);
    }
    ClearFailed();
    UnregisterValueTypes();
    DestroyValueKinds();
}

TEST(ScriptState, TheFiftiethFrameIsPushedTheFiftyFirstFails)
{
    ScriptState state;
    const auto script = Make(1, "return\n");
    state.Prepare(script);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(state.PushFrame(script)) << i;
    EXPECT_FALSE(state.Faulted());
    // A refused push reports false and marks the state as faulted, but the depth stays at 50 and
    // the existing frames remain.
    EXPECT_FALSE(state.PushFrame(script));
    EXPECT_TRUE(state.Faulted());
    EXPECT_EQ(state.FrameDepth(), 50u);
    // A plain TEST has no Interpreter destructor to clean the shared Failed record, so it is done
    // by hand.
    ClearFailed();
}

// One failing access and the message expected on the second line of its report.
struct CheckedCase {
    const char* name;
    void (*access)(ScriptState&);
    const char* message;
};

// Each checked access fails the run with its report and backtrace and touches nothing outside.
TEST_F(Interpreter, EveryCheckedAccessFailsTheRunWithItsReport)
{
    // The script run for each case has two int locals, one string local and no long ones, so
    // indexes 2, 1 and 0 are the first outside. The push loops go one past the 1000 entries a
    // stack holds. Cases such as the int local still assign through the returned reference after
    // the failure, so the accessor has to return something writable.
    const CheckedCase cases[] = {
        {"int pop", [](ScriptState& s) { (void)s.PopInt(); }, "int stack empty"},
        {"string pop", [](ScriptState& s) { (void)s.PopString(); }, "string stack empty"},
        {"long pop", [](ScriptState& s) { (void)s.PopInt64(); }, "long stack empty"},
        {"int push", [](ScriptState& s) { for (int i = 0; i <= 1000; ++i) s.PushInt(i); }, "int stack full"},
        {"string push", [](ScriptState& s) { for (int i = 0; i <= 1000; ++i) s.PushString("a"); },
         "string stack full"},
        {"long push", [](ScriptState& s) { for (int i = 0; i <= 1000; ++i) s.PushInt64(i); }, "long stack full"},
        {"int local", [](ScriptState& s) { s.IntLocal(2) = 5; }, "int local outside the script's locals"},
        {"string local", [](ScriptState& s) { s.StringLocal(1).AssignString("x"); },
         "string local outside the script's locals"},
        {"long local", [](ScriptState& s) { s.Int64Local(0) = 5; }, "long local outside the script's locals"},
        {"array number", [](ScriptState& s) { s.DefineArray(5, 3, 0); }, "array number above 4"},
        {"array size", [](ScriptState& s) { s.DefineArray(0, 5001, 0); }, "array size outside 0..5000"},
        {"array index", [](ScriptState& s) { s.DefineArray(1, 3, 7); s.ArrayElement(1, 3) = 1; },
         "array index outside the array"},
        {"negative index", [](ScriptState& s) { s.DefineArray(1, 3, 7); s.ArrayElement(1, -1) = 1; },
         "array index outside the array"},
        {"element of array 7", [](ScriptState& s) { (void)s.ArrayElement(7, 0); }, "array number above 4"},
        {"return at depth 0", [](ScriptState& s) { s.PopFrame(); }, "return without a caller"},
    };
    for (const CheckedCase& c : cases) {
        SCOPED_TRACE(c.name);
        client.reports.clear();
        world.checked = c.access;
        Run(Make(21, "locals int 2 string 1\nop 50\nop 10\nreturn\n"));
        // Script 21 fails in op 50, so each text starts with the same line and differs only in the
        // message. The op 10 that follows must not run.
        ASSERT_EQ(Texts(), std::vector<std::string>{std::string("S 21 50\n") + c.message});
        EXPECT_FALSE(client.reports[0].frames.empty()) << "with the backtrace";
        EXPECT_TRUE(world.steps.empty()) << "the run stops at the failing instruction";
        EXPECT_TRUE(AllFree());
    }

    // A fetch outside the script: a jump past its end, and a script without a final return.
    client.reports.clear();
    Run(Make(22, "op 31 100\nreturn\n"));
    // This script has a single instruction, number 0, so the fetch after it asks for number 1.
    Run(Make(23, "op 10\n"));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"S 22 1798\ninstruction 101 outside the script",
                                                 "S 23 1798\ninstruction 1 outside the script"}));
    EXPECT_FALSE(client.reports[0].frames.empty());
    EXPECT_TRUE(AllFree());
}

TEST_F(Interpreter, PushConstantsReachTheStacks)
{
    world.checked = [](ScriptState& s) {
        // The long is above 32 bits, so a value cut short on its way through the assembler, the
        // script or the stack would show. Ints and longs have separate stacks, so the order of the
        // two pops does not matter.
        EXPECT_EQ(s.PopInt64(), 5000000000);
        EXPECT_EQ(s.PopInt(), -7);
    };
    Run(Make(1, "push_int -7\npush_long 5000000000\nop 50\nreturn\n"));
    EXPECT_TRUE(client.reports.empty());
}

// ---- Reports ---------------------------------------------------------------------------------

TEST_F(Interpreter, ReportTextsNameTheScriptsAndTheOpcode)
{
    // Script 1234 fails while called from 567. The text gives the failing script first, then its
    // caller, then the opcode: "S 1234 567 42".
    world.callees = {Make(1234, "op 42\nreturn\n")};
    Run(Make(567, "op 16 0\nreturn\n"));
    Run(Make(77, "op 5\nreturn\n"));
    Run(Make(88, "op 43\nreturn\n"));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"S 1234 567 42", "S 77 5", "N 43"}));
    for (const auto& r : client.reports) {
        EXPECT_TRUE(r.withFrames);
        EXPECT_EQ(r.flags, 5);
    }

    client.reports.clear();
    // A system that has not run anything has no opcode to name, so the text ends in 1798. The
    // flags are passed on as given, here 0 and not the 5 that the interpreter's own reports carry.
    ScriptSystem fresh(nullptr, &client);
    ScriptState state;
    state.Prepare(Make(9, "return\n"));
    fresh.ReportError(state, ScriptStatus::BudgetExhausted, "S", nullptr, 0);
    ASSERT_EQ(Texts(), std::vector<std::string>{"S 9 1798"});
    EXPECT_EQ(client.reports[0].flags, 0);
    EXPECT_FALSE(client.reports[0].withFrames);
}

TEST_F(Interpreter, TheSecondOfTwoFailuresCarriesOnlyItsBacktrace)
{
    Run(Make(1, "op 17\nreturn\n"));
    ASSERT_EQ(client.reports.size(), 1u);
    // The report must carry the addresses saved after the second failure and none added from the
    // first.
    EXPECT_EQ(client.reports[0].frames, world.secondBacktrace);
    EXPECT_NE(world.firstBacktrace, world.secondBacktrace);
}

// The client's reporter, as the application hands it in: a repeated text goes once.
TEST(ScriptReports, ThroughTheClientErrorReporterARepeatedTextIsSentOnce)
{
    class ReporterClient final : public ScriptClient {
    public:
        void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t f) override
        {
            // Noted before the reporter sees the text, so the list counts each report the system
            // makes, including a repeat that the reporter then holds back.
            flags.push_back(f);
            reporter.Report(text, frames, f);
        }
        ClientErrorReporter reporter{nullptr};
        std::vector<int32_t> flags;
    } client;
    OpTable table = FixtureTable();
    ScriptSystem system(nullptr, &client);
    system.SetOpTable(&table);
    const auto failing = Make(61, "op 5\nreturn\n");
    // Both runs fail at the same instruction of the same script and so produce the same text. The
    // client is told twice, the reporter counts one.
    for (int i = 0; i < 2; ++i) {
        PooledScriptState* state = system.AcquireState(failing);
        ASSERT_NE(state, nullptr);
        system.StartRun(failing, 100, *state);
    }
    EXPECT_EQ(client.flags, (std::vector<int32_t>{5, 5}));
    EXPECT_EQ(client.reporter.ReportedCount(), 1u);
    ClearFailed();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MRV_SANITIZE_UNDEFINED)
// The compiler defines the first two macros itself; the third is the project's own name and has to
// come from its build settings.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The application's place behind the process's error reporter, for a crash signal's record.
struct SpoolingReporter final : IErrorReporter {
    // Hands the current crash record to the client's reporter and does not use the exception. The
    // reporter pointer must be set before a signal can arrive, since it is not checked.
    void ReportError(const CrashException& exception) override { reporter->ReportRecord(exception, nullptr, 7); }
    void ReportErrorObject(const std::exception&) override {}
    ClientErrorReporter* reporter = nullptr;
};

// The child dies by the signal with the context on its standard error and one spooled report,
// which the next start sends: the script context as its text, the fault's frames as its stack.
TEST_F(Interpreter, AFaultInsideAnInstructionEndsTheProcessThroughTheCrashReport)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizer owns SIGSEGV in this build";
    // The server runs in the parent, which outlives the crash. The child only inherits the
    // addresses and folder names set up before the fork.
    test::ReportServer server;
    ASSERT_GT(server.Port(), 0);
    test::TestInfo info;
    info.base = server.Base();
    const std::string spool = server.Folder() + "/spool";
    const std::string errors = server.Folder() + "/stderr";
    // The crash has to happen in a process of its own. The parent learns about it only through the
    // wait status, the error file and the spool folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        ClientErrorReporter reporter(&info);
        reporter.SetSpoolFolder(spool);
        SpoolingReporter forward;
        forward.reporter = &reporter;
        // The reporter is registered before the signal handlers are installed, so that a signal
        // finds it in place.
        SetErrorReporter(&forward);
        InstallCrashSignalHandlers();
        // Should the run survive, the child leaves with code 3 and the parent's signal check
        // fails. It uses _exit so that the child does not go on into the remaining tests or run
        // the parent's exit handlers.
        Run(Make(31, "op 30\nreturn\n"));
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::ifstream in(errors);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("Script fault: E 31 30\n"), std::string::npos) << written;
    size_t spooled = 0;
    // The truth value adds 1 for a regular file and 0 for anything else, such as a folder.
    for (const auto& entry : std::filesystem::directory_iterator(spool)) spooled += entry.is_regular_file();
    ASSERT_EQ(spooled, 1u);

    // Plays the part of the next program start: pointed at the same spool folder, it finds the
    // report the dead child left and sends it to the server.
    ClientErrorReporter next(&info);
    next.SetSpoolFolder(spool);
    ASSERT_TRUE(server.WaitForFiles(1));
    next.WaitForTransfers(5000);
    const std::vector<std::string> decoded = test::ReportServer::Decode(server.Files().at(0));
    const auto field = [&](const std::string& prefix) {
        for (const std::string& line : decoded)
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        return std::string("<none>");
    };
    // The text arrives as two hex digits per character: 45 is E, 20 a space, 33 and 31 the digits
    // 3 and 1.
    EXPECT_EQ(field("text "), "45203331203330");  // "E 31 30"
    EXPECT_NE(field("frames "), "0");
    EXPECT_NE(field("frames "), "<none>");
    // The script ran in the child's copy of memory, so the parent's client has recorded nothing.
    EXPECT_TRUE(client.reports.empty());
}

// ---- Run start -------------------------------------------------------------------------------

TEST_F(Interpreter, RunStartBindsTheDomainsThereAre)
{
    SimpleVarDomain clientVars, gameVars;
    client.clientVars = &clientVars;
    client.gameVars = &gameVars;
    struct Seen {
        VarDomain* primary[10];
        VarDomain* secondary0;
    };
    // Static because the lambda below cannot capture anything. It is emptied first, since the
    // entries would otherwise survive when the test is repeated in one process.
    static std::vector<Seen> seen;
    seen.clear();
    world.checked = [](ScriptState& s) {
        Seen x{};
        for (uint32_t d = 0; d < 10; ++d) x.primary[d] = s.primaryDomains.Find(d);
        x.secondary0 = s.secondaryDomains.Find(0);
        seen.push_back(x);
    };
    const auto script = Make(1, "op 50\nreturn\n");
    Run(script);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].primary[0], &clientVars);
    EXPECT_EQ(seen[0].primary[2], &gameVars);
    EXPECT_EQ(seen[0].primary[6], nullptr) << "an absent store is not bound";
    EXPECT_EQ(seen[0].primary[7], nullptr);
    EXPECT_EQ(seen[0].primary[9], nullptr);

    auto channel = std::make_shared<GroupChannel>();
    client.groups.Set(channel);
    PooledScriptState* state = system.AcquireState(script);
    auto domain7 = std::make_shared<SimpleVarDomain>();
    // The context goes in between acquiring the state and starting the run, because the domains
    // are bound at the start. It appears there as primary domain 7, while domain 9 comes from the
    // group channel set above.
    state->contextE = domain7;
    system.StartRun(script, 100, *state);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].primary[7], domain7.get());
    EXPECT_EQ(seen[1].primary[9], &channel->m_variables);
    EXPECT_FALSE(state->contextE) << "the run's end releases the context";

    // The third run reuses the lowest slot without a channel or a context. Domains 7 and 9 must be
    // empty again, so nothing bound for the run before is left in the state.
    client.groups.Clear();
    Run(script);
    EXPECT_EQ(seen[2].primary[7], nullptr);
    EXPECT_EQ(seen[2].primary[9], nullptr);
    EXPECT_TRUE(client.reports.empty());
}

}  // namespace
}  // namespace mrv
