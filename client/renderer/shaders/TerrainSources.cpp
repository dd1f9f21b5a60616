/*
 * Assembles the GLSL text of the ground programs by appending fixed strings, shared snippets and
 * stored texts to the caller's string. The stage start goes first, then an effect mask made from
 * the two requested words decides which declarations follow, and the stored main text closes the
 * stage, since GLSL needs names declared before use. The empty depth-only stage is the exception
 * and brings its own main. The two stages of a program are tied together by testing the same keys
 * for their varyings, so an output and its input appear together.
 */
#include "client/renderer/shaders/TerrainSources.h"

#include <sstream>

#include "client/renderer/shaders/ModelVertexSources.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"

namespace mrv {

namespace {

constexpr int32_t kTerrainFragmentText = 94;           // "Terrain.fs"
constexpr int32_t kTerrainVertexText = 95;             // "Terrain.vs"
constexpr int32_t kTerrainNormalFragmentText = 96;     // "TerrainNormal.fs"
constexpr int32_t kTerrainNormalVertexText = 97;       // "TerrainNormal.vs"
constexpr int32_t kTerrainNormalKM7FragmentText = 98;  // "TerrainNormalKM7.fs"
constexpr int32_t kTerrainKM7FragmentText = 99;        // "TerrainKM7.fs"
constexpr int32_t kBrdfText = 110;                     // "lighting/brdf/BRDF.inc"

// Bit positions in the 128-bit effect mask, not mask values: a key below 64 lies in the first
// requested word and the others in the second, so kClipPlane (78) is bit 14 of the second word.
constexpr uint32_t kDebugNormals = 2, kDebugTexelDensity = 15, kIrradiance = 20, kDeferredShadows = 27,
                   kSunDirect = 28, kSunShadows = 29, kCaustics = 42, kScattering = 46, kViewportMap = 50,
                   kFogDistance = 53, kKM7 = 55, kPointLighting = 25, kPointLightShadows = 35, kNormalMap = 57, kTextureAtlas = 59, kHdrScale = 60,
                   kClipPlane = 78, kDepthOnly = 82, kSSAO = 97, kStippleFade = 102, kDebugTerrainSpecular = 105;

constexpr const char* kGroundAttributes =
    "attribute vec3 aVertexPosition;\n"
    "attribute vec4 aVertexNormal_FogProportion;\n"
    "attribute vec4 aMaterialSettingsSlotXY_MaterialSettingsSlotXY2;\n"
    "attribute vec2 aMaterialSettingsSlotXY3;\n"
    "attribute vec4 aTextureScale;\n"
    "attribute vec4 aVertexColour;\n"
    "attribute vec4 aTextureWeight;\n"
    "attribute vec4 aMaterialProperties;\n";

// The vertex stages declare uAtlasMeta themselves. A uniform shared by two linked stages has to
// agree in type, and in GLSL ES in precision, so a change here must be made there too.
constexpr const char* kAtlasFragmentUniforms =
    "uniform highp float uGridSize;\nuniform mediump vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\n"
    "uniform sampler2D uTextureAtlasSettings;\n";


// The three per-layer varyings of the atlas, as outputs or inputs.
std::string SlotVaryings(const char* direction) {
    const std::string d = direction;
    // With "out" the first line becomes "flat out highp vec4 vMaterialSettingsSlots1D;". Slots and
    // scales are flat, so they reach the fragment unblended, while the weight is interpolated
    // across the triangle. Building both directions here keeps the qualifiers of the two stages
    // alike.
    return "flat " + d + " highp vec4 vMaterialSettingsSlots1D;\nflat " + d + " highp vec4 vTextureScale;\n" + d +
           " vec4 vTextureWeight;\n";
}

std::string RepeatAtlasLookup() {
    std::ostringstream atlas;
    ShaderSnippets::WriteTextureAtlasLookup(atlas, AtlasLookupMode::Repeat);
    return atlas.str();
}

// Program 6's stage start; the mask the writer reads.
EffectMask StartLitStage(const ShaderSource& source, std::string& out, uint32_t stageKind,
                         const uint64_t requestedEffects[2]) {
    source.WriteStageStart(out, stageKind, requestedEffects);
    return EffectMask::Of(requestedEffects[0], requestedEffects[1]);
}

template <typename Writer>
std::string Written(Writer write) {
    // Adapts snippets that print to a stream to the writers' string appends.
    std::ostringstream o;
    write(o);
    return o.str();
}

}  // namespace

bool TerrainVertexSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    const EffectMask mask = StartLitStage(*this, out, stageKind, requestedEffects);
    auto key = [&](uint32_t bit) { return mask.Test(bit); };
    // Both keys are needed: with 46 alone the scattering functions are left out here and in the
    // fragment stage, which forms the same flag.
    const bool scattering = key(kSunDirect) && key(kScattering);
    out += kGroundAttributes;
    out += "uniform mat4 uModelMatrix;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    // Irradiance brings this pair without scattering as well: {20} writes the sunlight block and
    // scattering uniforms but not the scattering functions, and {28} alone writes none of them.
    if (scattering || key(kIrradiance)) {
        out += ShaderSnippets::SunlightBlock();
        out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
    }
    if (key(kIrradiance)) out += ShaderSnippets::IrradianceDeclarations();
    if (key(kTextureAtlas)) out += "uniform mediump vec4 uAtlasMeta;\n";
    out += "uniform float uFade;\nout highp vec4 vWorldPos_ViewSpaceDepth;\nout vec4 vVertexAlbedo;\n";
    // The fragment stage repeats this test and the ambient one below; if they drift apart, it can
    // read an input that no output feeds, and the program fails to link.
    if (key(kSunDirect) || key(kNormalMap) || key(kDebugNormals)) out += "out vec3 vWorldNormal;\n";
    if (key(kIrradiance) && !key(kNormalMap)) out += "out vec3 vAmbientColour;\n";
    if (key(kTextureAtlas)) out += SlotVaryings("out");
    out += "flat out vec4 vMaterialProperties;\n";
    if (scattering || key(kFogDistance)) out += ShaderSourceStore::GetSource(kLightScatteringVSVaryingsText);
    if (scattering) out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
    if (key(kIrradiance)) out += ShaderSnippets::EvaluateSHLightingFunction();
    out += ShaderSourceStore::GetSource(kTerrainVertexText);
    return true;
}

