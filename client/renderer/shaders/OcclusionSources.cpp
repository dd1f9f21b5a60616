/*
 * Supplies the shader text of the screen-space occlusion, deferred sunlight shadow and cascade
 * selection programs. Stages that need nothing but a fixed body hand it to WriteStage in one call.
 * The deferred shadow fragment stage and the cascade vertex stage call WriteStageStart themselves,
 * because they put generated snippets between the start and the stored body. Nothing is kept
 * between calls.
 */
#include "client/renderer/shaders/OcclusionSources.h"

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"

namespace mrv {

namespace {

constexpr int32_t kDeferredShadowsFragmentText = 9;  // "DeferredShadows.fs"
constexpr int32_t kDeferredShadowsVertexText = 10;   // "DeferredShadows.vs"
constexpr int32_t kGeometryAwareBlurText = 23;       // "GeometryAwareBlur.fs"
constexpr int32_t kHbaoText = 24;                    // "HBAO.fs"
constexpr int32_t kSsaoFragmentText = 48;            // "SSAO.fs"
constexpr int32_t kSsaoVertexText = 49;              // "SSAO.vs"
constexpr int32_t kCascadeSelectionVertexText = 50;  // "ShadowCascadeSelection.vs"

// Effect bits tested by the deferred shadow fragment stage to choose its sunlight snippets.
constexpr uint32_t kSunDirect = 28, kSunShadows = 29;

}  // namespace

bool SsaoQuadVertexSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects, ShaderSourceStore::GetSource(kSsaoVertexText));
}

bool GeometryAwareBlurFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                                  const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects, ShaderSourceStore::GetSource(kGeometryAwareBlurText));
}

bool HbaoFragmentSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects, ShaderSourceStore::GetSource(kHbaoText));
}

bool SsaoFragmentSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects, ShaderSourceStore::GetSource(kSsaoFragmentText));
}

bool DeferredShadowsVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                              const uint64_t requestedEffects[2]) const {
    return WriteStage(out, stageKind, requestedEffects, ShaderSourceStore::GetSource(kDeferredShadowsVertexText));
}

// Appends the view block, then the sunlight parts the mask asks for, then the stored main, which
// has to come last to see those declarations.
bool DeferredShadowsFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                                const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    // A requested bit counts only if this source lists it as a base or optional effect. If bit 29
    // is requested but listed in neither, the shadow snippets are left out.
    const EffectMask mask = (BaseEffects() | OptionalEffects()) & EffectMask::Of(requestedEffects[0], requestedEffects[1]);
    out += ShaderSnippets::ViewTransformsBlock();
    if (mask.Test(kSunDirect)) out += ShaderSnippets::SunlightBlock();
    // Tested apart from the sunlight block: a mask with bit 29 but not bit 28 gets the matrix and
    // shadow functions without that block.
    if (mask.Test(kSunShadows)) {
        out += "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform mat4 uSunlightViewMatrix;\nUNIFORM_BUFFER_END\n";
        out += ShaderSnippets::WriteSunlightShadows();
        out += ShaderSnippets::WriteMaxAtlasCascades();
    }
    out += ShaderSourceStore::GetSource(kDeferredShadowsFragmentText);
    return true;
}

bool CascadeSelectionVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                               const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    // The macros are generated and have to stand before the stored text, as the preprocessor
    // expands a macro only after its definition.
    out += ShaderSnippets::WriteCascadeIndexMacros();
    out += ShaderSourceStore::GetSource(kCascadeSelectionVertexText);
    return true;
}

bool CascadeSelectionFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                                 const uint64_t requestedEffects[2]) const {
    // The body is short enough to be written inline. It copies vColor to the red channel and
    // leaves the others unset; the vertex stage has to output a matching flat float.
    return WriteStage(out, stageKind, requestedEffects,
                      "flat in float vColor;\n"
                      "void main()\n{\n"
                      "    gl_FragColor.r = vColor;\n"
                      "}\n");
}

}  // namespace mrv
