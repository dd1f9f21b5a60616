// The state pool, the interpreter loop, error reports and the per-tick service of the script
// system.
#include "client/script/ScriptSystem.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include "core/crash/CrashException.h"
#include "core/crash/CrashGuard.h"
#include "core/crash/ErrorReporter.h"

namespace mrv {
namespace {

// Runs scripts from a fixed pool of states and serves queued work once per tick. AcquireState
// reserves and prepares a slot, Execute drives RunInstructions under a crash guard, and EndRun
// resets the state and frees the slot. A run that must wait keeps its slot and goes to m_waiting,
// from where Update executes it again. Script failures are reported through ReportError, while a
// native crash takes the separate path of OnScriptFault. m_currentOp and m_instructionCount belong
// to the system, not to a run, so a nested run changes them.
constexpr const char* kFaultLinePrefix = "Script fault: ";

// Appends value in decimal to buffer at length (bounded), without allocating.
size_t AppendDecimal(char* buffer, size_t capacity, size_t length, uint32_t value)
{
    // Ten digits hold the largest uint32_t, 4294967295. They come out lowest first, so 123 is
    // stored as 3, 2, 1 and copied backwards; the do loop makes 0 print one digit.
    char digits[10];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && length + 1 < capacity) buffer[length++] = digits[--n];
    return length;
}

}  // namespace

ScriptClient& ScriptSystem::Client() const
{
    // The handlers' client when the system was given none.
    class NoScriptClient final : public ScriptClient {
    public:
        void ReportScriptError(const char*, const CallStackRecord*, int32_t) override {}
    };
    static NoScriptClient none;
    return m_client != nullptr ? *m_client : none;
}

ScriptSystem::ScriptSystem(IScriptCache* cache, ScriptClient* client)
    : m_cache(cache), m_client(client), m_table(&ScriptOpTable()), m_slots(std::make_unique<StateSlot[]>(kStateCount))
{
    RegisterOps();
    if (m_client != nullptr) {
        m_client->SetSearchResults(&m_searchResults);
        m_client->SetRunningSystem(this);
    }
    m_waiting.reserve(kStateCount);
    m_waitingSpare.reserve(kStateCount);
    m_interfaceLoads.reserve(kStateCount);
    m_interfaceLoadsSpare.reserve(kStateCount);
    m_events.reserve(kStateCount);
    m_eventsSpare.reserve(kStateCount);
    m_triggers.reserve(kStateCount);
    m_triggersSpare.reserve(kStateCount);
    m_triggersWithArgs.reserve(kStateCount);
    m_triggersWithArgsSpare.reserve(kStateCount);
}

ScriptSystem::ScriptSystem(IScriptCache* cache, std::unique_ptr<ScriptClient> client) : ScriptSystem(cache, client.get())
{
    m_ownedClient = std::move(client);
}

ScriptSystem::~ScriptSystem()
{
    // Unhooks only what still points at this system, since another one may have registered with
    // the same client later. An owned client is still alive here, because members are destroyed
    // after this body.
    if (m_client != nullptr && m_client->SearchResults() == &m_searchResults) m_client->SetSearchResults(nullptr);
    if (m_client != nullptr && m_client->RunningSystem() == this) m_client->SetRunningSystem(nullptr);
    m_waiting.clear();
    m_waitingSpare.clear();
    m_events.clear();
    m_eventsSpare.clear();
}

// Takes the first free slot. Null means either no script or every slot taken, and waiting runs
// count as taken. The slot stays in use until EndRun.
PooledScriptState* ScriptSystem::AcquireState(std::shared_ptr<Script> script)
{
    if (!script) return nullptr;
    for (uint32_t i = 0; i < kStateCount; ++i) {
        StateSlot& slot = m_slots[i];
        if (slot.inUse) continue;
        slot.inUse = true;
        slot.state.Prepare(std::move(script));
        return &slot.state;
    }
    return nullptr;
}

void ScriptSystem::Execute(ScriptState& state, uint32_t budget)
{
    CrashGuard guard;
    CrashGuard::Push(guard, &ScriptSystem::OnScriptFault, this, int64_t(reinterpret_cast<intptr_t>(&state)));
    if (setjmp(guard.jumpBuffer) != 0) {
        // Only a filter that accepts recovery lands here; ours never does.
        CrashGuard::Pop(guard);
        EndRun(state);
        return;
    }
    ScriptStatus& status = RunInstructions(state, budget);
    CrashGuard::Pop(guard);
    switch (status.code) {
    // The run now sits in m_waiting and needs its state as it is, so EndRun must not be called.
    case ScriptStatus::kSuspend:
        return;
    case ScriptStatus::kContinue:
    case ScriptStatus::kFault:
        break;
    default:
        ReportError(state, status, "S", nullptr, 7);
        break;
    }
    EndRun(state);
}

