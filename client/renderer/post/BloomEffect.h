// The post effect that turns the high-dynamic-range scene into the displayed image: bright
// pass, blur, and a composite of scene and bloom with exposure, tone mapping, display gamma and
// up to three blended colour lookup tables. One composite program per variant of the settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostEffectSettings.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class EyeAdaptation;

// The seven settings a composite program depends on.
struct BloomVariantKey {
    uint8_t bloom = 0;
    uint8_t toneMapping = 0;
    uint8_t outputSRGB = 0;
    int32_t toneMappingOperator = 0;
    uint8_t colourCorrection = 0;
    int32_t remapCount = 1;
    uint8_t volumeLookupTables = 0;

    static BloomVariantKey Of(const PostEffectParams& settings);
    bool operator==(const BloomVariantKey&) const = default;
};

struct BloomVariantKeyHash {
    size_t operator()(const BloomVariantKey& k) const;
};

// 3 when the third current remap id is set, else 2 when the second is, else 1.
int32_t ColourRemapCount(const PostEffectParams& settings);
// The operator's define (nothing outside 0..4), then the tone-mapping operators text.
std::string WriteToneMapOperatorDefine(int32_t toneMappingOperator);

class BloomEffect : public PostEffect, public BloomSettingsTarget {
public:
    static constexpr const char* kBrightPassTargetName = "BloomBrightPassRT";
    static constexpr const char* kBlurTargetName = "BloomBrightPassBlurRT";

    BloomEffect(RenderTargetManager* manager, EyeAdaptation* eyeAdaptation, int32_t typeId, int32_t priority);
    ~BloomEffect() override;

    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    uint8_t GetRequiredInputs() const override;
    // The environment settings stack's hand-over.
    void GetProgram(const PostEffectParams& newSettings) override { ApplySettings(newSettings); }

    void ApplySettings(const PostEffectParams& record);
    // Replaces the identity lookup table: 16 x 16 x 16 "IdentityLUT3D" with `volume`, else the
    // 256 x 16 strip "IdentityLUT2D"; texel (i, j, k) holds (17i, 17j, 17k, 255).
    void CreateIdentityLUTs(bool volume);
    // Drops the draw state, the identity table and the three lookup textures.
    void ResetState();
    static std::string BuildCompositeShader(int32_t toneMappingOperator, bool toneMapping, bool bloom, bool outputSRGB,
                                            bool colourCorrection, int32_t remapCount, bool volume,
                                            int32_t packingMode);
    // The bright-pass fragment source for an operator and packing mode.
    static std::string BuildBrightPassShader(int32_t toneMappingOperator, int32_t packingMode);

    // The composite program of the current settings (null when it did not build).
    ShaderProgram_OGL* CurrentProgram() const;
    size_t VariantCount() const { return m_variants.size(); }
    const std::shared_ptr<Texture_OGL>& IdentityTable() const { return m_identityTable; }

    uint8_t m_identityOnly = 0;
    int32_t m_packingMode = 0;
    int32_t m_programBuilds = 0;  // composite programs built over the effect's life
    RenderTargetHandle m_brightPassTarget;
    RenderTargetHandle m_blurTarget;

private:
    ShaderProgramHandle& BuildVariant(const PostEffectParams& settings);
    void ReleaseTargets();

    RenderTargetManager* m_manager;
    std::shared_ptr<Texture_OGL> m_identityTable;
    std::unordered_map<BloomVariantKey, ShaderProgramHandle, BloomVariantKeyHash> m_variants;
};

}  // namespace mrv
