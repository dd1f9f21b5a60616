// The three texture file containers of the texture archives (KTX images for ETC2 data, a DDS
// file for S3TC data, uncompressed RGBA8 levels), parsed into one buffer of levels, faces and
// images. Every size is checked against the bytes present: a file that does not hold what it
// declares is refused with the reason, and nothing is read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hal/render/OGL/device/PixelFormat.h"

namespace mrv {

// The three kinds of texture request; callers pass the address of one of these objects.
struct TextureKind {
    int32_t value;
    static const TextureKind Plain;
    static const TextureKind Cube;
    static const TextureKind Sprite;
};

struct TextureData {
    std::vector<uint8_t> data;  // every level of image 0, then of image 1, ...
    uint32_t size = 0;
    uint32_t levels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t images = 1;  // KTX images, or the six faces of a cube
};

// Longest side accepted from a file.
inline constexpr uint32_t kMaxTextureFileSide = 16384;
inline constexpr uint32_t kMaxTextureFileLevels = 15;

// Each false with the reason in why; out is then unspecified.
bool ParseKtxContainer(const uint8_t* bytes, size_t size, TextureData& out, std::string* why);
bool ParseDdsContainer(const uint8_t* bytes, size_t size, TextureData& out, std::string* why);
// cube: six faces of levels follow one another.
bool ParseRawContainer(const uint8_t* bytes, size_t size, bool cube, TextureData& out, std::string* why);

// Bytes of `levels` levels from width x height down, halved per level, in the format.
uint64_t LevelChainBytes(uint32_t width, uint32_t height, uint32_t levels, PixelFormat format);

}  // namespace mrv
