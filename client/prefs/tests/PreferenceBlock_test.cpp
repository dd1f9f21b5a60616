// The preference block the game server reads: its fixed bytes, the options it carries at their
// offsets (low 8 bits, the four 16-bit fields big-endian), options it does not carry left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "client/prefs/tests/PrefsTestSupport.h"

namespace mrv {
namespace {

using prefs_test::PreferencesFixture;

// The fixed bytes by offset.
const std::map<size_t, uint8_t> kFixed = {{0, 38}, {1, 1},  {2, 0},  {6, 5},  {9, 1},  {12, 2}, {13, 1},
                                          {14, 2}, {16, 3}, {17, 0}, {18, 2}, {20, 1}, {21, 1}, {22, 0},
                                          {24, 1}, {25, 0}, {26, 1}, {46, 4}, {47, 0}, {48, 0}, {49, 0},
                                          {57, 1}};

// Copies what has been written, up to the write position, so that whole blocks can be compared and
// printed as vectors.
std::vector<uint8_t> Bytes(const PacketT& block) { return {block.Data(), block.Data() + block.position}; }

class PreferenceBlockTest : public PreferencesFixture {};

TEST_F(PreferenceBlockTest, WithoutPreferencesOnlyTheFixedBytesAreSet) {
    const PacketT block = Preferences::EncodeForServer(nullptr);
    // Size and position agree, so the block is filled to its end with no spare room.
    ASSERT_EQ(block.Size(), 58u);
    EXPECT_EQ(block.position, 58u);
    for (size_t offset = 0; offset < 58; ++offset) {
        // An offset missing from kFixed belongs to an option and must read 0 when there are no
        // preferences to take it from.
        EXPECT_EQ(block.Data()[offset], kFixed.count(offset) ? kFixed.at(offset) : 0) << "offset " << offset;
    }
}

TEST_F(PreferenceBlockTest, EveryDefaultOnADeviceThatLowersNothing) {
    // The 16-bit fields can be read off here: 0x00 0x46 at offset 36 is 70 for MaxForegroundFps,
    // and 0x00 0x0F at 38 is 15 for MaxBackgroundFps. The 0xFE at 50 is the low byte of -2 for
    // DiskCacheSize.
    const std::vector<uint8_t> expected = {
        0x26, 0x01, 0x00, 0x01, 0x01, 0x02, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02,
        0x01, 0x03, 0x00, 0x02, 0x02, 0x01, 0x01, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02, 0x01, 0x01,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x0F, 0x00, 0x64, 0x00, 0x64, 0x01,
        0x00, 0x04, 0x00, 0x00, 0x00, 0xFE, 0x01, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x01};
    EXPECT_EQ(Bytes(Loaded().EncodeForServer()), expected);
}

TEST_F(PreferenceBlockTest, TheCarriedOptionsGoToTheirOffsetsAndTheOthersChangeNothing) {
    DeviceLimits device;
    // Adaptive swap opens the VSync range down to -1. Without it the -1 in the table below would
    // be clamped and the check on the stored value would stop the test.
    device.swapIntervalControl = true;
    device.adaptiveSwap = true;
    Preferences& p = Build(device);
    // The block before any change. It is the starting point for the comparison and already holds
    // the fixed bytes, so it is not all zeros.
    const std::vector<uint8_t> zero = Bytes(p.EncodeForServer());
    // Each row names an option, a value within its range, and the bytes that value must leave at
    // the offset. The option is held by reference, so setting it changes the preferences
    // themselves.
    const struct {
        PreferenceRecord& option;
        int32_t value;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {p.AntialiasingQuality, 3, 3, {3}},      {p.Bloom, 2, 4, {2}},
        {p.Brightness, 4, 5, {4}},               {p.DrawDistance, 3, 7, {3}},
        {p.FlickeringEffects, 1, 8, {1}},        {p.GroundBlending, 1, 10, {1}},
        {p.GroundDecor, 1, 11, {1}},             {p.ShadowQuality, 2, 15, {2}},
        {p.RemoveRoof, 3, 19, {3}},              {p.Texturing, 1, 23, {1}},
        {p.WindowMode, 2, 27, {2}},              {p.Shadows, 1, 28, {1}},
        {p.LightingQuality, 3, 29, {3}},         {p.AntialiasingMode, 2, 30, {2}},
        {p.AmbientOcclusion, 2, 31, {2}},        {p.Reflections, 3, 32, {3}},
        {p.VSync, -1, 33, {0xFF}},               {p.AnisotropicFiltering, 4, 34, {4}},
        {p.VolumetricLighting, 4, 35, {4}},      {p.MaxForegroundFps, 300, 36, {0x01, 0x2C}},
        {p.MaxBackgroundFps, 5, 38, {0x00, 0x05}}, {p.GameRenderScale, 200, 40, {0x00, 0xC8}},
        {p.InterfaceScale, 400, 42, {0x01, 0x90}}, {p.CustomCursors, 1, 44, {1}},
        {p.AutoSetup, 5, 45, {5}},               {p.DiskCacheSize, -3, 50, {0xFD}},
        {p.ConsoleKeyPress, 1, 51, {1}},         {p.VolumeMainEffects, 200, 52, {0xC8}},
        {p.VolumeBackgroundEffects, 1, 53, {1}}, {p.VolumeSpeech, 2, 54, {2}},
        {p.VolumeMainMusic, 255, 55, {0xFF}},    {p.VolumeLoginMusic, 4, 56, {4}},
    };
    // Carried from row to row and never reset: after each change the whole block must match, so an
    // option that also touched another one's offset would fail at its own row.
    std::vector<uint8_t> expected = zero;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.Key());
        c.option.SetBits(c.value, *renderer, Effects());
        // A clamped value would make the byte check below test something other than the row says,
        // so the row stops here first.
        ASSERT_EQ(c.option.ValueBits(), c.value);
        // Two bytes mean a 16-bit field, high byte first: 300 is 0x012C, so offset 36 gets 0x01
        // and 37 gets 0x2C. Single bytes keep the low 8 bits, so -3 becomes 0xFD.
        for (size_t i = 0; i < c.bytes.size(); ++i) expected[c.offset + i] = c.bytes[i];
        EXPECT_EQ(Bytes(p.EncodeForServer()), expected);
    }
    // Options the block does not carry.
    for (PreferenceRecord* record :
         {static_cast<PreferenceRecord*>(&p.DOF), static_cast<PreferenceRecord*>(&p.CanopyCutout),
          static_cast<PreferenceRecord*>(&p.SmoothClipFade), static_cast<PreferenceRecord*>(&p.CameraOcclusion),
          static_cast<PreferenceRecord*>(&p.ConsoleKeyJavaStyle), static_cast<PreferenceRecord*>(&p.RemoveRoofSecond),
          static_cast<PreferenceRecord*>(&p.Language), static_cast<PreferenceRecord*>(&p.EntityHighlights),
          static_cast<PreferenceRecord*>(&p.RichPresence), static_cast<PreferenceRecord*>(&p.HapticFeedback),
          static_cast<PreferenceRecord*>(&p.Diagnostics)}) {
        // The expected bytes are left as the last row made them. RemoveRoofSecond at 1, for
        // instance, must not disturb the 3 that RemoveRoof put at offset 19.
        record->StoreBitsQuietly(1);
    }
    EXPECT_EQ(Bytes(p.EncodeForServer()), expected);
    // Checks the table itself: the expected bytes equal the block by now, so a row placed on a
    // fixed offset would show up here.
    for (size_t offset = 0; offset < 58; ++offset) {
        if (kFixed.count(offset)) {
            EXPECT_EQ(expected[offset], kFixed.at(offset)) << "offset " << offset;
        }
    }
}

}  // namespace
}  // namespace mrv
