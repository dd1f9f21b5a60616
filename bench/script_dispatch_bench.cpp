// The interpreter loop (ScriptSystem::Execute through the process-wide instruction table) over an
// assembled loop of 1,000,000 iterations (push a local, push 1, add, store the local, compare and
// branch back), beside a plain switch over the same decoded opcode and operand arrays doing the
// same stack and local work inline on the same execution state.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/peer_ratio.h"
#include "client/script/ScriptSystem.h"

namespace {

using namespace mrv;

constexpr int32_t kIterations = 1000000;
constexpr uint32_t kBudget = 8 * uint32_t(kIterations);

std::shared_ptr<Script> LoadLoop()
{
    std::ifstream in(MRV_SCRIPT_DISPATCH_LOOP, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PacketT group(bytes.size());
    if (!bytes.empty()) std::memcpy(group.Data(), bytes.data(), bytes.size());
    auto script = std::make_shared<Script>(1);
    if (bytes.empty() || Script::Decode(*script, group, nullptr) != ArchiveStatus::Ready) return nullptr;
    return script;
}

// The same work as the table's handlers, inline.
void RunSwitch(const Script& script, ScriptState& st)
{
    const uint16_t* ops = script.Opcodes();
    const int32_t* operands = script.Operands();
    for (int32_t pc = 0;; ++pc) {
        const int32_t operand = operands[pc];
        switch (ops[pc]) {
        case 397: st.PushInt(st.IntLocal(uint32_t(operand))); break;
        case 1716: st.PushInt(operand); break;
        case 1484: {
            const int32_t b = st.PopInt();
            const int32_t a = st.PopInt();
            st.PushInt(int32_t(uint32_t(a) + uint32_t(b)));
            break;
        }
        case 1370: st.IntLocal(uint32_t(operand)) = st.PopInt(); break;
        case 1385: {
            const int32_t b = st.PopInt();
            const int32_t a = st.PopInt();
            if (a < b) pc += operand;
            break;
        }
        default: return;
        }
    }
}

void BM_ScriptDispatchBesideSwitch(benchmark::State& state)
{
    const std::shared_ptr<Script> script = LoadLoop();
    if (!script) {
        state.SkipWithError("the assembled loop did not load");
        return;
    }
    ScriptSystem::RegisterOps();
    std::string missing;
    for (uint32_t pc = 0; pc < script->InstructionCount(); ++pc) {
        const uint16_t op = script->Opcodes()[pc];
        if (ScriptOpTable()[op].handler == nullptr) missing += " " + std::to_string(op);
    }
    if (!missing.empty()) {
        state.SkipWithError(("instructions not built yet:" + missing).c_str());
        return;
    }
    ScriptSystem system(nullptr);
    PooledScriptState peerState;
    bool counted = true;
    bench::RunBesidePeer(
        state, 1,
        [&] {
            PooledScriptState* run = system.AcquireState(script);
            run->IntLocal(0) = 0;
            system.Execute(*run, kBudget);
            // The ended run keeps its locals.
            counted = counted && run->IntLocal(0) == kIterations;
        },
        [&] {
            peerState.Prepare(script);
            peerState.IntLocal(0) = 0;
            RunSwitch(*script, peerState);
            counted = counted && peerState.IntLocal(0) == kIterations;
            peerState.Reset();
        });
    if (!counted) state.SkipWithError("a run did not count to 1,000,000");
    state.counters["instructions"] = double(script->InstructionCount());
}
BENCHMARK(BM_ScriptDispatchBesideSwitch)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