ScriptStatus& ScriptSystem::RunInstructions(ScriptState& state, uint32_t budget)
{
    // The count starts at 1 and grows after each finished instruction. With budget 3 the third one
    // makes it 4 and ends the run, so two instructions and the final return fit. A resumed run
    // starts over with its whole budget.
    m_instructionCount = 1;
    // A report before the first fetch names no instruction rather than another run's.
    m_currentOp = nullptr;
    if (budget == 0) return ScriptStatus::BudgetExhausted;
    const std::array<ScriptOpEntry, kScriptOpCount>& table = *m_table;
    ScriptClient& client = Client();
    for (;;) {
        // A call or return changes the state's script: read it at every fetch.
        const Script* script = state.GetScript().get();
        const int32_t pc = state.ProgramCounter() + 1;
        state.SetProgramCounter(pc);
        if (script == nullptr || pc < 0 || uint32_t(pc) >= script->InstructionCount()) {
            m_currentOp = nullptr;
            char message[64];
            std::snprintf(message, sizeof message, script == nullptr ? "no script" : "instruction %d outside the script",
                          pc);
            state.MarkFault(message);
            return ScriptStatus::Failed;
        }
        const uint16_t opcode = script->Opcodes()[pc];
        if (opcode >= kScriptOpCount) {
            m_currentOp = nullptr;
            state.MarkFault("opcode past the instruction table");
            return ScriptStatus::Failed;
        }
        const ScriptOpEntry& entry = table[opcode];
        m_currentOp = &entry;
        state.secondary = script->Operands()[pc] == 1;
        // A return with no caller ends the run before its handler is called, as there is no frame
        // to go back to. Deeper returns go to their handler.
        if (entry.opcode == kReturnOpcode && state.FrameDepth() == 0) return ScriptStatus::Continue;
        if (entry.handler == nullptr) return ScriptStatus::Unimplemented;
        ScriptStatus& result = entry.handler(client, state);
        // A nested run inside the handler moved it to its own instructions.
        m_currentOp = &entry;
        // Checked before the result, because a handler may answer Continue after a bad pop gave it
        // a neutral 0.
        if (state.Faulted()) return ScriptStatus::Failed;
        if (result.code == ScriptStatus::kSuspend) {
            // Steps back so that the same instruction runs again on resumption: at 7 the counter
            // becomes 6 and the next fetch makes it 7. The handler then finds the stacks as it
            // left them.
            state.SetProgramCounter(state.ProgramCounter() - 1);
            // Tested before queueing: EndRun frees a failed run's slot, and a queued pointer to it
            // would later resume a state that is no longer this run's.
            if (state.resumptions >= kMaxResumptions) return ScriptStatus::FailHere("waited 3000 ticks");
            m_waiting.push_back({&state, budget});
            return ScriptStatus::Suspend;
        }
        if (result.code != ScriptStatus::kContinue) return result;
        if (++m_instructionCount > budget) return ScriptStatus::BudgetExhausted;
    }
}

void ScriptSystem::EndRun(ScriptState& state)
{
    // Reset comes first, so the slot is free only once its references are gone. A state outside
    // the pool matches no slot and is just reset.
    state.Reset();
    for (uint32_t i = 0; i < kStateCount; ++i)
        if (&m_slots[i].state == &state) m_slots[i].inUse = false;
}

void ScriptSystem::ReportError(const ScriptState& state, const ScriptStatus& status, const char* tag,
                               const CrashException* exception, uint32_t flags)
{
    std::string text = tag;
    text += ' ';
    const size_t bare = text.size();
    if (state.GetScript()) text += std::to_string(uint32_t(state.GetScript()->Id())) + ' ';
    // Callers are listed innermost first. With script 40 called from 12, itself called from 7, tag
    // S and opcode 21 the text is "S 40 12 7 21"; with no script at all it is "N 21".
    for (uint32_t depth = state.FrameDepth(); depth-- > 0;) {
        const ScriptFrame& frame = state.Frame(depth);
        if (frame.script) text += std::to_string(uint32_t(frame.script->Id())) + ' ';
    }
    if (text.size() == bare) text = "N ";
    text += std::to_string(m_currentOp != nullptr ? uint32_t(m_currentOp->opcode) : kNoOpcode);
    if (!status.message.empty()) text += "\n" + status.message;
    const CallStackRecord* frames = exception != nullptr ? &exception->CallStack() : status.backtrace.get();
    ScriptClient& client = Client();
    client.ReportScriptError(text.c_str(), frames, int32_t(flags & 5));
}

