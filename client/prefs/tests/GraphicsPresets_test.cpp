// The graphics presets: the five fixed levels, the custom preset that only lowers, and the
// auto-setup from canned GPU test results, its bounds read back from "Config" with sqlite3.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/prefs/tests/PrefsTestSupport.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using prefs_test::ConfigFile;
using prefs_test::PreferencesFixture;
using prefs_test::TestFolder;

// The preset entries' keys in entry order.
const char* const kEntryKeys[kPresetEntries] = {
    "AntialiasingMode", "AntialiasingQuality", "Bloom",          "DOF",         "DrawDistance", "LightingQuality",
    "Shadows",          "ShadowQuality",       "Texturing",      "Reflections", "AmbientOcclusion",
    "AnisotropicFiltering", "VolumetricLighting", "GroundDecor", "SmoothClipFade", "CanopyCutout",
    "EntityHighlights"};

class GraphicsPresetsTest : public PreferencesFixture {
protected:
    // Counts the change callbacks of every preset option by key.
    void CountCallbacks(Preferences& p) {
        auto count = [this](auto& option) {
            const std::string key = option.Key();
            option.SetPostApplyCallback([this, key](auto, auto) { ++calls[key]; });
        };
        count(p.AntialiasingMode);
        count(p.AntialiasingQuality);
        count(p.Bloom);
        count(p.DOF);
        count(p.DrawDistance);
        count(p.LightingQuality);
        count(p.Shadows);
        count(p.ShadowQuality);
        count(p.Texturing);
        count(p.Reflections);
        count(p.AmbientOcclusion);
        count(p.AnisotropicFiltering);
        count(p.VolumetricLighting);
        count(p.GroundDecor);
        count(p.SmoothClipFade);
        count(p.CanopyCutout);
        count(p.EntityHighlights);
        calls.clear();
    }
    int32_t Value(Preferences& p, const char* key) { return p.Find(key)->ValueBits(); }

    std::map<std::string, int> calls;
};

TEST_F(GraphicsPresetsTest, ALevelSetsItsTableAndAgainChangesNothing) {
    Preferences& p = Loaded();
    for (int32_t level = 1; level <= kPresetLevels; ++level) {
        SCOPED_TRACE(level);
        p.SetAutoSetupLevel(level, *renderer, Effects());
        EXPECT_EQ(p.AutoSetup.m_value, level);
        EXPECT_EQ(p.GroundBlending.m_value, 1);
        for (size_t i = 0; i < kPresetEntries; ++i) {
            EXPECT_EQ(Value(p, kEntryKeys[i]), DeclaredPresetTable(level)[i]) << kEntryKeys[i];
        }
    }
    CountCallbacks(p);
    p.SetAutoSetupLevel5(*renderer, Effects());
    EXPECT_TRUE(calls.empty());
    // A change in between goes back to the entry, and only that option hears it.
    Set(p.Reflections, 1);
    calls.clear();
    p.SetAutoSetupLevel5(*renderer, Effects());
    EXPECT_EQ(p.Reflections.m_value, 3);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"Reflections", 1}}));
}

TEST_F(GraphicsPresetsTest, ALevelAboveADevicesMaximumLeavesTheOptionAlone) {
    DeviceLimits limits;
    limits.floatTargetRenderable[0] = limits.floatTargetRenderable[1] = limits.floatTargetRenderable[2] = false;
    Build(limits).ApplyLoad({}, false);
    Preferences& p = *preferences;
    ASSERT_EQ(p.Bloom.m_max, 0);
    ASSERT_EQ(PresetLevelTable(5)[2], 0);
    CountCallbacks(p);
    p.SetAutoSetupLevel5(*renderer, Effects());
    EXPECT_EQ(p.Bloom.m_value, 0);
    EXPECT_EQ(calls.count("Bloom"), 0u);
    EXPECT_EQ(p.Reflections.m_value, 3);
}

