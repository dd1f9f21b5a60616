// The instruction table, generated from the one list in ScriptOpList.inc: the handler
// declarations, the rows (opcode, operand flag, name, handler) with their compile-time checks,
// the process-wide table of 1798 entries the interpreter dispatches through (every entry
// {none, 0xFFFF, 0} before main, filled by ScriptSystem::RegisterOps), and the opcode names.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "client/script/ScriptStatus.h"

namespace mrv {

class ScriptClient;
class ScriptState;

// An instruction: pops its arguments from the state's stacks, pushes its results and answers one
// of the six status records; its operand is the script's operand at the state's position.
using ScriptOpHandler = ScriptStatus& (*)(ScriptClient& client, ScriptState& state);

struct ScriptOpEntry {
    ScriptOpHandler handler = nullptr;
    uint16_t opcode = 0xFFFF;
    // 1: the operand is stored as 4 bytes in the bytecode, 0: as one byte.
    uint8_t flag = 0;
};

inline constexpr size_t kScriptOpCount = 1798;
inline constexpr uint16_t kScriptOpUnfilled = 0xFFFF;

#define MRV_SCRIPT_OP(opcode, flag, Name) ScriptStatus& Op##Name(ScriptClient& client, ScriptState& state);
#define MRV_SCRIPT_OP_PENDING(opcode, flag)
#define MRV_SCRIPT_OP_FIXED(opcode, flag, Name, pops, pushes) MRV_SCRIPT_OP(opcode, flag, Name)
#include "client/script/ScriptOpList.inc"
#undef MRV_SCRIPT_OP
#undef MRV_SCRIPT_OP_PENDING
#undef MRV_SCRIPT_OP_FIXED

struct ScriptOpRow {
    uint16_t opcode;
    uint8_t flag;
    // Null for a row whose instruction is not built yet.
    const char* name;
    ScriptOpHandler handler;
};

inline constexpr ScriptOpRow kScriptOpRows[] = {
#define MRV_SCRIPT_OP(opcode, flag, Name) {opcode, flag, #Name, &Op##Name},
#define MRV_SCRIPT_OP_PENDING(opcode, flag) {opcode, flag, nullptr, nullptr},
#define MRV_SCRIPT_OP_FIXED(opcode, flag, Name, pops, pushes) MRV_SCRIPT_OP(opcode, flag, Name)
#include "client/script/ScriptOpList.inc"
#undef MRV_SCRIPT_OP
#undef MRV_SCRIPT_OP_PENDING
#undef MRV_SCRIPT_OP_FIXED
};

// The fixed-result rows: what each pops and pushes, as the list declares it (see
// ScriptOpList.inc); their handlers are generated from these texts.
struct ScriptFixedRow {
    uint16_t opcode;
    const char* pops;
    const char* pushes;
};

inline constexpr ScriptFixedRow kScriptFixedRows[] = {
#define MRV_SCRIPT_OP(opcode, flag, Name)
#define MRV_SCRIPT_OP_PENDING(opcode, flag)
#define MRV_SCRIPT_OP_FIXED(opcode, flag, Name, pops, pushes) {opcode, pops, pushes},
#include "client/script/ScriptOpList.inc"
#undef MRV_SCRIPT_OP
#undef MRV_SCRIPT_OP_PENDING
#undef MRV_SCRIPT_OP_FIXED
};

namespace script_op_checks {

// The instructions whose operand is 4 bytes.
inline constexpr uint16_t kFlagOne[] = {4,    7,    15,   55,   73,   134,  182,  215,  255,  265,
                                        397,  518,  563,  687,  709,  714,  833,  836,  888,  918,
                                        955,  1052, 1063, 1190, 1199, 1211, 1282, 1367, 1370, 1385,
                                        1451, 1608, 1664, 1715, 1716, 1734, 1755, 1778};

constexpr bool InOpcodeOrder()
{
    for (size_t i = 0; i < std::size(kScriptOpRows); ++i)
        if (kScriptOpRows[i].opcode != i) return false;
    return true;
}

constexpr bool FlagsAsDeclared()
{
    std::array<bool, kScriptOpCount> one{};
    for (uint16_t op : kFlagOne) one[op] = true;
    for (const ScriptOpRow& row : kScriptOpRows)
        if (row.flag != (one[row.opcode] ? 1 : 0)) return false;
    return true;
}

// A named row's handler is Op<name>, so distinct names mean distinct handlers. Names, not the
// handlers' addresses, are compared: a function's address is no constant under the sanitizers.
// Sorted first, so the check stays within the compilers' constant-evaluation limits as the
// named rows grow.
constexpr bool HandlersDistinct()
{
    std::array<std::string_view, kScriptOpCount> names{};
    size_t count = 0;
    for (const ScriptOpRow& row : kScriptOpRows)
        if (row.name != nullptr) names[count++] = row.name;
    std::sort(names.begin(), names.begin() + std::ptrdiff_t(count));
    for (size_t i = 1; i < count; ++i)
        if (names[i] == names[i - 1]) return false;
    return true;
}

static_assert(std::size(kScriptOpRows) == kScriptOpCount, "one row for each opcode 0..1797");
static_assert(InOpcodeOrder(), "rows in opcode order, each opcode once");
static_assert(std::size(kFlagOne) == 38 && FlagsAsDeclared(), "exactly the 38 operand instructions carry flag 1");
static_assert(HandlersDistinct(), "no two opcodes share a handler");

}  // namespace script_op_checks

// The operand flag of an opcode below kScriptOpCount, straight from the list.
constexpr uint8_t ScriptOpFlag(uint16_t opcode) { return kScriptOpRows[opcode].flag; }

// The process-wide table the interpreter dispatches through, indexed by opcode.
std::array<ScriptOpEntry, kScriptOpCount>& ScriptOpTable();

// The row's name, "pending" for an instruction not built yet, null past the table.
const char* ScriptOpName(uint32_t opcode);
// How many rows have no handler yet.
size_t PendingScriptOpCount();

}  // namespace mrv
