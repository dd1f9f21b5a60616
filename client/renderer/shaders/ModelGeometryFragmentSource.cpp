/*
 * Assembles the fragment stage for lit model geometry from declarations, helper libraries and a
 * stored main text. Effect bits of the raw request switch the optional blocks on. Broadly,
 * uniforms come first, then the inputs from the vertex stage, then functions, then main, so that a
 * block finds the names it depends on already declared. Some features are therefore split into an
 * early data part and a later function part under the same bit, such as 25 and 35.
 */
#include "client/renderer/shaders/ModelGeometryFragmentSource.h"

#include <sstream>

#include "client/renderer/shaders/ModelVertexSources.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kModelGeometryFragmentText = 32;     // "ModelGeometry.fs"
constexpr int32_t kModelGeometryDA7FragmentText = 39;  // "ModelGeometryKM7.fs"
constexpr int32_t kBrdfText = 110;                     // "lighting/brdf/BRDF.inc"

// Adapts snippet writers that take a stream to code that appends strings. write must accept a
// std::ostringstream, either exactly or as a base stream.
template <typename Writer>
std::string Written(Writer write) {
    std::ostringstream o;
    write(o);
    return o.str();
}

}  // namespace

bool ModelGeometryFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                              const uint64_t requestedEffects[2]) const {
    const uint64_t* requested = requestedEffects;
    WriteStageStart(out, stageKind, requested);
    const EffectMask mask = EffectMask::Of(requested[0], requested[1]);
    auto key = [&](uint32_t bit) { return mask.Test(bit); };
    // Either bit brings in all three texts below, so the scattering functions added later under
    // bit 46 find their uniforms already declared.
    const bool sun = key(28) || key(46);
    // Volumetric sun scattering marches the shadow map itself, deferred shadows or not.
    const bool forwardShadows = key(29) && (!key(27) || key(48));
    const bool farPlane = key(77);

    out += "uniform highp float uTextureAnimationTime;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    if (sun) {
        out += ShaderSnippets::SunlightBlock();
        out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
        out += ShaderSourceStore::GetSource(kBrdfText);
    }
    if (key(25)) out += Written(ShaderSnippets::WritePointLightData);
    if (key(29)) {
        if (key(27)) out += "uniform sampler2D uShadowBuffer;\n";
        // Bits 29 and 27 together use the shadow buffer and skip this block; adding 48 brings it
        // back, and then both uShadowBuffer and the light matrix are declared.
        if (forwardShadows) {
            out += "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\n"
                   "UNIFORM_BUFFER_END\n";
        }
        // The deferred lookup reads the mapping parameters too.
        out += ShaderSnippets::WriteSunlightShadows();
    }
    if (key(35)) out += Written(ShaderSnippets::WritePointLightShadowConstants);
    out += "uniform float uAlphaTestThreshold;\n";
    if (key(59)) {
        out += "uniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n";
    }
    if (key(50)) out += "uniform sampler2D uViewportMap;\nuniform vec2 uViewportMapTextureSize;\n";
    out += "uniform samplerCube uGlobalEnvironmentMap;\nuniform vec4 uGlobalEnvironmentMappingParams;\n";
    if (key(20)) out += ShaderSnippets::IrradianceDeclarations();
    if (key(97)) out += ShaderSnippets::SSAOMapUniform();
    if (key(95)) {
        out += ShaderSourceStore::GetSource(kRefractionUniformsText);
        out += ShaderSourceStore::GetSource(kRefractionText);
    }
    if (key(13)) out += "uniform vec4 uDebugInstanceColour;\n";
    if (key(78)) out += ShaderSourceStore::GetSource(kClipPlaneUniformsText);
    // With the atlas the lookup library declares it.
    if (key(15) && !key(59)) out += "uniform vec4 uDebugTexelDensity;\n";
    if (key(9)) out += "uniform float uDebugEmissiveScale;\nuniform float uDebugEmissiveMaskMultiplier;\n";
    if (key(74)) out += "uniform vec4 uTint;\n";
    if (key(42)) {
        out += "uniform sampler2D uCausticsMap;\nuniform highp float uCausticsPlaneHeight;\n"
               "uniform highp mat4 uCausticsViewProjMatrix;\nuniform vec2 uCausticsOverWaterFade;\n";
    }
    // Bit 77 turns off both stipple features, even when 102 or 103 is requested.
    if (!farPlane) {
        if (key(102)) out += "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
        if (key(103)) {
            out += "uniform highp vec4 uStippleCutoutPosDepthVisibility;\n"
                   "uniform highp vec4 uStippleCutoutStartRangeAndMinAlpha;\n";
        }
    }
    out += "in highp vec3 vWorldPosition;\nin highp vec3 vNormal;\n";
    if (key(57)) out += "in vec4 vTangent;\n";
    // Needs both bits, so the vertex stage must write vTilePosition whenever the pair is
    // requested.
    if (key(51) && key(25)) out += "in vec3 vTilePosition;\n";
    if (key(73)) out += "in mediump vec4 vVertexAlbedo;\n";
    if (key(59)) out += "in vec2 vTextureUV;\n";
    out += "flat in vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
    // Bits 46 and 53 share one set of varyings; the same test further down adds the matching
    // functions.
    if (key(46) || key(53)) out += ShaderSourceStore::GetSource(kLightScatteringFSVaryingsText);
    const RenderDevice_OGL* device = GetRenderDevice();
    // Called in every case; a null device passes false, as does one without sRGB.
    WriteTextureCubeSRGB(out, device != nullptr && device->m_hasSRGB);
    if (key(59)) {
        // The main text passes the wrap code of the settings it decoded; no vertex stage writes
        // the wrap input the lookup would otherwise read, and Mesa refuses to link it.
        std::ostringstream atlas;
        atlas << "#define NO_SAMPLER_WRAP\n";
        ShaderSnippets::WriteTextureAtlasLookup(atlas, AtlasLookupMode::Dynamic);
        out += atlas.str();
    }
    // The cascade helper goes in only when this stage samples the shadow map itself; a lookup in
    // uShadowBuffer alone does without it.
    if (forwardShadows) out += ShaderSnippets::WriteMaxAtlasCascades();
    if (key(35)) out += Written(ShaderSnippets::WritePointLightShadowMapping);
    if (key(46)) out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
    if (key(46) || key(53)) out += ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText);
    if (key(20)) out += ShaderSnippets::EvaluateSHLightingFunction();
    if (key(25)) out += Written(ShaderSnippets::WritePointLightIndices);
    if (key(60)) out += ShaderSnippets::HDRScaleFunction();
    const bool da7 = key(55);
    // One flag selects both the settings decoder and main, because the two belong together.
    // Without bit 59 there is no atlas, so the decoder is left out.
    if (key(59)) out += ShaderSourceStore::GetSource(da7 ? kTextureSettingsKM7Text : kTextureSettingsText);
    out += ShaderSourceStore::GetSource(da7 ? kModelGeometryDA7FragmentText : kModelGeometryFragmentText);
    return true;
}

}  // namespace mrv
