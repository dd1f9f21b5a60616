// World list storage.
#include "client/app/ServerKeyedTable.h"

namespace mrv {

ServerKeyedTable::Entry& ServerKeyedTable::Insert(int32_t id) {
    Entry& entry = m_entries[id];
    entry.id = id;
    return entry;
}

ServerKeyedTable::Entry* ServerKeyedTable::Find(int32_t id) {
    return const_cast<Entry*>(static_cast<const ServerKeyedTable*>(this)->Find(id));
}

const ServerKeyedTable::Entry* ServerKeyedTable::Find(int32_t id) const {
    if (m_entries.empty() || id < m_entries.begin()->first || id > m_entries.rbegin()->first) {
        return nullptr;
    }
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : &it->second;
}

}  // namespace mrv
