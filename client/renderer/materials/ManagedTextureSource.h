// The texture manager as the definitions see it: the records that keep textures by id (map
// elements, overhead bars and markers) make and check them through this face.
#pragma once

#include <cstdint>

#include "storage/TextureKeep.h"

namespace mrv {

class TextureManager;

class ManagedTextureSource final : public ITextureManager {
public:
    explicit ManagedTextureSource(TextureManager& manager) : m_manager(manager) {}

    // The entry's pin count is the handle's keep count.
    TextureKeepHandle GetTexture(uint64_t textureId) override;
    // Format 1 only (RGBA8): a run-time texture of the manager, without a border.
    TextureKeepHandle CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                                    const TexturePlacement& placement) override;
    // Placed on a page that has its device texture, with an id.
    bool IsUsable(const TextureKeepHandle& handle) override;

private:
    TextureManager& m_manager;
};

}  // namespace mrv
