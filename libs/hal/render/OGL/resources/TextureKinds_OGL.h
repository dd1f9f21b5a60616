// The texture kinds beyond the plain 2-D texture (3-D, cube map, 2-D array, multisample 2-D),
// the check of a pixel format against what the probe found, and region updates.
#pragma once

#include <atomic>

#include <cstdint>
#include <string>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

// True when the device may make textures of the format for the GL target; otherwise false
// with the reason in `why`.
bool IsPixelFormatAllowed(PixelFormat format, uint32_t target, std::string* why);

// Levels a creation gets: the given count, the full chain for a mipmapped description that
// asks for fewer than 2 (not for compressed formats), 1 otherwise.
int32_t TextureLevelCount(const TextureDesc& desc);

class Texture3D_OGL : public Texture_OGL {
public:
    explicit Texture3D_OGL(const char* name = "");
    ~Texture3D_OGL() override;
    // `levels` holds one pointer per level (null entries allowed); the array may be null.
    bool CreateGL(const TextureDesc& desc, const void* const* levels, std::string* error = nullptr);
};

class TextureCube_OGL : public Texture_OGL {
public:
    explicit TextureCube_OGL(const char* name = "");
    ~TextureCube_OGL() override;
    // Six faces, +X, -X, +Y, -Y, +Z, -Z; each null or level 0's pixels.
    bool CreateGL(const TextureDesc& desc, const void* const* faces, std::string* error = nullptr);
    // A rectangle of one face (GL_TEXTURE_CUBE_MAP_POSITIVE_X + n) on the calling thread.
    void UpdateFaceGL(uint32_t face, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                      PixelFormat format, const void* data);
};

class Texture2DArray_OGL : public Texture_OGL {
public:
    explicit Texture2DArray_OGL(const char* name = "");
    ~Texture2DArray_OGL() override;
    // `desc.depth` layers; multisample with 2 or more samples. No initial data.
    bool CreateGL(const TextureDesc& desc, std::string* error = nullptr);
};

// The 2-D texture of atlases and light grids: a frame listener and a device listener (group 1)
// from its first creation until it is destroyed, with nothing to do in either role; its owner
// releases and re-creates it around a loss.
class AsyncTexture2D : public Texture2D_OGL, public IFrameListener, public IDeviceListener {
public:
    explicit AsyncTexture2D(const char* name = "");
    ~AsyncTexture2D() override;
    bool Create(const TextureDesc& desc, const TextureLevelData* levels, uint64_t dataSize,
                std::string* error = nullptr);
    // Whether the device takes region uploads through pixel-unpack buffers.
    static bool CanUploadAsync();
    // Queues a rectangle of one level (in the texture's format) through a pixel-unpack buffer:
    // the pixels are copied at once, the buffer is filled and the texture updated on the render
    // thread (at once when this thread executes). Counted in AsyncUploads.
    void UploadAsync(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, const void* data);
    uint32_t AsyncUploads() const { return m_asyncUploads.load(std::memory_order_relaxed); }
    void OnEndFrame() override {}
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}

private:
    std::atomic<uint32_t> m_asyncUploads{0};
};

// Region updates of 3-D textures and arrays on the calling thread's context: a box of layers
// (or slices) z .. z + depth - 1. `format` is the pixel format of the data.
void UpdateTextureBoxGL(Texture_OGL& texture, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                        int32_t height, int32_t depth, PixelFormat format, const void* data);

}  // namespace mrv
