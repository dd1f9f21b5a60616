// The preferences store: device limits, the load with its version rules, saving, the server
// block and the script index table (see Preferences.h).
#include "client/prefs/Preferences.h"

#include <algorithm>
#include <utility>

#include "app/input/Input.h"
#include "client/prefs/StoredInt.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "core/log/Logger.h"
#include "storage/SettingsTable.h"

namespace mrv {

namespace {

// Added to a record's key to name the row that holds its m_maxLower bound, as in "Bloom" and
// "Bloom_MaxLower".
constexpr const char* kBoundSuffix = "_MaxLower";

// The block's layout: a fixed byte, or an option's low 8 (width 1) or 16 (width 2, big-endian)
// bits.
struct BlockField {
    // Sent only when option is null; an option field leaves it at 0.
    uint8_t fixed;
    // Must equal a record's Key(), because Preferences::Find looks it up by text. An unknown name
    // is not reported: the field is then sent as 0.
    const char* option;
    uint8_t width;
};

constexpr BlockField Fixed(uint8_t value) { return {value, nullptr, 1}; }
constexpr BlockField Option(const char* name, uint8_t width = 1) { return {0, name, width}; }

// The order of the entries is the order of the bytes sent, so an entry added, removed or moved
// shifts the fields after it for the receiver.
constexpr BlockField kServerBlock[] = {
    Fixed(38),  Fixed(1),  Fixed(0),  Option("AntialiasingQuality"), Option("Bloom"), Option("Brightness"),
    Fixed(5),   Option("DrawDistance"), Option("FlickeringEffects"), Fixed(1), Option("GroundBlending"),
    Option("GroundDecor"), Fixed(2), Fixed(1), Fixed(2), Option("ShadowQuality"), Fixed(3), Fixed(0), Fixed(2),
    Option("RemoveRoof"), Fixed(1), Fixed(1), Fixed(0), Option("Texturing"), Fixed(1), Fixed(0), Fixed(1),
    Option("WindowMode"), Option("Shadows"), Option("LightingQuality"), Option("AntialiasingMode"),
    Option("AmbientOcclusion"), Option("Reflections"), Option("VSync"), Option("AnisotropicFiltering"),
    Option("VolumetricLighting"), Option("MaxForegroundFps", 2), Option("MaxBackgroundFps", 2),
    Option("GameRenderScale", 2), Option("InterfaceScale", 2), Option("CustomCursors"), Option("AutoSetup"),
    Fixed(4), Fixed(0), Fixed(0), Fixed(0), Option("DiskCacheSize"), Option("ConsoleKeyPress"),
    Option("VolumeMainEffects"), Option("VolumeBackgroundEffects"), Option("VolumeSpeech"),
    Option("VolumeMainMusic"), Option("VolumeLoginMusic"), Fixed(1),
};

// Adds up the widths at compile time. The 54 entries above, four of them two bytes wide, make 58
// bytes.
constexpr size_t BlockBytes() {
    size_t n = 0;
    for (const BlockField& field : kServerBlock) {
        n += field.width;
    }
    return n;
}
// Stops the build when the layout and the published block size drift apart.
static_assert(BlockBytes() == Preferences::kServerBlockBytes);

// When the load forces a record's default: on reset, and below a stored version.
struct LoadRule {
    // The default is also forced when a reset was requested or the reset key is held.
    bool byReset;
    int32_t belowVersion;  // 0: the version forces nothing
};

// Most graphics options use this rule: a reset brings back the default, and the stored version
// plays no part.
constexpr LoadRule kReset{true, 0};
constexpr LoadRule kNever{false, 0};

// Can only lower a maximum, never raise it. Several limits may therefore hit one option in any
// order and the lowest wins: with a maximum of 1, a limit of 2 changes nothing and a limit of 0
// makes it 0.
template <typename T>
void LowerMax(PreferenceOption<T>& option, int32_t limit) {
    if (T(limit) < option.m_max) option.m_max = T(limit);
}

}  // namespace

// The order matters. Links and device limits come first, then the table is created, then the
// records receive it. The preset tables are clamped last, when the ranges are final.
Preferences::Preferences(const char* storeFolder, SceneRenderer& renderer, EffectBlockSet& effects, bool reset,
                         const DeviceLimits& limits, FrameTaskPoster post)
    : m_resetRequested(reset),
      m_renderer(renderer),
      m_effects(effects),
      m_post(std::move(post)),
      m_self(std::make_shared<Preferences*>(this)) {
    AntialiasingMode.m_linked = &AntialiasingQuality;
    AntialiasingQuality.m_linked = &AntialiasingMode;
    DOF.m_linked = &DrawDistance;
    GroundBlending.m_texturing = &Texturing;
    Shadows.m_linked = &ShadowQuality;
    Texturing.m_linked = &GroundBlending;
    const std::array<PreferenceRecord*, kRecordCount> records = Records();
    ApplyDeviceLimits(limits);
    FillIndexTable();

    // Callbacks hold only a weak reference to this token. Once the destructor has dropped it, a
    // late load report or a posted task finds nothing and does no work.
    std::weak_ptr<Preferences*> self = m_self;
    m_config = std::make_unique<SettingsTable>(storeFolder, SettingsTable::kUserScope, kTableName,
                                               [self](SettingsTable* table) {
                                                   if (auto alive = self.lock()) (*alive)->OnConfigLoaded(table);
                                               });
    for (PreferenceRecord* record : records) {
        // The second roof record shares the first's key and is never written.
        if (record != &RemoveRoofSecond) record->m_table = m_config.get();
    }
    for (int32_t level = 1; level <= kPresetLevels; ++level) {
        // Changes the preset tables in place, so later uses of a preset level start from entries
        // this device can take.
        ClampPresetTable(PresetLevelTable(level));
    }
}

Preferences::~Preferences() {
    // Dropped before anything is saved, so a load report or task that starts from here on no
    // longer reaches this object.
    m_self.reset();
    // Before the load was applied the records hold nothing worth keeping: writing them would
    // replace what the store holds.
    if (m_loadApplied) SaveAll();
}

// Runs once, during construction. It turns device abilities into option ranges, so an effect block
// that becomes available later does not raise a maximum again.
void Preferences::ApplyDeviceLimits(const DeviceLimits& d) {
    // Colour and depth textures are used together, so the weaker of the two limits counts: 8
    // colour samples with 4 depth samples give 4.
    AntialiasingQuality.m_sampleLimit = std::min(d.maxColourTextureSamples, d.maxDepthTextureSamples);
    ShadowQuality.m_depthTextures = d.depthTextures;
    Texturing.m_s3tc = d.s3tc;
    Texturing.m_etc2 = d.etc2;
    Texturing.m_srgb = d.srgb;
    if (!d.anisotropicFiltering || !d.textureFlag) LowerMax(AnisotropicFiltering, 0);
    if (d.shaderLevel < 3) {
        LowerMax(AntialiasingMode, 0);
    } else if (!d.multisampleTextures || std::min(d.maxColourTextureSamples, d.maxDepthTextureSamples) <= 1) {
        // The device has the shader level but no usable multisampling, for instance 8 colour
        // samples with only 1 depth sample. Mode 1 stays available.
        LowerMax(AntialiasingMode, 1);
    }
    // One renderable format out of the three is enough to keep bloom.
    const bool floatTarget = d.floatTargetRenderable[0] || d.floatTargetRenderable[1] || d.floatTargetRenderable[2];
    if (!floatTarget || d.videoMemoryClass <= 0) LowerMax(Bloom, 0);
    if (d.videoMemoryClass <= 0) LowerMax(DOF, 0);
    if (d.shaderLevel < 3 || !d.lightingFlag) LowerMax(LightingQuality, 0);
    if (!m_effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS).IsAvailable()) LowerMax(Shadows, 0);
    if (!m_effects.GetBlock(EFFECT_SSAO).IsAvailable()) {
        LowerMax(AmbientOcclusion, 0);
    } else {
        // An available block still has device-dependent quality levels, so the block itself names
        // the highest one.
        LowerMax(AmbientOcclusion, SSAOBlock::MaxQualityFor(d.maxProgramTexelOffset, d.gpuVendor, d.textureBarrier));
    }
    // Checked first because it is the harder limit; the cap of 1 for compressed formats with a low
    // memory class is considered only when this test fails.
    if ((!d.textureFlag && !d.shaderTextureLod) || d.shaderLevel == 2) {
        LowerMax(Texturing, 0);
    } else if ((d.s3tc || d.etc2) && d.videoMemoryClass <= 2) {
        LowerMax(Texturing, 1);
    }
    // The three tests for reflections are not exclusive. With no caustics block, no reflection
    // flag and shader level 2, the maximum goes to 2, then 1, then 0.
    if (!m_effects.GetBlock(EFFECT_CAUSTICS).IsAvailable()) LowerMax(Reflections, 2);
    if (!d.reflectionFlag) LowerMax(Reflections, 1);
    if (d.shaderLevel <= 2) LowerMax(Reflections, 0);
    if (d.swapIntervalControl) {
        // Set directly, since LowerMax cannot raise a maximum. Without swap interval control the
        // range stays as it was.
        VSync.m_max = 3;
        if (d.adaptiveSwap) VSync.m_min = -1;
    }
    if (!m_effects.GetBlock(EFFECT_VOLUMETRIC_SCATTERING).IsAvailable()) LowerMax(VolumetricLighting, 0);
    if (d.shaderLevel == 2 || d.videoMemoryClass <= 0) LowerMax(SmoothClipFade, 0);
    if (!d.cutoutFlag || d.shaderLevel == 2 || d.videoMemoryClass <= 0) LowerMax(CanopyCutout, 0);
}

