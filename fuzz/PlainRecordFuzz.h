// What the table, row, enumeration, movement set and ground targets share: the value kinds
// and script value types registered once, as at start-up.
#pragma once

#include <cstdlib>

#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv::fuzz {

// Registered once, released at exit so the leak check sees only the decoder's blocks.
inline void RegisterTypesOnce()
{
    static const bool registered =
        (CreateValueKinds(), RegisterValueTypes(), std::atexit(UnregisterValueTypes), true);
    (void)registered;
}

}  // namespace mrv::fuzz
