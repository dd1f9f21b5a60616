#include "client/renderer/materials/HALTextureCache.h"

#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

void HALTextureCache::Remove(Recency::iterator entry)
{
    if (m_budgetEnabled) m_remaining += entry->cost;
    m_entries.erase(entry->key);
    m_recency.erase(entry);
}

std::shared_ptr<Texture_OGL> HALTextureCache::Insert(uint64_t key, std::shared_ptr<Texture_OGL> texture)
{
    if (const auto found = m_entries.find(key); found != m_entries.end()) Remove(found->second);
    if (m_budgetEnabled) {
        --m_remaining;
        while (m_remaining < 0 && !m_recency.empty()) Remove(m_recency.begin());
    }
    m_recency.push_back(Entry{key, std::move(texture), 1, m_frame});
    m_entries[key] = std::prev(m_recency.end());
    return m_recency.back().texture;
}

std::shared_ptr<Texture_OGL> HALTextureCache::Find(uint64_t key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return nullptr;
    m_recency.splice(m_recency.end(), m_recency, found->second);
    found->second->stamp = m_frame;
    return found->second->texture;
}

void HALTextureCache::Age()
{
    ++m_frame;
    for (auto it = m_recency.begin(); it != m_recency.end();) {
        if (m_frame - it->stamp <= kAgeFrames) break;
        const auto next = std::next(it);
        if (it->texture.use_count() <= 1) Remove(it);
        it = next;
    }
}

void HALTextureCache::Clear()
{
    m_recency.clear();
    m_entries.clear();
    m_remaining = kBudget;
}

}  // namespace mrv