// A record's position is its script index, counted from 0. HasChoicesByIndex tests literal
// positions (3, 20, 27, 30, 31), and the named indices must keep pointing at the roof records (16
// and 17) and VSync (28). Inserting a record in the middle would move them all.
void Preferences::FillIndexTable() {
    m_byIndex = {&AmbientOcclusion,   &AnisotropicFiltering,
                 &AntialiasingMode,   &AntialiasingQuality,
                 &Bloom,              &Brightness,
                 &CustomCursors,      &DOF,
                 &DrawDistance,       &GroundBlending,
                 &GroundDecor,        &InterfaceScale,
                 &LightingQuality,    &MaxForegroundFps,
                 &MaxBackgroundFps,   &Reflections,
                 &RemoveRoof,         &RemoveRoofSecond,
                 &GameRenderScale,    &Shadows,
                 &ShadowQuality,      &Texturing,
                 &VolumeMainEffects,  &VolumeMainMusic,
                 &VolumeBackgroundEffects, &VolumeSpeech,
                 &VolumeLoginMusic,   &VolumetricLighting,
                 &VSync,              &EntityHighlights,
                 &SmoothClipFade,     &CanopyCutout,
                 &Diagnostics,        &RichPresence,
                 &Language,           &HapticFeedback};
}

// The full list used for loading rows, finding keys and switching write-through. RemoveRoof must
// stay ahead of RemoveRoofSecond, because Find returns the first match and the two share a key.
std::array<PreferenceRecord*, Preferences::kRecordCount> Preferences::Records() {
    return {&AutoSetup,         &AnisotropicFiltering, &AntialiasingMode, &AntialiasingQuality, &Bloom,
            &Brightness,        &DOF,                  &DrawDistance,     &FlickeringEffects,   &GroundBlending,
            &GroundDecor,       &LightingQuality,      &Shadows,          &ShadowQuality,       &AmbientOcclusion,
            &Texturing,         &Reflections,          &VSync,            &VolumetricLighting,  &WindowMode,
            &MaxForegroundFps,  &MaxBackgroundFps,     &GameRenderScale,  &InterfaceScale,      &SmoothClipFade,
            &CanopyCutout,      &CameraOcclusion,      &ConsoleKeyPress,  &ConsoleKeyJavaStyle, &CustomCursors,
            &DiskCacheSize,     &RemoveRoof,           &RemoveRoofSecond, &Language,            &EntityHighlights,
            &RichPresence,      &HapticFeedback,       &VolumeMainEffects, &VolumeBackgroundEffects,
            &VolumeSpeech,      &VolumeMainMusic,      &VolumeLoginMusic, &Diagnostics};
}

