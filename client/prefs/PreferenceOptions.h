// The option classes of the 43 preference records: their value types, defaults, links and the
// operations they change. Ranges, record order and links are set by Preferences.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/prefs/DiagnosticsOverlays.h"
#include "client/prefs/PreferenceOption.h"

namespace mrv {


// Value types. Options of one type share one template instance.
using OnOffLevel = SignedLevel<struct OnOffTag>;
using FourLevel = SignedLevel<struct FourLevelTag>;
using AutoSetupLevel = SignedLevel<struct AutoSetupTag>;
using AnisotropicFilteringLevel = SignedLevel<struct AnisotropicFilteringTag>;
using AntialiasingModeLevel = SignedLevel<struct AntialiasingModeTag>;
using BloomLevel = SignedLevel<struct BloomTag>;
using BrightnessLevel = SignedLevel<struct BrightnessTag>;
using ShadowsLevel = SignedLevel<struct ShadowsTag>;
using AmbientOcclusionLevel = SignedLevel<struct AmbientOcclusionTag>;
using TexturingLevel = SignedLevel<struct TexturingTag>;
using VSyncLevel = SignedLevel<struct VSyncTag>;
using VolumetricLightingLevel = SignedLevel<struct VolumetricLightingTag>;
using WindowModeLevel = SignedLevel<struct WindowModeTag>;
using ConsoleKeyPressLevel = SignedLevel<struct ConsoleKeyPressTag>;
using ConsoleKeyJavaStyleLevel = SignedLevel<struct ConsoleKeyJavaStyleTag>;
using DiskCacheSizeLevel = SignedLevel<struct DiskCacheSizeTag>;
using RemoveRoofLevel = SignedLevel<struct RemoveRoofTag>;
using LanguageLevel = SignedLevel<struct LanguageTag>;

// An option whose default is a constant rather than its maximum.
template <typename T, int32_t Default>
class FixedDefaultOption : public PreferenceOption<T> {
public:
    using PreferenceOption<T>::PreferenceOption;
    // Converts the template's int32_t constant into the option's own value type, for example
    // Default 100 into a uint32_t for GameRenderScaleOption. The answer ignores the range: Bloom
    // still reports 1 after a device limit has lowered its m_max to 0.
    T GetDefault() const override { return T(Default); }
};

// Declared ahead because the antialiasing mode and quality options hold pointers to each other, so
// neither class can come first complete.
class AntialiasingQualityOption;
// The haptic-feedback preference for the interface and input code (0 until set).
std::atomic<uint8_t>& HapticFeedbackFlag();
// DOFOption points at this class before its definition below. Reading m_linked->m_value needs the
// complete type, which is why DOFOption::HasChoices has its body in the .cpp file.
class DrawDistanceOption;
class GroundBlendingOption;
class ShadowQualityOption;

// Holds only the number of the chosen preset. There is no Apply override here, so setting this
// value alone moves no other option; Preferences::SetAutoSetupLevel stores the level and then
// writes the preset's table into the options.
class AutoSetupOption final : public FixedDefaultOption<AutoSetupLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

class AnisotropicFilteringOption final : public FixedDefaultOption<AnisotropicFilteringLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    AnisotropicFilteringLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    // The level being replaced arrives as previous, while the level now in force is read from
    // m_value.
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, AnisotropicFilteringLevel previous) override;
};

class AntialiasingModeOption final : public FixedDefaultOption<AntialiasingModeLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    // Not owned. The Preferences constructor points it at the quality option held by the same
    // object, and it is null before that.
    AntialiasingQualityOption* m_linked = nullptr;
    AntialiasingModeLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, AntialiasingModeLevel previous) override;
};

class AntialiasingQualityOption final : public FixedDefaultOption<FourLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    // The way back to the mode option. Preferences sets both pointers together, so a change to one
    // link has to keep the other in step.
    AntialiasingModeOption* m_linked = nullptr;
    FourLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, FourLevel previous) override;
    // The smaller of the device's colour and depth multisample limits.
    int32_t m_sampleLimit = 8;
};

class BloomOption final : public FixedDefaultOption<BloomLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    BloomLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, BloomLevel previous) override;
};

class BrightnessOption final : public FixedDefaultOption<BrightnessLevel, 2> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

// A choice only while the draw distance is above 0.
class DOFOption final : public PreferenceOption<OnOffLevel> {
public:
    using PreferenceOption::PreferenceOption;
    // Two things close the choice: a range that device limits have shrunk to one value, and a draw
    // distance of 0. A missing link also counts as no choice.
    bool HasChoices(SceneRenderer& renderer) override;
    // Not owned. HasChoices reads the draw distance through it at each call, so the answer follows
    // the current value with no notification between the two options.
    DrawDistanceOption* m_linked = nullptr;
    OnOffLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
};

