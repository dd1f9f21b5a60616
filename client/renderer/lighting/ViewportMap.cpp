/*
 * Binds one texture, looked up by id in a cache, to a texture unit together with its size. Update
 * has to obtain the unit before Bind can hand it to a draw. SetTexture only requests the texture;
 * Bind looks it up afresh each time, so a draw goes without the map as long as the cache does not
 * find it.
 */
#include "client/renderer/lighting/ViewportMap.h"

#include "client/renderer/lighting/EffectBlockSet.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

bool ViewportMap::Update() {
    if (m_textureSlot == -1 && m_set != nullptr && m_set->TextureSlots() != nullptr) {
        m_textureSlot = m_set->TextureSlots()->AcquireTextureSlot(kTextureSlotId);
    }
    return m_textureSlot != -1;
}

void ViewportMap::SetTexture(int32_t textureId) {
    m_textureId = textureId;
    if (m_cache) {
        m_cache->Request(textureId);
    }
}

uint32_t ViewportMap::FormatFlagsFor(int32_t mode, bool s3tc, bool etc2, bool srgb) {
    const uint32_t srgbFlag = srgb ? kFormatSrgb : 0u;
    if (mode == 2) return kFormatPlain | srgbFlag;
    // DXT wins where both compressed kinds are supported: with s3tc, etc2 and srgb all true, mode
    // 0 gives 0x02 | 0x80 = 0x82, while mode 2 gives 0x20 | 0x80 = 0xA0.
    return (s3tc ? kFormatDxt : etc2 ? kFormatEtc2 : kFormatPlain) | srgbFlag;
}

void ViewportMap::SetTextureMode(int32_t mode, uint32_t formatFlags) {
    if (mode == m_textureMode) return;
    m_textureMode = mode;
    m_formatFlags = formatFlags;
    if (m_cache) m_cache->SetMode(mode);
}

void ViewportMap::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    const Texture_OGL* texture = m_cache ? m_cache->Find(m_textureId) : nullptr;
    if (texture == nullptr) {
        return;
    }
    SetUniform2fByName(program, "uViewportMapTextureSize", static_cast<float>(texture->GetDesc().width),
                       static_cast<float>(texture->GetDesc().height));
    static const UniformName map("uViewportMap");
    // Texture bindings of draws carry flag 1.
    AddTexture(*item.GetStateSet(), m_textureSlot, texture, program.GetUniformLocation(map), nullptr, 1);
}

}  // namespace mrv
