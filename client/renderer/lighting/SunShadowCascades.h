// The sun's shadow cascades: up to four cascades sharing one depth atlas ("DirLightShadowMapAtlas",
// twice the map size on a side, cells 0 1 / 2 3 from the top left, each less a one-texel border).
// The object owns the atlas and the four cascade passes, keeps the settings in force, and fits
// every due cascade to its slice of the camera frustum once a frame.
#pragma once

#include <cstdint>
#include <memory>

#include "client/camera/SceneCamera.h"
#include "client/renderer/lighting/SunShadowSettings.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {

class SceneRenderer;
class SunShadowCascadePass;
class Texture_OGL;
class ThreadPool;

class SunShadowCascades final : public IDeviceListener {
public:
    static constexpr int32_t kMaxCascades = 4;
    static constexpr int32_t kMinMapSize = 256;
    static constexpr int32_t kMaxMapSize = 8192;
    static constexpr uint32_t kUniformBytes = 656;
    static constexpr const char* kAtlasName = "DirLightShadowMapAtlas";
    // Depth formats of the HAL for 16, 24 and 32 bits.
    static constexpr int32_t kFormatDepth16 = 22, kFormatDepth24 = 15, kFormatDepth32 = 12, kFormatRGBA8 = 7;

    SunShadowCascades(RenderTargetManager* targets, SceneRenderer* renderer, ThreadPool* pool = nullptr);
    ~SunShadowCascades() override;

    void OnDeviceLost() override;
    // 1: the rasterizer records, samplers and atlas again at the current size; 0: as lost.
    void OnDeviceReset(int32_t phase) override;

    // Sets up the atlas and the settings; false (and no atlas) when no target could be made.
    bool Apply(const SunShadowSettings& settings);
    void SetMapSize(uint32_t mapSize, int32_t depthBits);
    bool CreateAtlas(int32_t atlasSize, int32_t depthBits);
    // Takes count, distances, blend, biases, fit modes and strength; makes no device object.
    void Configure(const SunShadowSettings& settings);
    void InitRasterStates();
    void ReleaseDeviceObjects();

    // Once a frame: the light view from the camera, the splits, and the due cascades fitted.
    // counters are the caller's per-cascade frame counters.
    void Update(const ViewConstants& view, const Vector3& lightDirection, uint32_t counters[kMaxCascades],
                bool staggered);
    void FitCascade(SunShadowCascadePass& pass, const ViewConstants& view, const Matrix4x4& lightView,
                    float nearDepth, float farDepth);
    // The 656-byte image of the "SunlightShadows" block (164 floats); entries of cascades at or
    // above the count keep what they held.
    void FillUniforms(float* block) const;

    // The texture shaders sample as uSunlightShadowMap; null without an atlas.
    Texture_OGL* GetShadowMapTexture() const;
    // The atlas's colour texture beside its depth texture (uSunlightShadowTranslucencyMap); null
    // when it has none.
    Texture_OGL* GetTranslucencyTexture() const;

    // (1 - L) (N + (F - N) k / n) + L N (F / N)^(k / n) for k = 1..n; entries n..3 copy the last.
    static void ComputeSplits(uint32_t count, float nearDistance, float farDistance, float blend, float out[4]);

    SunShadowCascadePass& Pass(int32_t i) { return *m_passes[i]; }
    const SunShadowCascadePass& Pass(int32_t i) const { return *m_passes[i]; }
    const SunShadowSettings& Settings() const { return m_settings; }
    SunShadowSettings& Settings() { return m_settings; }
    uint32_t CascadeCount() const { return m_settings.cascadeCount; }
    int32_t AtlasSize() const { return m_atlasSize; }
    int32_t MapSize() const { return m_atlasSize / 2; }
    float TexelSize() const { return m_texelSize; }
    const float* Splits() const { return m_splits; }
    const Matrix4x4& LightView() const { return m_lightView; }
    const Matrix4x4& CameraView() const { return m_cameraView; }
    const Matrix4x4& TextureMatrix(int32_t i) const { return m_textureMatrices[i]; }
    const RasterizerState& RasterState(int32_t i) const { return m_rasterStates[i]; }
    const SamplerState& CompareSampler() const { return m_compareSampler; }
    const SamplerState& PlainSampler() const { return m_plainSampler; }
    RenderTarget_OGL* Atlas() const { return m_atlas.get(); }
    bool AtlasHasStencil() const { return m_atlasStencil; }
    RenderTargetManager* Targets() const { return m_targets; }
    SceneRenderer* Renderer() const { return m_renderer; }

    // Set while the cascades must keep their maps as they are: the world frame draws none.
    bool frozen = false;

private:
    void SetSamplers();
    void RebuildTextureMatrices();
    void SetViewports();

    Matrix4x4 m_lightView;
    Matrix4x4 m_cameraView;
    Matrix4x4 m_textureMatrices[kMaxCascades];
    RasterizerState m_rasterStates[kMaxCascades];
    SamplerState m_compareSampler;
    SamplerState m_plainSampler;
    RenderTargetHandle m_atlas;
    bool m_atlasStencil = false;
    int32_t m_atlasSize = 2048;
    float m_texelSize = 1.0f / 2048.0f;
    std::unique_ptr<SunShadowCascadePass> m_passes[kMaxCascades];
    float m_splits[kMaxCascades] = {};
    SunShadowSettings m_settings;
    RenderTargetManager* m_targets;
    SceneRenderer* m_renderer;
};

}  // namespace mrv
