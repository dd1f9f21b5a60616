/*
 * Smooths jagged edges in one full-screen pass that finds pixels of high local contrast and
 * resamples the source a fraction of a texel across the edge. BuildFragmentShader writes defines
 * that depend on the device and the preset, then appends the filter text and a main that feeds it
 * the uniforms. BuildShaders keeps a single program together with the quality it was built for,
 * and rebuilds only when that quality changes. Render uses whatever program is there, sets its
 * uniforms on each call and draws nothing without one.
 */
#include "client/renderer/post/FxaaEffect.h"

#include <GL/glew.h>

#include <sstream>

#include "client/renderer/post/PostFilters.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

// Configuration defaults, then the body: presets (the edge-search steps of each), the fetch
// macros of every flavour and FxaaPixelShader.
constexpr const char* kFxaaBody = R"(
#ifndef FXAA_PC
    #define FXAA_PC 0
#endif
#ifndef FXAA_PC_CONSOLE
    #define FXAA_PC_CONSOLE 0
#endif
#ifndef FXAA_GLSL_120
    #define FXAA_GLSL_120 0
#endif
#ifndef FXAA_GLSL_130
    #define FXAA_GLSL_130 0
#endif
#ifndef FXAA_HLSL_3
    #define FXAA_HLSL_3 0
#endif
#ifndef FXAA_HLSL_4
    #define FXAA_HLSL_4 0
#endif
#ifndef FXAA_HLSL_5
    #define FXAA_HLSL_5 0
#endif
#ifndef FXAA_GREEN_AS_LUMA
    #define FXAA_GREEN_AS_LUMA 1
#endif
#ifndef FXAA_EARLY_EXIT
    #define FXAA_EARLY_EXIT 1
#endif
#ifndef FXAA_DISCARD
    #define FXAA_DISCARD 0
#endif
#ifndef FXAA_WebGL
    #define FXAA_WebGL 0
#endif
#ifndef FXAA_FAST_PIXEL_OFFSET
    #if (FXAA_GLSL_MAJOR > 3) && (defined(GL_EXT_gpu_shader4) || defined(GL_NV_gpu_shader5) || defined(GL_ARB_gpu_shader5))
        #define FXAA_FAST_PIXEL_OFFSET 1
    #else
        #define FXAA_FAST_PIXEL_OFFSET 0
    #endif
#endif
#ifndef FXAA_GATHER4_ALPHA
    #if (FXAA_GLSL_MAJOR > 3) && (defined(GL_NV_gpu_shader5) || defined(GL_ARB_gpu_shader5))
        #define FXAA_GATHER4_ALPHA 1
    #else
        #define FXAA_GATHER4_ALPHA 0
    #endif
#endif

#if (FXAA_QUALITY_PRESET == 10)
    #define FXAA_QUALITY_PS 3
    const float cFxaaSteps[3] = float[3](1.5, 3.0, 12.0);
#elif (FXAA_QUALITY_PRESET == 15)
    #define FXAA_QUALITY_PS 8
    const float cFxaaSteps[8] = float[8](1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 12.0);
#elif (FXAA_QUALITY_PRESET == 25)
    #define FXAA_QUALITY_PS 8
    const float cFxaaSteps[8] = float[8](1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0);
#else
    #define FXAA_QUALITY_PS 12
    const float cFxaaSteps[12] = float[12](1.0, 1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0);
#endif

#define FxaaFloat float
#define FxaaFloat2 vec2
#define FxaaFloat4 vec4
#define FxaaTex sampler2D
#if (FXAA_WebGL == 1)
    #define FxaaTexTop(t, p) texture2D(t, p, 0.0)
    #define FxaaTexOff(t, p, o, r) texture2D(t, p + (o * r), 0.0)
#else
    #define FxaaTexTop(t, p) texture2DLodCompat(t, p, 0.0)
    #define FxaaTexOff(t, p, o, r) texture2DLodCompat(t, p + (o * r), 0.0)
#endif
#if (FXAA_GREEN_AS_LUMA == 1)
    #define FxaaLuma(c) (c).y
#else
    #define FxaaLuma(c) (c).w
#endif