bool ScriptSystem::OnScriptFault(const CrashException& exception, void* system, int64_t context)
{
    // Inside the crash signal handler: no allocation and no lock. The crash handler reports
    // nothing for a guarded thread: the script context goes to the standard error and, as the
    // text of the fault's own report with its frames, to the process's error reporter.
    const auto& self = *static_cast<const ScriptSystem*>(system);
    const auto& state = *reinterpret_cast<const ScriptState*>(static_cast<intptr_t>(context));
    // Each of up to 51 ids needs at most ten digits and a space, hence 11; the 64 cover prefix,
    // tag, opcode and line end. The total is 625 bytes.
    char text[64 + 11 * (ScriptState::kFrameCount + 1)];
    size_t length = 0;
    for (const char* p = kFaultLinePrefix; *p != 0; ++p) text[length++] = *p;
    const size_t reportStart = length;
    text[length++] = 'E';
    text[length++] = ' ';
    const size_t bare = length;
    if (state.GetScript()) {
        length = AppendDecimal(text, sizeof text, length, uint32_t(state.GetScript()->Id()));
        text[length++] = ' ';
    }
    for (uint32_t depth = state.FrameDepth(); depth-- > 0;) {
        if (!state.Frame(depth).script) continue;
        length = AppendDecimal(text, sizeof text, length, uint32_t(state.Frame(depth).script->Id()));
        text[length++] = ' ';
    }
    if (length == bare) {
        length = bare - 2;
        text[length++] = 'N';
        text[length++] = ' ';
    }
    length = AppendDecimal(text, sizeof text, length,
                           self.m_currentOp != nullptr ? uint32_t(self.m_currentOp->opcode) : kNoOpcode);
    text[length++] = '\n';
    (void)!::write(STDERR_FILENO, text, length);
    if (IErrorReporter* reporter = GetErrorReporter()) {
        // The line end becomes the terminator, so the same buffer serves as the report's text,
        // starting after the prefix.
        text[length - 1] = '\0';
        const CrashException report(exception, text + reportStart);
        reporter->ReportError(report);
    }
    return false;
}

void ScriptSystem::Update()
{
    if (m_cache) m_cache->AgeScripts(kScriptIdleTicks);
    if (!m_waiting.empty()) {
        m_waitingSpare.clear();
        // Emptied first, so that a non-empty m_waiting after Execute means something suspended.
        // With A, B and C waiting and A suspending again, the list becomes A, B, C once more, in
        // order, and the queues below wait too.
        m_waiting.swap(m_waitingSpare);
        for (size_t i = 0; i < m_waitingSpare.size(); ++i) {
            const SuspendedRun run = m_waitingSpare[i];
            ++run.state->resumptions;
            Execute(*run.state, run.budget);
            if (!m_waiting.empty()) {
                // The rest wait behind it; nothing else is served this tick.
                m_waiting.insert(m_waiting.end(), m_waitingSpare.begin() + std::ptrdiff_t(i + 1),
                                 m_waitingSpare.end());
                m_waitingSpare.clear();
                return;
            }
        }
        m_waitingSpare.clear();
    }
    // Each queue is taken whole: what its serving queues again waits for the next tick.
    m_interfaceLoadsSpare.clear();
    m_interfaceLoads.swap(m_interfaceLoadsSpare);
    for (const uint32_t id : m_interfaceLoadsSpare) RunInterfaceLoadHooks(id);
    m_interfaceLoadsSpare.clear();

    m_eventsSpare.clear();
    // Events queued during the loop land in m_events, not in the list being walked, so its
    // iterators stay valid.
    m_events.swap(m_eventsSpare);
    for (const QueuedEvent& queued : m_eventsSpare) ExecuteEvent(queued.event, queued.budget);
    m_eventsSpare.clear();

    m_triggersSpare.clear();
    m_triggers.swap(m_triggersSpare);
    for (const QueuedTrigger& queued : m_triggersSpare) RunTrigger(*queued.trigger, queued.subject, queued.category);
    m_triggersSpare.clear();

    m_triggersWithArgsSpare.clear();
    m_triggersWithArgs.swap(m_triggersWithArgsSpare);
    for (const QueuedTriggerWithArgs& queued : m_triggersWithArgsSpare)
        RunTriggerWithArgs(*queued.trigger, queued.subject, queued.category, queued.arg1, queued.arg2);
    m_triggersWithArgsSpare.clear();
}

uint32_t ScriptClient::ExecutedInstructions() const { return m_system != nullptr ? m_system->InstructionCount() : 0; }

}  // namespace mrv
