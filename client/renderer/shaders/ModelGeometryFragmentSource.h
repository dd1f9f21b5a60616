// The fragment stage of program 0: lit model geometry of either material kind.
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

class ModelGeometryFragmentSource final : public ShaderSource {
public:
    using ShaderSource::ShaderSource;
    bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const override;
};

}  // namespace mrv
