// Whole HAL textures loaded from the texture archives, by key: at most 32 (the least
// recently used goes first, even while someone still holds it), and entries unused for 100
// frames go as soon as nobody else holds them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/image/Image.h"

namespace mrv {

class DeferredRenderContext_OGL;
class RenderTarget_OGL;
class Texture_OGL;

// Level 0 of a render target's first colour texture read back on the render thread as 8-bit
// RGBA (GL converts other formats): one image for a 2-D texture, the six faces in GL's face
// order for a cube. Empty when the target has no colour texture of either kind or the read
// could not be made. The target is kept alive for the frame.
std::vector<Image> ReadRenderTargetPixels(DeferredRenderContext_OGL& context, RenderTarget_OGL& target);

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
