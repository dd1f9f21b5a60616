/*
 * Turns the bytes of a texture file into a TextureData, with one parser per container. Each parser
 * walks the file from the front and checks a length against the bytes left before it reads or
 * steps over them. CheckSize bounds the sides and the level count before anything is computed from
 * them. The KTX and DDS parsers do not compare the texel bytes with the declared dimensions, so a
 * caller that uploads them must do so with LevelChainBytes and the format it chose.
 */
#include "client/renderer/materials/TextureFiles.h"

#include <algorithm>
#include <cstring>

namespace mrv {

const TextureKind TextureKind::Plain{0};
const TextureKind TextureKind::Cube{1};
const TextureKind TextureKind::Sprite{2};

namespace {

constexpr uint8_t kKtxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kKtxHeaderBytes = 64;
constexpr size_t kDdsHeaderBytes = 128;  // "DDS " and the 124-byte header
// One byte of level count, then width and height in four bytes each.
constexpr size_t kRawHeaderBytes = 9;

// The lengths and sizes that wrap the texel data are big-endian, while the KTX and DDS header
// fields are little-endian. The cast comes before the shift because a byte promotes to int, which
// 0x80 << 24 does not fit.
uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Returns false so that a parser can report and leave in one statement; a null why drops the
// reason.
bool Refuse(std::string* why, const std::string& reason)
{
    if (why != nullptr) *why = reason;
    return false;
}

bool CheckSize(uint32_t width, uint32_t height, uint32_t levels, std::string* why)
{
    if (width == 0 || height == 0 || width > kMaxTextureFileSide || height > kMaxTextureFileSide) {
        return Refuse(why, "size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
    }
    // Fifteen levels take the longest side, 16384, down to 1 (16384 >> 14), and the limit keeps
    // the shifts in LevelChainBytes below 32.
    if (levels == 0 || levels > kMaxTextureFileLevels) {
        return Refuse(why, "level count " + std::to_string(levels) + " is out of range");
    }
    return true;
}

}  // namespace

// Sides stop at 1, so 8 x 2 with 4 levels is 8 x 2, 4 x 1, 2 x 1 and 1 x 1: 23 texels, or 92 bytes
// at four bytes each.
uint64_t LevelChainBytes(uint32_t width, uint32_t height, uint32_t levels, PixelFormat format)
{
    uint64_t total = 0;
    for (uint32_t k = 0; k < levels; ++k) {
        total += GetImageDataSize(int32_t(std::max(width >> k, 1u)), int32_t(std::max(height >> k, 1u)), format);
    }
    return total;
}

bool ParseKtxContainer(const uint8_t* bytes, size_t size, TextureData& out, std::string* why)
{
    if (size < 1) return Refuse(why, "no image count");
    const uint32_t count = bytes[0];
    if (count == 0) return Refuse(why, "no images");
    out = TextureData();
    out.images = count;
    size_t at = 1;
    uint32_t keyValueBytes = 0;
    for (uint32_t image = 0; image < count; ++image) {
        // at never passes size, so this subtraction cannot wrap.
        if (size - at < 4) return Refuse(why, "image " + std::to_string(image) + " has no length");
        const uint32_t length = BigEndian32(bytes + at);
        at += 4;
        if (length > size - at) return Refuse(why, "image " + std::to_string(image) + " runs past the file");
        if (length < kKtxHeaderBytes) return Refuse(why, "image " + std::to_string(image) + " is shorter than a header");
        const uint8_t* ktx = bytes + at;
        if (std::memcmp(ktx, kKtxIdentifier, sizeof kKtxIdentifier) != 0 || LittleEndian32(ktx + 12) != 0x04030201u) {
            return Refuse(why, "image " + std::to_string(image) + " is not a little-endian KTX 1.1 file");
        }
        const uint32_t width = LittleEndian32(ktx + 36);
        const uint32_t height = LittleEndian32(ktx + 40);
        const uint32_t levels = std::max(LittleEndian32(ktx + 56), 1u);
        const uint32_t kv = LittleEndian32(ktx + 60);
        // Image 0 sets the shape and the others must match it, because out has one size and one
        // level count for all images.
        if (image == 0) {
            if (!CheckSize(width, height, levels, why)) return false;
            out.width = width;
            out.height = height;
            out.levels = levels;
            keyValueBytes = kv;
        } else if (width != out.width || height != out.height || levels != out.levels || kv != keyValueBytes) {
            return Refuse(why, "image " + std::to_string(image) + " differs from image 0");
        }
        // The length was found to be at least 64 above, so the subtraction cannot wrap.
        if (kv > length - kKtxHeaderBytes) return Refuse(why, "key/value data runs past image " + std::to_string(image));
        size_t in = kKtxHeaderBytes + kv;
        for (uint32_t level = 0; level < levels; ++level) {
            if (length - in < 4) return Refuse(why, "level " + std::to_string(level) + " has no size");
            const uint32_t levelBytes = LittleEndian32(ktx + in);
            in += 4;
            if (levelBytes > length - in) return Refuse(why, "level " + std::to_string(level) + " runs past its image");
            out.data.insert(out.data.end(), ktx + in, ktx + in + levelBytes);
            in += levelBytes;
        }
        // Steps by the stored length, not by in, so bytes left after the last level are skipped.
        at += length;
    }
    out.size = uint32_t(out.data.size());
    return true;
}

bool ParseDdsContainer(const uint8_t* bytes, size_t size, TextureData& out, std::string* why)
{
    if (size < 5) return Refuse(why, "no DDS length");
    // Byte 0 is stepped over unread; the length fills bytes 1 to 4 and the DDS file starts at 5.
    const uint32_t length = BigEndian32(bytes + 1);
    if (length > size - 5) return Refuse(why, "the DDS file runs past the container");
    if (length < kDdsHeaderBytes) return Refuse(why, "the DDS file is shorter than its header");
    const uint8_t* dds = bytes + 5;
    if (std::memcmp(dds, "DDS ", 4) != 0) return Refuse(why, "no \"DDS \" magic");
    out = TextureData();
    out.height = LittleEndian32(dds + 12);
    out.width = LittleEndian32(dds + 16);
    out.levels = std::max(LittleEndian32(dds + 28), 1u);
    if (!CheckSize(out.width, out.height, out.levels, why)) return false;
    out.data.assign(dds + kDdsHeaderBytes, dds + length);
    out.size = uint32_t(out.data.size());
    return true;
}

bool ParseRawContainer(const uint8_t* bytes, size_t size, bool cube, TextureData& out, std::string* why)
{
    if (size < kRawHeaderBytes) return Refuse(why, "shorter than its header");
    out = TextureData();
    out.levels = bytes[0];
    out.width = BigEndian32(bytes + 1);
    out.height = BigEndian32(bytes + 5);
    if (!CheckSize(out.width, out.height, out.levels, why)) return false;
    out.images = cube ? 6 : 1;
    // Each level is (width >> k) x (height >> k): non-square levels are sized by both sides.
    const uint64_t needed = LevelChainBytes(out.width, out.height, out.levels, 7) * out.images;
    // Compared in 64 bits: six faces of 16384 x 16384 at four bytes are 6 GiB. Surplus bytes are
    // accepted and left out of the copy below.
    if (needed > size - kRawHeaderBytes) {
        return Refuse(why, "declares " + std::to_string(needed) + " texel bytes, holds " +
                               std::to_string(size - kRawHeaderBytes));
    }
    out.data.assign(bytes + kRawHeaderBytes, bytes + kRawHeaderBytes + needed);
    out.size = uint32_t(out.data.size());
    return true;
}

}  // namespace mrv