// Has no Apply of its own. A value of 0 removes the DOF choice, because DOFOption looks at this
// value whenever it is asked.
class DrawDistanceOption final : public FixedDefaultOption<FourLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    FourLevel GetRecommendedLevel(const GpuTestResults& results) const override;
};

class FlickeringEffectsOption final : public FixedDefaultOption<OnOffLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
};

class TexturingOption;

// Changes only when its predicate (the world's map squares are complete) agrees.
class GroundBlendingOption final : public FixedDefaultOption<OnOffLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    // An unset predicate means the change is allowed. A set one is called anew at each question,
    // so the same request can be refused now and accepted later.
    bool MayChange() override { return !m_mayChangePredicate || m_mayChangePredicate(); }
    // Whatever the function captures must live as long as this option, or until another function
    // replaces it.
    std::function<bool()> m_mayChangePredicate;
    // The counterpart of TexturingOption::m_linked. The two options point at each other and own
    // nothing.
    TexturingOption* m_texturing = nullptr;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
};

// Makes no recommendation from the GPU test. The recommended preset table carries a constant 1 in
// this option's place.
class GroundDecorOption final : public FixedDefaultOption<OnOffLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

class LightingQualityOption final : public FixedDefaultOption<FourLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    FourLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, FourLevel previous) override;
};

// Has no constant default, so the default follows the maximum: when the sunlight shadow block is
// unavailable and the maximum drops to 0, the default drops with it.
class ShadowsOption final : public PreferenceOption<ShadowsLevel> {
public:
    using PreferenceOption::PreferenceOption;
    // Not owned; set by the Preferences constructor. Shadow quality is offered to scripts as a
    // choice only while this option is not 0.
    ShadowQualityOption* m_linked = nullptr;
    ShadowsLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, ShadowsLevel previous) override;
};

class ShadowQualityOption final : public FixedDefaultOption<FourLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    FourLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, FourLevel previous) override;
    // The render device can sample depth textures.
    bool m_depthTextures = true;
};

// A choice while the renderer holds its normal-and-depth G-buffer.
class AmbientOcclusionOption final : public FixedDefaultOption<AmbientOcclusionLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    // Asks the renderer at each call, since the answer depends on whether the G-buffer target
    // exists at that moment. A stored copy of the answer could go stale.
    bool HasChoices(SceneRenderer& renderer) override;
    AmbientOcclusionLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, AmbientOcclusionLevel previous) override;
};

// Its default is the maximum too, so a device that caps texturing at 1 also gets 1 as the default.
class TexturingOption final : public PreferenceOption<TexturingLevel> {
public:
    using PreferenceOption::PreferenceOption;
    GroundBlendingOption* m_linked = nullptr;
    TexturingLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, TexturingLevel previous) override;
    // The render device's texture formats.
    bool m_s3tc = false;
    // Like its two neighbours, stays false until ApplyDeviceLimits copies the device's answer in
    // during construction of Preferences.
    bool m_etc2 = false;
    bool m_srgb = false;
};

class ReflectionsOption final : public FixedDefaultOption<FourLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    FourLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, FourLevel previous) override;
};

// The value can be negative: the minimum becomes -1 when the device offers adaptive swapping. The
// script index shifts the value by one to hide this, so -1 reads as 0 there and 0 reads as 1.
class VSyncOption final : public FixedDefaultOption<VSyncLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

class VolumetricLightingOption final : public FixedDefaultOption<VolumetricLightingLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    VolumetricLightingLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, VolumetricLightingLevel previous) override;
};

// The window mode and the full-screen size that goes with it ("FullScreenWidth",
// "FullScreenHeight" beside its own keys). Never offers a choice.
class WindowModeOption final : public FixedDefaultOption<WindowModeLevel, 2> {
public:
    // Saving and loading both go through these two constants. A changed name would leave sizes
    // stored under the old one unread.
    static constexpr const char* kWidthKey = "FullScreenWidth";
    static constexpr const char* kHeightKey = "FullScreenHeight";
    // The window mode that uses the full-screen size.
    static constexpr int32_t kFullScreen = 3;

    using FixedDefaultOption::FixedDefaultOption;
    bool HasChoices(SceneRenderer&) override { return false; }
    // Writes both sizes next to the option's own row. Without a table it does nothing.
    void OnSaved() override;
    // Reads each size by itself, so a missing or unreadable width leaves the member as it was and
    // the height can still load.
    void OnLoaded(SceneRenderer& renderer, EffectBlockSet& effects) override;

