/*
 * Builds the GLSL text of the two sky stages by appending pieces to the caller's string,
 * declarations ahead of the code that uses them. Each writer derives its optional parts from the
 * requested effect mask, and the fragment inputs have to match the vertex outputs by name and
 * type. So both stages of one program need the same mask. The vertex stage is spelled out here,
 * while the fragment stage ends with a text taken from the source store.
 */
#include "client/renderer/shaders/SkyBoxSources.h"

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kSunDirect = 28, kScattering = 46, kFogDistance = 53;
constexpr int32_t kSkyBoxFragmentText = 93;  // "SkyBox.fs"

// The features this stage writes for: what the source carries of the requested ones.
EffectMask KeyOf(const ShaderSource& source, const uint64_t requested[2])
{
    // Drops requested features that the source lists in neither set. The fragment stage therefore
    // tests a subset of what the vertex stage tests, and with equal masks its scattering input has
    // a matching output.
    return (source.BaseEffects() | source.OptionalEffects()) & EffectMask::Of(requested[0], requested[1]);
}

}  // namespace

bool SkyBoxVertexSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const
{
    // Plain stage; the scattering output follows the program key's features all the same.
    const EffectMask key = EffectMask::Of(requestedEffects[0], requestedEffects[1]);
    const bool scattering = key.Test(kSunDirect) && key.Test(kScattering);
    WriteStageStart(out, stageKind, requestedEffects);
    out +=
        "attribute vec2 aVertexPosition2D;\n"
        "attribute vec3 aVertexNormal;\n"
        "attribute vec3 aScatteringViewDirection;\n"
        "uniform mat4 uProjectionMatrix;\n"
        "out vec3 vViewSpaceNormal;\n";
    if (scattering) out += "out vec4 vViewVectorAndLength;\n";
    // Writing z = 1 and w = 1 puts each vertex at depth 1.0 under the default depth range, so a
    // strict less-than test against a buffer cleared to 1.0 would reject the sky.
    out +=
        "void main()\n{\n"
        "    vec4 p = uProjectionMatrix * vec4(aVertexPosition2D, 1.0, 1.0);\n"
        "    p /= p.w;\n"
        "    gl_Position = vec4(p.x, p.y, 1.0, 1.0);\n"
        "    vViewSpaceNormal = aVertexNormal;\n";
    if (scattering) {
        // Packs the unit direction into xyz and the original length into w: (0, 3, 4) becomes (0,
        // 0.6, 0.8, 5).
        out += "    vViewVectorAndLength = vec4(normalize(aScatteringViewDirection), length(aScatteringViewDirection));\n";
    }
    out += "}\n";
    return true;
}

bool SkyBoxFragmentSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const
{
    const EffectMask key = KeyOf(*this, requestedEffects);
    const bool scattering = key.Test(kSunDirect) && key.Test(kScattering);
    const bool fog = key.Test(kFogDistance);
    WriteStageStart(out, stageKind, requestedEffects);
    out +=
        "uniform samplerCube uSkyBoxMap1;\n"
        "uniform samplerCube uSkyBoxMap2;\n"
        "uniform bool uSkyBoxUseFirst;\n"
        "uniform bool uSkyBoxUseSecond;\n"
        "uniform float uSkyBoxInterpolant;\n"
        "uniform float uExposure;\n";
    if (scattering) out += ShaderSnippets::SunlightBlock();
    if (fog) out += ShaderSourceStore::GetSource(kDistanceFogUniformsText);
    out += "in vec3 vViewSpaceNormal;\n";
    if (scattering) out += "in vec4 vViewVectorAndLength;\n";
    const RenderDevice_OGL* device = GetRenderDevice();
    // A null device counts as having no sRGB support.
    WriteTextureCubeSRGB(out, device != nullptr && device->m_hasSRGB);
    if (fog) out += ShaderSourceStore::GetSource(kDistanceFogFunctionsText);
    if (scattering) {
        out += ShaderSourceStore::GetSource(kLightScatteringVSUniformsText);
        out += ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
        out += ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText);
    }
    out += ShaderSourceStore::GetSource(kSkyBoxFragmentText);
    return true;
}

}  // namespace mrv
