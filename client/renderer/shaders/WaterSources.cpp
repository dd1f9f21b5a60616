/*
 * Builds the two GLSL stages of the water surface by appending declarations, shared snippets and
 * finally the stored main text. Each writer emits the stage start, narrows the requested keys to
 * those its source declares, and adds text for the keys left. The fragment writer also consults
 * the render device for its sRGB flag. The stages must agree on the keys that gate varyings,
 * because each filters with its own key set.
 */
#include "client/renderer/shaders/WaterSources.h"

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kWaterFragmentText = 106;  // "Water.fs"
constexpr int32_t kWaterVertexText = 107;    // "Water.vs"

constexpr uint32_t kSunDirect = 28, kSunShadows = 29, kCausticsCompute = 43, kCausticsStencil = 44,
                   kScattering = 46, kGlobalEnvironment = 49, kFogDistance = 53, kFogDepth = 54, kClipPlane = 78,
                   kClipPlaneClamp = 79, kWaterNormalMaps = 88, kWaterDiffuseMaps = 89, kWaterFoamMap = 90,
                   kWaterExtinction = 91, kReflection = 94, kRefraction = 95;

// The keys the stage's defines carry: a requested key the source does not declare changes
// neither its defines nor its declarations.
EffectMask StageKeys(const ShaderSource& source, const uint64_t requestedEffects[2]) {
    // If a source declares 28 but not 50, a request for {28, 50} leaves {28}. Base effects do not
    // switch themselves on: one that was not requested is absent from the result.
    return (source.BaseEffects() | source.OptionalEffects()) & EffectMask::Of(requestedEffects[0], requestedEffects[1]);
}

// Image stores below GLSL 4.20 come from two extensions, which must be enabled before the
// first declaration: right after the version line.
void EnableImageStores(std::string& out) {
    // Each extension is enabled only where its macro is defined, so a compiler without it does not
    // meet an unknown #extension line.
    static const char kEnable[] =
        "#ifdef GL_ARB_shader_image_load_store\n\t#extension GL_ARB_shader_image_load_store : enable\n#endif\n"
        "#ifdef GL_ARB_shading_language_420pack\n\t#extension GL_ARB_shading_language_420pack : enable\n#endif\n";
    const size_t version = out.find("#version");
    const size_t at = version == std::string::npos ? 0 : out.find('\n', version);
    // For text starting with the line "#version 330" the newline is at index 12, so the block goes
    // in at 13 and the rest of the stage start moves behind it.
    out.insert(at == std::string::npos ? out.size() : at + 1, kEnable);
}

}  // namespace

bool WaterVertexSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const EffectMask mask = StageKeys(*this, requestedEffects);
    auto key = [&](uint32_t bit) { return mask.Test(bit); };
    const bool scattering = key(kSunDirect) && key(kScattering);
    out += "uniform mat4 uModelMatrix;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    // The vertex stage takes the sunlight block for scattering only; the fragment stage adds it
    // whatever the mask.
    if (scattering) out += ShaderSnippets::SunlightBlock();
    out += "uniform mat3 uWaterRotMatrix;\nuniform mat3 uWaterUVRotationMatrix;\n"
           "uniform vec4 uWaterFlow_FlowSpeedInv_YTranslate;\nuniform vec4 uWaterColour;\n"
           "uniform vec4 uWaterWaveHeight_WaveLengthInv_GridRes_EdgeFadeSize;\n"
           "uniform vec3 uWaterDepthFadeAlphaInv_FadeWaveHeightInv_Offset;\nuniform vec4 uWaterFlowMeta;\n";
    if (scattering) out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
    if (key(kClipPlane)) out += ShaderSourceStore::GetSource(kClipPlaneUniformsText);
    if (key(kCausticsCompute) || key(kCausticsStencil)) out += "uniform float uCausticsPlaneHeight;\n";
    out += "out highp vec3 vPosition;\nout vec4 vVertexAlbedo;\nout highp vec4 vVertexUV;\nout vec4 vColour;\n"
           "out highp vec3 vFlow_Depth;\n";
    if (scattering || key(kFogDistance)) out += ShaderSourceStore::GetSource(kLightScatteringVSVaryingsText);
    // The fragment stage lists its inputs in another order. The two sides are matched by name, so
    // names, types and conditions count, not position.
    out += "out vec4 vNormal_ViewSpaceDepth;\n";
    if (scattering) out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
    out += ShaderSourceStore::GetSource(kWaterVertexText);
    return true;
}

