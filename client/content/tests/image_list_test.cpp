// Image-list conversion: PNGs written by python3 (zlib and struct only) from known pixels,
// checked by pngcheck, converted into the block of level count, size and RGBA pixels.
#include <gtest/gtest.h>

#include <string>

#include "client/content/ImageList.h"
#include "client/content/tests/ContentTestSupport.h"

namespace mrv {
namespace {

using test::Bytes;

// Writes name.png and name.rgba (the raw pixels) for every "name:width:height" argument.
constexpr const char* kPngWriter = R"PY(
import random, struct, sys, zlib
out = sys.argv[1]
r = random.Random(54)
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
for arg in sys.argv[2:]:
    name, w, h = arg.split(':')
    w, h = int(w), int(h)
    pixels = bytes(r.getrandbits(8) for _ in range(w * h * 4))
    rows = b''.join(b'\0' + pixels[y * w * 4:(y + 1) * w * 4] for y in range(h))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
    open('%s/%s.png' % (out, name), 'wb').write(png)
    open('%s/%s.rgba' % (out, name), 'wb').write(pixels)
)PY";

// The images are named by group and level: a and b have the same three sizes but different pixels,
// c differs in its first two levels, and s and w are single levels with sizes that do not fit the
// chain.
class ImageListTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test::MakeScratchDir();
        int status = -1;
        // Two images of three levels (8x6, 4x3, 2x1), one of another size, a large one.
        test::RunPython(s_dir, kPngWriter,
                        s_dir + " a0:8:6 a1:4:3 a2:2:1 b0:8:6 b1:4:3 b2:2:1 c0:10:6 c1:5:3 c2:2:1 big:520:520 s:1:1 w:6:2",
                        &status);
        ASSERT_EQ(status, 0);
        // A second opinion on the script's PNGs, so that a failing conversion points at the
        // converter and not at malformed input. The tests need pngcheck on the machine for this.
        // status is reused, which is why the script's own exit code is asserted first.
        test::RunCommand("pngcheck -q " + s_dir + "/*.png", &status);
        ASSERT_EQ(status, 0);
    }
    static Bytes Png(const std::string& name) { return test::ReadFileBytes(s_dir + "/" + name + ".png"); }
    static Bytes Pixels(const std::string& name) { return test::ReadFileBytes(s_dir + "/" + name + ".rgba"); }

    // F, then per image its level count and per level n and the PNG.
    static Bytes List(const std::vector<std::vector<Bytes>>& images)
    {
        // The image count and the level counts are single bytes, so a list can hold at most 255 of
        // each; a larger vector would wrap around here.
        Bytes out{uint8_t(images.size())};
        for (const auto& levels : images) {
            out.push_back(uint8_t(levels.size()));
            for (const Bytes& png : levels) {
                test::Put32(out, uint32_t(png.size()));
                out.insert(out.end(), png.begin(), png.end());
            }
        }
        return out;
    }

    // The block has one header for all images, 1 + 4 + 4 = 9 bytes, with the size of the first
    // level only. Smaller levels carry no size of their own, since each follows from halving the
    // one before.
    static Bytes Header(uint8_t levels, uint32_t width, uint32_t height)
    {
        Bytes h{levels};
        test::Put32(h, width);
        test::Put32(h, height);
        return h;
    }

    static std::string s_dir;
};

std::string ImageListTest::s_dir;

