// The renderer's shader parameter descriptors: one constant record per uniform or vertex
// attribute that renderer code sets or binds, with its name, the name's hash (the key of the
// program's uniform location cache), the HAL data type, and for attributes the normalised flag
// and semantic that vertex layouts copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/renderer/shaders/ShaderParameters.inc"

namespace mrv {

// 32-bit FNV-1 of the bytes before the terminator (multiply, then exclusive-or).
constexpr uint32_t ShaderNameHash(const char* text) {
    uint32_t h = 0x811c9dc5u;
    for (; *text != '\0'; ++text) {
        h = (h * 0x01000193u) ^ static_cast<uint8_t>(*text);
    }
    return h;
}

struct ShaderParameterDesc {
    const char* name;
    uint64_t hash;  // ShaderNameHash(name), upper half zero
    uint32_t type;
    uint8_t normalised;
    uint32_t semantic;
};

inline constexpr uint32_t kUniformSemantic = 14;

namespace shader_params {
#define MRV_SHADER_PARAM(constant, text, type, norm, semantic) \
    inline constexpr ShaderParameterDesc constant{text, ShaderNameHash(text), type, norm, semantic};
MRV_SHADER_UNIFORMS(MRV_SHADER_PARAM)
MRV_SHADER_ATTRIBUTES(MRV_SHADER_PARAM)
#undef MRV_SHADER_PARAM
}  // namespace shader_params

inline constexpr size_t kShaderUniformCount = 170;
inline constexpr size_t kShaderAttributeCount = 56;

// Every descriptor, uniforms first, in declaration order.
extern const ShaderParameterDesc* const kShaderParameters[kShaderUniformCount + kShaderAttributeCount];

}  // namespace mrv