std::array<const PreferenceRecord*, Preferences::kRecordCount> Preferences::Records() const {
    std::array<const PreferenceRecord*, kRecordCount> out{};
    // Reuses the other overload so that the list exists once. The cast does not leak write access,
    // since the pointers are copied out as const.
    const std::array<PreferenceRecord*, kRecordCount> all = const_cast<Preferences*>(this)->Records();
    std::copy(all.begin(), all.end(), out.begin());
    return out;
}

// Compares keys one by one and returns null for an unknown key. For the shared roof key it gives
// the first roof record.
const PreferenceRecord* Preferences::Find(const std::string& key) const {
    for (const PreferenceRecord* record : Records()) {
        if (key == record->Key()) return record;
    }
    return nullptr;
}

// Reads the second roof record, which holds the level in effect; SetByIndex keeps it in step with
// the first. The clamp holds the result within 0 to 3 whatever the record contains.
int32_t Preferences::RoofRemovalLevel() const { return std::clamp<int32_t>(RemoveRoofSecond.m_value, 0, 3); }

void Preferences::OnConfigLoaded(SettingsTable* table) {
    // Runs where the store reports the load: only the rows and the key are taken here, the
    // records change on the frame thread.
    ConfigRows rows;
    std::string text;
    auto take = [&](const std::string& key) {
        // Rows that cannot be read are left out of the map, which is how StoredInt later tells a
        // missing row from a damaged one.
        if (ReadTableText(*table, key, text)) rows[key] = text;
    };
    take(kVersionKey);
    for (PreferenceRecord* record : Records()) {
        take(record->Key());
        take(std::string(record->Key()) + kBoundSuffix);
    }
    // The key is sampled now, when the load is reported. By the time the task runs the user may
    // have let go of it.
    const bool held = IsKeyDown(kResetKeyCode);
    std::weak_ptr<Preferences*> self = m_self;
    // The task owns its rows and never touches the table pointer, so it does not matter how much
    // later it runs.
    auto task = [self, rows = std::move(rows), held] {
        if (auto alive = self.lock()) (*alive)->ApplyLoad(rows, held);
    };
    if (m_post) {
        m_post(std::move(task));
    } else {
        // Without a poster the load is applied at once, on the thread that reported it.
        task();
    }
}

