// State value comparisons and the standard state set.
#include "hal/render/OGL/device/RenderStates.h"

#include <GL/glew.h>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {
// Compares render state descriptions field by field and builds the standard set of sampler,
// depth-stencil, rasterizer and blend states. One set is current at a time: its constructor puts
// itself in this pointer and deletes the set before it, and its destructor clears the pointer if
// it is still the current one. The constructor fills the states through small helpers that leave
// unnamed fields at their defaults, then derives the anisotropic samplers from the plain ones
// through SetMaxAnisotropy. GetDefaultRenderStatesOrCreate makes the set on first use, while
// GetDefaultRenderStates may return null.
DefaultRenderStates* g_defaultStates = nullptr;
}

// Floats are compared exactly, so an LOD bias of 0.1f and one that differs in the last bit are
// different states. A field added to the sampler needs a line here, or states that differ in it
// would compare equal.
bool SamplerState::operator==(const SamplerState& o) const {
    return m_filter == o.m_filter && m_wrapS == o.m_wrapS && m_wrapT == o.m_wrapT && m_wrapR == o.m_wrapR &&
           m_lodBias == o.m_lodBias && m_anisotropy == o.m_anisotropy && m_compareFunc == o.m_compareFunc &&
           m_borderColour[0] == o.m_borderColour[0] && m_borderColour[1] == o.m_borderColour[1] &&
           m_borderColour[2] == o.m_borderColour[2] && m_borderColour[3] == o.m_borderColour[3] &&
           m_minLod == o.m_minLod && m_maxLod == o.m_maxLod;
}

// The result depends on the device at the time of the call. With no device the filter is 0 and the
// compare function GL_NEVER, and a value made that early does not change once the probe has found
// shadow samplers.
SamplerState SamplerState::ShadowCompare() {
    SamplerState s;
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device && device->m_hasShadowSamplers) {
        s.m_filter = 16;
        s.m_compareFunc = GL_LEQUAL;
    } else {
        s.m_filter = (device && device->m_hasDepthTextures4) ? 7 : 0;
        s.m_compareFunc = GL_NEVER;
    }
    // Equal minimum and maximum LOD of 0 hold sampling to the base level.
    s.m_minLod = 0.0f;
    s.m_maxLod = 0.0f;
    return s;
}

// Fields count even while their feature is off: two descriptions with stencil disabled but
// m_stencilRef 0 and 1 are unequal.
bool DepthStencilDesc::operator==(const DepthStencilDesc& o) const {
    return m_depthTestEnable == o.m_depthTestEnable && m_depthClipEnable == o.m_depthClipEnable &&
           m_depthWriteEnable == o.m_depthWriteEnable && m_depthBoundsTestEnable == o.m_depthBoundsTestEnable &&
           m_depthBoundsMin == o.m_depthBoundsMin && m_depthBoundsMax == o.m_depthBoundsMax &&
           m_depthFunc == o.m_depthFunc && m_stencilEnable == o.m_stencilEnable &&
           m_stencilReadMask == o.m_stencilReadMask && m_stencilWriteMask == o.m_stencilWriteMask &&
           m_frontStencilFailOp == o.m_frontStencilFailOp && m_frontDepthFailOp == o.m_frontDepthFailOp &&
           m_frontPassOp == o.m_frontPassOp && m_frontStencilFunc == o.m_frontStencilFunc &&
           m_backStencilFailOp == o.m_backStencilFailOp && m_backDepthFailOp == o.m_backDepthFailOp &&
           m_backPassOp == o.m_backPassOp && m_backStencilFunc == o.m_backStencilFunc &&
           m_stencilRef == o.m_stencilRef;
}

bool RasterizerDesc::operator==(const RasterizerDesc& o) const {
    return m_polygonMode == o.m_polygonMode && m_cullFace == o.m_cullFace &&
           m_depthBiasFactor == o.m_depthBiasFactor && m_depthBiasUnits == o.m_depthBiasUnits &&
           m_lineWidth == o.m_lineWidth && m_extraFlag0 == o.m_extraFlag0 && m_extraFlag1 == o.m_extraFlag1 &&
           m_multisampleEnable == o.m_multisampleEnable && m_extraFlag2 == o.m_extraFlag2 &&
           m_rasterizerDiscard == o.m_rasterizerDiscard;
}

