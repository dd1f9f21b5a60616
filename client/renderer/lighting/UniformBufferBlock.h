// What the blocks that keep their data in a uniform buffer share: the buffer with its CPU copy,
// created zero-filled with the device, the block's binding point and its GLSL block name.
#pragma once

#include <cstdint>

#include "client/renderer/lighting/EffectBlock.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"

namespace mrv {

// Whether the render device takes uniform buffers (false without a device).
bool DeviceHasUniformBuffers();

class UniformBufferBlock : public RendererEffectBlock {
public:
    // blockName is a static name record of the block class.
    UniformBufferBlock(SceneRenderer* owner, const EffectBlockSet* set, uint32_t bindingPoint, uint32_t blockBytes,
                       const UniformName& blockName);
    ~UniformBufferBlock() override;
    UniformBufferBlock(const UniformBufferBlock&) = delete;
    UniformBufferBlock& operator=(const UniformBufferBlock&) = delete;

    // A zero-filled buffer of the block's size; false when it could not be made.
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    void BindUniformBlock(ShaderProgram_OGL& program) override;

    const UniformBuffer_OGL& Buffer() const { return m_buffer; }
    uint32_t BindingPoint() const { return m_bindingPoint; }

protected:
    // Writes the block's bytes when the buffer exists and they differ from its CPU copy.
    void UploadWhenChanged(const void* bytes);
    // The Update of most blocks: the buffer, then the current bytes; whether the buffer was made.
    bool CreateAndUpload(const void* bytes);
    // With uniform buffers, adds the buffer at the binding point to the item's state set and
    // answers true; without them answers false and the caller sets plain uniforms.
    bool BindBuffer(RenderItem& item);

    UniformBuffer_OGL m_buffer;

private:
    uint32_t m_bindingPoint;
    uint32_t m_blockBytes;
    const UniformName& m_blockName;
};

// Sets a plain vec4 (or a vec3 in its first three floats) through the program's uniform cache,
// when the program has the uniform.
void SetCachedVec4(ShaderProgram_OGL& program, const UniformName& name, const float* value4);
void SetCachedVec3(ShaderProgram_OGL& program, const UniformName& name, const float* value3);

}  // namespace mrv
