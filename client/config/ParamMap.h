// The parameters of one record (opcode 249): entries of a 24-bit key and an integer or text
// Variant, kept in ascending key order with unique keys, in one vector that lives in the
// allocation of its shared control block and is shared by every holder, never copied.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/InlineVector.h"
#include "client/values/Variant.h"
#include "core/container/Packet.h"

namespace mrv {

struct ParamEntry {
    int32_t key = 0;
    Variant value;
};

class ParamMap {
public:
    size_t Size() const { return m_entries.Size(); }
    bool Empty() const { return m_entries.Empty(); }
    const ParamEntry* begin() const { return m_entries.begin(); }
    const ParamEntry* end() const { return m_entries.end(); }
    const ParamEntry& operator[](size_t i) const { return m_entries[i]; }
    void Reserve(size_t capacity) { m_entries.Reserve(capacity); }

    // The key's value, or null.
    const Variant* Find(int32_t key) const;
    // Inserts at the first key not below key; a key already present keeps its first value.
    bool Insert(int32_t key, Variant&& value);
    // Removes the key's entry, the later entries moving up in order; false when absent.
    bool Erase(int32_t key);

private:
    // The first entry whose key is not below key.
    size_t LowerBound(int32_t key) const;

    InlineVector<ParamEntry> m_entries;
};

// Reads one opcode-249 list at the packet's position into map, making the map first when it
// is null. Each entry's bytes are checked against what is left before the map grows; false
// (the packet's failure flag set) when the list is cut.
bool DecodeParamList(PacketT& packet, std::shared_ptr<ParamMap>& map);

// The ids a parameter walk collects: room for 64 in place, then a heap list grown by doubling.
using CollectedParamIds = InlineVector<int32_t, 64>;

// Removes the entry of every collected id from the map (an absent id changes nothing), then
// gives back the collected list's heap storage.
void EraseCollectedParams(CollectedParamIds& collected, ParamMap& map);

}  // namespace mrv
