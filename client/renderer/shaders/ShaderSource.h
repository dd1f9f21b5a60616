// A program's stage source: the effect features it always carries and those it may carry, and
// the writer of its stage texts.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "client/renderer/lighting/EffectMask.h"

namespace mrv {

class ShaderSource {
public:
    ShaderSource(EffectMask baseEffects, EffectMask optionalEffects)
        : m_baseEffects(baseEffects), m_optionalEffects(optionalEffects) {}
    virtual ~ShaderSource() = default;

    // Writes the stage text of the given kind (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) for a
    // program of the requested features; false when the source has no such stage.
    virtual bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const = 0;

    // The define block of (base | optional) & requested: a requested feature this source does
    // not declare gets no define in its stages.
    void WriteEffectDefines(std::ostream& stream, const uint64_t requestedEffects[2]) const;

    EffectMask BaseEffects() const { return m_baseEffects; }
    EffectMask OptionalEffects() const { return m_optionalEffects; }

private:
    EffectMask m_baseEffects;
    EffectMask m_optionalEffects;
};

}  // namespace mrv
