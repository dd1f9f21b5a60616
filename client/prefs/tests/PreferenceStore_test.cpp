// The preferences store on real "Config" tables in a private HOME, seeded and read back with
// the sqlite3 tool: the first start, damaged rows, a corrupt file, the version and reset rules,
// the roof records, write-through of changes and the full-screen size keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/input/Input.h"
#include "client/prefs/tests/PrefsTestSupport.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

using prefs_test::ConfigFile;
using prefs_test::PreferencesFixture;
using prefs_test::TestFolder;
using prefs_test::WaitForLoad;

// Every record's default on a device that lowers nothing, by key.
const std::map<std::string, int32_t> kDefaults = {
    {"AutoSetup", 0}, {"AnisotropicFiltering", 0}, {"AntialiasingMode", 0}, {"AntialiasingQuality", 1},
    {"Bloom", 1}, {"Brightness", 2}, {"DOF", 1}, {"DrawDistance", 1}, {"FlickeringEffects", 1},
    {"GroundBlending", 1}, {"GroundDecor", 1}, {"LightingQuality", 1}, {"Shadows", 1}, {"ShadowQuality", 1},
    {"AmbientOcclusion", 0}, {"Texturing", 2}, {"Reflections", 1}, {"VSync", 0}, {"VolumetricLighting", 0},
    {"WindowMode", 2}, {"MaxForegroundFps", 70}, {"MaxBackgroundFps", 15}, {"GameRenderScale", 100},
    {"InterfaceScale", 100}, {"SmoothClipFade", 1}, {"CanopyCutout", 1}, {"CameraOcclusion", 0},
    {"ConsoleKeyPress", 1}, {"ConsoleKeyJavaStyle", 0}, {"CustomCursors", 1}, {"DiskCacheSize", -2},
    {"RemoveRoof", 2}, {"Language", 0}, {"EntityHighlights", 1}, {"RichPresence", 1}, {"HapticFeedback", 0},
    {"VolumeMainEffects", 127}, {"VolumeBackgroundEffects", 127}, {"VolumeSpeech", 127}, {"VolumeMainMusic", 127},
    {"VolumeLoginMusic", 127}, {"Diagnostics", 0}};

