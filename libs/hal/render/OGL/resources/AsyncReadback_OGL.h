// Brings a colour render target's pixels back to the CPU without making the frame that drew
// them wait for the GPU: a ring of slots, each issued in one frame and read several frames
// later. The storage mode follows the device: mapped textures (GL_INTEL_map_texture), else
// pixel-pack buffers filled by the GPU at issue time, else a CPU copy read when mapped.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/device/RenderResource.h"
#include "hal/render/OGL/resources/GLBuffer_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class AsyncReadback_OGL;
class DeferredRenderContext_OGL;
class RenderTargetManager;

// The ring's render targets; new entries are empty handles, dropped ones are released.
using RenderTargetArray = std::vector<RenderTargetHandle>;

enum class ReadbackMode : int32_t { MapTexture = 0, PixelPack = 1, CpuCopy = 2 };

// Move-only: an owned result's data points into its own storage.
struct ReadbackResult {
    ReadbackResult() = default;
    ReadbackResult(ReadbackResult&&) = default;
    ReadbackResult& operator=(ReadbackResult&&) = default;
    ReadbackResult(const ReadbackResult&) = delete;
    ReadbackResult& operator=(const ReadbackResult&) = delete;

    const uint8_t* data = nullptr;  // null when nothing could be mapped
    uint32_t rowPitch = 0;
    uint32_t rowPitch2 = 0;
    bool owned = false;  // data is owned by the result (GetResult)
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t size = 0;
    const AsyncReadback_OGL* source = nullptr;
    std::vector<uint8_t> storage;  // the owned copy
};

class AsyncReadback_OGL : public IFrameListener, public RenderResource {
public:
    // Frame ends after an issue before a single slot may be read; a ring of n slots waits n - 1.
    static constexpr int32_t kFramesUntilReady = 4;

    AsyncReadback_OGL(int32_t slotCount, int32_t width, int32_t height, uint32_t format);
    ~AsyncReadback_OGL() override;

    // Takes the targets from the manager ("<base><i>"); false (none kept) when one failed.
    bool CreateTargets(RenderTargetManager& manager, const char* baseName, const TextureDesc* colours,
                       int32_t colourCount, const TextureDesc* depth, uint32_t flags);
    void ReleaseTargets(RenderTargetManager& manager);
    // Makes the targets itself.
    bool CreateSimpleTargets(int32_t width, int32_t height, uint32_t format, bool mipmaps, int32_t depthBits,
                             int32_t stencilBits, uint32_t flags);
    void ReleaseSimpleTargets();

    // The target the next IssueReadback reads; draw into it first.
    RenderTargetHandle GetWriteTarget();
    // Captures the write target into the write slot and advances the ring. Off the render thread
    // of a deferring context the capture is recorded and runs in replay order; a ring then also
    // copies the slot read next into host memory there, which MapResult hands out without GL.
    void IssueReadback();
    bool IsResultReady();
    // Maps the read slot's pixels (readiness is the caller's to check); UnmapResult before the
    // next IssueReadback.
    void MapResult(ReadbackResult& out);
    void UnmapResult();
    // Maps, copies into memory the result owns, unmaps. False (out untouched) when nothing mapped.
    bool GetResult(ReadbackResult& out);
    // Ends every slot's wait for the GPU and drops any mapping: a ring handed to a new user
    // starts with no read-back in flight.
    void ReleaseFences();

    void OnEndFrame() override;

    ReadbackMode GetMode() const { return m_mode; }
    int32_t GetReadSlot() const { return m_readSlot; }
    int32_t GetWriteSlot() const { return m_writeSlot; }
    int32_t GetFramesLeft(int32_t slot);
    uint32_t GetSlotSize() const { return m_slotSize; }
    const RenderTargetArray& GetTargets() const { return m_targets; }

private:
    RenderTarget_OGL* ReadTarget() const;
    uint32_t ColourTextureName(const RenderTarget_OGL* target) const;
    void IssueNow();
    void CopySlotToGpu(size_t slot);
    void RecordIssue(std::unique_lock<std::mutex>& lock);
    void ReplayIssue(DeferredRenderContext_OGL& context, size_t write, size_t next, uint64_t nextIssue);
    bool HostCopyCurrent(size_t slot) const { return m_published[slot] == m_issued[slot]; }
    void UnmapLocked();
    void MarkForRelease();

    ReadbackMode m_mode;
    RenderTargetArray m_targets;
    std::vector<uint8_t> m_cpuBuffer;
    uint32_t m_format;
    int32_t m_readSlot;
    int32_t m_writeSlot = 0;
    int32_t m_slotCount;
    int32_t m_width;
    int32_t m_height;
    uint32_t m_slotSize;
    std::mutex m_mutex;
    std::vector<Buffer_OGL> m_packBuffers;
    std::vector<int32_t> m_framesLeft;
    uint32_t m_mappedTexture = 0;  // map-texture mode: the texture mapped now
    // A ring issued off the render thread of a deferring context: each slot's pixels are copied
    // into host memory on the render thread, and the recording side maps that copy. A slot's
    // copy is current when its latest issue has been published.
    std::vector<std::vector<uint8_t>> m_hostCopies;
    std::vector<uint64_t> m_issued;
    std::vector<uint64_t> m_published;
    int32_t m_hostMapped = -1;  // slot whose host copy is mapped now
};

}  // namespace mrv
