// Image lists: a count of images, each with its levels as PNG files, converted into one block
// of the first image's level count and size followed by every level's RGBA pixels.
#pragma once

#include <cstdint>

#include "core/container/Packet.h"

namespace mrv {

// The block's header: level count (1 byte), width and height of the first level (4 each).
struct ImageListHeader {
    static constexpr uint64_t kSize = 9;

    uint8_t levels = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    // From the start of a converted block; false when it is shorter than the header.
    bool Read(const PacketT& block);
    void Write(uint8_t* at) const;
};
constexpr uint64_t kImageListHeaderSize = ImageListHeader::kSize;

enum class ImageListResult {
    Complete,  // every image converted
    Stopped,   // a PNG did not decode, an image's levels or size differ from the first's, or a
               // level is not half the size of the one before (rounding down):
               // the block keeps its full size, the position tells how far it was written
    Invalid,   // a length past the data or a block past the size cap: the data is emptied
};

// Converts the image list in data in place; afterwards data holds the header and pixel block
// and its position is the number of bytes written. No images give an empty block.
ImageListResult ConvertImageList(PacketT& data);

}  // namespace mrv
