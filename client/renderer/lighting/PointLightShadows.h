// The point-light shadow blocks: POINT_LIGHT_SHADOWS owns the point-light atlas, builds it for
// the shadow quality level and feeds the lit programs the "PointLightShadows" block (576 bytes,
// binding point 11) and the atlas as uPointLightShadowMap; POINT_LIGHT_SHADOWS_PASS holds the
// "PointLightShadowPass" block (96 bytes, binding point 12) of the cube face being drawn.
#pragma once

#include <array>
#include <cstdint>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/lighting/PointLightShadowRange.h"
#include "client/renderer/lighting/UniformBufferBlock.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"

namespace mrv {

class PointLightShadows final : public RendererEffectBlock, public PointLightShadowRange {
public:
    static constexpr uint32_t kBindingPoint = 11;
    static constexpr uint32_t kTextureSlotId = 13;
    static constexpr int32_t kEntries = 4;
    static constexpr uint32_t kBlockBytes = kEntries * sizeof(PointLightSMConsts);
    static_assert(kBlockBytes == 576);

    PointLightShadows(SceneRenderer* owner, const EffectBlockSet* set);
    ~PointLightShadows() override;

    bool Update() override;
    bool IsAvailable() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    void BindUniformBlock(ShaderProgram_OGL& program) override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    void RegisterDebugOptions() override;
    // Levels 0..3 take their presets, any other level (-1, 4) the default atlas.
    bool SetQualityLevel(int32_t level) override;

    float ShadowDistance() const override { return m_atlas.Settings().fadeDistance; }
    bool HasShadowedLights() const override { return m_atlas.HasLive(); }

    // Once a frame after the shadowed lights are set: one entry per live allocation.
    void UploadConstants();

    // The target pool the atlas is acquired from.
    void SetDeviceServices(RenderTargetManager* targets) { m_targets = targets; }
    static ShadowMapAtlasSettings SettingsForLevel(int32_t level);

    ShadowMapAtlas& Atlas() { return m_atlas; }
    const ShadowMapAtlas& Atlas() const { return m_atlas; }
    const UniformBuffer_OGL& Buffer() const { return m_buffer; }
    const unsigned char* Image() const { return m_image.data(); }
    int32_t TextureUnit() const { return m_textureUnit; }
    uint32_t Uploads() const { return m_uploads; }

private:
    std::array<unsigned char, kBlockBytes> m_image{};
    std::array<unsigned char, kBlockBytes> m_uploaded{};
    bool m_hasUploaded = false;
    UniformBuffer_OGL m_buffer;
    int32_t m_textureUnit = -1;
    RenderTargetManager* m_targets = nullptr;
    uint32_t m_uploads = 0;
    ShadowMapAtlas m_atlas;
};

class PointLightShadowPassBlock final : public UniformBufferBlock {
public:
    static constexpr uint32_t kBindingPoint = 12;
    static constexpr uint32_t kBlockBytes = 96;

    PointLightShadowPassBlock(SceneRenderer* owner, const EffectBlockSet* set);

    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    void SetLightViewProjection(const Matrix4x4& matrix);
    void SetLightPosition(float x, float y, float z);
    void SetNearFar(float nearPlane, float farPlane);

    const float* Image() const { return m_image.data(); }

private:
    std::array<float, kBlockBytes / 4> m_image{};
};

}  // namespace mrv
