// GLSL prologue, varying bracket and index macros.
#include "hal/render/OGL/resources/GlslPrologue.h"

#include <GL/glew.h>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Builds the GLSL text that goes around shader sources so that one source compiles under different
// GLSL versions and shader stages. The predicates at the top turn the version and capability
// values of a GlslTarget into yes or no answers, and BuildGLSLPrologue appends text by those
// answers in a fixed order, as later pieces use macros defined by earlier ones. The overloads
// without a target read the render device through GetDeviceGlslTarget. The varying defines and the
// footer form a bracket that switches the old varying keywords on and off around a piece of
// source.
bool ModernInputs(const GlslTarget& t) { return t.major > 1 || (t.major == 1 && t.minor >= 21); }
bool ShadowTexture(const GlslTarget& t) { return t.major > 1 || (t.major == 1 && t.minor >= 20); }
bool TextureRenames(const GlslTarget& t) { return t.major > 1 || (t.major == 1 && t.minor >= 30); }
// Within major version 1 this is the exact opposite of ModernInputs: minor 20 is legacy, minor 30
// is modern. So attribute is not turned into in while in is turned into varying.
bool LegacyVaryings(const GlslTarget& t) { return t.major == 1 && t.minor <= 20; }
// The device capability alone is not enough, as uniform blocks belong to the core language only
// from GLSL 1.40 on.
bool UniformBlocks(const GlslTarget& t) {
    return t.uniformBuffers && (t.major > 1 || (t.major == 1 && t.minor >= 40));
}

// Major 4 with minor 0 gives 400, and major 3 with minor 30 gives 330. A pair not listed gives an
// empty string, and a GLSL compiler that sees no version directive assumes 1.10.
const char* VersionLine(const GlslTarget& t) {
    if (t.major == 1) {
        switch (t.minor) {
            case 10: return "\n#version 110\n";
            case 20: return "\n#version 120\n";
            case 30: return "\n#version 130\n";
            case 40: return "\n#version 140\n";
            case 50: return "\n#version 150\n";
            default: return "";
        }
    }
    if (t.major == 3) {
        return t.minor == 30 ? "\n#version 330\n" : "";
    }
    if (t.major == 4) {
        switch (t.minor) {
            case 0: return "\n#version 400\n";
            case 10: return "\n#version 410\n";
            case 20: return "\n#version 420\n";
            case 30: return "\n#version 430\n";
            case 40: return "\n#version 440\n";
            case 50: return "\n#version 450\n";
            case 60: return "\n#version 460\n";
            default: return "";
        }
    }
    return "";
}

}  // namespace

// Dereferences the render device without a check, so the device must exist before this or any
// overload that relies on it is called.
GlslTarget GetDeviceGlslTarget() {
    const RenderDevice_OGL& d = *GetRenderDevice();
    GlslTarget t;
    t.major = d.m_glslMajorVersion;
    t.minor = d.m_glslMinorVersion;
    t.textureGather = d.m_hasTextureGather;
    t.multisampleTextures = d.m_hasMultisampleTextures;
    t.maxProgramTexelOffset = d.m_maxProgramTexelOffset;
    t.shaderTextureLod = d.m_hasShaderTextureLod;
    t.uniformBuffers = d.m_hasUniformBuffers;
    return t;
}

// The number only becomes part of the macro names: 4 yields GetConstantIndex4(index). It does not
// limit the index, so keeping within the array is up to the shader.
std::string BuildGLSLIndexMacros(uint32_t n) {
    const std::string s = std::to_string(n);
    return "\n#define GetConstantIndex" + s + "(index) (index)\n#define GetVec4ArrayElementByNonConst" + s +
           "(index, vectorArray) (vectorArray[index])\n#define GetVec4ArrayElementByNonConstHighP" + s +
           "(index, vectorArray) (vectorArray[index])\n";
}

