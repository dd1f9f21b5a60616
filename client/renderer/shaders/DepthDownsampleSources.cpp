/*
 * Supplies a pass that reads the depth buffer and packs two depths into each output colour. The
 * vertex stage flips the texture rows, and the fragment stage samples at that coordinate and half
 * a texel step to its right.
 */
#include "client/renderer/shaders/DepthDownsampleSources.h"

namespace mrv {

namespace {
// Two depths a texel, packed into the colour channels for the occlusion grid. Text 12 of the
// store is the post chain's minimum/maximum depth downsample, a different program.
constexpr const char* kPackedDepthBody =
        "uniform highp vec2 uTexelSize;\n"
        "uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;\n"
        "\n"
        "in highp vec2 vTextureUV;\n"
        "\n"
        "highp float DepthAt(highp vec2 uv)\n"
        "{\n"
        "    return texture2DMultisample(uDepthTexture, uv, uViewportLookupScale.zw).x;\n"
        "}\n"
        "\n"
        "void main()\n"
        "{\n"
        "    highp float x1 = DepthAt(vTextureUV);\n"
        "    highp float x2 = DepthAt(vec2(vTextureUV.x + uTexelSize.x * 0.5, vTextureUV.y));\n"
        "    // A far-plane depth of 1.0 would pack as 0.\n"
        "    x1 = clamp(x1, 0.0, 0.999999);\n"
        "    x2 = clamp(x2, 0.0, 0.999999);\n"
        "    gl_FragColor = vec4(PackFloatToVec2(x1), PackFloatToVec2(x2));\n"
        "}\n";
}  // namespace

bool DepthDownsampleVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                              const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects,
                      "attribute vec3 aVertexPosition;\n"
                      "attribute vec2 aTextureUV;\n"
                      "out vec2 vTextureUV;\n"
                      "void main()\n{\n"
                      "    gl_Position = vec4(aVertexPosition.xy, 0.0, 1.0);\n"
                      "    vTextureUV = vec2(aTextureUV.x, 1.0 - aTextureUV.y);\n"
                      "}\n");
}

// The body uses PackFloatToVec2, texture2DMultisample and uViewportLookupScale without declaring
// them, so they have to come from what WriteStage puts ahead of it. With uTexelSize.x of 0.01 and
// u of 0.3, the second sample is at 0.305.
bool DepthDownsampleFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                                const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects, kPackedDepthBody);
}

}  // namespace mrv
