// Sprites as the content packer writes them (archive 8, one group a sprite, its file 0), decoded
// by the client's sprite decoder and placed in a texture manager: the drawing tests draw bytes an
// independent writer made, not pixels of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/config/tests/PackedArchives.h"
#include "client/renderer/materials/TextureManager.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"

namespace mrv::test {

// A sprite record of one opaque frame: the "direct" layout, colours as "rrggbb" row by row.
inline std::string DirectSpriteJson(int32_t width, int32_t height, const std::vector<uint32_t>& rgb)
{
    std::string pixels;
    for (const uint32_t c : rgb) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", c & 0xFFFFFFu);
        if (!pixels.empty()) pixels += ' ';
        pixels += hex;
    }
    return "{\"sprite\": {\"layout\": \"direct\", \"width\": " + std::to_string(width) + ", \"height\": " +
           std::to_string(height) + ", \"frames\": [{\"rgb\": \"" + pixels + "\"}]}}";
}

// Packs each sprite into group i of archive 8 and decodes it again; empty (with a failure) when
// packing or decoding fails.
inline std::vector<Image> PackSprites(const std::vector<std::string>& sprites)
{
    std::string groups;
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (i != 0) groups += ", ";
        groups += "{\"id\": " + std::to_string(i) + ", \"files\": [" + sprites[i] + "]}";
    }
    std::string log;
    const std::string root =
        PackManifest("{\"archiveCount\": 9, \"archives\": [{\"id\": 8, \"groups\": [" + groups + "]}]}", &log);
    EXPECT_FALSE(root.empty()) << log;
    if (root.empty()) return {};
    std::vector<Image> images(sprites.size());
    for (size_t i = 0; i < sprites.size(); ++i) {
        PacketT file = PacketOfString(ReadFileString(root + "/files/8/" + std::to_string(i) + "/0"));
        const bool decoded = DecodeSprite(images[i], file) && images[i].Pixels() != nullptr;
        EXPECT_TRUE(decoded) << "sprite " << i;
        if (!decoded) return {};
    }
    return images;
}

// The decoded sprite as a texture of the manager's pages.
inline TextureHandle SpriteTexture(TextureManager& textures, const Image& image)
{
    return textures.CreateTexture(image.Pixels(), image.Width(), image.Height(), 0, {});
}

}  // namespace mrv::test