// Gives three outcomes: a missing row returns nothing and leaves damaged alone, a readable number
// is returned, and unreadable text returns nothing and sets damaged. The flag is never cleared
// here, so one flag can collect the result of several calls.
std::optional<int32_t> Preferences::StoredInt(const ConfigRows& rows, const std::string& key, int32_t low,
                                              int32_t high, bool& damaged) const {
    const auto it = rows.find(key);
    if (it == rows.end()) return std::nullopt;
    int32_t value = 0;
    if (ReadStoredInt(key.c_str(), it->second, low, high, value)) return value;
    damaged = true;
    return std::nullopt;
}

void Preferences::LoadOption(PreferenceRecord& record, bool forced, const ConfigRows& rows) {
    // Any 32-bit number is taken: the value is clamped into the current range when applied,
    // the bound kept as stored (the custom preset clamps what it lowers to). Only text that
    // is no such number is damage.
    const std::string key = record.Key();
    bool damaged = false;
    std::optional<int32_t> value = StoredInt(rows, key, INT32_MIN, INT32_MAX, damaged);
    const std::optional<int32_t> bound = StoredInt(rows, key + kBoundSuffix, INT32_MIN, INT32_MAX, damaged);
    // Dropped only after reading, so damaged text is still noticed. The bound survives a forced
    // default.
    if (forced) value.reset();
    record.Load(value, bound, m_renderer, m_effects);
    // Remembered so that ApplyLoad can write the record back after everything has been loaded.
    if (damaged) m_damaged.push_back(&record);
}

