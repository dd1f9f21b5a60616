// Script access by index: the 36 indexes and their options, the VSync shift, the coupled roof
// records, the indexes outside the table and the special choice rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/prefs/tests/PrefsTestSupport.h"

namespace mrv {
namespace {

using prefs_test::PreferencesFixture;

class PreferenceIndexTest : public PreferencesFixture {};

TEST_F(PreferenceIndexTest, EachIndexNamesItsOption) {
    Preferences& p = Build();
    // The position in this array is the index that scripts use, so inserting or reordering entries
    // changes what existing scripts reach. Addresses are compared, not values, so the preferences
    // need not be loaded.
    const PreferenceRecord* const expected[Preferences::kIndexCount] = {
        &p.AmbientOcclusion, &p.AnisotropicFiltering, &p.AntialiasingMode, &p.AntialiasingQuality,
        &p.Bloom, &p.Brightness, &p.CustomCursors, &p.DOF, &p.DrawDistance, &p.GroundBlending, &p.GroundDecor,
        &p.InterfaceScale, &p.LightingQuality, &p.MaxForegroundFps, &p.MaxBackgroundFps, &p.Reflections,
        &p.RemoveRoof, &p.RemoveRoofSecond, &p.GameRenderScale, &p.Shadows, &p.ShadowQuality, &p.Texturing,
        &p.VolumeMainEffects, &p.VolumeMainMusic, &p.VolumeBackgroundEffects, &p.VolumeSpeech,
        &p.VolumeLoginMusic, &p.VolumetricLighting, &p.VSync, &p.EntityHighlights, &p.SmoothClipFade,
        &p.CanopyCutout, &p.Diagnostics, &p.RichPresence, &p.Language, &p.HapticFeedback};
    for (int32_t i = 0; i < Preferences::kIndexCount; ++i) {
        EXPECT_EQ(p.GetOptionByIndex(i), expected[i]) << i;
    }
    // One below the table, the first index past its end, and one far outside. Reads answer with
    // null, 0 or false.
    for (int32_t outside : {-1, 36, 1000}) {
        EXPECT_EQ(p.GetOptionByIndex(outside), nullptr);
        EXPECT_EQ(p.GetValueByIndex(outside), 0);
        EXPECT_FALSE(p.IsValidByIndex(outside, 0));
        EXPECT_FALSE(p.HasChoicesByIndex(outside, *renderer));
    }
}

TEST_F(PreferenceIndexTest, SettersPassThroughAndIndexesOutsideTheTableChangeNothing) {
    Preferences& p = Loaded();
    // The bits of every record are kept, so a stray write to any option would show, not just one
    // to a neighbour of the table's ends.
    std::vector<int32_t> before;
    for (PreferenceRecord* record : p.Records()) before.push_back(record->ValueBits());
    p.SetByIndex(36, 1, *renderer, Effects());
    p.SetByIndex(-1, 1, *renderer, Effects());
    std::vector<int32_t> after;
    for (PreferenceRecord* record : p.Records()) after.push_back(record->ValueBits());
    EXPECT_EQ(after, before);
    p.SetByIndex(13, 120, *renderer, Effects());
    EXPECT_EQ(p.MaxForegroundFps.m_value, 120);
    EXPECT_EQ(p.GetValueByIndex(13), 120);
    // Setting clamps, 999 to 255, while the validity check does not: it turns 256 down. A caller
    // that wants to refuse a value has to ask first.
    p.SetByIndex(22, 999, *renderer, Effects());
    EXPECT_EQ(p.VolumeMainEffects.m_value, 255);
    EXPECT_TRUE(p.IsValidByIndex(22, 0));
    EXPECT_FALSE(p.IsValidByIndex(22, 256));
}

TEST_F(PreferenceIndexTest, VSyncIsSeenShiftedByOne) {
    // Range 0..0 here: 1 asks for 0, which it holds; 2 asks for 1, clamped to 0.
    Preferences& p = Loaded();
    // Script 0 asks for -1, which is also clamped to 0. Whatever was asked, the stored 0 reads
    // back as 0 + 1 = 1.
    for (int32_t script : {1, 2, 0}) {
        p.SetByIndex(Preferences::kVSyncIndex, script, *renderer, Effects());
        EXPECT_EQ(p.VSync.m_value, 0);
        EXPECT_EQ(p.GetValueByIndex(Preferences::kVSyncIndex), 1);
    }
    EXPECT_TRUE(p.IsValidByIndex(Preferences::kVSyncIndex, 1));
    // The check applies the same shift: script 0 means -1, which lies outside 0..0. With the
    // adaptive range further down it becomes valid.
    EXPECT_FALSE(p.IsValidByIndex(Preferences::kVSyncIndex, 0));
    // With adaptive swap the range is -1..3: script 0 stores -1.
    DeviceLimits adaptive;
    adaptive.swapIntervalControl = adaptive.adaptiveSwap = true;
    Preferences& q = Loaded(adaptive);
    q.SetByIndex(Preferences::kVSyncIndex, 0, *renderer, Effects());
    EXPECT_EQ(q.VSync.m_value, -1);
    EXPECT_EQ(q.GetValueByIndex(Preferences::kVSyncIndex), 0);
    // Script 3 is stored as 3 - 1 = 2.
    q.SetByIndex(Preferences::kVSyncIndex, 3, *renderer, Effects());
    EXPECT_EQ(q.VSync.m_value, 2);
    EXPECT_TRUE(q.IsValidByIndex(Preferences::kVSyncIndex, 0));
}

TEST_F(PreferenceIndexTest, TheRoofRecordsAreCoupled) {
    Preferences& p = Loaded();
    // Pairs of new and previous value, in the order the callback hears them.
    std::vector<std::pair<int32_t, int32_t>> heard;
    p.RemoveRoofSecond.SetPostApplyCallback([&](const RemoveRoofLevel& v, const RemoveRoofLevel& prev) {
        heard.emplace_back(v, prev);
    });
    // Drops anything heard while the callback was being set, so that just the changes below count.
    heard.clear();
    // 16: the first record clamped, the request unclamped in the second, quietly.
    p.SetByIndex(Preferences::kFirstRoofIndex, 9, *renderer, Effects());
    // The request of 9 becomes 3 in the first record and stays 9 in the second. The second may
    // therefore hold values outside the range, and code that needs a usable level asks
    // RoofRemovalLevel, which gives 3 here.
    EXPECT_EQ(p.RemoveRoof.m_value, 3);
    EXPECT_EQ(p.RemoveRoofSecond.m_value, 9);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(p.RoofRemovalLevel(), 3);
    // The same at the lower end: -4 is clamped to 0 in the first record and kept as it is in the
    // second.
    p.SetByIndex(Preferences::kFirstRoofIndex, -4, *renderer, Effects());
    EXPECT_EQ(p.RemoveRoof.m_value, 0);
    EXPECT_EQ(p.RemoveRoofSecond.m_value, -4);
    EXPECT_EQ(p.RoofRemovalLevel(), 0);
    // 17 with -1: the first record's value, through the change sequence.
    p.SetByIndex(Preferences::kFirstRoofIndex, 1, *renderer, Effects());
    // Written straight into the field, past the callback, to pull the records apart. Setting index
    // 16 to 1 left both at 1, and copying 1 over 1 would show nothing.
    p.RemoveRoofSecond.m_value = 3;
    p.SetByIndex(Preferences::kSecondRoofIndex, -1, *renderer, Effects());
    EXPECT_EQ(p.RemoveRoofSecond.m_value, 1);
    // Exactly one call, from 3 to 1: the copy is heard, unlike the writes through index 16.
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
    p.SetByIndex(Preferences::kSecondRoofIndex, 2, *renderer, Effects());
    // The coupling runs one way: a value other than -1 at index 17 changes the second record and
    // leaves the first at 1.
    EXPECT_EQ(p.RemoveRoofSecond.m_value, 2);
    EXPECT_EQ(p.RemoveRoof.m_value, 1);
}

TEST_F(PreferenceIndexTest, ChoicesFollowTheLinkedOptions) {
    Preferences& p = Loaded();
    // A state to arrange, the index to ask, and whether a choice should be offered there.
    struct Case {
        const char* what;
        int32_t index;
        std::function<void()> arrange;
        bool expected;
    };
    // The rows run in order on the same preferences and nothing is put back between them, so a row
    // that lowers a maximum has to follow the rows that need the full range. Volumetrics and Bloom
    // are each lowered in their last row for this reason. Clip fade and cutout offer a choice even
    // with a maximum of 0, unlike Bloom.
    const Case cases[] = {
        {"quality without a mode", 3, [&] { p.AntialiasingMode.m_value = 0; }, false},
        {"quality with a mode", 3, [&] { p.AntialiasingMode.m_value = 1; }, true},
        {"quality offered by its range alone", 3,
         [&] {
             // The quality has a range of its own up to 3 here, yet mode 0 still rules the choice
             // out.
             p.AntialiasingMode.m_value = 0;
             p.AntialiasingQuality.m_max = 3;
         },
         false},
        {"shadow quality without shadows", 20, [&] { p.Shadows.m_value = 0; }, false},
        {"shadow quality with shadows", 20, [&] { p.Shadows.m_value = 1; }, true},
        {"volumetrics with shadows", 27, [&] { p.Shadows.m_value = 1; }, true},
        {"volumetrics without shadows", 27, [&] { p.Shadows.m_value = 0; }, false},
        {"volumetrics lowered", 27,
         [&] {
             // Shadows are on, so the empty range alone must be what takes the choice away:
             // volumetrics need both.
             p.Shadows.m_value = 1;
             p.VolumetricLighting.m_max = 0;
         },
         false},
        {"clip fade lowered", 30, [&] { p.SmoothClipFade.m_max = 0; }, true},
        {"cutout lowered", 31, [&] { p.CanopyCutout.m_max = 0; }, true},
        {"DOF at draw distance 0", 7, [&] { p.DrawDistance.m_value = 0; }, false},
        {"DOF at draw distance 2", 7, [&] { p.DrawDistance.m_value = 2; }, true},
        {"an option with a range", 4, [] {}, true},
        {"lowered option", 4, [&] { p.Bloom.m_max = 0; }, false},
    };
    for (const Case& c : cases) {
        // Changes the fields directly, so the answer has to come from the current values and
        // ranges at the time of asking.
        c.arrange();
        EXPECT_EQ(p.HasChoicesByIndex(c.index, *renderer), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace mrv
