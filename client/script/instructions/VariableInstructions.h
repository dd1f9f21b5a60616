// The variable and bit-variable instructions and the five int arrays of a run. Their rows are
// in ScriptOpList.inc.
#pragma once

#include <cstdint>

namespace mrv {

inline constexpr uint16_t kVariableInstructionOps[] = {1199, 255, 709, 1282, 265, 888, 1451, 182, 1715, 73};

// The variable domain whose int and string writes touch the keyed values.
inline constexpr int32_t kKeyedVariableDomain = 2;

}  // namespace mrv
