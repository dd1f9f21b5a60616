// The instruction table and its filling from the list.
#include "client/script/ScriptOps.h"

#include "client/script/ScriptSystem.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

// Holds the one instruction table shared by the whole process, which RegisterOps fills from
// kScriptOpRows. Before that call its entries have only their initial values.
constinit std::array<ScriptOpEntry, kScriptOpCount> s_table{};

}  // namespace

std::array<ScriptOpEntry, kScriptOpCount>& ScriptOpTable() { return s_table; }

const char* ScriptOpName(uint32_t opcode)
{
    if (opcode >= kScriptOpCount) return nullptr;
    const char* name = kScriptOpRows[opcode].name;
    return name != nullptr ? name : "pending";
}

size_t PendingScriptOpCount()
{
    size_t pending = 0;
    for (const ScriptOpRow& row : kScriptOpRows) pending += row.handler == nullptr ? 1 : 0;
    return pending;
}

void ScriptSystem::RegisterOps()
{
    // Entries are placed by row.opcode while ScriptOpName indexes by row position, so the two must
    // agree. A row without a handler is stored with a null one.
    for (const ScriptOpRow& row : kScriptOpRows) s_table[row.opcode] = {row.handler, row.opcode, row.flag};
    static bool reported = false;
    if (!reported) {
        reported = true;
        Logger::Instance().Printf("Script instructions: %zu of %zu built, %zu not yet built",
                                  kScriptOpCount - PendingScriptOpCount(), kScriptOpCount, PendingScriptOpCount());
    }
}

}  // namespace mrv
