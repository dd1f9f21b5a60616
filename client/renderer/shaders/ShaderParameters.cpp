/*
 * Expands the uniform and attribute lists into one table of descriptor addresses and checks both
 * declared sizes at compile time.
 */
#include "client/renderer/shaders/ShaderParameters.h"

namespace mrv {

#define MRV_SHADER_PARAM_ADDRESS(constant, text, type, norm, semantic) &shader_params::constant,
const ShaderParameterDesc* const kShaderParameters[kShaderUniformCount + kShaderAttributeCount] = {
    MRV_SHADER_UNIFORMS(MRV_SHADER_PARAM_ADDRESS) MRV_SHADER_ATTRIBUTES(MRV_SHADER_PARAM_ADDRESS)};
#undef MRV_SHADER_PARAM_ADDRESS

// Each list item turns into +1, so three items read 0 +1 +1 +1. Without the checks, a list shorter
// than its constant would leave null pointers at the table's end.
#define MRV_SHADER_PARAM_COUNT(...) +1
static_assert(0 MRV_SHADER_UNIFORMS(MRV_SHADER_PARAM_COUNT) == kShaderUniformCount);
static_assert(0 MRV_SHADER_ATTRIBUTES(MRV_SHADER_PARAM_COUNT) == kShaderAttributeCount);
#undef MRV_SHADER_PARAM_COUNT

}  // namespace mrv
