/*
 * Sets fixed uniform values for three debug views. Each Bind looks its uniforms up by name in the
 * program being drawn and sends constants through the two helpers, leaving the render item and the
 * context untouched.
 */
#include "client/renderer/lighting/DebugEffectBlocks.h"

#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

// The cached setters send nothing when the program's uniform cache already holds the value.
void SetFloat(ShaderProgram_OGL& program, const UniformName& name, float value) {
    const int32_t location = program.GetUniformLocation(name);
    // A negative location means the program has no such uniform, so nothing is sent for it.
    if (location >= 0) {
        SetUniform1f(&program, location, value);
    }
}

void SetVec4(ShaderProgram_OGL& program, const UniformName& name, const float (&value)[4]) {
    const int32_t location = program.GetUniformLocation(name);
    if (location >= 0) {
        SetUniformVec4(&program, location, value);
    }
}

}  // namespace

void EmissiveScaleDebugBlock::Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    // Function statics, so the names are built on the first Bind and reused by later draws.
    static const UniformName scale("uDebugEmissiveScale");
    static const UniformName multiplier("uDebugEmissiveMaskMultiplier");
    SetFloat(program, scale, 0.0f);
    SetFloat(program, multiplier, 1.0f);
}

void TexelDensityDebugBlock::Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    static const UniformName density("uDebugTexelDensity");
    SetVec4(program, density, {2.0f, 0.5f, 0.125f, 0.25f});
}

void TerrainSpecularDebugBlock::Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    static const UniformName specular("uDebugTerrainSpecular");
    SetVec4(program, specular, {-1.0f, -1.0f, 0.0f, 0.0f});
}

}  // namespace mrv
