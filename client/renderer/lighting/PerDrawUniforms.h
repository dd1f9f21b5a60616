// The uniforms draw jobs set per draw next to the effect blocks: the texture atlas with its
// material-settings texture, the skinning arrays, the alpha-test threshold and the tint.
#pragma once

#include <cstdint>

#include "client/renderer/lighting/AnimatorState.h"
#include "core/math/Vector.h"

namespace mrv {

class DeferredRenderContext_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
class TextureAtlas;
struct RenderItem;

// What a draw reads of a texture atlas: its "TextureAtlas" and "MaterialSettings" textures (null
// while the atlas has no texture data) and the values of its grid and layout.
struct TextureAtlasView {
    const Texture_OGL* colourTexture = nullptr;
    const Texture_OGL* settingsTexture = nullptr;
    uint32_t cellsPerRow = 0;      // the grid's dimension
    uint32_t cellSize = 0;         // texels, from the layout
    uint32_t textureSize = 0;      // the grid's virtual atlas side, a power of two
    int32_t levelLimits[2] = {};   // the layout's mip-level limits for grid modes 0 and 1
    int32_t gridMode = 0;

    // The atlas as it is now: no textures while its GPU side does not exist.
    static TextureAtlasView Of(TextureAtlas& atlas);
};

struct TextureAtlasBinding {
    // Nothing for slot -1 or an atlas without data; else both textures and "uAtlasMeta".
    static void Apply(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program,
                      const TextureAtlasView& atlas, int32_t atlasSlot, int32_t settingsSlot);
};

struct SkinningUniforms {
    // The programs' array sizes: counts past them are not sent.
    static constexpr uint32_t kMaxBoneVectors = 168;  // 56 bones
    static constexpr uint32_t kMaxLabelDeltaVectors = 32;
    static constexpr uint32_t kMaxBillboardLabelVectors = 20;

    // Bones every call; label arrays only when they changed. Without an Animator the shared
    // default arrays go with the pose's own counts.
    static void Apply(const PoseBuffers& pose, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program);
};

struct AlphaTestUniform {
    // "uAlphaTestThreshold" = (threshold + 0.5) / 255; -1 passes every alpha.
    static void Apply(ShaderProgram_OGL& program, int32_t threshold);
    static float Value(int32_t threshold);
};

struct TintUniforms {
    // "uTint" alone.
    static void Apply(ShaderProgram_OGL& program, const Vector4& tint);
    // "uTint" and "uHighlightScale".
    static void Apply(ShaderProgram_OGL& program, const Vector4& tint, float highlightScale);
};
using TintUniform = TintUniforms;

}  // namespace mrv
