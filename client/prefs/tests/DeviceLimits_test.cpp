// The ranges the device allows: each capability rule on a fixture that breaks only that rule,
// the declared ranges on a device that lowers nothing, and the preset tables clamped to them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "client/prefs/tests/PrefsTestSupport.h"

namespace mrv {
namespace {

using prefs_test::PreferencesFixture;
using prefs_test::SetAvailability;

// Adds nothing to the base fixture; the derived name groups these tests in a suite of their own,
// while Build, Effects, renderer and preferences come from PreferencesFixture.
class DeviceLimitsTest : public PreferencesFixture {};

// (min, max) of every record by key; the second RemoveRoof shares the first's.
std::map<std::string, std::pair<int32_t, int32_t>> Ranges(Preferences& preferences) {
    std::map<std::string, std::pair<int32_t, int32_t>> out;
    for (PreferenceRecord* record : preferences.Records()) {
        // emplace leaves an existing entry alone, so for a repeated key the range of the record
        // that comes first in Records() is kept; assigning through operator[] would keep the last
        // one instead.
        out.emplace(record->Key(), std::make_pair(record->MinBits(), record->MaxBits()));
    }
    return out;
}

// The whole map is compared, so an option that is added, dropped or renamed fails this test just
// as a changed bound does. A new option therefore needs a row here.
TEST_F(DeviceLimitsTest, ADeviceThatLowersNothingKeepsTheDeclaredRanges) {
    Preferences& p = Build();
    const std::map<std::string, std::pair<int32_t, int32_t>> declared = {
        {"AutoSetup", {0, 5}}, {"AnisotropicFiltering", {0, 4}}, {"AntialiasingMode", {0, 3}},
        {"AntialiasingQuality", {0, 3}}, {"Bloom", {0, 3}}, {"Brightness", {0, 4}}, {"DOF", {0, 1}},
        {"DrawDistance", {0, 3}}, {"FlickeringEffects", {0, 1}}, {"GroundBlending", {0, 1}}, {"GroundDecor", {0, 1}},
        {"LightingQuality", {0, 3}}, {"Shadows", {0, 1}}, {"ShadowQuality", {0, 3}}, {"AmbientOcclusion", {0, 2}},
        {"Texturing", {0, 2}}, {"Reflections", {0, 3}}, {"VSync", {0, 0}}, {"VolumetricLighting", {0, 4}},
        {"WindowMode", {1, 2}}, {"MaxForegroundFps", {5, 300}}, {"MaxBackgroundFps", {5, 300}},
        {"GameRenderScale", {30, 200}}, {"InterfaceScale", {10, 400}}, {"SmoothClipFade", {0, 1}},
        {"CanopyCutout", {0, 1}}, {"CameraOcclusion", {0, 1}}, {"ConsoleKeyPress", {0, 1}},
        {"ConsoleKeyJavaStyle", {0, 1}}, {"CustomCursors", {0, 1}}, {"DiskCacheSize", {-3, -1}},
        {"RemoveRoof", {0, 3}}, {"Language", {0, 3}}, {"EntityHighlights", {0, 1}}, {"RichPresence", {0, 1}},
        {"HapticFeedback", {0, 1}}, {"VolumeMainEffects", {0, 255}}, {"VolumeBackgroundEffects", {0, 255}},
        {"VolumeSpeech", {0, 255}}, {"VolumeMainMusic", {0, 255}}, {"VolumeLoginMusic", {0, 255}},
        {"Diagnostics", {0, 1}}};
    EXPECT_EQ(Ranges(p), declared);
    // The range and m_maxLower are separate limits: VSync's range ends at 0 on this device and
    // WindowMode's at 2, yet both keep 3 here. Lowering a range must not touch this field.
    EXPECT_EQ(p.VSync.m_maxLower, 3);
    EXPECT_EQ(p.WindowMode.m_maxLower, 3);
    EXPECT_EQ(p.Bloom.m_maxLower, 3);
    // Nothing before the load: every value 0.
    for (PreferenceRecord* record : p.Records()) EXPECT_EQ(record->ValueBits(), 0) << record->Key();
}

// Runs one table of devices against a shared baseline. A case lists just the ranges it changes,
// and the rest must equal the baseline, so a rule that spills over to another option fails. An
// empty list states that the device change lowers nothing.
TEST_F(DeviceLimitsTest, EachCapabilityRuleLowersItsOptionAlone) {
    struct Case {
        const char* what;
        // Edits a default-constructed DeviceLimits, so the fields it does not name keep their
        // defaults.
        std::function<void(DeviceLimits&)> device;
        // Since 0 stands for no block, block number 0 itself cannot be named by a case.
        uint8_t unavailableBlock;  // 0: every block available
        // Entries replace those of the baseline by key. A misspelt key would add an entry instead,
        // and the comparison would then fail.
        std::map<std::string, std::pair<int32_t, int32_t>> changed;
    };
    const Case cases[] = {
        {"no anisotropic filtering", [](DeviceLimits& d) { d.anisotropicFiltering = false; }, 0,
         {{"AnisotropicFiltering", {0, 0}}}},
        {"no texture flag", [](DeviceLimits& d) { d.textureFlag = false; }, 0, {{"AnisotropicFiltering", {0, 0}}}},
        {"no texture flag nor texture LOD",
         [](DeviceLimits& d) {
             // Both flags have to go before Texturing falls to 0: the case above clears
             // textureFlag alone and leaves Texturing at its full range. AnisotropicFiltering
             // falls in both cases.
             d.textureFlag = false;
             d.shaderTextureLod = false;
         },
         0, {{"AnisotropicFiltering", {0, 0}}, {"Texturing", {0, 0}}}},
        {"shader level 2", [](DeviceLimits& d) { d.shaderLevel = 2; }, 0,
         {{"AntialiasingMode", {0, 0}}, {"LightingQuality", {0, 0}}, {"Texturing", {0, 0}}, {"Reflections", {0, 0}},
          {"SmoothClipFade", {0, 0}}, {"CanopyCutout", {0, 0}}}},
        {"no multisample textures", [](DeviceLimits& d) { d.multisampleTextures = false; }, 0,
         {{"AntialiasingMode", {0, 1}}}},
        {"one depth sample", [](DeviceLimits& d) { d.maxDepthTextureSamples = 1; }, 0, {{"AntialiasingMode", {0, 1}}}},
        {"no float target", [](DeviceLimits& d) { d.floatTargetRenderable[0] = d.floatTargetRenderable[1] = d.floatTargetRenderable[2] = false; },
         0, {{"Bloom", {0, 0}}}},
        {"one float target", [](DeviceLimits& d) { d.floatTargetRenderable[0] = d.floatTargetRenderable[1] = false; }, 0,
         {}},
        {"video memory class 0", [](DeviceLimits& d) { d.videoMemoryClass = 0; }, 0,
         {{"Bloom", {0, 0}}, {"DOF", {0, 0}}, {"SmoothClipFade", {0, 0}}, {"CanopyCutout", {0, 0}}}},
        {"no lighting flag", [](DeviceLimits& d) { d.lightingFlag = false; }, 0, {{"LightingQuality", {0, 0}}}},
        {"no sun shadows", [](DeviceLimits&) {}, prefs_test::kSunShadowsBlock, {{"Shadows", {0, 0}}}},
        {"no SSAO", [](DeviceLimits&) {}, prefs_test::kSsaoBlock, {{"AmbientOcclusion", {0, 0}}}},
        {"texel offset 3", [](DeviceLimits& d) { d.maxProgramTexelOffset = 3; }, 0, {{"AmbientOcclusion", {0, 1}}}},
        {"ARM", [](DeviceLimits& d) { d.gpuVendor = DeviceLimits::kArmVendor; }, 0, {{"AmbientOcclusion", {0, 1}}}},
        {"no texture barrier", [](DeviceLimits& d) { d.textureBarrier = false; }, 0, {{"AmbientOcclusion", {0, 1}}}},
        {"S3TC at video class 2",
         [](DeviceLimits& d) {
             // Together with the next case this brackets the video class: a compressed format at
             // class 2 stops Texturing at 1, while one at class 3 leaves it at 2.
             d.s3tc = true;
             d.videoMemoryClass = 2;
         },
         0, {{"Texturing", {0, 1}}}},
        {"ETC2 at video class 3",
         [](DeviceLimits& d) {
             d.etc2 = true;
             d.videoMemoryClass = 3;
         },
         0, {}},
        {"no caustics", [](DeviceLimits&) {}, prefs_test::kCausticsBlock, {{"Reflections", {0, 2}}}},
        {"no reflection flag", [](DeviceLimits& d) { d.reflectionFlag = false; }, prefs_test::kCausticsBlock,
         {{"Reflections", {0, 1}}}},
        {"no volumetric scattering", [](DeviceLimits&) {}, prefs_test::kVolumetricBlock,
         {{"VolumetricLighting", {0, 0}}}},
        {"no cutout flag", [](DeviceLimits& d) { d.cutoutFlag = false; }, 0, {{"CanopyCutout", {0, 0}}}},
        {"swap interval control", [](DeviceLimits& d) { d.swapIntervalControl = true; }, 0, {{"VSync", {0, 3}}}},
        {"adaptive swap",
         [](DeviceLimits& d) {
             // Both flags are needed for the minimum of -1. Control alone gives 0 to 3, and the
             // last case, adaptiveSwap without control, stays at the declared 0 to 0.
             d.swapIntervalControl = true;
             d.adaptiveSwap = true;
         },
         0, {{"VSync", {-1, 3}}}},
        {"adaptive swap without control", [](DeviceLimits& d) { d.adaptiveSwap = true; }, 0, {}},
    };
    // Ranges returns a copy, so the baseline outlives the Preferences it was read from, which the
    // loop destroys.
    const std::map<std::string, std::pair<int32_t, int32_t>> full = Ranges(Build());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's Preferences go first, so none of its records is alive while the
        // blocks beneath are changed.
        preferences.reset();
        // Undoes the block an earlier case made unavailable. It has to run before the next
        // SetAvailability, or it would cancel that one too.
        prefs_test::MakeRangeBlocksAvailable(Effects());
        if (c.unavailableBlock != 0) SetAvailability(Effects(), c.unavailableBlock, false);
        DeviceLimits device;
        c.device(device);
        std::map<std::string, std::pair<int32_t, int32_t>> expected = full;
        for (const auto& [key, range] : c.changed) expected[key] = range;
        Preferences& p = Build(device);
        EXPECT_EQ(Ranges(p), expected);
        // The persisted bounds keep their declared values.
        EXPECT_EQ(p.Bloom.m_maxLower, 3);
        // Holds even where the range is lower: without the SSAO block the range ends at 0, and
        // with a texel offset of 3 it ends at 1, but this field stays 2.
        EXPECT_EQ(p.AmbientOcclusion.m_maxLower, 2);
    }
}

// With a maximum of 0 equal to the minimum, DOF and SmoothClipFade report no choices. Loading with
// nothing stored must then give the lowered value, not the default of an unrestricted device.
TEST_F(DeviceLimitsTest, AnOptionLoweredToItsMinimumOffersNoChoiceAndLoadsTheLoweredDefault) {
    DeviceLimits device;
    device.videoMemoryClass = 0;
    Preferences& p = Build(device);
    EXPECT_FALSE(p.DOF.HasChoices(*renderer));
    EXPECT_FALSE(p.SmoothClipFade.HasChoices(*renderer));
    p.ApplyLoad({}, false);
    // The options have different types, so the casts give the braced list the single element type
    // that the loop needs.
    for (PreferenceRecord* record : {static_cast<PreferenceRecord*>(&p.DOF), static_cast<PreferenceRecord*>(&p.Bloom),
                                     static_cast<PreferenceRecord*>(&p.SmoothClipFade),
                                     static_cast<PreferenceRecord*>(&p.CanopyCutout)}) {
        EXPECT_EQ(record->ValueBits(), 0) << record->Key();
    }
    // Options that video class 0 does not lower still load above 0, which shows that the zeros
    // above come from the ranges and not from a load that did nothing.
    EXPECT_EQ(p.Texturing.m_value, 2);
    EXPECT_EQ(p.Shadows.m_value, 1);
}

TEST_F(DeviceLimitsTest, ThePresetTablesComeOutClampedToTheRanges) {
    DeviceLimits device;
    device.shaderLevel = 2;
    device.multisampleTextures = true;
    // Availability is settled before Build because the tables are checked straight after it, with
    // no load in between.
    SetAvailability(Effects(), prefs_test::kSsaoBlock, false);
    SetAvailability(Effects(), prefs_test::kVolumetricBlock, false);
    Preferences& p = Build(device);
    // Entry order: AntialiasingMode, AntialiasingQuality, Bloom, DOF, DrawDistance,
    // LightingQuality, Shadows, ShadowQuality, Texturing, Reflections, AmbientOcclusion,
    // AnisotropicFiltering, VolumetricLighting, GroundDecor, SmoothClipFade, CanopyCutout,
    // EntityHighlights. Shader level 2 takes AntialiasingMode, LightingQuality, Texturing,
    // Reflections, SmoothClipFade and CanopyCutout to 0; the blocks AmbientOcclusion and
    // VolumetricLighting.
    const PresetTable expected[kPresetLevels] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1},
        {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1},
        {0, 1, 2, 1, 2, 0, 1, 2, 0, 0, 0, 2, 0, 1, 0, 0, 1},
        {0, 2, 3, 1, 3, 0, 1, 3, 0, 0, 0, 3, 0, 1, 0, 0, 1},
    };
    // Levels count from 1 and the array from 0, so level 5 is compared with expected[4].
    for (int32_t level = 1; level <= kPresetLevels; ++level) {
        EXPECT_EQ(PresetLevelTable(level), expected[level - 1]) << "level " << level;
    }
    // Clamping again changes nothing; another table is clamped the same way.
    PresetTable table = DeclaredPresetTable(5);
    p.ClampPresetTable(table);
    EXPECT_EQ(table, expected[4]);
    // The tables are read through free functions and outlive this Preferences, so the clamped
    // values would leak into later tests. The checks above are EXPECT, not ASSERT, so a failed one
    // still reaches this line.
    RestoreDeclaredPresetTables();
}

}  // namespace
}  // namespace mrv
