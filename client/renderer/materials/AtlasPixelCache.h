// Atlas images by (format flags, texture id, usage), shared with the atlases that upload
// them, under an optional byte budget; entries unused for 100 frames go once nobody else
// holds them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "client/renderer/materials/TextureFiles.h"

namespace mrv {

class AtlasPixelCache {
public:
    static constexpr uint32_t kAgeFrames = 100;

    static uint64_t Key(int32_t usage, int32_t id, uint32_t flags)
    {
        return (uint64_t(flags & 0xFF) << 40) | uint64_t(uint32_t(id)) | (uint64_t(1) << (32 + usage));
    }

    explicit AtlasPixelCache(int64_t budget = 0) : m_budget(budget), m_remaining(budget) {}
    // The entry (moved to the recent end and stamped), or null.
    std::shared_ptr<const TextureData> Find(uint64_t key);
    std::shared_ptr<const TextureData> Insert(uint64_t key, std::shared_ptr<const TextureData> image);
    // Once per frame.
    void Age();
    void Clear();

    size_t Size() const { return m_entries.size(); }
    int64_t RemainingBudget() const { return m_remaining; }
    uint32_t Frame() const { return m_frame; }

private:
    struct Entry {
        uint64_t key;
        std::shared_ptr<const TextureData> image;
        int64_t bytes;
        uint32_t stamp;
    };
    using Recency = std::list<Entry>;  // least recently used first

    void Remove(Recency::iterator entry);

    Recency m_recency;
    std::unordered_map<uint64_t, Recency::iterator> m_entries;
    int64_t m_budget;
    int64_t m_remaining;
    uint32_t m_frame = 0;
};

}  // namespace mrv
