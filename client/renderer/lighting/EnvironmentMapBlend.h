// The environment map (GLOBAL_ENVIRONMENTMAPPING): the cube map every lit program reflects,
// "uGlobalEnvironmentMap", with "uGlobalEnvironmentMappingParams" (x the map's level count, y
// the specular power base). A change of map cross-fades on the GPU: each frame of the fade the
// two maps are mixed face by face into the 128 x 128 cube target "GlobalEnvironmentMapping",
// which is sampled until the fade ends; before the first blend frame and after the fade the
// maps themselves are sampled. An override (a model's own cube map) wins over everything.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class RenderTargetManager;
class TextureCube_OGL;
class Texture_OGL;

class EnvironmentMapBlend final : public RendererEffectBlock {
public:
    static constexpr uint32_t kTextureSlotId = 3;
    static constexpr int32_t kFaceSize = 128;
    static constexpr int32_t kLevels = 8;
    static constexpr uint32_t kBlendProgram = 21;
    static constexpr float kSpecularPowerBase = 8192.0f;
    static constexpr uint32_t kQuadBytes = 80;
    static constexpr uint32_t kFirstFace = 0x8515;  // GL_TEXTURE_CUBE_MAP_POSITIVE_X

    EnvironmentMapBlend(SceneRenderer* owner, const EffectBlockSet* set);
    ~EnvironmentMapBlend() override;

    // The renderer's target pool and program manager, which the blend draws with.
    void SetDeviceServices(RenderTargetManager* targets, ShaderManager* shaders)
    {
        m_targets = targets;
        m_shaders = shaders;
    }

    // Takes the texture unit (false when none is left), then makes the device resources.
    bool Update() override;
    // The current texture on the block's unit and the parameters, when the program has them.
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    // The blend cube from the renderer's target pool and the quad; false when one is missing.
    bool CreateDeviceResources() override;
    // Gives the cube back and drops both maps (a running fade is lost) and the quad.
    void ReleaseDeviceResources() override;

    // What to sample: the override; the current map unless a fade is running and the blend is
    // allowed; the current map until the first blend frame; else the blend cube (or null).
    const Texture_OGL* GetCurrentTexture(bool allowBlend) const;
    // Over a duration the map becomes the fade's target (the earlier target the start);
    // duration 0 shows it at once. Without any map the blend cube is cleared.
    void SetMap(std::shared_ptr<TextureCube_OGL> map, uint64_t durationMs, uint64_t startMs);
    // Once per frame: clears the cube the first time; with TRANSITIONS in the mask, ends a fade
    // that is over or draws the blend of the running one; then the parameters.
    void UpdateBlend(uint64_t nowMs, const EffectMask& mask);
    void SetOverride(std::shared_ptr<TextureCube_OGL> cube);
    // The colour the cube is cleared to (the fog colour of the frame).
    void SetClearColour(const std::array<float, 4>& rgba) { m_clearColour = rgba; }
    void ClearBlendCube();

    const std::array<float, 4>& Parameters() const { return m_parameters; }
    uint64_t BlendStart() const { return m_blendStart; }
    uint64_t BlendEnd() const { return m_blendEnd; }
    bool BlendDrawn() const { return m_blendDrawn; }
    bool Initialised() const { return m_initialised; }
    int32_t TextureSlot() const { return m_textureSlot; }
    const std::shared_ptr<TextureCube_OGL>& CurrentMap() const { return m_current; }
    const std::shared_ptr<TextureCube_OGL>& TargetMap() const { return m_target; }
    RenderTarget_OGL* BlendCube() const { return m_blendCube.get(); }
    const std::shared_ptr<TextureCube_OGL>& Override() const { return m_override; }

private:
    void RenderBlendFace(uint32_t face, float t);
    void SetParametersFrom(bool allowBlend);
    // Points the blend cube's colour attachment at one face.
    void AttachFace(uint32_t face);

    RenderTargetManager* m_targets = nullptr;
    ShaderManager* m_shaders = nullptr;
    std::array<float, 4> m_parameters{0.0f, kSpecularPowerBase, 0.0f, 0.0f};
    uint64_t m_blendStart = 0;
    uint64_t m_blendEnd = 0;
    RenderTargetHandle m_blendCube;
    std::shared_ptr<TextureCube_OGL> m_current;
    std::shared_ptr<TextureCube_OGL> m_target;
    int32_t m_textureSlot = -1;
    bool m_initialised = false;
    bool m_blendDrawn = false;
    std::array<float, 4> m_clearColour{0.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<TextureCube_OGL> m_override;
    VertexLayout m_layout;
    VertexBuffer_OGL m_quad;
    RenderGeometry m_geometry;
    ShaderProgramEntryPtr m_program;
};

// The name the lighting code knows the block by.
using GlobalEnvironmentMapping = EnvironmentMapBlend;

}  // namespace mrv
