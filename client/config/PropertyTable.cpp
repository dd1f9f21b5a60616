// Property table decoding, parents and lookups.
#include "client/config/PropertyTable.h"

#include <algorithm>

#include "core/container/PooledShared.h"

namespace mrv {

namespace {

constexpr size_t kEntryBytes = 9;

}  // namespace

std::shared_ptr<PropertyTable> CreatePropertyTable()
{
    static PooledShared<PropertyTable>* pool =
        new PooledShared<PropertyTable>(PropertyTable::kPoolName, PropertyTable::kPoolCapacity);
    return pool->Create();
}

bool PropertyTable::Decode(int32_t id, PacketT& buffer)
{
    m_id = id;
    const int16_t parent = buffer.ReadI16();
    const uint16_t count = buffer.ReadU16();
    if (buffer.Failed()) {
        return false;
    }
    m_parentId = parent;
    // Room for what the file can hold, never more than it names.
    const size_t room = std::min<size_t>(count, buffer.Remaining() / kEntryBytes);
    if (m_entries.capacity() < room) {
        m_entries.reserve(room);
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t kind = buffer.ReadU8();
        const uint32_t key = buffer.ReadU32();
        const int32_t value = buffer.ReadI32();
        if (buffer.Failed() || kind != 0) {
            return false;
        }
        auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                   [](const Entry& e, uint32_t k) { return e.key < k; });
        if (at != m_entries.end() && at->key == key) {
            continue;
        }
        m_entries.insert(at, Entry{key, 0, value});
    }
    return true;
}

const std::shared_ptr<PropertyTable>* FindPropertyTable(const PropertyTableList& tables, int32_t id)
{
    for (const auto& [tableId, table] : tables) {
        if (tableId == id) {
            return &table;
        }
    }
    return nullptr;
}

bool PropertyTable::ResolveParent(const PropertyTableList& tables)
{
    if (m_parentId == -1) {
        return true;
    }
    const std::shared_ptr<PropertyTable>* parent = FindPropertyTable(tables, m_parentId);
    if (parent == nullptr) {
        return false;
    }
    m_parent = *parent;
    return true;
}

const PropertyTable::Entry* PropertyTable::Find(uint32_t key, bool inParents) const
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, uint32_t k) { return e.key < k; });
    if (at != m_entries.end() && at->key == key) {
        return &*at;
    }
    if (!inParents) {
        return nullptr;
    }
    const std::shared_ptr<PropertyTable> parent = m_parent.lock();
    return parent ? parent->Find(key, true) : nullptr;
}

}  // namespace mrv
