// Image-list conversion over the PNG decoder.
#include "client/content/ImageList.h"

#include <cstring>

#include "client/content/ContentTypes.h"
#include "core/image/Image.h"
#include "core/image/Png.h"

namespace mrv {

namespace {

// Bytes of one image's levels: each level halves width and height (rounding down).
uint64_t ImageBytes(uint64_t width, uint64_t height, uint32_t levels)
{
    // Four bytes per pixel: a 4x4 image with 3 levels takes 64 + 16 + 4 = 84 bytes. The level
    // count is a content byte and can reach 255, so the loop bound also keeps the shifts within
    // the 64-bit width.
    uint64_t total = 0;
    for (uint32_t j = 0; j < levels && j < 32; ++j) {
        total += (width >> j) * (height >> j) * 4;
    }
    return total;
}

// A level's side: the first level's, halved per level (rounding down).
uint64_t Halved(uint64_t side, uint32_t level)
{
    // Shifting a 64-bit value by 64 or more is undefined in C++, hence the explicit 0.
    return level < 64 ? side >> level : 0;
}

// Since the input was moved out and the block is local to the caller, images converted before the
// failure are lost too.
ImageListResult Fail(PacketT& data)
{
    (void)data.bytes.Resize(0, kArrayReallocate);
    data.position = 0;
    return ImageListResult::Invalid;
}

}  // namespace

bool ImageListHeader::Read(const PacketT& block)
{
    if (block.Size() < kSize) {
        return false;
    }
    const uint8_t* p = block.Data();
    levels = p[0];
    width = uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
    height = uint32_t(p[5]) << 24 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 8 | p[8];
    return true;
}

// The caller provides at least 9 bytes. Numbers go out high byte first, as Read expects: a width
// of 320 becomes 0 0 1 64.
void ImageListHeader::Write(uint8_t* at) const
{
    at[0] = levels;
    for (int i = 0; i < 4; ++i) {
        at[1 + i] = uint8_t(width >> (24 - 8 * i));
        at[5 + i] = uint8_t(height >> (24 - 8 * i));
    }
}

ImageListResult ConvertImageList(PacketT& data)
{
    // The input moves into its own packet so that data can take the finished block at the end.
    PacketT in(0);
    in.bytes = std::move(data.bytes);
    data.position = 0;
    data.ClearFailure();

    const uint32_t images = in.ReadU8();
    // An empty input fails, whereas a count byte of 0 is a valid list without images.
    if (in.Failed() || images == 0) {
        return images == 0 && !in.Failed() ? ImageListResult::Complete : Fail(data);
    }
    PacketT block;
    uint32_t firstLevels = 0;
    uint64_t imageBytes = 0;
    uint64_t written = 0;
    uint64_t levelWidth = 0;
    uint64_t levelHeight = 0;
    Image image;
    ImageListResult result = ImageListResult::Complete;
    for (uint32_t i = 0; i < images && result == ImageListResult::Complete; ++i) {
        const uint32_t levels = in.ReadU8();
        if (in.Failed()) {
            return Fail(data);
        }
        // The first image sets the level count for the whole list, because the block has a single
        // header.
        if (i == 0) {
            firstLevels = levels;
        } else if (levels != firstLevels) {
            result = ImageListResult::Stopped;
            break;
        }
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t length = in.ReadU32();
            // The length must fit the bytes that remain, which also bounds the buffer allocated
            // for the PNG.
            if (in.Failed() || length > in.Remaining()) {
                return Fail(data);
            }
            PacketT png(0);
            (void)png.bytes.Resize(length, kArrayReallocate | kArrayNoZero);
            if (length != 0) {
                (void)in.ReadBytes(png.Data(), length);
            }
            if (!DecodePng(image, png)) {
                // The break leaves only the level loop; the image loop then ends because result is
                // no longer Complete, and the code after it still hands over what was written.
                result = ImageListResult::Stopped;
                break;
            }
            if (level == 0) {
                levelWidth = uint64_t(image.Width());
                levelHeight = uint64_t(image.Height());
            } else if (uint64_t(image.Width()) != Halved(levelWidth, level) ||
                       uint64_t(image.Height()) != Halved(levelHeight, level)) {
                // Each level halves the first's width and height; another size would leave
                // part of the image's block unwritten.
                result = ImageListResult::Stopped;
                break;
            }
            if (level == 0) {
                // The size of all levels is worked out from the first one, so the block can be
                // allocated before the smaller levels are decoded.
                const uint64_t bytes = ImageBytes(uint64_t(image.Width()), uint64_t(image.Height()), levels);
                if (i == 0) {
                    imageBytes = bytes;
                    // Dividing the cap avoids a product that could overflow. For 4 images the
                    // limit is 268435447 / 4 = 67108861 bytes each, so single-level images of
                    // 4096x4096 (67108864 bytes) are refused, while 3 of them fit.
                    if (imageBytes > (kMaxContentBytes - kImageListHeaderSize) / images) {
                        return Fail(data);
                    }
                    (void)block.bytes.Resize(size_t(kImageListHeaderSize + images * imageBytes), kArrayReallocate);
                    ImageListHeader header;
                    header.levels = uint8_t(levels);
                    header.width = uint32_t(image.Width());
                    header.height = uint32_t(image.Height());
                    header.Write(block.Data());
                    // Pixels start right after the header.
                    written = kImageListHeaderSize;
                } else if (bytes != imageBytes) {
                    result = ImageListResult::Stopped;
                    break;
                }
            }
            // The copy is clamped to the space left, so written never passes the end of the block.
            const uint64_t room = block.Size() - written;
            const uint64_t pixels = image.PixelBytes() < room ? image.PixelBytes() : room;
            if (pixels != 0) {
                std::memcpy(block.Data() + written, image.Pixels(), size_t(pixels));
                written += pixels;
            }
        }
    }
    data.bytes = std::move(block.bytes);
    // On a stopped list this is the only sign of where valid pixels end, as the block's size does
    // not shrink.
    data.position = written;
    return result;
}

}  // namespace mrv
