// A decoded picture: 8-bit RGBA pixels row by row from the top-left, its size and four edge
// offsets (left, top, right, bottom) that place it inside a larger canvas.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

class Image {
public:
    // Pictures larger than this are refused rather than allocated: sizes come from outside.
    static constexpr int32_t kMaxDimension = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t(8192) * 8192;

    enum Edge { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

    Image() = default;
    ~Image();
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // width x height pixels cleared to transparent black (or copied from source), offsets zero.
    // False, leaving the image empty, for a negative size, one above the limits, or when the
    // block cannot be allocated.
    bool Create(int32_t width, int32_t height, const uint8_t* source = nullptr);
    // Takes size and offsets and moves the pixel block from source, which keeps its size.
    void Assign(Image& source);
    // Width, height and offsets zero, no pixels.
    void Reset();

    // This image becomes source enlarged by border pixels on every side: transparent, or the
    // edge pixels repeated.
    bool CopyWithBorder(const Image& source, int32_t border, bool transparent);
    // source with a one-pixel border; transparent pixels next to opaque ones take colour
    // (0xRRGGBBAA).
    bool CopyWithOutline(const Image& source, uint32_t colour);
    // source with a one-pixel border and a shadow one pixel down and right of the opaque shape.
    bool CopyWithShadow(const Image& source, uint32_t colour);
    void FlipVertical();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    uint64_t PixelBytes() const { return m_pixelBytes; }
    uint8_t* Pixels() { return m_pixels; }
    const uint8_t* Pixels() const { return m_pixels; }
    uint8_t* PixelAt(int32_t x, int32_t y) { return m_pixels + (size_t(y) * size_t(m_width) + size_t(x)) * 4; }
    const uint8_t* PixelAt(int32_t x, int32_t y) const
    {
        return m_pixels + (size_t(y) * size_t(m_width) + size_t(x)) * 4;
    }
    int32_t Offset(Edge edge) const { return m_offsets[edge]; }
    void SetOffsets(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        m_offsets[kLeft] = left;
        m_offsets[kTop] = top;
        m_offsets[kRight] = right;
        m_offsets[kBottom] = bottom;
    }

private:
    void ReleasePixels();

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_offsets[4] = {0, 0, 0, 0};
    uint64_t m_pixelBytes = 0;
    uint8_t* m_pixels = nullptr;
};

}  // namespace mrv
