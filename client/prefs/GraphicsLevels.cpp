// The graphics options' level rules (what the GPU test results recommend) and the bodies that
// push a level into the renderer: effect blocks, renderer values, the top environment record.
#include <algorithm>
#include <initializer_list>

#include "client/prefs/GpuTestResults.h"
#include "client/prefs/PreferenceOptions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/TextureAtlasSet.h"

namespace mrv {

namespace {

// The highest level whose threshold the sum exceeds: thresholds are listed from the top level
// down to level 1.
int32_t LevelAbove(int32_t sum, std::initializer_list<int32_t> thresholds) {
    // The comparison is strict and the list must descend. With {250, 100}, a sum of 251 gives 2,
    // 250 gives 1 and 100 gives 0.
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
    // The count is checked first so that Top is not asked of an empty stack; callers skip their
    // write when they get null.
    EnvironmentSettingsStack& stack = renderer.EnvironmentStack();
    return stack.Count() > 0 ? &stack.Top() : nullptr;
}

void SetFxaa(SceneRenderer& renderer, bool on) {
    if (EnvironmentSettings* top = TopRecord(renderer)) top->fxaa.enabled = on ? 1 : 0;
}

}  // namespace

std::atomic<uint8_t>& HapticFeedbackFlag() {
    // One flag for the whole program, created on the first call. Being atomic, it can be read on
    // another thread while the option writes it.
    static std::atomic<uint8_t> flag{0};
    return flag;
}

// Level rules.

AntialiasingModeLevel AntialiasingModeOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // Scores are frame rates, so the sum is two rates added: 60 and 60 give 120, level 1; 130 and
    // 130 give 260, level 2. With two thresholds, level 3 is not recommended.
    return LevelAbove(results.SumScores({256, 261}), {250, 100});
}

FourLevel AntialiasingQualityOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // Above 250 the quality is the multisample count of mode 2, from 101 to 250 the filter
    // quality of mode 1.
    const int32_t sum = results.SumScores({256, 261});
    // The scale starts again here because the number now means samples: 251 to 450 gives 0, 500
    // gives 1, 801 gives 2 and 2001 gives 3.
    if (sum > 250) return sum > 450 ? LevelAbove(sum, {2000, 800, 450}) : 0;
    // A sum of 200 passes 190 but not 220, so it gives 2; 150 or less gives 0.
    return LevelAbove(sum, {220, 190, 150});
}

AmbientOcclusionLevel AmbientOcclusionOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // Goes straight from 0 to 2; level 1 is left for the user to choose.
    return results.SumScores({256, 261, 259, 260}) > 2000 ? 2 : 0;
}

AnisotropicFilteringLevel AnisotropicFilteringOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // A sum of 700 is above 650 but not 1000, so it gives level 2.
    return LevelAbove(results.SumScores({256, 261}), {1000, 650, 300});
}

BloomLevel BloomOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261}), {750, 200, 120});
}

OnOffLevel CanopyCutoutOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // A single threshold makes this a yes or no: 259 gives 0 and 260 gives 1.
    return LevelAbove(results.SumScores({256, 259, 260}), {259});
}

OnOffLevel DOFOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // Reads the linked option's current value, not its recommendation, so that option must be set
    // before this one is asked.
    if (m_linked == nullptr || m_linked->m_value < 2) return 0;
    return LevelAbove(results.SumScores({256, 261}), {250});
}

FourLevel DrawDistanceOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 261, 259, 260}), {1000, 450, 300});
}

OnOffLevel EntityHighlightsOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // One test alone decides: it must reach at least 50 frames per second. A missing result counts
    // as 0 and gives off.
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
    // Recommends at most level 1, from a sum of 211 upwards.
    return LevelAbove(results.SumScores({256, 261, 259}), {210});
}

OnOffLevel SmoothClipFadeOption::GetRecommendedLevel(const GpuTestResults& results) const {
    return LevelAbove(results.SumScores({256, 260}), {139});
}

TexturingLevel TexturingOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // Gives 0 or 1 only; level 2, which Apply also handles, is not recommended here.
    return LevelAbove(results.SumScores({261, 260}), {99});
}

