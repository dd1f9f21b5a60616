// The viewport-map block's texture cache: textures of the texture archives made by id into 2-D
// HAL textures of their own, stamped at each request and dropped when unused for more than 10
// seconds or when the texture mode changes; ids of -3 and below name sky boxes, whose maps the
// sky box cache keeps. Used only on the thread that records the world scene's draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mrv {

class TextureManager;
class Texture2D_OGL;
class Texture_OGL;

// The sky boxes the cache reaches: made or stamped by number, and the colour texture of a sky
// box's map (null when there is none).
class SkyBoxMapSource {
public:
    virtual ~SkyBoxMapSource() = default;
    virtual void Touch(int32_t number) = 0;
    virtual const Texture_OGL* GetHALTexture(int32_t number) const = 0;
};

class RenderTextureCache {
public:
    // Steady-clock milliseconds.
    using Clock = std::function<uint64_t()>;
    static constexpr uint64_t kMaxIdleMs = 10000;

    // Without sources nothing is made and nothing is found.
    RenderTextureCache() = default;
    RenderTextureCache(TextureManager* textures, SkyBoxMapSource* skyBoxes, Clock clock = {});
    virtual ~RenderTextureCache();
    RenderTextureCache(const RenderTextureCache&) = delete;
    RenderTextureCache& operator=(const RenderTextureCache&) = delete;

    // Makes sure the id's texture exists and stamps its use; -1 and -2 do nothing.
    virtual void Request(int32_t id);
    // Once a frame: drops the textures not requested for more than 10 seconds.
    virtual void EvictStale();
    // Drops every texture; the next requests make them again.
    virtual void ReleaseAll();
    // The id's HAL texture (for -3 and below, sky box -id - 3's map), or null; makes nothing.
    virtual const Texture_OGL* Find(int32_t id) const;
    // A new mode chooses the format flags for the device and drops every texture; the same mode
    // does nothing.
    virtual void SetMode(int32_t mode);

    // The flags of a mode on the current device: with S3TC 0x20 for mode 2, else 2; else, for
    // a mode other than 2 with ETC2, 4; else 0x20; each with 0x80 where sRGB textures exist.
    static uint32_t FormatFlagsForMode(int32_t mode);
    int32_t Mode() const { return m_mode; }
    // The flags new textures take: until a mode is set, those of mode 1.
    uint32_t FormatFlags() const;
    size_t EntryCount() const { return m_entries.size(); }

private:
    struct Entry {
        int32_t id;
        std::shared_ptr<Texture2D_OGL> texture;
        uint64_t lastUse;
    };
    uint64_t Now() const;

    TextureManager* m_textures = nullptr;
    SkyBoxMapSource* m_skyBoxes = nullptr;
    Clock m_clock;
    int32_t m_mode = 0;
    uint32_t m_formatFlags = 0;
    std::vector<Entry> m_entries;
};

}  // namespace mrv
