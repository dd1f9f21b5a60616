// The core instructions the interpreter itself rests on: the two number constants and the
// return from a call (at depth 0 the loop ends the run without calling it).
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"

namespace mrv {

ScriptStatus& OpPushIntConstant(ScriptClient&, ScriptState& state)
{
    state.PushInt(state.Operand());
    return ScriptStatus::Continue;
}

ScriptStatus& OpPushLongConstant(ScriptClient&, ScriptState& state)
{
    // An instruction without a constant pushes 0.
    const ScriptConstant* constant = state.Constant();
    state.PushInt64(constant != nullptr ? constant->AsInt64() : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpReturn(ScriptClient&, ScriptState& state)
{
    state.PopFrame();
    return ScriptStatus::Continue;
}

}  // namespace mrv
