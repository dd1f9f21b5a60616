// The debug blocks: constant uniforms a debug view reads, set on a program when it has them.
#pragma once

#include "client/renderer/lighting/EffectBlock.h"

namespace mrv {

// DEBUG_EMISSIVE_SCALE: "uDebugEmissiveScale" 0.0 and "uDebugEmissiveMaskMultiplier" 1.0.
class EmissiveScaleDebugBlock final : public RendererEffectBlock {
public:
    using RendererEffectBlock::RendererEffectBlock;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
};

// DEBUG_TEXEL_DENSITY: "uDebugTexelDensity" (2.0, 0.5, 0.125, 0.25).
class TexelDensityDebugBlock final : public RendererEffectBlock {
public:
    using RendererEffectBlock::RendererEffectBlock;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
};

// DEBUG_TERRAIN_SPECULAR_MAX: "uDebugTerrainSpecular" (-1.0, -1.0, 0.0, 0.0).
class TerrainSpecularDebugBlock final : public RendererEffectBlock {
public:
    using RendererEffectBlock::RendererEffectBlock;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
};

}  // namespace mrv
