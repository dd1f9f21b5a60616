// PNG decoding of checked-in fixtures (written by png/make_fixtures.py with zlib), encoding
// checked by pngcheck, broken and oversized files, and the image operations.
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/image/Image.h"
#include "core/image/Png.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Decodes PNG fixtures and compares their pixels with the formulas they were drawn from, then
// tests the encoder and the image operations. ReadFixture loads the bytes, ToArray repacks them
// and Decode hands them to DecodePng, while ExpectPixel compares one pixel in red, green, blue,
// alpha order. PutU32, PutChunk and HeaderOnly assemble files in memory whose declared size is far
// beyond their data. A decode that fails must leave the image empty, and one from a packet starts
// at its position and moves it past the file.
std::vector<uint8_t> ReadFixture(const char* name)
{
    std::string path = std::string(MRV_TEST_SOURCE_DIR) + "/tests/png/" + name;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Array<uint8_t> ToArray(const std::vector<uint8_t>& bytes)
{
    Array<uint8_t> a;
    // EXPECT is used because ASSERT can't stand in a function that returns a value.
    EXPECT_TRUE(a.Resize(bytes.size(), kArrayReallocate));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(a.Data(), bytes.data(), bytes.size());
    return a;
}

bool Decode(Image& image, const std::vector<uint8_t>& bytes) { return DecodePng(image, ToArray(bytes)); }

void ExpectPixel(const Image& image, int x, int y, int r, int g, int b, int a)
{
    const uint8_t* p = image.PixelAt(x, y);
    EXPECT_EQ(p[0], r) << x << "," << y;
    EXPECT_EQ(p[1], g) << x << "," << y;
    EXPECT_EQ(p[2], b) << x << "," << y;
    EXPECT_EQ(p[3], a) << x << "," << y;
}

TEST(Png, OneBitGrey)
{
    Image image;
    ASSERT_TRUE(Decode(image, ReadFixture("grey1.png")));
    ASSERT_EQ(image.Width(), 10);
    ASSERT_EQ(image.Height(), 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 10; ++x) {
            // At one bit a pixel, ten pixels take two bytes with six bits to spare, so a row that
            // did not restart on a byte boundary would shift the pattern from y = 1 on.
            const int v = (x + y) % 3 == 0 ? 255 : 0;
            ExpectPixel(image, x, y, v, v, v, 255);
        }
    }
}

TEST(Png, PaletteWithAndWithoutTransparency)
{
    const int palette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    const int alphas[4] = {0, 128, 255, 255};
    Image withTrns, without;
    ASSERT_TRUE(Decode(withTrns, ReadFixture("palette_trns.png")));
    ASSERT_TRUE(Decode(without, ReadFixture("palette.png")));
    ASSERT_EQ(withTrns.Width(), 5);
    ASSERT_EQ(withTrns.Height(), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Pixel (3, 1) has index 5 % 4 = 1: green, with alpha 128 in the file that carries
            // transparency and 255 in the other.
            const int i = (x + 2 * y) % 4;
            ExpectPixel(withTrns, x, y, palette[i][0], palette[i][1], palette[i][2], alphas[i]);
            ExpectPixel(without, x, y, palette[i][0], palette[i][1], palette[i][2], 255);
        }
    }
}

TEST(Png, SixteenBitKeepsHighByte)
{
    Image image;
    ASSERT_TRUE(Decode(image, ReadFixture("rgba16.png")));
    ASSERT_EQ(image.Width(), 3);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The high byte expected of channel c. For (2, 1) and c = 3 that is 128 + 16 + 120 =
            // 264, which wraps to 8.
            auto hi = [&](int c) { return (x * 64 + y * 16 + c * 40) & 0xFF; };
            ExpectPixel(image, x, y, hi(0), hi(1), hi(2), hi(3));
        }
    }
}

TEST(Png, InterlacedEqualsItsTwin)
{
    Image plain, interlaced;
    ASSERT_TRUE(Decode(plain, ReadFixture("rgb.png")));
    ASSERT_TRUE(Decode(interlaced, ReadFixture("rgb_interlaced.png")));
    ASSERT_EQ(plain.Width(), 11);
    ASSERT_EQ(plain.Height(), 7);
    // Checked before memcmp, which would otherwise read past the smaller image.
    ASSERT_EQ(interlaced.PixelBytes(), plain.PixelBytes());
    EXPECT_EQ(std::memcmp(plain.Pixels(), interlaced.Pixels(), plain.PixelBytes()), 0);
    // Equal images could still both be wrong, so the pixels are also checked against their
    // formula. At (10, 6) blue is 300 & 255 = 44.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 11; ++x) {
            ExpectPixel(interlaced, x, y, (x * 23) & 255, (y * 37) & 255, (x * y * 5) & 255, 255);
        }
    }
}

