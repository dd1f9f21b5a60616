/*
 * Supplies two fixed GLSL bodies, handed whole to WriteStage together with the stage kind and the
 * requested effects, so neither body varies with a key. The stages meet in vTextureUV, which must
 * keep one name and type in both.
 */
#include "client/renderer/shaders/TexturedQuadSources.h"

namespace mrv {

bool TexturedQuadVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                           const uint64_t requestedEffects[2]) const {
    // The quad lies at z 0 with w 1, so uProjectionMatrix alone decides its depth and clip
    // position.
    return WriteStage(out, stageKind, requestedEffects,
                      "attribute vec2 aVertexPosition2D;\n"
                      "attribute vec2 aTextureUV;\n"
                      "uniform highp mat4 uProjectionMatrix;\n"
                      "out vec2 vTextureUV;\n"
                      "void main()\n{\n"
                      "    gl_Position = uProjectionMatrix * vec4(aVertexPosition2D, 0.0, 1.0);\n"
                      "    vTextureUV = aTextureUV;\n"
                      "}\n");
}

bool TexturedQuadFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                             const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects,
                      "uniform sampler2D uColorTexture;\n"
                      "in vec2 vTextureUV;\n"
                      "void main()\n{\n"
                      "    gl_FragColor = texture2D(uColorTexture, vTextureUV);\n"
                      "}\n");
}

}  // namespace mrv
