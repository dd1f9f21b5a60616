// Sprite record decoder. Every size is checked against the record before anything is
// allocated or read, and every read goes through the packet's bounded reader.
#include "core/image/Sprite.h"

#include <cstdint>

namespace mrv {

namespace {

bool DecodeDirect(std::vector<Image>& images, PacketT& record, uint32_t frameCount)
{
    const size_t size = record.Size();
    if (!record.Seek(0)) {
        return false;
    }
    if (record.ReadU8() != 0) {
        return true;  // another format: not ours to decode
    }
    if (size < 8) {
        return false;
    }
    const bool hasAlpha = record.ReadU8() == 1;
    const uint32_t width = record.ReadU16();
    const uint32_t height = record.ReadU16();
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t perFrame = pixels * (hasAlpha ? 4 : 3);
    if (record.Failed() || perFrame * frameCount > size - 8) {
        return false;
    }
    images.resize(frameCount);
    for (uint32_t f = 0; f < frameCount; ++f) {
        Image& image = images[f];
        if (!image.Create(int32_t(width), int32_t(height))) {
            return false;
        }
        uint8_t* p = image.Pixels();
        for (uint64_t i = 0; i < pixels; ++i, p += 4) {
            p[0] = record.ReadU8();
            p[1] = record.ReadU8();
            p[2] = record.ReadU8();
            p[3] = 255;
        }
        if (hasAlpha) {
            p = image.Pixels();
            for (uint64_t i = 0; i < pixels; ++i, p += 4) {
                p[3] = record.ReadU8();
            }
        }
    }
    return !record.Failed();
}

bool DecodePalette(std::vector<Image>& images, PacketT& record, uint32_t frameCount)
{
    const uint64_t size = record.Size();
    const uint64_t trailer = 8 * uint64_t(frameCount) + 7;
    if (trailer > size) {
        return false;
    }
    const uint64_t trailerStart = size - trailer;
    if (!record.Seek(trailerStart)) {
        return false;
    }
    const int32_t canvasWidth = record.ReadU16();
    const int32_t canvasHeight = record.ReadU16();
    const uint32_t colourCount = record.ReadU8();
    std::vector<uint16_t> fields(4 * size_t(frameCount));
    for (uint16_t& v : fields) {
        v = record.ReadU16();
    }
    const uint16_t* left = fields.data();
    const uint16_t* top = left + frameCount;
    const uint16_t* widths = top + frameCount;
    const uint16_t* heights = widths + frameCount;
    if (record.Failed() || 3 * uint64_t(colourCount) > trailerStart) {
        return false;
    }
    const uint64_t paletteStart = trailerStart - 3 * uint64_t(colourCount);

    uint32_t palette[256] = {0};
    if (!record.Seek(paletteStart)) {
        return false;
    }
    for (uint32_t i = 1; i <= colourCount; ++i) {
        uint32_t rgb = uint32_t(record.ReadU8()) << 16;
        rgb |= uint32_t(record.ReadU8()) << 8;
        rgb |= record.ReadU8();
        // Black is stored as 000001 so that only index 0 means transparent.
        palette[i] = rgb == 0 ? 1 : rgb;
    }
    if (record.Failed()) {
        return false;
    }

    images.resize(frameCount);
    if (!record.Seek(0)) {
        return false;
    }
    for (uint32_t f = 0; f < frameCount; ++f) {
        const int32_t w = widths[f];
        const int32_t h = heights[f];
        const uint64_t count = uint64_t(w) * uint64_t(h);
        // The frame's flags and planes must lie before the palette.
        if (record.position + 1 > paletteStart) {
            return false;
        }
        Image& image = images[f];
        const uint8_t flags = record.Data()[record.position];
        const bool hasAlpha = (flags & 2) != 0;
        if (record.position + 1 + count * (hasAlpha ? 2 : 1) > paletteStart) {
            return false;
        }
        if (!image.Create(w, h)) {
            return false;
        }
        image.SetOffsets(left[f], top[f], canvasWidth - w - left[f], canvasHeight - h - top[f]);
        record.ReadU8();
        const bool columns = (flags & 1) != 0;
        auto pixelOf = [&](uint64_t i) {
            return columns ? image.PixelAt(int32_t(i / uint64_t(h)), int32_t(i % uint64_t(h)))
                           : image.Pixels() + i * 4;
        };
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t index = record.ReadU8();
            if (index > colourCount) {
                return false;
            }
            uint8_t* p = pixelOf(i);
            if (index != 0) {
                const uint32_t rgb = palette[index];
                p[0] = uint8_t(rgb >> 16);
                p[1] = uint8_t(rgb >> 8);
                p[2] = uint8_t(rgb);
                p[3] = 255;
            }
        }
        if (hasAlpha) {
            const uint8_t* plane = record.Data() + record.position;
            bool anyBelowOpaque = false;
            for (uint64_t i = 0; i < count; ++i) {
                anyBelowOpaque |= plane[i] != 255;
            }
            // A plane of all 255 leaves the pixels (index-0 ones stay transparent).
            if (anyBelowOpaque) {
                for (uint64_t i = 0; i < count; ++i) {
                    pixelOf(i)[3] = plane[i];
                }
            }
            record.Skip(size_t(count));
        }
        if (record.Failed()) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool DecodeSpriteImages(std::vector<Image>& images, PacketT& record)
{
    record.ClearFailure();
    const size_t size = record.Size();
    if (size < 2 || !record.Seek(size - 2)) {
        return false;
    }
    const uint32_t last = record.ReadU16();
    if (record.Failed()) {
        return false;
    }
    if (last & 0x8000) {
        return DecodeDirect(images, record, last & 0x7FFF);
    }
    return DecodePalette(images, record, last);
}

bool DecodeSprite(Image& image, PacketT& record)
{
    std::vector<Image> frames;
    const bool ok = DecodeSpriteImages(frames, record);
    if (!frames.empty()) {
        image.Assign(frames[0]);
    }
    return ok;
}

}  // namespace mrv
