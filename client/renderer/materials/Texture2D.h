// 2-D textures from pixels: the format flags of the renderer's textures mapped to HAL pixel
// formats, the mip levels of the data laid out one after the other, and the four default
// sampler presets chosen by a filtering and a wrap flag.
#pragma once

#include <cstdint>

#include "hal/render/OGL/device/PixelFormat.h"

namespace mrv {

class Texture2D_OGL;
class Texture_OGL;
struct SamplerState;

// Format flags; the first matching bit in this order wins.
enum TextureFormatFlags : uint32_t {
    kTextureFlagDxt1 = 0x01,
    kTextureFlagDxt5 = 0x02,
    kTextureFlagEtc2 = 0x04,
    kTextureFlagSingleChannel = 0x08,
    kTextureFlagRgb8 = 0x10,
    kTextureFlagRgba8 = 0x20,
    kTextureFlagSrgb = 0x80,
};

// The HAL format of the flags on the current device (0 when no format bit is set).
PixelFormat TextureFormatForFlags(uint32_t flags);
// The device can make single-channel R8 textures.
bool DeviceHasSingleChannelTextures();
// DefaultRenderStates presets: trilinear repeat (5), trilinear clamp (3), nearest repeat (2),
// nearest clamp (1).
uint32_t SamplerPresetForFlags(bool filtering, bool wrap);
const SamplerState& SamplerStateForFlags(bool filtering, bool wrap);
// Gives the texture its sampler preset: the restored state while an override is active.
void ApplyTextureSampler(const Texture_OGL& texture, bool filtering, bool wrap);
void ApplyTextureSampler(const Texture_OGL& texture, const SamplerState& state);

class Texture2D {
public:
    // Fills the constructed texture: levels levels of data laid out back to back (or no data),
    // dataSize bytes in all; passThrough goes into the description after the level count.
    // False when the HAL refused the texture.
    static bool Create(Texture2D_OGL& texture, int32_t width, int32_t height, const void* data, int32_t levels,
                       uint64_t dataSize, bool generateMipmaps, bool filtering, bool wrap, uint32_t formatFlags,
                       int32_t passThrough);
};

}  // namespace mrv
