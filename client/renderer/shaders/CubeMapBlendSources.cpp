/*
 * Writes the two stages that render a blend of two cube maps into one face at a time. The vertex
 * stage turns the quad's texture coordinate into a direction through the chosen face, and the
 * fragment stage samples both maps along the interpolated direction. Both pass a finished body to
 * WriteStage instead of appending it piece by piece.
 */
#include "client/renderer/shaders/CubeMapBlendSources.h"

#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Each branch remaps a coordinate in 0..1 to -1..1 on the face's two free axes and fixes the third
// at 1 or -1. On +X, (0, 0) is flipped to (1, 1) and gives (1, 1, 1), while the centre (0.5, 0.5)
// gives (1, 0, 0). The direction is not normalised, since a cube lookup ignores its length.
bool CubeMapBlendVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                           const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects,
                      "attribute vec3 aPos;\n"
                      "attribute vec2 aTexCoord;\n"
                      "uniform int uCubemapFace;\n"
                      "out vec3 vTexCoord;\n"
                      "#define CUBEMAP_FACE_POS_X 0\n"
                      "#define CUBEMAP_FACE_NEG_X 1\n"
                      "#define CUBEMAP_FACE_POS_Y 2\n"
                      "#define CUBEMAP_FACE_NEG_Y 3\n"
                      "#define CUBEMAP_FACE_POS_Z 4\n"
                      "#define CUBEMAP_FACE_NEG_Z 5\n"
                      "void main()\n{\n"
                      "    vec2 s = aTexCoord;\n"
                      "    vec3 direction = vec3(0.0);\n"
                      "    if (uCubemapFace == CUBEMAP_FACE_POS_X) {\n"
                      "        s = 1.0 - s;\n"
                      "        direction = vec3(1.0, 2.0 * s.y - 1.0, 2.0 * s.x - 1.0);\n"
                      "    } else if (uCubemapFace == CUBEMAP_FACE_NEG_X) {\n"
                      "        s.y = 1.0 - s.y;\n"
                      "        direction = vec3(-1.0, 2.0 * s.y - 1.0, 2.0 * s.x - 1.0);\n"
                      "    } else if (uCubemapFace == CUBEMAP_FACE_POS_Y) {\n"
                      "        direction = vec3(2.0 * s.x - 1.0, 1.0, 2.0 * s.y - 1.0);\n"
                      "    } else if (uCubemapFace == CUBEMAP_FACE_NEG_Y) {\n"
                      "        s.y = 1.0 - s.y;\n"
                      "        direction = vec3(2.0 * s.x - 1.0, -1.0, 2.0 * s.y - 1.0);\n"
                      "    } else if (uCubemapFace == CUBEMAP_FACE_POS_Z) {\n"
                      "        s.y = 1.0 - s.y;\n"
                      "        direction = vec3(2.0 * s.x - 1.0, 2.0 * s.y - 1.0, 1.0);\n"
                      "    } else if (uCubemapFace == CUBEMAP_FACE_NEG_Z) {\n"
                      "        s = 1.0 - s;\n"
                      "        direction = vec3(2.0 * s.x - 1.0, 2.0 * s.y - 1.0, -1.0);\n"
                      "    }\n"
                      "    vTexCoord = direction;\n"
                      "    gl_Position = vec4(aPos, 1.0);\n"
                      "}\n");
}

bool CubeMapBlendFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                             const uint64_t requestedEffects[2]) const {
    const RenderDevice_OGL* device = GetRenderDevice();
    // A null device takes the path without sRGB.
    const bool srgb = device != nullptr && device->m_hasSRGB;
    std::string body;
    // This goes in front of main, which calls textureCubeSRGB in this case only.
    if (srgb) WriteTextureCubeSRGB(body, true);
    body +=
        "in vec3 vTexCoord;\n"
        "uniform samplerCube sTextureCubeA;\n"
        "uniform samplerCube sTextureCubeB;\n"
        "uniform float uLerpValue;\n"
        "void main()\n{\n";
    // The sRGB variant mixes before LinearToSRGB encodes the result, whereas the other mixes the
    // sampled values as they are. In both, uLerpValue 0.25 gives three quarters of map A and one
    // quarter of map B, and alpha is 1.
    body += srgb ? "    vec3 a = textureCubeSRGB(sTextureCubeA, vTexCoord).rgb;\n"
                   "    vec3 b = textureCubeSRGB(sTextureCubeB, vTexCoord).rgb;\n"
                   "    gl_FragColor = vec4(LinearToSRGB(mix(a, b, uLerpValue)), 1.0);\n"
                 : "    vec3 a = textureCube(sTextureCubeA, vTexCoord).rgb;\n"
                   "    vec3 b = textureCube(sTextureCubeB, vTexCoord).rgb;\n"
                   "    gl_FragColor = vec4(mix(a, b, uLerpValue), 1.0);\n";
    body += "}\n";
    return WriteStage(out, stageKind, requestedEffects, body.c_str());
}

}  // namespace mrv
