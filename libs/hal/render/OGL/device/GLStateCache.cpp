// Reset of the GL state shadow.
#include "hal/render/OGL/device/GLStateCache.h"

#include <GL/glew.h>

#include <algorithm>

#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Brings the shadow to known values and replays its texture bindings into GL. A partial reset
// stops after depth, raster, blend, viewport and scissor state, so recorded bindings survive it.
// The rebinds read those records and change only GL, so the right context must be current.
void GLStateCache::Reset(bool full) {
    m_depthStencil = DepthStencilDesc();
    m_rasterizer = RasterizerDesc();
    m_blend = BlendDesc();
    m_viewportX = m_viewportY = m_viewportWidth = m_viewportHeight = 0;
    m_viewportNear = 0.0f;
    m_viewportFar = 1.0f;
    m_scissorEnabled = false;
    m_scissorX = m_scissorY = m_scissorWidth = m_scissorHeight = 0;
    if (!full) {
        return;
    }
    m_renderTarget = nullptr;
    m_framebuffer = 0;
    m_program = 0;
    for (auto& b : m_vertexBuffers) {
        b = 0;
    }
    m_indexBuffer = 0;
    m_uniformBuffers.assign(32, 0);
    m_activeTextureUnit = 0;
    for (uint32_t i = 0; i < kMaxShadowTextureUnits; ++i) {
        m_textures[i] = 0;
        m_textureTargets[i] = GL_TEXTURE_2D;
        m_imageTextures[i] = 0;
    }
    m_vertexArray = 0;
    m_attributeCount = 0;
}

void GLStateCache::RebindActiveTexture() const {
    // Clamped to slot 31 to stay inside the arrays. No unit is selected here, so GL's active unit
    // must already match the record.
    const uint32_t unit = std::min(m_activeTextureUnit, kMaxShadowTextureUnits - 1);
    gl.BindTexture(m_textureTargets[unit] ? m_textureTargets[unit] : GL_TEXTURE_2D, m_textures[unit]);
}

void GLStateCache::RebindAllTextures() const {
    const RenderDevice_OGL* device = GetRenderDevice();
    // Without a device one unit is rebound; a count of 80 gives 32, a negative one none.
    const uint32_t units =
        std::min<uint32_t>(device ? static_cast<uint32_t>(std::max(device->m_maxTextureUnits, 0)) : 1,
                           kMaxShadowTextureUnits);
    for (uint32_t unit = 0; unit < units; ++unit) {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.BindTexture(m_textureTargets[unit] ? m_textureTargets[unit] : GL_TEXTURE_2D, m_textures[unit]);
    }
    // The loop leaves its last unit active; later binds would land there without this.
    gl.ActiveTexture(GL_TEXTURE0 + m_activeTextureUnit);
}

}  // namespace mrv
