// Sprite records of the game content: one picture or a sequence of frames, in a palette layout
// (frames of their own size inside a shared canvas) or a direct-colour layout (frames of one
// size). Big-endian throughout.
#pragma once

#include <vector>

#include "core/container/Packet.h"
#include "core/image/Image.h"

namespace mrv {

// Decodes every frame of the record (the packet's whole byte array) into images, resized to the
// frame count. False for a record that is too short, declares sizes or palette indices that do
// not fit inside it, or a frame that cannot be created; frames before a failing one stay
// decoded. A direct-colour record of an unknown format leaves images untouched and gives true.
bool DecodeSpriteImages(std::vector<Image>& images, PacketT& record);

// The first frame of the record into image; with no frame the image is left as it was.
bool DecodeSprite(Image& image, PacketT& record);

}  // namespace mrv
