// A program's stage source: the effect features it always carries and those it may carry, and
// the writer of its stage texts.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "client/renderer/lighting/EffectMask.h"

namespace mrv {

// What follows the HAL's prologue in a stage text before the stage's own declarations:
// nothing, the effect defines, or the defines and the mandatory fragments.
enum class ShaderSourceForm : uint8_t { Plain = 0, Defines = 1, Full = 2 };

class ShaderSource {
public:
    ShaderSource(EffectMask baseEffects, EffectMask optionalEffects, ShaderSourceForm form = ShaderSourceForm::Full)
        : m_baseEffects(baseEffects), m_optionalEffects(optionalEffects), m_form(form) {}
    virtual ~ShaderSource() = default;

    // Writes the stage text of the given kind (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) for a
    // program of the requested features; false when the source has no such stage. The text
    // depends only on the source, the requested mask and the device.
    virtual bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const = 0;

    // The define block of (base | optional) & requested: a requested feature this source does
    // not declare gets no define in its stages.
    void WriteEffectDefines(std::ostream& stream, const uint64_t requestedEffects[2]) const;
    // The prologue and what the form adds after it, into out (replacing its contents).
    void WriteStageStart(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const;

    // The stage start, then body; false (the start written) when body is null or empty.
    bool WriteStage(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2], const char* body) const;

    EffectMask BaseEffects() const { return m_baseEffects; }
    EffectMask OptionalEffects() const { return m_optionalEffects; }
    ShaderSourceForm Form() const { return m_form; }

private:
    EffectMask m_baseEffects;
    EffectMask m_optionalEffects;
    ShaderSourceForm m_form;
};

}  // namespace mrv