// Tests put rows in with Seed, load them with Open, and compare the records through Values and the
// table through Stored. Destroying the preferences and then running ProcessAllStores completes the
// save at the end of a run, so a test can look at the file as the next start would find it.
class PreferenceStoreTest : public PreferencesFixture {
protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        folder = TestFolder();
        file = ConfigFile(folder);
    }
    // Rows put into the "Config" table before the preferences open it.
    void Seed(const std::map<std::string, std::string>& rows) {
        {
            // Posting one request and draining the store makes the file and its Config table
            // exist, which the SQL below needs. The block gives up the store before sqlite3 writes
            // to the same file.
            auto store = FileSystemSQL::Open("Settings", FolderKind::UserFolder, folder.c_str(), true);
            FileSystemSQL::PostKeyedRequest(store, "Config/seed", StoreBytes{'1'}, 0, nullptr, nullptr);
            ASSERT_TRUE(mrv::testing::Drain(store));
        }
        FileSystemSQL::ProcessAllStores();
        // The table is emptied first, the helper row included, so a test starts with exactly the
        // rows it passes and a second Seed replaces the first.
        std::string sql = "DELETE FROM Config;";
        for (const auto& [key, value] : rows) {
            // Keys and data are cast because SQLite never treats a TEXT and a BLOB as equal, so a
            // key inserted as text would not match a blob key. The strings are spliced in
            // unescaped and must not contain a single quote.
            sql += "INSERT INTO Config (KEY, DATA) VALUES (CAST('" + key + "' AS BLOB), CAST('" + value + "' AS BLOB));";
        }
        mrv::testing::Sqlite(file, sql);
    }
    // The table as sqlite3 reads it after the store has written what it was given.
    std::map<std::string, std::string> Stored() {
        // While preferences exist their queued writes are drained first, or sqlite3 could read an
        // older table. After preferences.reset() there is no store to ask, so the tests run
        // ProcessAllStores before calling this.
        if (preferences) {
            EXPECT_TRUE(mrv::testing::Drain(preferences->Table()->GetStore()));
        }
        std::map<std::string, std::string> rows;
        const std::string out =
            mrv::testing::Sqlite(file, "SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM Config");
        // The output has one row per line, such as "Bloom=1". It is split at the first '=', so a
        // value may contain that sign itself, and a last line without a newline still counts.
        size_t at = 0;
        while (at < out.size()) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) rows[line.substr(0, eq)] = line.substr(eq + 1);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return rows;
    }
    // The returned reference dies with preferences.reset() or the next Open. A load that does not
    // finish is reported with EXPECT, as ASSERT cannot be used in a function that returns a value.
    Preferences& Open(const DeviceLimits& limits = {}, bool reset = false) {
        Preferences& p = Build(limits, reset, folder);
        EXPECT_TRUE(WaitForLoad(p));
        return p;
    }
    // Every record's value by key (the first of a shared key).
    std::map<std::string, int32_t> Values() {
        std::map<std::string, int32_t> out;
        // emplace does not overwrite, so the second roof record cannot replace the first one's
        // value here; tests check RemoveRoofSecond on its own.
        for (PreferenceRecord* record : preferences->Records()) out.emplace(record->Key(), record->ValueBits());
        return out;
    }
    // The rows a save of these values writes: "Version", each value and its bound, the
    // full-screen size.
    static std::map<std::string, std::string> Saved(const std::map<std::string, int32_t>& values,
                                                    const std::map<std::string, int32_t>& bounds) {
        // The size rows are 0 because no full-screen size has been set in the runs compared with
        // this.
        std::map<std::string, std::string> rows = {{"Version", "8"}, {"FullScreenWidth", "0"}, {"FullScreenHeight", "0"}};
        for (const auto& [key, value] : values) {
            rows[key] = std::to_string(value);
            // at() throws for a missing key, so a record added to kDefaults needs an entry in
            // DeclaredBounds as well.
            rows[key + "_MaxLower"] = std::to_string(bounds.at(key));
        }
        return rows;
    }
    // These are the bounds on a device with default limits, so some maxima depend on it: VSync has
    // 0 here because without swap interval control it has no other value.
    static std::map<std::string, int32_t> DeclaredBounds() {
        std::map<std::string, int32_t> bounds;
        // Without a stored bound the load takes the current maximum.
        const std::map<std::string, int32_t> maxima = {
            {"AutoSetup", 5}, {"AnisotropicFiltering", 4}, {"AntialiasingMode", 3}, {"AntialiasingQuality", 3},
            {"Bloom", 3}, {"Brightness", 4}, {"DOF", 1}, {"DrawDistance", 3}, {"FlickeringEffects", 1},
            {"GroundBlending", 1}, {"GroundDecor", 1}, {"LightingQuality", 3}, {"Shadows", 1}, {"ShadowQuality", 3},
            {"AmbientOcclusion", 2}, {"Texturing", 2}, {"Reflections", 3}, {"VSync", 0}, {"VolumetricLighting", 4},
            {"WindowMode", 2}, {"MaxForegroundFps", 300}, {"MaxBackgroundFps", 300}, {"GameRenderScale", 200},
            {"InterfaceScale", 400}, {"SmoothClipFade", 1}, {"CanopyCutout", 1}, {"CameraOcclusion", 1},
            {"ConsoleKeyPress", 1}, {"ConsoleKeyJavaStyle", 1}, {"CustomCursors", 1}, {"DiskCacheSize", -1},
            {"RemoveRoof", 3}, {"Language", 3}, {"EntityHighlights", 1}, {"RichPresence", 1}, {"HapticFeedback", 1},
            {"VolumeMainEffects", 255}, {"VolumeBackgroundEffects", 255}, {"VolumeSpeech", 255},
            {"VolumeMainMusic", 255}, {"VolumeLoginMusic", 255}, {"Diagnostics", 1}};
        return maxima;
    }

    // The folder is relative to the private home's root, as the store expects it; file is the path
    // of the database in it, for sqlite3 and direct file access.
    std::string folder;
    std::string file;
};

