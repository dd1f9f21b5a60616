// A probe point whose surroundings are captured into six tiny cube faces and measured as
// irradiance; it holds a pooled capture while the measurement is in flight.
#pragma once

#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/renderer/lighting/SHIrradiance.h"

namespace mrv {

class IrradianceProbe {
public:
    IrradianceProbe() = default;
    virtual ~IrradianceProbe() = default;

    // A probe queues nothing.
    virtual void Submit() {}

    bool AcquireCapture(GpuBufferPool& pool) { return pool.Acquire(*this); }
    // Holds the given capture, dropping the one it held.
    void SetCapture(IrradianceCapture capture) { m_capture = std::move(capture); }
    const IrradianceCapture& GetCapture() const { return m_capture; }
    // A capture whose target has a colour texture for the calling thread; the target is kept
    // alive for the frame being recorded.
    bool HasCaptureTarget() const;

    float m_position[3] = {0.0f, 0.0f, 0.0f};
    IrradianceCapture m_capture;
    SHIrradianceTerms m_drawnTerms;
};

}  // namespace mrv
