// A particle system's draw state: the per-pass program references with their allowed effects,
// the flags word, the viewport map and the material binding of its emitters' materials.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/core/Renderable.h"

namespace mrv {

class MaterialSet;

class ParticleRenderBindings : public RenderBindings {
public:
    static constexpr uint32_t kLayeredFlag = 1;  // the last present material is layered
    static constexpr uint32_t kSoftFlag = 2;     // soft particles allowed

    ParticleRenderBindings();
    ~ParticleRenderBindings() override;
    // Drops every program and the material binding; back to the initial masks and flags.
    void Reset() override;

    uint32_t flagsWord = kSoftFlag;
    int32_t viewportMapIndex = -1;
    std::shared_ptr<MaterialSet> materials;
};

}  // namespace mrv