FxaaFloat4 FxaaPixelShader(FxaaFloat2 pos, FxaaTex tex, FxaaFloat2 rcpFrame, FxaaFloat subpix,
                           FxaaFloat edgeThreshold, FxaaFloat edgeThresholdMin)
{
    FxaaFloat4 rgbyM = FxaaTexTop(tex, pos);
    FxaaFloat lumaM = FxaaLuma(rgbyM);
    FxaaFloat lumaS = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(0.0, 1.0), rcpFrame));
    FxaaFloat lumaE = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(1.0, 0.0), rcpFrame));
    FxaaFloat lumaN = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(0.0, -1.0), rcpFrame));
    FxaaFloat lumaW = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(-1.0, 0.0), rcpFrame));
    FxaaFloat rangeMax = max(max(max(lumaN, lumaW), max(lumaE, lumaS)), lumaM);
    FxaaFloat rangeMin = min(min(min(lumaN, lumaW), min(lumaE, lumaS)), lumaM);
    FxaaFloat range = rangeMax - rangeMin;
    // Too little local contrast: nothing to smooth.
    if (range < max(edgeThresholdMin, rangeMax * edgeThreshold)) {
#if (FXAA_DISCARD == 1)
        discard;
#else
        return rgbyM;
#endif
    }
    FxaaFloat lumaNW = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(-1.0, -1.0), rcpFrame));
    FxaaFloat lumaSE = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(1.0, 1.0), rcpFrame));
    FxaaFloat lumaNE = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(1.0, -1.0), rcpFrame));
    FxaaFloat lumaSW = FxaaLuma(FxaaTexOff(tex, pos, FxaaFloat2(-1.0, 1.0), rcpFrame));

    // Sub-pixel blend: how far the centre stands out from its neighbourhood's mean.
    FxaaFloat lumaMean = (2.0 * (lumaN + lumaS + lumaE + lumaW) + lumaNW + lumaNE + lumaSW + lumaSE) / 12.0;
    FxaaFloat subpixA = clamp(abs(lumaMean - lumaM) / range, 0.0, 1.0);
    FxaaFloat subpixB = (-2.0 * subpixA + 3.0) * subpixA * subpixA;
    FxaaFloat subpixBlend = subpixB * subpixB * subpix;

    // Edge orientation from second differences.
    FxaaFloat edgeHorz = abs(lumaNW - 2.0 * lumaW + lumaSW) + 2.0 * abs(lumaN - 2.0 * lumaM + lumaS) +
                         abs(lumaNE - 2.0 * lumaE + lumaSE);
    FxaaFloat edgeVert = abs(lumaNW - 2.0 * lumaN + lumaNE) + 2.0 * abs(lumaW - 2.0 * lumaM + lumaE) +
                         abs(lumaSW - 2.0 * lumaS + lumaSE);
    bool horzSpan = edgeHorz >= edgeVert;
    FxaaFloat lengthSign = horzSpan ? rcpFrame.y : rcpFrame.x;
    FxaaFloat lumaA = horzSpan ? lumaN : lumaW;
    FxaaFloat lumaB = horzSpan ? lumaS : lumaE;
    FxaaFloat gradientA = abs(lumaA - lumaM);
    FxaaFloat gradientB = abs(lumaB - lumaM);
    bool pairA = gradientA >= gradientB;
    FxaaFloat gradient = max(gradientA, gradientB);
    FxaaFloat lumaPair = pairA ? lumaA : lumaB;
    if (pairA) {
        lengthSign = -lengthSign;
    }
    // Walk along the edge, half a texel over to its side, both ways.
    FxaaFloat2 posEdge = pos;
    FxaaFloat2 stepAlong = horzSpan ? FxaaFloat2(rcpFrame.x, 0.0) : FxaaFloat2(0.0, rcpFrame.y);
    if (horzSpan) {
        posEdge.y += lengthSign * 0.5;
    } else {
        posEdge.x += lengthSign * 0.5;
    }
    FxaaFloat lumaEdge = (lumaM + lumaPair) * 0.5;
    FxaaFloat gradientScaled = gradient * 0.25;
    FxaaFloat2 posN = posEdge - stepAlong * cFxaaSteps[0];
    FxaaFloat2 posP = posEdge + stepAlong * cFxaaSteps[0];
    FxaaFloat endN = FxaaLuma(FxaaTexTop(tex, posN)) - lumaEdge;
    FxaaFloat endP = FxaaLuma(FxaaTexTop(tex, posP)) - lumaEdge;
    bool doneN = abs(endN) >= gradientScaled;
    bool doneP = abs(endP) >= gradientScaled;
    // Each further step moves an end not yet found; the last one only extrapolates, unread.
    for (int i = 1; i < FXAA_QUALITY_PS; ++i) {
        if (doneN && doneP) {
            break;
        }
        if (!doneN) {
            posN -= stepAlong * cFxaaSteps[i];
        }
        if (!doneP) {
            posP += stepAlong * cFxaaSteps[i];
        }
        if (i == FXAA_QUALITY_PS - 1) {
            break;
        }
        if (!doneN) {
            endN = FxaaLuma(FxaaTexTop(tex, posN)) - lumaEdge;
            doneN = abs(endN) >= gradientScaled;
        }
        if (!doneP) {
            endP = FxaaLuma(FxaaTexTop(tex, posP)) - lumaEdge;
            doneP = abs(endP) >= gradientScaled;
        }
    }
    FxaaFloat distN = horzSpan ? pos.x - posN.x : pos.y - posN.y;
    FxaaFloat distP = horzSpan ? posP.x - pos.x : posP.y - pos.y;
    bool nearerN = distN < distP;
    FxaaFloat dist = min(distN, distP);
    FxaaFloat spanLength = distN + distP;
    // The edge ends where the luma moves to the other side of the edge's mid value; only an
    // end that does so places a blend.
    bool centreBelow = lumaM - lumaEdge < 0.0;
    bool goodN = (endN < 0.0) != centreBelow;
    bool goodP = (endP < 0.0) != centreBelow;
    bool good = nearerN ? goodN : goodP;
    FxaaFloat pixelOffset = good ? 0.5 - dist / spanLength : 0.0;
    FxaaFloat offset = max(pixelOffset, subpixBlend);
    FxaaFloat2 posM = pos;
    if (horzSpan) {
        posM.y += offset * lengthSign;
    } else {
        posM.x += offset * lengthSign;
    }
    // The centre keeps its own alpha: later effects read coverage from it.
    return FxaaFloat4(FxaaTexTop(tex, posM).xyz, rgbyM.w);
}
)";

