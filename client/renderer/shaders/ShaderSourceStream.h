// The text stream that full stages are written through: the HAL's prologue, the defines of the
// requested effects the source declares, and the mandatory fragments every such stage relies on
// (quality levels, the material-settings texture geometry and six embedded libraries), then the
// stage's own text.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "client/renderer/lighting/EffectMask.h"

namespace mrv {

class ShaderSource;

class ShaderSourceStream {
public:
    // Defines of (base | optional) & requested, word by word.
    ShaderSourceStream(uint32_t stageKind, const ShaderSource* source, const uint64_t requestedEffects[2]);
    // Defines of the given mask unchanged.
    ShaderSourceStream(uint32_t stageKind, const uint64_t defineMask[2]);
    virtual ~ShaderSourceStream() = default;

    virtual void WriteMandatoryFragments();

    template <typename T>
    ShaderSourceStream& operator<<(const T& value) {
        m_stream << value;
        return *this;
    }
    std::ostringstream& Stream() { return m_stream; }
    std::string Text() const { return m_stream.str(); }

private:
    void Begin(EffectMask defines);

    std::ostringstream m_stream;
};

}  // namespace mrv
