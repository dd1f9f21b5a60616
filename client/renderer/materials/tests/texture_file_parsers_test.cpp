// The texture file parsers over containers built here byte by byte from their layouts: what
// a good file yields, and every size that runs past the bytes or disagrees with itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureFiles.h"

namespace mrv {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds texture container bytes in memory, hands them to the raw, KTX and DDS parsers, and checks
// the sizes, level counts and data that come back or the refusal and its reason. Container fields
// (counts, lengths, raw sizes) are big-endian through Be32, while the fields inside a KTX or DDS
// image are little-endian through Le32. The builders can write a length that disagrees with the
// bytes behind it, which supplies several of the refusal cases. LevelChainBytes, the size
// arithmetic for a chain of levels, is tested on its own at the end.
void Be32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void Le32(Bytes& b, uint32_t v)
{
    for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

// The header is 9 bytes: one level count, then width and height. texelBytes is free of the sizes
// declared, so a caller can make a file too short on purpose.
Bytes Raw(uint8_t levels, uint32_t w, uint32_t h, size_t texelBytes)
{
    Bytes b = {levels};
    Be32(b, w);
    Be32(b, h);
    for (size_t i = 0; i < texelBytes; ++i) b.push_back(uint8_t(i));
    return b;
}

// One KTX 1.1 image: the header fields, key/value bytes, then each level's size and bytes.
Bytes Ktx(uint32_t w, uint32_t h, uint32_t kv, const std::vector<uint32_t>& levelSizes)
{
    Bytes b = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // These 13 fields after the 12 identifier bytes make a 64-byte header. The last two are the
    // level count and the key/value length, so both always agree with what this builder writes
    // after them.
    for (uint32_t v : {0x04030201u, 0u, 1u, 0u, 0x9278u, 0x1908u, w, h, 0u, 0u, 1u, uint32_t(levelSizes.size()), kv}) {
        Le32(b, v);
    }
    b.insert(b.end(), kv, 0x20);
    // Each level is filled with its own number, starting at 1 again for each image, so a test can
    // tell from one byte which level it landed in.
    uint8_t fill = 1;
    for (uint32_t size : levelSizes) {
        Le32(b, size);
        b.insert(b.end(), size, fill++);
    }
    return b;
}

// lengthExcess is added to the length field of each image but not to its bytes, so 1 makes the
// field claim one byte more than the image has.
Bytes KtxContainer(const std::vector<Bytes>& images, uint32_t lengthExcess = 0)
{
    Bytes b = {uint8_t(images.size())};
    for (const Bytes& image : images) {
        Be32(b, uint32_t(image.size()) + lengthExcess);
        b.insert(b.end(), image.begin(), image.end());
    }
    return b;
}

Bytes Dds(uint32_t w, uint32_t h, uint32_t levels, size_t dataBytes, uint32_t lengthExcess = 0)
{
    Bytes dds = {'D', 'D', 'S', ' '};
    Le32(dds, 124);
    Le32(dds, 0x1007);
    // Height comes before width in a DDS header, the reverse of the parameter order here.
    Le32(dds, h);
    Le32(dds, w);
    Le32(dds, 0);
    Le32(dds, 0);
    Le32(dds, levels);
    // The magic and seven fields fill 32 bytes; zeros pad the rest up to the 128 where level data
    // starts.
    dds.resize(128, 0);
    dds.insert(dds.end(), dataBytes, 0x5A);
    Bytes b = {1};
    Be32(b, uint32_t(dds.size()) + lengthExcess);
    b.insert(b.end(), dds.begin(), dds.end());
    return b;
}

TEST(TextureFileParsers, GoodFilesYieldTheirLevels)
{
    TextureData out;
    std::string why;
    // 4 x 2 with 2 levels: 8 + 2 texels.
    ASSERT_TRUE(ParseRawContainer(Raw(2, 4, 2, 40).data(), 49, false, out, &why)) << why;
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.height, 2u);
    EXPECT_EQ(out.levels, 2u);
    // 10 texels of 4 bytes; the 49 passed in is these 40 plus the 9-byte header.
    EXPECT_EQ(out.size, 40u);
    // A cube: six faces of 2 x 2.
    ASSERT_TRUE(ParseRawContainer(Raw(1, 2, 2, 96).data(), 105, true, out, &why)) << why;
    EXPECT_EQ(out.size, 96u);
    EXPECT_EQ(out.images, 6u);

    // Each image is 64 + 4 + (4 + 32) + (4 + 16) = 124 bytes, so the container holds 1 + 2 x (4 +
    // 124) = 257.
    const Bytes ktx = KtxContainer({Ktx(8, 4, 4, {32, 16}), Ktx(8, 4, 4, {32, 16})});
    ASSERT_TRUE(ParseKtxContainer(ktx.data(), ktx.size(), out, &why)) << why;
    EXPECT_EQ(out.width, 8u);
    EXPECT_EQ(out.height, 4u);
    EXPECT_EQ(out.levels, 2u);
    EXPECT_EQ(out.images, 2u);
    // (L - 64 - kv - 4 x levels) x N, the levels of image 0 first.
    EXPECT_EQ(out.size, (ktx.size() - 1 - 8 - 2 * (64 + 4 + 8)) + 0u);
    EXPECT_EQ(out.size, 96u);
    // The level size fields are dropped and the levels joined: image 0 has level 0 at 0 to 31 and
    // level 1 at 32 to 47, and image 1 starts at 48.
    EXPECT_EQ(out.data[0], 1);
    EXPECT_EQ(out.data[32], 2);
    EXPECT_EQ(out.data[48], 1);

    const Bytes dds = Dds(128, 64, 1, 4096);
    ASSERT_TRUE(ParseDdsContainer(dds.data(), dds.size(), out, &why)) << why;
    EXPECT_EQ(out.width, 128u);
    EXPECT_EQ(out.height, 64u);
    EXPECT_EQ(out.levels, 1u);
    EXPECT_EQ(out.size, 4096u);
}

TEST(TextureFileParsers, FilesThatDoNotHoldWhatTheyDeclareAreRefused)
{
    struct Case {
        const char* what;
        Bytes file;
        int parser;  // 0 raw, 1 raw cube, 2 KTX, 3 DDS
    };
    const Bytes ktx = Ktx(4, 4, 0, {16});
    Bytes badIdentifier = KtxContainer({ktx});
    // Index 6 is the second identifier byte, after the count byte and the four length bytes.
    badIdentifier[6] = 0;
    const Case cases[] = {
        {"raw texels cut short", Raw(1, 4, 4, 63), 0},
        {"raw levels sized by both sides", Raw(2, 256, 16, 256 * 16 * 4 + 128 * 8 * 4 - 1), 0},
        {"raw cube with five faces", Raw(1, 2, 2, 80), 1},
        {"raw height 0", Raw(1, 4, 0, 64), 0},
        {"raw level count 0", Raw(0, 4, 4, 64), 0},
        {"raw header cut", Bytes{1, 0, 0, 0, 4, 0, 0}, 0},
        {"raw width past the limit", Raw(1, 16385, 1, 0), 0},
        {"no KTX images", Bytes{0}, 2},
        {"a KTX length past the bytes", KtxContainer({ktx}, 1), 2},
        {"a KTX length shorter than a header", KtxContainer({Bytes(ktx.begin(), ktx.begin() + 60)}), 2},
        {"a KTX level past its image", KtxContainer({Bytes(ktx.begin(), ktx.end() - 1)}), 2},
        {"KTX key/value bytes past the image", KtxContainer({Ktx(4, 4, 0, {}) }), 2},
        {"KTX images that differ in levels", KtxContainer({Ktx(8, 8, 0, {64, 16}), Ktx(8, 8, 0, {64})}), 2},
        {"KTX images that differ in key/value bytes", KtxContainer({Ktx(4, 4, 0, {16}), Ktx(4, 4, 4, {16})}), 2},
        {"KTX images that differ in size", KtxContainer({Ktx(4, 4, 0, {16}), Ktx(8, 4, 0, {16})}), 2},
        {"a KTX image of height 0", KtxContainer({Ktx(4, 0, 0, {16})}), 2},
        {"a second KTX image missing", Bytes{2}, 2},
        {"not a KTX identifier", badIdentifier, 2},
        {"a DDS length past the bytes", Dds(8, 8, 1, 32, 1), 3},
        {"no DDS length", Bytes{1, 0, 0}, 3},
        {"a DDS of width 0", Dds(0, 8, 1, 32), 3},
    };
    for (const Case& c : cases) {
        TextureData out;
        std::string why;
        const Bytes& f = c.file;
        bool ok = false;
        switch (c.parser) {
            case 0: ok = ParseRawContainer(f.data(), f.size(), false, out, &why); break;
            case 1: ok = ParseRawContainer(f.data(), f.size(), true, out, &why); break;
            case 2: ok = ParseKtxContainer(f.data(), f.size(), out, &why); break;
            default: ok = ParseDdsContainer(f.data(), f.size(), out, &why); break;
        }
        EXPECT_FALSE(ok) << c.what;
        // A refusal has to come with a reason, because that text is what explains the bad file.
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // A DDS shorter than its header: its length field says 124 bytes.
    Bytes shortDds = Dds(8, 8, 1, 0);
    // Four bytes go from the header's end, leaving 129: 5 of container and 124 of DDS. The length
    // field's low byte, at index 4, is then set to 124 so that it agrees with the bytes, and the
    // refusal has to come from the short header.
    shortDds.resize(shortDds.size() - 4);
    shortDds[4] = 124;
    TextureData out;
    EXPECT_FALSE(ParseDdsContainer(shortDds.data(), shortDds.size(), out, nullptr));
}

TEST(TextureFileParsers, LevelChainsHalveBothSides)
{
    // Format 25 takes 8 bytes per 4 x 4 block: 16 x 8 blocks, then 8 x 4, then 4 x 2.
    EXPECT_EQ(LevelChainBytes(64, 32, 3, 25), 1024u + 256u + 64u);
    EXPECT_EQ(LevelChainBytes(256, 16, 2, 7), 256u * 16 * 4 + 128u * 8 * 4);
    // Format 7 takes 4 bytes per texel. The height stays at 1 while the width goes 4, 2, 1.
    EXPECT_EQ(LevelChainBytes(4, 1, 3, 7), (4u + 2u + 1u) * 4);
}

}  // namespace
}  // namespace mrv
