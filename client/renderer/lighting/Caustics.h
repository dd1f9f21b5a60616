// The caustics block (CAUSTICS): three render targets, the integer image the compute step
// scatters refracted light into, the float map the stencil step converts it to and the water
// surface target the compute step draws, with the uniforms lit surfaces sample the map through.
// It exists only where fragment shaders can write images.
#pragma once

#include <cstdint>

#include "client/renderer/lighting/CausticsView.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class RenderTargetManager;

class Caustics final : public RendererEffectBlock {
public:
    static constexpr uint32_t kTextureSlotId = 9;
    static constexpr const char* kIntegerTarget = "CausticsInteger";
    static constexpr const char* kFloatTarget = "CausticsFloat";
    static constexpr const char* kComputeTarget = "CausticsCompute";
    static constexpr int32_t kFormatR32UI = 13;
    static constexpr int32_t kFormatR16F = 21;
    static constexpr int32_t kFormatR8 = 24;
    static constexpr int32_t kMapSize = 1024;
    static constexpr int32_t kComputeSize = 2048;
    static constexpr float kPlaneOffset = 100.0f;
    static constexpr float kScale = 0.005f;
    static constexpr float kRefractionScale = 0.18f;
    static constexpr float kFade[4] = {2400.0f, 3.0f, 100.0f, 200.0f};
    static constexpr float kOverWaterFade[2] = {700.0f, 2300.0f};
    // The fixed-point scale of the integer image.
    static constexpr float kFixedPointScale = 10000.0f;

    Caustics(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets = nullptr);
    void SetDeviceServices(RenderTargetManager* targets) { m_targets = targets; }
    ~Caustics() override;

    // Takes the texture slot; creates nothing.
    bool Update() override;
    // Image load/store (extension or GL 4.2), 8-bit red targets and a shading tier above 2.
    bool IsAvailable() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    // Gives the targets back and, at any level but -1, makes the three again.
    bool SetQualityLevel(int32_t level) override;

    // The view record: the world frame refreshes its camera (SetFrustumFromViewCamera) each
    // frame it renders the caustics; the block's targets live in it.
    CausticsView& View() { return m_record; }
    const CausticsView& View() const { return m_record; }

    RenderTarget_OGL* IntegerTarget() const { return m_record.integerTarget.get(); }
    RenderTarget_OGL* FloatTarget() const { return m_record.floatTarget.get(); }
    RenderTarget_OGL* ComputeTarget() const { return m_record.computeTarget.get(); }
    uint32_t MapSize() const { return m_mapSize; }
    uint32_t ComputeSize() const { return m_computeSize; }
    const Matrix4x4& ViewProjection() const { return m_record.viewProjection; }
    float PlaneHeight() const { return m_record.waterHeight; }
    int32_t TextureUnit() const { return m_textureSlot; }

private:
    RenderTargetManager* m_targets;  // not owned
    int32_t m_textureSlot = -1;
    uint32_t m_mapSize = kMapSize;
    uint32_t m_computeSize = kComputeSize;
    CausticsView m_record;
};

}  // namespace mrv
