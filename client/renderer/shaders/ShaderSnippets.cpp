/*
 * Supplies pieces of GLSL as strings or stream output for shader texts under assembly. The block
 * declarations come from the classes that define them, the short functions are literals, and the
 * atlas lookup library is fetched from the source store. No state is kept between calls, but the
 * atlas writer reads the render device each time, so a device must exist by then.
 */
#include "client/renderer/shaders/ShaderSnippets.h"

#include "client/camera/SceneCamera.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

namespace mrv {

std::string ShaderSnippets::ViewTransformsBlock() { return ViewConstants::GetDeclaration(); }

std::string ShaderSnippets::SunlightBlock() { return Sunlight::GetDeclaration(); }

// Three linear vectors, three quadratic ones and a shared last one make 7. Code that fills the
// uniform array must use the same order. This text has to precede EvaluateSHLighting2ndOrder,
// whose array parameter is sized by the count defined here.
std::string ShaderSnippets::IrradianceDeclarations() {
    return "\n#define IRRADIANCE_COEFFICIENT_TERMS 7\n"
           "#define IRRADIANCE_LINEAR_RED_COEF_INDEX 0\n"
           "#define IRRADIANCE_LINEAR_GREEN_COEF_INDEX 1\n"
           "#define IRRADIANCE_LINEAR_BLUE_COEF_INDEX 2\n"
           "#define IRRADIANCE_QUADRATIC_RED_COEF_INDEX 3\n"
           "#define IRRADIANCE_QUADRATIC_GREEN_COEF_INDEX 4\n"
           "#define IRRADIANCE_QUADRATIC_BLUE_COEF_INDEX 5\n"
           "#define IRRADIANCE_QUADRATIC_RGB_COEF_INDEX 6\n"
           "uniform mediump vec4 uIrradianceSHCoefs[IRRADIANCE_COEFFICIENT_TERMS];\n";
}

// The linear vectors hold the constant term in w, since n.w is 1. The quadratic ones weight the
// products xy, yz, zz and zx, and the last scales x*x - y*y. For the normal (0, 0, 1), b is (0, 0,
// 1, 0) and x3 is zero, so red is the linear z and w plus the quadratic z. The normal is not
// normalised here.
std::string ShaderSnippets::EvaluateSHLightingFunction() {
    return "\nvec3 EvaluateSHLighting2ndOrder(vec3 normal, mediump vec4 coefs[IRRADIANCE_COEFFICIENT_TERMS])\n"
           "{\n"
           "    vec4 n = vec4(normal, 1.0);\n"
           "    vec3 x1;\n"
           "    x1.r = dot(coefs[IRRADIANCE_LINEAR_RED_COEF_INDEX], n);\n"
           "    x1.g = dot(coefs[IRRADIANCE_LINEAR_GREEN_COEF_INDEX], n);\n"
           "    x1.b = dot(coefs[IRRADIANCE_LINEAR_BLUE_COEF_INDEX], n);\n"
           "    vec4 b = n.xyzz * n.yzzx;\n"
           "    vec3 x2;\n"
           "    x2.r = dot(coefs[IRRADIANCE_QUADRATIC_RED_COEF_INDEX], b);\n"
           "    x2.g = dot(coefs[IRRADIANCE_QUADRATIC_GREEN_COEF_INDEX], b);\n"
           "    x2.b = dot(coefs[IRRADIANCE_QUADRATIC_BLUE_COEF_INDEX], b);\n"
           "    vec3 x3 = coefs[IRRADIANCE_QUADRATIC_RGB_COEF_INDEX].rgb * (n.x * n.x - n.y * n.y);\n"
           "    return x1 + x2 + x3;\n"
           "}\n";
}

// The scale runs linearly from 1 at ratio 0 through 16.5 at 0.5 to 32 at 1; alpha is unchanged.
std::string ShaderSnippets::HDRScaleFunction() {
    return "\nvec4 HDRScale(vec4 colour, float ratio)\n"
           "{\n"
           "    return vec4(colour.rgb * (1.0 + ratio * 31.0), colour.a);\n"
           "}\n";
}

std::string ShaderSnippets::SSAOMapUniform() { return "\nuniform sampler2D uSSAOMap;\n"; }

// The defines must be written before the library text, because the GLSL preprocessor works from
// top to bottom and conditionals in the library see only what is already defined.
void ShaderSnippets::WriteTextureAtlasLookup(std::ostream& stream, AtlasLookupMode mode) {
    const RenderDevice_OGL& device = *GetRenderDevice();
    // A directive must start its own line, so this ends any unfinished line already in the stream.
    stream << "\n";
    if (device.m_hasSRGB) stream << "#define SRGB_TEXTURES\n";
    if (device.m_hasStandardDerivatives) stream << "#define STANDARD_DERIVATIVES\n";
    // TEXTURE_GRAD is nested, so it is never defined without TEXTURE_LOD.
    if (device.m_hasShaderTextureLod) {
        stream << "#define TEXTURE_LOD\n";
        if (device.m_hasShaderTextureLod2) stream << "#define TEXTURE_GRAD\n";
    }
    // The probe sets the mip-limit capability on every OpenGL device.
    if (device.m_featureFlag256) stream << "#define TEXTURE_MIP_LIMIT\n";
    // Each listed mode writes exactly one define; a mode added to the enum needs a case here, or
    // the library gets none.
    switch (mode) {
        case AtlasLookupMode::Dynamic: stream << "#define LOOKUP_MODE_DYNAMIC\n"; break;
        case AtlasLookupMode::Repeat: stream << "#define LOOKUP_MODE_REPEAT\n"; break;
        case AtlasLookupMode::Clamp: stream << "#define LOOKUP_MODE_CLAMP\n"; break;
    }
    if (device.m_maxProgramTexelOffset > 1) stream << "#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n";
    stream << ShaderSourceStore::GetSource(kTextureAtlasLookupText);
    stream << BuildGLSLVaryingDefines();
}

}  // namespace mrv
