/*
 * Builds 3-D and cube textures from one tightly packed buffer. Both functions fill a TextureDesc,
 * work out where each level or face starts by adding up image sizes, let CreateGL make the texture
 * and then set its sampler. Neither is told how long the buffer is, so the caller must have
 * checked that it holds every level declared. Null data creates the texture without contents.
 */
#include "client/renderer/materials/TextureKinds.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureFiles.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

std::shared_ptr<Texture3D_OGL> Texture3D::Create(int32_t width, int32_t height, int32_t depth, const void* data,
                                                 int32_t levels, bool generateMipmaps, bool filtering, bool wrap,
                                                 uint32_t formatFlags, const char* name)
{
    auto texture = std::make_shared<Texture3D_OGL>(name);
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.format = int32_t(TextureFormatForFlags(formatFlags));
    desc.levels = levels;
    // The HAL keeps given levels only for a mipmapped description; it generates none then.
    desc.generateMipmaps = (generateMipmaps && levels == 1) || levels >= 2;
    // Holds at least one entry, so CreateGL gets a readable list even for a level count of 0;
    // without data the entries stay null.
    std::vector<const void*> list(size_t(levels > 0 ? levels : 1), nullptr);
    if (data != nullptr) {
        const uint8_t* at = static_cast<const uint8_t*>(data);
        int32_t w = width, h = height, d = depth;
        for (const void*& level : list) {
            level = at;
            // A level is d slices of w x h, and depth halves along with the sides: at four bytes a
            // texel, 8 x 8 x 8 takes 2048 bytes and the next level, 4 x 4 x 4, starts there and
            // takes 256.
            at += uint64_t(GetImageDataSize(w, h, PixelFormat(desc.format))) * uint64_t(d);
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
            d = std::max(d / 2, 1);
        }
    }
    if (!texture->CreateGL(desc, list.data())) return nullptr;
    ApplyTextureSampler(*texture, filtering, wrap);
    return texture;
}

std::shared_ptr<TextureCube_OGL> TextureCube::Create(int32_t width, int32_t height, const void* data, int32_t levels,
                                                     bool generateMipmaps, bool filtering, uint32_t formatFlags,
                                                     const char* name)
{
    PixelFormat format = 7;
    if (formatFlags & kTextureFlagDxt1) {
        format = 25;
    } else if (formatFlags & kTextureFlagEtc2) {
        format = 31;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    // The sRGB twin of the chosen format is used only where the device supports it; elsewhere the
    // linear format stays.
    if ((formatFlags & kTextureFlagSrgb) != 0 && device != nullptr && device->m_hasSRGB) {
        format = format == 7 ? 8 : format == 31 ? 32 : 26;
    }
    auto texture = std::make_shared<TextureCube_OGL>(name);
    const int32_t given = std::max(levels, 1);
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = int32_t(format);
    desc.levels = given;
    // The HAL keeps given levels only for a mipmapped description; it generates none then.
    desc.generateMipmaps = (generateMipmaps && given == 1) || given >= 2;
    const void* faces[6] = {};
    uint64_t faceBytes = 0;
    if (data != nullptr) {
        // Each face carries its whole chain, so the distance between faces is the chain's size. At
        // four bytes a texel, 4 x 4 with two levels is 64 + 16 = 80 bytes and face 2 starts at
        // 160.
        faceBytes = LevelChainBytes(uint32_t(width), uint32_t(height), uint32_t(given), format);
        for (int face = 0; face < 6; ++face) faces[face] = static_cast<const uint8_t*>(data) + faceBytes * uint64_t(face);
    }
    if (!texture->CreateGL(desc, faces)) return nullptr;
    // The HAL fills level 0 of each face; the further levels follow it in each face's data.
    if (data != nullptr && given >= 2 && texture->GetLevelCount() >= given) {
        for (uint32_t face = 0; face < 6; ++face) {
            const uint8_t* at = static_cast<const uint8_t*>(faces[face]);
            int32_t w = width, h = height;
            for (int32_t level = 0; level < given; ++level) {
                // Level 0 is not uploaded again, but its size must still be added to at below, or
                // each later level would read from the wrong place.
                if (level > 0) {
                    // The six GL face targets are consecutive, from +X, -X, +Y, -Y, +Z to -Z, so
                    // the data must hold its faces in that order.
                    texture->UpdateFaceGL(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, 0, 0, w, h, format, at);
                }
                at += GetImageDataSize(w, h, format);
                w = std::max(w / 2, 1);
                h = std::max(h / 2, 1);
            }
        }
    }
    ApplyTextureSampler(*texture, filtering, false);
    return texture;
}

}  // namespace mrv
