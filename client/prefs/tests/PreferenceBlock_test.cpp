// The preference block the game server reads: its fixed bytes, the options it carries at their
// offsets (low 8 bits, the four 16-bit fields big-endian), options it does not hold as 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "client/prefs/Preferences.h"

namespace mrv {
namespace {

// The fixed bytes by offset.
const std::map<size_t, uint8_t> kFixed = {{0, 38}, {1, 1},  {2, 0},  {6, 5},  {9, 1},  {12, 2}, {13, 1},
                                          {14, 2}, {16, 3}, {17, 0}, {18, 2}, {20, 1}, {21, 1}, {22, 0},
                                          {24, 1}, {25, 0}, {26, 1}, {46, 4}, {47, 0}, {48, 0}, {49, 0},
                                          {57, 1}};

void ExpectFixedBytes(const PacketT& block) {
    for (const auto& [offset, value] : kFixed) {
        EXPECT_EQ(block.Data()[offset], value) << "offset " << offset;
    }
}

TEST(PreferenceBlock, WithoutPreferencesOnlyTheFixedBytesAreSet) {
    const PacketT block = Preferences::EncodeForServer(nullptr);
    ASSERT_EQ(block.Size(), 58u);
    EXPECT_EQ(block.position, 58u);
    ExpectFixedBytes(block);
    for (size_t offset = 0; offset < 58; ++offset) {
        if (!kFixed.count(offset)) {
            EXPECT_EQ(block.Data()[offset], 0) << "offset " << offset;
        }
    }
}

TEST(PreferenceBlock, TheHeldOptionsGoToTheirOffsets) {
    Preferences preferences(nullptr, nullptr, nullptr, false);
    const struct {
        PreferenceOption& option;
        int32_t value;
        size_t offset;
        uint8_t byte;
    } cases[] = {
        {preferences.Brightness, 4, 5, 4},          {preferences.DrawDistance, 3, 7, 3},
        {preferences.GroundBlending, 0, 10, 0},     {preferences.ShadowQuality, 2, 15, 2},
        {preferences.Texturing, 1, 23, 1},          {preferences.VSync, 0, 33, 0},
        {preferences.CustomCursors, -1, 44, 0xFF},  {preferences.ConsoleKeyPress, 0, 51, 0},
        {preferences.VolumeMainMusic, 0x1C8, 55, 0xC8}, {preferences.GroundDecor, 0, 11, 0},
        {preferences.RemoveRoof, 3, 19, 3},
    };
    for (const auto& c : cases) c.option.value = c.value;
    // Options the block does not carry change nothing.
    preferences.DOF.value = 2;
    preferences.Language.value = 5;
    preferences.Diagnostics.value = 1;
    preferences.EntityHighlights.value = 0;
    preferences.RichPresence.value = 0;
    preferences.CanopyCutout.value = 0;

    const PacketT block = preferences.EncodeForServer();
    ASSERT_EQ(block.Size(), 58u);
    EXPECT_EQ(block.position, 58u);
    ExpectFixedBytes(block);
    std::map<size_t, uint8_t> expected;
    for (const auto& c : cases) expected[c.offset] = c.byte;
    for (size_t offset = 0; offset < 58; ++offset) {
        if (kFixed.count(offset)) continue;
        const uint8_t want = expected.count(offset) ? expected[offset] : 0;
        EXPECT_EQ(block.Data()[offset], want) << "offset " << offset;
    }
}

TEST(PreferenceBlock, TheWorldViewOptionsStartAtTheirDefaultsAndGoOutWithThem) {
    Preferences preferences(nullptr, nullptr, nullptr, false);
    const struct {
        const char* name;
        int32_t value, minimum, maximum;
        int offset;  // in the block, -1: not carried
    } cases[] = {
        {"RemoveRoof", 2, 0, 3, 19},
        {"GroundDecor", 1, 0, 1, 11},
        {"GroundBlending", 1, 0, 1, 10},
        {"CanopyCutout", 1, 0, 1, -1},
    };
    const PacketT block = preferences.EncodeForServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PreferenceOption* option = preferences.Find(c.name);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->value, c.value);
        EXPECT_EQ(option->minimum, c.minimum);
        EXPECT_EQ(option->maximum, c.maximum);
        if (c.offset >= 0) {
            EXPECT_EQ(block.Data()[size_t(c.offset)], c.value);
        }
    }
}

}  // namespace
}  // namespace mrv
