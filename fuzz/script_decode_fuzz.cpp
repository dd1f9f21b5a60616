// The script group decoder over arbitrary bytes: it answers Ready or Missing, stays inside the
// group and its arrays, and a decoded script holds only opcodes of the table, at most 65,536
// instructions, and constants of the four kinds where the decoder puts them.
#include <cstdint>
#include <cstring>

#include "client/script/Script.h"
#include "client/script/ScriptListing.h"
#include "client/script/ScriptOps.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mrv;
    PacketT group(size);
    if (size != 0) std::memcpy(group.Data(), data, size);
    Script script(1);
    const ArchiveStatus* status = Script::Decode(script, group, nullptr);
    MRV_FUZZ_CHECK(status == ArchiveStatus::Ready || status == ArchiveStatus::Missing);
    MRV_FUZZ_CHECK(group.Size() == size);
    if (status != ArchiveStatus::Ready) return 0;
    MRV_FUZZ_CHECK(size >= Script::kMinGroupSize);
    MRV_FUZZ_CHECK(script.InstructionCount() <= Script::kMaxInstructions);
    for (uint32_t j = 0; j < script.InstructionCount(); ++j) {
        const uint16_t opcode = script.Opcodes()[j];
        MRV_FUZZ_CHECK(opcode < kScriptOpCount);
        if (const ScriptConstant* c = script.Constant(j)) {
            MRV_FUZZ_CHECK(script.Operands()[j] == 0 || opcode != Script::kPushConstant);
            switch (c->kind) {
            case ScriptConstantKind::Int64:
                MRV_FUZZ_CHECK(opcode == Script::kPushInt64);
                break;
            case ScriptConstantKind::String:
                MRV_FUZZ_CHECK(opcode == Script::kPushConstant);
                break;
            case ScriptConstantKind::VarType:
                MRV_FUZZ_CHECK(opcode == Script::kGetVar || opcode == Script::kSetVar);
                MRV_FUZZ_CHECK(!c->AsVarType());
                break;
            case ScriptConstantKind::VarBitType:
                MRV_FUZZ_CHECK(opcode == Script::kGetVarBit || opcode == Script::kSetVarBit);
                MRV_FUZZ_CHECK(!c->AsVarBitType());
                break;
            }
        }
    }
    MRV_FUZZ_CHECK(script.ConstantCount() <= script.InstructionCount());
    MRV_FUZZ_CHECK(script.SwitchTableCount() <= 255);
    MRV_FUZZ_CHECK(!ScriptListing(script).empty());
    return 0;
}