TEST_F(PreferenceStoreTest, AFirstStartLoadsTheDefaultsAndWritesEveryKeyOnce) {
    Preferences& p = Open();
    EXPECT_EQ(Values(), kDefaults);
    // Both roof records share one key, so Values shows only the first and the second needs its own
    // check.
    EXPECT_EQ(p.RemoveRoofSecond.m_value, 2);
    const std::map<std::string, std::string> rows = Stored();
    // The 42 keys of kDefaults give a value row and a bound row each, 84 in all; "Version" and the
    // two size rows make 87.
    EXPECT_EQ(rows.size(), 87u);
    EXPECT_EQ(rows, Saved(kDefaults, DeclaredBounds()));
    // Nothing pending for the callbacks installed later but the load's change from 0.
    ASSERT_TRUE(p.Bloom.m_pendingPrevious.has_value());
    // Bloom starts at 0 and the load sets it to its default of 1 with no callback installed, so 0
    // waits as the previous value.
    EXPECT_EQ(*p.Bloom.m_pendingPrevious, 0);
}

TEST_F(PreferenceStoreTest, DamagedRowsAreReportedOnceTakeTheirDefaultAndAreWrittenBack) {
    // Four rows are damaged. "3" and "-0" are the counterexamples: odd or not, both are numbers
    // and must be taken as stored.
    Seed({{"Version", "8"}, {"Bloom", "abc"}, {"MaxForegroundFps", "12x"}, {"InterfaceScale", "99999999999"},
          {"Shadows_MaxLower", "x"}, {"DrawDistance", "3"}, {"VolumeSpeech", "-0"}});
    // Output is switched on only around the load, so that the captured stderr holds the messages
    // of that load.
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    Preferences& p = Open();
    const std::string log = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    const struct {
        const char* key;
        const char* text;
    } damaged[] = {{"Bloom", "abc"},
                   {"MaxForegroundFps", "12x"},
                   {"InterfaceScale", "99999999999"},
                   {"Shadows_MaxLower", "x"}};
    for (const auto& d : damaged) {
        const std::string needle = std::string("\"") + d.key + "\" holds \"" + d.text + "\"";
        const size_t first = log.find(needle);
        EXPECT_NE(first, std::string::npos) << d.key << "\n" << log;
        // A second search starting just after the first hit shows that each damaged row is
        // reported once and not again when it is written back.
        EXPECT_EQ(log.find(needle, first + 1), std::string::npos) << d.key;
    }
    EXPECT_EQ(log.find("\"DrawDistance\" holds"), std::string::npos);
    EXPECT_EQ(p.Bloom.m_value, 1);
    EXPECT_EQ(p.MaxForegroundFps.m_value, 70);
    EXPECT_EQ(p.InterfaceScale.m_value, 100u);
    // A damaged bound falls back to the current maximum, which is 1 for Shadows, and leaves the
    // value itself alone.
    EXPECT_EQ(p.Shadows.m_maxLower, 1);
    EXPECT_EQ(p.DrawDistance.m_value, 3);
    // "-0" reads as the number 0. Had it counted as damage, the volume would be at its default of
    // 127.
    EXPECT_EQ(p.VolumeSpeech.m_value, 0);
    // Written back at once, and still so after the run.
    std::map<std::string, std::string> rows = Stored();
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"Bloom", "1"}, {"MaxForegroundFps", "70"}, {"InterfaceScale", "100"}, {"Shadows_MaxLower", "1"},
             {"DrawDistance", "3"}}) {
        EXPECT_EQ(rows[key], value) << key;
    }
    // Destroying the preferences saves again, and this save must not bring the damaged text back.
    preferences.reset();
    FileSystemSQL::ProcessAllStores();
    rows = Stored();
    EXPECT_EQ(rows["Bloom"], "1");
    EXPECT_EQ(rows["Shadows_MaxLower"], "1");
    EXPECT_EQ(rows["InterfaceScale"], "100");
}

