/*
 * Keeps shared images in a list ordered from least to most recently used, with a map from key to
 * list position, and drops entries from the front when the byte budget runs out or they grow old.
 */
#include "client/renderer/materials/AtlasPixelCache.h"

namespace mrv {

std::shared_ptr<const TextureData> AtlasPixelCache::Find(uint64_t key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return nullptr;
    m_recency.splice(m_recency.end(), m_recency, found->second);
    found->second->stamp = m_frame;
    return found->second->image;
}

void AtlasPixelCache::Remove(Recency::iterator entry)
{
    m_remaining += entry->bytes;
    m_entries.erase(entry->key);
    m_recency.erase(entry);
}

std::shared_ptr<const TextureData> AtlasPixelCache::Insert(uint64_t key, std::shared_ptr<const TextureData> image)
{
    // The old entry goes first so that its bytes are refunded; the new entry stays even if it
    // alone exceeds the budget.
    if (const auto old = m_entries.find(key); old != m_entries.end()) Remove(old->second);
    const int64_t bytes = image != nullptr ? int64_t(image->data.size()) : 0;
    m_recency.push_back(Entry{key, image, bytes, m_frame});
    m_entries[key] = std::prev(m_recency.end());
    m_remaining -= bytes;
    while (m_budget > 0 && m_remaining < 0 && m_recency.size() > 1) Remove(m_recency.begin());
    return image;
}

void AtlasPixelCache::Age()
{
    ++m_frame;
    for (auto it = m_recency.begin(); it != m_recency.end();) {
        // Each use moves an entry to the back with a fresh stamp, so no entry behind this one is
        // older.
        if (m_frame - it->stamp < kAgeFrames) break;
        const auto next = std::next(it);
        if (it->image.use_count() <= 1) Remove(it);
        it = next;
    }
}

void AtlasPixelCache::Clear()
{
    m_entries.clear();
    m_recency.clear();
    m_remaining = m_budget;
}

}  // namespace mrv
