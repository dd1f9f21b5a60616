// Image sizes of the pixel-format codes.
#include <gtest/gtest.h>

#include "hal/render/OGL/device/PixelFormat.h"

namespace mrv {
namespace {

TEST(PixelFormatTest, ImageDataSizes) {
    struct Case {
        int32_t w, h;
        PixelFormat format;
        uint32_t bytes;
    } cases[] = {
        {1, 1, 25, 8},         // one DXT1 block
        {2, 1, 27, 16},        // one DXT5 block
        {5, 5, 25, 32},        // 2 x 2 blocks, not 5 x 5 x 4 bits
        {6, 6, 25, 32},        // 2 x 2 blocks
        {8, 4, 31, 32},        // 2 x 1 ETC2 blocks
        {256, 256, 27, 65536}, {256, 256, 7, 262144}, {3, 2, 16, 18}, {4, 4, 1, 256}, {4, 4, 29, 32},
        {4, 4, 30, 64},        // BGRA8 is plain although it lies between compressed codes
        {0, 8, 7, 0},          // plain width 0
        {0, 0, 26, 8},         // compressed sides below a block count as one block
        {16, 16, 0, 0},        {16, 16, 33, 0}, {16, 16, 1000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetImageDataSize(c.w, c.h, c.format), c.bytes) << c.w << "x" << c.h << " format " << c.format;
    }
}

TEST(PixelFormatTest, CompressedCodesAreExactlyTheBlockFormats) {
    for (PixelFormat f = 0; f < 40; ++f) {
        const bool expected = f == 25 || f == 26 || f == 27 || f == 28 || f == 31 || f == 32;
        EXPECT_EQ(IsCompressedPixelFormat(f), expected) << f;
    }
    EXPECT_EQ(GetPixelFormatInfo(33), nullptr);
    EXPECT_EQ(GetPixelFormatInfo(24)->internalFormat, GetPixelFormatInfo(23)->internalFormat);
}

}  // namespace
}  // namespace mrv
