// The player's preferences: the 43 option records with their device-dependent ranges, their
// persistence in the "Config" table of the per-user "Settings" store, the 58-byte block the
// game server reads and the index table client scripts address them by. Other code reads a
// record's m_value directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/prefs/DeviceLimits.h"
#include "client/prefs/GpuTestResults.h"
#include "client/prefs/PreferenceOptions.h"
#include "client/prefs/PresetTables.h"
#include "core/container/Packet.h"

namespace mrv {

class EffectBlockSet;
class SceneRenderer;
class SettingsTable;

class Preferences {
public:
    // Runs a task on the frame thread at the start of a frame (the application's frame-task
    // queue); empty: at once on the caller's thread.
    using FrameTaskPoster = std::function<void(std::function<void()> task)>;
    // The stored rows the load reads, taken when the table reports its load.
    using ConfigRows = std::unordered_map<std::string, std::string>;

    static constexpr const char* kTableName = "Config";
    static constexpr const char* kVersionKey = "Version";
    static constexpr int32_t kVersion = 8;
    static constexpr int32_t kRecordCount = 43;
    static constexpr int32_t kIndexCount = 36;
    static constexpr int32_t kVSyncIndex = 28;
    static constexpr int32_t kFirstRoofIndex = 16;
    static constexpr int32_t kSecondRoofIndex = 17;
    // The key (S) whose being held while the load runs resets the preferences.
    static constexpr int kResetKeyCode = 1;
    static constexpr size_t kServerBlockBytes = 58;

    // storeFolder: the per-user store folder of the "Config" table. reset: the launcher asked
    // for the preferences to be reset.
    Preferences(const char* storeFolder, SceneRenderer& renderer, EffectBlockSet& effects, bool reset,
                const DeviceLimits& limits, FrameTaskPoster post = {});
    // Saves (once the load was applied), then closes the table.
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The table's loaded callback: takes the rows and the reset key, then posts the load.
    void OnConfigLoaded(SettingsTable* table);
    // Applies the stored rows: values, bounds, defaults forced by reset and version.
    void ApplyLoad(const ConfigRows& rows, bool resetKeyHeld);
    bool IsLoaded() const { return m_loadApplied; }
    // One record's load step: the stored value unless forced, the stored bound.
    void LoadOption(PreferenceRecord& record, bool forced, const ConfigRows& rows);
    void SaveOption(PreferenceRecord& record) { record.Save(); }
    // "Version" 8 and every record once, in save order.
    void SaveAll();

    // Every entry becomes its option's value clamped into the option's current range.
    void ClampPresetTable(PresetTable& table) const;
    // The options of the preset entries, in entry order.
    std::array<PreferenceRecord*, kPresetEntries> PresetRecords();
    std::array<const PreferenceRecord*, kPresetEntries> PresetRecords() const;

    // Graphics presets: every option is set through its change sequence.
    // GroundBlending on, then the entries in order with DOF last.
    void ApplyAutoSetupLevel(const PresetTable& table, SceneRenderer& renderer, EffectBlockSet& effects);
    // AutoSetup to the level, then that level's table (also when AutoSetup was already there).
    void SetAutoSetupLevel(int32_t level, SceneRenderer& renderer, EffectBlockSet& effects);
    void SetAutoSetupLevel1(SceneRenderer& renderer, EffectBlockSet& effects) { SetAutoSetupLevel(1, renderer, effects); }
    void SetAutoSetupLevel2(SceneRenderer& renderer, EffectBlockSet& effects) { SetAutoSetupLevel(2, renderer, effects); }
    void SetAutoSetupLevel3(SceneRenderer& renderer, EffectBlockSet& effects) { SetAutoSetupLevel(3, renderer, effects); }
    void SetAutoSetupLevel4(SceneRenderer& renderer, EffectBlockSet& effects) { SetAutoSetupLevel(4, renderer, effects); }
    void SetAutoSetupLevel5(SceneRenderer& renderer, EffectBlockSet& effects) { SetAutoSetupLevel(5, renderer, effects); }
    // Lowers the options towards the level-2 table and their bounds, never raising one; then
    // AutoSetup 5, the frame-rate caps 70 and 15 and VSync 0.
    void SetCustomPreset(SceneRenderer& renderer, EffectBlockSet& effects);
    // The levels the GPU test results recommend, from the current values.
    PresetTable RecommendedPresetTable(const GpuTestResults& results) const;
    // Sets the recommended levels and keeps the outcome as the options' upper bounds.
    void ApplyAutoSetup(const GpuTestResults& results, SceneRenderer& renderer, EffectBlockSet& effects);

    // The 58-byte block of the login packet and client packet 4; with null preferences every
    // option field is 0.
    PacketT EncodeForServer() const { return EncodeForServer(this); }
    static PacketT EncodeForServer(const Preferences* preferences);

    // Script access: an index outside 0..35 sets nothing and answers 0 or false.
    void SetByIndex(int32_t index, int32_t value, SceneRenderer& renderer, EffectBlockSet& effects);
    int32_t GetValueByIndex(int32_t index) const;
    bool IsValidByIndex(int32_t index, int32_t value) const;
    bool HasChoicesByIndex(int32_t index, SceneRenderer& renderer) const;
    PreferenceRecord* GetOptionByIndex(int32_t index) const;

    // Every record in record order; the first with a key.
    std::array<PreferenceRecord*, kRecordCount> Records();
    std::array<const PreferenceRecord*, kRecordCount> Records() const;
    const PreferenceRecord* Find(const std::string& key) const;
    // The roof removal the world view uses: the second RemoveRoof record, which scripts may
    // leave outside 0..3, clamped into it.
    int32_t RoofRemovalLevel() const;