// The factors are compared with blending off too, so GL_ONE, GL_ZERO and GL_ONE, GL_ONE differ
// here although GL ignores both when blending is disabled.
bool BlendDesc::operator==(const BlendDesc& o) const {
    return m_alphaToCoverage == o.m_alphaToCoverage && m_extraFlag == o.m_extraFlag &&
           m_blendEnable == o.m_blendEnable && m_srcColour == o.m_srcColour && m_dstColour == o.m_dstColour &&
           m_colourOp == o.m_colourOp && m_srcAlpha == o.m_srcAlpha && m_dstAlpha == o.m_dstAlpha &&
           m_alphaOp == o.m_alphaOp && m_writeMask == o.m_writeMask;
}

// Before the description changes, a tracked state enters its address in the destroyed-resource
// table of a deferring main context; without such a context NoteDestroyed does nothing. The
// header's generation and tracked flag stay as they are. Writing to m_desc directly bypasses this
// step.
RasterizerState& RasterizerState::operator=(const RasterizerDesc& d) {
    if (m_tracked) {
        NoteDestroyed();
    }
    m_desc = d;
    return *this;
}

// Index 0 and anything outside 1..3 give 0, the same value m_noCullRasterizer stores for no
// culling.
uint32_t CullModeToGL(int index) {
    switch (index) {
        case 1: return GL_FRONT;
        case 2: return GL_BACK;
        case 3: return GL_FRONT_AND_BACK;
        default: return 0;
    }
}

namespace {

SamplerState MakeSampler(uint32_t filter, uint32_t wrap) {
    SamplerState s;
    s.m_filter = filter;
    s.m_wrapS = s.m_wrapT = s.m_wrapR = wrap;
    return s;
}

// Stencil and depth-bounds fields are not touched and keep the defaults of the description.
void SetDepth(DepthStencilState& s, bool test, bool clip, bool write, uint32_t func) {
    s.m_desc.m_depthTestEnable = test;
    s.m_desc.m_depthClipEnable = clip;
    s.m_desc.m_depthWriteEnable = write;
    s.m_desc.m_depthFunc = func;
}

// The blend operations and m_extraFlag keep their defaults. In the mask 0x1 is red, 0x2 green, 0x4
// blue and 0x8 alpha, so 0x7 writes colour without alpha and 0xF writes all four.
void SetBlend(BlendState& b, bool a2c, bool blend, uint32_t sc, uint32_t dc, uint32_t sa, uint32_t da, uint8_t mask) {
    b.m_desc.m_alphaToCoverage = a2c;
    b.m_desc.m_blendEnable = blend;
    b.m_desc.m_srcColour = sc;
    b.m_desc.m_dstColour = dc;
    b.m_desc.m_srcAlpha = sa;
    b.m_desc.m_dstAlpha = da;
    b.m_desc.m_writeMask = mask;
}

}  // namespace