void Preferences::ApplyLoad(const ConfigRows& rows, bool resetKeyHeld) {
    // Only the first load counts. A later report must not overwrite changes made since.
    if (m_loadApplied) return;
    const bool reset = m_resetRequested || resetKeyHeld;
    // A missing or unreadable version counts as 1, which is below every version limit used here (2
    // to 6). Those records then take their defaults.
    int32_t version = 1;
    bool versionDamaged = false;
    if (std::optional<int32_t> stored = StoredInt(rows, kVersionKey, INT32_MIN, INT32_MAX, versionDamaged)) {
        version = *stored;
    }
    m_damaged.clear();
    auto load = [&](PreferenceRecord& record, LoadRule rule) {
        // Either cause is enough. With stored version 4, GroundDecor (below 5) and GroundBlending
        // (below 6) are forced, while ConsoleKeyJavaStyle (below 4) keeps its stored value.
        const bool forced = (rule.byReset && reset) || version < rule.belowVersion;
        LoadOption(record, forced, rows);
    };
    load(AnisotropicFiltering, kReset);
    load(AntialiasingMode, kReset);
    load(AntialiasingQuality, kReset);
    load(AutoSetup, kReset);
    load(Bloom, kReset);
    load(Brightness, {true, 2});
    load(DOF, kReset);
    load(DrawDistance, kReset);
    load(FlickeringEffects, kReset);
    load(GroundBlending, {true, 6});
    load(GroundDecor, {true, 5});
    for (PreferenceRecord* record :
         std::initializer_list<PreferenceRecord*>{&LightingQuality, &Shadows, &ShadowQuality, &Texturing, &WindowMode,
                                                  &MaxForegroundFps, &MaxBackgroundFps, &GameRenderScale,
                                                  &InterfaceScale, &AmbientOcclusion, &SmoothClipFade, &CanopyCutout}) {
        load(*record, kReset);
    }
    load(Reflections, {true, 2});
    load(VolumetricLighting, kReset);
    load(VSync, kReset);
    load(CameraOcclusion, kReset);
    load(ConsoleKeyPress, {false, 3});
    load(ConsoleKeyJavaStyle, {false, 4});
    load(CustomCursors, kNever);
    load(DiskCacheSize, kNever);
    load(RemoveRoof, kNever);
    // The second roof record has no row of its own, so it starts from the first one's value. This
    // has to follow the load of RemoveRoof.
    RemoveRoofSecond.m_value = RemoveRoof.m_value;
    for (PreferenceRecord* record :
         std::initializer_list<PreferenceRecord*>{&EntityHighlights, &RichPresence, &Language, &HapticFeedback,
                                                  &VolumeMainEffects, &VolumeBackgroundEffects, &VolumeSpeech,
                                                  &VolumeMainMusic, &VolumeLoginMusic}) {
        load(*record, kNever);
    }
    load(Diagnostics, kReset);

    m_loadApplied = true;
    Logger::Instance().Printf("Preferences: the \"Config\" table loaded (version %d%s)", version,
                              reset ? ", reset" : "");
    // A store from before this version (or none) is written whole once; otherwise what was
    // damaged goes back with the values now in use.
    if (version < kVersion || versionDamaged) {
        SaveAll();
    } else {
        // Replaces only the unreadable rows and leaves the others untouched.
        for (PreferenceRecord* record : m_damaged) record->Save();
    }
    m_damaged.clear();
    for (PreferenceRecord* record : Records()) {
        // Switched on last, after the values are loaded and any repair is written. The second roof
        // record is left out because it has no table to write to.
        if (record != &RemoveRoofSecond) record->SetWriteThrough(true);
    }
}

