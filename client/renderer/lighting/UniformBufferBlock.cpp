/*
 * Holds the buffer handling shared by blocks that live in one uniform buffer. A derived block
 * keeps its own data and passes its address to CreateAndUpload or UploadWhenChanged; at draw time
 * BindBuffer either attaches the buffer or tells the block to set plain uniforms itself. Without a
 * device the plain path is taken.
 */
#include "client/renderer/lighting/UniformBufferBlock.h"

#include <vector>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

bool DeviceHasUniformBuffers() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_hasUniformBuffers;
}

// The name is kept by reference, so it must outlive the block; a temporary would dangle.
UniformBufferBlock::UniformBufferBlock(SceneRenderer* owner, const EffectBlockSet* set, uint32_t bindingPoint,
                                       uint32_t blockBytes, const UniformName& blockName)
    : RendererEffectBlock(owner, set), m_bindingPoint(bindingPoint), m_blockBytes(blockBytes), m_blockName(blockName) {}

UniformBufferBlock::~UniformBufferBlock() { m_buffer.Reset(); }

bool UniformBufferBlock::CreateDeviceResources() {
    // The CPU copy starts stale, so the first upload always reaches the zero-filled buffer.
    const std::vector<unsigned char> zeros(m_blockBytes, 0);
    return m_buffer.SetData(m_blockBytes, BUFFER_FLAG_DYNAMIC, zeros.data());
}

void UniformBufferBlock::ReleaseDeviceResources() { m_buffer.Reset(); }

void UniformBufferBlock::BindUniformBlock(ShaderProgram_OGL& program) {
    if (DeviceHasUniformBuffers()) {
        program.BindUniformBlock(m_bindingPoint, m_blockName);
    }
}

// Reads m_blockBytes from the pointer, so the caller's data must be at least that large. Without a
// buffer the call does nothing, and the caller's own copy remains the source for a later
// CreateAndUpload.
void UniformBufferBlock::UploadWhenChanged(const void* bytes) {
    if (m_buffer.GetName() != 0) {
        m_buffer.Update(0, m_blockBytes, bytes, BufferUploadMode::SubData);
    }
}

bool UniformBufferBlock::CreateAndUpload(const void* bytes) {
    const bool created = CreateDeviceResources();
    // Uploading straight after creation brings in values that were set before the buffer existed.
    UploadWhenChanged(bytes);
    return created;
}

bool UniformBufferBlock::BindBuffer(RenderItem& item) {
    if (!DeviceHasUniformBuffers()) {
        return false;
    }
    AddUniformBuffer(*item.GetStateSet(), m_bindingPoint, &m_buffer);
    return true;
}

void SetCachedVec4(ShaderProgram_OGL& program, const UniformName& name, const float* value4) {
    const int32_t location = program.GetUniformLocation(name);
    // A negative location means the program does not use the uniform.
    if (location >= 0) {
        SetUniformVec4(&program, location, value4);
    }
}

void SetCachedVec3(ShaderProgram_OGL& program, const UniformName& name, const float* value3) {
    const int32_t location = program.GetUniformLocation(name);
    if (location >= 0) {
        SetUniformVec3(&program, location, value3);
    }
}

}  // namespace mrv
