// The value kinds, value types and variable domains a fuzz target's decoders look up: made
// once by the first call, released at exit so the leak check sees nothing left.
#pragma once

#include "client/config/VarDomainDescriptor.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv::fuzz {

inline void RegisterValueRegistries()
{
    struct Registries {
        Registries()
        {
            CreateValueKinds();
            RegisterValueTypes();
            RegisterVarDomains();
        }
        ~Registries()
        {
            UnregisterVarDomains();
            UnregisterValueTypes();
            DestroyValueKinds();
        }
    };
    static const Registries registries;
}

}  // namespace mrv::fuzz
