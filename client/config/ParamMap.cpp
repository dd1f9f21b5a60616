// Parameter lists of records.
#include "client/config/ParamMap.h"

#include <algorithm>
#include <string>
#include <utility>

#include "client/config/RecordFields.h"
#include "client/values/ValueKind.h"

namespace mrv {

// Keeps a record's parameters sorted by key and fills them from packet data. Find, Insert and
// Erase all start from the binary search in LowerBound, so the ascending order of unique keys must
// hold after every change. DecodeParamList adds a list to a new or existing map, and
// EraseCollectedParams takes chosen keys out again.
size_t ParamMap::LowerBound(int32_t key) const
{
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                     [](const ParamEntry& entry, int32_t k) { return entry.key < k; });
    return size_t(at - m_entries.begin());
}

const Variant* ParamMap::Find(int32_t key) const
{
    const size_t at = LowerBound(key);
    // LowerBound may return Size() when every key is smaller, so the range test has to come before
    // the entry is read.
    return at < m_entries.Size() && m_entries[at].key == key ? &m_entries[at].value : nullptr;
}

bool ParamMap::Insert(int32_t key, Variant&& value)
{
    const size_t at = LowerBound(key);
    if (at < m_entries.Size() && m_entries[at].key == key) {
        return false;
    }
    ParamEntry entry;
    entry.key = key;
    entry.value = std::move(value);
    m_entries.Insert(at, std::move(entry));
    return true;
}

bool ParamMap::Erase(int32_t key)
{
    const size_t at = LowerBound(key);
    if (at >= m_entries.Size() || m_entries[at].key != key) {
        return false;
    }
    m_entries.Erase(at);
    return true;
}

bool DecodeParamList(PacketT& packet, std::shared_ptr<ParamMap>& map)
{
    const int32_t count = ReadU8(packet);
    if (packet.Failed()) {
        return false;
    }
    // An entry takes at least a flag, a key and a 0 byte or four value bytes: five bytes.
    if (!CountFits(packet, uint64_t(count), 5)) {
        return false;
    }
    if (!map) {
        map = std::make_shared<ParamMap>();
    }
    // An upper bound, since keys that repeat or are already in the map add no entry.
    map->Reserve(map->Size() + size_t(count));
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t flag = ReadU8(packet);
        const int32_t key = ReadU24(packet);
        Variant value;
        // Only flag 1 means text; every other flag value is read as a 32-bit integer.
        if (flag == 1) {
            if (!ReadString(packet, text)) {
                return false;
            }
            value.AssignStringView(text);
        } else {
            value.SetInt(ReadS32(packet));
        }
        // Tested before the insert, so a cut entry is not stored. Entries inserted earlier stay in
        // the map even though the result is false.
        if (packet.Failed()) {
            return false;
        }
        map->Insert(key, std::move(value));
    }
    return true;
}

void EraseCollectedParams(CollectedParamIds& collected, ParamMap& map)
{
    for (const int32_t id : collected) {
        (void)map.Erase(id);
    }
    collected.Release();
}

}  // namespace mrv
