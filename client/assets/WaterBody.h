// The water records of a map square (its file 8), shared by the square, its water job and its
// ground and water entities.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "client/renderer/core/MaterialRenderState.h"
#include "core/math/Vector.h"

namespace mrv {

// One water surface of a square, in world units relative to the square.
struct WaterBody {
    static constexpr int32_t kFileEntryBytes = 28;

    float x = 0.0f, height = 0.0f, z = 0.0f;
    int32_t sizeX = 0, sizeZ = 0;
    Quaternion orientation;
    std::array<float, 9> flowRotation{};
    int32_t flowValue = 0;
    float flowX = 0.0f, flowZ = 0.0f;
    int32_t constant = 0;  // 150 once decoded
    // Filled from the water definition the record's id names.
    WaterMaterialParams material;
};
using WaterBodyList = std::vector<WaterBody>;

}  // namespace mrv