// The kind is a GL shader type. Compute and fragment shaders get blocks of their own, and any
// other kind gets just the shared text.
std::string BuildGLSLPrologue(const GlslTarget& t, uint32_t kind) {
    std::string o;
    o.reserve(4096);
    // GLSL allows only white space and comments before the version directive, so nothing else may
    // be appended ahead of it.
    o += VersionLine(t);
    o += "\n/***************************************************/\n/***************** GLSL Header "
         "*********************/\n/***************************************************/\n";
    // The extension directives have to stay ahead of the first real declaration, which can come as
    // early as the shadow2DCompat function below. The ifdef guards skip extensions that the
    // compiler does not announce.
    o += "#ifdef GL_EXT_gpu_shader4\n\t#extension GL_EXT_gpu_shader4 : enable\n#endif\n";
    o += "#ifdef GL_ARB_gpu_shader5\n\t#extension GL_ARB_gpu_shader5 : enable\n#endif\n";
    o += "#ifdef GL_ARB_derivative_control\n\t#extension GL_ARB_derivative_control : enable\n#endif\n";
    if (t.textureGather) {
        o += "\n#ifdef GL_ARB_texture_gather\n    #extension GL_ARB_texture_gather : enable\n#endif\n";
    }
    o += "\n#define OGL_BACKEND\n";
    if (ModernInputs(t)) {
        o += "\n#undef attribute\n#define attribute in\n";
        o += "\n#undef gl_FragColor\n#define gl_FragColor FragColor\n";
    }
    if (ShadowTexture(t)) {
        o += "\n#define shadow2DCompat texture\n";
    } else {
        // The old shadow2D returns a vec4, so the wrapper takes x to give the same single float as
        // the newer texture call.
        o += "\nfloat shadow2DCompat(sampler2DShadow shadowMap, vec3 texCoord)\n{\n    return shadow2D(shadowMap, "
             "texCoord).x;\n}\n";
    }
    if (TextureRenames(t)) {
        o += "\n#undef textureCube\n#define textureCube texture\n\n#undef texture2D\n#define texture2D texture\n\n"
             "#undef texture3D\n#define texture3D texture\n\n#undef texture2DLod\n#define texture2DLod textureLod\n\n"
             "#undef textureCubeLod\n#define textureCubeLod textureLod\n\n#undef texture2DGrad\n#define texture2DGrad "
             "textureGrad\n";
    }
    // From here on the word in expands to varying, which is why the helper functions further down
    // declare their parameters without an in qualifier. The interpolation keywords become empty
    // because these versions do not know them.
    if (LegacyVaryings(t)) {
        o += "#define in varying\n#define out varying\n\n";
        o += "#if !defined(flat)\n    #define flat\n#endif\n#if !defined(smooth)\n    #define smooth\n#endif\n"
             "#if !defined(noperspective)\n    #define noperspective\n#endif\n\n";
    }
    if (t.multisampleTextures) {
        o += "\n#define MSAA_AVAILABLE\n";
    }
    if (t.maxProgramTexelOffset > 1) {
        o += "\n#define TEXTURE_OFFSET_AVAILABLE\n";
    }
    // Precision qualifiers are not macros, so these tests normally succeed and the words vanish.
    // The highp in the last helper function relies on this under versions that lack the qualifier.
    o += "#if !defined(lowp)\n    #define lowp\n#endif\n#if !defined(mediump)\n    #define mediump\n#endif\n"
         "#if !defined(highp)\n    #define highp\n#endif\n\n";
    o += "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n#define GRAPHICS_QUALITY_HIGH 2\n"
         "#define GRAPHICS_QUALITY_ULTRA 3\n";
    if (kind == GL_COMPUTE_SHADER) {
        o += "\n#define SHADER_TYPE_COMPUTE\n";
        o += "\n#define sampler _UNDEFINED_SAMPLER_TYPE\n";
    } else if (kind == GL_FRAGMENT_SHADER) {
        o += "\n#define SHADER_TYPE_PIXEL\n";
        if (t.shaderTextureLod && ShadowTexture(t)) {
            o += "\n#define shadow2DLodCompat texture2DLod\n";
        } else {
            // Without an explicit level lookup the lod argument is dropped and the level is chosen
            // implicitly.
            o += "\n#define shadow2DLodCompat(shadowMap, texCoord, lod) shadow2DCompat(shadowMap, texCoord)\n";
        }
        if (t.shaderTextureLod) {
            o += "\n#define texture2DLodCompat texture2DLod\n";
            o += "\n#define textureCubeLodCompat textureCubeLod\n";
        } else {
            o += "\n#define texture2DLodCompat(sampler, texCoord, lod) texture2D(sampler, texCoord, lod)\n";
            o += "\n#define textureCubeLodCompat(sampler, texCoord, lod) textureCube(sampler, texCoord, lod)\n";
        }
        if (t.textureGather) {
            // textureGather returns its texels as upper left, upper right, lower right, lower
            // left, with v growing upwards. The swizzle wzxy reorders them to lower left, lower
            // right, upper left, upper right, the order in which the fallback fills its result.
            o += "\n#define textureGatherCompat(sampler, texCoord, viewportScale) textureGather(sampler, "
                 "texCoord).wzxy\n";
        } else {
            // Imitates the gather with four lookups. With texCoord (0.5, 0.5) and viewportScale
            // (0.25, 0.25) they fall at (0.5, 0.5), (0.75, 0.5), (0.5, 0.75) and (0.75, 0.75). The
            // function calls texture2DLodCompat, so it must stay after that macro's definition.
            o += "\nvec4 textureGatherCompat(sampler2D sampler, vec2 texCoord, vec2 viewportScale)\n{\n"
                 "   vec2 uv10 = texCoord + vec2(viewportScale.x, 0.0);\n   vec2 uv01 = texCoord + vec2(0.0, "
                 "viewportScale.y);\n   vec2 uv11 = texCoord + viewportScale.xy;\n   vec4 gatherResult;\n"
                 "   gatherResult[0] = float(texture2DLodCompat(sampler, texCoord, 0.0));\n"
                 "   gatherResult[1] = float(texture2DLodCompat(sampler, uv10, 0.0));\n"
                 "   gatherResult[2] = float(texture2DLodCompat(sampler, uv01, 0.0));\n"
                 "   gatherResult[3] = float(texture2DLodCompat(sampler, uv11, 0.0));\n   return gatherResult;\n}\n";
        }
        if (ModernInputs(t)) {
            // The earlier define turns this into a declaration of FragColor, and a shader's writes
            // to gl_FragColor reach the same output.
            o += "\nout vec4 gl_FragColor;\n";
        }
    }
    if (UniformBlocks(t)) {
        o += "\n#define UNIFORM_BUFFER_BEGIN(name) layout (std140) uniform name { \n#define UNIFORM_BUFFER_END }; \n";
    } else {
        // With both macros empty, the members between them become ordinary separate uniforms. The
        // application then has to set them one by one instead of through a buffer.
        o += "\n#define UNIFORM_BUFFER_BEGIN(name) \n#define UNIFORM_BUFFER_END\n";
    }
    if (ShadowTexture(t)) {
        o += "\nmat3 Mat4ToMat3(const mat4 inputMatrix)\n{\n    return mat3(inputMatrix);\n}\n";
    } else {
        // GLSL 1.10 cannot construct a matrix from a matrix, so the upper left 3x3 is passed as
        // nine scalars. They go column by column, the order the mat3 constructor expects.
        o += "\nmat3 Mat4ToMat3(const mat4 inputMatrix)\n{\n    return mat3(inputMatrix[0][0], inputMatrix[0][1], "
             "inputMatrix[0][2], inputMatrix[1][0], inputMatrix[1][1], inputMatrix[1][2], inputMatrix[2][0], "
             "inputMatrix[2][1], inputMatrix[2][2]);\n}\n";
    }
    if (ModernInputs(t)) {
        o += "\n#define isNaN isnan";
    } else {
        // Each comparison with a NaN is false, so only a NaN fails all three tests and returns
        // true. For 1.0 the test 0.0 < val holds and the result is false.
        o += "\nbool isNaN(float val)\n{\n    return (val < 0.0 || 0.0 < val || val == 0.0) ? false : true;\n}\n";
    }
    // Where the extension is not announced, the fine derivatives fall back to the ordinary ones,
    // so shaders can use the Fine names everywhere.
    o += "\n\n#ifndef GL_ARB_derivative_control\n    #define dFdxFine dFdx\n    #define dFdyFine dFdy\n"
         "    #define fwidthFine fwidth\n#endif\n\n";
    o += BuildGLSLIndexMacros(4);
    o += BuildGLSLIndexMacros(32);
    o += "\nfloat GetVec4ElementByNonConst(int index, const vec4 vector)\n{\n   return vector[index];\n}\n\n"
         "highp float GetVec4ElementByNonConstHighP(int index, const highp vec4 vector)\n{\n   return "
         "vector[index];\n}\n";
    o += "\n/***************************************************/\n\n";
    return o;
}

std::ostringstream BuildGLSLHeader(uint32_t kind) {
    std::ostringstream stream;
    stream << BuildGLSLPrologue(GetDeviceGlslTarget(), kind);
    return stream;
}

// Repeats the in and out pair of the prologue with the same replacement text, which the
// preprocessor accepts even while the first pair is still defined.
std::string BuildGLSLVaryingDefines(const GlslTarget& t) {
    return LegacyVaryings(t) ? "\n#define in varying\n#define out varying\n" : "";
}
std::string BuildGLSLVaryingDefines() { return BuildGLSLVaryingDefines(GetDeviceGlslTarget()); }

// Must follow the source that relies on the varying macros. It also removes the pair set by the
// prologue, so source after it needs the varying defines again. For newer targets both halves of
// the bracket are empty.
std::string BuildGLSLFooter(const GlslTarget& t) {
    return LegacyVaryings(t) ? "\n#ifdef in\n#undef in\n#endif\n#ifdef out\n#undef out\n#endif\n" : "";
}
std::string BuildGLSLFooter() { return BuildGLSLFooter(GetDeviceGlslTarget()); }

}  // namespace mrv
