#include "client/renderer/shaders/DepthDownsampleSources.h"

#include "client/renderer/shaders/ShaderSourceStore.h"

namespace mrv {

namespace {
constexpr int32_t kDepthDownsampleText = 12;  // "DepthDownsample.fs"
}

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

bool DepthDownsampleFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                                const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects, ShaderSourceStore::GetSource(kDepthDownsampleText));
}

}  // namespace mrv
