// The graphics options' level rules (what the GPU test results recommend) and the bodies that
// push a level into the renderer: effect blocks, renderer values, the top environment record.
#include <algorithm>
#include <initializer_list>

#include "client/prefs/GpuTestResults.h"
#include "client/prefs/PreferenceOptions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/lighting/VolumetricsEffect.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/TextureAtlasSet.h"

namespace mrv {

namespace {

// Effect blocks by number.
enum : uint8_t {
    kSpecularLighting = 23,
    kPointLighting = 25,
    kTextureAlbedoGlobal = 26,
    kSunlightShadows = 29,
    kShadowsQualityLow = 31,
    kShadowsQualityMed = 32,
    kShadowsQualityHigh = 33,
    kShadowsQualityUltra = 34,
    kPointLightShadows = 35,
    kPointLightShadowsPass = 36,
    kTranslucentShadows = 37,
    kSuppressLightFlicker = 40,
    kCaustics = 42,
    kLightScattering = 46,
    kSkyboxLightScattering = 47,
    kVolumetricScattering = 48,
    kViewportMap = 50,
    kPointLightingSpecular = 52,
    kFogDistance = 53,
    kNormalMap = 57,
    kCompressedNormals = 64,
    kEtcChannelSwizzle = 65,
    kWaterNormalMaps = 88,
    kWaterFoamMap = 90,
    kReflection = 94,
    kRefraction = 95,
    kTransblurency = 96,
    kSsao = 97,
    kStippleClipPlaneFade = 102,
    kStippleTransparencyCutout = 103,
};

// The highest level whose threshold the sum exceeds: thresholds are listed from the top level
// down to level 1.
int32_t LevelAbove(int32_t sum, std::initializer_list<int32_t> thresholds) {
    int32_t level = int32_t(thresholds.size());
    for (int32_t threshold : thresholds) {
        if (sum > threshold) return level;
        --level;
    }
    return 0;
}

void Enable(EffectBlockSet& effects, std::initializer_list<uint8_t> blocks) {
    for (uint8_t block : blocks) effects.SetEnabled(block, true);
}

void Disable(EffectBlockSet& effects, uint8_t block) { effects.SetEnabled(block, false); }

void Switch(EffectBlockSet& effects, uint8_t block, bool on) { effects.SetEnabled(block, on); }

// The environment record the post-processing reads; null before the stack holds one.
EnvironmentSettings* TopRecord(SceneRenderer& renderer) {
    EnvironmentSettingsStack& stack = renderer.EnvironmentStack();
    return stack.Count() > 0 ? &stack.Top() : nullptr;
}

void SetFxaa(SceneRenderer& renderer, bool on) {
    if (EnvironmentSettings* top = TopRecord(renderer)) top->fxaa.enabled = on ? 1 : 0;
}

}  // namespace

std::atomic<uint8_t>& HapticFeedbackFlag() {
    static std::atomic<uint8_t> flag{0};
    return flag;
}

// Level rules.

AntialiasingModeLevel AntialiasingModeOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261}), {250, 100});
}

FourLevel AntialiasingQualityOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // Above 250 the quality is the multisample count of mode 2, from 101 to 250 the filter
    // quality of mode 1.
    const int32_t sum = results.SumScores({256, 261});
    if (sum > 250) return sum > 450 ? LevelAbove(sum, {2000, 800, 450}) : 0;
    return LevelAbove(sum, {220, 190, 150});
}

AmbientOcclusionLevel AmbientOcclusionOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return results.SumScores({256, 261, 259, 260}) > 2000 ? 2 : 0;
}

AnisotropicFilteringLevel AnisotropicFilteringOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261}), {1000, 650, 300});
}

BloomLevel BloomOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261}), {750, 200, 120});
}

OnOffLevel CanopyCutoutOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 259, 260}), {259});
}

OnOffLevel DOFOption::GetRecommendedLevel(const GpuTestResults& results) const {
    if (m_linked == nullptr || m_linked->m_value < 2) return 0;
    return LevelAbove(results.SumScores({256, 261}), {250});
}

FourLevel DrawDistanceOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261, 259, 260}), {1000, 450, 300});
}

OnOffLevel EntityHighlightsOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256}), {49});
}

FourLevel LightingQualityOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 260}), {650, 350, 150});
}

FourLevel ReflectionsOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261}), {650, 400, 110});
}

FourLevel ShadowQualityOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261, 260}), {2000, 850, 500});
}

ShadowsLevel ShadowsOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261, 259}), {210});
}

OnOffLevel SmoothClipFadeOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 260}), {139});
}

TexturingLevel TexturingOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({261, 260}), {99});
}

VolumetricLightingLevel VolumetricLightingOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261, 259, 260}), {2000, 1000, 800, 500});
}

// Bodies.

void AntialiasingModeOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, AntialiasingModeLevel) {
    renderer.ReleaseRenderTargets();
    switch (int32_t(m_value)) {
        case 0:
            renderer.CreateRenderTargets(1);
            SetFxaa(renderer, false);
            break;
        case 1:
            SetFxaa(renderer, true);
            renderer.CreateRenderTargets(1);
            break;
        case 2:
            SetFxaa(renderer, false);
            break;
        case 3:
            SetFxaa(renderer, true);
            break;
        default:
            break;
    }
    // In the multisampled modes this is what makes the targets.
    if (m_linked != nullptr) m_linked->Reapply(renderer, effects);
}

void AntialiasingQualityOption::Apply(SceneRenderer& renderer, EffectBlockSet&, FourLevel) {
    const int32_t quality = m_value;
    const int32_t mode = m_linked != nullptr ? int32_t(m_linked->m_value) : 0;
    if (mode == 1 || mode == 3) {
        if (EnvironmentSettings* top = TopRecord(renderer)) top->fxaa.setting = quality;
    }
    if (mode != 2 && mode != 3) return;
    renderer.ReleaseRenderTargets();
    int32_t samples = 0;
    if (quality < 2) {
        samples = 2;
    } else if (quality == 2) {
        samples = std::min(4, m_sampleLimit);
    } else if (quality == 3) {
        samples = std::min(8, m_sampleLimit);
    } else {
        return;
    }
    if (!renderer.CreateRenderTargets(samples)) renderer.CreateRenderTargets(1);
}

void AnisotropicFilteringOption::Apply(SceneRenderer& renderer, EffectBlockSet&, AnisotropicFilteringLevel) {
    renderer.Atlases().ApplyAnisotropicFiltering(m_value);
}

void AmbientOcclusionOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, AmbientOcclusionLevel) {
    Switch(effects, kSsao, m_value != 0);
    renderer.ambientOcclusionLevel = m_value;
}

void BloomOption::Apply(SceneRenderer& renderer, EffectBlockSet&, BloomLevel) {
    EnvironmentSettings* top = TopRecord(renderer);
    if (top == nullptr) return;
    const int32_t level = m_value;
    top->bloom.bloom = level != 0 ? 1 : 0;
    if (level < 1 || level > 3) return;
    static constexpr int32_t kValueC[3] = {0, 0, -1};
    static constexpr int32_t kValueD[3] = {2, 3, 3};
    PostEffectParams& bloom = top->bloom;
    bloom.environmentIntegers[1] = level - 1;
    bloom.kawaseQuality = level + 2;
    bloom.dualFilterIterations = level;
    bloom.brightPassSourceLevel = kValueC[level - 1];
    bloom.environmentIntegers[0] = kValueD[level - 1];
}

void CanopyCutoutOption::Apply(SceneRenderer&, EffectBlockSet& effects, OnOffLevel) {
    Switch(effects, kStippleTransparencyCutout, m_value == 1);
}

void SmoothClipFadeOption::Apply(SceneRenderer&, EffectBlockSet& effects, OnOffLevel) {
    Switch(effects, kStippleClipPlaneFade, m_value == 1);
}

void DOFOption::Apply(SceneRenderer& renderer, EffectBlockSet&, OnOffLevel) {
    if (EnvironmentSettings* top = TopRecord(renderer)) top->depthOfField.enabled = m_value == 1 ? 1 : 0;
}

void EntityHighlightsOption::Apply(SceneRenderer& renderer, EffectBlockSet&, OnOffLevel) {
    renderer.HighlightPass().enabled = m_value == 1;
}

void FlickeringEffectsOption::Apply(SceneRenderer&, EffectBlockSet& effects, OnOffLevel) {
    // Flickering effects off switches the suppression on.
    Switch(effects, kSuppressLightFlicker, m_value == 0);
}

void GameRenderScaleOption::Apply(SceneRenderer& renderer, EffectBlockSet&, uint32_t) {
    const float scale = float(m_value) * 0.01f;
    if (scale == renderer.gameRenderScale) return;
    renderer.gameRenderScale = scale;
    if (Renderer2DParts* view = renderer.GetRenderer2D()) view->SetRenderScale(scale);
    renderer.renderSizeChanged = true;
}

void InterfaceScaleOption::Apply(SceneRenderer& renderer, EffectBlockSet&, uint32_t) {
    renderer.interfaceScale = m_value;
}

void HapticFeedbackOption::Apply(SceneRenderer&, EffectBlockSet&, OnOffLevel) {
    HapticFeedbackFlag().store(m_value == 1 ? 1 : 0);
}

void GroundBlendingOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel) {
    if (m_value == 0 && m_texturing != nullptr) m_texturing->SetValue(0, renderer, effects);
}

