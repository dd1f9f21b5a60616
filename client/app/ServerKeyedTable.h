// The world list the server sends: one entry per world, kept in id order, with the list's
// version (-1 until the first full list) that a list request sends back.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace mrv {

class ServerKeyedTable {
public:
    struct Entry {
        int32_t id = 0;
        int32_t flags = 0;  // bits 0 to 3
        int32_t locationId = 0;
        std::string locationText;
        int32_t overrideLocationId = 0;  // 0: none
        std::string overrideLocationText;
        std::string description;  // "-": none
        std::string host;
        int32_t count = 0;  // -1: unknown
        int32_t ping = -1;  // milliseconds, -1: unknown
    };

    // The entry with this id, made empty (id set) when there is none. References stay valid
    // until the entry is removed.
    Entry& Insert(int32_t id);
    // Null outside the lowest..highest id or where no entry is.
    Entry* Find(int32_t id);
    const Entry* Find(int32_t id) const;

    int32_t Version() const { return m_version; }
    void SetVersion(int32_t version) { m_version = version; }

    size_t Count() const { return m_entries.size(); }
    // Entries in ascending id order.
    std::map<int32_t, Entry>& Entries() { return m_entries; }
    const std::map<int32_t, Entry>& Entries() const { return m_entries; }

private:
    std::map<int32_t, Entry> m_entries;
    int32_t m_version = -1;
};

}  // namespace mrv
