/*
 * Serialises sprite records and block-compressed texture files into byte buffers. A sprite record
 * is written in one of two layouts, both ending in a 16-bit frame count whose top bit tells them
 * apart. A texture file is built from the inside out: WriteBlock makes one 4 x 4 block, BlockLevel
 * fills a mip level with them, and WriteTextureFile wraps the levels in a DDS or KTX container.
 * Sprite fields go out high byte first, DDS and KTX fields low byte first, so the two sets of Put
 * helpers must not be mixed. Input that does not fit together throws PackError.
 */
#include "TextureFormats.h"

#include <algorithm>
#include <string>
#include <utility>

namespace mrv::contentpack {

namespace {

// High byte first, low 16 bits only. A negative frame offset therefore goes out in two's
// complement: -2 becomes FF FE.
void PutU16(Bytes& out, uint32_t value)
{
    PutU8(out, value >> 8);
    PutU8(out, value);
}

void CheckPlane(const Bytes& plane, size_t expected, const char* what, size_t frame)
{
    if (plane.size() != expected) {
        throw PackError("sprite frame " + std::to_string(frame) + ": " + what + " has " +
                        std::to_string(plane.size()) + " bytes, not " + std::to_string(expected));
    }
}

// A row-by-row plane in column order.
Bytes Columns(const Bytes& rows, int32_t width, int32_t height)
{
    Bytes out;
    out.reserve(rows.size());
    // Rows 0 1 2 and 3 4 5 of a 3 x 2 plane come out as 0 3 1 4 2 5. The index is not checked
    // here, so the plane must have passed CheckPlane with the same width and height.
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) out.push_back(rows[size_t(y) * size_t(width) + size_t(x)]);
    }
    return out;
}

}  // namespace

Bytes WriteSpriteRecord(const SpriteRecord& record)
{
    Bytes out;
    const size_t count = record.frames.size();
    // The count shares its 16 bits with the layout flag, which leaves 15 for the number.
    if (count > 0x7FFF) throw PackError("a sprite record holds at most 32767 frames");
    if (record.direct) {
        PutU8(out, 0);
        PutU8(out, record.alpha ? 1 : 0);
        PutU16(out, uint32_t(record.width));
        PutU16(out, uint32_t(record.height));
        const size_t pixels = size_t(record.width) * size_t(record.height);
        // Each frame's alpha plane follows its own colours. With record.alpha set every frame
        // needs a full alpha plane; without it, alpha planes are ignored.
        for (size_t i = 0; i < count; ++i) {
            const SpriteFrame& f = record.frames[i];
            CheckPlane(f.rgb, pixels * 3, "rgb", i);
            Append(out, f.rgb);
            if (record.alpha) {
                CheckPlane(f.alpha, pixels, "alpha", i);
                Append(out, f.alpha);
            }
        }
        // The top bit marks the direct layout: three frames give 0x8003 here and 0x0003 in the
        // palette layout.
        PutU16(out, uint32_t(count) | 0x8000u);
        return out;
    }
    // The palette size is written as one byte, and index 0 lies outside the palette, so 255
    // colours use up the byte-sized indices.
    if (record.palette.size() > 255) throw PackError("a sprite palette holds at most 255 colours");
    for (size_t i = 0; i < count; ++i) {
        const SpriteFrame& f = record.frames[i];
        const size_t pixels = size_t(f.width) * size_t(f.height);
        CheckPlane(f.indices, pixels, "indices", i);
        if (!f.alpha.empty()) CheckPlane(f.alpha, pixels, "alpha", i);
        // Bit 0 says the planes are in column order and bit 1 that an alpha plane follows, so 3
        // means both. Both planes of a frame share the one order.
        PutU8(out, (f.columns ? 1u : 0u) | (f.alpha.empty() ? 0u : 2u));
        Append(out, f.columns ? Columns(f.indices, f.width, f.height) : f.indices);
        if (!f.alpha.empty()) Append(out, f.columns ? Columns(f.alpha, f.width, f.height) : f.alpha);
    }
    for (const uint32_t colour : record.palette) {
        PutU8(out, colour >> 16);
        PutU8(out, colour >> 8);
        PutU8(out, colour);
    }
    PutU16(out, uint32_t(record.canvasWidth));
    PutU16(out, uint32_t(record.canvasHeight));
    PutU8(out, uint32_t(record.palette.size()));
    // Values are grouped by field, not by frame: all lefts, then all tops, widths and heights.
    // Merging the loops would interleave them and change the layout. From the canvas size on, the
    // record takes 7 + 8 * count bytes, 31 for three frames.
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.left));
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.top));
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.width));
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.height));
    PutU16(out, uint32_t(count));
    return out;
}

}  // namespace mrv::contentpack

