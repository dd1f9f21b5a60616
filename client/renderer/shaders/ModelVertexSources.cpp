/*
 * Builds the GLSL vertex text of the model programs by appending pieces to one string. A stage
 * starts with WriteStageStart, then takes attributes, uniforms and varyings picked by the
 * requested effect bits, and ends with a main. The lit, highlight and normal stages take that main
 * from ShaderSourceStore, while the two shadow stages have theirs put together here line by line.
 * GLSL needs a name declared before its use, so the order of the appends is part of the contract.
 * Nothing is kept between calls.
 */
#include "client/renderer/shaders/ModelVertexSources.h"

#include <atomic>

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// These numbers are passed to ShaderSourceStore::GetSource, so they have to stay in step with the
// store's numbering.
constexpr int32_t kModelGeometryVertexText = 33;           // "ModelGeometry.vs"
constexpr int32_t kModelGeometryHighlightVertexText = 35;  // "ModelGeometryHighlight.vs"
constexpr int32_t kModelGeometryNormalVertexText = 37;     // "ModelGeometryNormal.vs"
constexpr int32_t kModelGeometryVertexUtilsText = 70;      // "Shared/ModelGeometryVertexUtils.inc"

// The five stages share this list, whether or not a stage reads each attribute. Several attributes
// pack two things: the shadow main takes the position from xyz of the first and splits its w into
// bone and label.
constexpr const char* kModelAttributes =
    "attribute vec4 aVertexPosition_BoneLabel;\n"
    "attribute vec2 aTextureUV;\n"
    "attribute vec4 aVertexNormal_BatchFlags;\n"
    "attribute vec4 aVertexTangent;\n"
    "attribute vec4 aVertexColour;\n"
    "attribute vec4 aVertexColourUnwhitenedRGB_TilePositionLevel;\n"
    "attribute vec4 aMaterialSettingsSlotXY_TilePositionXZ;\n";

struct Keys {
    EffectMask mask;
    bool operator[](uint32_t bit) const { return mask.Test(bit); }
};

// Takes the requested bits as they are, without limiting them to the source's BaseEffects and
// OptionalEffects.
Keys KeysOf(const uint64_t requested[2]) { return {EffectMask::Of(requested[0], requested[1])}; }

// The array length comes from the header constant, so the text reads uBoneTransforms[168] and
// follows when the constant changes.
std::string BoneTransforms() {
    return "uniform vec4 uBoneTransforms[" + std::to_string(kModelBoneTransformCount) + "];\n";
}

// Declares 32 deltas; the shadow main indexes them with int(label), so labels have to stay within
// 0 to 31.
std::string LabelDeltas() { return "uniform vec4 uLabelDeltas[" + std::to_string(kModelLabelDeltaCount) + "];\n"; }

// Attributes, the model transform(s) and scale, the view block and, with key 67, the arrays.
void WriteCommonDeclarations(std::string& out, const Keys& key, bool worldMatrix, bool labelDeltas) {
    out += kModelAttributes;
    out += "uniform mat4 uModelMatrix;\n";
    // Only the point-light shadow stage asks for this matrix, for its vWorldPos output.
    if (worldMatrix) out += "uniform mat4 uWorldMatrix;\n";
    out += "uniform float uVertexScale;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    if (key[EFFECT_ANIMATION_VERTEX]) {
        out += BoneTransforms();
        // The highlight and normal stages pass false here, so they get the bones without the label
        // deltas.
        if (labelDeltas) out += LabelDeltas();
    }
}

