// Scaffolding of the tests that run the real script system: the registries it needs and the
// instruction table with fixture instructions laid over the real ones.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "client/config/VarDomainDescriptor.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptSystem.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv::test {

using OpTable = std::array<ScriptOpEntry, kScriptOpCount>;

// Value kinds, value types and variable domains, registered for the fixture's life.
struct ValueRegistry {
    ValueRegistry()
    {
        CreateValueKinds();
        RegisterValueTypes();
        RegisterVarDomains();
    }
    ~ValueRegistry()
    {
        UnregisterVarDomains();
        UnregisterValueTypes();
        DestroyValueKinds();
    }
    ValueRegistry(const ValueRegistry&) = delete;
    ValueRegistry& operator=(const ValueRegistry&) = delete;
};

// The real instruction table with the given opcodes handled by fixture instructions.
inline OpTable OpTableWith(std::initializer_list<std::pair<uint16_t, ScriptOpHandler>> handlers)
{
    ScriptSystem::RegisterOps();
    OpTable table = ScriptOpTable();
    for (const auto& [op, handler] : handlers) table[op].handler = handler;
    return table;
}

}  // namespace mrv::test