TEST(Png, DecodesFromPacketPositionAndAdvances)
{
    const std::vector<uint8_t> file = ReadFixture("grey1.png");
    // Three bytes come before the file and four after it. The position must end right behind the
    // file, not at the end of the packet.
    PacketT packet(file.size() + 7);
    std::memcpy(packet.Data() + 3, file.data(), file.size());
    packet.position = 3;
    Image image;
    ASSERT_TRUE(DecodePng(image, packet));
    EXPECT_EQ(packet.position, 3 + file.size());
    EXPECT_EQ(image.Width(), 10);
}

// PNG stores its integers with the highest byte first.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    // The length counts the data only, while the CRC below covers the four type letters and the
    // data but not the length.
    PutU32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutU32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A well-formed header that declares width x height RGBA, with a few bytes of image data.
std::vector<uint8_t> HeaderOnly(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutU32(ihdr, width);
    PutU32(ihdr, height);
    // Eight bits a channel, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    uint8_t raw[64] = {};
    uint8_t packed[128];
    // compress reads n as the room available and sets it to the bytes written.
    uLongf n = sizeof(packed);
    compress(packed, &n, raw, sizeof(raw));
    PutChunk(png, "IDAT", std::vector<uint8_t>(packed, packed + n));
    PutChunk(png, "IEND", {});
    return png;
}

TEST(Png, BrokenAndOversizedFilesFailCleanly)
{
    const std::vector<uint8_t> good = ReadFixture("rgb.png");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    cases.emplace_back("empty", std::vector<uint8_t>());
    cases.emplace_back("signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8));
    cases.emplace_back("cut in image data", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    std::vector<uint8_t> corrupt = good;
    // The length stays right and only the content is damaged, unlike the cut file before it.
    corrupt[good.size() / 2] ^= 0x55;  // inside IDAT: its CRC no longer matches
    cases.emplace_back("corrupt image data", corrupt);
    // At four bytes a pixel this needs 1.6e19 bytes, more than a signed 64-bit size can hold, so a
    // careless product would wrap.
    cases.emplace_back("huge header", HeaderOnly(2000000000u, 2000000000u));
    // Only 400000 bytes in total, so a limit on the area alone would not stop it.
    cases.emplace_back("wide header", HeaderOnly(100000u, 1u));
    // 16384 x 16384 x 4 is 1 GiB.
    cases.emplace_back("many pixels", HeaderOnly(16384u, 16384u));
    for (const auto& c : cases) {
        Image image;
        // The image starts with pixels of its own, so the checks below prove that a failed decode
        // clears the old content.
        ASSERT_TRUE(image.Create(2, 2));
        EXPECT_FALSE(Decode(image, c.second)) << c.first;
        EXPECT_EQ(image.Width(), 0) << c.first;
        EXPECT_EQ(image.Height(), 0) << c.first;
        EXPECT_EQ(image.Pixels(), nullptr) << c.first;
    }
}

TEST(Png, EncodedFilePassesPngcheckAndDecodesBack)
{
    Image image;
    ASSERT_TRUE(image.Create(37, 21));
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 37; ++x) {
            // Each channel follows its own rule, so swapped channels or swapped axes would show in
            // the comparison.
            uint8_t* p = image.PixelAt(x, y);
            p[0] = uint8_t(x * 7);
            p[1] = uint8_t(y * 11);
            p[2] = uint8_t(x ^ y);
            p[3] = uint8_t(255 - x);
        }
    }
    // The packet starts with 5 bytes, which the encoder replaces with a buffer of the size it
    // needs; the position ends at that size.
    PacketT packet(5);
    ASSERT_TRUE(EncodePng(packet, image));
    EXPECT_EQ(packet.position, packet.Size());
    const std::string path =
        test::WriteTempFile(std::string(reinterpret_cast<const char*>(packet.Data()), packet.Size()));
    int status = -1;
    // Error output is joined to the normal output so that a failure message shows the whole
    // report.
    const std::string report = test::RunCommand("pngcheck " + path + " 2>&1", &status);
    ::unlink(path.c_str());
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("OK"), std::string::npos) << report;

    // Encoding left the position at the end and decoding starts from it, so it has to be set back.
    packet.position = 0;
    Image back;
    ASSERT_TRUE(DecodePng(back, packet));
    ASSERT_EQ(back.Width(), 37);
    ASSERT_EQ(back.Height(), 21);
    EXPECT_EQ(std::memcmp(back.Pixels(), image.Pixels(), image.PixelBytes()), 0);

    Image empty;
    // A refused encode must change neither the size nor the bytes of the packet.
    PacketT untouched(3);
    untouched.Data()[0] = 42;
    EXPECT_FALSE(EncodePng(untouched, empty));
    EXPECT_EQ(untouched.Size(), 3u);
    EXPECT_EQ(untouched.Data()[0], 42);
}

