// What the object cache needs of the texture manager: the handle of a texture by id and the
// keep count of its entry, which holds the texture back from the manager's ageing pass.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

struct TextureKeepHandle {
    std::shared_ptr<void> reference;  // keeps the entry alive while the handle lives
    int32_t* keepCount = nullptr;     // null: the shared empty handle, no entry

    bool HasEntry() const { return keepCount != nullptr; }
};

// Where a picture sits inside its canvas: the four edge offsets of the decoded image.
struct TexturePlacement {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class ITextureManager {
public:
    // Looks the id up, creating the entry and starting its load when absent (ids with bit
    // 0x20000 give the empty handle instead).
    virtual TextureKeepHandle GetTexture(uint64_t textureId) = 0;
    // A texture made from width x height pixels (4 bytes each for format 1, RGBA).
    virtual TextureKeepHandle CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                                            const TexturePlacement& placement) = 0;
    // Whether the handle names a texture with a GPU resource, an id and a sub-image.
    virtual bool IsUsable(const TextureKeepHandle& handle) = 0;

protected:
    ~ITextureManager() = default;
};

}  // namespace mrv
