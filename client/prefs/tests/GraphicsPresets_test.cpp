// The graphics presets: the five fixed levels, the custom preset that only lowers, and the
// auto-setup from canned GPU test results against level_rules.py, its bounds read back from
// "Config" with sqlite3.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/prefs/tests/PrefsTestSupport.h"
#include "core/tests/TestTools.h"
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
    // level_rules.py's recommendations for the scores (a Python dict) and draw distance, with
    // the extra entries added.
    static std::map<std::string, int32_t> ScriptLevels(const std::string& scores, int32_t drawDistance,
                                                       std::map<std::string, int32_t> extra) {
        int status = -1;
        const std::string out = test::RunCommand(
            "python3 -B -c 'import sys; sys.path.insert(0, \"" MRV_TEST_SOURCE_DIR "/tests\"); import level_rules as r\n"
            "for k, v in sorted(r.expected(" + scores + ", " + std::to_string(drawDistance) + ").items()): print(k, v)'",
            &status);
        EXPECT_EQ(status, 0) << out;
        std::istringstream lines(out);
        std::string key;
        for (int32_t level = 0; lines >> key >> level;) extra[key] = level;
        return extra;
    }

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
    // The levels level_rules.py works out from the threshold tables for these results, with
    // DrawDistance as it is when the table is built (so DOF is 0); GroundDecor keeps the
    // template's rule (its current value).
    const std::map<std::string, int32_t> want = ScriptLevels("{256: 300, 261: 500, 259: 400, 260: 900}",
                                                             p.DrawDistance.m_value, {{"GroundDecor", 1}});
    ASSERT_EQ(want.size(), kPresetEntries);
    EXPECT_EQ(want.at("DOF"), 0);
    p.ApplyAutoSetup(results, *renderer, Effects());
    for (const auto& [key, value] : want) EXPECT_EQ(Value(p, key.c_str()), value) << key;
    EXPECT_EQ(p.AutoSetup.m_value, 0);
    EXPECT_EQ(p.GroundBlending.m_value, 1);
    EXPECT_EQ(p.MaxBackgroundFps.m_value, 15);

    const auto bounds = [&] {
        const std::string out = mrv::testing::Sqlite(
            ConfigFile(folder),
            "SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM Config WHERE CAST(KEY AS TEXT) LIKE '%_MaxLower'");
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
        return rows;
    };
    std::map<std::string, std::string> wantRows = {
        {"GroundBlending_MaxLower", "1"}, {"MaxForegroundFps_MaxLower", "70"}, {"MaxBackgroundFps_MaxLower", "15"}};
    for (const auto& [key, value] : want) {
        // DOF and GroundDecor keep their bounds.
        wantRows[key + "_MaxLower"] = key == "DOF" ? "0" : key == "GroundDecor" ? "1" : std::to_string(value);
    }
    const auto matches = [&](std::map<std::string, std::string> rows) {
        for (const auto& [key, value] : wantRows)
            if (rows[key] != value) return false;
        return true;
    };
    const auto check = [&](std::map<std::string, std::string> rows) {
        for (const auto& [key, value] : wantRows) EXPECT_EQ(rows[key], value) << key;
    };
    // Stored while the preferences live (a client that ends without its closing save keeps
    // them): the store's thread writes them within a few seconds; then again by that save.
    {
        SCOPED_TRACE("written through");
        std::map<std::string, std::string> rows;
        for (int i = 0; i < 100; ++i) {
            FileSystemSQL::ProcessAllStores();
            rows = bounds();
            if (matches(rows)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        check(rows);
    }
    preferences.reset();
    FileSystemSQL::ProcessAllStores();
    SCOPED_TRACE("after the closing save");
    check(bounds());
}

}  // namespace
}  // namespace mrv
