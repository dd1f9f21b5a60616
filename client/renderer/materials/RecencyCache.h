// Shared values by 64-bit key, least recently used first, under an optional budget (0: none)
// that each entry's cost counts against: an insert that overdraws it drops the least recently
// used others, even while someone still holds them. Age() advances the frame and drops entries
// unused for the age limit or longer as soon as nobody else holds them.
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <unordered_map>

namespace mrv {

template <class T>
class RecencyCache {
public:
    RecencyCache(int64_t budget, uint32_t ageFrames) : m_budget(budget), m_remaining(budget), m_ageFrames(ageFrames) {}

    // The entry (moved to the recent end and stamped), or null.
    std::shared_ptr<T> Find(uint64_t key)
    {
        const auto found = m_entries.find(key);
        if (found == m_entries.end()) return nullptr;
        m_recency.splice(m_recency.end(), m_recency, found->second);
        found->second->stamp = m_frame;
        return found->second->value;
    }
    // Replaces any entry of the key.
    std::shared_ptr<T> Insert(uint64_t key, std::shared_ptr<T> value, int64_t cost)
    {
        if (const auto old = m_entries.find(key); old != m_entries.end()) Remove(old->second);
        m_recency.push_back(Entry{key, std::move(value), cost, m_frame});
        m_entries[key] = std::prev(m_recency.end());
        m_remaining -= cost;
        while (m_budget > 0 && m_remaining < 0 && m_recency.size() > 1) Remove(m_recency.begin());
        return m_recency.back().value;
    }
    // Once per frame.
    void Age()
    {
        ++m_frame;
        for (auto it = m_recency.begin(); it != m_recency.end();) {
            if (m_frame - it->stamp < m_ageFrames) break;
            const auto next = std::next(it);
            if (it->value.use_count() <= 1) Remove(it);
            it = next;
        }
    }
    void Clear()
    {
        m_entries.clear();
        m_recency.clear();
        m_remaining = m_budget;
    }

    size_t Size() const { return m_entries.size(); }
    int64_t RemainingBudget() const { return m_remaining; }
    uint32_t Frame() const { return m_frame; }

private:
    struct Entry {
        uint64_t key;
        std::shared_ptr<T> value;
        int64_t cost;
        uint32_t stamp;
    };
    using Recency = std::list<Entry>;

    void Remove(typename Recency::iterator entry)
    {
        m_remaining += entry->cost;
        m_entries.erase(entry->key);
        m_recency.erase(entry);
    }

    Recency m_recency;
    std::unordered_map<uint64_t, typename Recency::iterator> m_entries;
    int64_t m_budget;
    int64_t m_remaining;
    uint32_t m_ageFrames;
    uint32_t m_frame = 0;
};

}  // namespace mrv
