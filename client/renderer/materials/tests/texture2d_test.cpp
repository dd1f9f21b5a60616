// 2-D texture creation on Mesa: the format rules of the flags (with the probe's answers
// overridden), the layout of a texture's levels in its data, read back with
// glGetCompressedTexImage, and the four sampler presets read back with glGetTexParameteriv.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// The base class provides s_device, the GL device whose probe results these tests read and, in one
// case, override.
class Texture2DTest : public test::MaterialsDeviceTest {};

TEST_F(Texture2DTest, FlagsGiveFormatsFirstRuleWinningAndSrgbOnlyWhereTheDeviceHasIt)
{
    struct Case {
        uint32_t flags;
        bool srgb;
        bool singleChannel;
        PixelFormat expected;
    };
    // 0x22 carries both 0x02 and 0x20 and gives 27 like 0x02 alone: the earlier rule wins. 0x80
    // asks for sRGB: 0xA0 gives 8 where the device has it and falls back to 7, the answer for
    // 0x20, where it does not. 0x88 gives the same as 0x08, so the request changes nothing there.
    const Case cases[] = {
        {0x01, true, true, 25},  {0x02, true, true, 27},  {0x22, true, true, 27},  {0x04, true, true, 31},
        {0x10, true, true, 16},  {0x20, true, true, 7},   {0x08, true, true, 24},  {0x08, true, false, 18},
        {0x00, true, true, 0},   {0xA0, true, true, 8},   {0xA0, false, true, 7},  {0x90, true, true, 17},
        {0x81, true, true, 26},  {0x82, true, true, 28},  {0x84, true, true, 32},  {0x84, false, true, 31},
        {0x88, true, true, 24},  {0x88, true, false, 18},
    };
    // The probe's answers are changed in place on the device, so the old values are kept and put
    // back at the end. The loop uses EXPECT, not ASSERT, so a mismatch cannot return early and
    // skip that.
    RenderDevice_OGL& device = *s_device;
    const bool srgb = device.m_hasSRGB;
    const int32_t major = device.m_glMajorVersion;
    const bool r8 = device.m_renderableFormat24;
    for (const Case& c : cases) {
        device.m_hasSRGB = c.srgb;
        // Version and format support are switched together: 4 with the format present, 2 without
        // it. With flag 0x08 this chooses between 24 and 18.
        device.m_glMajorVersion = c.singleChannel ? 4 : 2;
        device.m_renderableFormat24 = c.singleChannel;
        EXPECT_EQ(TextureFormatForFlags(c.flags), c.expected)
            << "flags 0x" << std::hex << c.flags << " sRGB " << c.srgb << " R8 " << c.singleChannel;
    }
    device.m_hasSRGB = srgb;
    device.m_glMajorVersion = major;
    device.m_renderableFormat24 = r8;
}

