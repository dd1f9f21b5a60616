// Atlas images by (format flags, texture id, usage), shared with the atlases that upload
// them, under an optional byte budget; entries unused for 100 frames go once nobody else
// holds them.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/materials/RecencyCache.h"
#include "client/renderer/materials/TextureFiles.h"

namespace mrv {

class AtlasPixelCache : public RecencyCache<const TextureData> {
public:
    static constexpr uint32_t kAgeFrames = 100;

    static uint64_t Key(int32_t usage, int32_t id, uint32_t flags)
    {
        return (uint64_t(flags & 0xFF) << 40) | uint64_t(uint32_t(id)) | (uint64_t(1) << (32 + usage));
    }

    explicit AtlasPixelCache(int64_t budget = 0) : RecencyCache(budget, kAgeFrames) {}

    // Costs the image's bytes.
    std::shared_ptr<const TextureData> Insert(uint64_t key, std::shared_ptr<const TextureData> image)
    {
        const int64_t bytes = image != nullptr ? int64_t(image->data.size()) : 0;
        return RecencyCache::Insert(key, std::move(image), bytes);
    }
};

}  // namespace mrv
