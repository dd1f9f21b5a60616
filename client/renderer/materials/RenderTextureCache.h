// The viewport-map block's texture cache: textures requested by id stay referenced and are
// found again when a draw binds them. This face holds no entries; the cache over the texture
// manager and the sky boxes extends it.
#pragma once

#include <cstdint>

namespace mrv {

class Texture_OGL;

class RenderTextureCache {
public:
    virtual ~RenderTextureCache() = default;
    // Creates or stamps the id's texture and keeps it referenced.
    virtual void Request(int32_t id) { (void)id; }
    // Drops the textures no draw has asked for lately; once a frame, from the world frame.
    virtual void EvictStale() {}
    // Drops every texture the cache holds, so the next requests make them again.
    virtual void ReleaseAll() {}
    // The id's HAL texture (for a negative id, sky box -id - 3's map), or null.
    virtual const Texture_OGL* Find(int32_t id) const {
        (void)id;
        return nullptr;
    }
};

}  // namespace mrv