TEST_F(Texture2DTest, Dxt1LevelsFollowEachOtherInTheData)
{
    if (!s_device->m_hasS3TC) GTEST_SKIP() << "the driver has no S3TC compression";
    // 64 x 32 of DXT1: levels of 1024, 256 and 64 bytes at 0, 1024 and 1280.
    std::vector<uint8_t> data(1024 + 256 + 64);
    // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each block of 256, so the levels
    // differ: byte 0 is 0 and byte 1024 is 4. A level uploaded from the wrong offset is then
    // noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    Texture2D_OGL texture("dxt1 levels");
    // DXT1 stores 8 bytes for each 4 x 4 block: 64 x 32 is 16 x 8 blocks, or 1024 bytes, and the
    // next levels have 8 x 4 and 4 x 2 blocks. Together they make the 1344 bytes passed as the
    // size.
    ASSERT_TRUE(Texture2D::Create(texture, 64, 32, data.data(), 3, data.size(), false, false, false, 0x01, 0));
    ASSERT_TRUE(texture.IsCreated());
    EXPECT_EQ(texture.GetDesc().format, 25);
    const size_t offsets[] = {0, 1024, 1280};
    const size_t sizes[] = {1024, 256, 64};
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    for (int level = 0; level < 3; ++level) {
        GLint stored = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &stored);
        // Must be fatal: glGetCompressedTexImage writes as many bytes as the level holds, and the
        // buffer below is sized from the table.
        ASSERT_EQ(size_t(stored), sizes[level]) << "level " << level;
        std::vector<uint8_t> back(sizes[level]);
        glGetCompressedTexImage(GL_TEXTURE_2D, level, back.data());
        EXPECT_EQ(back, std::vector<uint8_t>(data.begin() + std::ptrdiff_t(offsets[level]),
                                             data.begin() + std::ptrdiff_t(offsets[level] + sizes[level])))
            << "level " << level;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(Texture2DTest, Rgba8LevelsOfANonSquareTextureStopShrinkingAtOnePixel)
{
    // 8 x 2 of RGBA8: levels 8x2, 4x1, 2x1 and 1x1 of 64, 16, 8 and 4 bytes at 0, 64, 80 and 88.
    const size_t offsets[] = {0, 64, 80, 88};
    // Four bytes a pixel, with the height held at 1 once it gets there: 8 x 2 x 4 = 64, then 4 x 1
    // x 4 = 16, 8 and 4, 92 in all.
    const size_t sizes[] = {64, 16, 8, 4};
    std::vector<uint8_t> data(92);
    // The levels are filled with 0x11, 0x22, 0x33 and 0x44, so a level taken from a neighbour's
    // offset shows the wrong value.
    for (int level = 0; level < 4; ++level)
        std::fill_n(data.begin() + std::ptrdiff_t(offsets[level]), sizes[level], uint8_t(0x11 * (level + 1)));
    Texture2D_OGL texture("rgba8 levels");
    ASSERT_TRUE(Texture2D::Create(texture, 8, 2, data.data(), 4, data.size(), false, false, false, 0x20, 0));
    ASSERT_TRUE(texture.IsCreated());
    EXPECT_EQ(texture.GetDesc().format, 7);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0; level < 4; ++level) {
        std::vector<uint8_t> back(sizes[level], 0);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back, std::vector<uint8_t>(sizes[level], uint8_t(0x11 * (level + 1)))) << "level " << level;
    }
    // GL's default pack alignment, restored for whatever reads next on this context.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(Texture2DTest, FilteringAndWrapFlagsGiveTheFourSamplerPresets)
{
    // One row for each pair of flags. The minification filter is listed twice because it depends
    // on the level count: a texture with one level gets the filter without mipmaps.
    struct Case {
        bool filtering;
        bool wrap;
        uint32_t preset;
        GLint minFilter;  // of a two-level texture
        GLint oneLevelMin;
        GLint magFilter;
        GLint wrapMode;
    };
    const Case cases[] = {
        {true, true, 5, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_LINEAR, GL_REPEAT},
        {true, false, 3, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE},
        {false, true, 2, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_NEAREST, GL_REPEAT},
        {false, false, 1, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE},
    };
    // Room for both levels, 64 + 16 pixels of 4 bytes, 320 bytes. The values do not matter, since
    // only sampler state is read back.
    std::vector<uint8_t> pixels((8 * 8 + 4 * 4) * 4, 0x80);
    for (const Case& c : cases) {
        EXPECT_EQ(SamplerPresetForFlags(c.filtering, c.wrap), c.preset);
        Texture2D_OGL two("two levels");
        ASSERT_TRUE(Texture2D::Create(two, 8, 8, pixels.data(), 2, pixels.size(), false, c.filtering, c.wrap, 0x20, 0));
        EXPECT_EQ(test::TextureParameter(two, GL_TEXTURE_MIN_FILTER), c.minFilter) << c.preset;
        EXPECT_EQ(test::TextureParameter(two, GL_TEXTURE_MAG_FILTER), c.magFilter) << c.preset;
        EXPECT_EQ(test::TextureParameter(two, GL_TEXTURE_WRAP_S), c.wrapMode) << c.preset;
        EXPECT_EQ(test::TextureParameter(two, GL_TEXTURE_WRAP_T), c.wrapMode) << c.preset;
        Texture2D_OGL one("one level");
        // Null data with size 0 creates the texture without texels, and the sampler preset is
        // applied all the same.
        ASSERT_TRUE(Texture2D::Create(one, 8, 8, nullptr, 1, 0, false, c.filtering, c.wrap, 0x20, 0));
        EXPECT_EQ(test::TextureParameter(one, GL_TEXTURE_MIN_FILTER), c.oneLevelMin) << c.preset;
    }
}

TEST_F(Texture2DTest, AnOverrideKeepsTheChosenPresetForItsEnd)
{
    Texture2D_OGL texture("overridden");
    // Filtering and wrap are both off, so the texture starts with the nearest, clamping preset.
    ASSERT_TRUE(Texture2D::Create(texture, 8, 8, nullptr, 1, 0, false, false, false, 0x20, 0));
    texture.OverrideSamplerState(&GetDefaultRenderStatesOrCreate().m_pointWrapSampler);
    // Chooses the linear, repeating preset while the override is in force; it must be remembered
    // but not yet take effect.
    ApplyTextureSampler(texture, true, true);
    EXPECT_EQ(test::TextureParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // This is the telling check: override and new preset both repeat, so the wrap mode above could
    // come from either, but only the override has a nearest filter.
    EXPECT_EQ(test::TextureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST) << "the override still holds";
    // Null ends the override. The filter becomes plain GL_LINEAR, without mipmaps, because the
    // texture has a single level.
    texture.OverrideSamplerState(nullptr);
    EXPECT_EQ(test::TextureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR) << "the preset chosen meanwhile";
}

}  // namespace
}  // namespace mrv
