/*
 * Turns format flags, pixel pointers and two sampler flags into HAL calls. Texture2D::Create picks
 * the pixel format, fills a description, works out where each mip level starts, has the texture
 * make its GL object and then sets the sampler. The format choice reads the current device, so the
 * same flags can give different formats on different devices. Sampler changes run at once, or are
 * recorded for replay while the main context is recording.
 */
#include "client/renderer/materials/Texture2D.h"

#include <algorithm>
#include <vector>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

bool DeviceHasSingleChannelTextures()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    // Core GL 3 always has GL_R8; older drivers only when the probe could render to it.
    return device != nullptr && (device->m_glMajorVersion >= 3 || device->m_renderableFormat24);
}

PixelFormat TextureFormatForFlags(uint32_t flags)
{
    // The tests below run Dxt1, Dxt5, Etc2, Rgb8, Rgba8 and then single channel, so flags 0x18
    // give 16 and not a single-channel format. With none of these bits the result stays
    // kPixelFormatNone.
    PixelFormat format = kPixelFormatNone;
    if (flags & kTextureFlagDxt1) {
        format = 25;
    } else if (flags & kTextureFlagDxt5) {
        format = 27;
    } else if (flags & kTextureFlagEtc2) {
        format = 31;
    } else if (flags & kTextureFlagRgb8) {
        format = 16;
    } else if (flags & kTextureFlagRgba8) {
        format = 7;
    } else if (flags & kTextureFlagSingleChannel) {
        format = DeviceHasSingleChannelTextures() ? 24 : 18;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    // Only the five formats listed have an sRGB partner. A single-channel texture (24 or 18) keeps
    // its linear format even with the sRGB flag, and so does any format on a device without sRGB
    // support.
    if ((flags & kTextureFlagSrgb) != 0 && device != nullptr && device->m_hasSRGB) {
        switch (format) {
            case 7: return 8;
            case 16: return 17;
            case 25: return 26;
            case 27: return 28;
            case 31: return 32;
            default: break;
        }
    }
    return format;
}

uint32_t SamplerPresetForFlags(bool filtering, bool wrap)
{
    if (filtering) {
        return wrap ? 5 : 3;
    }
    return wrap ? 2 : 1;
}

const SamplerState& SamplerStateForFlags(bool filtering, bool wrap)
{
    DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    switch (SamplerPresetForFlags(filtering, wrap)) {
        case 5: return states.m_trilinearWrapSampler;
        case 3: return states.m_trilinearClampSampler;
        case 2: return states.m_pointWrapSampler;
        default: return states.m_pointClampSampler;
    }
}

void ApplyTextureSampler(const Texture_OGL& texture, bool filtering, bool wrap)
{
    ApplyTextureSampler(texture, SamplerStateForFlags(filtering, wrap));
}

void ApplyTextureSampler(const Texture_OGL& texture, const SamplerState& state)
{
    if (DeferredRenderContext_OGL* recording = RecordingMainContext()) {
        // The lambda runs at replay, after this call has returned, so it takes the sampler state
        // by value; a reference to the caller's state could dangle by then.
        const Texture_OGL* target = &texture;
        // The texture may be destroyed before the frame replays (a page freed in the frame that
        // made it): its address is then in the context's destroyed table.
        recording->Run([target, state](DeferredRenderContext_OGL& context) {
            if (context.IsResourceAlive(target)) target->ApplySamplerState(state, false);
        });
        return;
    }
    texture.ApplySamplerState(state, false);
}

bool Texture2D::Create(Texture2D_OGL& texture, int32_t width, int32_t height, const void* data, int32_t levels,
                       uint64_t dataSize, bool generateMipmaps, bool filtering, bool wrap, uint32_t formatFlags,
                       int32_t passThrough)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.format = int32_t(TextureFormatForFlags(formatFlags));
    desc.samples = 1;
    desc.levels = levels;
    desc.maxLevels = passThrough;
    // The HAL keeps more than one level only for a mipmapped description; with two or more
    // levels given it generates none.
    desc.generateMipmaps = generateMipmaps || levels >= 2;

    bool created = false;
    if (data != nullptr) {
        // A level count of zero or less still describes one level, because the data pointer has to
        // reach the HAL.
        std::vector<TextureLevelData> list(size_t(levels > 0 ? levels : 1));
        const uint8_t* at = static_cast<const uint8_t*>(data);
        int32_t w = width;
        int32_t h = height;
        for (TextureLevelData& level : list) {
            level.data = at;
            // Level starts follow from width, height and format alone, so the data must be packed
            // without gaps. An 8 x 2 image with four levels is read as 8 x 2, 4 x 1, 2 x 1 and 1 x
            // 1.
            at += GetImageDataSize(w, h, PixelFormat(desc.format));
            // The HAL makes every level at least 1 x 1.
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        created = texture.CreateGL(desc, list.data(), dataSize);
    } else {
        created = texture.CreateGL(desc, static_cast<const TextureLevelData*>(nullptr), 0);
    }
    ApplyTextureSampler(texture, filtering, wrap);
    return created;
}

}  // namespace mrv