VolumetricLightingLevel VolumetricLightingOption::GetRecommendedLevel(const GpuTestResults& results) const {
    // Four thresholds give levels 0 to 4: a sum of 900 fails 2000 and 1000, passes 800 and so
    // gives 2.
    return LevelAbove(results.SumScores({256, 261, 259, 260}), {2000, 1000, 800, 500});
}

// Bodies.

void AntialiasingModeOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, AntialiasingModeLevel) {
    // The old targets go first, since the sample count may change. Modes 0 and 1 make
    // single-sample targets below; modes 2 and 3 make none in the switch and depend on the linked
    // quality option.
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
    // The mode option has already stored its new value when it reapplies this one, so the new mode
    // is read here. Without a link the mode counts as 0 and nothing is changed.
    const int32_t mode = m_linked != nullptr ? int32_t(m_linked->m_value) : 0;
    if (mode == 1 || mode == 3) {
        // The quality has two meanings: in modes 1 and 3 it is the filter setting, in modes 2 and
        // 3 it picks the sample count. Mode 3 uses both.
        if (EnvironmentSettings* top = TopRecord(renderer)) top->fxaa.setting = quality;
    }
    // Modes 0 and 1 keep the single-sample targets the mode option made; releasing them here would
    // leave none.
    if (mode != 2 && mode != 3) return;
    renderer.ReleaseRenderTargets();
    int32_t samples = 0;
    // Qualities 0 and 1 both give 2 samples. Only the higher ones are capped by the device limit:
    // with a limit of 4, quality 3 gives 4 samples, the same as quality 2.
    if (quality < 2) {
        samples = 2;
    } else if (quality == 2) {
        samples = std::min(4, m_sampleLimit);
    } else if (quality == 3) {
        samples = std::min(8, m_sampleLimit);
    } else {
        return;
    }
    // If the multisampled targets cannot be made, single-sample ones are tried, so that a failure
    // does not by itself leave the renderer without targets.
    if (!renderer.CreateRenderTargets(samples)) renderer.CreateRenderTargets(1);
}

void AnisotropicFilteringOption::Apply(SceneRenderer& renderer, EffectBlockSet&, AnisotropicFilteringLevel) {
    renderer.Atlases().ApplyAnisotropicFiltering(m_value);
}

void AmbientOcclusionOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, AmbientOcclusionLevel) {
    // The level goes to three places that must agree: the effect block's switch, the renderer and
    // the shared SsaoMode value. The relaxed store makes that value atomic but gives no order
    // against other writes.
    Switch(effects, EFFECT_SSAO, m_value != 0);
    renderer.SetAmbientOcclusionLevel(m_value);
    SsaoMode.store(uint32_t(m_value), std::memory_order_relaxed);
}

void BloomOption::Apply(SceneRenderer& renderer, EffectBlockSet&, BloomLevel) {
    EnvironmentSettings* top = TopRecord(renderer);
    if (top == nullptr) return;
    const int32_t level = m_value;
    // Level 0 only clears the flag; the other bloom parameters keep their last values.
    top->bloom.bloom = level != 0 ? 1 : 0;
    // Also guards the two tables below, which are indexed by level - 1 and hold three entries.
    if (level < 1 || level > 3) return;
    static constexpr int32_t kValueC[3] = {0, 0, -1};
    static constexpr int32_t kValueD[3] = {2, 3, 3};
    PostEffectParams& bloom = top->bloom;
    // At level 3 this gives environmentIntegers[1] = 2, kawaseQuality = 5, dualFilterIterations =
    // 3, brightPassSourceLevel = -1 and environmentIntegers[0] = 3.
    bloom.environmentIntegers[1] = level - 1;
    bloom.kawaseQuality = level + 2;
    bloom.dualFilterIterations = level;
    bloom.brightPassSourceLevel = kValueC[level - 1];
    bloom.environmentIntegers[0] = kValueD[level - 1];
}

void CanopyCutoutOption::Apply(SceneRenderer&, EffectBlockSet& effects, OnOffLevel) {
    Switch(effects, EFFECT_STIPPLE_TRANSPARENCY_CUTOUT, m_value == 1);
}

