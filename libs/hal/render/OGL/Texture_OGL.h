// GL texture objects: the base every texture kind shares (header, GL target and name, sampler
// shadow) and the 2-D texture. Only what the device needs is here: creating storage of a pixel
// format on the render thread, applying sampler states, deleting.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "hal/render/OGL/PixelFormat.h"
#include "hal/render/OGL/RenderResource.h"
#include "hal/render/OGL/RenderStates.h"

namespace mrv {

struct TextureDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    int32_t format = 0;  // PixelFormat code
    int32_t samples = 1;
    int32_t reserved0 = 0;
    int32_t levels = 1;
    int32_t reserved1 = 0;
    bool generateMipmaps = false;
    int32_t reserved2 = 0;
    bool flag0 = false;
    uint64_t reserved3 = 0;
    bool flag1 = false;
    bool managerCopy = false;
};

// (minification, magnification, compare) of each sampler filter index.
struct SamplerFilter {
    uint32_t minFilter;
    uint32_t magFilter;
    bool compare;
};
const SamplerFilter& GetSamplerFilter(uint32_t index);
// One level: mipmapped minification becomes its base filter.
void GLMinFilterForLevels(uint32_t& filter, int32_t levels);

class Texture_OGL : public RenderResource {
public:
    explicit Texture_OGL(const char* name, uint32_t target);
    virtual ~Texture_OGL();
    Texture_OGL(const Texture_OGL&) = delete;
    Texture_OGL& operator=(const Texture_OGL&) = delete;

    uint32_t GetGLName() const { return m_glName; }
    uint32_t GetTarget() const { return m_target; }
    const TextureDesc& GetDesc() const { return m_desc; }
    const std::string& GetName() const { return m_name; }

    // Render thread: applies the sampler when it differs from the texture's shadow (the texture
    // must be bound on the active unit). Null applies nothing.
    void OverrideSamplerState(const SamplerState* sampler) const;
    // Render thread: deletes the GL texture.
    void DeleteGL();

    std::string m_name;
    uint32_t m_target;
    uint32_t m_glName = 0;
    TextureDesc m_desc;
    mutable SamplerState m_samplerShadow;
    mutable std::mutex m_mutex;  // held while a copy writes into the texture
};

class Texture2D_OGL : public Texture_OGL {
public:
    explicit Texture2D_OGL(const char* name);
    ~Texture2D_OGL() override;

    // Render thread: creates the GL texture with `levels` levels of the format, uploading level
    // 0 from data when given (uncompressed formats). False when GL reported an error.
    bool CreateGL(const TextureDesc& desc, const void* data);
};

}  // namespace mrv
