// The core instructions: constants, locals, drops, the join, the jumps, the switch, the call
// and the return. Their rows are in ScriptOpList.inc.
#pragma once

#include <cstdint>

namespace mrv {

inline constexpr uint16_t kCoreInstructionOps[] = {
    1716, 518, 687, 397, 1370, 4,  1778, 1755, 1063, 590, 1047, 1190, 7,    918,  134, 833,
    1385, 1367, 1664, 1608, 836, 563, 15, 1734, 55,  955, 1211, 714, 1052, 215, 1586};

// The deepest a string push may find the string stack.
inline constexpr uint32_t kStringPushLimit = 999;

}  // namespace mrv