    // Takes the numbers as given and writes nothing to the table. The new size is stored when
    // OnSaved next runs.
    void SetFullScreenSize(int32_t width, int32_t height) {
        m_fullScreenWidth = width;
        m_fullScreenHeight = height;
    }
    void GetFullScreenSize(int32_t& width, int32_t& height) const {
        width = m_fullScreenWidth;
        height = m_fullScreenHeight;
    }

    // Both sizes are 0 until a stored size is loaded or SetFullScreenSize is called.
    int32_t m_fullScreenWidth = 0;
    int32_t m_fullScreenHeight = 0;
};

// A plain int32_t instead of a level type, sent to the server in two bytes. The default of 70 is
// repeated as a literal in SetCustomPreset and ApplyAutoSetup, so a new default must be changed
// there as well.
class MaxForegroundFpsOption final : public FixedDefaultOption<int32_t, 70> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

// The default of 15 is likewise repeated in SetCustomPreset and ApplyAutoSetup.
class MaxBackgroundFpsOption final : public FixedDefaultOption<int32_t, 15> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

// Percent of the window size.
class GameRenderScaleOption final : public FixedDefaultOption<uint32_t, 100> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, uint32_t previous) override;
};

class InterfaceScaleOption final : public FixedDefaultOption<uint32_t, 100> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, uint32_t previous) override;
};

// The default is the maximum, so it starts on, unless device limits lower the maximum to 0 and
// make off the only value.
class SmoothClipFadeOption final : public PreferenceOption<OnOffLevel> {
public:
    using PreferenceOption::PreferenceOption;
    OnOffLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
};

class CanopyCutoutOption final : public PreferenceOption<OnOffLevel> {
public:
    using PreferenceOption::PreferenceOption;
    OnOffLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
};

class CameraOcclusionOption final : public FixedDefaultOption<OnOffLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

class ConsoleKeyPressOption final : public FixedDefaultOption<ConsoleKeyPressLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

class ConsoleKeyJavaStyleOption final : public FixedDefaultOption<ConsoleKeyJavaStyleLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

class CustomCursorsOption final : public FixedDefaultOption<OnOffLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

// The default is negative, so the value type must be signed. In the one-byte field of the server
// block, -2 goes out as 254.
class DiskCacheSizeOption final : public FixedDefaultOption<DiskCacheSizeLevel, -2> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

// The world view's roof removal: 0 keeps every storey, 1 the player's level and below, 2 the
// area around the player, 3 the storeys above the eye. Two records share the class and key.
class RemoveRoofOption final : public FixedDefaultOption<RemoveRoofLevel, 2> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

// Saves itself at every accepted change.
class LanguageOption final : public FixedDefaultOption<LanguageLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    // Saves directly and does not look at the write-through setting. While the table is absent or
    // not loaded yet, the change stays in memory only.
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, LanguageLevel previous) override;
};

class EntityHighlightsOption final : public FixedDefaultOption<OnOffLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    OnOffLevel GetRecommendedLevel(const GpuTestResults& results) const override;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
};

class RichPresenceOption final : public FixedDefaultOption<OnOffLevel, 1> {
public:
    using FixedDefaultOption::FixedDefaultOption;
};

class HapticFeedbackOption final : public FixedDefaultOption<OnOffLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
};

// Steps by one without wrapping.
class VolumeOption final : public FixedDefaultOption<int32_t, 127> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    // Raises the value up to 255: 254 becomes 255, and at 255 nothing is changed. It returns the
    // value in force after the attempt, which need not be one higher.
    int32_t StepUp(SceneRenderer& renderer, EffectBlockSet& effects) override;
    // Stops at 0, where no change is attempted and 0 is returned.
    int32_t StepDown(SceneRenderer& renderer, EffectBlockSet& effects) override;
};

// Shows or hides the debug overlays.
class DiagnosticsOption final : public FixedDefaultOption<OnOffLevel, 0> {
public:
    using FixedDefaultOption::FixedDefaultOption;
    // Ignores its arguments and works from m_value, so it must run after the new value has been
    // stored.
    void Apply(SceneRenderer& renderer, EffectBlockSet& effects, OnOffLevel previous) override;
    // Start-up hands the overlays over; the current value takes effect on them at once.
    void SetOverlays(std::shared_ptr<IDiagnosticsOverlays> overlays);

    // Shared ownership; null until SetOverlays is called. Changes made before then only alter the
    // value, and SetOverlays brings the overlays into line later.
    std::shared_ptr<IDiagnosticsOverlays> m_overlays;

private:
    // The one place that passes the state on, used by both Apply and SetOverlays. The overlays are
    // shown only at exactly 1, and nothing happens without overlays.
    void ShowOverlays();
};

}  // namespace mrv