TEST_F(ImageListTest, BlockHoldsTheEncodedPixelsOfEveryLevel)
{
    PacketT data = test::ToPacket(List({{Png("a0"), Png("a1"), Png("a2")}, {Png("b0"), Png("b1"), Png("b2")}}));
    EXPECT_EQ(ConvertImageList(data), ImageListResult::Complete);
    Bytes expected = Header(3, 8, 6);
    // Pixels follow image by image and, within an image, from the largest level down, with nothing
    // between them.
    for (const char* name : {"a0", "a1", "a2", "b0", "b1", "b2"}) {
        const Bytes p = Pixels(name);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    // 9 + F x S with S = (8*6 + 4*3 + 2*1) * 4.
    ASSERT_EQ(expected.size(), 9u + 2 * 248);
    EXPECT_EQ(test::ToBytes(data), expected);
    // After a complete conversion the position stands at the end of the block, 9 + 2 * 248 = 505
    // here. Callers can tell from it how much was written.
    EXPECT_EQ(data.position, expected.size());
}

// A count of 0 gives no block at all, not a 9-byte header with zero sizes, and still counts as
// complete.
TEST_F(ImageListTest, NoImagesGiveAnEmptyBlock)
{
    PacketT data = test::ToPacket(Bytes{0});
    EXPECT_EQ(ConvertImageList(data), ImageListResult::Complete);
    EXPECT_EQ(data.Size(), 0u);
    EXPECT_EQ(data.position, 0u);
}

TEST_F(ImageListTest, AnImageUnlikeTheFirstStopsAfterTheFirst)
{
    Bytes broken = Png("b0");
    broken[40] ^= 0xFF;  // inside the compressed pixels
    // The pixels of the whole first image, 192 + 48 + 8 = 248 bytes, which must survive whatever
    // is wrong with the second.
    const Bytes first = [&] {
        Bytes p = Pixels("a0");
        for (const char* n : {"a1", "a2"}) {
            const Bytes q = Pixels(n);
            p.insert(p.end(), q.begin(), q.end());
        }
        return p;
    }();
    // Each entry replaces the second of three images. The lengths in the list stay true to the
    // data, so these are Stopped cases and not Invalid ones.
    const struct {
        const char* what;
        std::vector<Bytes> second;
    } cases[] = {
        {"another level count", {Png("b0"), Png("b1")}},
        {"another first-level size", {Png("c0"), Png("c1"), Png("c2")}},
        {"a PNG that does not decode", {broken, Png("b1"), Png("b2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The third image is a good one on purpose: the conversion has to stop at the bad image,
        // not skip it and carry on.
        PacketT data = test::ToPacket(List({{Png("a0"), Png("a1"), Png("a2")}, c.second, {Png("b0"), Png("b1"), Png("b2")}}));
        EXPECT_EQ(ConvertImageList(data), ImageListResult::Stopped);
        // Full size for three images, written up to the end of the first.
        ASSERT_EQ(data.Size(), 9u + 3 * 248);
        EXPECT_EQ(data.position, 9u + 248);
        // Only the bytes before the position are compared. The packet keeps its full 9 + 3 * 248 =
        // 753 bytes, but nothing is promised about those after byte 257.
        Bytes written(data.Data(), data.Data() + data.position);
        Bytes expected = Header(3, 8, 6);
        expected.insert(expected.end(), first.begin(), first.end());
        EXPECT_EQ(written, expected);
    }
}

TEST_F(ImageListTest, ALevelNotHalfTheOneBeforeStopsAtThatLevel)
{
    // The first level 8x6 implies 4x3 and 2x1; a level of another size stops in front of it.
    // Sizes: level 0 8*6*4 = 192 bytes, level 1 4*3*4 = 48, level 2 2*1*4 = 8; an image 248.
    const struct {
        // blockSize is set by the first level and the number of images, not by the levels that
        // really arrive. The 6x2 level has the 48 bytes of a 4x3 one, so a check of byte counts
        // alone would let it through; width and height must both match.
        const char* what;
        std::vector<std::vector<std::string>> images;
        uint64_t blockSize;
        uint64_t position;
    } cases[] = {
        {"last level 1x1 (4 bytes short)", {{"a0", "a1", "s"}}, 9 + 248, 9 + 192 + 48},
        {"level 1 of 6x2 (as many bytes as 4x3)", {{"a0", "w", "a2"}}, 9 + 248, 9 + 192},
        {"the second image's level 2 1x1", {{"a0", "a1", "a2"}, {"b0", "b1", "s"}}, 9 + 2 * 248, 9 + 248 + 192 + 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<Bytes>> images;
        // Built from all the pixels given, the misfit levels included, and cut to the expected
        // position in the comparison below. In the third case that is 9 + 248 + 192 + 48 = 497 of
        // 505 bytes.
        Bytes expected = Header(3, 8, 6);
        for (const auto& names : c.images) {
            images.emplace_back();
            for (const std::string& name : names) {
                images.back().push_back(Png(name));
                const Bytes p = Pixels(name);
                expected.insert(expected.end(), p.begin(), p.end());
            }
        }
        PacketT data = test::ToPacket(List(images));
        EXPECT_EQ(ConvertImageList(data), ImageListResult::Stopped);
        // Size and position are asserted, not just expected, because the next comparison takes
        // both of its ranges from them.
        ASSERT_EQ(data.Size(), c.blockSize);
        ASSERT_EQ(data.position, c.position);
        EXPECT_EQ(Bytes(data.Data(), data.Data() + data.position), Bytes(expected.begin(), expected.begin() + long(c.position)));
    }
}

TEST_F(ImageListTest, LengthsPastTheDataOrBlocksPastTheCapAreInvalid)
{
    Bytes cut = List({{Png("a0"), Png("a1"), Png("a2")}});
    // One byte less makes the last PNG's length run past the end by exactly one, the tightest case
    // of a cut list.
    cut.pop_back();
    // With one image of one level the PNG length sits at index 2 to 5, behind the image count and
    // the level count.
    Bytes longLength = List({{Png("a0")}});
    longLength[5] = 0x7F;  // the first PNG's length
    // 255 is the largest count that fits the byte. The block would need 9 + 255 * 520 * 520 * 4 =
    // 275,808,009 bytes. Random pixels hardly compress, so the list itself is about as large and
    // this case takes a lot of memory.
    std::vector<std::vector<Bytes>> many(255, std::vector<Bytes>{Png("big")});
    // The two short lists end inside the framing: one promises two images and has no level count,
    // the other has two of the four length bytes.
    const struct {
        const char* what;
        Bytes list;
    } cases[] = {
        {"last PNG cut", cut},
        {"a length past the data", longLength},
        {"level count missing", Bytes{2}},
        {"PNG length cut", Bytes{1, 1, 0, 0}},
        {"255 images of 520x520 past the cap", List(many)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacketT data = test::ToPacket(c.list);
        EXPECT_EQ(ConvertImageList(data), ImageListResult::Invalid);
        // Invalid input leaves the packet empty, whereas a stopped conversion keeps its block and
        // the levels written so far.
        EXPECT_EQ(data.Size(), 0u);
        EXPECT_EQ(data.position, 0u);
    }
}

}  // namespace
}  // namespace mrv
