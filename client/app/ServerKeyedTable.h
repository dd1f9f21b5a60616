// The world list the server sends: shared group entries (a key and a text each) and one record
// per world by relative id, with the list's stamp that a list request sends back. A message is
// a snapshot followed by a delta, or a delta alone; both decoders read through the bounded
// packet, and a message is applied only when it decoded to its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/values/ChainedHashMap.h"
#include "core/container/Packet.h"

namespace mrv {

struct ServerKeyedGroup {
    int32_t m_key = -1;
    std::string m_text;
};

struct ServerKeyedRecord {
    uint16_t m_id = 0;
    int32_t m_groupIndex = -1;
    int32_t m_groupKey = -1;
    std::string m_groupText;
    int32_t m_value = 0;
    int32_t m_ownGroupKey = 0;
    std::string m_ownGroupText;
    // The world's node id: the base key + the id.
    int32_t m_key = -1;
    std::string m_textB;
    std::string m_textC;
    // 0 .. 65534, or -1 (unknown).
    int32_t m_count = -1;
    // Milliseconds, -1: unknown; measured by the client, never sent.
    int32_t m_ping = -1;

    // The readings of a world: its location (the own group when it has one, else the group
    // entry), flags, override, description and host.
    bool HasOwnGroup() const { return m_ownGroupKey != 0; }
    int32_t LocationKey() const { return HasOwnGroup() ? m_ownGroupKey : m_groupKey; }
    const std::string& LocationText() const { return HasOwnGroup() ? m_ownGroupText : m_groupText; }
    int32_t Flags() const { return m_value; }
    const std::string& Description() const { return m_textB; }
    const std::string& Host() const { return m_textC; }
};

class ServerKeyedTable {
public:
    using RecordMap = ChainedHashMap<uint16_t, ServerKeyedRecord>;

    ServerKeyedTable();
    ServerKeyedTable(ServerKeyedTable&&) noexcept = default;
    ServerKeyedTable& operator=(ServerKeyedTable&&) noexcept = default;

    // Frees every record and group entry; not loaded. Keys, count and stamp stay.
    void Clear();
    // The snapshot into this table (cleared by the caller); false when it was cut.
    bool DecodeSnapshot(PacketT& in);
    // The delta's m_recordCount entries, read whole before any count changes; false when cut.
    bool ApplyDelta(PacketT& in);
    // A whole message: false when the format byte is not 2 (only it consumed). A snapshot is
    // decoded into a new table that replaces this one only when it and its delta decoded to
    // the end; a cut delta changes nothing. True for a message read whole.
    bool Decode(PacketT& in);

    // The record of the relative id, made (counts -1, texts empty) when absent; it stays at
    // its address until the table is cleared.
    ServerKeyedRecord& Insert(uint16_t id);
    const ServerKeyedRecord* Find(uint16_t id) const;
    // The record whose key is key (base key + id), or null.
    const ServerKeyedRecord* FindByKey(int32_t key) const;
    ServerKeyedRecord* FindByKey(int32_t key);
    size_t RecordCount() const { return m_records->Count(); }
    size_t BucketCount() const { return m_records->BucketCount(); }
    // The records present for the keys base .. max in increasing order (none while not loaded).
    std::vector<ServerKeyedRecord*> InKeyOrder();

    bool m_loaded = false;
    std::vector<ServerKeyedGroup> m_groups;
    int32_t m_baseKey = -1;
    int32_t m_maxKey = -1;
    int32_t m_recordCount = 0;
    int32_t m_stamp = -1;

private:
    std::unique_ptr<RecordMap> m_records;
};

}  // namespace mrv
