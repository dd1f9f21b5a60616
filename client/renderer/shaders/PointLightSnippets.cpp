// The point-light snippets of the lit programs: shadow constants, shadow lookup, grid data and
// the grid evaluation.
#include <locale>
#include <sstream>
#include <ostream>

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

namespace mrv {

// The sampler type is defined only if no earlier text has done so, which lets a program choose
// another. Each light's struct holds six face extents, one per cube face.
void ShaderSnippets::WritePointLightShadowConstants(std::ostream& o) {
    o << "#ifndef SHADOW_SAMPLER\n#define SHADOW_SAMPLER sampler2DShadow\n#endif\n"
         "struct PointLightSMConsts\n{\n"
         "   highp vec4 EnabledFadeViewParams;\n"
         "   highp vec4 FilterBiasParams;\n"
         "   highp vec2 AtlasFaceUVScale;\n"
         "   highp vec2 AtlasFaceUVTexelSize;\n"
         "   highp vec4 AtlasFaceUVExtents["
      << 6 << "];\n};\n"
      << "UNIFORM_BUFFER_BEGIN(PointLightShadows)\n   uniform PointLightSMConsts uPointLightSMConsts["
      << kMaxShadowCastingPointLights << "];\nUNIFORM_BUFFER_END\n"
      << "uniform SHADOW_SAMPLER uPointLightShadowMap;\n";
}

void ShaderSnippets::WritePointLightShadowMapping(std::ostream& o) {
    // Written first so that the filtering and mapping texts after it can use the light count.
    o << "#define MAX_SHADOW_CASTING_POINT_LIGHTS " << kMaxShadowCastingPointLights << "\n";
    o << BuildGLSLFooter();
    o << WriteShadowMapFiltering(kShadowDiskLevel);
    o << ShaderSourceStore::GetSource(kPointLightShadowMappingText);
}

// When POINT_LIGHTING_VERTEX_DATA is defined, the level and clamp uniforms drop out; the define
// therefore has to precede this text.
void ShaderSnippets::WritePointLightData(std::ostream& o) {
    o << "uniform float uPointLightData[256];\nuniform sampler2D uPointLightIndicesMap;\n"
         "#if !defined(POINT_LIGHTING_VERTEX_DATA)\nuniform float uPointLightIndicesLevel;\n"
         "uniform highp vec4 uPointLightIndicesClampLimits;\n#endif\n";
}

void ShaderSnippets::WritePointLightIndices(std::ostream& stream) {
    stream << BuildGLSLFooter();
    const RenderDevice_OGL* device = GetRenderDevice();
    // The macro needs a device whose texel offset limit is above 3; with no device, or a limit of
    // exactly 3, it is left out.
    if (device != nullptr && device->m_maxProgramTexelOffset > 3) {
        stream << "#define POINT_LIGHT_INDICES_USE_TEXEL_OFFSETS\n";
    }
    std::ostringstream o;
    // A separate stream with the classic locale keeps the numbers valid GLSL: another locale could
    // write a decimal comma or 32,768. The caller's stream keeps its own settings.
    o.imbue(std::locale::classic());
    o << "#define POINT_LIGHT_INDICES_INV_TILE_FINESIZE " << 1.0f / 512.0f << "\n";
    o << "#define POINT_LIGHT_INDICES_MAPSQUARE_FINESIZE " << 32768 << ".0\n";
    o << "#define POINT_LIGHT_INDICES_INV_MAPSQUARE_FINESIZE " << 1.0f / 32768.0f << "\n";
    // Fixed notation makes 10 come out as 10.000000, a float literal, instead of 10. It is set
    // only now because 1/32768 above would shrink to 0.000031 under it, where the default gives
    // 3.05176e-05.
    o << std::fixed << "#define POINT_LIGHT_INDICES_ATTENUATION_FALLOFF_MAX " << 10.0f << "\n";
    stream << o.str();
    stream << ShaderSourceStore::GetSource(kPointLightIndicesText);
    stream << BuildGLSLVaryingDefines();
}

}  // namespace mrv