bool WaterFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                      const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const EffectMask mask = StageKeys(*this, requestedEffects);
    auto key = [&](uint32_t bit) { return mask.Test(bit); };
    const bool scattering = key(kSunDirect) && key(kScattering);
    const bool mirrors = key(kReflection) || key(kRefraction);
    // This has to stay after the stage start, whose version line it searches for, and it runs
    // before this writer appends its first declaration.
    if (key(kCausticsCompute)) EnableImageStores(out);
    out += ShaderSnippets::ViewTransformsBlock();
    out += ShaderSnippets::SunlightBlock();
    if (key(kReflection)) out += "uniform sampler2D uReflectionMap;\n";
    if (key(kRefraction)) out += ShaderSourceStore::GetSource(kRefractionUniformsText);
    // Capping reads the clip plane too, and this stage never carries the clip-plane define.
    if (key(kClipPlane) || key(kClipPlaneClamp)) out += ShaderSourceStore::GetSource(kClipPlaneUniformsText);
    if (key(kGlobalEnvironment)) out += "uniform samplerCube uGlobalEnvironmentMap;\n";
    if (key(kWaterNormalMaps)) out += "uniform sampler2D uWaterTextureFlow1;\nuniform sampler2D uWaterTextureFlow2;\n";
    if (key(kWaterDiffuseMaps)) {
        out += "uniform sampler2D uWaterTextureDiffuse1;\nuniform sampler2D uWaterTextureDiffuse2;\n";
    }
    if (key(kWaterFoamMap)) out += "uniform sampler2D uWaterTextureFoam;\n";
    // The binding qualifier is what the 420pack extension supplies, and r32ui is a format on which
    // GLSL allows image atomics. The compute key declares an integer image, while the stencil key
    // declares an integer sampler under another name.
    if (key(kCausticsCompute)) out += "layout(binding = 0, r32ui) restrict uniform highp uimage2D uCausticsIntegerMap;\n";
    if (key(kCausticsStencil)) out += "uniform highp usampler2D uCausticsMap;\n";
    if (key(kCausticsCompute) || key(kCausticsStencil)) {
        out += "uniform highp vec2 uCausticsMapSize;\nuniform highp vec2 uCausticsComputeResolution;\n"
               "uniform highp float uCausticsScale;\nuniform highp float uCausticsRefractionScale;\n"
               "uniform highp vec4 uCausticsFade;\n";
    }
    if (key(kWaterExtinction)) {
        out += "uniform vec3 uWaterExtinctionColour;\nuniform highp float uWaterExtinctionStrength;\n";
    }
    out += "uniform vec4 uWaterNormalBRDFParams;\nuniform vec3 uWaterSpecularColour;\n";
    if (key(kSunShadows)) out += ShaderSnippets::WriteSunlightShadows();
    out += "uniform float uWaterFoamScale;\n";
    // Exactly one strength is declared: {94} or {95} gives the Ref one, {49} alone the Env one.
    // The pair below also appears for {49}, so its test is wider.
    out += mirrors ? "uniform float uWaterNormalMapStrengthRef;\n" : "uniform float uWaterNormalMapStrengthEnv;\n";
    if (mirrors || key(kGlobalEnvironment)) {
        out += "uniform float uWaterReflectionMapContribution;\nuniform float uWaterReflectionStrength;\n";
    }
    out += "uniform float uWaterDepthFoam;\nuniform vec4 uWaterDepthFoamRGBA;\n";
    if (key(kFogDepth)) out += "uniform vec3 uDepthFogRGB;\nuniform float uDepthFogStartY;\nuniform float uDepthFogEndY;\n";
    out += "in highp vec3 vPosition;\nin vec4 vVertexAlbedo;\nin highp vec4 vVertexUV;\n";
    if (scattering || key(kFogDistance)) out += ShaderSourceStore::GetSource(kLightScatteringFSVaryingsText);
    out += "in vec4 vColour;\nin highp vec3 vFlow_Depth;\nin vec4 vNormal_ViewSpaceDepth;\n";
    const RenderDevice_OGL* device = GetRenderDevice();
    // A null device counts as having no sRGB support. The call is made whatever the mask, and the
    // same keys can give different text on devices whose flags differ.
    WriteTextureCubeSRGB(out, device != nullptr && device->m_hasSRGB);
    // Key 29 alone decides here; this writer tests no deferred key, so the matrix block and the
    // cascade helper come together.
    if (key(kSunShadows)) {
        out += "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\n"
               "UNIFORM_BUFFER_END\n";
        out += ShaderSnippets::WriteMaxAtlasCascades();
    }
    if (scattering || key(kFogDistance)) out += ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText);
    out += ShaderSourceStore::GetSource(kWaterFragmentText);
    return true;
}

}  // namespace mrv