void SmoothClipFadeOption::Apply(SceneRenderer&, EffectBlockSet& effects, OnOffLevel) {
    Switch(effects, EFFECT_STIPPLE_CLIP_PLANE_FADE, m_value == 1);
}

void DOFOption::Apply(SceneRenderer& renderer, EffectBlockSet&, OnOffLevel) {
    // The switch lives in the top environment record, so with an empty stack the option keeps its
    // value but nothing is written.
    if (EnvironmentSettings* top = TopRecord(renderer)) top->depthOfField.enabled = m_value == 1 ? 1 : 0;
}

void EntityHighlightsOption::Apply(SceneRenderer& renderer, EffectBlockSet&, OnOffLevel) {
    renderer.HighlightPass().enabled = m_value == 1;
}

void FlickeringEffectsOption::Apply(SceneRenderer&, EffectBlockSet& effects, OnOffLevel) {
    // Flickering effects off switches the suppression on.
    Switch(effects, EFFECT_SUPPRESS_LIGHT_FLICKER, m_value == 0);
}

void GameRenderScaleOption::Apply(SceneRenderer& renderer, EffectBlockSet&, uint32_t) {
    // The option holds a percentage: 75 becomes 0.75.
    const float scale = float(m_value) * 0.01f;
    // An exact float comparison works here because the same percentage always computes to the same
    // float. Reapplying an unchanged scale therefore raises no size change.
    if (scale == renderer.gameRenderScale) return;
    renderer.gameRenderScale = scale;
    if (Renderer2DParts* view = renderer.GetRenderer2D()) view->SetRenderScale(scale);
    // Raised even without a 2D renderer, since the scene's own scale has changed.
    renderer.renderSizeChanged = true;
}

void InterfaceScaleOption::Apply(SceneRenderer& renderer, EffectBlockSet&, uint32_t) {
    renderer.interfaceScale = m_value;
    // The interface scaler takes it at the renderer's next pending-changes step.
    if (Renderer2DParts* view = renderer.GetRenderer2D()) {
        // Capped before the cast: an unsigned value above 2147483647 would otherwise turn negative
        // as an int32_t.
        view->RequestInterfaceScale(int32_t(std::min<uint32_t>(m_value, 0x7FFFFFFFu)));
    }
}

void HapticFeedbackOption::Apply(SceneRenderer&, EffectBlockSet&, OnOffLevel) {
    HapticFeedbackFlag().store(m_value == 1 ? 1 : 0);
}

void GroundBlendingOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel) {
    // Turning blending off also takes texturing down to 0. At level 0 the texturing option leaves
    // its own linked option alone, so the change does not come back here.
    if (m_value == 0 && m_texturing != nullptr) m_texturing->SetValue(0, renderer, effects);
}

void LightingQualityOption::Apply(SceneRenderer&, EffectBlockSet& effects, FourLevel) {
    // Each case sets every block named in this switch, on or off, so the result does not depend on
    // the level before. A block added to one case must be added to the others too. Level 1 adds
    // specular, scattering and normal maps to level 0, level 2 adds transblurency and level 3 adds
    // point light specular.
    switch (int32_t(m_value)) {
        case 0:
            Enable(effects, {EFFECT_FOG_DISTANCE, EFFECT_POINT_LIGHTING});
            effects.ClearEnabled({EFFECT_SPECULAR_LIGHTING, EFFECT_LIGHT_SCATTERING, EFFECT_SKYBOX_LIGHT_SCATTERING, EFFECT_POINT_LIGHTING_SPECULAR,
                                  EFFECT_NORMAL_MAP, EFFECT_TRANSBLURENCY});
            break;
        case 1:
            Enable(effects, {EFFECT_FOG_DISTANCE, EFFECT_SPECULAR_LIGHTING, EFFECT_LIGHT_SCATTERING, EFFECT_SKYBOX_LIGHT_SCATTERING, EFFECT_POINT_LIGHTING,
                             EFFECT_NORMAL_MAP});
            effects.ClearEnabled({EFFECT_POINT_LIGHTING_SPECULAR, EFFECT_TRANSBLURENCY});
            break;
        case 2:
            Enable(effects, {EFFECT_FOG_DISTANCE, EFFECT_SPECULAR_LIGHTING, EFFECT_LIGHT_SCATTERING, EFFECT_SKYBOX_LIGHT_SCATTERING, EFFECT_POINT_LIGHTING,
                             EFFECT_NORMAL_MAP});
            effects.ClearEnabled({EFFECT_POINT_LIGHTING_SPECULAR});
            Enable(effects, {EFFECT_TRANSBLURENCY});
            break;
        case 3:
            Enable(effects, {EFFECT_FOG_DISTANCE, EFFECT_SPECULAR_LIGHTING, EFFECT_LIGHT_SCATTERING, EFFECT_SKYBOX_LIGHT_SCATTERING, EFFECT_POINT_LIGHTING,
                             EFFECT_NORMAL_MAP, EFFECT_POINT_LIGHTING_SPECULAR});
            Enable(effects, {EFFECT_TRANSBLURENCY});
            break;
        default:
            break;
    }
}

