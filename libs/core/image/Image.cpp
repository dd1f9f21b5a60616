// Image storage and the border, outline and shadow copies.
#include "core/image/Image.h"

#include <cstring>
#include <new>
#include <vector>

namespace mrv {

namespace {

constexpr std::align_val_t kPixelAlignment{16};

inline void PutColour(uint8_t* p, uint32_t colour)
{
    p[0] = uint8_t(colour >> 24);
    p[1] = uint8_t(colour >> 16);
    p[2] = uint8_t(colour >> 8);
    p[3] = uint8_t(colour);
}

}  // namespace

Image::~Image() { ReleasePixels(); }

Image::Image(Image&& other) noexcept { *this = static_cast<Image&&>(other); }

Image& Image::operator=(Image&& other) noexcept
{
    if (this != &other) {
        Assign(other);
        other.Reset();
    }
    return *this;
}

void Image::ReleasePixels()
{
    if (m_pixels != nullptr) {
        ::operator delete(m_pixels, kPixelAlignment);
        m_pixels = nullptr;
    }
}

void Image::Reset()
{
    ReleasePixels();
    m_width = 0;
    m_height = 0;
    m_pixelBytes = 0;
    SetOffsets(0, 0, 0, 0);
}

bool Image::Create(int32_t width, int32_t height, const uint8_t* source)
{
    Reset();
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension ||
        uint64_t(width) * uint64_t(height) > kMaxPixels) {
        return false;
    }
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes != 0) {
        m_pixels = static_cast<uint8_t*>(::operator new(size_t(bytes), kPixelAlignment, std::nothrow));
        if (m_pixels == nullptr) {
            return false;
        }
        if (source != nullptr) {
            std::memcpy(m_pixels, source, size_t(bytes));
        } else {
            std::memset(m_pixels, 0, size_t(bytes));
        }
    }
    m_width = width;
    m_height = height;
    m_pixelBytes = bytes;
    return true;
}

void Image::Assign(Image& source)
{
    if (this == &source) {
        return;
    }
    ReleasePixels();
    m_width = source.m_width;
    m_height = source.m_height;
    std::memcpy(m_offsets, source.m_offsets, sizeof(m_offsets));
    m_pixelBytes = source.m_pixelBytes;
    m_pixels = source.m_pixels;
    source.m_pixels = nullptr;
}

bool Image::CopyWithBorder(const Image& source, int32_t n, bool transparent)
{
    if (&source == this || n < 0 || source.m_width > kMaxDimension || source.m_height > kMaxDimension) {
        return false;
    }
    const int32_t sw = source.m_width;
    const int32_t sh = source.m_height;
    if (!Create(sw + 2 * n, sh + 2 * n)) {
        return false;
    }
    std::memcpy(m_offsets, source.m_offsets, sizeof(m_offsets));
    if (source.m_pixels == nullptr || sw == 0 || sh == 0) {
        return true;
    }
    for (int32_t y = 0; y < sh; ++y) {
        std::memcpy(PixelAt(n, y + n), source.PixelAt(0, y), size_t(sw) * 4);
    }
    if (transparent || n == 0) {
        return true;
    }
    // Left and right columns of the source rows, then whole rows above and below (corners
    // included, as they repeat the corner pixels).
    for (int32_t y = n; y < n + sh; ++y) {
        const uint8_t* first = PixelAt(n, y);
        const uint8_t* last = PixelAt(n + sw - 1, y);
        for (int32_t x = 0; x < n; ++x) {
            std::memcpy(PixelAt(x, y), first, 4);
            std::memcpy(PixelAt(n + sw + x, y), last, 4);
        }
    }
    const size_t rowBytes = size_t(m_width) * 4;
    for (int32_t y = 0; y < n; ++y) {
        std::memcpy(PixelAt(0, y), PixelAt(0, n), rowBytes);
        std::memcpy(PixelAt(0, n + sh + y), PixelAt(0, n + sh - 1), rowBytes);
    }
    return true;
}

bool Image::CopyWithOutline(const Image& source, uint32_t colour)
{
    // The border makes the image at least 2 x 2, so it has pixels.
    if (!CopyWithBorder(source, 1, true)) {
        return false;
    }
    const std::vector<uint8_t> copy(m_pixels, m_pixels + m_pixelBytes);
    auto alphaAt = [&](int32_t x, int32_t y) { return copy[(size_t(y) * size_t(m_width) + size_t(x)) * 4 + 3]; };
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            if (alphaAt(x, y) != 0) {
                continue;
            }
            const bool touches = (x > 0 && alphaAt(x - 1, y) != 0) || (y > 0 && alphaAt(x, y - 1) != 0) ||
                                 (x + 1 < m_width && alphaAt(x + 1, y) != 0) ||
                                 (y + 1 < m_height && alphaAt(x, y + 1) != 0);
            if (touches) {
                PutColour(PixelAt(x, y), colour);
            }
        }
    }
    return true;
}

bool Image::CopyWithShadow(const Image& source, uint32_t colour)
{
    // The border makes the image at least 2 x 2, so it has pixels.
    if (!CopyWithBorder(source, 1, true)) {
        return false;
    }
    // Backwards, so each test reads a pixel not yet changed.
    for (int32_t y = m_height - 1; y >= 1; --y) {
        for (int32_t x = m_width - 1; x >= 1; --x) {
            if (PixelAt(x, y)[3] == 0 && PixelAt(x - 1, y - 1)[3] != 0) {
                PutColour(PixelAt(x, y), colour);
            }
        }
    }
    return true;
}

void Image::FlipVertical()
{
    if (m_pixels == nullptr || m_height < 2) {
        return;
    }
    const size_t rowBytes = size_t(m_width) * 4;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), PixelAt(0, top), rowBytes);
        std::memcpy(PixelAt(0, top), PixelAt(0, bottom), rowBytes);
        std::memcpy(PixelAt(0, bottom), row.data(), rowBytes);
    }
}

}  // namespace mrv
