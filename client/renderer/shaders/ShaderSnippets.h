// Small GLSL pieces the program writers share: the declarations of the ViewTransforms and
// Sunlight blocks, the irradiance terms and the SSAO map, the spherical-harmonics and HDR
// functions, and the texture-atlas lookup library with the capability defines that steer it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace mrv {

// Stored text numbers of the shared texts.
inline constexpr int32_t kClipPlaneUniformsText = 53;
inline constexpr int32_t kLightScatteringFSFunctionsText = 62;
inline constexpr int32_t kLightScatteringFSVaryingsText = 63;
inline constexpr int32_t kLightScatteringVSFunctionsText = 64;
inline constexpr int32_t kLightScatteringVSUniformsText = 65;
inline constexpr int32_t kLightScatteringVSVaryingsText = 66;
inline constexpr int32_t kRefractionText = 77;
inline constexpr int32_t kRefractionUniformsText = 78;
inline constexpr int32_t kTextureAtlasLookupText = 84;
inline constexpr int32_t kTextureAtlasLookupMethodsText = 85;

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
};

}  // namespace mrv
