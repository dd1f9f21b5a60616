/*
 * Builds the GLSL text of the billboard, particle and particle-shadow stages by appending strings
 * to out. A stage begins with the shared prologue, adds its inputs, uniforms, outputs and helper
 * functions, and ends with main, because GLSL requires a name to be declared before it is used.
 * Effect keys decide which blocks go in, and a vertex stage and its fragment stage must reach
 * matching decisions, since one's outputs are the other's inputs. Larger pieces come from
 * ShaderSourceStore and ShaderSnippets; short declarations are written inline.
 */
#include "client/renderer/shaders/BillboardParticleSources.h"

#include <sstream>

#include "client/renderer/shaders/ModelVertexSources.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Indices for ShaderSourceStore::GetSource. The number alone picks the text, so a change in the
// store's numbering must be carried over here.
constexpr int32_t kBillboardFragmentText = 29;     // "ModelBillboard.fs"
constexpr int32_t kBillboardVertexText = 30;       // "ModelBillboard.vs"
constexpr int32_t kBillboardLayeredText = 31;      // "ModelBillboardKM7.fs"
constexpr int32_t kPackUtilsText = 41;             // "PackUtils.inc"
constexpr int32_t kParticleFragmentText = 42;      // "Particle.fs"
constexpr int32_t kParticleVertexText = 43;        // "Particle.vs"
constexpr int32_t kParticleLayeredText = 45;       // "ParticleKM7.fs"
constexpr int32_t kParticleShadowVertexText = 46;  // "ParticleShadow.vs"

// Effect bit numbers, tested through Keys. Some are above 63 and do not fit one 64-bit word, which
// is why a request arrives as two words that are merged into one mask first.
constexpr uint32_t kSunDirect = 28, kSunShadows = 29, kScattering = 46, kVolumetric = 48, kViewportMap = 50,
                   kFogDistance = 53, kLayered = 55, kHdrScale = 60, kAnimationVertex = 67, kAnimationBillboard = 68,
                   kClipPlane = 78, kSoftParticles = 92, kRefraction = 95;

constexpr const char* kAtlasUniforms =
    "uniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n";

struct Keys {
    EffectMask mask;
    bool operator[](uint32_t bit) const { return mask.Test(bit); }
};

// The keys the stage's defines carry: a requested key the source does not declare changes
// neither its defines nor its declarations.
Keys StageKeys(const ShaderSource& source, const uint64_t requested[2]) {
    // Base effects are not switched on by themselves; they merely widen what may be asked for.
    // With base {28}, optional {46} and a request of {46, 53}, the union is {28, 46} and the
    // result is {46}: 28 was not requested and 53 is not declared.
    return {(source.BaseEffects() | source.OptionalEffects()) & EffectMask::Of(requested[0], requested[1])};
}

// The scattering varyings travel with sun scattering or distance fog.
bool ScatteringVaryings(const Keys& key) { return (key[kSunDirect] && key[kScattering]) || key[kFogDistance]; }

// The snippet writer wants a stream, so its text is built in a temporary one and then appended.
// The define has to come first, because the preprocessor works from top to bottom and the lookup
// code must already see it.
void WriteAtlasLookup(std::string& out, AtlasLookupMode mode) {
    std::ostringstream atlas;
    // The main texts pass the wrap code themselves; no vertex stage writes the wrap input.
    if (mode == AtlasLookupMode::Dynamic) atlas << "#define NO_SAMPLER_WRAP\n";
    ShaderSnippets::WriteTextureAtlasLookup(atlas, mode);
    out += atlas.str();
}

// Both particle vertex stages call this, so the lit pass and the shadow pass read the same vertex
// layout.
void WriteParticleAttributes(std::string& out) {
    out += "attribute vec3 aVertexPosition;\nattribute vec2 aParticleSize;\nattribute vec4 aVertexColour;\n"
           "attribute vec4 aMaterialSettingsSlotXY_Rotation;\nattribute vec2 aParticleUV;\n";
}

// A null device counts as having no depth textures, which sends the shadow fragment down its
// packed-colour path.
bool DeviceHasDepthTextures() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_hasDepthTextures;
}

}  // namespace

