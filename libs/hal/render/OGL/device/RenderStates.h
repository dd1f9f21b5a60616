// Fixed-function state values (sampler, depth-stencil, rasterizer, blend) and the standard set
// of them. All GL enumerations are stored as the GL values.
#pragma once

#include <cfloat>
#include <cstdint>

#include "hal/render/OGL/device/RenderResource.h"

namespace mrv {

struct SamplerState {
    uint32_t m_filter = 7;  // index into the texture code's filter table
    uint32_t m_wrapS = 0x812F, m_wrapT = 0x812F, m_wrapR = 0x812F;
    float m_lodBias = 0.0f;
    float m_anisotropy = 1.0f;
    uint32_t m_compareFunc = 0x0200;
    float m_borderColour[4] = {0, 0, 0, 0};
    float m_minLod = -FLT_MAX, m_maxLod = FLT_MAX;

    bool operator==(const SamplerState& o) const;
    bool operator!=(const SamplerState& o) const { return !(*this == o); }

    // The sampler for shadow-map lookups on the current device.
    static SamplerState ShadowCompare();
};

struct DepthStencilDesc {
    bool m_depthTestEnable = true;
    bool m_depthClipEnable = true;
    bool m_depthWriteEnable = true;
    bool m_depthBoundsTestEnable = false;
    float m_depthBoundsMin = 0.0f, m_depthBoundsMax = 1.0f;
    uint32_t m_depthFunc = 0x0201;
    bool m_stencilEnable = false;
    uint8_t m_stencilReadMask = 0xFF;
    uint8_t m_stencilWriteMask = 0xFF;
    uint32_t m_frontStencilFailOp = 0x1E00, m_frontDepthFailOp = 0x1E00, m_frontPassOp = 0x1E00;
    uint32_t m_frontStencilFunc = 0x0207;
    uint32_t m_backStencilFailOp = 0x1E00, m_backDepthFailOp = 0x1E00, m_backPassOp = 0x1E00;
    uint32_t m_backStencilFunc = 0x0207;
    // The stencil reference both faces compare with.
    int32_t m_stencilRef = 0;

    bool operator==(const DepthStencilDesc& o) const;
    bool operator!=(const DepthStencilDesc& o) const { return !(*this == o); }
};

struct RasterizerDesc {
    uint32_t m_polygonMode = 0x1B02;
    uint32_t m_cullFace = 0x0404;  // 0: no culling
    float m_depthBiasFactor = 0.0f, m_depthBiasUnits = 0.0f;
    float m_lineWidth = 1.0f;
    bool m_extraFlag0 = true;
    bool m_extraFlag1 = false;
    bool m_multisampleEnable = true;
    bool m_extraFlag2 = false;
    bool m_rasterizerDiscard = false;

    RasterizerDesc() = default;
    // The form without multisampling used by the 2-D batches.
    RasterizerDesc(uint32_t polygonMode, uint32_t cullFace)
        : m_polygonMode(polygonMode), m_cullFace(cullFace), m_multisampleEnable(false) {}

    bool operator==(const RasterizerDesc& o) const;
    bool operator!=(const RasterizerDesc& o) const { return !(*this == o); }
};

struct BlendDesc {
    bool m_alphaToCoverage = false;
    bool m_extraFlag = false;
    bool m_blendEnable = false;
    uint32_t m_srcColour = 1, m_dstColour = 0, m_colourOp = 0x8006;
    uint32_t m_srcAlpha = 1, m_dstAlpha = 0, m_alphaOp = 0x8006;
    uint8_t m_writeMask = 0xF;

    bool operator==(const BlendDesc& o) const;
    bool operator!=(const BlendDesc& o) const { return !(*this == o); }
};

class DepthStencilState : public RenderResource {
public:
    DepthStencilState() = default;
    explicit DepthStencilState(const DepthStencilDesc& d) : m_desc(d) {}
    bool SetValue(const DepthStencilDesc& d) {
        m_desc = d;
        return true;
    }
    DepthStencilDesc m_desc;
};

class RasterizerState : public RenderResource {
public:
    RasterizerState() = default;
    explicit RasterizerState(const RasterizerDesc& d) : m_desc(d) {}
    bool SetValue(const RasterizerDesc& d) {
        m_desc = d;
        return true;
    }
    // Whole-value assignment: recorded commands holding the old value must not see the new one.
    RasterizerState& operator=(const RasterizerDesc& d);
    RasterizerDesc m_desc;
};

class BlendState : public RenderResource {
public:
    BlendState() = default;
    explicit BlendState(const BlendDesc& d) : m_desc(d) {}
    BlendDesc m_desc;
};

uint32_t CullModeToGL(int index);

class DefaultRenderStates {
public:
    // Becomes the global instance, destroying an earlier one.
    DefaultRenderStates();
    virtual ~DefaultRenderStates();
    DefaultRenderStates(const DefaultRenderStates&) = delete;
    DefaultRenderStates& operator=(const DefaultRenderStates&) = delete;

    // Each anisotropic sampler becomes a copy of its source with this anisotropy.
    void SetMaxAnisotropy(float value);

    SamplerState m_defaultSampler, m_pointClampSampler, m_pointWrapSampler, m_trilinearClampSampler,
        m_bilinearClampSampler, m_trilinearWrapSampler, m_bilinearWrapSampler, m_anisoTrilinearClampSampler,
        m_anisoBilinearClampSampler, m_anisoTrilinearWrapSampler, m_anisoBilinearWrapSampler;

    DepthStencilState m_defaultDepthStencil, m_depthClampDepthStencil, m_depthGreaterDepthStencil,
        m_depthAlwaysDepthStencil, m_depthReadOnlyDepthStencil, m_depthWriteOnlyDepthStencil,
        m_depthDisabledDepthStencil, m_depthReadOnlyLessEqualDepthStencil;

    RasterizerState m_defaultRasterizer, m_wireframeRasterizer, m_cullBackRasterizer, m_noCullRasterizer,
        m_noCullNoMultisampleRasterizer, m_cullFrontNoMultisampleRasterizer, m_cullBackNoMultisampleRasterizer,
        m_cullAllNoMultisampleRasterizer, m_depthBiasRasterizer;

    BlendState m_opaqueBlend, m_alphaToCoverageBlend, m_alphaBlend, m_alphaBlendAlphaToCoverage, m_additiveBlend,
        m_alphaBlendAlt, m_multiplyRedBlend, m_premultipliedRedBlend, m_noColourWriteBlend, m_writeRGBBlend,
        m_writeRedBlend, m_writeGreenBlend, m_writeBlueBlend, m_writeAlphaBlend;
};

// Null until the first DefaultRenderStates is made. GetDefaultRenderStatesOrCreate makes one.
DefaultRenderStates* GetDefaultRenderStates();
DefaultRenderStates& GetDefaultRenderStatesOrCreate();

}  // namespace mrv
