// The chain's measure of scene luminance, adapted over time with rods-and-cones timing: a
// compute variant (two dispatches) where the device has compute shaders, else a chain of
// full-screen fragment passes. Both keep their measured and adapted luminance in 1 x 1 targets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;
class TextureBlitter;
class Texture_OGL;

// Luminance storage: 0 float formats (red channel), 2 packed into RGBA8.
inline constexpr int32_t kLuminancePackingFloat = 0;
inline constexpr int32_t kLuminancePackingRGBA8 = 2;

class EyeAdaptation {
public:
    virtual ~EyeAdaptation() = default;

    // Creates the targets and programs; false (everything made released) when a target cannot
    // be made in any format. Sets the first-frame flag.
    virtual bool CreateDeviceResources() = 0;
    virtual void ReleaseDeviceResources() = 0;
    virtual void ReleaseTargets() {}
    // Measures `colour` (the chain's colour level 1) and adapts towards it; `speed` scales the
    // time constant (its reciprocal goes to uExposureSpeedMul; a speed of 0 or below holds the
    // adapted value).
    virtual void Update(DeferredRenderContext_OGL& context, Texture_OGL* colour, float deltaSeconds, float speed) = 0;
    virtual void OnFrameEnd() {}
    // The 1 x 1 measured luminance (none by default).
    virtual Texture_OGL* GetAverageLuminanceTexture() const { return nullptr; }
    // The 1 x 1 adapted luminance written last (none by default).
    virtual Texture_OGL* GetAdaptedLuminanceTexture() const { return nullptr; }

    int32_t GetPackingMode() const { return m_packingMode; }
    // The pixel format of the luminance targets (0 before creation).
    int32_t GetLuminanceFormat() const { return m_format; }

protected:
    int32_t m_packingMode = kLuminancePackingFloat;
    int32_t m_format = 0;
    bool m_firstFrame = true;
};

// Acquires a w x h luminance target, trying R16F, R32F, RGB16F (not for compute) and RGBA8 in
// that order as the device allows; `format` receives the one taken. With format already set,
// only that one is tried.
RenderTargetHandle AcquireLuminanceTarget(RenderTargetManager& manager, const char* name, int32_t w, int32_t h,
                                          bool forCompute, int32_t& format);
// Tests: asked with each luminance target's name before it is acquired; false refuses it.
std::function<bool(const char* name)>& LuminanceTargetCheckForTest();

// The storage functions of a packing mode: UnpackLuminanceFloat, UnpackLuminanceExpFloat and
// UnpackLuminanceLog read, PackLuminanceFloat and PackLuminanceLog write (mode 2 brings the
// pack and unpack texts with it).
std::string WriteLuminanceUnpackFunctions(int32_t packingMode);

class EyeAdaptationFragment : public EyeAdaptation {
public:
    static constexpr int32_t kIntermediateSides[4] = {64, 16, 4, 1};

    EyeAdaptationFragment(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    ~EyeAdaptationFragment() override;

    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    void ReleaseTargets() override;
    void Update(DeferredRenderContext_OGL& context, Texture_OGL* colour, float deltaSeconds, float speed) override;
    Texture_OGL* GetAverageLuminanceTexture() const override;
    Texture_OGL* GetAdaptedLuminanceTexture() const override;

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    RenderTargetHandle m_intermediate[4];
    RenderTargetHandle m_adapted[2];  // [0] written last
    ShaderProgramHandle m_logFilter;
    ShaderProgramHandle m_logReduce;
    ShaderProgramHandle m_finalReduce;
    ShaderProgramHandle m_adapt;
};

class EyeAdaptationCompute : public EyeAdaptation {
public:
    explicit EyeAdaptationCompute(RenderTargetManager* manager) : m_manager(manager) {}
    ~EyeAdaptationCompute() override;

    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    void ReleaseTargets() override;
    void Update(DeferredRenderContext_OGL& context, Texture_OGL* colour, float deltaSeconds, float speed) override;
    Texture_OGL* GetAverageLuminanceTexture() const override;
    Texture_OGL* GetAdaptedLuminanceTexture() const override;
    // The source of one dispatch's program after `prologue` (the compute-stage header).
    static std::string BuildComputeSource(const std::string& prologue, int32_t format, int32_t groupSize,
                                          const char* entry);

    RenderTargetManager* m_manager;
    RenderTargetHandle m_average;  // "AvgLumRT1x1"
    RenderTargetHandle m_blocks;   // "AvgLumRT8x8"
    RenderTargetHandle m_adapted[2];
    ShaderProgramHandle m_firstPass;
    ShaderProgramHandle m_secondPass;
};

// True where the compute variant runs: compute shaders, image load/store and GLSL 4.30, which
// its source is written for.
bool DeviceRunsLuminanceCompute();

// The variant the device supports, its resources created: compute where the device has compute
// shaders and image load/store and a float luminance target is granted, else the fragment
// variant; empty when neither can make its targets.
std::unique_ptr<EyeAdaptation> CreateEyeAdaptation(RenderTargetManager* manager, TextureBlitter* quad);

}  // namespace mrv
