/*
 * Writes the GLSL stages of three small programs into the caller's string, each starting with the
 * shared stage start and ending with its main. The depth program varies with what the render
 * device can do, the environment program with the requested effect mask, and the coloured one adds
 * no variants of its own. Within a program the vertex outputs and fragment inputs are matched by
 * name, so both writers have to change together. SmallProgramTexts.cpp builds the same bodies
 * through streams, and an edit made on one side alone lets the two drift apart.
 */
#include "client/renderer/shaders/SmallProgramSources.h"

#include "client/renderer/shaders/ShaderSnippets.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Takes a pointer to a bool member so that one null check serves every capability. Without a
// device the answer is false, which selects the shader variant that does not rely on the feature.
bool DeviceHas(bool RenderDevice_OGL::*capability) {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->*capability;
}

}  // namespace

bool ColouredGeometryVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                               const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    out += "attribute vec3 aVertexPosition;\nattribute vec4 aVertexColour;\nuniform mat4 uModelMatrix;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    out +=
        "out vec4 vVertexAlbedo;\n"
        "void main()\n{\n"
        "   vec4 position = uModelMatrix * vec4(aVertexPosition, 1.0);\n"
        "   position = uViewProjMatrix * position;\n"
        "   vVertexAlbedo = aVertexColour;\n"
        "   gl_Position = position;\n"
        "}\n";
    return true;
}

bool ColouredGeometryFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                                 const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    out += "in vec4 vVertexAlbedo;\nvoid main()\n{\n   gl_FragColor = vVertexAlbedo;\n}\n";
    return true;
}

bool PackedDepthVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                          const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const bool depthClamp = DeviceHas(&RenderDevice_OGL::m_hasDepthClamp);
    out += "attribute vec3 aVertexPosition;\nuniform mat4 uModelMatrix;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    // The constant is declared under the same condition as the max() line that reads it; the two
    // tests have to stay in step.
    if (!depthClamp) {
        out += "const float shadowProjMatNearClip = -1.0;\n";
    }
    // Only the model matrix is applied, so it has to carry the vertex all the way to clip space.
    // The z step maps 0..1 to -1..1, for example 0.25 to -0.5, and this holds as a depth mapping
    // only while w is 1. Without depth clamping, an input of -0.2 gives -1.4 and is then raised to
    // -1.0 instead of being clipped.
    out +=
        "void main()\n{\n"
        "   gl_Position = uModelMatrix * vec4(aVertexPosition, 1.0);\n"
        "   gl_Position.z = (gl_Position.z - 0.5) * 2.0;\n";
    if (!depthClamp) {
        // Without depth clamping, casters in front of the near plane are pulled onto it.
        out += "   gl_Position.z = max(shadowProjMatNearClip, gl_Position.z);\n";
    }
    out += "}\n";
    return true;
}

bool PackedDepthFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                            const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    out += "void main()\n{\n";
    // With depth textures main stays empty, since the fragment's depth is written without any
    // colour output. Otherwise the window depth is packed into the colour, and PackFloatToRGBA has
    // to be defined by the text before main.
    if (!DeviceHas(&RenderDevice_OGL::m_hasDepthTextures)) {
        out += "   gl_FragColor = PackFloatToRGBA(gl_FragCoord.z);\n";
    }
    out += "}\n";
    return true;
}

bool IrradianceVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                         const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    out += "attribute vec3 aVertexPosition;\nattribute vec3 aVertexNormal;\nuniform mat4 uModelMatrix;\n";
    out += ShaderSnippets::ViewTransformsBlock();
    out +=
        "out vec3 vInvViewDirection;\n"
        "out vec3 vNormal;\n"
        "void main()\n{\n"
        "   vec4 position = uModelMatrix * vec4(aVertexPosition, 1.0);\n"
        "   gl_Position = uViewProjMatrix * position;\n"
        "   vInvViewDirection = -normalize(position.xyz - uCameraPosition);\n"
        "   vNormal = aVertexNormal;\n"
        "}\n";
    return true;
}

bool IrradianceFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                           const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    // The requested mask itself decides, as for every writer's own feature tests.
    const bool irradiance = EffectMask::Of(requestedEffects[0], requestedEffects[1]).Test(EFFECT_IRRADIANCE);
    out += "uniform samplerCube uGlobalEnvironmentMap;\n";
    if (irradiance) {
        out += ShaderSnippets::IrradianceDeclarations();
    }
    out += "in vec3 vInvViewDirection;\nin vec3 vNormal;\n";
    if (irradiance) {
        out += ShaderSnippets::EvaluateSHLightingFunction();
    }
    // The incoming vector points from the surface to the camera, so reflect() yields the negated
    // mirror direction. Flipping x and y leaves the mirror direction with only z negated: view (0,
    // 0, 1) on normal (0, 0, 1) looks up (0, 0, -1).
    out +=
        "void main()\n{\n"
        "   vec3 dir = reflect(vInvViewDirection, vNormal);\n"
        "   dir.x = -dir.x;\n"
        "   dir.y = -dir.y;\n"
        "   vec4 colour = vec4(textureCube(uGlobalEnvironmentMap, dir).rgb, 1.0);\n";
    // The call needs the declarations and the function written above, so all three hang on the
    // same flag.
    out += irradiance ? "   gl_FragColor = vec4(EvaluateSHLighting2ndOrder(vNormal, uIrradianceSHCoefs), 1.0);\n"
                      : "   gl_FragColor = colour;\n";
    out += "}\n";
    return true;
}

}  // namespace mrv