// Programs 1 and 2 after their first five or six lines.
void WriteNormalPassDeclarations(std::string& out, const Keys& key, bool highlight) {
    constexpr uint32_t kNormalMap = 57, kTextureAtlas = 59, kAlphaEnabled = 62;
    if (highlight) {
        // The define has to come before the stored stage text, since the preprocessor sees it only
        // from this point on.
        out += "uniform mediump float uHighlightScale;\n#define MODEL_GEOMETRY_HIGHLIGHT_VS\n";
    }
    out += "out highp vec3 vWorldPosition;\nout vec3 vNormal;\n";
    if (!highlight && key[kNormalMap]) out += "out vec4 vTangent;\n";
    // Vertex colour is passed on only together with bit 62; with the vertex colour bit alone this
    // varying is left out.
    if (key[kAlphaEnabled] && key[EFFECT_VERTEX_COLOUR]) out += "out vec4 vVertexAlbedo;\n";
    // Texture coordinates need the atlas bit and a reader for them. With bits 57 and 59 set but
    // not 62, the normal pass gets vTextureUV and the highlight pass does not. The fragment stage
    // has to declare its inputs under matching conditions, or the program does not link.
    if (key[kTextureAtlas] && (key[kAlphaEnabled] || (!highlight && key[kNormalMap]))) {
        out += "out vec2 vTextureUV;\n";
    }
    // Marked flat so that the packed slot and flags reach the fragments without being
    // interpolated.
    out += "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
}

// Without a device this answers false, and the shadow stages then get the explicit z limits.
bool DeviceHasDepthClamp() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_hasDepthClamp;
}

// Programs 3 and 4 from step 5 on; pointLight adds the world position.
void WriteShadowStage(std::string& out, const Keys& key, bool pointLight) {
    constexpr uint32_t kTextureAtlas = 59;
    const bool animated = key[EFFECT_ANIMATION_VERTEX];
    // Animated models need this output even without vertex colours, because the label delta is
    // added to it.
    const bool albedo = animated || key[EFFECT_VERTEX_COLOUR];
    if (pointLight) out += "out highp vec4 vWorldPos;\n";
    if (albedo) out += "out vec4 vVertexAlbedo;\n";
    if (key[kTextureAtlas]) out += "out vec2 vTextureUV;\nflat out vec2 vMaterialSettingsSlotXY;\n";
    out += "#define MODEL_GEOMETRY_SHADOW_VS\n";
    // The main below calls SplitBoneLabel, GetBoneFromIndex and AssignTextureAtlasVaryings, which
    // are not written here, so this text has to precede it.
    out += ShaderSourceStore::GetSource(kModelGeometryVertexUtilsText);
    const bool depthClamp = DeviceHasDepthClamp();
    // Used by the max() near the end of the main, which is written under the same condition; the
    // two tests have to stay equal.
    if (!depthClamp) out += "const float shadowProjMatNearClip = -1.0;\n";
    out += "void main()\n{\n   vec3 p = aVertexPosition_BoneLabel.xyz;\n";
    if (animated) out += "   float bone;\n   float label;\n   SplitBoneLabel(aVertexPosition_BoneLabel.w, bone, label);\n";
    if (albedo) {
        // Without vertex colours the albedo starts as white, so a label delta of -0.25 gives 0.75
        // while one of +0.25 is clamped back to 1.0.
        out += key[EFFECT_VERTEX_COLOUR] ? "   vVertexAlbedo = aVertexColour;\n" : "   vVertexAlbedo = vec4(1.0);\n";
        if (animated) out += "   vVertexAlbedo = clamp(vVertexAlbedo + uLabelDeltas[int(label)], 0.0, 1.0);\n";
    }
    if (key[kTextureAtlas]) {
        out += "   AssignTextureAtlasVaryings(vTextureUV, vMaterialSettingsSlotXY, aTextureUV, "
               "aMaterialSettingsSlotXY_TilePositionXZ.xy);\n";
    }
    // The vertex scale is applied before the bone transform, so bone matrices act on scaled
    // positions.
    out += animated ? "   gl_Position = uModelMatrix * GetBoneFromIndex(bone) * vec4(p * uVertexScale, 1.0);\n"
                    : "   gl_Position = uModelMatrix * vec4(p * uVertexScale, 1.0);\n";
    if (pointLight) out += "   vWorldPos = uWorldMatrix * vec4(p * uVertexScale, 1.0);\n";
    // Turns a 0..1 depth into the -1..1 range of GL clip space: 0 becomes -1, 0.5 becomes 0 and 1
    // stays 1. The limits below are in the new range, so they have to follow this step.
    out += "   gl_Position.z = (gl_Position.z - 0.5) * 2.0;\n";
    if (!depthClamp) {
        // Without depth clamping, casters in front of the near plane are pulled onto it.
        out += "   gl_Position.z = max(shadowProjMatNearClip, gl_Position.z);\n";
        // The cube faces' perspective clip z (2z - 1 of a 0..w depth) lies outside -w..w for all
        // but the nearest casters; the fragment depth is the squared distance, so keeping z
        // inside the clip range changes no depth, only what the clipper keeps.
        if (pointLight) out += "   gl_Position.z = min(max(gl_Position.z, -gl_Position.w), gl_Position.w);\n";
    }
    out += "}\n";
}


}  // namespace

