// GL texture objects: the base every texture kind shares (GL target and name, description,
// level count, sampler shadow and override) and the 2-D texture.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "hal/render/OGL/device/PixelFormat.h"
#include "hal/render/OGL/device/RenderResource.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

struct TextureDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;   // depth of a 3-D texture, layers of an array
    int32_t format = 0;  // PixelFormat code
    int32_t samples = 1;
    int32_t levels = 0;     // with generateMipmaps, 0 or 1 asks for the full chain
    int32_t maxLevels = 0;  // levels GL_TEXTURE_MAX_LEVEL counts; 0: the texture's own
    bool generateMipmaps = false;
    int32_t baseLevel = 0;  // GL_TEXTURE_BASE_LEVEL and the level of the initial image
    bool cpuMappable = false;
    bool depthTarget = false;  // set by render targets on their depth textures
    bool managerCopy = false;
};

// One level of a texture's initial data.
struct TextureLevelData {
    const void* data = nullptr;
    uint64_t userValue = 0;
    bool owned = false;  // the creator frees `data`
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

// Puts back, on the calling thread's context, what its state shadow has bound on the active
// unit (after texture code bound its own texture).
void RestoreActiveTextureBinding();

class Texture_OGL : public RenderResource {
public:
    explicit Texture_OGL(const char* name, uint32_t target);
    virtual ~Texture_OGL();
    Texture_OGL(const Texture_OGL&) = delete;
    Texture_OGL& operator=(const Texture_OGL&) = delete;

    uint32_t GetGLName() const { return m_glName; }
    uint32_t GetTarget() const { return m_target; }
    const TextureDesc& GetDesc() const { return m_desc; }
    int32_t GetLevelCount() const { return m_levelCount; }
    const std::string& GetName() const { return m_name; }
    bool IsCreated() const { return m_glName != 0; }
    // The bytes of the GL storage the texture's levels take (every level, layer, face and
    // sample), as the driver must hold them; 0 while not created.
    uint64_t GetStorageBytes() const { return m_storageBytes; }
    // The storage bytes of every created texture of the process.
    static uint64_t TotalStorageBytes();
    // Grows whenever any texture's contents may change (storage made or released, an upload
    // asked for or done, mipmaps generated): a picture drawn from textures alone is the same
    // while it holds still.
    static uint64_t ContentChanges();
    static void NoteContentChange();

    // Applies a sampler state to the GL texture on the calling thread (caller holds m_mutex).
    void SetSamplerState(const SamplerState& state, bool force) const;
    // The texture's own sampler state; while an override is active it is kept for its end.
    void ApplySamplerState(const SamplerState& state, bool force) const;
    // Starts or changes (a state) or ends (null) a temporary override.
    void OverrideSamplerState(const SamplerState* sampler) const;
    // Replaces a rectangle of one level: at once on the render thread (or with a pixel-unpack
    // buffer bound, `data` then an offset), else recorded with a copy of the pixels.
    virtual void UpdateRegion(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat format,
                              const void* data);
    // The GL part of a region update, on the calling thread.
    void UpdateRegionGL(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat format,
                        const void* data);
    // Rebuilds the levels below the base level (execute-or-record).
    void GenerateMipmaps();
    // Gives up the GL name at once; its deletion runs after every use recorded before.
    virtual void Release();
    // Render thread: deletes the GL texture at once (context-owned textures on reset).
    void DeleteGL();

    // GL_TEXTURE_MAX_LEVEL for a texture of `levels` levels with the current sampler.
    int32_t MaxLevelValue(int32_t levels) const;

    std::string m_name;
    uint32_t m_target;
    uint32_t m_glName = 0;
    TextureDesc m_desc;
    int32_t m_levelCount = 0;
    uint64_t m_storageBytes = 0;
    std::atomic<uint32_t> m_uploadsInProgress{0};
    mutable SamplerState m_samplerShadow;
    mutable SamplerState m_savedSampler;
    mutable bool m_samplerOverridden = false;
    // Sampler shadow, override and uploads. Third in the HAL's lock order (after the GL
    // context's lock and the destroyed-resource table, DeferredRenderContext_OGL.h): its holder
    // waits for nothing but GL.
    mutable std::mutex m_mutex;

protected:
    // The common start of every creation: format and size checks, a fresh name, the level count.
    bool BeginCreate(uint32_t target, const TextureDesc& desc, std::string* error);
    // Base and max level, the initial sampler, the destroyed-resource mark cleared.
    bool FinishCreate(std::string* error);
    // The full-chain rule after level 0 was given: generate the levels, or keep only one.
    void CompleteFullChain();
    bool FullChainAsked() const;
    // Replaces the texture's share of the process's storage total.
    void TrackStorage(uint64_t bytes);
};

class Texture2D_OGL : public Texture_OGL {
public:
    explicit Texture2D_OGL(const char* name = "");
    ~Texture2D_OGL() override;

    // A 2-D texture (multisample with 2 or more samples). `levels` holds an entry per given
    // level, level 0 first, `dataSize` their total bytes; both may be empty.
    bool CreateGL(const TextureDesc& desc, const TextureLevelData* levels, uint64_t dataSize,
                  std::string* error = nullptr);
    // Level 0's pixels only (or none).
    bool CreateGL(const TextureDesc& desc, const void* level0, std::string* error = nullptr);
};

}  // namespace mrv