TEST_F(PreferenceStoreTest, AValueAboveTheDevicesMaximumIsClampedQuietlyAndItsBoundKept) {
    Seed({{"Version", "8"}, {"Bloom", "3"}, {"Bloom_MaxLower", "2"}, {"VSync", "-1"}});
    DeviceLimits device;
    // Without renderable float targets Bloom's maximum falls to 0, so the stored 3 cannot stand.
    device.floatTargetRenderable[0] = device.floatTargetRenderable[1] = device.floatTargetRenderable[2] = false;
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    Preferences& p = Open(device);
    const std::string log = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    // Clamping to what the device can do is not damage, so no message about the row may appear.
    EXPECT_EQ(log.find("\" holds \""), std::string::npos) << log;
    EXPECT_EQ(p.Bloom.m_value, 0);
    // The bound keeps the stored 2 although the maximum is now 0; only the value is fitted to the
    // device.
    EXPECT_EQ(p.Bloom.m_maxLower, 2);
    EXPECT_EQ(p.VSync.m_value, 0);
    // With adaptive swap the same stored VSync loads as -1.
    preferences.reset();
    DeviceLimits adaptive;
    // Both flags together open the value -1, so the row that became 0 on the first device now
    // loads unchanged.
    adaptive.swapIntervalControl = adaptive.adaptiveSwap = true;
    Seed({{"Version", "8"}, {"VSync", "-1"}});
    EXPECT_EQ(Open(adaptive).VSync.m_value, -1);
}

TEST_F(PreferenceStoreTest, AStoredNumberIsClampedIntoTheRangeAndABoundTakenAsStored) {
    // On a device that lowers nothing. A 32-bit number outside the range is clamped when
    // applied, quietly and without a write-back (the save at the end writes the clamped
    // value); a bound is kept as stored, and the custom preset still stays inside the range.
    // Only text that is no 32-bit number is damage: reported, the default, written back.
    const struct {
        const char* key;
        const char* text;
        // For a bound row the key carries "_MaxLower" while the record is found by the plain key,
        // so both are listed.
        const char* record;
        // True compares the record's bound with the expected number, false compares its value.
        bool bound;
        // Stored numbers are clamped as signed ones, even for unsigned records: "-5" for
        // InterfaceScale gives the minimum 10, not the maximum 400 that the same bits read as
        // unsigned would give.
        int32_t expected;
        // The limit is the signed 32-bit range. 2147483647 still fits and is clamped to 200;
        // 2147483648 does not, so GameRenderScale takes its default of 100 although the record is
        // unsigned.
        bool damaged;
        std::optional<int32_t> afterCustomPreset;  // the record's value
    } cases[] = {
        {"Brightness", "99", "Brightness", false, 4, false, {}},
        {"Brightness", "-7", "Brightness", false, 0, false, {}},
        {"DiskCacheSize", "5", "DiskCacheSize", false, -1, false, {}},
        {"DiskCacheSize", "-2147483648", "DiskCacheSize", false, -3, false, {}},
        {"InterfaceScale", "5", "InterfaceScale", false, 10, false, {}},
        {"InterfaceScale", "-5", "InterfaceScale", false, 10, false, {}},
        {"GameRenderScale", "2147483647", "GameRenderScale", false, 200, false, {}},
        {"GameRenderScale", "2147483648", "GameRenderScale", false, 100, true, {}},
        {"GameRenderScale", "4294967295", "GameRenderScale", false, 100, true, {}},
        {"MaxForegroundFps", "1000", "MaxForegroundFps", false, 300, false, {}},
        {"MaxForegroundFps", "0", "MaxForegroundFps", false, 5, false, {}},
        {"WindowMode", "3", "WindowMode", false, 2, false, {}},
        {"VSync", "3", "VSync", false, 0, false, {}},
        {"Bloom", "abc", "Bloom", false, 1, true, {}},
        {"Bloom_MaxLower", "7", "Bloom", true, 7, false, {}},
        {"InterfaceScale_MaxLower", "-5", "InterfaceScale", true, -5, false, {}},
        // Shadows' level-2 entry is 1: a bound above the range leaves it, one below gives 0.
        {"Shadows_MaxLower", "7", "Shadows", true, 7, false, 1},
        {"Shadows_MaxLower", "-4", "Shadows", true, -4, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " \"" + c.text + "\"");
        // The current version is seeded too, so that no version reset touches the row under test.
        Seed({{"Version", "8"}, {c.key, c.text}});
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        Preferences& p = Open();
        const std::string log = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        const PreferenceRecord* record = p.Find(c.record);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(c.bound ? record->MaxLowerBits() : record->ValueBits(), c.expected);
        EXPECT_EQ(log.find(std::string("\"") + c.key + "\" holds") != std::string::npos, c.damaged) << log;
        // This is the text the row must end with: a bound stays as it was stored, a value becomes
        // the clamped or default number.
        const std::string loaded = c.bound ? c.text : std::to_string(c.expected);
        // Right after the load only a damaged row has been rewritten. A clamped one still holds
        // its old text: Brightness is 4 in memory while the table says "99".
        EXPECT_EQ(Stored()[c.key], c.damaged ? loaded : std::string(c.text)) << "after the load";
        if (c.afterCustomPreset) {
            p.SetCustomPreset(*renderer, Effects());
            // The preset's entry 1 is limited by the bound and then by the range. With bound 7 it
            // stays 1; with bound -4 it would be -4, and the range 0 to 1 makes it 0.
            EXPECT_EQ(record->ValueBits(), *c.afterCustomPreset);
            EXPECT_EQ(record->MaxLowerBits(), c.expected);
        }
        preferences.reset();
        FileSystemSQL::ProcessAllStores();
        // The save on destruction writes what the records hold, so "99" has now become "4".
        EXPECT_EQ(Stored()[c.key], loaded) << "after the save";
    }
}