bool ModelGeometryVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                            const uint64_t requestedEffects[2]) const {
    const uint64_t* requested = requestedEffects;
    WriteStageStart(out, stageKind, requested);
    const Keys key = KeysOf(requested);
    const bool sun = key[EFFECT_SUNLIGHT_DIRECT_LIGHTING], scattering = key[EFFECT_LIGHT_SCATTERING];
    const bool fog = key[EFFECT_FOG_DISTANCE];
    WriteCommonDeclarations(out, key, false, true);
    // Sun with scattering is one of the conditions, so the block is declared whenever the
    // scattering functions are appended further down.
    if (key[EFFECT_SUNLIGHT_SHADOWS] || key[41] || (sun && scattering)) out += ShaderSnippets::SunlightBlock();
    if (sun && scattering) out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
    if (fog) out += ShaderSourceStore::GetSource(kDistanceFogUniformsText);
    if (key[74]) out += "uniform mediump vec4 uTint;\n";
    if (key[EFFECT_CLIP_PLANE]) out += ShaderSourceStore::GetSource(kClipPlaneUniformsText);
    out += "uniform float uFade;\nout highp vec3 vWorldPosition;\nout highp vec3 vNormal;\n";
    if (key[57]) out += "out vec4 vTangent;\n";
    // The tile position is passed on only when both bits are set; either one alone adds nothing.
    if (key[25] && key[51]) out += "out vec3 vTilePosition;\n";
    if (key[EFFECT_VERTEX_COLOUR]) out += "out mediump vec4 vVertexAlbedo;\n";
    if (key[59]) out += "out vec2 vTextureUV;\n";
    out += "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
    // The main writes the varyings under either define; without the sun they pass through.
    if (scattering || fog) out += ShaderSourceStore::GetSource(kLightScatteringVSVaryingsText);
    if (scattering && sun) out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
    if (fog) out += ShaderSourceStore::GetSource(kDistanceFogFunctionsText);
    // Comes last because the stored main relies on the uniforms, varyings and functions appended
    // before it.
    out += ShaderSourceStore::GetSource(kModelGeometryVertexText);
    return true;
}

// Asks for neither the world matrix nor the label deltas, and passes true so that the highlight
// uniform and define are added and the tangent output is left out.
bool ModelHighlightVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                             const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = KeysOf(requestedEffects);
    WriteCommonDeclarations(out, key, false, false);
    WriteNormalPassDeclarations(out, key, true);
    out += ShaderSourceStore::GetSource(kModelGeometryHighlightVertexText);
    return true;
}

// Follows the same order as the highlight stage, but can pass on the tangent when bit 57 is set.
bool ModelNormalVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                          const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = KeysOf(requestedEffects);
    WriteCommonDeclarations(out, key, false, false);
    WriteNormalPassDeclarations(out, key, false);
    out += ShaderSourceStore::GetSource(kModelGeometryNormalVertexText);
    return true;
}

// Needs label deltas, since the shadow main adds them to the albedo of animated models.
bool ModelSunShadowVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                             const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = KeysOf(requestedEffects);
    WriteCommonDeclarations(out, key, false, true);
    WriteShadowStage(out, key, false);
    return true;
}

// Sets the world matrix in the declarations and the pointLight flag in the main together; the
// vWorldPos line uses uWorldMatrix, so one without the other would not compile.
bool ModelPointShadowVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                               const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = KeysOf(requestedEffects);
    WriteCommonDeclarations(out, key, true, true);
    WriteShadowStage(out, key, true);
    return true;
}

}  // namespace mrv
