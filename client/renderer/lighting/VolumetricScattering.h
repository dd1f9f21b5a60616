// Sunlight scattered by the air (VOLUMETRIC_SCATTERING): every pixel marches its view ray
// through the sun's cascaded shadow map, at half resolution by default, then a depth-aware blur
// and upsample bring the light back over the finished opaque scene. The world scene sets the
// parameters with timed transitions; the main geometry pass prepares and draws it once a frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/Transitions.h"
#include "core/math/Matrix.h"
#include "client/renderer/materials/TextureBlitter.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class RenderTargetManager;
class Texture2D_OGL;
struct RenderViewDesc;
struct ViewConstants;
struct Viewport;

// The scattering parameters in their order: eight scalars, then two colours.
struct VolumetricParams {
    float density = 0.0f;  // x 1e-6: the base coefficient; 0 switches the effect off
    float scatteringRatio = 1.0f;
    float extinctionRatio = 1.0f;
    float skyFactor = 1.0f;   // scattering multiplier at the far plane
    float litExponent = 1.0f;  // applied to the lit share of the in-scattered light
    float mieG = 0.8f;
    float skyMieG = 0.8f;
    float blurDepthFalloff = 40.0f;
    std::array<float, 3> litFogColour{1.0f, 0.7f, 0.5f};
    std::array<float, 3> unlitFogColour{0.025f, 0.025f, 0.025f};
};

class VolumetricScattering : public RendererEffectBlock {
public:
    static constexpr int32_t kDitherSize = 4;
    static constexpr uint32_t kRayMarchText = 105;
    static constexpr uint32_t kBlurText = 2;
    static constexpr uint32_t kCompositeText = 3;
    static constexpr uint32_t kDownsampleText = 12;
    static constexpr const char* kResolvedName = "ResolvedRT";
    static constexpr const char* kHalfDepthName = "HalfResDepthRT";
    static constexpr const char* kHalfTargetNames[2] = {"HalfResVolumetricsRT1", "HalfResVolumetricsRT2"};
    // The dither texture's bytes, row by row: the 4 x 4 ordered-dither matrix times 16.
    static constexpr uint8_t kDitherBytes[16] = {0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80};

    VolumetricScattering(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets = nullptr);
    ~VolumetricScattering() override;
    VolumetricScattering(const VolumetricScattering&) = delete;
    VolumetricScattering& operator=(const VolumetricScattering&) = delete;

    // The renderer's target pool the four targets come from.
    void SetDeviceServices(RenderTargetManager* targets) { m_targets = targets; }

    bool IsAvailable() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    // The dither texture, then the four programs; false (and nothing kept) when one is missing.
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    bool SetQualityLevel(int32_t level) override;

    // Each parameter blends to its target over the duration (ms; at once when not positive).
    void SetParams(const VolumetricParams& params, int64_t durationMs, uint64_t now);
    // The environment's eight curve values: the eight scalars of the parameters, timed.
    void SetCurveValues(const std::array<float, 8>& values, int64_t durationMs, uint64_t now);
    // Nothing to draw: the view lacks sun lighting or sun shadows, or the parameters at the
    // frame time scatter and absorb nothing.
    virtual bool IsInactive(const EffectBlockSet& effects) const;
    virtual bool IsReady() const;
    // The frame's parameters, targets and view data; false when a target is missing (the
    // effect is skipped this frame).
    virtual bool PrepareFrame(const EffectBlockSet& effects, const ViewConstants& view, const RenderTarget_OGL& scene);
    // The copy of the scene's colour and depth the pass makes before Render.
    virtual RenderTarget_OGL* ResolveTarget() const { return m_resolved.get(); }
    // Downsample, march, blur and composite into the scene target.
    virtual void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL& scene, const Viewport& viewport);

    ShaderProgramHandle BuildRayMarchProgram() const;
    ShaderProgramHandle BuildDownsampleProgram() const;
    ShaderProgramHandle BuildBlurProgram() const;
    ShaderProgramHandle BuildCompositeProgram() const;

    // The current values (evaluated by PrepareFrame).
    const VolumetricParams& Current() const { return m_current; }
    // The parameters at time t (the targets when t is kTransitionEndOfTime).
    VolumetricParams Evaluate(uint64_t t) const;
    // (1 - g^2, 1 + g^2, 2 g, pi / 4) of the phase function for g.
    static std::array<float, 4> MieConstants(float g);
    // The dither matrix over 16, column by column.
    static std::array<float, 16> DitherMatrix();
    const Texture2D_OGL* DitherTexture() const { return m_dither.get(); }
    const RenderTargetHandle& Target(int32_t i) const { return i == 0 ? m_resolved : (i == 1 ? m_halfDepth : m_half[i - 2]); }
    const ShaderProgramHandle& Program(int32_t i) const { return m_programs[size_t(i)]; }
    int32_t ShadowQuality() const { return m_shadowQuality; }
    bool Multisampled() const { return m_msaa; }
    // Program builds (all four) since construction.
    int32_t ProgramBuilds() const { return m_programBuilds; }
    const std::array<float, 4>& ZBufferParams() const { return m_zBufferParams; }

    int32_t sampleCount = 32;
    bool blur = true;
    bool halfResolution = true;
    int32_t ditherSize = 4;
    std::array<ScalarTransition, 8> scalars;
    std::array<Vec3Transition, 2> colours;
    float litIntensity = 1.0f;
    float unlitIntensity = 1.0f;

private:
    enum Programs { kRayMarch = 0, kDownsample = 1, kBlur = 2, kComposite = 3 };
    bool BuildPrograms();
    void ReleasePrograms();
    void ReleaseTargets();
    void ResetCaches();
    bool AcquireTargets(const RenderTarget_OGL& scene);
    void Draw(DeferredRenderContext_OGL& context, RenderItem& item, ShaderProgram_OGL& program, RenderTarget_OGL* target,
              const Viewport& viewport);

    Matrix4x4 m_viewMatrix;
    Matrix4x4 m_invViewProj;
    std::array<float, 4> m_zBufferParams{};
    std::array<float, 3> m_cameraPosition{};
    RenderTargetManager* m_targets;  // not owned
    std::array<ShaderProgramHandle, 4> m_programs;
    bool m_msaa = false;
    RenderTargetHandle m_resolved;
    RenderTargetHandle m_halfDepth;
    std::array<RenderTargetHandle, 2> m_half;
    std::unique_ptr<Texture2D_OGL> m_dither;
    std::unique_ptr<TextureBlitter> m_quad;
    RenderGeometry m_geometry;  // the quad in the programs' layout
    int32_t m_shadowQuality = -1;
    bool m_builtHalfResolution = true;
    VolumetricParams m_current;
    std::array<float, 3> m_litFogUniform{};
    std::array<float, 3> m_unlitFogUniform{};
    int32_t m_programBuilds = 0;
};

// The set's block of VOLUMETRIC_SCATTERING when it is one.
inline VolumetricScattering* FindVolumetricScattering(const EffectBlockSet& effects) {
    return dynamic_cast<VolumetricScattering*>(&effects.GetBlock(EFFECT_VOLUMETRIC_SCATTERING));
}

}  // namespace mrv
