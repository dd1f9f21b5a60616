// The base of the passes that draw screen-covering quads rather than queued renderables: the
// textured-quad vertex layout and a blitter, following device loss and reset.
#pragma once

#include <cstdint>

#include "client/renderer/core/RenderPass.h"
#include "client/renderer/materials/TextureBlitter.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class FullscreenPass : public RenderPass, public IDeviceListener {
public:
    // One stream: position (3 floats, location 0) at 0, texture coordinate (2 floats, location
    // 5) at 12.
    static constexpr uint32_t kQuadStride = 20;
    // Contexts a layout is sized for while there is no render device.
    static constexpr uint32_t kDefaultContextCount = 2;

    explicit FullscreenPass(int32_t index);
    ~FullscreenPass() override;

    void OnDeviceLost() override;
    // Phase 1 builds the device resources, phase 0 releases them; other phases change nothing.
    void OnDeviceReset(int32_t phase) override;
    void OnDeviceEvent(const DeviceEvent*) override {}

    // Builds quadLayout. An override does this class's work too.
    virtual void CreateDeviceResources();
    // Records the layout destroyed when released off the render thread of a deferring device,
    // then drops its device state. An override does this class's work too.
    virtual void ReleaseDeviceResources();

    // The device contexts the render device reports (kDefaultContextCount without a device).
    static uint32_t DeviceContextCount();
    // Points geometry at the blitter's quad in quadLayout (a vertex array made for another layout
    // is dropped) and gives it to item.
    void UseQuad(RenderGeometry& geometry, RenderItem& item);

    VertexLayout quadLayout;
    // The contexts quadLayout was last built for.
    uint32_t quadLayoutContexts = 0;
    TextureBlitter blitter;
    Matrix4x4 quadTransform;
};

}  // namespace mrv
