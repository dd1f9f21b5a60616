#include "TextureFormats.h"

#include <string>

namespace mrv::contentpack {

namespace {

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
    if (count > 0x7FFF) throw PackError("a sprite record holds at most 32767 frames");
    if (record.direct) {
        PutU8(out, 0);
        PutU8(out, record.alpha ? 1 : 0);
        PutU16(out, uint32_t(record.width));
        PutU16(out, uint32_t(record.height));
        const size_t pixels = size_t(record.width) * size_t(record.height);
        for (size_t i = 0; i < count; ++i) {
            const SpriteFrame& f = record.frames[i];
            CheckPlane(f.rgb, pixels * 3, "rgb", i);
            Append(out, f.rgb);
            if (record.alpha) {
                CheckPlane(f.alpha, pixels, "alpha", i);
                Append(out, f.alpha);
            }
        }
        PutU16(out, uint32_t(count) | 0x8000u);
        return out;
    }
    if (record.palette.size() > 255) throw PackError("a sprite palette holds at most 255 colours");
    for (size_t i = 0; i < count; ++i) {
        const SpriteFrame& f = record.frames[i];
        const size_t pixels = size_t(f.width) * size_t(f.height);
        CheckPlane(f.indices, pixels, "indices", i);
        if (!f.alpha.empty()) CheckPlane(f.alpha, pixels, "alpha", i);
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
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.left));
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.top));
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.width));
    for (const SpriteFrame& f : record.frames) PutU16(out, uint32_t(f.height));
    PutU16(out, uint32_t(count));
    return out;
}

}  // namespace mrv::contentpack
