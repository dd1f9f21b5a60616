// Decoded scripts from arbitrary bytes run through the interpreter with a budget: the checked
// state holds every stack, local, array, frame and program counter inside, a run ends (or waits,
// then ends within its resumptions), every report names its scripts and opcode and carries the
// flags of its kind, and each ended run frees its slot. Opcodes 0..15 are small instructions
// driven by their operand; the built core instructions take their own rows.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace mrv;

class CheckingClient final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) override
    {
        MRV_FUZZ_CHECK(std::strncmp(text, "S ", 2) == 0 || std::strncmp(text, "N ", 2) == 0);
        // A script's own report (instruction 128) goes out without the native frames, each time;
        // a run that fails, in that instruction too, with them.
        const std::string line(text, std::strcspn(text, "\n"));
        const bool own = line.substr(line.rfind(' ') + 1) == "128";
        MRV_FUZZ_CHECK(flags == 5 || (flags == 0 && own));
        MRV_FUZZ_CHECK(frames == nullptr || (frames->count >= 0 && frames->count <= kCallStackCapacity));
        ++reports;
    }
    int reports = 0;
};

ScriptStatus& Op(ScriptClient&, ScriptState& s)
{
    const int32_t operand = s.Operand();
    switch (s.GetScript()->Opcodes()[s.ProgramCounter()]) {
    case 0: (void)s.PopInt(); break;
    case 1: s.PushInt(operand); break;
    case 2: ++s.IntLocal(uint32_t(operand)); break;
    case 3: s.StringLocal(uint32_t(operand)).AssignString("x"); break;
    case 4: s.DefineArray(uint32_t(operand) & 7, (operand & 0xFF) * 40, 1); break;
    case 5: ++s.ArrayElement(uint32_t(operand) & 7, int32_t(uint32_t(operand) - 8u)); break;
    case 6: s.SetProgramCounter(s.ProgramCounter() + (operand & 0xFF) - 128); break;
    case 7: s.PushFrame(s.GetScript()); break;
    case 8: s.PopFrame(); break;
    case 9: s.PushString("y"); break;
    case 10: (void)s.PopString(); break;
    case 11: return ScriptStatus::Suspend;
    case 12: return ScriptSystem::Fail();
    case 13: (void)s.PopInt64(); break;
    case 14: s.PushInt64(operand); break;
    default: ++s.Int64Local(uint32_t(operand)); break;
    }
    return ScriptStatus::Continue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PacketT group(size);
    if (size != 0) std::memcpy(group.Data(), data, size);
    auto script = std::make_shared<Script>(7);
    if (Script::Decode(*script, group, nullptr) != ArchiveStatus::Ready) return 0;

    static std::array<ScriptOpEntry, kScriptOpCount> table = [] {
        ScriptSystem::RegisterOps();
        std::array<ScriptOpEntry, kScriptOpCount> t = ScriptOpTable();
        for (uint16_t op = 0; op < 16; ++op) t[op].handler = &Op;
        return t;
    }();
    CheckingClient client;
    ScriptSystem system(nullptr, &client);
    system.SetOpTable(&table);
    PooledScriptState* state = system.AcquireState(script);
    MRV_FUZZ_CHECK(state == &system.Slot(0));
    system.Execute(*state, 10000);
    for (int tick = 0; tick < 4 && !system.IsIdle(); ++tick) system.Update();
    if (system.IsIdle()) {
        for (uint32_t i = 0; i < ScriptSystem::kStateCount; ++i) MRV_FUZZ_CHECK(!system.SlotInUse(i));
        MRV_FUZZ_CHECK(!system.Slot(0).GetScript());
    } else {
        MRV_FUZZ_CHECK(system.WaitingRuns().size() == 1 && system.SlotInUse(0));
    }
    return 0;
}