bool ModelBillboardVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                             const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = StageKeys(*this, requestedEffects);
    // Scattering needs direct sun as well; bit 46 without bit 28 adds none of the scattering
    // uniforms or functions here.
    const bool scattering = key[kSunDirect] && key[kScattering];
    out += "attribute vec4 aVertexPositionDepthOffset;\nattribute vec4 aVertexColour;\nattribute vec2 aBillboardSize;\n"
           "attribute vec4 aMaterialSettingsSlotXY_UV;\nattribute vec3 aBone_Label_BillboardLabel;\n";
    out += "uniform mat4 uModelMatrix;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    out += "uniform float uFade;\n";
    if (key[kAnimationVertex]) {
        out += "uniform vec4 uBoneTransforms[" + std::to_string(kModelBoneTransformCount) + "];\n";
    }
    if (key[kAnimationBillboard]) {
        out += "uniform vec4 uLabelDeltas[" + std::to_string(kModelLabelDeltaCount) + "];\n";
        out += "uniform vec4 uBillboardLabelTransforms[" + std::to_string(kBillboardLabelTransformCount) + "];\n";
    }
    if (scattering) {
        out += ShaderSnippets::SunlightBlock();
        out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
    }
    if (key[kFogDistance]) out += ShaderSourceStore::GetSource(kDistanceFogUniformsText);
    out += "out vec4 vVertexAlbedo;\nout vec2 vTextureUV;\nflat out vec2 vMaterialSettingsSlotXY;\n";
    // This test is wider than the local scattering flag: with fog alone the varyings are still
    // declared, since fog shares them, while the sun scattering functions are left out.
    if (ScatteringVaryings(key)) out += ShaderSourceStore::GetSource(kLightScatteringVSVaryingsText);
    if (scattering) out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
    if (key[kFogDistance]) out += ShaderSourceStore::GetSource(kDistanceFogFunctionsText);
    out += ShaderSourceStore::GetSource(kBillboardVertexText);
    return true;
}

// Inputs repeat the vertex stage's outputs by name, type and flat qualifier. Each stage filters
// the request by its own declared effects, so bits 28, 46 and 53 must be declared alike in both;
// otherwise this stage could ask for scattering varyings that the vertex stage did not write.
bool ModelBillboardFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                               const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = StageKeys(*this, requestedEffects);
    out += "in vec4 vVertexAlbedo;\nin vec2 vTextureUV;\nflat in vec2 vMaterialSettingsSlotXY;\n";
    if (ScatteringVaryings(key)) out += ShaderSourceStore::GetSource(kLightScatteringFSVaryingsText);
    out += kAtlasUniforms;
    out += "uniform float uAlphaTestThreshold;\n";
    WriteAtlasLookup(out, AtlasLookupMode::Dynamic);
    if (ScatteringVaryings(key)) out += ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText);
    if (key[kHdrScale]) out += ShaderSnippets::HDRScaleFunction();
    // The settings decoder and the main text are chosen as a pair, and the decoder goes first so
    // that its functions are known to main.
    if (key[kLayered]) {
        out += ShaderSourceStore::GetSource(kTextureSettingsKM7Text);
        out += ShaderSourceStore::GetSource(kBillboardLayeredText);
    } else {
        out += ShaderSourceStore::GetSource(kTextureSettingsText);
        out += ShaderSourceStore::GetSource(kBillboardFragmentText);
    }
    return true;
}

bool ParticleVertexSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = StageKeys(*this, requestedEffects);
    WriteParticleAttributes(out);
    out += ShaderSnippets::ViewTransformsBlock();
    if (key[kSunDirect]) out += ShaderSnippets::SunlightBlock();
    // Unlike in the billboard stage, bit 46 alone is enough here. The fragment stage wants 28 and
    // 46 together, or 53, so this stage may write varyings that go unread; GLSL allows that, while
    // an input that is read without a matching output does not link.
    if (key[kScattering]) out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
    if (key[kFogDistance]) out += ShaderSourceStore::GetSource(kDistanceFogUniformsText);
    out += "out highp vec4 vWorldPosition;\nflat out vec4 vVertexAlbedo;\nflat out vec2 vMaterialSettingsSlotXY;\n"
           "out vec2 vTextureUV;\n";
    if (key[kSoftParticles]) out += "out float vViewSpaceDepth;\n";
    if (key[kScattering] || key[kFogDistance]) out += ShaderSourceStore::GetSource(kLightScatteringVSVaryingsText);
    if (key[kScattering]) out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
    if (key[kFogDistance]) out += ShaderSourceStore::GetSource(kDistanceFogFunctionsText);
    out += ShaderSourceStore::GetSource(kParticleVertexText);
    return true;
}