bool TerrainFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                        const uint64_t requestedEffects[2]) const {
    const EffectMask mask = StartLitStage(*this, out, stageKind, requestedEffects);
    auto key = [&](uint32_t bit) { return mask.Test(bit); };
    const bool scattering = key(kSunDirect) && key(kScattering);
    // Key 29 turns sun shadows on and 27 picks the deferred buffer: {29} is forward, {27, 29} is
    // deferred, and {27} by itself declares no sun shadows.
    const bool forwardShadows = key(kSunShadows) && !key(kDeferredShadows);
    out += ShaderSnippets::ViewTransformsBlock();
    if (key(kStippleFade)) out += "#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
    // Wider than the vertex stage's test: {28} brings the sunlight block and scattering uniforms
    // here, though the vertex stage gets neither.
    if (key(kSunDirect) || key(kIrradiance)) {
        out += ShaderSnippets::SunlightBlock();
        out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
        out += ShaderSourceStore::GetSource(kBrdfText);
    }
    if (key(kIrradiance)) out += ShaderSnippets::IrradianceDeclarations();
    if (key(kSunShadows)) {
        if (key(kDeferredShadows)) {
            out += "uniform sampler2D uShadowBuffer;\n";
        } else {
            out += "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\n"
                   "UNIFORM_BUFFER_END\n";
        }
        // The deferred lookup reads the mapping parameters too.
        out += ShaderSnippets::WriteSunlightShadows();
    }
    if (key(kTextureAtlas)) out += kAtlasFragmentUniforms;
    if (key(kViewportMap)) {
        out += "uniform highp float uTextureAnimationTime;\nuniform sampler2D uViewportMap;\n"
               "uniform vec2 uViewportMapTextureSize;\n";
    }
    if (key(kSSAO)) out += ShaderSnippets::SSAOMapUniform();
    // Point-light text comes in pieces: shadow constants and light data here, then the shadow
    // mapping and the light indices after the varyings. The two keys are tested separately, so
    // {25} gives lights without shadow text.
    if (key(kPointLightShadows)) out += Written(ShaderSnippets::WritePointLightShadowConstants);
    if (key(kPointLighting)) out += Written(ShaderSnippets::WritePointLightData);
    if (key(kClipPlane)) out += ShaderSourceStore::GetSource(kClipPlaneUniformsText);
    // With the atlas the lookup library declares it.
    if (key(kDebugTexelDensity) && !key(kTextureAtlas)) out += "uniform vec4 uDebugTexelDensity;\n";
    if (key(kDebugTerrainSpecular)) out += "uniform vec4 uDebugTerrainSpecular;\n";
    if (key(kCaustics)) {
        out += "uniform sampler2D uCausticsMap;\nuniform highp float uCausticsPlaneHeight;\n"
               "uniform highp mat4 uCausticsViewProjMatrix;\nuniform vec2 uCausticsOverWaterFade;\n";
    }
    out += "in highp vec4 vWorldPos_ViewSpaceDepth;\nin vec4 vVertexAlbedo;\n";
    if (key(kNormalMap) || key(kSunDirect) || key(kDebugNormals)) out += "in vec3 vWorldNormal;\n";
    if (key(kIrradiance) && !key(kNormalMap)) out += "in vec3 vAmbientColour;\n";
    if (key(kTextureAtlas)) out += SlotVaryings("in");
    out += "flat in vec4 vMaterialProperties;\n";
    if (scattering || key(kFogDistance)) out += ShaderSourceStore::GetSource(kLightScatteringFSVaryingsText);
    if (key(kTextureAtlas)) out += RepeatAtlasLookup();
    if (forwardShadows) out += ShaderSnippets::WriteMaxAtlasCascades();
    if (key(kPointLightShadows)) out += Written(ShaderSnippets::WritePointLightShadowMapping);
    // The vertex stage's function text is reused here. Its uniforms are already present, because
    // scattering implies key 28 and that key opened the sunlight branch above.
    if (scattering) out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
    if (scattering || key(kFogDistance)) out += ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText);
    if (key(kPointLighting)) out += Written(ShaderSnippets::WritePointLightIndices);
    if (key(kHdrScale)) out += ShaderSnippets::HDRScaleFunction();
    if (key(kIrradiance)) out += ShaderSnippets::EvaluateSHLightingFunction();
    const bool km7 = key(kKM7);
    // The settings text depends on the atlas key but the main text does not: {55} writes the KM7
    // main text without settings, {55, 59} the KM7 settings and main text, and {59} the plain
    // pair.
    if (key(kTextureAtlas)) out += ShaderSourceStore::GetSource(km7 ? kTextureSettingsKM7Text : kTextureSettingsText);
    out += ShaderSourceStore::GetSource(km7 ? kTerrainKM7FragmentText : kTerrainFragmentText);
    return true;
}

