// The program registry: every program number (0 to 24) with its vertex and fragment stage
// sources, built once on first use and read-only afterwards (any thread may read it).
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

inline constexpr uint32_t kShaderProgramCount = 25;

struct ShaderSourcePair {
    const ShaderSource* vertex;
    const ShaderSource* fragment;
};

class ShaderSourceRegistry {
public:
    static const ShaderSourceRegistry& Instance();

    // A number from 25 on is a caller's error and ends the process.
    ShaderSourcePair GetPair(uint32_t programNumber) const;
    // The class names of a program's stages, for reports.
    static const char* VertexClassName(uint32_t programNumber);
    static const char* FragmentClassName(uint32_t programNumber);

    ShaderSourceRegistry(const ShaderSourceRegistry&) = delete;
    ShaderSourceRegistry& operator=(const ShaderSourceRegistry&) = delete;
    // Highest program first, each fragment source before its vertex source.
    ~ShaderSourceRegistry();

private:
    ShaderSourceRegistry();

    std::unique_ptr<ShaderSource> m_vertex[kShaderProgramCount];
    std::unique_ptr<ShaderSource> m_fragment[kShaderProgramCount];
};

// Effect numbers written as a list with ranges ("28,71,73", "0-18,20-27"), folded into a mask.
EffectMask EffectMaskFromList(const char* list);

}  // namespace mrv
