// Replaces the frame with a latitude-longitude panorama of the effect's cube map.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "client/renderer/post/PostEffect.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

class EquirectangularEffect : public PostEffect {
public:
    EquirectangularEffect(int32_t typeId, int32_t priority);
    ~EquirectangularEffect() override;

    // Draws only while the cube it reads has its contents; the source is not read.
    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;

    TextureCube_OGL& CubeTexture() { return m_cube; }
    // A cube drawn elsewhere (the renderer's capture cube) read instead of the effect's own one;
    // null: the own one again.
    void SetSourceCube(std::shared_ptr<TextureCube_OGL> cube) { m_sourceCube = std::move(cube); }
    // The cube the next Render reads.
    TextureCube_OGL& ReadCube() { return m_sourceCube ? *m_sourceCube : m_cube; }

    ShaderProgramHandle m_program;

private:
    TextureCube_OGL m_cube{"TextureCube"};
    std::shared_ptr<TextureCube_OGL> m_sourceCube;
};

}  // namespace mrv