TEST_F(PreferenceStoreTest, ACorruptFileIsKeptAsideAndTheDefaultsLoad) {
    // The folder is made by hand because an ofstream creates the file but not the folders above
    // it.
    mrv::testing::Run("mkdir -p '" + mrv::testing::PrivateHome::Root() + "/" + folder + "'");
    {
        std::ofstream out(file, std::ios::binary);
        // The fixed seed gives the same 8192 bytes in every run, and they do not form a database.
        std::mt19937 random(131);
        for (int i = 0; i < 8192; ++i) out.put(char(random() & 0xFF));
    }
    Open();
    EXPECT_EQ(Values(), kDefaults);
    struct stat kept {};
    // The unreadable file must still exist beside the new one, under the same name with ".corrupt"
    // added.
    EXPECT_EQ(::stat((file + ".corrupt").c_str(), &kept), 0);
    // The replacement is a complete store: it holds the same 87 rows as after a first start.
    EXPECT_EQ(Stored(), Saved(kDefaults, DeclaredBounds()));
}

// A store that cannot open its file still ends the load: the records take their defaults and
// apply them, as on a first start, and nothing is kept.
TEST_F(PreferenceStoreTest, AStoreThatCannotOpenItsFileLoadsTheDefaults) {
    const struct {
        const char* name;
        // A printf format with one %s, which takes the full path of the case's folder.
        const char* make;       // made below the root before the preferences open the store
        const char* subFolder;  // below the case's folder
    } cases[] = {
        {"folder below a regular file", "touch '%s'", "inner"},
        {"database path is a folder", "mkdir -p '%s/Settings.kcache'", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        preferences.reset();
        // The position in the array is appended to the folder's name, so the obstacle made for one
        // case is not in the way of the other.
        const std::string sub = folder + "." + std::to_string(&k - cases);
        char command[1024];
        std::snprintf(command, sizeof command, k.make, (mrv::testing::PrivateHome::Root() + "/" + sub).c_str());
        mrv::testing::Run("mkdir -p '" + mrv::testing::PrivateHome::Root() + "'; " + command);
        // In the first case the store's folder would lie inside a regular file, so it cannot be
        // created. In the second the folder exists, but a directory stands where the database file
        // belongs.
        const std::string storeFolder = *k.subFolder ? sub + "/" + k.subFolder : sub;
        std::vector<std::function<void()>> posted;
        // Tasks are collected instead of run, so the test can look at the records before the load
        // and then start it itself.
        auto post = [&](std::function<void()> task) { posted.push_back(std::move(task)); };
        preferences =
            std::make_unique<Preferences>(storeFolder.c_str(), *renderer, Effects(), false, DeviceLimits{}, post);
        ASSERT_TRUE(mrv::testing::PumpUntil([&] { return !posted.empty(); }, 5000));
        // Further passes give the failed store the chance to post again; the count of one below
        // shows that it does not.
        for (int i = 0; i < 5; ++i) FileSystemSQL::ProcessAllStores();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_TRUE(preferences->Table()->GetStore()->IsFailed());
        // This volume's default is 127, so 0 shows that failing to open has not yet touched the
        // records.
        EXPECT_EQ(preferences->VolumeMainMusic.m_value, 0);
        posted[0]();
        EXPECT_TRUE(preferences->IsLoaded());
        EXPECT_EQ(Values(), kDefaults);
        EXPECT_EQ(preferences->RemoveRoofSecond.m_value, 2);
        std::vector<std::pair<int32_t, int32_t>> heard;
        preferences->Brightness.SetPostApplyCallback(
            [&](const BrightnessLevel& v, const BrightnessLevel& p) { heard.emplace_back(v, p); });
        // A late callback hears the defaults as one change from 0 to 2, just as after a load from
        // a working store.
        EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
    }
}

TEST_F(PreferenceStoreTest, OlderVersionsResetTheirRowsAndResetKeepsTheRest) {
    // Every record stored away from its default: 0 where the default is above 0, else 1.
    std::map<std::string, std::string> stored;
    std::map<std::string, int32_t> moved;
    for (const auto& [key, value] : kDefaults) {
        // Bloom's default of 1 is stored as 0 and CameraOcclusion's 0 as 1. The exceptions below
        // are records for which this rule gives a number outside their range, such as 0 for a
        // frame rate that starts at 5.
        int32_t other = value > 0 ? 0 : 1;
        if (key == "WindowMode") other = 1;
        if (key == "MaxForegroundFps" || key == "MaxBackgroundFps") other = 30;
        if (key == "GameRenderScale" || key == "InterfaceScale") other = 50;
        if (key == "DiskCacheSize") other = -3;
        // VSync stays at its default because 0 is its only value on this device.
        if (key == "VSync") other = 0;
        moved[key] = other;
        stored[key] = std::to_string(other);
    }
    // The rows each case gives back their default.
    const std::vector<std::string> resetRows = {
        "AnisotropicFiltering", "AntialiasingMode", "AntialiasingQuality", "AutoSetup", "Bloom", "Brightness", "DOF",
        "DrawDistance", "FlickeringEffects", "GroundBlending", "GroundDecor", "LightingQuality", "Shadows",
        "ShadowQuality", "Texturing", "WindowMode", "MaxForegroundFps", "MaxBackgroundFps", "GameRenderScale",
        "InterfaceScale", "AmbientOcclusion", "SmoothClipFade", "CanopyCutout", "Reflections", "VolumetricLighting",
        "VSync", "CameraOcclusion", "Diagnostics"};
    struct Case {
        const char* what;
        const char* version;  // null: no "Version" row
        // Two ways to the same reset: the flag given to the constructor, or the key held down
        // while the preferences are built and loaded.
        bool reset, keyHeld;
        // The keys expected back at their default; every other key must keep its moved value,
        // which also catches a reset that goes too far.
        std::vector<std::string> defaults;
    };
    const Case cases[] = {
        {"version 8", "8", false, false, {}},
        {"version 4", "4", false, false, {"GroundDecor", "GroundBlending"}},
        {"version 2", "2", false, false, {"GroundDecor", "GroundBlending", "ConsoleKeyPress", "ConsoleKeyJavaStyle"}},
        {"no version", nullptr, false, false,
         {"Brightness", "Reflections", "GroundBlending", "GroundDecor", "ConsoleKeyPress", "ConsoleKeyJavaStyle"}},
        {"a damaged version counts as 1", "v8", false, false,
         {"Brightness", "Reflections", "GroundBlending", "GroundDecor", "ConsoleKeyPress", "ConsoleKeyJavaStyle"}},
        {"the launcher's reset", "8", true, false, resetRows},
        {"key code 1 held", "8", false, true, resetRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preferences.reset();
        std::map<std::string, std::string> rows = stored;
        // Without a version the row is left out altogether, which must give the same result as
        // version 1.
        if (c.version != nullptr) rows["Version"] = c.version;
        Seed(rows);
        Input input;
        // The input is not passed to Open, so the key has to be down before the preferences are
        // built, and it is released only after the load.
        if (c.keyHeld) input.OnKeyDown(Preferences::kResetKeyCode);
        Open({}, c.reset);
        if (c.keyHeld) input.OnKeyUp(Preferences::kResetKeyCode);
        // The moved values are the starting point, and only the keys a case names are put back.
        // For version 4 that is GroundDecor and GroundBlending, while Bloom must stay at 0.
        std::map<std::string, int32_t> expected = moved;
        for (const std::string& key : c.defaults) expected[key] = kDefaults.at(key);
        EXPECT_EQ(Values(), expected);
        EXPECT_EQ(preferences->RemoveRoofSecond.m_value, preferences->RemoveRoof.m_value);
        // Whatever version was seeded, the load leaves "8", so the rows of an older version are
        // not reset again at the next start.
        EXPECT_EQ(Stored()["Version"], "8");
    }
}

TEST_F(PreferenceStoreTest, TheSecondRoofRecordFollowsTheFirstAndIsNeverSaved) {
    Seed({{"Version", "8"}, {"RemoveRoof", "1"}});
    Preferences& p = Open();
    EXPECT_EQ(p.RemoveRoof.m_value, 1);
    EXPECT_EQ(p.RemoveRoofSecond.m_value, 1);
    // Setting the second record changes it alone. The first keeps 1, and since the row belongs to
    // the first, the table keeps "1".
    p.SetByIndex(Preferences::kSecondRoofIndex, 3, *renderer, Effects());
    EXPECT_EQ(p.RemoveRoofSecond.m_value, 3);
    EXPECT_EQ(Stored()["RemoveRoof"], "1");
    preferences.reset();
    FileSystemSQL::ProcessAllStores();
    // The save on destruction goes through the records too, and must not let the second one's 3
    // overwrite the shared row.
    EXPECT_EQ(Stored()["RemoveRoof"], "1");
    EXPECT_EQ(Open().RemoveRoofSecond.m_value, 1);
}

TEST_F(PreferenceStoreTest, AChangeIsWrittenAtOnceAndSurvivesTheNextRun) {
    Preferences& p = Open();
    // Index 22 reaches the main effects volume and index 13 the foreground frame rate, as the rows
    // read below show.
    p.SetByIndex(22, 200, *renderer, Effects());
    p.SetByIndex(13, 120, *renderer, Effects());
    std::map<std::string, std::string> rows = Stored();
    EXPECT_EQ(rows["VolumeMainEffects"], "200");
    EXPECT_EQ(rows["MaxForegroundFps"], "120");
    // The bound row stays at the maximum of 300; a change by hand moves only the value.
    EXPECT_EQ(rows["MaxForegroundFps_MaxLower"], "300");
    // 0xC8 is 200, so the change also shows in the data encoded for the server, at byte 52.
    EXPECT_EQ(p.EncodeForServer().Data()[52], 0xC8);
    preferences.reset();
    Preferences& next = Open();
    EXPECT_EQ(next.VolumeMainEffects.m_value, 200);
    EXPECT_EQ(next.MaxForegroundFps.m_value, 120);
}

TEST_F(PreferenceStoreTest, PreferencesGoneBeforeTheirLoadLeaveTheStoreAlone) {
    Seed({{"Version", "8"}, {"Brightness", "3"}});
    // Build returns without waiting for the load, so the preferences are destroyed while their
    // records still hold the initial 0.
    Build({}, false, folder);
    preferences.reset();
    FileSystemSQL::ProcessAllStores();
    const std::map<std::string, std::string> rows = Stored();
    // A save from records that never loaded would put zeros over the stored settings. Two rows,
    // with Brightness still "3", show that none was made.
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at("Brightness"), "3");
}

TEST_F(PreferenceStoreTest, TheFullScreenSizeKeysLoadEachOnTheirOwn) {
    Seed({{"Version", "8"}, {"FullScreenHeight", "567"}});
    Preferences& p = Open();
    // A missing width stays 0 and does not make the load drop the height that is there.
    EXPECT_EQ(p.WindowMode.m_fullScreenWidth, 0);
    EXPECT_EQ(p.WindowMode.m_fullScreenHeight, 567);
    p.WindowMode.SetFullScreenSize(1234, 567);
    // The new size is checked after the preferences are gone, so that the save on destruction is
    // included.
    preferences.reset();
    FileSystemSQL::ProcessAllStores();
    std::map<std::string, std::string> rows = Stored();
    EXPECT_EQ(rows["FullScreenWidth"], "1234");
    EXPECT_EQ(rows["FullScreenHeight"], "567");
    Preferences& next = Open();
    EXPECT_EQ(next.WindowMode.m_fullScreenWidth, 1234);
    EXPECT_EQ(next.WindowMode.m_fullScreenHeight, 567);
}

TEST_F(PreferenceStoreTest, TheLoadRunsAsAFrameTaskAndCallbacksHearItOnce) {
    std::vector<std::function<void()>> posted;
    preferences = std::make_unique<Preferences>(folder.c_str(), *renderer, Effects(), false, DeviceLimits{},
                                                [&](std::function<void()> task) { posted.push_back(std::move(task)); });
    // One deadline serves both waiting loops of this test. If no task arrives they end, and the
    // ASSERT after each reports it instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (posted.empty() && std::chrono::steady_clock::now() < end) FileSystemSQL::ProcessAllStores();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(preferences->IsLoaded());
    // The rows have been read and the task posted, but no record changes until the task is run.
    EXPECT_EQ(preferences->Brightness.m_value, 0);
    posted[0]();
    EXPECT_TRUE(preferences->IsLoaded());
    std::vector<std::pair<int32_t, int32_t>> heard;
    preferences->Brightness.SetPostApplyCallback(
        [&](const BrightnessLevel& v, const BrightnessLevel& p) { heard.emplace_back(v, p); });
    // The callback is installed after the load and still hears it, once, as the change from the
    // initial 0 to the default 2.
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
    // A load posted for preferences that are gone does nothing.
    preferences.reset();
    // The task that already ran is removed, since the next loop waits for the list to stop being
    // empty.
    posted.clear();
    Seed({{"Version", "8"}});
    preferences = std::make_unique<Preferences>(folder.c_str(), *renderer, Effects(), false, DeviceLimits{},
                                                [&](std::function<void()> task) { posted.push_back(std::move(task)); });
    while (posted.empty() && std::chrono::steady_clock::now() < end) FileSystemSQL::ProcessAllStores();
    ASSERT_EQ(posted.size(), 1u);
    // The preferences go while their load is still waiting in the list, so the task below runs
    // without the object it was made for.
    preferences.reset();
    posted[0]();
    // A load that had run would have written every default. The single seeded row shows that the
    // late task changed nothing.
    EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{"Version", "8"}}));
}

}  // namespace
}  // namespace mrv