// Has to follow the filter text, whose FxaaPixelShader it calls. The result is one shifted fetch:
// if the edge ends 2 texels away on one side and 6 on the other, and the nearer end is a good one,
// the shift is 0.5 - 2 / 8 = 0.25 texel across the edge, unless the sub-pixel blend asks for more.
constexpr const char* kFxaaMain = R"(
uniform sampler2D sSourceTex;
uniform vec4 uFxaaQualityRcpFrame;
uniform float uFxaaQualitySubpix;
uniform float uFxaaQualityEdgeThreshold;
uniform float uFxaaQualityEdgeThresholdMin;

in highp vec2 vTexCoord;

void main()
{
    gl_FragColor = FxaaPixelShader(vTexCoord, sSourceTex, uFxaaQualityRcpFrame.xy, uFxaaQualitySubpix,
                                   uFxaaQualityEdgeThreshold, uFxaaQualityEdgeThresholdMin);
}
)";

}  // namespace

FxaaEffect::FxaaEffect(int32_t typeId, int32_t priority) {
    m_typeId = typeId;
    m_priority = priority;
}

FxaaEffect::~FxaaEffect() { ReleaseDeviceResources(); }

// Higher presets search further or in finer steps. Preset 10 takes 3 steps reaching 16.5 texels,
// 15 takes 8 reaching 26.5, and 25 takes 8 reaching 22.5 with a shorter last step.
int32_t FxaaEffect::PresetFor(int32_t quality) {
    switch (quality) {
        case 0: return 10;
        case 1: return 15;
        case 2: return 25;
        // The filter text has no branch for 39, so it gets the final else: 12 steps reaching 26.5
        // texels, the first five of one texel each. Negative qualities end up here as well.
        default: return 39;
    }
}

