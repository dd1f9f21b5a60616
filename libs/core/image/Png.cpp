// libpng wrappers. libpng reports errors by longjmp: everything that must be released after a
// jump lives in a context object outside the jumping frames, and no C++ object with a
// destructor is alive between setjmp and a jump.
#include "core/image/Png.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace mrv {

namespace {

constexpr char kPngVersion[] = "1.6.7";

void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct ReadSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromSource(png_structp png, png_bytep out, png_size_t count)
{
    ReadSource* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    // Never past the buffer: a request for more than remains is a decoding error.
    if (count > source->size - source->position) {
        png_error(png, "read past the end of the PNG data");
    }
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

struct DecodeContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
};

void ReleaseDecode(DecodeContext& ctx)
{
    std::free(ctx.rows);
    ctx.rows = nullptr;
    if (ctx.png != nullptr) {
        png_destroy_read_struct(&ctx.png, ctx.info != nullptr ? &ctx.info : nullptr, nullptr);
    }
}

// The body that may jump; returns false on any failure other than a libpng error.
bool DecodeInto(DecodeContext& ctx, Image& image, ReadSource& source)
{
    if (setjmp(png_jmpbuf(ctx.png))) {
        return false;
    }
    png_set_read_fn(ctx.png, &source, ReadFromSource);
    // Header sizes come from outside: refuse what the image could not hold before libpng
    // allocates anything for it.
    png_set_user_limits(ctx.png, Image::kMaxDimension, Image::kMaxDimension);
    png_read_info(ctx.png, ctx.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(ctx.png, ctx.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    if (!image.Create(int32_t(width), int32_t(height))) {
        return false;
    }

    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(ctx.png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand(ctx.png);
        png_set_gray_to_rgb(ctx.png);
    }
    if (bitDepth < 8) {
        png_set_expand(ctx.png);
    }
    png_set_strip_16(ctx.png);
    png_set_packing(ctx.png);
    if (png_get_valid(ctx.png, ctx.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(ctx.png);
    } else {
        png_set_filler(ctx.png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(ctx.png);
    png_read_update_info(ctx.png, ctx.info);
    if (png_get_rowbytes(ctx.png, ctx.info) != size_t(width) * 4) {
        return false;
    }

    ctx.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (ctx.rows == nullptr) {
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        ctx.rows[y] = image.PixelAt(0, int32_t(y));
    }
    // Interlaced passes refine the same rows.
    png_read_image(ctx.png, ctx.rows);
    png_read_end(ctx.png, nullptr);
    return true;
}

struct WriteSink {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

void WriteToSink(png_structp png, png_bytep bytes, png_size_t count)
{
    WriteSink* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
    if (count > sink->capacity - sink->size) {
        size_t capacity = sink->capacity < 4096 ? 4096 : sink->capacity * 2;
        while (capacity - sink->size < count) {
            capacity *= 2;
        }
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(sink->data, capacity));
        if (grown == nullptr) {
            png_error(png, "out of memory");
        }
        sink->data = grown;
        sink->capacity = capacity;
    }
    std::memcpy(sink->data + sink->size, bytes, count);
    sink->size += count;
}

void FlushSink(png_structp) {}

struct EncodeContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    WriteSink sink;
};

bool EncodeFrom(EncodeContext& ctx, const Image& image)
{
    if (setjmp(png_jmpbuf(ctx.png))) {
        return false;
    }
    png_set_write_fn(ctx.png, &ctx.sink, WriteToSink, FlushSink);
    png_set_IHDR(ctx.png, ctx.info, png_uint_32(image.Width()), png_uint_32(image.Height()), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.Pixels() == nullptr) {
        return false;
    }
    ctx.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(image.Height())));
    if (ctx.rows == nullptr) {
        return false;
    }
    for (int32_t y = 0; y < image.Height(); ++y) {
        ctx.rows[y] = const_cast<png_bytep>(image.PixelAt(0, y));
    }
    png_set_rows(ctx.png, ctx.info, ctx.rows);
    png_write_png(ctx.png, ctx.info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

bool DecodePng(Image& image, PacketT& packet)
{
    ReadSource source{packet.Data(), packet.Size(), size_t(packet.position)};
    if (source.position > source.size) {
        image.Reset();
        return false;
    }
    DecodeContext ctx;
    ctx.png = png_create_read_struct(kPngVersion, nullptr, OnPngError, OnPngWarning);
    if (ctx.png != nullptr) {
        ctx.info = png_create_info_struct(ctx.png);
    }
    const bool ok = ctx.png != nullptr && ctx.info != nullptr && DecodeInto(ctx, image, source);
    ReleaseDecode(ctx);
    if (!ok) {
        image.Reset();
        return false;
    }
    packet.position = source.position;
    return true;
}

bool DecodePng(Image& image, const Array<uint8_t>& bytes)
{
    PacketT packet;
    if (bytes.Count() != 0) {
        if (!packet.bytes.Resize(bytes.Count(), kArrayReallocate | kArrayNoZero)) {
            image.Reset();
            return false;
        }
        std::memcpy(packet.Data(), bytes.Data(), bytes.Count());
    }
    return DecodePng(image, packet);
}

bool EncodePng(PacketT& packet, const Image& image)
{
    EncodeContext ctx;
    ctx.png = png_create_write_struct(kPngVersion, nullptr, OnPngError, OnPngWarning);
    if (ctx.png != nullptr) {
        ctx.info = png_create_info_struct(ctx.png);
    }
    bool ok = ctx.png != nullptr && ctx.info != nullptr && EncodeFrom(ctx, image);
    if (ctx.png != nullptr) {
        png_destroy_write_struct(&ctx.png, ctx.info != nullptr ? &ctx.info : nullptr);
    }
    std::free(ctx.rows);
    if (ok) {
        Array<uint8_t> bytes;
        ok = bytes.Resize(ctx.sink.size, kArrayReallocate | kArrayNoZero);
        if (ok) {
            std::memcpy(bytes.Data(), ctx.sink.data, ctx.sink.size);
            packet.bytes = static_cast<Array<uint8_t>&&>(bytes);
            packet.position = ctx.sink.size;
        }
    }
    std::free(ctx.sink.data);
    return ok;
}

}  // namespace mrv
