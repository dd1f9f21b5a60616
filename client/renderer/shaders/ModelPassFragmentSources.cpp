/*
 * Produces the fragment stages of the model passes for highlight, normals, and shadows from the
 * sun or a point light. Each starts with the shared prologue and reads the raw request through
 * Keys, then puts declarations and helper functions ahead of main. Highlight and normals end with
 * stored texts, apart from a depth-only shortcut, while both shadow stages go through one helper
 * that writes main line by line. The sun shadow's output also depends on whether the device has
 * depth textures.
 */
#include "client/renderer/shaders/ModelPassFragmentSources.h"

#include <sstream>

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kPackUtilsText = 41;                  // "PackUtils.inc"
constexpr int32_t kHighlightFragmentText = 34;          // "ModelGeometryHighlight.fs"
constexpr int32_t kNormalFragmentText = 36;             // "ModelGeometryNormal.fs"
constexpr int32_t kNormalLayeredFragmentText = 38;      // "ModelGeometryNormalKM7.fs"

constexpr uint32_t kLayered = 55, kNormalMap = 57, kAtlas = 59, kAlpha = 62, kAnimation = 67,
                   kVertexColour = 73, kDepthOnly = 82, kRefraction = 95, kStippleFade = 102, kStippleCutout = 103;

struct Keys {
    EffectMask mask;
    bool operator[](uint32_t bit) const { return mask.Test(bit); }
};

constexpr const char* kAtlasUniforms =
    "uniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n";

// The atlas lookup in dynamic mode; the settings are decoded by the main text.
void WriteAtlasLookup(std::string& out) {
    std::ostringstream atlas;
    atlas << "#define NO_SAMPLER_WRAP\n";
    ShaderSnippets::WriteTextureAtlasLookup(atlas, AtlasLookupMode::Dynamic);
    out += atlas.str();
}

// A null device counts as having none, so sun shadows then pack depth into colour.
bool DeviceHasDepthTextures() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_hasDepthTextures;
}

// Programs 3 and 4: the alpha test of casters that need one, and the end of main.
void WriteShadowFragment(std::string& out, const Keys& key, bool pointLight) {
    if (pointLight) {
        out += "UNIFORM_BUFFER_BEGIN(PointLightShadowPass)\n"
               "   uniform highp mat4 uLightViewProjTrans;\n"
               "   uniform highp vec4 uLightPos;\n"
               "   uniform highp vec4 uLightNearFarClip;\n"
               "UNIFORM_BUFFER_END\n";
    }
    // Animation counts as having a vertex colour, so bit 67 is enough for the alpha path to
    // declare vVertexAlbedo; the vertex stage has to write it under the same condition.
    const bool vertexColour = key[kAnimation] || key[kVertexColour];
    const bool textured = key[kAtlas];
    // An alpha test needs both a reason (bit 62 or 95) and a source of alpha (vertex colour or
    // atlas). With neither source, alpha would stay 1.0, so the shorter path is taken.
    const bool alphaPath = (key[kAlpha] || key[kRefraction]) && (vertexColour || textured);
    // Packing is for the sun pass without depth textures only; the point light pass writes
    // gl_FragDepth instead.
    const bool packDepth = !pointLight && !DeviceHasDepthTextures();
    if (packDepth) out += ShaderSourceStore::GetSource(kPackUtilsText);
    if (alphaPath) {
        out += "uniform highp float uTextureAnimationTime;\n";
        if (textured) out += kAtlasUniforms;
        out += "uniform float uAlphaTestThreshold;\n";
        if (pointLight) out += "in highp vec4 vWorldPos;\n";
        if (vertexColour) out += "in mediump vec4 vVertexAlbedo;\n";
        if (textured) {
            out += "in vec2 vTextureUV;\nflat in vec2 vMaterialSettingsSlotXY;\n";
            WriteAtlasLookup(out);
            out += ShaderSourceStore::GetSource(key[kLayered] ? kTextureSettingsKM7Text : kTextureSettingsText);
        }
        out += "void main()\n{\n";
        if (vertexColour) out += "    if (vVertexAlbedo.a == 0.0) {\n        discard;\n    }\n";
        // Starts at 1.0 so that either factor may be missing. The texel alpha overwrites this
        // value, so it has to come before the vertex alpha multiplies it. Alphas of 0.5 and 0.5
        // give 0.25, and with a threshold of 0.25 the fragment is discarded, because the test is
        // <= and not <.
        out += "    float alpha = 1.0;\n";
        if (textured) {
            out += "    TextureSettings settings;\n"
                   "    getTextureSettings(vMaterialSettingsSlotXY, settings);\n"
                   "    vec4 texel;\n    vec4 unused1;\n    vec4 unused2;\n"
                   "    getTexel_inner(1.0, vTextureUV, settings.textureMeta1, vec3(1.0), vec3(1.0), uAtlasMeta, "
                   "settings.wrapping, uTextureAtlas, texel, unused1, unused2);\n"
                   "    alpha = texel.a;\n";
        }
        if (vertexColour) out += "    alpha *= vVertexAlbedo.a;\n";
        out += "    if (alpha <= uAlphaTestThreshold) {\n        discard;\n    }\n";
        // When depth is packed, the whole colour is written again further down, so this red value
        // lasts only in the other cases.
        out += "    gl_FragColor.r = 0.0;\n";
    } else {
        if (pointLight) out += "in highp vec4 vWorldPos;\n";
        // With depth textures a sun caster gets an empty main here, and its depth comes from
        // rasterisation alone.
        out += "void main()\n{\n";
    }
    if (packDepth) out += "    gl_FragColor = PackFloatToRGBA(gl_FragCoord.z);\n";
    // Stores the squared distance to the light, scaled by uLightNearFarClip.z, in place of the
    // rasterised depth. For toLight of (3, 0, 4) the dot product is 25; a scale of 0.01 makes it
    // 0.25. Whatever compares against this map must square and scale its distance in the same way.
    if (pointLight) {
        out += "    highp vec3 toLight = uLightPos.xyz - vWorldPos.xyz;\n"
               "    gl_FragDepth = dot(toLight, toLight) * uLightNearFarClip.z;\n";
    }
    out += "}\n";
}

}  // namespace