namespace mrv::contentpack {

namespace {

void PutLE32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) PutU8(out, value >> (8 * i));
}

void PutLE16(Bytes& out, uint32_t value)
{
    PutU8(out, value);
    PutU8(out, value >> 8);
}

// Keeps the top 5, 6 and 5 bits of red, green and blue from 0xRRGGBBAA and drops alpha. 0xFF8000FF
// gives 31, 32 and 0, which is 0xFC00.
uint32_t Rgb565(uint32_t rgba)
{
    return ((rgba >> 27) & 0x1F) << 11 | ((rgba >> 18) & 0x3F) << 5 | ((rgba >> 11) & 0x1F);
}

// A DXT colour block: texels of columns 2-3 take index 1 (b), the others index 0 (a).
void PutColourBlock(Bytes& out, uint32_t a, uint32_t b, bool forceFourColour)
{
    uint32_t c0 = Rgb565(a), c1 = Rgb565(b);
    uint32_t left = 0, right = 1;
    // Different colours can meet in RGB565, as 0x000000FF and 0x070000FF do at 0. One index then
    // serves all texels.
    if (c0 == c1) {
        right = 0;
    } else if (forceFourColour && c0 < c1) {
        // DXT1 decodes with four colours only when c0 > c1. Swapping the indices along with the
        // end points keeps the picture: blue left of red becomes F800, 001F with index 1 on the
        // left.
        std::swap(c0, c1);
        std::swap(left, right);
    }
    PutLE16(out, c0);
    PutLE16(out, c1);
    uint32_t indices = 0;
    for (uint32_t y = 0; y < 4; ++y) {
        // Two bits per texel, leftmost lowest. Each row is the byte 0x50, or 0x05 after a swap.
        for (uint32_t x = 0; x < 4; ++x) indices |= (x < 2 ? left : right) << (2 * (4 * y + x));
    }
    PutLE32(out, indices);
}

}  // namespace

// Gives 8 bytes for DXT1 and 16 for the others; the DDS size field in WriteTextureFile relies on
// the DXT sizes.
Bytes WriteBlock(BlockFormat format, uint32_t a, uint32_t b)
{
    Bytes out;
    switch (format) {
        case BlockFormat::Dxt1:
            PutColourBlock(out, a, b, true);
            break;
        case BlockFormat::Dxt5: {
            PutU8(out, a & 0xFF);
            PutU8(out, b & 0xFF);
            uint64_t indices = 0;
            for (uint32_t y = 0; y < 4; ++y) {
                // Three bits per texel make 48 bits, hence the six bytes below. A row is 0x240, so
                // two rows come out as 40 02 24. Codes 0 and 1 name the end points in either
                // order, so no swap is needed.
                for (uint32_t x = 0; x < 4; ++x) indices |= uint64_t(x < 2 ? 0 : 1) << (3 * (4 * y + x));
            }
            for (int i = 0; i < 6; ++i) PutU8(out, uint32_t(indices >> (8 * i)));
            PutColourBlock(out, a, b, false);
            break;
        }
        case BlockFormat::Etc2: {
            // EAC: base, multiplier 0 and table 0, indices 0.
            PutU8(out, a & 0xFF);
            for (int i = 0; i < 7; ++i) PutU8(out, 0);
            // Keeps the high four bits of a channel: 0x87 becomes 8, which the decoder widens to
            // 0x88.
            const auto n = [](uint32_t rgba, int shift) { return ((rgba >> shift) & 0xFF) >> 4; };
            PutU8(out, n(a, 24) << 4 | n(b, 24));
            PutU8(out, n(a, 16) << 4 | n(b, 16));
            PutU8(out, n(a, 8) << 4 | n(b, 8));
            PutU8(out, 0);  // tables 0 and 0, individual mode, no flip: left and right halves
            for (int i = 0; i < 4; ++i) PutU8(out, 0);
            break;
        }
    }
    return out;
}

