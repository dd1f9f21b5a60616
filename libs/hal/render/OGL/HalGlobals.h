// The HAL's process-wide objects: created at start-up in a fixed order, destroyed at shutdown
// with the vertex-array cache first and the default render states last.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hal/render/OGL/DeviceListener.h"

namespace mrv {

class ShaderProgram_OGL;

struct RenderHALInitParams {
    uint32_t m_vertexShaderCacheSize = 512;
    uint32_t m_fragmentShaderCacheSize = 512;
    uint32_t m_computeShaderCacheSize = 32;
    uint32_t m_programCacheSize = 512;
    uint32_t m_vertexLayoutCapacity = 16;
    uint32_t m_vertexArrayCacheCapacity = 2048;
};

// The process-wide list of linked programs; a device listener in the pools' group.
class ShaderProgramCache : public IDeviceListener {
public:
    // Becomes the global instance (destroying an earlier one).
    explicit ShaderProgramCache(size_t capacity);
    ~ShaderProgramCache() override;

    static ShaderProgramCache* Get();
    static void Destroy();

    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
    size_t GetCapacity();

private:
    std::mutex m_mutex;
    std::vector<ShaderProgram_OGL*> m_entries;
};

void InitialiseRenderHAL(const RenderHALInitParams& params);
void ShutdownRenderHAL();

}  // namespace mrv
