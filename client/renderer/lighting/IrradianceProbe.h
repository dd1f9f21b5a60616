// A probe point whose surroundings are captured into six tiny cube faces and measured as
// irradiance; it holds a pooled capture while the measurement is in flight. Its draw state
// carries measured terms into the shaders.
#pragma once

#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/renderer/lighting/SHIrradiance.h"

namespace mrv {

// The draw state of probes and map-square geometry: passes 3 and 4 with the view transforms,
// lit by the terms (the built-in sky until measured).
class IrradianceDrawState : public RenderBindings {
public:
    static constexpr uint32_t kViewTransformsEffect = 71;
    static constexpr uint32_t kPassMask = 0x18;

    IrradianceDrawState();

    SHIrradianceTerms terms;
};

class IrradianceProbe : public Renderable {
public:
    IrradianceProbe() : Renderable(0) {}

    // A probe queues nothing.
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                EffectBlockSet& effects) override;

    bool AcquireCapture(GpuBufferPool& pool) { return pool.Acquire(*this); }
    // Holds the given capture, dropping the one it held.
    void SetCapture(IrradianceCapture capture) { m_capture = std::move(capture); }
    const IrradianceCapture& GetCapture() const { return m_capture; }
    // A capture whose target has a colour texture for the calling thread; the target is kept
    // alive for the frame being recorded.
    bool HasCaptureTarget() const;

    float m_position[3] = {0.0f, 0.0f, 0.0f};
    IrradianceDrawState m_drawState;
    IrradianceCapture m_capture;
    SHIrradianceTerms m_drawnTerms;
};

}  // namespace mrv