    SceneRenderer& Renderer() const { return m_renderer; }
    EffectBlockSet& Effects() const { return m_effects; }
    SettingsTable* Table() const { return m_config.get(); }

    // The records, in record order.
    AutoSetupOption AutoSetup{nullptr, "AutoSetup", 0, 5};
    AnisotropicFilteringOption AnisotropicFiltering{nullptr, "AnisotropicFiltering", 0, 4};
    AntialiasingModeOption AntialiasingMode{nullptr, "AntialiasingMode", 0, 3};
    AntialiasingQualityOption AntialiasingQuality{nullptr, "AntialiasingQuality", 0, 3};
    BloomOption Bloom{nullptr, "Bloom", 0, 3};
    BrightnessOption Brightness{nullptr, "Brightness", 0, 4};
    DOFOption DOF{nullptr, "DOF", 0, 1};
    DrawDistanceOption DrawDistance{nullptr, "DrawDistance", 0, 3};
    FlickeringEffectsOption FlickeringEffects{nullptr, "FlickeringEffects", 0, 1};
    GroundBlendingOption GroundBlending{nullptr, "GroundBlending", 0, 1};
    GroundDecorOption GroundDecor{nullptr, "GroundDecor", 0, 1};
    LightingQualityOption LightingQuality{nullptr, "LightingQuality", 0, 3};
    ShadowsOption Shadows{nullptr, "Shadows", 0, 1};
    ShadowQualityOption ShadowQuality{nullptr, "ShadowQuality", 0, 3};
    AmbientOcclusionOption AmbientOcclusion{nullptr, "AmbientOcclusion", 0, 2};
    TexturingOption Texturing{nullptr, "Texturing", 0, 2};
    ReflectionsOption Reflections{nullptr, "Reflections", 0, 3};
    VSyncOption VSync{nullptr, "VSync", 0, 0, 3};
    VolumetricLightingOption VolumetricLighting{nullptr, "VolumetricLighting", 0, 4};
    WindowModeOption WindowMode{nullptr, "WindowMode", 1, 2, 3};
    MaxForegroundFpsOption MaxForegroundFps{nullptr, "MaxForegroundFps", 5, 300};
    MaxBackgroundFpsOption MaxBackgroundFps{nullptr, "MaxBackgroundFps", 5, 300};
    GameRenderScaleOption GameRenderScale{nullptr, "GameRenderScale", 30u, 200u};
    InterfaceScaleOption InterfaceScale{nullptr, "InterfaceScale", 10u, 400u};
    SmoothClipFadeOption SmoothClipFade{nullptr, "SmoothClipFade", 0, 1};
    CanopyCutoutOption CanopyCutout{nullptr, "CanopyCutout", 0, 1};
    CameraOcclusionOption CameraOcclusion{nullptr, "CameraOcclusion", 0, 1};
    ConsoleKeyPressOption ConsoleKeyPress{nullptr, "ConsoleKeyPress", 0, 1};
    ConsoleKeyJavaStyleOption ConsoleKeyJavaStyle{nullptr, "ConsoleKeyJavaStyle", 0, 1};
    CustomCursorsOption CustomCursors{nullptr, "CustomCursors", 0, 1};
    DiskCacheSizeOption DiskCacheSize{nullptr, "DiskCacheSize", -3, -1};
    RemoveRoofOption RemoveRoof{nullptr, "RemoveRoof", 0, 3};
    // Set by scripts and copied from the first by the load; never saved.
    RemoveRoofOption RemoveRoofSecond{nullptr, "RemoveRoof", 0, 3};
    LanguageOption Language{nullptr, "Language", 0, 3};
    EntityHighlightsOption EntityHighlights{nullptr, "EntityHighlights", 0, 1};
    RichPresenceOption RichPresence{nullptr, "RichPresence", 0, 1};
    HapticFeedbackOption HapticFeedback{nullptr, "HapticFeedback", 0, 1};
    VolumeOption VolumeMainEffects{nullptr, "VolumeMainEffects", 0, 255};
    VolumeOption VolumeBackgroundEffects{nullptr, "VolumeBackgroundEffects", 0, 255};
    VolumeOption VolumeSpeech{nullptr, "VolumeSpeech", 0, 255};
    VolumeOption VolumeMainMusic{nullptr, "VolumeMainMusic", 0, 255};
    VolumeOption VolumeLoginMusic{nullptr, "VolumeLoginMusic", 0, 255};
    DiagnosticsOption Diagnostics{nullptr, "Diagnostics", 0, 1};

private:
    void ApplyDeviceLimits(const DeviceLimits& limits);
    void FillIndexTable();
    // The stored 32-bit number of a key within low..high; a damaged text is reported and
    // counts as absent.
    std::optional<int32_t> StoredInt(const ConfigRows& rows, const std::string& key, int32_t low, int32_t high,
                                     bool& damaged) const;

    std::array<PreferenceRecord*, kIndexCount> m_byIndex{};
    std::unique_ptr<SettingsTable> m_config;
    bool m_resetRequested;

    SceneRenderer& m_renderer;
    EffectBlockSet& m_effects;
    FrameTaskPoster m_post;
    bool m_loadApplied = false;
    // Records whose stored text was damaged during the load, written back after it.
    std::vector<PreferenceRecord*> m_damaged;
    // A posted load does nothing once the preferences are gone.
    std::shared_ptr<Preferences*> m_self;
};

}  // namespace mrv