bool ParticleFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                         const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = StageKeys(*this, requestedEffects);
    // The volumetric march lights its fog with the sun's colours.
    const bool volumetric = key[kSunShadows] && key[kVolumetric];
    out += "in highp vec4 vWorldPosition;\nflat in vec4 vVertexAlbedo;\nflat in vec2 vMaterialSettingsSlotXY;\n"
           "in vec2 vTextureUV;\n";
    if (key[kSoftParticles]) out += "in float vViewSpaceDepth;\n";
    if (ScatteringVaryings(key)) out += ShaderSourceStore::GetSource(kLightScatteringFSVaryingsText);
    out += ShaderSnippets::ViewTransformsBlock();
    out += kAtlasUniforms;
    if (key[kSunShadows]) {
        out += "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform mat4 uSunlightViewMatrix;\nUNIFORM_BUFFER_END\n";
        out += ShaderSnippets::WriteSunlightShadows();
    }
    if (key[kViewportMap]) {
        out += "uniform highp float uTextureAnimationTime;\nuniform sampler2D uViewportMap;\n"
               "uniform vec2 uViewportMapTextureSize;\n";
    }
    if (key[kClipPlane]) out += ShaderSourceStore::GetSource(kClipPlaneUniformsText);
    // Refraction uniforms go in only together with soft particles; bit 95 alone adds no
    // declarations in this function.
    if (key[kRefraction] && key[kSoftParticles]) out += ShaderSourceStore::GetSource(kRefractionUniformsText);
    if (key[kSoftParticles]) out += "uniform float uParticleInvSoftScale;\n";
    // One combined test keeps the block from being declared twice when both reasons hold. With
    // bits 29 and 48 but not 28 it is still needed, for the volumetric march.
    if (key[kSunDirect] || volumetric) out += ShaderSnippets::SunlightBlock();
    WriteAtlasLookup(out, AtlasLookupMode::Clamp);
    if (ScatteringVaryings(key)) out += ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText);
    if (key[kHdrScale]) out += ShaderSnippets::HDRScaleFunction();
    if (key[kSunShadows]) out += ShaderSnippets::WriteMaxAtlasCascades();
    if (key[kLayered]) {
        out += ShaderSourceStore::GetSource(kTextureSettingsKM7Text);
        out += ShaderSourceStore::GetSource(kParticleLayeredText);
    } else {
        out += ShaderSourceStore::GetSource(kTextureSettingsText);
        out += ShaderSourceStore::GetSource(kParticleFragmentText);
    }
    return true;
}

// No key is tested here: attributes and outputs are fixed, and they match the fixed inputs of the
// shadow fragment stage.
bool ParticleShadowVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                             const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    WriteParticleAttributes(out);
    out += ShaderSnippets::ViewTransformsBlock();
    out += "out vec4 vVertexAlbedo;\nout vec2 vTextureUV;\nflat out vec2 vMaterialSettingsSlotXY;\n";
    out += ShaderSourceStore::GetSource(kParticleShadowVertexText);
    return true;
}

bool ParticleShadowFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                               const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const Keys key = StageKeys(*this, requestedEffects);
    out += "in vec4 vVertexAlbedo;\nin vec2 vTextureUV;\nflat in vec2 vMaterialSettingsSlotXY;\n";
    out += kAtlasUniforms;
    // The settings text comes before the lookup library: it decodes without texel offsets.
    out += ShaderSourceStore::GetSource(key[kLayered] ? kTextureSettingsKM7Text : kTextureSettingsText);
    WriteAtlasLookup(out, AtlasLookupMode::Clamp);
    // With depth textures, main writes a red value that falls as opacity rises: vertex alpha 0.5
    // times texel alpha 0.5 gives 0.25, so 0.75 is written, and full opacity gives 0. Below 0.001
    // the fragment is discarded and leaves the target untouched.
    if (DeviceHasDepthTextures()) {
        out += "void main()\n{\n"
               "    TextureSettings settings;\n"
               "    getTextureSettings(vMaterialSettingsSlotXY, settings);\n"
               "    vec4 texel;\n    vec4 unused1;\n    vec4 unused2;\n"
               "    getTexel_inner(1.0, vTextureUV, settings.textureMeta1, vec3(1.0), vec3(1.0), uAtlasMeta, 0.0, "
               "uTextureAtlas, texel, unused1, unused2);\n"
               "    vec4 c = vVertexAlbedo * texel;\n"
               "    if (c.a < 0.001) {\n        discard;\n    }\n"
               "    gl_FragColor.r = 1.0 - c.a;\n"
               "}\n";
    } else {
        // Without depth textures, the window depth is spread over the four colour channels. The
        // text added here has to precede main, which calls PackFloatToRGBA.
        out += ShaderSourceStore::GetSource(kPackUtilsText);
        out += "void main()\n{\n    gl_FragColor = PackFloatToRGBA(gl_FragCoord.z);\n}\n";
    }
    return true;
}

}  // namespace mrv
