// The script interpreter's execution state as the runtime sees it: an object with its own
// table of virtual operations whose deleting destructor releases it through the allocator stack.
#pragma once

namespace mrv {

class ScriptState {
public:
    ScriptState() = default;
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;
    // Slot 0 runs the state's destructor body; slot 1 (delete) then releases the object
    // through the program's operator delete.
    virtual ~ScriptState();
};

}  // namespace mrv
