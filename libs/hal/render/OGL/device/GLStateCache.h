// The shadow of the GL state of one context; setters compare with it and skip calls whose
// value is already current.
#pragma once

#include <cstdint>
#include <vector>

#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

class RenderTarget_OGL;

inline constexpr uint32_t kMaxShadowTextureUnits = 32;

struct GLStateCache {
    const RenderTarget_OGL* m_renderTarget = nullptr;
    uint32_t m_framebuffer = 0;
    uint32_t m_program = 0;
    uint32_t m_vertexBuffers[8] = {};
    uint32_t m_indexBuffer = 0;
    std::vector<uint32_t> m_uniformBuffers;
    DepthStencilDesc m_depthStencil;
    RasterizerDesc m_rasterizer;
    BlendDesc m_blend;
    uint32_t m_activeTextureUnit = 0;
    uint32_t m_textures[kMaxShadowTextureUnits] = {};
    uint32_t m_textureTargets[kMaxShadowTextureUnits] = {};
    uint32_t m_imageTextures[kMaxShadowTextureUnits] = {};
    int32_t m_viewportX = 0, m_viewportY = 0, m_viewportWidth = 0, m_viewportHeight = 0;
    float m_viewportNear = 0.0f, m_viewportFar = 1.0f;
    bool m_scissorEnabled = false;
    int32_t m_scissorX = 0, m_scissorY = 0, m_scissorWidth = 0, m_scissorHeight = 0;
    uint32_t m_vertexArray = 0;
    uint32_t m_attributeCount = 0;

    GLStateCache() { Reset(true); }

    // Makes the shadow describe a fresh context (full) or the per-frame base state; no GL call.
    void Reset(bool full);
    // GL again as the shadow says: the active unit's texture, or every unit's (below the
    // device's unit count, at most 32) with the recorded active unit restored.
    void RebindActiveTexture() const;
    void RebindAllTextures() const;
};

}  // namespace mrv
