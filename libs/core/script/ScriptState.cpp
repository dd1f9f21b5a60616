// Out-of-line destructor: keeps the table of virtual operations in this library.
#include "core/script/ScriptState.h"

namespace mrv {

ScriptState::~ScriptState() = default;

}  // namespace mrv