TEST_F(GraphicsPresetsTest, TheCustomPresetOnlyLowers) {
    Preferences& p = Loaded();
    p.SetAutoSetupLevel4(*renderer, Effects());
    // Below the level-2 entry (Shadows 1): stays. Above: to the entry, or to a smaller bound.
    Set(p.Shadows, 0);
    p.Texturing.m_maxLower = 0;
    Set(p.MaxForegroundFps, 120);
    Set(p.VSync, 0);
    p.SetCustomPreset(*renderer, Effects());
    const PresetTable& two = DeclaredPresetTable(2);
    for (size_t i = 0; i < kPresetEntries; ++i) {
        const std::string key = kEntryKeys[i];
        const int32_t before = DeclaredPresetTable(4)[i];
        int32_t want = std::min(before, two[i]);
        if (key == "Shadows" || key == "Texturing") want = 0;
        EXPECT_EQ(Value(p, kEntryKeys[i]), want) << key;
    }
    EXPECT_EQ(p.GroundBlending.m_value, 1);
    EXPECT_EQ(p.AutoSetup.m_value, 5);
    EXPECT_EQ(p.MaxForegroundFps.m_value, 70);
    EXPECT_EQ(p.MaxBackgroundFps.m_value, 15);
    EXPECT_EQ(p.VSync.m_value, 0);
}

TEST_F(GraphicsPresetsTest, AutoSetupSetsTheRecommendedLevelsAndKeepsThemAsBounds) {
    const std::string folder = TestFolder();
    Build({}, false, folder);
    ASSERT_TRUE(prefs_test::WaitForLoad(*preferences));
    Preferences& p = *preferences;
    p.DOF.m_maxLower = 0;
    Set(p.AutoSetup, 3);
    Set(p.MaxBackgroundFps, 30);
    GpuTestResults results;
    results.Insert(256).score = 300;
    results.Insert(261).score = 500;
    results.Insert(259).score = 400;
    results.Insert(260).score = 900;
    // Worked out by hand from the threshold tables; DrawDistance is 1 when the table is built,
    // so DOF is 0.
    const std::map<std::string, int32_t> want = {
        {"AntialiasingMode", 2}, {"AntialiasingQuality", 1}, {"Bloom", 3},          {"DOF", 0},
        {"DrawDistance", 3},     {"LightingQuality", 3},     {"Shadows", 1},        {"ShadowQuality", 2},
        {"Texturing", 1},        {"Reflections", 3},         {"AmbientOcclusion", 2}, {"AnisotropicFiltering", 2},
        {"VolumetricLighting", 4}, {"GroundDecor", 1},       {"SmoothClipFade", 1}, {"CanopyCutout", 1},
        {"EntityHighlights", 1}};
    p.ApplyAutoSetup(results, *renderer, Effects());
    for (const auto& [key, value] : want) EXPECT_EQ(Value(p, key.c_str()), value) << key;
    EXPECT_EQ(p.AutoSetup.m_value, 0);
    EXPECT_EQ(p.GroundBlending.m_value, 1);
    EXPECT_EQ(p.MaxBackgroundFps.m_value, 15);
    preferences.reset();
    FileSystemSQL::ProcessAllStores();

    const std::string out = mrv::testing::Sqlite(
        ConfigFile(folder), "SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM Config WHERE CAST(KEY AS TEXT) LIKE '%_MaxLower'");
    std::map<std::string, std::string> rows;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) rows[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    for (const auto& [key, value] : want) {
        // DOF and GroundDecor keep their bounds.
        const std::string bound = key == "DOF" ? "0" : key == "GroundDecor" ? "1" : std::to_string(value);
        EXPECT_EQ(rows[key + "_MaxLower"], bound) << key;
    }
    EXPECT_EQ(rows["GroundBlending_MaxLower"], "1");
    EXPECT_EQ(rows["MaxForegroundFps_MaxLower"], "70");
    EXPECT_EQ(rows["MaxBackgroundFps_MaxLower"], "15");
}

}  // namespace
}  // namespace mrv
