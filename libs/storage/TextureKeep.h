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

class ITextureManager {
public:
    // Looks the id up, creating the entry and starting its load when absent (ids with bit
    // 0x20000 give the empty handle instead).
    virtual TextureKeepHandle GetTexture(uint64_t textureId) = 0;

protected:
    ~ITextureManager() = default;
};

}  // namespace mrv