void Preferences::SaveAll() {
    if (!m_config) return;
    // One transaction: the store syncs once for all rows instead of once per row, so a change
    // made right after is on disk within moments.
    const FileSystemSQL::Handle& store = m_config->GetStore();
    StoreRequest begin;
    begin.kind = StoreRequestKind::Begin;
    // Must be posted before the first row is written, and its End partner after the last, so that
    // all rows fall inside the transaction. Both are skipped when there is no store.
    if (store) store->PostRequest(std::move(begin));
    m_config->SetInt(kVersionKey, kVersion);
    for (PreferenceRecord* record : std::initializer_list<PreferenceRecord*>{
             &AnisotropicFiltering, &AntialiasingMode, &AntialiasingQuality, &AutoSetup, &Bloom, &Brightness, &DOF,
             &DrawDistance, &FlickeringEffects, &GroundBlending, &GroundDecor, &LightingQuality, &Shadows,
             &ShadowQuality, &Texturing, &WindowMode, &MaxForegroundFps, &MaxBackgroundFps, &GameRenderScale,
             &InterfaceScale, &AmbientOcclusion, &Reflections, &VolumetricLighting, &VSync, &SmoothClipFade,
             &CanopyCutout, &CameraOcclusion, &ConsoleKeyPress, &ConsoleKeyJavaStyle, &CustomCursors, &DiskCacheSize,
             &RemoveRoof, &EntityHighlights, &RichPresence, &Language, &HapticFeedback, &VolumeMainEffects,
             &VolumeBackgroundEffects, &VolumeSpeech, &VolumeMainMusic, &VolumeLoginMusic, &Diagnostics}) {
        SaveOption(*record);
    }
    StoreRequest end;
    end.kind = StoreRequestKind::End;
    if (store) store->PostRequest(std::move(end));
}

std::array<const PreferenceRecord*, kPresetEntries> Preferences::PresetRecords() const {
    // This order defines what each PresetTable entry means. The preset level tables,
    // RecommendedPresetTable and kDofEntry must all follow it.
    return {&AntialiasingMode, &AntialiasingQuality, &Bloom,           &DOF,          &DrawDistance, &LightingQuality,
            &Shadows,          &ShadowQuality,       &Texturing,       &Reflections,  &AmbientOcclusion,
            &AnisotropicFiltering, &VolumetricLighting, &GroundDecor,  &SmoothClipFade, &CanopyCutout,
            &EntityHighlights};
}

std::array<PreferenceRecord*, kPresetEntries> Preferences::PresetRecords() {
    std::array<PreferenceRecord*, kPresetEntries> records{};
    // std::as_const selects the const overload; a plain call would choose this same method and
    // recurse without end.
    const auto constRecords = std::as_const(*this).PresetRecords();
    for (size_t i = 0; i < kPresetEntries; ++i) records[i] = const_cast<PreferenceRecord*>(constRecords[i]);
    return records;
}

void Preferences::ClampPresetTable(PresetTable& table) const {
    const auto options = PresetRecords();
    for (size_t i = 0; i < kPresetEntries; ++i) {
        // Each entry is limited by the option in the same position, so the result depends on the
        // ranges at the time of the call.
        table[i] = options[i]->ClampBits(table[i]);
    }
}

namespace {
// DOF follows the draw distance its choices depend on.
constexpr size_t kDofEntry = 3;
constexpr int32_t kCustomPresetLevel = 2;
}  // namespace

void Preferences::ApplyAutoSetupLevel(const PresetTable& table, SceneRenderer& renderer, EffectBlockSet& effects) {
    // GroundBlending has no entry in the table, so it is switched on separately. Its predicate may
    // refuse the change.
    GroundBlending.SetValue(1, renderer, effects);
    const auto options = PresetRecords();
    for (size_t i = 0; i < kPresetEntries; ++i) {
        // DOF is passed over in the loop because DrawDistance comes after it in the table. Setting
        // it last means the new draw distance is already in place.
        if (i != kDofEntry) options[i]->SetBits(table[i], renderer, effects);
    }
    options[kDofEntry]->SetBits(table[kDofEntry], renderer, effects);
}

