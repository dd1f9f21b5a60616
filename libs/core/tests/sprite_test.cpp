// Sprite records built by a small encoder here decode into the expected frames; records whose
// sizes do not fit are refused without reading outside them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/image/Sprite.h"

namespace mrv {
namespace {

struct PaletteFrame {
    int w, h, left, top;
    uint8_t flags;
    std::vector<uint8_t> indices;  // in the order flags bit 0 says
    std::vector<uint8_t> alpha;    // with flags bit 1
};

void Put16(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

std::vector<uint8_t> EncodePalette(int canvasW, int canvasH, const std::vector<uint32_t>& palette,
                                   const std::vector<PaletteFrame>& frames)
{
    std::vector<uint8_t> out;
    for (const PaletteFrame& f : frames) {
        out.push_back(f.flags);
        out.insert(out.end(), f.indices.begin(), f.indices.end());
        if (f.flags & 2) out.insert(out.end(), f.alpha.begin(), f.alpha.end());
    }
    for (uint32_t c : palette) {
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
    Put16(out, canvasW);
    Put16(out, canvasH);
    out.push_back(uint8_t(palette.size()));
    for (const PaletteFrame& f : frames) Put16(out, f.left);
    for (const PaletteFrame& f : frames) Put16(out, f.top);
    for (const PaletteFrame& f : frames) Put16(out, f.w);
    for (const PaletteFrame& f : frames) Put16(out, f.h);
    Put16(out, int(frames.size()));
    return out;
}

std::vector<uint8_t> EncodeDirect(int w, int h, bool alpha, const std::vector<std::vector<uint8_t>>& rgb,
                                  const std::vector<std::vector<uint8_t>>& alphas)
{
    std::vector<uint8_t> out = {0, uint8_t(alpha ? 1 : 0)};
    Put16(out, w);
    Put16(out, h);
    for (size_t f = 0; f < rgb.size(); ++f) {
        out.insert(out.end(), rgb[f].begin(), rgb[f].end());
        if (alpha) out.insert(out.end(), alphas[f].begin(), alphas[f].end());
    }
    Put16(out, 0x8000 | int(rgb.size()));
    return out;
}

PacketT ToPacket(const std::vector<uint8_t>& bytes)
{
    PacketT p(bytes.size());
    if (!bytes.empty()) std::memcpy(p.Data(), bytes.data(), bytes.size());
    p.position = bytes.size() / 2;  // the decoder ignores the position it is given
    return p;
}

bool Decode(std::vector<Image>& images, const std::vector<uint8_t>& bytes)
{
    PacketT p = ToPacket(bytes);
    return DecodeSpriteImages(images, p);
}

uint32_t Rgba(const Image& image, int x, int y)
{
    const uint8_t* p = image.PixelAt(x, y);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(Sprite, PaletteFramesOrderAndOffsets)
{
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    const std::vector<PaletteFrame> frames = {
        {2, 2, 0, 0, 0, {0, 1, 1, 0}, {}},
        {2, 2, 4, 5, 0, {1, 2, 3, 4}, {}},
        {2, 2, 0, 0, 1, {1, 2, 3, 4}, {}},  // column order
        {3, 1, 1, 2, 0, {1, 1, 1}, {}},
    };
    std::vector<Image> images(7);  // surplus images are dropped
    ASSERT_TRUE(Decode(images, EncodePalette(10, 8, palette, frames)));
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(Rgba(images[0], 0, 0), 0u);
    EXPECT_EQ(Rgba(images[0], 1, 0), 0xFF0000FFu);
    EXPECT_EQ(Rgba(images[0], 0, 1), 0xFF0000FFu);
    EXPECT_EQ(Rgba(images[0], 1, 1), 0u);
    // Row order: (1,0) colour 2, (0,1) colour 3; column order swaps them.
    EXPECT_EQ(Rgba(images[1], 1, 0), 0x00FF00FFu);
    EXPECT_EQ(Rgba(images[1], 0, 1), 0x0000FFFFu);
    EXPECT_EQ(Rgba(images[2], 1, 0), 0x0000FFFFu);
    EXPECT_EQ(Rgba(images[2], 0, 1), 0x00FF00FFu);
    EXPECT_EQ(Rgba(images[1], 1, 1), 0x000001FFu);  // stored black reads as 000001
    EXPECT_EQ(images[1].Offset(Image::kLeft), 4);
    EXPECT_EQ(images[1].Offset(Image::kTop), 5);
    EXPECT_EQ(images[1].Offset(Image::kRight), 4);
    EXPECT_EQ(images[1].Offset(Image::kBottom), 1);
    EXPECT_EQ(images[3].Offset(Image::kRight), 6);  // width 3 at left 1 on a canvas of 10
    EXPECT_EQ(images[3].Offset(Image::kBottom), 5);
}

TEST(Sprite, AlphaPlanes)
{
    const std::vector<uint32_t> palette = {0xFF0000};
    std::vector<Image> images;
    // All 255: index-0 pixels stay transparent.
    ASSERT_TRUE(Decode(images, EncodePalette(2, 1, palette, {{2, 1, 0, 0, 2, {0, 1}, {255, 255}}})));
    EXPECT_EQ(Rgba(images[0], 0, 0), 0u);
    EXPECT_EQ(Rgba(images[0], 1, 0), 0xFF0000FFu);
    // One byte below 255: every pixel takes its plane value, index 0 included.
    ASSERT_TRUE(Decode(images, EncodePalette(2, 1, palette, {{2, 1, 0, 0, 2, {0, 1}, {255, 254}}})));
    EXPECT_EQ(Rgba(images[0], 0, 0), 0x000000FFu);
    EXPECT_EQ(Rgba(images[0], 1, 0), 0xFF0000FEu);
    // Column order applies to the plane too.
    ASSERT_TRUE(Decode(images, EncodePalette(2, 2, palette, {{2, 2, 0, 0, 3, {1, 1, 1, 1}, {10, 20, 30, 40}}})));
    EXPECT_EQ(Rgba(images[0], 1, 0) & 0xFF, 30u);
    EXPECT_EQ(Rgba(images[0], 0, 1) & 0xFF, 20u);
}

TEST(Sprite, DirectColourFrames)
{
    const std::vector<uint8_t> record = EncodeDirect(1, 1, true, {{1, 2, 3}, {4, 5, 6}}, {{77}, {88}});
    ASSERT_EQ(record.size(), 16u);
    std::vector<Image> images;
    ASSERT_TRUE(Decode(images, record));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(Rgba(images[0], 0, 0), 0x0102034Du);
    EXPECT_EQ(Rgba(images[1], 0, 0), 0x04050658u);
    EXPECT_EQ(images[1].Offset(Image::kRight), 0);

    ASSERT_TRUE(Decode(images, EncodeDirect(2, 1, false, {{9, 8, 7, 6, 5, 4}}, {})));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(Rgba(images[0], 1, 0), 0x060504FFu);

    // Another format byte: the list is left alone and the answer is true.
    std::vector<uint8_t> other = EncodeDirect(1, 1, false, {{1, 2, 3}}, {});
    other[0] = 5;
    ASSERT_TRUE(Decode(images, other));
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Width(), 2);
}

TEST(Sprite, DecodeSpriteTakesTheFirstFrame)
{
    const std::vector<uint32_t> palette = {0x112233};
    const std::vector<uint8_t> record = EncodePalette(
        4, 4, palette, {{1, 1, 0, 0, 0, {1}, {}}, {2, 1, 0, 0, 0, {1, 1}, {}}, {3, 1, 0, 0, 0, {1, 1, 1}, {}}});
    Image image;
    PacketT p = ToPacket(record);
    ASSERT_TRUE(DecodeSprite(image, p));
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(Rgba(image, 0, 0), 0x112233FFu);

    Image untouched;
    ASSERT_TRUE(untouched.Create(3, 3));
    PacketT none = ToPacket(EncodePalette(1, 1, palette, {}));
    EXPECT_TRUE(DecodeSprite(untouched, none));
    EXPECT_EQ(untouched.Width(), 3);
}

TEST(Sprite, RecordsThatDoNotFitAreRefused)
{
    const std::vector<uint32_t> palette = {0xFF0000};
    std::vector<Image> images;
    EXPECT_FALSE(Decode(images, {}));
    EXPECT_FALSE(Decode(images, {0x00}));
    EXPECT_TRUE(Decode(images, EncodePalette(1, 1, palette, {})));
    EXPECT_TRUE(images.empty());

    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    // A trailer for more frames than the record holds.
    bad.emplace_back("frame count", std::vector<uint8_t>{0x00, 0x10, 0x00, 0x40});
    // A frame that declares 65535 x 65535 pixels.
    bad.emplace_back("huge frame", EncodePalette(1, 1, palette, {{65535, 65535, 0, 0, 0, {1}, {}}}));
    // Palette larger than what precedes the trailer.
    std::vector<uint8_t> palCount = EncodePalette(1, 1, palette, {{1, 1, 0, 0, 0, {1}, {}}});
    palCount[palCount.size() - 2 - 8 - 1] = 200;
    bad.emplace_back("palette count", palCount);
    // An index above the palette.
    bad.emplace_back("index", EncodePalette(2, 1, palette, {{2, 1, 0, 0, 0, {1, 2}, {}}}));
    // Alpha flag set but no plane stored.
    std::vector<uint8_t> noPlane = EncodePalette(2, 1, palette, {{2, 1, 0, 0, 0, {1, 1}, {}}});
    noPlane[0] = 2;
    bad.emplace_back("missing plane", noPlane);
    // Direct colour: header cut short, and frames larger than the record.
    bad.emplace_back("direct short", std::vector<uint8_t>{0x00, 0x00, 0x80, 0x01});
    std::vector<uint8_t> direct = EncodeDirect(2, 2, true, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {{1, 2, 3, 4}});
    direct[2] = 0xFF;  // width 65282
    bad.emplace_back("direct size", direct);
    std::vector<uint8_t> frames = EncodeDirect(1, 1, false, {{1, 2, 3}}, {});
    frames[frames.size() - 1] = 0xFF;  // 32767 frames
    frames[frames.size() - 2] = 0xFF;
    bad.emplace_back("direct frames", frames);
    for (const auto& b : bad) EXPECT_FALSE(Decode(images, b.second)) << b.first;

    // Random bytes never read outside the record (checked by the sanitizer builds) and
    // either decode or are refused.
    std::mt19937 rng(3);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<uint8_t> junk(rng() % 64);
        for (auto& v : junk) v = uint8_t(rng());
        Decode(images, junk);
    }
}

}  // namespace
}  // namespace mrv
