// Blurs what lies in front of and behind the focal distance: focus factors at a reduced size,
// Kawase blurs of the near and far fields, and a composite over the sharp input by focus.
#pragma once

#include <array>
#include <cstdint>

#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostEffectSettings.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class DepthOfFieldEffect : public PostEffect, public DepthOfFieldSettingsTarget {
public:
    static constexpr const char* kBlurFarName = "DoFBlurFarRT";
    static constexpr const char* kBlurNearName = "DoFBlurNearRT";
    static constexpr const char* kFocusName1 = "DoFFocusRT1";
    static constexpr const char* kFocusName2 = "DoFFocusRT2";

    DepthOfFieldEffect(int32_t typeId, int32_t priority);
    ~DepthOfFieldEffect() override;

    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) override;
    bool IsEnabled() const override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    uint8_t GetRequiredInputs() const override;

    // The settings by name.
    float NearStart() const { return depthOfField.distances[0]; }
    float NearRange() const { return depthOfField.distances[1]; }
    float FarStart() const { return depthOfField.distances[2]; }
    float FarRange() const { return depthOfField.distances[3]; }
    float FocalDistance() const { return depthOfField.distances[4]; }
    uint32_t NearSourceLevel() const { return uint32_t(depthOfField.modes[0]); }
    uint32_t FarSourceLevel() const { return uint32_t(depthOfField.modes[1]); }
    uint32_t DepthLevel() const { return uint32_t(depthOfField.modes[2]); }
    uint32_t FocusShift() const { return uint32_t(depthOfField.modes[3]); }
    bool Bokeh() const { return depthOfField.switches[0] != 0; }
    bool HalfResolution() const { return depthOfField.switches[1] != 0; }
    bool NearEnabled() const { return depthOfField.switches[2] != 0; }
    bool FarEnabled() const { return depthOfField.switches[3] != 0; }

    // (n·f, n − f, f, 0) from the inverse of a projection (row vectors: rows 2 and 3 of the
    // inverse give the far and near points).
    static std::array<float, 4> ZBufferParams(const Matrix4x4& projection);
    // The uniforms on `program` (those it lacks are skipped); focus size from `focus`.
    void SetUniforms(ShaderProgram_OGL* program, const PostProcessChain& chain, const Texture_OGL* focus) const;
    // The focus pass: (near, far) factors of `depth` into `target`.
    void RenderFocus(DeferredRenderContext_OGL& context, PostProcessChain& chain, RenderTarget_OGL* target,
                     Texture_OGL* depth);
    // The composite into `destination`; null blurs are not bound.
    void RenderComposite(DeferredRenderContext_OGL& context, PostProcessChain& chain, RenderTarget_OGL* destination,
                         const Viewport& viewport, Texture_OGL* source, Texture_OGL* blurFar, Texture_OGL* blurNear,
                         Texture_OGL* focus, Texture_OGL* depth);

    uint8_t m_keepTargetsA = 0;
    uint8_t m_keepTargetsB = 0;
    ShaderProgramHandle m_composite;
    ShaderProgramHandle m_focus;
    ShaderProgramHandle m_filter;
    ShaderProgramHandle m_nearBlur;
    ShaderProgramHandle m_farBlur;
    RenderTargetHandle m_blurFar;
    RenderTargetHandle m_blurNear;
    RenderTargetHandle m_focus1;
    RenderTargetHandle m_focus2;

private:
    void ReleaseTargets(RenderTargetManager* manager);
};

}  // namespace mrv
