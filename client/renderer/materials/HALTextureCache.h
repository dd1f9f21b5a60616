// Whole HAL textures loaded from the texture archives, by key: at most 32 (the least
// recently used goes first, even while someone still holds it), and entries unused for 100
// frames go as soon as nobody else holds them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace mrv {

class Texture_OGL;

class HALTextureCache {
public:
    static constexpr int32_t kBudget = 32;
    static constexpr uint32_t kAgeFrames = 99;

    std::shared_ptr<Texture_OGL> Insert(uint64_t key, std::shared_ptr<Texture_OGL> texture);
    // The entry's texture (moved to the recent end and stamped), or null.
    std::shared_ptr<Texture_OGL> Find(uint64_t key);
    // Once per frame.
    void Age();
    void Clear();

    size_t Size() const { return m_entries.size(); }
    int32_t RemainingBudget() const { return m_remaining; }
    uint32_t Frame() const { return m_frame; }

private:
    struct Entry {
        uint64_t key;
        std::shared_ptr<Texture_OGL> texture;
        int32_t cost;
        uint32_t stamp;
    };
    using Recency = std::list<Entry>;  // least recently used first

    void Remove(Recency::iterator entry);

    Recency m_recency;
    std::unordered_map<uint64_t, Recency::iterator> m_entries;
    bool m_budgetEnabled = true;
    int32_t m_remaining = kBudget;
    uint32_t m_frame = 0;
};

}  // namespace mrv
