// The viewport map (VIEWPORTMAP): a texture found by id in the block's render-texture cache,
// bound at the renderer's texture unit of id 4 with its size in "uViewportMapTextureSize".
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/materials/RenderTextureCache.h"

namespace mrv {

class ViewportMap final : public RendererEffectBlock {
public:
    static constexpr uint32_t kTextureSlotId = 4;

    ViewportMap(SceneRenderer* owner, const EffectBlockSet* set) : RendererEffectBlock(owner, set) {}

    // Acquires the texture unit once; false when the renderer has none left (the feature stays off).
    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}

    // Keeps the id and asks the cache for its texture.
    void SetTexture(int32_t textureId);
    // The renderer's cache; without one nothing is found and nothing is bound.
    void SetTextureCache(std::unique_ptr<RenderTextureCache> cache) { m_cache = std::move(cache); }
    RenderTextureCache* TextureCache() const { return m_cache.get(); }

    // Texture-creation flags of the map's textures: 0x02 DXT, 0x04 ETC2, 0x20 uncompressed,
    // 0x80 sRGB.
    static constexpr uint32_t kFormatDxt = 0x02, kFormatEtc2 = 0x04, kFormatPlain = 0x20, kFormatSrgb = 0x80;
    // The flags of a texture mode (2 uncompressed, otherwise compressed where the device can).
    static uint32_t FormatFlagsFor(int32_t mode, bool s3tc, bool etc2, bool srgb);
    // A new mode takes its flags and drops every cached texture; the same mode does nothing.
    void SetTextureMode(int32_t mode, uint32_t formatFlags);
    int32_t TextureMode() const { return m_textureMode; }
    uint32_t FormatFlags() const { return m_formatFlags; }

    int32_t TextureSlot() const { return m_textureSlot; }
    int32_t TextureId() const { return m_textureId; }

private:
    int32_t m_textureSlot = -1;
    int32_t m_textureId = -1;
    int32_t m_textureMode = 0;
    uint32_t m_formatFlags = 0;
    std::unique_ptr<RenderTextureCache> m_cache;
};

}  // namespace mrv
