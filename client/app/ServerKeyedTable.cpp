/*
 * Turns server messages into a table of world records found by 16-bit relative id. Decode picks
 * the path: a snapshot fills a fresh table through DecodeSnapshot and ApplyDelta and is then moved
 * over this one, while a lone delta changes only the counts here. The snapshot's base key links
 * relative ids to node ids, and its record count also sets how many entries a delta carries. The
 * move frees the old records, so pointers from Find, Insert or InKeyOrder must be dropped before a
 * Decode.
 */
#include "client/app/ServerKeyedTable.h"

#include <algorithm>
#include <utility>

#include "client/state/VarIdAndValue.h"

namespace mrv {

namespace {

// The flag 0 and a zero-ended text, or any other flag and no text; false when cut.
bool ReadOptionalText(PacketT& in, std::string& out)
{
    out.clear();
    const uint8_t flag = in.ReadU8();
    if (in.Failed()) return false;
    if (flag != 0) return true;
    // Asks for one byte more than is left, so the cut shows on the packet too and not only in the
    // return value.
    if (!ReadText1252(in, out)) {
        in.Skip(in.Remaining() + 1);  // no terminator: the message is cut
        return false;
    }
    return true;
}

}  // namespace

ServerKeyedTable::ServerKeyedTable() : m_records(std::make_unique<RecordMap>()) {}

void ServerKeyedTable::Clear()
{
    m_records->Clear();
    m_groups.clear();
    m_loaded = false;
}

ServerKeyedRecord& ServerKeyedTable::Insert(uint16_t id)
{
    const RecordMap::Entry entry = m_records->FindOrInsert(id);
    // A record that was already there keeps its fields, so a repeated id in a snapshot overwrites
    // one record and adds none.
    if (entry.inserted) entry.node->value.m_id = id;
    return entry.node->value;
}

const ServerKeyedRecord* ServerKeyedTable::Find(uint16_t id) const
{
    const RecordMap::Node* node = m_records->Find(id);
    return node ? &node->value : nullptr;
}

ServerKeyedRecord* ServerKeyedTable::FindByKey(int32_t key)
{
    // The 64-bit difference cannot overflow, and the range check stops a far key from wrapping
    // onto another record. With base 1000, key 1005 gives id 5, while key 999 gives -1 and null.
    const int64_t id = int64_t(key) - m_baseKey;
    if (id < 0 || id > 0xFFFF) return nullptr;
    RecordMap::Node* node = m_records->Find(uint16_t(id));
    return node ? &node->value : nullptr;
}

const ServerKeyedRecord* ServerKeyedTable::FindByKey(int32_t key) const
{
    return const_cast<ServerKeyedTable*>(this)->FindByKey(key);
}

std::vector<ServerKeyedRecord*> ServerKeyedTable::InKeyOrder()
{
    std::vector<ServerKeyedRecord*> order;
    order.reserve(size_t(m_recordCount > 0 ? m_recordCount : 0));
    if (!m_loaded) return order;
    // Relative ids are 16-bit: keys beyond base + 65535 hold no record.
    const int64_t last = std::min<int64_t>(m_maxKey, int64_t(m_baseKey) + 0xFFFF);
    // The 64-bit counter can step past the largest 32-bit key and end the loop. Both ends are
    // included, and keys without a record are skipped.
    for (int64_t key = m_baseKey; key <= last; ++key) {
        if (ServerKeyedRecord* record = FindByKey(int32_t(key))) order.push_back(record);
    }
    return order;
}

bool ServerKeyedTable::DecodeSnapshot(PacketT& in)
{
    const uint16_t groups = in.ReadSmart();
    if (in.Failed()) return false;
    m_groups.assign(groups, ServerKeyedGroup());
    for (ServerKeyedGroup& group : m_groups) {
        group.m_key = in.ReadSmart();
        if (!ReadOptionalText(in, group.m_text)) return false;
    }
    m_baseKey = in.ReadSmart();
    m_maxKey = in.ReadSmart();
    m_recordCount = in.ReadSmart();
    for (int32_t i = 0; i < m_recordCount && !in.Failed(); ++i) {
        const uint16_t id = in.ReadSmart();
        const uint8_t groupIndex = in.ReadU8();
        const int32_t value = in.ReadI32();
        const int32_t ownKey = in.ReadSmart();
        if (in.Failed()) return false;
        ServerKeyedRecord& record = Insert(id);
        record.m_groupIndex = groupIndex;
        // An index past the group list is accepted: the record then has group key -1 and an empty
        // text.
        const bool grouped = groupIndex < m_groups.size();
        record.m_groupKey = grouped ? m_groups[groupIndex].m_key : -1;
        record.m_groupText = grouped ? m_groups[groupIndex].m_text : std::string();
        record.m_value = value;
        record.m_ownGroupKey = ownKey;
        record.m_ownGroupText.clear();
        // The own text is in the message only when the own key is not 0; reading it regardless
        // would shift every later field.
        if (ownKey != 0 && !ReadOptionalText(in, record.m_ownGroupText)) return false;
        record.m_key = m_baseKey + id;
        if (!ReadOptionalText(in, record.m_textB) || !ReadOptionalText(in, record.m_textC)) return false;
        record.m_count = -1;
    }
    m_stamp = in.ReadI32();
    if (in.Failed()) return false;
    m_loaded = true;
    return true;
}

bool ServerKeyedTable::ApplyDelta(PacketT& in)
{
    std::vector<std::pair<uint16_t, uint16_t>> entries;
    entries.reserve(size_t(m_recordCount > 0 ? m_recordCount : 0));
    for (int32_t i = 0; i < m_recordCount; ++i) {
        const uint16_t id = in.ReadSmart();
        const uint16_t value = in.ReadU16();
        if (in.Failed()) return false;
        entries.push_back({id, value});
    }
    for (const auto& [id, value] : entries) {
        // Ids the table lacks are passed over, and 0xFFFF stands for an unknown count.
        if (RecordMap::Node* node = m_records->Find(id)) node->value.m_count = value == 0xFFFF ? -1 : value;
    }
    return true;
}

bool ServerKeyedTable::Decode(PacketT& in)
{
    const uint8_t format = in.ReadU8();
    if (in.Failed() || format != 2) return false;
    const uint8_t snapshot = in.ReadU8();
    if (in.Failed()) return false;
    if (snapshot != 1) return ApplyDelta(in);
    // Records of a new table start with ping -1, so a snapshot also forgets the measured pings.
    ServerKeyedTable next;
    if (!next.DecodeSnapshot(in) || !next.ApplyDelta(in)) return false;
    *this = std::move(next);
    return true;
}

}  // namespace mrv
