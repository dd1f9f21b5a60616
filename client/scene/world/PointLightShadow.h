// Point-light shadow maps in the world frame: the process-wide atlas flags and the cube faces'
// camera rotations (the atlas and its block are the renderer's, PointLightShadows.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/math/Vector.h"

namespace mrv {

// The two process-wide flags of the atlas: a reset request (set at start and whenever an atlas
// gave back every allocation, PointLightAtlasResetRequest) and whether the atlas has been
// cleared since the feature was last off.
class PointLightAtlasFlags {
public:
    static std::atomic<uint8_t>& ResetRequest();
    static std::atomic<uint8_t>& Cleared();
    static void RequestReset() { ResetRequest().store(1); }
};

// Camera rotations (x, y, z, w) of the cube faces +X, -X, +Y, -Y, +Z, -Z.
extern const Quaternion kCubeFaceRotations[6];

}  // namespace mrv
