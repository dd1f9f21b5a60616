// Small GLSL pieces the program writers share: the declarations of the ViewTransforms and
// Sunlight blocks, the irradiance terms and the SSAO map, the spherical-harmonics and HDR
// functions, and the texture-atlas lookup library with the capability defines that steer it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace mrv {

// Stored text numbers of the shared texts.
inline constexpr int32_t kShadowMappingText = 51;
inline constexpr int32_t kCausticsText = 52;
inline constexpr int32_t kClipPlaneUniformsText = 53;
inline constexpr int32_t kDepthUtilsText = 54;
inline constexpr int32_t kDirLightShadowMappingText = 55;
inline constexpr int32_t kDistanceFogFunctionsText = 56;
inline constexpr int32_t kDistanceFogUniformsText = 57;
inline constexpr int32_t kEnvMappingText = 59;
inline constexpr int32_t kLightScatteringFSFunctionsText = 62;
inline constexpr int32_t kLightScatteringFSVaryingsText = 63;
inline constexpr int32_t kLightScatteringVSFunctionsText = 64;
inline constexpr int32_t kLightScatteringVSUniformsText = 65;
inline constexpr int32_t kLightScatteringVSVaryingsText = 66;
inline constexpr int32_t kLightingUtilsText = 67;
inline constexpr int32_t kModelGeometryFragmentUtilsText = 68;
inline constexpr int32_t kModelGeometryUtilsText = 69;
inline constexpr int32_t kNoiseUtilsText = 73;
inline constexpr int32_t kNormalMapText = 74;
inline constexpr int32_t kRefractionText = 77;
inline constexpr int32_t kRefractionUniformsText = 78;
inline constexpr int32_t kStippleCommonText = 79;
inline constexpr int32_t kStippleCutoutUtilsText = 80;
inline constexpr int32_t kStippleTransparencyUtilsText = 81;
inline constexpr int32_t kTextureAtlasLookupText = 84;
inline constexpr int32_t kTextureAtlasLookupMethodsText = 85;
inline constexpr int32_t kTextureCompressionText = 86;
inline constexpr int32_t kTextureSettingsText = 87;
inline constexpr int32_t kTextureSettingsKM7Text = 88;
inline constexpr int32_t kViewportMapText = 90;
inline constexpr int32_t kApplyVolumetricsText = 91;
inline constexpr int32_t kVolumetricFunctionsText = 92;
inline constexpr int32_t kLightingText = 108;
inline constexpr int32_t kShadowUtilsText = 109;
inline constexpr int32_t kPointLightIndicesText = 75;
inline constexpr int32_t kPointLightShadowMappingText = 76;
inline constexpr int32_t kTextureCubeUtilsText = 100;

inline constexpr int32_t kMaxShadowCastingPointLights = 4;

// Sunlight cascades in the shadow atlas.
inline constexpr int32_t kMaxAtlasCascades = 4;
// The disk level every filtering caller passes (eight samples).
inline constexpr int32_t kShadowDiskLevel = 4;

// How an atlas lookup wraps its coordinate.
enum class AtlasLookupMode : int32_t { Clamp = 0, Repeat = 1, Dynamic = 2 };

class ShaderSnippets {
public:
    static std::string ViewTransformsBlock();
    static std::string SunlightBlock();
    static std::string IrradianceDeclarations();
    static std::string EvaluateSHLightingFunction();
    static std::string HDRScaleFunction();
    static std::string SSAOMapUniform();
    // The device's capability defines, the lookup mode's define, the lookup library and the
    // prologue's in/out definitions.
    static void WriteTextureAtlasLookup(std::ostream& stream, AtlasLookupMode mode);

    // Sun and point-light shadows. Each reads the device's shadow samplers, depth textures,
    // texel-offset limit and vendor when it writes.
    // The filtering library; disk levels 4 to 8 give 8, 12, 16, 24 or 32 disk samples.
    static std::string WriteShadowMapFiltering(int32_t diskLevel);
    // One statement adding a depth tap at integer offset (x, y) plus fraction (fx, fy).
    static std::string WriteShadowDepthTap(int32_t x, int32_t y, float fx, float fy);
    // One statement folding a translucency tap into minTranslucency.
    static std::string WriteTranslucencyTap(int32_t x, int32_t y, float fx, float fy);
    // SHADOW_SAMPLER, the SunlightShadows block and its three samplers.
    static std::string WriteSunlightShadows();
    // MAX_ATLAS_CASCADES, the filtering library, the cascade macros and the attenuation text.
    static std::string WriteMaxAtlasCascades();
    static std::string WriteCascadeIndexMacros();
    // The disk samples of a level (4 to 8), as (x, y) pairs.
    static const std::vector<float>& ShadowDiskSamples(int32_t diskLevel);

    // Point lights. The default shadow sampler, the PointLightSMConsts structure, the
    // PointLightShadows block and the shadow atlas sampler.
    static void WritePointLightShadowConstants(std::ostream& stream);
    // MAX_SHADOW_CASTING_POINT_LIGHTS, the filtering library and the cube-face shadow lookup
    // with PointLightShadowAtten (after the varyings).
    static void WritePointLightShadowMapping(std::ostream& stream);
    // The intensities, the grid texture and, without vertex grid cells, its level and limits.
    static void WritePointLightData(std::ostream& stream);
    // The grid defines (the texel-offset one only above offset 3) and EvaluatePointLights.
    static void WritePointLightIndices(std::ostream& stream);
};

}  // namespace mrv