void ShadowQualityOption::Apply(SceneRenderer&, EffectBlockSet& effects, FourLevel) {
    const int32_t level = m_value;
    // Only the quality is set here, for both shadow blocks. Switching them on or off is left to
    // ShadowsOption, which reapplies this option when shadows come on.
    effects.SetQualityLevel(EFFECT_POINT_LIGHT_SHADOWS, level);
    effects.SetQualityLevel(EFFECT_SUNLIGHT_SHADOWS, level);
    // Translucent shadows need the sun atlas's translucency map (a block without cascades has none to ask).
    auto* sun = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    const bool translucencyMap = sun == nullptr || sun->Cascades().GetTranslucencyTexture() != nullptr;
    // Needs level 2 or 3 as well as depth textures; if any condition fails the block is switched
    // off, not left as it was.
    Switch(effects, EFFECT_TRANSLUCENT_SHADOWS, level > 1 && m_depthTextures && translucencyMap);
    // All four are cleared first so that at most one quality block is on.
    effects.ClearEnabled({EFFECT_SHADOWS_QUALITY_LOW, EFFECT_SHADOWS_QUALITY_MED, EFFECT_SHADOWS_QUALITY_HIGH, EFFECT_SHADOWS_QUALITY_ULTRA});
    // Needs the four quality constants to be consecutive, from low to ultra: level 2 enables
    // EFFECT_SHADOWS_QUALITY_LOW + 2, which must be the high one.
    if (level >= 0 && level <= 3) Enable(effects, {uint8_t(EFFECT_SHADOWS_QUALITY_LOW + level)});
}

void ShadowsOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, ShadowsLevel) {
    // Switched off on both paths; turning shadows on does not enable the pass block from here.
    Disable(effects, EFFECT_POINT_LIGHT_SHADOWS_PASS);
    if (m_value != 0) {
        Enable(effects, {EFFECT_SUNLIGHT_SHADOWS, EFFECT_POINT_LIGHT_SHADOWS});
        // Back on, the blocks take the chosen shadow quality again.
        if (m_linked != nullptr) m_linked->Reapply(renderer, effects);
    } else {
        effects.ClearEnabled({EFFECT_SUNLIGHT_SHADOWS, EFFECT_POINT_LIGHT_SHADOWS, EFFECT_POINT_LIGHT_SHADOWS_PASS});
    }
}

void VolumetricLightingOption::Apply(SceneRenderer&, EffectBlockSet& effects, VolumetricLightingLevel) {
    const int32_t level = m_value;
    Switch(effects, EFFECT_VOLUMETRIC_SCATTERING, level != 0);
    // Stays -1 when the level is 0 or out of range, so the block gets no valid quality while it is
    // off.
    int32_t quality = -1;
    if (level >= 1 && level <= 4) {
        // Levels count from 1 and qualities from 0: level 3 gives quality 2 and 32 samples. The
        // sample count is left alone at level 0.
        quality = level - 1;
        static constexpr int32_t kSamples[4] = {8, 16, 32, 64};
        if (auto* block = dynamic_cast<VolumetricScattering*>(&effects.GetBlock(EFFECT_VOLUMETRIC_SCATTERING))) {
            block->sampleCount = kSamples[quality];
        }
    }
    effects.SetQualityLevel(EFFECT_VOLUMETRIC_SCATTERING, quality);
}

