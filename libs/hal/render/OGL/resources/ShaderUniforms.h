// Setting GLSL uniforms of a program from any thread: each setter asks the program's uniform
// cache first and sends (runs or records) the GL call only when the value changed. Arrays
// recorded off the render thread are copied, so the caller's memory may change at once.
#pragma once

#include <cstdint>

namespace mrv {

class ShaderProgram_OGL;

// Flags of the array setters that take them: 1 compares with the cache; 2 (without 1) marks the
// covered entries stale and sends; 0 bypasses the cache.
inline constexpr uint32_t UNIFORM_FLAG_CACHED = 1;
inline constexpr uint32_t UNIFORM_FLAG_INVALIDATE = 2;

// Array setters: X(Name, element type, components per element, takes flags, force four-wide).
#define MRV_UNIFORM_ARRAY_SETTERS(X)                 \
    X(SetUniformMatrix4fv, float, 16, true, false)   \
    X(SetUniformMatrix3fv, float, 9, true, false)    \
    X(SetUniform4fv, float, 4, true, false)          \
    X(SetUniform4uiv, uint32_t, 4, true, false)      \
    X(SetUniform1fv, float, 1, true, true)           \
    X(SetUniform1uiv, uint32_t, 1, true, true)       \
    X(SetUniformVec4Array, float, 4, true, false)    \
    X(SetUniform3fv, float, 3, false, false)         \
    X(SetUniform2fv, float, 2, false, true)          \
    X(SetUniform4iv, int32_t, 4, false, false)       \
    X(SetUniform3iv, int32_t, 3, false, false)       \
    X(SetUniform2iv, int32_t, 2, false, true)        \
    X(SetUniform1iv, int32_t, 1, false, true)        \
    X(SetUniformVec3Array, float, 3, false, false)   \
    X(SetUniformVec2Array, float, 2, false, true)

#define MRV_UNIFORM_ARRAY_DECL(name, T, comps, flagged, four) \
    void name(ShaderProgram_OGL* program, int32_t location, uint32_t count, const T* values, uint32_t flags = 1);
MRV_UNIFORM_ARRAY_SETTERS(MRV_UNIFORM_ARRAY_DECL)
#undef MRV_UNIFORM_ARRAY_DECL

void SetUniformVec4(ShaderProgram_OGL* program, int32_t location, const float* value4);
void SetUniformVec3(ShaderProgram_OGL* program, int32_t location, const float* value3);
void SetUniform4f(ShaderProgram_OGL* program, int32_t location, float x, float y, float z, float w);
void SetUniform3f(ShaderProgram_OGL* program, int32_t location, float x, float y, float z);
void SetUniform2f(ShaderProgram_OGL* program, int32_t location, float x, float y);
void SetUniform1f(ShaderProgram_OGL* program, int32_t location, float x);
void SetUniform4i(ShaderProgram_OGL* program, int32_t location, int32_t x, int32_t y, int32_t z, int32_t w);
void SetUniform3i(ShaderProgram_OGL* program, int32_t location, int32_t x, int32_t y, int32_t z);
void SetUniform2i(ShaderProgram_OGL* program, int32_t location, int32_t x, int32_t y);
void SetUniform1i(ShaderProgram_OGL* program, int32_t location, int32_t x);

}  // namespace mrv
