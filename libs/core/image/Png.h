// PNG files to and from 8-bit RGBA images, over libpng.
#pragma once

#include <cstdint>

#include "core/container/Array.h"
#include "core/container/Packet.h"
#include "core/image/Image.h"

namespace mrv {

// Decodes the PNG file at the packet's position (advancing it) into image. False, with the
// image emptied, for a truncated or corrupt file or one larger than the image limits.
bool DecodePng(Image& image, PacketT& packet);
bool DecodePng(Image& image, const Array<uint8_t>& bytes);

// Replaces the packet's bytes with the image as an RGBA PNG; position at the end. False, with
// the packet unchanged, when libpng fails (an empty image among others).
bool EncodePng(PacketT& packet, const Image& image);

}  // namespace mrv