// The colour is packed with red in the top byte and alpha in the lowest, so 0xFF0000FF is opaque
// red.
Image Solid(int w, int h, uint32_t rgba)
{
    Image image;
    EXPECT_TRUE(image.Create(w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.PixelAt(x, y);
            p[0] = uint8_t(rgba >> 24);
            p[1] = uint8_t(rgba >> 16);
            p[2] = uint8_t(rgba >> 8);
            p[3] = uint8_t(rgba);
        }
    }
    return image;
}

TEST(Image, CreateAssignAndLimits)
{
    Image a;
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(a.Create(2, 1, source));
    EXPECT_EQ(a.PixelAt(1, 0)[3], 8);
    a.SetOffsets(1, 2, 3, 4);
    Image b;
    b.Assign(a);
    EXPECT_EQ(b.Width(), 2);
    // The offsets travel with the pixels; the bottom one is the fourth argument.
    EXPECT_EQ(b.Offset(Image::kBottom), 4);
    EXPECT_EQ(b.PixelAt(0, 0)[0], 1);
    EXPECT_EQ(a.Width(), 2);  // keeps its size, not its pixels
    EXPECT_EQ(a.Pixels(), nullptr);

    Image c;
    // A zero size is valid and simply has no pixels, unlike a negative one.
    EXPECT_TRUE(c.Create(0, 0));
    EXPECT_EQ(c.Pixels(), nullptr);
    EXPECT_FALSE(c.Create(-1, 4));
    EXPECT_FALSE(c.Create(Image::kMaxDimension + 1, 1));
    // Each side is within its limit here, yet the area is refused.
    EXPECT_FALSE(c.Create(Image::kMaxDimension, Image::kMaxDimension));
    EXPECT_EQ(c.Width(), 0);
}

TEST(Image, BorderOutlineShadowAndFlip)
{
    const Image red = Solid(1, 1, 0xFF0000FFu);
    Image edge;
    // The last argument chooses a clear border over repeated edge pixels. One pixel with a border
    // of 2 on each side gives 1 + 2 + 2 = 5.
    ASSERT_TRUE(edge.CopyWithBorder(red, 2, false));
    ASSERT_EQ(edge.Width(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ExpectPixel(edge, x, y, 255, 0, 0, 255);
    Image clear;
    ASSERT_TRUE(clear.CopyWithBorder(red, 2, true));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            if (x == 2 && y == 2) ExpectPixel(clear, x, y, 255, 0, 0, 255);
            else ExpectPixel(clear, x, y, 0, 0, 0, 0);
        }

    // Edges repeat the nearest source pixels, corners the corner pixel.
    Image two;
    const uint8_t px[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    ASSERT_TRUE(two.Create(2, 2, px));
    Image grown;
    ASSERT_TRUE(grown.CopyWithBorder(two, 1, false));
    // With a border of 1, column x comes from source column x - 1 held within 0 and 1, and rows
    // likewise, so each source pixel fills a 2 x 2 block.
    const int expected[4][4] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(grown.PixelAt(x, y)[0], expected[y][x]) << x << "," << y;

    Image outline;
    // The outline colour reaches only the four direct neighbours of a solid pixel; the diagonal
    // ones stay clear.
    ASSERT_TRUE(outline.CopyWithOutline(red, 0x00FF0080u));
    ASSERT_EQ(outline.Width(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            if (x == 1 && y == 1) ExpectPixel(outline, x, y, 255, 0, 0, 255);
            else if (x == 1 || y == 1) ExpectPixel(outline, x, y, 0, 255, 0, 128);
            else ExpectPixel(outline, x, y, 0, 0, 0, 0);
        }

    Image shadow;
    // The result grows by one pixel on every side, so the source lies at (1, 1) and (2, 1). Its
    // shadow falls one right and one down, at (2, 2) and (3, 2).
    ASSERT_TRUE(shadow.CopyWithShadow(Solid(2, 1, 0xFFFFFFFFu), 0x000000FFu));
    ASSERT_EQ(shadow.Width(), 4);
    ASSERT_EQ(shadow.Height(), 3);
    ExpectPixel(shadow, 2, 2, 0, 0, 0, 255);
    ExpectPixel(shadow, 3, 2, 0, 0, 0, 255);
    ExpectPixel(shadow, 1, 2, 0, 0, 0, 0);
    ExpectPixel(shadow, 3, 1, 0, 0, 0, 0);
    ExpectPixel(shadow, 2, 1, 255, 255, 255, 255);

    Image flip;
    // An odd height has a middle row, which must stay in place while the outer two swap.
    ASSERT_TRUE(flip.Create(1, 3));
    for (int y = 0; y < 3; ++y) flip.PixelAt(0, y)[0] = uint8_t(y);
    flip.FlipVertical();
    EXPECT_EQ(flip.PixelAt(0, 0)[0], 2);
    EXPECT_EQ(flip.PixelAt(0, 1)[0], 1);
    EXPECT_EQ(flip.PixelAt(0, 2)[0], 0);
}

}  // namespace
}  // namespace mrv
