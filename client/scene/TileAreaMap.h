// The base of the per-tile modules: entries keyed by a tile position, kept in key order, and
// dropped when their tile leaves the world view's loaded area. The zone handlers set the area
// mode and call UpdateArea; modes 6 and 7 stop eviction, 7 widens the bounds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/scene/WorldViewModule.h"

namespace mrv {

// An ordered map from a tile key to shared values; equal keys may repeat.
template <typename Key, typename Value>
class TileKeyedMap {
public:
    using KeyType = Key;
    using ValueType = Value;
    using Entries = std::multimap<Key, std::shared_ptr<Value>>;

    void Insert(const Key& key, std::shared_ptr<Value> value) { m_entries.emplace(key, std::move(value)); }
    // Erases every entry whose key equals key, releasing its reference.
    size_t Erase(const Key& key) { return m_entries.erase(key); }
    // Frees every node, releasing each value's reference.
    void DestroyNodes() { m_entries.clear(); }
    std::shared_ptr<Value> Find(const Key& key) const
    {
        auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : it->second;
    }
    // f(value) for every entry whose key equals key, in insertion order.
    template <typename F>
    void ForEachAt(const Key& key, F&& f)
    {
        auto [first, last] = m_entries.equal_range(key);
        for (auto it = first; it != last; ++it) f(*it->second);
    }
    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    typename Entries::iterator begin() { return m_entries.begin(); }
    typename Entries::iterator end() { return m_entries.end(); }

private:
    Entries m_entries;
};

template <typename Map>
class TileAreaMap : public IClientModule {
public:
    static constexpr int32_t kInitialMode = 3;
    // Keys recorded in place during one eviction walk before the list moves to the heap.
    static constexpr size_t kInlineEvictions = 64;

    explicit TileAreaMap(const WorldViewModule* worldView) : m_worldView(worldView) {}

    // Empties the map and zeroes the bounds; the area mode stays.
    void OnMainStateChange(int32_t, int32_t) override
    {
        ClearStoredChanges();
        m_minX = m_maxX = m_minZ = m_maxZ = 0;
    }

    // Resets every entry's value and destroys every node.
    virtual void ClearStoredChanges()
    {
        for (auto& [key, value] : m_map) ResetEntry(*value);
        m_map.DestroyNodes();
    }

    // Takes the loaded area [base, base + size] (both ends included) from the world view.
    virtual void UpdateArea()
    {
        const int32_t baseX = m_worldView ? m_worldView->BaseX() : 0;
        const int32_t baseZ = m_worldView ? m_worldView->BaseZ() : 0;
        const int32_t size = m_worldView ? m_worldView->Size() : 0;
        if (m_areaMode == 7 && (m_minX != 0 || m_maxX != 0 || m_minZ != 0 || m_maxZ != 0)) {
            m_minX = std::min(m_minX, baseX);
            m_minZ = std::min(m_minZ, baseZ);
            m_maxX = std::max(m_maxX, baseX + size);
            m_maxZ = std::max(m_maxZ, baseZ + size);
            return;
        }
        m_minX = baseX;
        m_maxX = baseX + size;
        m_minZ = baseZ;
        m_maxZ = baseZ + size;
        if (m_areaMode == 6 || m_areaMode == 7) {
            return;
        }
        std::array<KeyType, kInlineEvictions> inlineKeys;
        std::vector<KeyType> heapKeys;
        size_t count = 0;
        for (auto& [key, value] : m_map) {
            if (key.x >= m_minX && key.x <= m_maxX && key.z >= m_minZ && key.z <= m_maxZ) continue;
            ResetEntry(*value);
            if (count < kInlineEvictions) {
                inlineKeys[count] = key;
            } else {
                if (heapKeys.empty()) {
                    heapKeys.reserve(kInlineEvictions * 2);
                    heapKeys.assign(inlineKeys.begin(), inlineKeys.end());
                } else if (heapKeys.size() == heapKeys.capacity()) {
                    heapKeys.reserve(heapKeys.size() * 2);
                }
                heapKeys.push_back(key);
            }
            ++count;
        }
        if (count <= kInlineEvictions) {
            for (size_t i = 0; i < count; ++i) m_map.Erase(inlineKeys[i]);
        } else {
            for (const KeyType& key : heapKeys) m_map.Erase(key);
        }
    }

    // The names the zone and region handlers use for the area update.
    void RefreshBounds() { UpdateArea(); }
    void ApplyRegionBounds() { UpdateArea(); }
    // The region packets' clear: every entry reset and dropped, bounds and mode kept.
    void Clear() { ClearStoredChanges(); }

    Map& Entries() { return m_map; }
    int32_t AreaMode() const { return m_areaMode; }
    void SetAreaMode(int32_t mode) { m_areaMode = mode; }
    int32_t MinX() const { return m_minX; }
    int32_t MaxX() const { return m_maxX; }
    int32_t MinZ() const { return m_minZ; }
    int32_t MaxZ() const { return m_maxZ; }
    bool Flag() const { return m_flag; }

protected:
    using KeyType = typename Map::KeyType;
    using ValueType = typename Map::ValueType;

    // What leaving the area or a clear does to an entry's value before its node goes.
    virtual void ResetEntry(ValueType& value) = 0;

    const WorldViewModule* m_worldView;
    bool m_flag = false;
    int32_t m_areaMode = kInitialMode;
    int32_t m_minX = 0;
    int32_t m_maxX = 0;
    int32_t m_minZ = 0;
    int32_t m_maxZ = 0;
    Map m_map;
};

}  // namespace mrv
