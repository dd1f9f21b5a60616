// Property tables of archive 60: integer values under unsigned 32-bit keys, sorted by key,
// with an optional parent table that lookups fall back to.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

class PropertyTable;
using PropertyTableList = std::vector<std::pair<int32_t, std::shared_ptr<PropertyTable>>>;

class PropertyTable {
public:
    static constexpr int32_t kPoolCapacity = 64;
    static constexpr const char* kPoolName = "PropertyTablePool";

    struct Entry {
        uint32_t key;
        uint32_t kind;  // always 0, an integer
        int32_t value;
    };

    // Reads the file: parent id (signed 16 bits), entry count (16 bits), then entries of a kind
    // byte, a 32-bit key and a 32-bit value. False at the first entry whose kind is not 0 (its
    // nine bytes consumed) or when the file is cut; the entries inserted so far stay. A repeated
    // key keeps its first value.
    bool Decode(int32_t id, PacketT& buffer);
    // Links the parent named by the parent id, found in the list; true when there is none.
    bool ResolveParent(const PropertyTableList& tables);
    // Links a parent directly (the job's cycle check comes first).
    void SetParent(const std::shared_ptr<PropertyTable>& parent) { m_parent = parent; }

    // The value under key, continuing in the parents when asked; null when absent.
    const Entry* Find(uint32_t key, bool inParents) const;
    // The same, with the table that holds the entry in owner (null when absent). The parents
    // are searched only when the table names one (parent id not -1) and it is still alive.
    const Entry* Find(uint32_t key, bool inParents, const PropertyTable*& owner) const;
    // Find under PropertyKeyTable[index]; nothing, without a search, outside 0..156.
    const Entry* FindByIndex(int32_t index, bool inParents, const PropertyTable*& owner) const;
    // Find under the name's hash (PropertyNameHash).
    const Entry* FindByName(std::string_view name, bool inParents, const PropertyTable*& owner) const;

    int32_t Id() const { return m_id; }
    int32_t ParentId() const { return m_parentId; }
    std::shared_ptr<PropertyTable> Parent() const { return m_parent.lock(); }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    int32_t m_id = 0;
    int32_t m_parentId = -1;
    std::vector<Entry> m_entries;
    std::weak_ptr<PropertyTable> m_parent;
};

// The fixed keys of the property indexes 0..156.
inline constexpr int32_t kPropertyKeyCount = 157;
extern const uint32_t PropertyKeyTable[kPropertyKeyCount];

// h = 31 * h + b over the bytes up to the first 0, each taken as a signed byte, modulo 2^32.
uint32_t PropertyNameHash(std::string_view name);

// A table from the process-wide pool of 64 (the heap once it is full).
std::shared_ptr<PropertyTable> CreatePropertyTable();

// The pair with that id in an id-ordered list, or null.
const std::shared_ptr<PropertyTable>* FindPropertyTable(const PropertyTableList& tables, int32_t id);

}  // namespace mrv
