// The effect blocks that bring render targets into the shaders as textures: the water
// reflection map (REFLECTION), the half-size refraction copy (REFRACTION), the ambient-occlusion
// target (SSAO) and the screen-space shadow buffer (DEFERRED_SHADOWS). None uses a uniform
// buffer; each takes one texture slot (two for the refraction) from the set's slot allocator.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/ReflectionView.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class RenderTargetManager;
struct TextureDesc;

// Sets the tint and highlight scale of a model draw through the program's uniform cache.
struct ModelHighlight {
    static void SetUniforms(ShaderProgram_OGL& program, const float tint[4], float highlightScale);
};

// The target the world scene copies the scene into before the water samples it.
class RefractionTarget {
public:
    virtual ~RefractionTarget() = default;
    // Makes the target for the scene's colour and depth descriptions (halved); whether the
    // block has a target afterwards.
    virtual bool Update(const TextureDesc& colour, const TextureDesc& depth) = 0;
    // The frame is over: the target goes back to the pool.
    virtual void ReleaseFrameTarget() = 0;
};

class ReflectionBlock final : public RendererEffectBlock {
public:
    static constexpr uint32_t kTextureSlotId = 2;

    ReflectionBlock(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets = nullptr);
    // The renderer's target pool the map comes from.
    void SetDeviceServices(RenderTargetManager* targets) { m_view.SetTargets(targets); }

    bool Update() override;
    bool IsAvailable() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    // Gives the map back and makes the level's one: 512 x 256, 1024 x 512, 2048 x 1024, the
    // drawable's size; false at -1 (released only), when unavailable or without a framebuffer.
    bool SetQualityLevel(int32_t level) override;

    ReflectionView& View() { return m_view; }
    const ReflectionView& View() const { return m_view; }
    int32_t TextureUnit() const { return m_textureSlot; }

    float contribution = 1.0f;

private:
    ReflectionView m_view;
    int32_t m_textureSlot = -1;
};

class RefractionBlock final : public RendererEffectBlock, public RefractionTarget {
public:
    static constexpr uint32_t kColourSlotId = 0;
    static constexpr uint32_t kDepthSlotId = 1;
    static constexpr const char* kTargetName = "RefractionRT";

    RefractionBlock(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets = nullptr);
    void SetDeviceServices(RenderTargetManager* targets) { m_targets = targets; }

    bool Update() override;
    bool Update(const TextureDesc& colour, const TextureDesc& depth) override;
    void ReleaseFrameTarget() override;
    bool IsAvailable() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    const RenderTargetHandle& Target() const { return m_target; }
    int32_t ColourUnit() const { return m_colourSlot; }
    int32_t DepthUnit() const { return m_depthSlot; }

private:
    int32_t m_colourSlot = -1;
    int32_t m_depthSlot = -1;
    RenderTargetHandle m_target;
    RenderTargetManager* m_targets;  // not owned
};

class SSAOBlock final : public RendererEffectBlock {
public:
    static constexpr uint32_t kTextureSlotId = 10;

    using RendererEffectBlock::RendererEffectBlock;

    bool Update() override;
    bool IsAvailable() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    // The highest ambient-occlusion level the render device runs: 2 with a texel offset of 4 or
    // more, a vendor other than ARM and texture barriers; else 1. The preferences limit their
    // setting with the same rule, so the two never part.
    static int32_t GetMaxQuality();
    static int32_t MaxQualityFor(int32_t maxTexelOffset, int32_t vendor, bool textureBarrier);

    // The renderer's current ambient-occlusion target; the block never keeps it alive.
    void SetTarget(const RenderTargetHandle& target) { m_target = target; }
    // The target while it lives; empty once it is gone.
    RenderTargetHandle Target() const { return m_target.lock(); }
    int32_t TextureUnit() const { return m_textureSlot; }

private:
    int32_t m_textureSlot = -1;
    std::weak_ptr<RenderTarget_OGL> m_target;
};

class DeferredShadowsBlock final : public RendererEffectBlock {
public:
    static constexpr uint32_t kTextureSlotId = 8;

    using RendererEffectBlock::RendererEffectBlock;

    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    void SetTarget(RenderTargetHandle target) { m_target = std::move(target); }
    const RenderTargetHandle& Target() const { return m_target; }
    int32_t TextureUnit() const { return m_textureSlot; }

private:
    int32_t m_textureSlot = -1;
    RenderTargetHandle m_target;
};

// Gives the reflection, refraction and caustics blocks of the set the renderer's target pool.
void ConnectTargetBlocks(EffectBlockSet& set, RenderTargetManager* targets);

}  // namespace mrv
