// The process-wide tick-synchronisation table: the current logic tick and the entries that
// scene code keys by it. The definition manager installs it at start-up and destroys it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace mrv {

class TickSyncTable {
public:
    TickSyncTable() = default;
    ~TickSyncTable() = default;
    TickSyncTable(const TickSyncTable&) = delete;
    TickSyncTable& operator=(const TickSyncTable&) = delete;

    // Makes table (owned from now on) the process-wide one, destroying an earlier one.
    static void Install(TickSyncTable* table);
    // The process-wide table, or null.
    static TickSyncTable* Instance();
    // Destroys the process-wide table and clears the pointer.
    static void DestroyInstance();

    uint32_t CurrentTick() const { return m_currentTick; }
    void SetCurrentTick(uint32_t tick) { m_currentTick = tick; }

    void Set(uint32_t key, uint32_t tick) { m_entries[key] = tick; }
    // The tick stored under key, or false.
    bool Find(uint32_t key, uint32_t& tick) const;
    size_t Count() const { return m_entries.size(); }
    // Empties the entries; the current tick stays.
    void Clear() { m_entries.clear(); }

private:
    uint32_t m_currentTick = 0;
    std::unordered_map<uint32_t, uint32_t> m_entries;
};

}  // namespace mrv
