// The shared record behind every managed texture handle: the texture's id, the page and slot
// that hold it, its owner pins and the flags users read.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

class TexturePage;

// Texture ids: sprite number in bits 0-15, group in bit 17, a variant bit 18, the outline mode
// in bits 19-20 and a shadow colour 0xRRGGBB in bits 21-44; negative ids are textures made at
// run time, -1 is no texture.
namespace texture_id {
inline constexpr int64_t kNone = -1;
inline constexpr int64_t kGroupBit = int64_t(1) << 17;
inline int32_t Group(int64_t id) { return id < 0 ? 0 : int32_t((id >> 17) & 1); }
inline uint32_t SpriteNumber(int64_t id) { return uint32_t(id & 0xFFFF); }
inline int32_t OutlineMode(int64_t id) { return int32_t((id >> 19) & 3); }
inline uint32_t ShadowColour(int64_t id) { return uint32_t((id >> 21) & 0xFFFFFF); }
}  // namespace texture_id

struct TextureEntry {
    int64_t id = texture_id::kNone;
    std::shared_ptr<TexturePage> page;
    uint32_t pageOrdinal = 0xFFFFFFFFu;
    int32_t slot = -1;
    int32_t pinCount = 0;
    uint8_t placed = 0;
    uint8_t evictAtOnce = 0;

    // Page and slot describe the texture.
    bool IsReady() const { return page != nullptr && slot != -1 && id != texture_id::kNone; }
    // The placed flag; reset to 0 when it was set and clear is true.
    bool TestPlaced(bool clear)
    {
        const bool was = placed != 0;
        if (was && clear) placed = 0;
        return was;
    }
};

using TextureHandle = std::shared_ptr<TextureEntry>;

// A new entry from the process-wide TextureHandlePool (4096 blocks, then the heap).
TextureHandle MakeTextureEntry(int64_t id);

}  // namespace mrv
