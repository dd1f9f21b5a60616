// Image lists: a count of images, each with its levels as PNG files, converted into one block
// of the first image's level count and size followed by every level's RGBA pixels.
#pragma once

#include <cstdint>

#include "core/container/Packet.h"

namespace mrv {

// The block's header: level count (1 byte), width and height of the first level (4 each).
constexpr uint64_t kImageListHeaderSize = 9;

enum class ImageListResult {
    Complete,  // every image converted
    Stopped,   // a PNG did not decode, or an image's levels or size differ from the first's:
               // the block keeps its full size, the position tells how far it was written
    Invalid,   // a length past the data or a block past the size cap: the data is emptied
};

// Converts the image list in data in place; afterwards data holds the header and pixel block
// and its position is the number of bytes written. No images give an empty block.
ImageListResult ConvertImageList(PacketT& data);

}  // namespace mrv
