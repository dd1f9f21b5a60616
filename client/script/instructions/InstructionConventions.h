// What every instruction handler shares: the jump rule of the branching instructions and the
// opcodes of each instruction group (the rows themselves are in ScriptOpList.inc).
#pragma once

#include <cstdint>

#include "client/script/ScriptState.h"
#include "client/script/ScriptStatus.h"
#include "client/script/ScriptSystem.h"

namespace mrv {

// Moves the position by distance when the instruction after the new position exists
// (-1 <= new position < instruction count - 1); otherwise fails and leaves it.
inline ScriptStatus& JumpBy(ScriptState& state, int32_t distance)
{
    const int64_t target = int64_t(state.ProgramCounter()) + distance;
    const int64_t count = int64_t(state.GetScript()->InstructionCount());
    if (target < -1 || target >= count - 1) return ScriptSystem::Fail();
    state.SetProgramCounter(int32_t(target));
    return ScriptStatus::Continue;
}

}  // namespace mrv