void ReflectionsOption::Apply(SceneRenderer&, EffectBlockSet& effects, FourLevel) {
    // Asked once for levels 1 to 3, which switch refraction on only where the block is available
    // and off otherwise.
    const bool refraction = effects.GetBlock(EFFECT_REFRACTION).IsAvailable();
    switch (int32_t(m_value)) {
        case 0:
            effects.ClearEnabled({EFFECT_CAUSTICS, EFFECT_REFLECTION, EFFECT_REFRACTION});
            Enable(effects, {EFFECT_WATER_NORMAL_MAPS});
            Disable(effects, EFFECT_WATER_FOAM_MAP);
            // Level 0 clears the effects but keeps water normal maps, and sets both qualities to
            // -1 to match the blocks being off.
            effects.SetQualityLevel(EFFECT_REFLECTION, -1);
            effects.SetQualityLevel(EFFECT_CAUSTICS, -1);
            break;
        case 1:
            Switch(effects, EFFECT_REFRACTION, refraction);
            Disable(effects, EFFECT_CAUSTICS);
            Enable(effects, {EFFECT_WATER_NORMAL_MAPS, EFFECT_WATER_FOAM_MAP});
            // Level 1 has reflections without caustics, so only the caustics quality goes to -1.
            effects.SetQualityLevel(EFFECT_CAUSTICS, -1);
            Enable(effects, {EFFECT_REFLECTION});
            effects.SetQualityLevel(EFFECT_REFLECTION, 1);
            break;
        case 2:
            Enable(effects, {EFFECT_REFLECTION});
            Switch(effects, EFFECT_REFRACTION, refraction);
            Enable(effects, {EFFECT_WATER_NORMAL_MAPS, EFFECT_WATER_FOAM_MAP});
            effects.SetQualityLevel(EFFECT_CAUSTICS, -1);
            Enable(effects, {EFFECT_CAUSTICS});
            // From here up, reflection and caustics both take the option's level as their quality.
            effects.SetQualityLevel(EFFECT_REFLECTION, 2);
            effects.SetQualityLevel(EFFECT_CAUSTICS, 2);
            break;
        case 3:
            Enable(effects, {EFFECT_REFLECTION});
            Switch(effects, EFFECT_REFRACTION, refraction);
            Enable(effects, {EFFECT_WATER_NORMAL_MAPS, EFFECT_WATER_FOAM_MAP, EFFECT_CAUSTICS});
            effects.SetQualityLevel(EFFECT_REFLECTION, 3);
            effects.SetQualityLevel(EFFECT_CAUSTICS, 3);
            break;
        default:
            break;
    }
}

void TexturingOption::Apply(SceneRenderer& renderer, EffectBlockSet& effects, TexturingLevel) {
    const int32_t level = m_value;
    // Stays 0 for a level outside 0 to 2, which leaves the viewport map as it is.
    int32_t mode = 0;
    if (level >= 0 && level <= 2) {
        Switch(effects, EFFECT_TEXTURE_ALBEDO_GLOBAL, level != 0);
        // Compressed normals are on at levels 0 and 1 and off at level 2, while the albedo switch
        // is off only at level 0.
        Switch(effects, EFFECT_COMPRESSED_NORMALS, level != 2);
        SetTextureQualityLevel(level);
        // Levels 0 and 1 share mode 1; only level 2 uses mode 2.
        mode = level == 2 ? 2 : 1;
    }
    // The viewport map changes format whatever its ready bit.
    if (mode != 0) {
        if (auto* map = dynamic_cast<ViewportMap*>(&effects.GetBlock(EFFECT_VIEWPORTMAP))) {
            // The format flags are worked out from the same mode and the device's texture format
            // support, so mode and flags must be passed together.
            map->SetTextureMode(mode, ViewportMap::FormatFlagsFor(mode, m_s3tc, m_etc2, m_srgb));
        }
    }
    effects.ClearEnabled({EFFECT_ETC_CHANNEL_SWIZZLE});
    // Texturing above 0 needs the linked option on. SetValue does nothing if it is already 1, so
    // its callbacks and Apply do not run again.
    if (level != 0 && m_linked != nullptr) m_linked->SetValue(1, renderer, effects);
}

}  // namespace mrv
