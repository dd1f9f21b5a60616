// Helpers of the shader tests: glslangValidator over a stage text, and an effect block that
// counts its uniform-block bindings.
#pragma once

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"

namespace mrv::test {

class BlockBindingCounter final : public RendererEffectBlock {
public:
    explicit BlockBindingCounter(int& count) : RendererEffectBlock(nullptr, nullptr), m_count(count) {}
    void BindUniformBlock(ShaderProgram_OGL&) override { ++m_count; }
    int& m_count;
};

}  // namespace mrv::test