void LightingQualityOption::Apply(SceneRenderer&, EffectBlockSet& effects, FourLevel) {
    switch (int32_t(m_value)) {
        case 0:
            Enable(effects, {kFogDistance, kPointLighting});
            effects.ClearEnabled({kSpecularLighting, kLightScattering, kSkyboxLightScattering, kPointLightingSpecular,
                                  kNormalMap, kTransblurency});
            break;
        case 1:
            Enable(effects, {kFogDistance, kSpecularLighting, kLightScattering, kSkyboxLightScattering, kPointLighting,
                             kNormalMap});
            effects.ClearEnabled({kPointLightingSpecular, kTransblurency});
            break;
        case 2:
            Enable(effects, {kFogDistance, kSpecularLighting, kLightScattering, kSkyboxLightScattering, kPointLighting,
                             kNormalMap});
            effects.ClearEnabled({kPointLightingSpecular});
            Enable(effects, {kTransblurency});
            break;
        case 3:
            Enable(effects, {kFogDistance, kSpecularLighting, kLightScattering, kSkyboxLightScattering, kPointLighting,
                             kNormalMap, kPointLightingSpecular});
            Enable(effects, {kTransblurency});
            break;
        default:
            break;
    }
}

void ShadowQualityOption::Apply(SceneRenderer&, EffectBlockSet& effects, FourLevel) {
    const int32_t level = m_value;
    effects.SetQualityLevel(kPointLightShadows, level);
    effects.SetQualityLevel(kSunlightShadows, level);
    Switch(effects, kTranslucentShadows, level > 1 && m_depthTextures);
    effects.ClearEnabled({kShadowsQualityLow, kShadowsQualityMed, kShadowsQualityHigh, kShadowsQualityUltra});
    if (level >= 0 && level <= 3) Enable(effects, {uint8_t(kShadowsQualityLow + level)});
}

void ShadowsOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, ShadowsLevel) {
    Disable(effects, kPointLightShadowsPass);
    if (m_value != 0) {
        Enable(effects, {kSunlightShadows, kPointLightShadows});
        // Back on, the blocks take the chosen shadow quality again.
        if (m_linked != nullptr) m_linked->Reapply(renderer, effects);
    } else {
        effects.ClearEnabled({kSunlightShadows, kPointLightShadows, kPointLightShadowsPass});
    }
}

void VolumetricLightingOption::Apply(SceneRenderer&, EffectBlockSet& effects, VolumetricLightingLevel) {
    const int32_t level = m_value;
    Switch(effects, kVolumetricScattering, level != 0);
    int32_t quality = -1;
    if (level >= 1 && level <= 4) {
        quality = level - 1;
        static constexpr int32_t kSamples[4] = {8, 16, 32, 64};
        if (auto* block = dynamic_cast<VolumetricsEffect*>(&effects.GetBlock(kVolumetricScattering))) {
            block->sampleCount = kSamples[quality];
        }
    }
    effects.SetQualityLevel(kVolumetricScattering, quality);
}

void ReflectionsOption::Apply(SceneRenderer&, EffectBlockSet& effects, FourLevel) {
    const bool refraction = effects.GetBlock(kRefraction).IsAvailable();
    switch (int32_t(m_value)) {
        case 0:
            effects.ClearEnabled({kCaustics, kReflection, kRefraction});
            Enable(effects, {kWaterNormalMaps});
            Disable(effects, kWaterFoamMap);
            effects.SetQualityLevel(kReflection, -1);
            effects.SetQualityLevel(kCaustics, -1);
            break;
        case 1:
            Switch(effects, kRefraction, refraction);
            Disable(effects, kCaustics);
            Enable(effects, {kWaterNormalMaps, kWaterFoamMap});
            effects.SetQualityLevel(kCaustics, -1);
            Enable(effects, {kReflection});
            effects.SetQualityLevel(kReflection, 1);
            break;
        case 2:
            Enable(effects, {kReflection});
            Switch(effects, kRefraction, refraction);
            Enable(effects, {kWaterNormalMaps, kWaterFoamMap});
            effects.SetQualityLevel(kCaustics, -1);
            Enable(effects, {kCaustics});
            effects.SetQualityLevel(kReflection, 2);
            effects.SetQualityLevel(kCaustics, 2);
            break;
        case 3:
            Enable(effects, {kReflection});
            Switch(effects, kRefraction, refraction);
            Enable(effects, {kWaterNormalMaps, kWaterFoamMap, kCaustics});
            effects.SetQualityLevel(kReflection, 3);
            effects.SetQualityLevel(kCaustics, 3);
            break;
        default:
            break;
    }
}

void TexturingOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, TexturingLevel) {
    const int32_t level = m_value;
    int32_t mode = 0;
    if (level >= 0 && level <= 2) {
        Switch(effects, kTextureAlbedoGlobal, level != 0);
        Switch(effects, kCompressedNormals, level != 2);
        SetTextureQualityLevel(level);
        mode = level == 2 ? 2 : 1;
    }
    // The viewport map changes format whatever its ready bit.
    if (mode != 0) {
        if (auto* map = dynamic_cast<ViewportMap*>(&effects.GetBlock(kViewportMap))) {
            map->SetTextureMode(mode, ViewportMap::FormatFlagsFor(mode, m_s3tc, m_etc2, m_srgb));
        }
    }
    effects.ClearEnabled({kEtcChannelSwizzle});
    if (level != 0 && m_linked != nullptr) m_linked->SetValue(1, renderer, effects);
}

}  // namespace mrv
