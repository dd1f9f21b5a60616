// The post-processing chain of a view: the ordered post effects over a rendered scene, the
// intermediate images they ask for (a resolved or copied scene, colour levels, depth minimum
// and maximum levels, eye adaptation), the filters they share and the exposure transitions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/lighting/Transitions.h"
#include "client/renderer/materials/TextureBlitter.h"
#include "client/renderer/post/EyeAdaptation.h"
#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostFilters.h"
#include "core/container/Array.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;
class Texture_OGL;

using PostEffectHandle = std::shared_ptr<PostEffect>;

// The caller's camera for one Apply; effects read it (depth of field).
struct PostViewRecord {
    Vector3 cameraPosition{0.0f, 0.0f, 0.0f};
    Matrix4x4 view = Matrix4x4::Identity();
    Matrix4x4 projection = Matrix4x4::Identity();
    Matrix4x4 viewProjection = Matrix4x4::Identity();
};

class PostProcessChain {
public:
    static constexpr const char* kResolveTargetName = "PostProcessResolveRT";
    static constexpr const char* kSourceTargetName = "PostProcessEffectSrcRT";
    static constexpr const char* kDestinationTargetName = "PostProcessEffectDstRT";
    static constexpr const char* kLevelTargetName = "PostProcessDownsampleRT%d";
    static constexpr const char* kDepthMinTargetName = "PostProcessDownsampleDepthMinRT";
    static constexpr const char* kDepthMaxTargetName = "PostProcessDownsampleDepthMaxRT";

    // manager: not owned, every per-frame target comes from it.
    PostProcessChain(RenderTargetManager* manager, size_t effectReserve);
    ~PostProcessChain();
    PostProcessChain(const PostProcessChain&) = delete;
    PostProcessChain& operator=(const PostProcessChain&) = delete;

    // Drops every effect, the device resources and the eye adaptation.
    void ClearEffects();
    // Adds the effect in priority order (highest first, equal priorities in the order added);
    // an effect already listed changes nothing.
    void AddEffect(const PostEffectHandle& effect);
    // The first listed effect of the type, or an empty handle.
    const PostEffectHandle& FindEffect(int32_t typeId) const;
    // Makes the eye adaptation of the device's kind and the filter programs; false when a filter
    // program did not build. An eye adaptation that cannot be made leaves the chain without one.
    bool CreateEyeAdaptation();
    bool CreateDeviceResources();
    void ReleaseDeviceResources();
    // Hands every per-frame target back to the manager; the level arrays keep their length.
    void ReleaseTargets();

    // Renders the scene through the enabled effects into `output` (null: the default
    // framebuffer); only the last effect gets `outputViewport`.
    void Apply(DeferredRenderContext_OGL& context, RenderTarget_OGL* output, Texture_OGL* sceneColour,
               Texture_OGL* sceneDepth, const Viewport& outputViewport, float deltaSeconds,
               const PostViewRecord& view, int32_t levelCount);

    // What effects use of the chain.
    RenderTargetManager* GetRenderTargetManager() const { return m_manager; }
    const std::vector<PostEffectHandle>& Effects() const { return m_effects; }
    Array<RenderTargetHandle>& ColourLevels() { return m_colourLevels; }
    Array<RenderTargetHandle>& DepthMinLevels() { return m_depthMinLevels; }
    Array<RenderTargetHandle>& DepthMaxLevels() { return m_depthMaxLevels; }
    const RenderTargetHandle& ResolveTarget() const { return m_resolveTarget; }
    EyeAdaptation* GetEyeAdaptation() const { return m_eyeAdaptation.get(); }
    // Replaces (and deletes) the eye adaptation.
    void SetEyeAdaptation(std::unique_ptr<EyeAdaptation> eyeAdaptation) { m_eyeAdaptation = std::move(eyeAdaptation); }
    const PostViewRecord& View() const { return m_view; }
    // The full-screen quad every filter draws, and the level copies.
    TextureBlitter* QuadSource() { return &m_blitter; }

    ScalarTransition m_minBlackLuminance;    // uMinBlackLum
    ScalarTransition m_maxWhiteLuminance;    // uMaxWhiteLum
    ScalarTransition m_exposureKey;          // uExposureKey
    ScalarTransition m_minAutoExposure;      // uMinAutoExposure
    ScalarTransition m_maxAutoExposure;      // uMaxAutoExposure
    ScalarTransition m_exposureSpeed;        // the eye adaptation's speed
    uint8_t m_adaptationFlag = 1;            // 1: adapted luminance, 0: measured average

private:
    // Creates the resolve target when it is missing or lost its framebuffer.
    bool EnsureResolveTarget(const TextureDesc& colour);
    // Detaches the scene textures from the resolve target.
    void DetachScene();
    bool CreateFilterPrograms();
    // Each colour level a bilinear half-size copy of the one above, level 0 of `source`.
    void BuildColourLevels(DeferredRenderContext_OGL& context, Texture_OGL* source);
    void RenderNoEffect(DeferredRenderContext_OGL& context, RenderTarget_OGL* output, Texture_OGL* sceneColour,
                        const TextureDesc& colour);

    RenderTargetManager* m_manager;
    std::vector<PostEffectHandle> m_effects;
    RenderTargetHandle m_resolveTarget;
    RenderTargetHandle m_sourceTarget;
    RenderTargetHandle m_destinationTarget;
    Array<RenderTargetHandle> m_colourLevels;
    Array<RenderTargetHandle> m_depthMinLevels;
    Array<RenderTargetHandle> m_depthMaxLevels;

public:
    DepthDownsampler m_depthDownsampler;
    BrightPassFilter m_brightPass;
    GaussianBlur m_gaussianBlur;
    KawaseBlur m_kawaseBlur;
    DualFilterBlur m_dualFilterBlur;

private:
    std::unique_ptr<EyeAdaptation> m_eyeAdaptation;
    PostViewRecord m_view;
    TextureBlitter m_blitter;
};

}  // namespace mrv