bool TerrainNormalVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                            const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const EffectMask mask = EffectMask::Of(requestedEffects[0], requestedEffects[1]);
    // Both keys are needed before the slot varyings are passed on; {57} or {59} alone leaves just
    // vWorldPosition and vNormal. The fragment stage must form the same flag, or its flat inputs
    // lose their outputs.
    const bool atlasNormals = mask.Test(kNormalMap) && mask.Test(kTextureAtlas);
    out += kGroundAttributes;
    out += "uniform mat4 uModelMatrix;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    if (atlasNormals) out += "uniform mediump vec4 uAtlasMeta;\n";
    out += "out highp vec3 vWorldPosition;\nout vec3 vNormal;\n";
    if (atlasNormals) out += SlotVaryings("out");
    out += ShaderSourceStore::GetSource(kTerrainNormalVertexText);
    return true;
}

bool TerrainNormalFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                              const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const EffectMask mask = EffectMask::Of(requestedEffects[0], requestedEffects[1]);
    auto key = [&](uint32_t bit) { return mask.Test(bit); };
    // With no colour to produce, an empty main is enough: depth comes from the rasterised
    // position, and the vertex stage's outputs may go unread. {82, 102} does not stop here, since
    // the stipple define can take effect only in the full text below.
    if (key(kDepthOnly) && !key(kStippleFade)) {
        out += "\nvoid main()\n{\n}\n";
        return true;
    }
    const bool atlasNormals = key(kNormalMap) && key(kTextureAtlas);
    out += ShaderSnippets::ViewTransformsBlock();
    if (key(kStippleFade)) out += "#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
    if (atlasNormals) out += kAtlasFragmentUniforms;
    out += "in highp vec3 vWorldPosition;\nin vec3 vNormal;\n";
    if (atlasNormals) {
        out += SlotVaryings("in");
        out += RepeatAtlasLookup();
    }
    const bool km7 = key(kKM7);
    if (atlasNormals) out += ShaderSourceStore::GetSource(km7 ? kTextureSettingsKM7Text : kTextureSettingsText);
    out += ShaderSourceStore::GetSource(km7 ? kTerrainNormalKM7FragmentText : kTerrainNormalFragmentText);
    return true;
}

}  // namespace mrv
