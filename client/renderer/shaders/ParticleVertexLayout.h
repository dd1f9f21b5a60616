// The one-stream, 32-byte vertex of particle corners: world position, corner extent, colour,
// settings slot with rotation code, and texture coordinate.
#pragma once

#include <cstdint>

#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

struct ParticleVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float size[2] = {0.0f, 0.0f};  // corner extent along view x and y
    uint8_t colour[4] = {0, 0, 0, 0};
    uint8_t slotRotation[4] = {0, 0, 0, 0};  // settings slot x, y; rotation code (256 a turn); unused
    int16_t uv[2] = {0, 0};
};
static_assert(sizeof(ParticleVertex) == 32);

class ParticleVertexLayout {
public:
    static constexpr uint32_t kStride = 32;
    // Builds the layout (once) and registers it with the device's layout registry.
    static VertexLayout& Get();
    // Takes it out of the registry and back to the state without device objects.
    static void Reset();
};

}  // namespace mrv
