// Texture and render-target format codes (0 = none, 1..32) with their GL formats and sizes.
#pragma once

#include <cstdint>

namespace mrv {

using PixelFormat = uint32_t;

inline constexpr PixelFormat kPixelFormatNone = 0;
inline constexpr PixelFormat kPixelFormatCount = 33;  // codes 0..32

struct PixelFormatInfo {
    uint32_t internalFormat;  // GL internal format, 0 for code 0
    uint32_t format;          // GL pixel format of uploads and read-backs
    uint32_t type;            // GL pixel type; 0 for compressed codes
    uint32_t size;            // bytes per pixel, or bits per pixel when compressed
    bool compressed;          // 4 x 4 block-compressed
    bool depth;               // a depth or depth-stencil format
    const char* name;
};

// Null for codes above 32.
const PixelFormatInfo* GetPixelFormatInfo(PixelFormat format);
bool IsCompressedPixelFormat(PixelFormat format);

// Bytes of one image level. Compressed formats count whole 4 x 4 blocks on each side (a side
// of 0..4 pixels is one block), so the size is what GL expects as the compressed image size.
// 0 for code 0 and codes above 32. The level argument is accepted and ignored.
uint32_t GetImageDataSize(int32_t width, int32_t height, PixelFormat format, int32_t level = 0);

}  // namespace mrv
