// The process-wide tick-synchronisation table.
#include "client/config/TickSyncTable.h"

namespace mrv {

namespace {

TickSyncTable* g_table = nullptr;

}  // namespace

void TickSyncTable::Install(TickSyncTable* table)
{
    if (g_table != table) {
        delete g_table;
    }
    g_table = table;
}

TickSyncTable* TickSyncTable::Instance() { return g_table; }

void TickSyncTable::DestroyInstance()
{
    delete g_table;
    g_table = nullptr;
}

bool TickSyncTable::Find(uint32_t key, uint32_t& tick) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return false;
    }
    tick = it->second;
    return true;
}

}  // namespace mrv
