/*
 * Produces the stage texts of the small programs through output streams, in two forms. The
 * coloured geometry functions build their own header and return a complete stage, while the others
 * append only declarations and main to a stream the caller has already begun. Those bodies rely on
 * that earlier text, for instance for PackFloatToRGBA. Device capabilities are read on each call,
 * so a text reflects the device present when it was written.
 */
#include "client/renderer/shaders/SmallProgramTexts.h"

#include <GL/glew.h>

#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

namespace mrv {

std::string ColouredGeometryVertexText() {
    std::ostringstream text = BuildGLSLHeader(GL_VERTEX_SHADER);
    // Moves the write position behind the header. A string stream that was filled through its
    // constructor writes from the start by default, and the stage text would then overwrite the
    // header.
    text.seekp(0, std::ios_base::end);
    text << "attribute vec3 aVertexPosition;\nattribute vec4 aVertexColour;\nuniform mat4 uModelMatrix;\n"
         << ShaderSnippets::ViewTransformsBlock()
         << "out vec4 vVertexAlbedo;\n"
            "void main()\n{\n"
            "   vec4 position = uModelMatrix * vec4(aVertexPosition, 1.0);\n"
            "   position = uViewProjMatrix * position;\n"
            "   vVertexAlbedo = aVertexColour;\n"
            "   gl_Position = position;\n"
            "}\n";
    return text.str();
}

std::string ColouredGeometryFragmentText() {
    std::ostringstream text = BuildGLSLHeader(GL_FRAGMENT_SHADER);
    // Same need as in the vertex text: append after the header, not over it.
    text.seekp(0, std::ios_base::end);
    text << "in vec4 vVertexAlbedo;\nvoid main()\n{\n   gl_FragColor = vVertexAlbedo;\n}\n";
    return text.str();
}

void WritePackedDepthVertexBody(std::ostream& stream) {
    stream << "attribute vec3 aVertexPosition;\n"
              "uniform mat4 uModelMatrix;\n"
           << ShaderSnippets::ViewTransformsBlock();
    const RenderDevice_OGL* device = GetRenderDevice();
    // No device means no depth clamp, so the shader does the clamping itself.
    const bool depthClamp = device != nullptr && device->m_hasDepthClamp;
    if (!depthClamp) {
        stream << "const float shadowProjMatNearClip = -1.0;\n";
    }
    // Stretches z from 0..1 to the -1..1 of clip space, for example 0.75 to 0.5. With w at 1 and
    // the default depth range, the viewport step brings it back to 0.75, the value the fragment
    // stage sees in gl_FragCoord.z.
    stream << "void main()\n{\n"
              "   gl_Position = uModelMatrix * vec4(aVertexPosition, 1.0);\n"
              "   gl_Position.z = (gl_Position.z - 0.5) * 2.0;\n";
    if (!depthClamp) {
        // Without depth clamping, casters in front of the near plane are pulled onto it.
        stream << "   gl_Position.z = max(shadowProjMatNearClip, gl_Position.z);\n";
    }
    stream << "}\n";
}

void WritePackedDepthFragmentBody(std::ostream& stream) {
    const RenderDevice_OGL* device = GetRenderDevice();
    stream << "void main()\n{\n";
    // Colour is written only when depth cannot go to a texture; a missing device takes this path
    // too.
    if (device == nullptr || !device->m_hasDepthTextures) {
        stream << "   gl_FragColor = PackFloatToRGBA(gl_FragCoord.z);\n";
    }
    stream << "}\n";
}

// The view direction is negated to run from the surface towards the camera, and the fragment
// stage's reflect() and sign flips count on that orientation.
void WriteIrradianceVertexBody(std::ostream& stream) {
    stream << "attribute vec3 aVertexPosition;\n"
              "attribute vec3 aVertexNormal;\n"
              "uniform mat4 uModelMatrix;\n"
           << ShaderSnippets::ViewTransformsBlock()
           << "out vec3 vInvViewDirection;\n"
              "out vec3 vNormal;\n"
              "void main()\n{\n"
              "   vec4 position = uModelMatrix * vec4(aVertexPosition, 1.0);\n"
              "   gl_Position = uViewProjMatrix * position;\n"
              "   vInvViewDirection = -normalize(position.xyz - uCameraPosition);\n"
              "   vNormal = aVertexNormal;\n"
              "}\n";
}

void WriteIrradianceFragmentBody(std::ostream& stream, const uint64_t requestedEffects[2]) {
    // Tests the mask exactly as passed in; this one flag decides the declarations, the helper
    // function and the final colour.
    const bool irradiance = EffectMask::Of(requestedEffects[0], requestedEffects[1]).Test(EFFECT_IRRADIANCE);
    stream << "uniform samplerCube uGlobalEnvironmentMap;\n";
    if (irradiance) {
        stream << ShaderSnippets::IrradianceDeclarations();
    }
    stream << "in vec3 vInvViewDirection;\nin vec3 vNormal;\n";
    if (irradiance) {
        stream << ShaderSnippets::EvaluateSHLightingFunction();
    }
    // For view (0.6, 0, 0.8) and normal (0, 0, 1), reflect() gives (0.6, 0, -0.8) and the flips
    // give (-0.6, 0, -0.8): the mirror direction with z negated.
    stream << "void main()\n{\n"
              "   vec3 dir = reflect(vInvViewDirection, vNormal);\n"
              "   dir.x = -dir.x;\n"
              "   dir.y = -dir.y;\n"
              "   vec4 colour = vec4(textureCube(uGlobalEnvironmentMap, dir).rgb, 1.0);\n";
    if (irradiance) {
        stream << "   gl_FragColor = vec4(EvaluateSHLighting2ndOrder(vNormal, uIrradianceSHCoefs), 1.0);\n";
    } else {
        stream << "   gl_FragColor = colour;\n";
    }
    stream << "}\n";
}

}  // namespace mrv
