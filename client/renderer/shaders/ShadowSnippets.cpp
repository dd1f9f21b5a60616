// The shadow writers of ShaderSnippets: the filtering library whose taps follow the device's
// capabilities, the sunlight-shadow declarations and the sunlight-shadow sampling library.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

namespace mrv {

namespace {

// What the tap writers need to know about the device. It is read afresh for each text, so taps and
// the functions they call fit together only while the device's capabilities stay the same.
struct ShadowCaps {
    bool pcf;            // hardware comparison: shadow samplers and depth textures
    bool depthTextures;  // else depth is packed into RGBA
    // The farthest whole-texel step an offset lookup may take; OffsetForm compares each tap with
    // it.
    int32_t maxTexelOffset;
    bool vendorZero;  // every tap explicit
};

// Hardware comparison needs both abilities: shadow samplers without depth textures still give pcf
// = false. The render device must exist before any of these writers runs.
ShadowCaps ReadCaps() {
    const RenderDevice_OGL& d = *GetRenderDevice();
    return {d.m_hasShadowSamplers && d.m_hasDepthTextures, d.m_hasDepthTextures, d.m_maxProgramTexelOffset,
            d.m_gpuVendor == GpuVendor::Amd};
}

// Floats as a default output stream writes them: six significant digits, the shorter form.
std::ostringstream NumberStream() {
    std::ostringstream s;
    // Keeps the decimal point a point. Under a global locale with a decimal comma 0.5 would be
    // written as 0,5, which GLSL reads as two values.
    s.imbue(std::locale::classic());
    return s;
}

// Dart throwing in the unit disk with a fixed seed, so every process writes the same text; the
// spacing shrinks whenever darts keep missing.
std::vector<float> PoissonDisk(int32_t count) {
    // The count is part of the seed, so each set starts from its own state. The arithmetic is
    // unsigned and wraps at 32 bits by definition.
    uint32_t state = 0x2545f491u + uint32_t(count);
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. They are scaled to 0 up to just below 1, then to
        // -1 up to just below 1: 12582912 becomes 0.75 and then 0.5.
        return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    std::vector<float> points;
    // First distance demanded between points, smaller for larger sets: 1.6 / 4 = 0.4 for 16
    // samples.
    float spacing = 1.6f / std::sqrt(float(count));
    int misses = 0;
    while (int32_t(points.size() / 2) < count) {
        const float x = next(), y = next();
        // A dart outside the disk is not counted as a miss, since it says nothing about how full
        // the disk is.
        if (x * x + y * y > 1.0f) continue;
        bool fits = true;
        // Points lie flat as x, y pairs, hence the steps of two; the first neighbour that is too
        // close ends the check.
        for (size_t i = 0; i < points.size() && fits; i += 2) {
            const float dx = points[i] - x, dy = points[i + 1] - y;
            fits = dx * dx + dy * dy >= spacing * spacing;
        }
        if (fits) {
            points.push_back(x);
            points.push_back(y);
            misses = 0;
        } else if (++misses > 200) {
            // After 201 rejected darts in a row the distance drops by 5 percent, for example from
            // 0.4 to 0.38. Without this the loop might never end, because the disk can fill up
            // before count is reached.
            spacing *= 0.95f;
            misses = 0;
        }
    }
    return points;
}

// Levels below 5 and above 8 all fall back to 8 samples. The counts must stay in step with the
// sets and the switch in ShadowDiskSamples.
int32_t DiskSampleCount(int32_t level) {
    switch (level) {
        case 5: return 12;
        case 6: return 16;
        case 7: return 24;
        case 8: return 32;
        default: return 8;
    }
}

// True when a tap can be written as a constant texel offset. The reach counts as at least 1, so a
// device that reports 0 gets explicit coordinates even for the tap at 0, 0. The tap at -4, 3 has a
// reach of 4: with a device limit of 3 it becomes explicit, while 1, 1 in the same filter stays an
// offset.
bool OffsetForm(const ShadowCaps& caps, int32_t x, int32_t y) {
    const int32_t r = std::max({std::abs(x), std::abs(y), 1});
    return caps.maxTexelOffset >= r && !caps.vendorZero;
}

// The box filter's taps: the grid x, y in [from, to], y outer, skipping the corners when asked.
void WriteGrid(std::ostringstream& o, int32_t from, int32_t to, float fraction, bool skipCorners) {
    for (int32_t y = from; y <= to; ++y) {
        for (int32_t x = from; x <= to; ++x) {
            // A corner lies at an end in both directions; for -2 to 1 that is 4 of the 16 taps,
            // which leaves 12 when they are skipped.
            const bool corner = (x == from || x == to) && (y == from || y == to);
            if (skipCorners && corner) continue;
            o << ShaderSnippets::WriteShadowDepthTap(x, y, fraction, fraction);
        }
    }
}

// Writes a 4 by 4 grid in selectable parts: the approximate filter asks for the corners first and
// the other 12 taps later, the full filter for both at once.
void WriteTranslucencyGrid(std::ostringstream& o, float fraction, bool corners, bool others) {
    for (int32_t y = -2; y <= 1; ++y) {
        for (int32_t x = -2; x <= 1; ++x) {
            const bool corner = (x == -2 || x == 1) && (y == -2 || y == 1);
            if (corner ? corners : others) o << ShaderSnippets::WriteTranslucencyTap(x, y, fraction, fraction);
        }
    }
}

// Shared by the box and disk depth filters, so a shader can swap one for another without changing
// the arguments. Whoever writes it must also write the closing brace.
const char* kBoxArguments = "(SHADOW_SAMPLER shadowDepthMap, highp vec4 texCoords, vec2 texelSize, vec4 uvExtents)\n{\n";

// The border is the margin in texels, given as GLSL text, between the filter's centre and the
// extents, and it has to cover the farthest tap. With 1.5 the 2x2 filter's tap at -1 stays half a
// texel inside; with 5.0 the 8x8 filter's tap at -4 stays one texel inside.
void WriteBoxStart(std::ostringstream& o, const ShadowCaps& caps, const char* name, bool shift, const char* border) {
    o << "\nfloat " << name << kBoxArguments << "   float shadowTotal = 0.0;\n";
    // Must come before the clamp, so that the clamp bounds the coordinate the taps really start
    // from.
    if (shift && caps.maxTexelOffset > 1) o << "   texCoords.xy += texelSize * 0.5;\n";
    o << "   texCoords.xy = clamp(texCoords.xy, uvExtents.xy + texelSize * " << border
      << ", uvExtents.zw - texelSize * " << border << ");\n";
}

}  // namespace

const std::vector<float>& ShaderSnippets::ShadowDiskSamples(int32_t diskLevel) {
    static const std::vector<float> kEight = {0.0f,       0.0f,      0.527837f,  -0.085868f, -0.040088f, 0.536087f,
                                              -0.670445f, -0.179949f, -0.419418f, -0.616039f, 0.440453f,  -0.639399f,
                                              -0.757088f, 0.349334f, 0.574619f,  0.685879f};
    // All four sets are made on the first call, whatever the level, and live until the process
    // ends, so the returned reference stays valid. A set of 12 points holds 24 floats.
    static const std::vector<float> kSets[4] = {PoissonDisk(12), PoissonDisk(16), PoissonDisk(24), PoissonDisk(32)};
    const int32_t count = DiskSampleCount(diskLevel);
    switch (count) {
        case 12: return kSets[0];
        case 16: return kSets[1];
        case 24: return kSets[2];
        case 32: return kSets[3];
        default: return kEight;
    }
}

// Writes one GLSL line that adds a tap to shadowTotal, so it fits only where shadowTotal,
// shadowDepthMap, texCoords, texelSize and uvExtents are in scope. A constant offset is in whole
// texels, so fx and fy enter only the explicit forms: x = -2 with fx = 0.5 is written there as
// -1.5.
std::string ShaderSnippets::WriteShadowDepthTap(int32_t x, int32_t y, float fx, float fy) {
    const ShadowCaps caps = ReadCaps();
    std::ostringstream o = NumberStream();
    const bool offset = OffsetForm(caps, x, y);
    const float sx = x + fx, sy = y + fy;
    if (caps.pcf && offset) {
        // The vec4 constructor takes a float as well as a vec4, so .r is valid whichever type the
        // lookup returns.
        o << "   shadowTotal += vec4(textureLodOffset(shadowDepthMap, texCoords.xyz, 0.0, ivec2(" << x << ", " << y
          << "))).r;\n";
    } else if (caps.pcf) {
        o << "   shadowTotal += ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(" << sx << ", " << sy
          << "), texelSize, uvExtents);\n";
    } else if (offset) {
        o << "   shadowTotal += step(texCoords.z, UnpackRGBAToFloat(textureLodOffset(shadowDepthMap, texCoords.xy, "
             "0.0, ivec2("
          << x << ", " << y << "))));\n";
    } else {
        // step yields 0 or 1, and 1 when the stored depth is at least texCoords.z, so totals have
        // the same scale as with hardware comparison.
        o << "   shadowTotal += step(texCoords.z, ShadowDepthMapOffsetTap(shadowDepthMap, texCoords, vec2(" << sx
          << ", " << sy << "), texelSize, uvExtents));\n";
    }
    return o.str();
}

// The written line keeps the smallest value instead of a sum, so the enclosing function must
// declare minTranslucency and start it at 1.0. Naming x and y separately lets it work with a vec2
// or a wider texCoords.
std::string ShaderSnippets::WriteTranslucencyTap(int32_t x, int32_t y, float fx, float fy) {
    std::ostringstream o = NumberStream();
    const float sx = x + fx, sy = y + fy;
    o << "   minTranslucency = min(ShadowTranslucencyMapOffsetTap(shadowTranslucencyMap, vec2(texCoords.x, "
         "texCoords.y), vec2("
      << sx << ", " << sy << "), texelSize), minTranslucency);\n";
    return o.str();
}

// Writes the basic taps first and the filters after them, because GLSL needs a function declared
// before its use. SHADOW_SAMPLER is used but not defined here, so a definition such as the one
// from WriteSunlightShadows must come earlier in the shader.
std::string ShaderSnippets::WriteShadowMapFiltering(int32_t diskLevel) {
    const ShadowCaps caps = ReadCaps();
    std::ostringstream o = NumberStream();
    // Opens two conditions, the include guard and the pixel-stage test, which the two #endif lines
    // at the end close. In other stages the guard is set but nothing is declared.
    o << "\n#ifndef SHADOW_MAP_FILTERING_INC\n#define SHADOW_MAP_FILTERING_INC\n#if defined(SHADER_TYPE_PIXEL)\n";
    const char* fetch = caps.depthTextures ? "texture2DLodCompat(shadowDepthMap, uv, 0.0).r"
                                           : "UnpackRGBAToFloat(texture2DLodCompat(shadowDepthMap, uv, 0.0))";
    o << "\nhighp float ShadowDepthMapTap(sampler2D shadowDepthMap, highp vec2 uv)\n{\n   return " << fetch
      << ";\n}\n";
    if (caps.pcf) {
        o << "\nfloat ShadowDepthMapTapPCF(sampler2DShadow shadowDepthMap, highp vec4 texCoords)\n{\n"
             "   return shadow2DLodCompat(shadowDepthMap, texCoords.xyz, 0.0);\n}\n";
    }
    o << "\nhighp float ShadowDepthMapOffsetTap(sampler2D shadowDepthMap, highp vec4 texCoords, vec2 texelOffset, "
         "vec2 texelSize)\n{\n   texCoords.xy += texelOffset * texelSize;\n"
         "   return ShadowDepthMapTap(shadowDepthMap, texCoords.xy);\n}\n";
    if (caps.pcf) {
        o << "\nfloat ShadowDepthMapOffsetTapPCF(sampler2DShadow shadowDepthMap, highp vec4 texCoords, vec2 "
             "texelOffset, vec2 texelSize)\n{\n   texCoords.xy += texelOffset * texelSize;\n"
             "   return ShadowDepthMapTapPCF(shadowDepthMap, texCoords);\n}\n";
    }
    // The tap is moved first and clamped afterwards, so one pushed over the edge comes back. The
    // half-texel margin puts it at the centre of the border texel, where linear filtering takes
    // nothing from beyond the extents.
    const char* clampExtents =
        "   texCoords.xy += texelOffset * texelSize;\n"
        "   texCoords.x = clamp(texCoords.x, uvExtents.x + texelSize.x * 0.5, uvExtents.z - texelSize.x * 0.5);\n"
        "   texCoords.y = clamp(texCoords.y, uvExtents.y + texelSize.y * 0.5, uvExtents.w - texelSize.y * 0.5);\n";
    o << "\nhighp float ShadowDepthMapOffsetTap(sampler2D shadowDepthMap, highp vec4 texCoords, vec2 texelOffset, "
         "vec2 texelSize, vec4 uvExtents)\n{\n"
      << clampExtents << "   return ShadowDepthMapTap(shadowDepthMap, texCoords.xy);\n}\n";
    if (caps.pcf) {
        o << "\nfloat ShadowDepthMapOffsetTapPCF(sampler2DShadow shadowDepthMap, highp vec4 texCoords, vec2 "
             "texelOffset, vec2 texelSize, vec4 uvExtents)\n{\n"
          << clampExtents << "   return ShadowDepthMapTapPCF(shadowDepthMap, texCoords);\n}\n";
    }
    o << "\nfloat ShadowTranslucencyMapOffsetTap(sampler2D shadowTranslucencyMap, highp vec2 uv, vec2 texelOffset, "
         "vec2 texelSize)\n{\n   return texture2DLodCompat(shadowTranslucencyMap, uv + texelOffset * texelSize, "
         "0.0).r;\n}\n";
    o << "\nfloat ShadowDepthMapFilter1x1(SHADOW_SAMPLER shadowDepthMap, highp vec4 texCoords)\n{\n";
    if (caps.pcf) {
        o << "   return ShadowDepthMapTapPCF(shadowDepthMap, texCoords);\n}\n";
    } else {
        o << "   return step(texCoords.z, ShadowDepthMapTap(shadowDepthMap, texCoords.xy));\n}\n";
    }

    WriteBoxStart(o, caps, "ShadowDepthMapFilter2x2Box", true, "1.5");
    WriteGrid(o, -1, 0, 0.0f, false);
    // Four taps, hence the factor of a quarter: three lit ones give 0.75.
    o << "   return shadowTotal * 0.25;\n}\n";

    WriteBoxStart(o, caps, "ShadowDepthMapFilter4x4BoxApprox", true, "2.5");
    const int32_t corners[4][2] = {{-2, -2}, {-2, 1}, {1, -2}, {1, 1}};
    for (const auto& c : corners) o << WriteShadowDepthTap(c[0], c[1], 0.5f, 0.5f);
    // When the four corners agree, the result comes from them alone and twelve lookups are saved;
    // 3.9 instead of 4.0 leaves room for rounding.
    o << "   if (shadowTotal == 0.0 || shadowTotal >= 3.9)\n   {\n      return shadowTotal * 0.25;\n   }\n";
    // The corners are already in shadowTotal and must not be counted twice. Corners worth 2 and
    // other taps worth 7 give 9 * 0.0625 = 0.5625.
    WriteGrid(o, -2, 1, 0.5f, true);
    o << "   return shadowTotal * 0.0625;\n}\n";

    WriteBoxStart(o, caps, "ShadowDepthMapFilter4x4Box", false, "5.0");
    WriteGrid(o, -2, 1, 0.0f, false);
    o << "   return shadowTotal * 0.0625;\n}\n";

    WriteBoxStart(o, caps, "ShadowDepthMapFilter8x8Box", false, "5.0");
    WriteGrid(o, -4, 3, 0.0f, false);
    // Of 64 taps, a total up to 2 counts as full shadow and one from 58 on as fully lit. Between
    // them the curve is smooth: 30 lies halfway, (30 - 2) / 56 = 0.5, and gives 0.5.
    o << "   return smoothstep(2.0, 58.0, shadowTotal);\n}\n";

    const std::vector<float>& disk = ShadowDiskSamples(diskLevel);
    o << "\nfloat ShadowDepthMapDiskFilter" << kBoxArguments << "   float shadowTotal = 0.0;\n";
    for (size_t i = 0; i < disk.size(); i += 2) o << WriteShadowDepthTap(0, 0, disk[i], disk[i + 1]);
    // The weight is one over the number of points, which is half the number of floats: 8 points
    // write 0.125 and 24 write 0.0416667.
    o << "   return shadowTotal * " << 1.0f / float(disk.size() / 2) << ";\n}\n";

    o << "\nfloat ShadowDepthMapFilterExp(SHADOW_SAMPLER shadowDepthMap, highp vec4 texCoords, vec2 texelSize)\n{\n"
         "   float occluder = ShadowDepthMapFilter1x1(shadowDepthMap, texCoords);\n"
         "   return exp(100.0 * (occluder - texCoords.z));\n}\n";

    o << "\nfloat ShadowTranslucencyMapFilter2x2Box(sampler2D shadowTranslucencyMap, highp vec2 texCoords, vec2 "
         "texelSize)\n{\n   float minTranslucency = 1.0;\n";
    for (int32_t y = -1; y <= 0; ++y) {
        for (int32_t x = -1; x <= 0; ++x) o << WriteTranslucencyTap(x, y, 0.0f, 0.0f);
    }
    o << "   return minTranslucency;\n}\n";

    const char* translucencyArguments =
        "(sampler2D shadowTranslucencyMap, highp vec2 texCoords, vec2 texelSize, vec4 uvExtents)\n{\n"
        "   float minTranslucency = 1.0;\n";
    o << "\nfloat ShadowTranslucencyMapFilter4x4BoxApprox" << translucencyArguments
      << "   texCoords = clamp(texCoords, uvExtents.xy + texelSize * 2.5, uvExtents.zw - texelSize * 2.5);\n";
    WriteTranslucencyGrid(o, 0.5f, true, false);
    // The other twelve taps are read only if no corner was below 1.0; a lowest corner of 0.6 is
    // returned at once.
    o << "   if (minTranslucency < 1.0)\n   {\n      return minTranslucency;\n   }\n";
    WriteTranslucencyGrid(o, 0.5f, false, true);
    o << "   return minTranslucency;\n}\n";

    o << "\nfloat ShadowTranslucencyMapFilter4x4Box" << translucencyArguments
      << "   texCoords = clamp(texCoords, uvExtents.xy + texelSize * 5.0, uvExtents.zw - texelSize * 5.0);\n";
    WriteTranslucencyGrid(o, 0.0f, true, true);
    o << "   return minTranslucency;\n}\n";

    o << "\n#endif\n#endif\n";
    return o.str();
}

std::string ShaderSnippets::WriteSunlightShadows() {
    const RenderDevice_OGL& d = *GetRenderDevice();
    std::ostringstream o = NumberStream();
    // The same test as pcf in ReadCaps. They must agree, because with pcf the filters hand this
    // sampler to functions that take a sampler2DShadow. An earlier definition of the macro wins.
    o << "\n#ifndef SHADOW_SAMPLER\n#define SHADOW_SAMPLER "
      << (d.m_hasShadowSamplers && d.m_hasDepthTextures ? "sampler2DShadow" : "sampler2D") << "\n#endif\n";
    // The arrays below share this size with the index functions of WriteCascadeIndexMacros, so an
    // index from 0 to n - 1 fits each of them.
    const int32_t n = kMaxAtlasCascades;
    o << "\nUNIFORM_BUFFER_BEGIN(SunlightShadows)\n"
         "   uniform highp vec4 uCascadeFrustumViewDepths;\n"
         "   uniform vec4 uMappingParams;\n"
         "   uniform highp vec4 uSunlightFadeAttenParams;\n"
      << "   uniform highp vec4 uSunlightProjTexMatScale[" << n << "];\n"
      << "   uniform highp vec4 uSunlightProjTexMatOffset[" << n << "];\n"
      << "   uniform highp mat4 uSunlightViewProjTexMatrix[" << n << "];\n"
      << "   uniform highp vec4 uCascadeWorldBoundingSpheres[" << n << "];\n"
      << "   uniform highp vec4 uCascadeMinAtlasExtents[" << n << "];\n"
      << "   uniform highp vec4 uCascadeMaxAtlasExtents[" << n << "];\n"
      << "   uniform vec4 uCascadeSplitSelectionFlags;\n"
         "   uniform vec3 uSunlightShadowsDummy;\n"
         "   uniform highp float uLowShadowQualityDepth;\n"
         "UNIFORM_BUFFER_END\n";
    o << "\nuniform SHADOW_SAMPLER uSunlightShadowMap;\n"
         "uniform sampler2D uSunlightShadowTranslucencyMap;\n"
         "uniform SAMPLER_2D_AUTO_MULTISAMPLE uSunlightShadowCascadeSelection;\n";
    return o.str();
}

std::string ShaderSnippets::WriteCascadeIndexMacros() {
    std::ostringstream o = NumberStream();
    const int32_t n = kMaxAtlasCascades;
    // The count becomes part of the helper names, so helpers ending in that number must exist
    // wherever the macros are used; a new limit needs matching helpers.
    o << "\nint UnpackShadowCascadeIndex(const float cascadeIndex)\n{\n   return int((1.0 - cascadeIndex) * float(" << n
      << ") + 0.0625);\n}\n"
      << "\n#define GetConstantCascadeIndex(index) GetConstantIndex" << n << "(index)\n"
      << "#define GetCascadeArrayElementByNonConst(index, vectorArray) GetVec4ArrayElementByNonConstHighP" << n
      << "(index, vectorArray)\n";
    return o.str();
}

// The parts are joined so that the stored text, which comes last, can use the limit, the filters
// and the index macros. The define has no line break in front, so the shader text before it must
// end its line, as a directive has to start one.
std::string ShaderSnippets::WriteMaxAtlasCascades() {
    std::ostringstream o = NumberStream();
    o << "#define MAX_ATLAS_CASCADES " << kMaxAtlasCascades << "\n";
    o << BuildGLSLFooter();
    o << WriteShadowMapFiltering(kShadowDiskLevel);
    o << WriteCascadeIndexMacros();
    o << ShaderSourceStore::GetSource(kDirLightShadowMappingText);
    return o.str();
}

}  // namespace mrv
