// Point-light shadow maps: the point-light shadow block (POINT_LIGHT_SHADOWS) with its atlas,
// depth target, detail bias and served allocations; the process-wide atlas flags; the cube
// faces' camera rotations; and the detail level a light takes from its size on screen.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/renderer/lighting/EffectBlock.h"
#include "core/math/Bounds.h"
#include "core/math/Vector.h"

namespace mrv {

class RenderTarget_OGL;
class ShadowMapAtlas;
struct RenderViewDesc;
struct ShadowMapAllocation;

class PointLightShadows : public RendererEffectBlock {
public:
    using RendererEffectBlock::RendererEffectBlock;

    // Writes the served lights' constants into the "PointLightShadows" uniform block.
    virtual void UploadConstants() {}
    // Adds an allocation to the served list (under the mutex).
    void Serve(const std::shared_ptr<ShadowMapAllocation>& allocation);

    ShadowMapAtlas* atlas = nullptr;
    RenderTarget_OGL* atlasTarget = nullptr;
    int32_t atlasSize = 0;
    float detailBias = 0.0f;
    float minimumRadius = 0.0f;
    float maximumDistance = FLT_MAX;
    std::mutex mutex;
    std::vector<std::shared_ptr<ShadowMapAllocation>> allocations;
};

// The two process-wide flags of the atlas: a reset request (set at start and whenever every
// allocation was given back) and whether the atlas has been cleared since the feature was
// last off.
class PointLightAtlasFlags {
public:
    static std::atomic<uint8_t>& ResetRequest();
    static std::atomic<uint8_t>& Cleared();
    static void RequestReset() { ResetRequest().store(1); }
};

// Camera rotations (x, y, z, w) of the cube faces +X, -X, +Y, -Y, +Z, -Z.
extern const Quaternion kCubeFaceRotations[6];

// The light's diameter on screen in normalised device units, 1.0 with the camera inside it.
float PointLightScreenSize(const Sphere& sphere, const RenderViewDesc& mainView);
// The detail level for a screen size: t = clamp(size + bias, 0, 1), (1 - t) x (count - 1)
// rounded half up; -1 for a table without levels.
int32_t PointLightDetailLevel(float size, float bias, int32_t levelCount);

}  // namespace mrv
