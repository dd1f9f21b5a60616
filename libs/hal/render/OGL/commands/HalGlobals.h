// The HAL's process-wide objects: created at start-up in a fixed order, destroyed at shutdown
// with the vertex-array cache first and the default render states last.
#pragma once

#include <cstdint>

namespace mrv {

struct HalPoolSizes {
    uint32_t m_vertexShaderCacheSize = 512;
    uint32_t m_fragmentShaderCacheSize = 512;
    uint32_t m_computeShaderCacheSize = 32;
    uint32_t m_programCacheSize = 512;
    uint32_t m_vertexLayoutCapacity = 16;
    uint32_t m_vertexArrayCacheCapacity = 2048;
};

void InitialiseRenderHAL(const HalPoolSizes& params);
void ShutdownRenderHAL();

}  // namespace mrv
