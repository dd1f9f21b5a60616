// The fixed-result handlers, one generated from each MRV_SCRIPT_OP_FIXED row of the list.
#include "client/script/instructions/FixedResultInstructions.h"

#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {

// Carries out a parsed row: a failing shape ends at once, any other pops its ints, strings and
// longs and then pushes its constants in row order. The macros below turn each fixed row into a
// handler that parses its texts at compile time and passes the shape here.
ScriptStatus& ApplyFixedResult(ScriptState& state, const FixedResultShape& shape)
{
    if (shape.fails) return ScriptSystem::Fail();
    for (uint32_t i = 0; i < shape.popInts; ++i) (void)state.PopInt();
    for (uint32_t i = 0; i < shape.popStrings; ++i) (void)state.PopString();
    for (uint32_t i = 0; i < shape.popLongs; ++i) (void)state.PopInt64();
    for (uint32_t i = 0; i < shape.pushCount; ++i) {
        const FixedResultShape::Push& push = shape.pushes[i];
        if (push.stack == 's')
            state.PushString({});
        else
            state.PushInt(push.value);
    }
    return ScriptStatus::Continue;
}

// The list holds three kinds of row, so all three macros must exist; these two expand to nothing.
#define MRV_SCRIPT_OP(opcode, flag, Name)
#define MRV_SCRIPT_OP_PENDING(opcode, flag)
// For example, pops "iis" with pushes "-1 s" discards two ints and a string, then pushes -1 and a
// text.
#define MRV_SCRIPT_OP_FIXED(opcode, flag, Name, pops, pushes)                     \
    ScriptStatus& Op##Name(ScriptClient&, ScriptState& state)                     \
    {                                                                             \
        static constexpr FixedResultShape kShape = ParseFixedResult(pops, pushes); \
        static_assert(kShape.valid, "fixed-result row " #opcode ": bad texts");   \
        return ApplyFixedResult(state, kShape);                                   \
    }
#include "client/script/ScriptOpList.inc"
#undef MRV_SCRIPT_OP
#undef MRV_SCRIPT_OP_PENDING
#undef MRV_SCRIPT_OP_FIXED

}  // namespace mrv
