/*
 * Turns the state of one draw into uniforms and texture bindings. An atlas is first read into a
 * plain view, which is then bound to a render item; skinning arrays, the alpha threshold and the
 * tint go straight to the program. The uniform names kept here are function-local statics, made on
 * first use, while the values are sent to whichever program the call is given.
 */
#include "client/renderer/lighting/PerDrawUniforms.h"

#include <algorithm>

#include "client/renderer/lighting/PoseBuffer.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/UniformBufferBlock.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

// Texture bindings of draws carry flag 1.
constexpr uint8_t kDrawTextureFlag = 1;

// Sends `vectors` vec4 (capped by the program's array and the data's length) when the program
// has the uniform.
void SendVectors(ShaderProgram_OGL& program, const UniformName& name, uint64_t vectors, uint64_t cap,
                 uint64_t availableFloats, const float* data, uint32_t flags) {
    const int32_t location = program.GetUniformLocation(name);
    // The smallest of the three limits wins, so neither the shader's array nor the source data is
    // overrun: 60 bones ask for 180 vectors, and a cap of 168 sends 168. Four floats make a
    // vector; a partial one is dropped.
    const uint64_t count = std::min({vectors, cap, availableFloats / 4});
    if (location >= 0 && count > 0 && data != nullptr) {
        SetUniform4fv(&program, location, static_cast<uint32_t>(count), data, flags);
    }
}

}  // namespace

TextureAtlasView TextureAtlasView::Of(TextureAtlas& atlas) {
    TextureAtlasView view;
    // The textures are touched only after this check. The early return leaves both pointers null,
    // which TextureAtlasBinding::Apply tests.
    if (!atlas.TexturesExist()) return view;
    view.colourTexture = &atlas.ColourTexture();
    view.settingsTexture = &atlas.SettingsTexture();
    view.cellsPerRow = atlas.Grid().Dimension();
    view.cellSize = uint32_t(atlas.CellSize());
    view.textureSize = uint32_t(atlas.VirtualSize());
    view.levelLimits[0] = atlas.Grid().Layout().m_levelLimits[0];
    view.levelLimits[1] = atlas.Grid().Layout().m_levelLimits[1];
    view.gridMode = atlas.BorderMode();
    return view;
}

void TextureAtlasBinding::Apply(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program,
                                const TextureAtlasView& atlas, int32_t atlasSlot, int32_t settingsSlot) {
    // An empty view also has textureSize 0, so this return keeps the reciprocal below from
    // dividing by zero.
    if (atlasSlot == -1 || atlas.colourTexture == nullptr || atlas.settingsTexture == nullptr) {
        return;
    }
    static const UniformName atlasName("uTextureAtlas"), settingsName("uTextureAtlasSettings"), meta("uAtlasMeta");
    RenderStateSet& states = *item.GetStateSet();
    AddTexture(states, atlasSlot, atlas.colourTexture, program.GetUniformLocation(atlasName), nullptr,
               kDrawTextureFlag);
    AddTexture(states, settingsSlot, atlas.settingsTexture, program.GetUniformLocation(settingsName), nullptr,
               kDrawTextureFlag);
    // Mode 0 takes the first limit, other modes the second. The program gets the limit minus one:
    // a limit of 5 is sent as 4, the last level counted from 0.
    const int32_t levelLimit = atlas.levelLimits[atlas.gridMode == 0 ? 0 : 1];
    const float values[4] = {static_cast<float>(atlas.cellsPerRow), static_cast<float>(atlas.cellSize),
                             1.0f / static_cast<float>(atlas.textureSize), static_cast<float>(levelLimit - 1)};
    SetCachedVec4(program, meta, values);
}

void SkinningUniforms::Apply(const PoseBuffers& pose, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    static const UniformName bones("uBoneTransforms"), labels("uLabelDeltas"), billboards("uBillboardLabelTransforms");
    const DefaultSkinningArrays& defaults = DefaultSkinningArrays::Get();
    // The Animator decides where the data comes from, while the counts are the pose's in both
    // cases. An animated pose carries no array lengths, so its arrays must hold the counts it
    // states, up to the caps; the default arrays are cut to their own known lengths.
    const bool animated = pose.animator != nullptr;
    constexpr uint64_t kUnbounded = ~uint64_t{0};
    // A negative count becomes 0 here; cast directly it would turn into a huge unsigned number.
    const uint64_t boneVectors = pose.boneCount > 0 ? uint64_t(pose.boneCount) * 3 : 0;
    SendVectors(program, bones, boneVectors, kMaxBoneVectors,
                animated ? kUnbounded : DefaultSkinningArrays::kIdentityTransforms * kBoneTransformFloats,
                animated ? pose.boneTransforms : defaults.boneTransforms, 0);
    SendVectors(program, labels, pose.labelDeltaCount / 4, kMaxLabelDeltaVectors,
                animated ? kUnbounded : DefaultSkinningArrays::kLabelDeltaFloats,
                animated ? pose.labelDeltas : defaults.labelDeltas, UNIFORM_FLAG_CACHED);
    if (pose.billboardLabelCount != 0) {
        SendVectors(program, billboards, pose.billboardLabelCount / 4, kMaxBillboardLabelVectors,
                    animated ? kUnbounded : DefaultSkinningArrays::kBillboardFloats,
                    animated ? pose.billboardLabels : defaults.billboardLabels, UNIFORM_FLAG_CACHED);
    }
}

float AlphaTestUniform::Value(int32_t threshold) {
    // The factors are 1/255 and 0.5/255. The half step puts the limit between two 8-bit alpha
    // values: 127 gives 127.5/255 = 0.5, and -1 gives about -0.00196, below zero.
    return static_cast<float>(threshold) * 0.003921569f + 0.0019607844f;
}

void AlphaTestUniform::Apply(ShaderProgram_OGL& program, int32_t threshold) {
    static const UniformName name("uAlphaTestThreshold");
    const int32_t location = program.GetUniformLocation(name);
    if (location >= 0) {
        SetUniform1f(&program, location, Value(threshold));
    }
}

void TintUniforms::Apply(ShaderProgram_OGL& program, const Vector4& tint) {
    static const UniformName name("uTint");
    // Four floats are read from &tint.x, so Vector4 must keep its components contiguous with x
    // first.
    SetCachedVec4(program, name, &tint.x);
}

void TintUniforms::Apply(ShaderProgram_OGL& program, const Vector4& tint, float highlightScale) {
    ModelHighlight::SetUniforms(program, &tint.x, highlightScale);
}

}  // namespace mrv
