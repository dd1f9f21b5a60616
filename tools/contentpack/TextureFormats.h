// Writers of the client's picture formats: sprite records in their palette and direct-colour
// layouts; the compressed texture file containers (DDS with DXT1 or DXT5 levels, KTX 1.1
// images of ETC2 RGBA8 with EAC alpha) and the one- and two-colour 4 x 4 blocks they are filled
// with. Uncompressed textures, cubes and 3-D strips are image lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"

namespace mrv::contentpack {

struct SpriteFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;   // palette layout; direct frames take the record's size
    int32_t height = 0;
    bool columns = false;  // planes stored column by column (palette layout)
    Bytes indices;         // palette indices, row by row from the top-left, width x height
    Bytes alpha;           // optional alpha plane in the same order
    Bytes rgb;             // direct layout: width x height x (R, G, B)
};

struct SpriteRecord {
    bool direct = false;
    // Palette layout.
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    std::vector<uint32_t> palette;  // colours 1..C as 0xRRGGBB
    // Direct-colour layout.
    int32_t width = 0;
    int32_t height = 0;
    bool alpha = false;
    std::vector<SpriteFrame> frames;
};

// Throws PackError when a plane's size does not match its frame.
Bytes WriteSpriteRecord(const SpriteRecord& record);

enum class BlockFormat { Dxt1, Dxt5, Etc2 };

// One 4 x 4 block: columns 0-1 take colour a, columns 2-3 colour b (0xRRGGBBAA); a = b for a
// one-colour block. DXT1: RGB565 end points, opaque. DXT5: an alpha block with the two
// alphas as end points, then the colour block. ETC2: an EAC alpha block of a's alpha
// (multiplier 0), then an individual-mode block of two RGB444 halves, table 0, every
// modifier +2.
Bytes WriteBlock(BlockFormat format, uint32_t a, uint32_t b);

struct TextureFile {
    std::string container;  // "dds" or "ktx"
    BlockFormat format = BlockFormat::Dxt1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    uint32_t images = 1;     // KTX images (six for a cube), DDS faces
    uint32_t keyValueBytes = 0;
    std::vector<uint32_t> colours;  // blocks take (colours[2i], colours[2i + 1]) in turn
    // Faults on request: bytes cut from the end, a declared length raised by this much.
    uint32_t cut = 0;
    uint32_t lengthExcess = 0;
    // KTX: a second image with one level fewer.
    bool differingImage = false;
};

Bytes WriteTextureFile(const TextureFile& file);

}  // namespace mrv::contentpack
