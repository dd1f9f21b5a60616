// Replaces the frame with a latitude-longitude panorama of the effect's cube map.
#pragma once

#include <cstdint>

#include "client/renderer/post/PostEffect.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

class EquirectangularEffect : public PostEffect {
public:
    EquirectangularEffect(int32_t typeId, int32_t priority);
    ~EquirectangularEffect() override;

    // Draws only while the cube texture has its contents; the source is not read.
    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;

    TextureCube_OGL& CubeTexture() { return m_cube; }

    ShaderProgramHandle m_program;

private:
    TextureCube_OGL m_cube{"TextureCube"};
};

}  // namespace mrv
