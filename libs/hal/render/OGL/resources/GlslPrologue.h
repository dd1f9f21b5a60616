// The text every GLSL source of the HAL starts with: the #version the device's GLSL level
// needs, the extensions shaders may use, and macros that map the one dialect the shaders are
// written in onto older or newer GLSL.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace mrv {

// What the prologue depends on; normally read from the render device.
struct GlslTarget {
    int32_t major = 1;
    int32_t minor = 10;  // two digits: 1.20 is (1, 20), 4.10 is (4, 10)
    bool textureGather = false;
    bool multisampleTextures = false;
    int32_t maxProgramTexelOffset = 0;
    bool shaderTextureLod = false;
    bool uniformBuffers = false;
};

// The device's values; needs a render device.
GlslTarget GetDeviceGlslTarget();

// Shader kinds are GL shader types; anything else is treated as a vertex shader.
std::string BuildGLSLPrologue(const GlslTarget& target, uint32_t shaderKind);
// A stream holding the prologue for the device; the caller writes its GLSL after it.
std::ostringstream BuildGLSLHeader(uint32_t shaderKind);

std::string BuildGLSLVaryingDefines(const GlslTarget& target);
std::string BuildGLSLVaryingDefines();
std::string BuildGLSLFooter(const GlslTarget& target);
std::string BuildGLSLFooter();
std::string BuildGLSLIndexMacros(uint32_t arraySize);

}  // namespace mrv