namespace {

Bytes BlockLevel(const TextureFile& f, uint32_t width, uint32_t height, size_t& next)
{
    Bytes out;
    // Partial blocks count as whole ones: a 5 x 3 level takes 2 x 1 blocks.
    const uint32_t bw = std::max(1u, (width + 3) / 4), bh = std::max(1u, (height + 3) / 4);
    for (uint32_t i = 0; i < bw * bh; ++i) {
        // With two pairs, blocks take entries 0, 2, 0, 2 and so on. An empty list gives opaque
        // white and leaves the counter alone.
        const size_t pair = f.colours.empty() ? 0 : (next++ % (f.colours.size() / 2)) * 2;
        const uint32_t a = f.colours.empty() ? 0xFFFFFFFFu : f.colours[pair];
        const uint32_t b = f.colours.empty() ? a : f.colours[pair + 1];
        Append(out, WriteBlock(f.format, a, b));
    }
    return out;
}

Bytes KtxImage(const TextureFile& f, uint32_t levels, size_t& next)
{
    Bytes out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    const uint32_t fields[13] = {0x04030201u, 0, 1, 0, 0x9278u /* GL_COMPRESSED_RGBA8_ETC2_EAC */, 0x1908u,
                                 f.width, f.height, 0, 0, 1, levels, f.keyValueBytes};
    for (uint32_t v : fields) PutLE32(out, v);
    // Must match the length in the last header field, since the first level is found by skipping
    // that many bytes.
    out.insert(out.end(), f.keyValueBytes, 0x20);
    for (uint32_t k = 0; k < levels; ++k) {
        const Bytes level = BlockLevel(f, std::max(f.width >> k, 1u), std::max(f.height >> k, 1u), next);
        // Block sizes are multiples of 8, so the padding to four bytes that KTX asks for after a
        // level is always empty.
        PutLE32(out, uint32_t(level.size()));
        Append(out, level);
    }
    return out;
}

}  // namespace

Bytes WriteTextureFile(const TextureFile& f)
{
    if (f.width == 0 || f.height == 0 || f.levels == 0 || f.images == 0) {
        throw PackError("a texture file needs a size, levels and images");
    }
    // BlockLevel divides the count by two and takes a remainder by it, so a single colour would
    // mean a remainder by zero.
    if (!f.colours.empty() && f.colours.size() % 2 != 0) throw PackError("block colours come in pairs");
    Bytes out;
    // One counter runs through all levels and images. With three pairs, an 8 x 8 level takes 0, 1,
    // 2, 0 and the next level starts at pair 1.
    size_t next = 0;
    if (f.container == "dds") {
        Bytes data;
        for (uint32_t image = 0; image < f.images; ++image) {
            for (uint32_t k = 0; k < f.levels; ++k) {
                Append(data, BlockLevel(f, std::max(f.width >> k, 1u), std::max(f.height >> k, 1u), next));
            }
        }
        Bytes dds = {'D', 'D', 'S', ' '};
        const uint32_t linear = uint32_t(std::max(1u, (f.width + 3) / 4) * std::max(1u, (f.height + 3) / 4) *
                                         (f.format == BlockFormat::Dxt1 ? 8 : 16));
        // The leading 124 is the header's own length: these 28 bytes, 44 of zeros, 32 of pixel
        // format and 20 of caps. Adding or removing a field breaks that sum. Height comes before
        // width.
        const uint32_t header[7] = {124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (f.levels > 1 ? 0x20000u : 0u),
                                    f.height, f.width, linear, 0, f.levels};
        for (uint32_t v : header) PutLE32(dds, v);
        for (int i = 0; i < 11; ++i) PutLE32(dds, 0);
        PutLE32(dds, 32);
        PutLE32(dds, 0x4);  // DDPF_FOURCC
        const char* fourCc = f.format == BlockFormat::Dxt1 ? "DXT1" : "DXT5";
        dds.insert(dds.end(), fourCc, fourCc + 4);
        for (int i = 0; i < 5; ++i) PutLE32(dds, 0);
        PutLE32(dds, 0x1000 | (f.levels > 1 ? 0x400008u : 0u));
        for (int i = 0; i < 4; ++i) PutLE32(dds, 0);
        Append(dds, data);
        PutU8(out, 1);
        // The excess raises the declared length without adding bytes, so a reader is told of data
        // that is not there.
        PutU32(out, uint32_t(dds.size()) + f.lengthExcess);
        Append(out, dds);
    } else if (f.container == "ktx") {
        PutU8(out, f.images);
        for (uint32_t image = 0; image < f.images; ++image) {
            // Later images lose a level but keep at least one: 4 becomes 3, 2 becomes 1, and 1
            // stays 1, in which case the images do not differ.
            const uint32_t levels = f.differingImage && image > 0 ? std::max(f.levels, 2u) - 1 : f.levels;
            const Bytes ktx = KtxImage(f, levels, next);
            PutU32(out, uint32_t(ktx.size()) + (image == 0 ? f.lengthExcess : 0));
            Append(out, ktx);
        }
    } else {
        throw PackError("unknown texture container \"" + f.container + "\"");
    }
    // Guards the iterator arithmetic below; a cut equal to the size is allowed and leaves an empty
    // file.
    if (f.cut > out.size()) throw PackError("cut is longer than the file");
    // erase, not resize: GCC 12 at -O1 sees the shrinking resize as a possible huge grow.
    out.erase(out.end() - static_cast<std::ptrdiff_t>(f.cut), out.end());
    return out;
}

}  // namespace mrv::contentpack
