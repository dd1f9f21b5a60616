// A vertex layout's attribute record from the shader parameter descriptor of its input.
#pragma once

#include <cstdint>

#include "client/renderer/shaders/ShaderParameters.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

inline VertexAttribute VertexAttributeOf(const ShaderParameterDesc& desc, uint32_t stream = 0) {
    VertexAttribute a;
    a.stream = stream;
    a.name = desc.name;
    a.format = desc.type;
    a.normalised = desc.normalised != 0;
    a.semantic = desc.semantic;
    a.hash = uint32_t(desc.hash);
    return a;
}

}  // namespace mrv
