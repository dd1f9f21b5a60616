// Whole HAL textures loaded from the texture archives, by key: at most 32 (the least
// recently used goes first, even while someone still holds it), and entries unused for 100
// frames go as soon as nobody else holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/materials/RecencyCache.h"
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

class HALTextureCache : public RecencyCache<Texture_OGL> {
public:
    static constexpr int32_t kBudget = 32;
    static constexpr uint32_t kAgeFrames = 100;

    HALTextureCache() : RecencyCache(kBudget, kAgeFrames) {}

    // Each texture costs one of the budget.
    std::shared_ptr<Texture_OGL> Insert(uint64_t key, std::shared_ptr<Texture_OGL> texture)
    {
        return RecencyCache::Insert(key, std::move(texture), 1);
    }
};

}  // namespace mrv