DefaultRenderStates::DefaultRenderStates() {
    // The pointer moves to the new set before the old one is deleted, so the old destructor sees
    // that it is no longer current and leaves it alone. Sets must come from new, and pointers into
    // the old set end here.
    DefaultRenderStates* previous = g_defaultStates;
    g_defaultStates = this;
    delete previous;

    m_defaultSampler = MakeSampler(7, GL_CLAMP_TO_EDGE);
    m_pointClampSampler = MakeSampler(0, GL_CLAMP_TO_EDGE);
    m_pointWrapSampler = MakeSampler(0, GL_REPEAT);
    m_trilinearClampSampler = MakeSampler(7, GL_CLAMP_TO_EDGE);
    m_bilinearClampSampler = MakeSampler(6, GL_CLAMP_TO_EDGE);
    m_trilinearWrapSampler = MakeSampler(7, GL_REPEAT);
    m_bilinearWrapSampler = MakeSampler(6, GL_REPEAT);
    // Has to follow the plain samplers above, because it copies four of them.
    SetMaxAnisotropy(1.0f);

    SetDepth(m_defaultDepthStencil, true, true, true, GL_LESS);
    SetDepth(m_depthClampDepthStencil, true, false, true, GL_LESS);
    SetDepth(m_depthGreaterDepthStencil, true, true, true, GL_GREATER);
    SetDepth(m_depthAlwaysDepthStencil, true, true, true, GL_ALWAYS);
    SetDepth(m_depthReadOnlyDepthStencil, true, true, false, GL_LESS);
    SetDepth(m_depthWriteOnlyDepthStencil, false, true, true, GL_LESS);
    SetDepth(m_depthDisabledDepthStencil, false, true, false, GL_LESS);
    // Differs from m_depthReadOnlyDepthStencil in the compare function alone: a fragment at depth
    // 0.5 over a stored 0.5 fails GL_LESS but passes GL_LEQUAL, as needed when the same geometry
    // is drawn again.
    SetDepth(m_depthReadOnlyLessEqualDepthStencil, true, true, false, GL_LEQUAL);

    m_wireframeRasterizer.m_desc.m_polygonMode = GL_LINE;
    m_cullBackRasterizer.m_desc.m_cullFace = GL_BACK;
    m_noCullRasterizer.m_desc.m_cullFace = 0;
    m_depthBiasRasterizer.m_desc.m_depthBiasFactor = -3.25f;
    // These four assignments replace the whole description through RasterizerState::operator=,
    // whereas the lines above change a single field of the default one.
    m_noCullNoMultisampleRasterizer = RasterizerDesc(GL_FILL, 0);
    m_cullFrontNoMultisampleRasterizer = RasterizerDesc(GL_FILL, GL_FRONT);
    m_cullBackNoMultisampleRasterizer = RasterizerDesc(GL_FILL, GL_BACK);
    m_cullAllNoMultisampleRasterizer = RasterizerDesc(GL_FILL, GL_FRONT_AND_BACK);

    SetBlend(m_opaqueBlend, false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 0xF);
    SetBlend(m_alphaToCoverageBlend, true, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 0xF);
    // With an adding blend operation, colour 0.8 at alpha 0.25 over 0.4 gives 0.2 + 0.3 = 0.5.
    // Alpha uses GL_ONE as its source factor so that coverage builds up properly: 0.25 over 1.0
    // stays 1.0, where GL_SRC_ALPHA would give 0.8125.
    SetBlend(m_alphaBlend, false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 0xF);
    SetBlend(m_alphaBlendAlphaToCoverage, true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
             GL_ONE_MINUS_SRC_ALPHA, 0xF);
    SetBlend(m_additiveBlend, false, true, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 0xF);
    SetBlend(m_alphaBlendAlt, false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 0xF);
    // The source is scaled by the target and the target's own term dropped, so 0.5 over 0.6 leaves
    // 0.3. Mask 0x1 limits the write to red.
    SetBlend(m_multiplyRedBlend, false, true, GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO, 0x1);
    // Expects a source already multiplied by its alpha, hence GL_ONE. The alpha factors have no
    // visible effect, as the mask keeps alpha from being written.
    SetBlend(m_premultipliedRedBlend, false, true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO, 0x1);
    SetBlend(m_noColourWriteBlend, false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 0x0);
    SetBlend(m_writeRGBBlend, false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 0x7);
    SetBlend(m_writeRedBlend, false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 0x1);
    SetBlend(m_writeGreenBlend, false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 0x2);
    SetBlend(m_writeBlueBlend, false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 0x4);
    SetBlend(m_writeAlphaBlend, false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 0x8);
}

DefaultRenderStates::~DefaultRenderStates() {
    // False when a newer set has already taken the pointer, which must then survive this
    // destructor.
    if (g_defaultStates == this) {
        g_defaultStates = nullptr;
    }
}

// Copies the plain samplers afresh on each call, so earlier edits to the anisotropic ones are lost
// and later edits to the plain ones do not reach them until the next call. The value is stored as
// given.
void DefaultRenderStates::SetMaxAnisotropy(float value) {
    m_anisoTrilinearClampSampler = m_trilinearClampSampler;
    m_anisoBilinearClampSampler = m_bilinearClampSampler;
    m_anisoTrilinearWrapSampler = m_trilinearWrapSampler;
    m_anisoBilinearWrapSampler = m_bilinearWrapSampler;
    m_anisoTrilinearClampSampler.m_anisotropy = value;
    m_anisoBilinearClampSampler.m_anisotropy = value;
    m_anisoTrilinearWrapSampler.m_anisotropy = value;
    m_anisoBilinearWrapSampler.m_anisotropy = value;
}

DefaultRenderStates* GetDefaultRenderStates() { return g_defaultStates; }

DefaultRenderStates& GetDefaultRenderStatesOrCreate() {
    if (!g_defaultStates) {
        // The result is not lost: the constructor stores the new object in g_defaultStates, which
        // keeps it until another set replaces it or it is deleted.
        new DefaultRenderStates();
    }
    return *g_defaultStates;
}

}  // namespace mrv
