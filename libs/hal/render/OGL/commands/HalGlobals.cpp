// Start-up and shutdown of the HAL's process-wide objects.
#include "hal/render/OGL/commands/HalGlobals.h"

#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/Shader_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

void InitialiseRenderHAL(const HalPoolSizes& p) {
    // Each object is created only if it does not exist yet, so a second call keeps the existing
    // ones at their first sizes. The result of new is not kept here; the object is reached through
    // its getter.
    if (!GetDefaultRenderStates()) {
        new DefaultRenderStates();
    }
    const ShaderStage stages[3] = {ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute};
    const uint32_t sizes[3] = {p.m_vertexShaderCacheSize, p.m_fragmentShaderCacheSize, p.m_computeShaderCacheSize};
    // stages and sizes are matched by index, so both arrays must keep the same order.
    for (int i = 0; i < 3; ++i) {
        if (!GetShaderObjectCache(stages[i])) {
            InstallShaderObjectCache(std::make_unique<ShaderObjectCache>(stages[i], sizes[i]));
        }
    }
    if (!ShaderProgramCache_OGL::Get()) {
        new ShaderProgramCache_OGL(p.m_programCacheSize);
    }
    VertexLayoutRegistry::Instance(p.m_vertexLayoutCapacity);
    if (!VertexArrayCache_OGL::Get()) {
        new VertexArrayCache_OGL(p.m_vertexArrayCacheCapacity);
    }
}

void ShutdownRenderHAL() {
    // Runs roughly against the order of creation, so caches go before the objects made ahead of
    // them. Deleting a null default-state pointer does nothing.
    VertexArrayCache_OGL::Destroy();
    VertexLayoutRegistry::Destroy();
    ShaderProgramCache_OGL::Destroy();
    TakeShaderObjectCache(ShaderStage::Fragment).reset();
    TakeShaderObjectCache(ShaderStage::Compute).reset();
    TakeShaderObjectCache(ShaderStage::Vertex).reset();
    delete GetDefaultRenderStates();
}

}  // namespace mrv