// Everything the filter text tests with #if has to be defined ahead of it. Its own defaults sit
// behind #ifndef, so a define written here wins, and one left out, such as FXAA_GREEN_AS_LUMA,
// takes the default. Green therefore serves as luma, and the source need not carry luma in its
// alpha.
std::string FxaaEffect::BuildFragmentShader(int32_t preset) {
    std::ostringstream s = BuildGLSLHeader(GL_FRAGMENT_SHADER);
    const RenderDevice_OGL* device = GetRenderDevice();
    const GlslTarget glsl = GetDeviceGlslTarget();
    // Fetching from an explicit mip level needs either the extension or a GLSL major version of 3
    // or more. GLSL 1.50 without the extension therefore takes the last branch below, although it
    // is newer than 1.20.
    const bool explicitLod = device != nullptr && (device->m_hasShaderTextureLod || glsl.major >= 3);
    const bool glsl130 = glsl.major > 1 || (glsl.major == 1 && glsl.minor > 20);
    s << "#define FXAA_PC 1\n";
    if (explicitLod && glsl130) {
        s << "#define FXAA_GLSL_130 1\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 0\n";
    } else if (explicitLod && glsl.major == 1 && glsl.minor == 20) {
        s << "#define FXAA_GLSL_130 0\n#define FXAA_GLSL_120 1\n#define FXAA_WebGL 0\n";
    } else {
        // FXAA_WebGL switches the fetch macros to plain texture2D, whose third argument is a bias
        // added to the automatic mip level. The other two branches read level 0 explicitly.
        s << "#define FXAA_GLSL_130 0\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 1\n";
    }
    if (device == nullptr || (!device->m_hasTextureGather && device->m_glMajorVersion < 4)) {
        s << "#define FXAA_GATHER4_ALPHA 0\n";
    }
    s << "#define FXAA_QUALITY_PRESET " << preset << "\n";
    s << "#define FXAA_GLSL_MAJOR " << glsl.major << "\n";
    s << kFxaaBody << kFxaaMain;
    return s.str();
}

// Brings the program in line with the quality asked for. It costs nothing when the quality is
// unchanged, so it can be called repeatedly with the current setting.
void FxaaEffect::BuildShaders(int32_t quality) {
    if (quality == m_builtQuality) {
        return;
    }
    ReleasePostProgram(m_program);
    // Recorded before the device is checked and before the build, so a quality that yields no
    // program is not tried again on each call. ReleaseDeviceResources clears the record and allows
    // another attempt.
    m_builtQuality = quality;
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr || device->m_glslLevel < 3) {
        return;
    }
    // Counts the builds really started; calls that stop at the unchanged quality or at the device
    // check are left out.
    ++m_builds;
    m_program = BuildPostProgram(BuildFragmentShader(PresetFor(quality)));
}

// Quality 1 selects preset 15. If another quality is currently built, this call replaces it.
bool FxaaEffect::CreateDeviceResources() {
    // Without a program the effect reports itself disabled; start-up goes on.
    BuildShaders(1);
    return true;
}

void FxaaEffect::ReleaseDeviceResources() {
    ReleasePostProgram(m_program);
    // Matches none of the qualities 0 to 2, so the next BuildShaders with one of them builds again
    // instead of taking the released program as current.
    m_builtQuality = -1;
}

void FxaaEffect::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                        Texture_OGL*, const Viewport& viewport, PostProcessChain& chain) {
    ShaderProgram_OGL* program = m_program.get();
    // The size test also guards the divisions below, which would give an infinite texel step for
    // an empty viewport.
    if (program == nullptr || source == nullptr || viewport.width <= 0 || viewport.height <= 0) {
        return;
    }
    static const UniformName kRcpFrame("uFxaaQualityRcpFrame");
    static const UniformName kSubpix("uFxaaQualitySubpix");
    static const UniformName kThreshold("uFxaaQualityEdgeThreshold");
    static const UniformName kThresholdMin("uFxaaQualityEdgeThresholdMin");
    // The filter measures its steps in these units: 1920 x 1080 gives about 0.00052 and 0.00093.
    // They equal one source texel only when the source has the viewport's size.
    SetUniform4f(program, program->GetUniformLocation(kRcpFrame), 1.0f / static_cast<float>(viewport.width),
                 1.0f / static_cast<float>(viewport.height), 0.0f, 0.0f);
    // Upper limit of the sub-pixel shift: a pixel that stands out completely from its neighbours
    // is moved by 0.75 texel.
    SetUniform1f(program, program->GetUniformLocation(kSubpix), 0.75f);
    // Contrast below this share of the brightest luma nearby is left alone. With a brightest luma
    // of 0.9 the limit is about 0.149, so a range of 0.1 returns the pixel unchanged.
    SetUniform1f(program, program->GetUniformLocation(kThreshold), 0.166f);
    // Floor for dark areas, where the relative limit gets small: at a brightest luma of 0.3 that
    // limit is about 0.05, so 0.0833 applies. The two meet near a luma of 0.5.
    SetUniform1f(program, program->GetUniformLocation(kThresholdMin), 0.0833f);
    RenderItem item;
    InitFullscreenPassItem(item);
    DrawPostPass(context, chain.QuadSource(), item, destination, source, "sSourceTex", program, &viewport);
}

}  // namespace mrv
