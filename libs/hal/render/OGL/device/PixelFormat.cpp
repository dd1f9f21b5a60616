// The pixel-format table and image sizes.
#include "hal/render/OGL/device/PixelFormat.h"

#include <GL/glew.h>

namespace mrv {

namespace {

// code, internal format, format, type, size, compressed, depth
#define MRV_PIXEL_FORMATS(X)                                                                      \
    X(0, 0, 0, 0, 0, false, false, "None")                                                          \
    X(1, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, "RGBA32F")                                \
    X(2, GL_RGB32F, GL_RGB, GL_FLOAT, 12, false, false, "RGB32F")                                   \
    X(3, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, "RGBA16F")                            \
    X(4, GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 6, false, false, "RGB16F")                               \
    X(5, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, "RG32F")                                       \
    X(6, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, false, false, "R11G11B10F") \
    X(7, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, "RGBA8")                             \
    X(8, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, "SRGB8A8")                    \
    X(9, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, "RG16F")                                  \
    X(10, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, "D32F")              \
    X(11, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, "R32F")                                       \
    X(12, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, "D32")         \
    X(13, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, false, false, "R32UI")                      \
    X(14, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, "D24S8")     \
    X(15, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, "D24")         \
    X(16, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, false, false, "RGB8")                               \
    X(17, GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, false, false, "SRGB8")                             \
    X(18, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, "RGB565")                    \
    X(19, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, false, false, "RGBA4")                   \
    X(20, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, "RG8")                                  \
    X(21, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, "R16F")                                  \
    X(22, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, "D16")       \
    X(23, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, "R8")                                   \
    X(24, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, "R8b")                                  \
    X(25, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, 0, 4, true, false, "DXT1")                     \
    X(26, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_RGBA, 0, 4, true, false, "DXT1_SRGB")          \
    X(27, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, 0, 8, true, false, "DXT5")                     \
    X(28, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_RGBA, 0, 8, true, false, "DXT5_SRGB")          \
    X(29, GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, false, false, "RGB5A1")                \
    X(30, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, "BGRA8")                            \
    X(31, GL_COMPRESSED_RGBA8_ETC2_EAC, GL_RGBA, 0, 8, true, false, "ETC2_RGBA8")                   \
    X(32, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_RGBA, 0, 8, true, false, "ETC2_SRGB8A8")

// Indexed directly by format code. The size column has two units: bytes per pixel for plain
// formats, bits per pixel for compressed ones, so RGBA8 and DXT1 both say 4 but mean 32 and 4
// bits.
const PixelFormatInfo kFormats[kPixelFormatCount] = {
#define MRV_PF_ROW(code, internal, fmt, type, size, compressed, depth, name) \
    {internal, fmt, type, size, compressed, depth, name},
    MRV_PIXEL_FORMATS(MRV_PF_ROW)
#undef MRV_PF_ROW
};

// The table rows must sit at their own code.
constexpr bool RowsInOrder() {
    // Expands the same list again, keeping only the first column, so the check and the table
    // cannot drift apart.
    constexpr uint32_t codes[] = {
#define MRV_PF_CODE(code, ...) code,
        MRV_PIXEL_FORMATS(MRV_PF_CODE)
#undef MRV_PF_CODE
    };
    for (uint32_t i = 0; i < kPixelFormatCount; ++i) {
        if (codes[i] != i) {
            return false;
        }
    }
    // Catches a list longer than the constant. A shorter one fails earlier, as the loop would read
    // past the array, which is not allowed in a constant expression.
    return sizeof(codes) / sizeof(codes[0]) == kPixelFormatCount;
}
// Evaluated while compiling: swapping two rows, or adding one without raising kPixelFormatCount,
// stops the build instead of returning another format's data.
static_assert(RowsInOrder(), "pixel-format rows out of order");

}  // namespace

// The pointer leads into the static table, so it stays valid and must not be freed. Unknown codes
// give null; code 0 gives its zero-filled row, which callers have to test for themselves.
const PixelFormatInfo* GetPixelFormatInfo(PixelFormat format) {
    return format < kPixelFormatCount ? &kFormats[format] : nullptr;
}

bool IsCompressedPixelFormat(PixelFormat format) {
    // The range test comes first and guards the index. An unknown code thus answers false, the
    // same as a plain format.
    return format < kPixelFormatCount && kFormats[format].compressed;
}

// The level is not used, so width and height must already be those of the mip level in question,
// not of the base image. An unknown code or the none format gives 0.
uint32_t GetImageDataSize(int32_t width, int32_t height, PixelFormat format, int32_t /*level*/) {
    if (format == kPixelFormatNone || format >= kPixelFormatCount) {
        return 0;
    }
    const PixelFormatInfo& info = kFormats[format];
    if (info.compressed) {
        // Whole blocks: GL rejects a compressed size that is not a whole number of blocks.
        const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0u;
        // A negative side becomes 0, and the test below then counts it as one block.
        const uint32_t h = height > 0 ? static_cast<uint32_t>(height) : 0u;
        // Rounds up to 4-pixel blocks, with at least one: a 10 x 6 DXT1 image has 3 x 2 blocks,
        // hence 48 bytes. Small mip levels still fill a block, so 1 x 1 in DXT5 takes 16 bytes.
        const uint32_t blocksX = w <= 4 ? 1u : (w + 3u) / 4u;
        const uint32_t blocksY = h <= 4 ? 1u : (h + 3u) / 4u;
        // A block holds 16 pixels and size is in bits here: 4 gives 8 bytes, 8 gives 16.
        const uint32_t blockBytes = 16u * info.size / 8u;
        return blocksX * blocksY * blockBytes;
    }
    // Rows are counted without padding, which fits the unpack alignment of 1 set by the render
    // context. The product is kept in 32 bits, so the image has to stay below 4 GiB.
    return static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * info.size;
}

}  // namespace mrv
