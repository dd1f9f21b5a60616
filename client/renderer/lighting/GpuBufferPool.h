// The renderer's fixed pool of irradiance-probe captures: nine one-slot read-backs of a
// 96 × 16 strip (six 16 × 16 cube faces side by side) sharing one depth target, handed to
// probes while a measurement is in flight and reused afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class IrradianceProbe;

using IrradianceCapture = std::shared_ptr<AsyncReadback_OGL>;

class GpuBufferPool {
public:
    static constexpr uint32_t kDefaultCapacity = 9;
    static constexpr uint32_t kFaceSize = 16;
    static constexpr uint32_t kStripWidth = 6 * kFaceSize;
    static constexpr uint32_t kCaptureFormat = 7;  // RGBA8

    // Asked before each target is made (the depth target first); false fails that creation (tests).
    using TargetCreationHook = bool (*)();
    static void SetTargetCreationHook(TargetCreationHook hook);
    // The process-wide pooling switch: while on, users give their captures back after use.
    static std::atomic<bool>& Pooling() { return s_pooling; }

    explicit GpuBufferPool(uint32_t capacity);
    virtual ~GpuBufferPool();
    GpuBufferPool(const GpuBufferPool&) = delete;
    GpuBufferPool& operator=(const GpuBufferPool&) = delete;

    // The pool holds the cube-texture renderer's place in the renderer; it has no programs of
    // its own to build.
    bool CreatePrograms() { return true; }
    // The shared depth target, then every capture; false when one could not be made (those
    // made before stay pooled and usable).
    bool CreateDeviceResources();
    // Drops the depth target and the pool's captures; probes keep theirs alive.
    void ReleaseDeviceResources();
    // A new capture in out (what out held is dropped); false when its target failed.
    bool CreateCapture(IrradianceCapture& out);
    // Hands the last freed capture to the probe; false when none is free or it could not be
    // replaced.
    bool Acquire(IrradianceProbe& probe);
    // Takes the probe's capture back when it belongs to this device lifetime's pool.
    void Release(IrradianceProbe& probe);

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetFaceSize() const { return m_faceSize; }
    size_t GetFreeCount() const { return m_free.size(); }
    const std::vector<IrradianceCapture>& GetCaptures() const { return m_captures; }
    const RenderTargetHandle& GetDepthTarget() const { return m_depthTarget; }

private:
    bool IsPooled(const IrradianceCapture& capture) const;

    static inline std::atomic<bool> s_pooling{true};

    uint32_t m_capacity;
    uint32_t m_faceSize = kFaceSize;
    RenderTargetHandle m_depthTarget;
    std::vector<IrradianceCapture> m_captures;  // made in this device lifetime, in order
    std::vector<IrradianceCapture> m_free;      // a stack
};

// The colour target of a capture's slot (null without one).
RenderTarget_OGL* CaptureTarget(const IrradianceCapture& capture);

}  // namespace mrv
