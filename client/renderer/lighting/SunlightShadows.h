// The sun-shadow block (SUNLIGHT_SHADOWS): sets the cascades up for the shadow quality level,
// keeps a stack of settings records for temporary overrides, fades the shadow strength, and
// feeds the programs the "SunlightShadows" (656 bytes, binding point 2) and
// "SunlightViewTransform" (one matrix, binding point 6) blocks with the shadow and translucency
// maps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/SunShadowCascades.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/renderer/lighting/Transitions.h"
#include "core/math/Bounds.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"

namespace mrv {

class SunlightShadows final : public RendererEffectBlock, public SunShadowRange {
public:
    static constexpr uint32_t kBindingPoint = 2;
    static constexpr uint32_t kViewBindingPoint = 6;
    static constexpr uint32_t kBlockBytes = SunShadowCascades::kUniformBytes;
    static constexpr uint32_t kViewBlockBytes = 64;
    // Texture slot ids of the shadow map and the translucency map.
    static constexpr uint32_t kShadowMapSlotId = 5;
    static constexpr uint32_t kTranslucencySlotId = 6;

    SunlightShadows(SceneRenderer* owner, const EffectBlockSet* set);
    ~SunlightShadows() override;

    bool Update() override;
    bool IsAvailable() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    void BindUniformBlock(ShaderProgram_OGL& program) override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    void RegisterDebugOptions() override;
    bool SetQualityLevel(int32_t level) override;

    // The renderer's target pool and thread pool, which the atlas and tile jobs use.
    void SetDeviceServices(RenderTargetManager* targets, ThreadPool* pool);

    // Every frame right after SunShadowCascades::Update: this frame's value of the strength
    // transition into the cascades.
    void EvaluateStrength();
    // Once a frame after SunShadowCascades::Update: strength, light view and block uploads.
    void UpdateUniforms();
    void PushSettings(const SunShadowSettings& settings);
    // Back to the record below the top; a one-record stack stays as it is.
    void PopSettings();
    // Starts a strength transition at the frame time (ms).
    void SetStrength(float target, int64_t duration, uint64_t now);
    // The two blocks (or their uniforms without uniform buffers), then the shadow and
    // translucency maps unless withMaps is false.
    void BindResources(RenderItem& item, ShaderProgram_OGL& program, bool withMaps = true);

    void SetCascadeFarDistance(float distance) override;
    // 0 while the cascades have no atlas.
    float CascadeFarDistance() const override;

    // The preset of a quality level, from the settings record's defaults.
    static SunShadowSettings PresetForLevel(int32_t level, bool deepDepth);

    SunShadowCascades& Cascades() { return *m_cascades; }
    const float* BlockData() const { return m_blockData.data(); }
    const Matrix4x4& ViewBlockData() const { return m_viewMatrix; }
    const UniformBuffer_OGL& Buffer() const { return m_buffer; }
    const UniformBuffer_OGL& ViewBuffer() const { return m_viewBuffer; }
    const std::vector<SunShadowSettings>& SettingsStack() const { return m_stack; }
    // Uploads made of each block since construction.
    uint32_t BlockUploads() const { return m_blockUploads; }
    uint32_t ViewUploads() const { return m_viewUploads; }
    int32_t ShadowMapUnit() const { return m_shadowMapUnit; }
    int32_t TranslucencyUnit() const { return m_translucencyUnit; }

    // Calls of UpdateUniforms since construction.
    uint32_t UniformUpdates() const { return m_uniformUpdates; }

    ScalarTransition strength{0, {0.0f}, 0, {1.0f}};
    // Objects the sun's shadows must reach: each a local box and its world transform (the world
    // view widens the shadowed range to take them in).
    struct BoundedObject {
        AABB bounds;
        Matrix4x4 world;
    };
    std::vector<BoundedObject> boundedObjects;

private:
    void UploadView();

    std::array<float, kBlockBytes / 4> m_blockData{};
    std::array<float, kBlockBytes / 4> m_uploadedBlock{};
    bool m_blockUploaded = false;
    UniformBuffer_OGL m_buffer;
    std::vector<SunShadowSettings> m_stack;
    std::unique_ptr<SunShadowCascades> m_cascades;
    Matrix4x4 m_viewMatrix;
    Matrix4x4 m_uploadedView;
    bool m_viewUploaded = false;
    int32_t m_shadowMapUnit = -1;
    int32_t m_translucencyUnit = -1;
    UniformBuffer_OGL m_viewBuffer;
    uint32_t m_blockUploads = 0;
    uint32_t m_viewUploads = 0;
    uint32_t m_uniformUpdates = 0;
};

}  // namespace mrv