bool ModelHighlightFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                               const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key{EffectMask::Of(requestedEffects[0], requestedEffects[1])};
    out += "uniform highp float uTextureAnimationTime;\n";
    // Both stipple defines are set in every case here, unlike in the normal pass, where bit 102
    // controls them.
    out += "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
    out += ShaderSnippets::ViewTransformsBlock();
    out += "uniform float uAlphaTestThreshold;\n";
    if (key[kAtlas]) out += kAtlasUniforms;
    out += "uniform vec4 uTint;\n";
    out += "in highp vec3 vWorldPosition;\nin vec3 vNormal;\n";
    if (key[kVertexColour] && key[kAlpha]) out += "in vec4 vVertexAlbedo;\n";
    if (key[kAtlas]) out += "in vec2 vTextureUV;\n";
    out += "flat in vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
    if (key[kAtlas]) {
        WriteAtlasLookup(out);
        out += ShaderSourceStore::GetSource(key[kLayered] ? kTextureSettingsKM7Text : kTextureSettingsText);
    }
    out += ShaderSourceStore::GetSource(kHighlightFragmentText);
    return true;
}

bool ModelNormalFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                            const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key{EffectMask::Of(requestedEffects[0], requestedEffects[1])};
    // With depth-only output and nothing that could discard a fragment, an empty main is enough.
    // Bit 62 or either stipple bit forces the full text, since dropping fragments changes the
    // depth that is written.
    if (!key[kAlpha] && key[kDepthOnly] && !key[kStippleFade] && !key[kStippleCutout]) {
        out += kEmptyFragmentMain;
        return true;
    }
    out += "uniform highp float uTextureAnimationTime;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    out += "uniform float uAlphaTestThreshold;\n";
    if (key[kAtlas]) out += kAtlasUniforms;
    if (key[kStippleFade]) out += "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
    if (key[kStippleCutout]) {
        out += "uniform highp vec4 uStippleCutoutPosDepthVisibility;\n"
               "uniform highp vec4 uStippleCutoutStartRangeAndMinAlpha;\n";
    }
    out += "in highp vec3 vWorldPosition;\nin vec3 vNormal;\n";
    if (key[kNormalMap]) out += "in vec4 vTangent;\n";
    if (key[kAlpha] && key[kVertexColour]) out += "in vec4 vVertexAlbedo;\n";
    if (key[kAtlas]) out += "in vec2 vTextureUV;\n";
    out += "flat in vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
    if (key[kAtlas]) WriteAtlasLookup(out);
    // The decoder is tied to the atlas bit as well, while main follows the layered bit alone, so a
    // layered material without an atlas still gets its own main.
    if (key[kLayered]) {
        if (key[kAtlas]) out += ShaderSourceStore::GetSource(kTextureSettingsKM7Text);
        out += ShaderSourceStore::GetSource(kNormalLayeredFragmentText);
    } else {
        if (key[kAtlas]) out += ShaderSourceStore::GetSource(kTextureSettingsText);
        out += ShaderSourceStore::GetSource(kNormalFragmentText);
    }
    return true;
}

bool ModelSunShadowFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                               const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    WriteShadowFragment(out, Keys{EffectMask::Of(requestedEffects[0], requestedEffects[1])}, false);
    return true;
}

bool ModelPointShadowFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                                 const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    // Here true adds the light's uniform block and the world position input, and makes main write
    // gl_FragDepth.
    WriteShadowFragment(out, Keys{EffectMask::Of(requestedEffects[0], requestedEffects[1])}, true);
    return true;
}

}  // namespace mrv