void Preferences::SetAutoSetupLevel(int32_t level, SceneRenderer& renderer, EffectBlockSet& effects) {
    // Stores the chosen level itself; the line after it puts that level's table into the options.
    AutoSetup.SetValue(level, renderer, effects);
    ApplyAutoSetupLevel(PresetLevelTable(level), renderer, effects);
}

// Lowers options towards the level 2 table instead of setting them outright, so a user's weaker
// settings are not raised. The frame rates and VSync are the exception: they get fixed values.
void Preferences::SetCustomPreset(SceneRenderer& renderer, EffectBlockSet& effects) {
    const PresetTable& table = PresetLevelTable(kCustomPresetLevel);
    const auto options = PresetRecords();
    for (size_t i = 0; i < kPresetEntries; ++i) options[i]->LowerToBits(table[i], renderer, effects);
    GroundBlending.LowerTo(1, renderer, effects);
    // Past the range on purpose: the clamp keeps 5.
    AutoSetup.SetValue(6, renderer, effects);
    MaxForegroundFps.SetValue(70, renderer, effects);
    MaxBackgroundFps.SetValue(15, renderer, effects);
    VSync.SetValue(0, renderer, effects);
}

// Builds the table in PresetRecords order without changing an option. The constant 1 is entry 13,
// GroundDecor, which makes no recommendation of its own.
PresetTable Preferences::RecommendedPresetTable(const GpuTestResults& results) const {
    return {AntialiasingMode.GetRecommendedLevel(results),
            AntialiasingQuality.GetRecommendedLevel(results),
            Bloom.GetRecommendedLevel(results),
            DOF.GetRecommendedLevel(results),
            DrawDistance.GetRecommendedLevel(results),
            LightingQuality.GetRecommendedLevel(results),
            Shadows.GetRecommendedLevel(results),
            ShadowQuality.GetRecommendedLevel(results),
            Texturing.GetRecommendedLevel(results),
            Reflections.GetRecommendedLevel(results),
            AmbientOcclusion.GetRecommendedLevel(results),
            AnisotropicFiltering.GetRecommendedLevel(results),
            VolumetricLighting.GetRecommendedLevel(results),
            1,
            SmoothClipFade.GetRecommendedLevel(results),
            CanopyCutout.GetRecommendedLevel(results),
            EntityHighlights.GetRecommendedLevel(results)};
}

void Preferences::ApplyAutoSetup(const GpuTestResults& results, SceneRenderer& renderer, EffectBlockSet& effects) {
    // Worked out before any option changes, so the recommendations cannot be influenced by the
    // settings made below.
    const PresetTable table = RecommendedPresetTable(results);
    MaxForegroundFps.SetValue(70, renderer, effects);
    MaxBackgroundFps.SetValue(15, renderer, effects);
    VSync.SetValue(0, renderer, effects);
    AutoSetup.SetValue(0, renderer, effects);
    ApplyAutoSetupLevel(table, renderer, effects);
    // The outcome caps later custom presets; DOF and GroundDecor keep their bounds. Each new
    // bound is stored at once, as the values were (the values' saves still wrote the old ones).
    auto keep = [](auto& option) {
        // Taken from the option and not from the table, so a value that was clamped or refused
        // gives a bound equal to what is really in use.
        option.m_maxLower = option.m_value;
        // While write-through is off the new bound stays in memory and reaches the store with a
        // later save.
        if (option.WriteThrough()) option.Save();
    };
    keep(AntialiasingMode);
    keep(AntialiasingQuality);
    keep(Bloom);
    keep(DrawDistance);
    keep(LightingQuality);
    keep(Shadows);
    keep(ShadowQuality);
    keep(Texturing);
    keep(Reflections);
    keep(AmbientOcclusion);
    keep(AnisotropicFiltering);
    keep(VolumetricLighting);
    keep(GroundBlending);
    keep(MaxForegroundFps);
    keep(MaxBackgroundFps);
    keep(SmoothClipFade);
    keep(CanopyCutout);
    keep(EntityHighlights);
}

