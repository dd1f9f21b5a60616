// The drawn surface of a square's water body: the body's rectangle at its height in the water
// vertex layout, relative to the body's own position (the piece node it hangs from).
#pragma once

#include <cstdint>
#include <vector>

#include "client/assets/WaterBody.h"
#include "client/renderer/core/MeshRenderable.h"

namespace mrv {

// A body record carries no colour of its own: its surface takes this one (linear, 8-bit).
inline constexpr uint8_t kWaterBodyColour[4] = {24, 56, 80, 255};

// Four corners (-x -z, +x -z, -x +z, +x +z of the turned rectangle) at the body's height, less
// the ground's position offset in x and z (which the water draw adds back), each
// with the depth half the body's box height, the body colour and its flow (x 2047, as the
// ground's water); two triangles wound as the ground's. Nothing for a body without area or
// whose corners leave the 16-bit range.
void BuildWaterBodySurface(const WaterBody& body, std::vector<uint16_t>& indices,
                           std::vector<WaterVertex>& vertices);

}  // namespace mrv