// Always writes the full block. Without preferences the fixed bytes are kept and the option fields
// become 0.
PacketT Preferences::EncodeForServer(const Preferences* preferences) {
    PacketT block(kServerBlockBytes);
    for (const BlockField& field : kServerBlock) {
        const PreferenceRecord* option =
            field.option != nullptr && preferences != nullptr ? preferences->Find(field.option) : nullptr;
        const int32_t value = field.option == nullptr ? field.fixed : option != nullptr ? option->ValueBits() : 0;
        if (field.width == 2) {
            // Keeps the low 16 bits: a frame rate of 70 is sent as the bytes 0 and 70.
            block.WriteU16(uint16_t(value));
        } else {
            // Keeps the low 8 bits, so a VSync value of -1 is sent as 255.
            block.WriteU8(uint8_t(value));
        }
    }
    return block;
}

// Returns null outside 0 to kIndexCount - 1; the callers below test for that. The record can be
// changed through the pointer even though the method is const.
PreferenceRecord* Preferences::GetOptionByIndex(int32_t index) const {
    return index >= 0 && index < kIndexCount ? m_byIndex[size_t(index)] : nullptr;
}

void Preferences::SetByIndex(int32_t index, int32_t value, SceneRenderer& renderer, EffectBlockSet& effects) {
    PreferenceRecord* record = GetOptionByIndex(index);
    if (record == nullptr) return;
    if (index == kVSyncIndex) {
        // Scripts count VSync from 0 while the option starts at -1: script value 0 becomes -1 and
        // 1 becomes 0. GetValueByIndex and IsValidByIndex must use the same shift.
        record->SetBits(value - 1, renderer, effects);
    } else if (index == kSecondRoofIndex) {
        // For the second roof record -1 means going back to the first one's setting, so that value
        // is copied in. Any other number replaces it.
        record->SetBits(value == -1 ? RemoveRoof.ValueBits() : value, renderer, effects);
    } else if (index == kFirstRoofIndex) {
        record->SetBits(value, renderer, effects);
        // A new value for the first roof record also replaces what was set on the second, so the
        // level read by RoofRemovalLevel follows at once.
        RemoveRoofSecond.StoreBitsQuietly(value);
    } else {
        record->SetBits(value, renderer, effects);
    }
}

int32_t Preferences::GetValueByIndex(int32_t index) const {
    const PreferenceRecord* record = GetOptionByIndex(index);
    // An unknown index reads as 0, which a caller cannot tell from an option whose value is 0.
    if (record == nullptr) return 0;
    return index == kVSyncIndex ? record->ValueBits() + 1 : record->ValueBits();
}

bool Preferences::IsValidByIndex(int32_t index, int32_t value) const {
    const PreferenceRecord* record = GetOptionByIndex(index);
    if (record == nullptr) return false;
    // The value is tested in the option's own numbering, hence the same shift by one for VSync.
    return record->IsValidBits(index == kVSyncIndex ? value - 1 : value);
}

bool Preferences::HasChoicesByIndex(int32_t index, SceneRenderer& renderer) const {
    PreferenceRecord* record = GetOptionByIndex(index);
    if (record == nullptr) return false;
    // These positions depend on the table in FillIndexTable. Antialiasing quality (3) needs a mode
    // other than 0, shadow quality (20) needs shadows, and volumetric lighting (27) needs shadows
    // plus a range with more than one value.
    switch (index) {
        case 3:
            return AntialiasingMode.m_value != 0;
        case 20:
            return Shadows.m_value != 0;
        case 27:
            return VolumetricLighting.m_max != VolumetricLighting.m_min && Shadows.m_value != 0;
        case 30:
        case 31:
            // SmoothClipFade and CanopyCutout report a choice even when device limits have left
            // them a single value.
            return true;
        default:
            return record->HasChoices(renderer);
    }
}

}  // namespace mrv
