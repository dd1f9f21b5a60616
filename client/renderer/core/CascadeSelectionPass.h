// The shadow cascade selection pass (index 14): the four sun-shadow cascade volumes drawn, last
// to first, into the red channel of a screen-sized target, cascade c writing 1 - c/4 where it
// is the nearest cascade covering a pixel. Program 22.
#pragma once

#include <array>
#include <cstdint>

#include "client/renderer/core/RenderPass.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class CascadeSelectionPass final : public RenderPass, public IDeviceListener {
public:
    static constexpr uint32_t kProgram = 22;
    static constexpr uint32_t kCascades = 4;
    static constexpr uint32_t kVertexStride = 16;
    static constexpr uint32_t kVertexCount = 8 * kCascades;
    static constexpr uint32_t kVertexBytes = kVertexCount * kVertexStride;
    static constexpr uint32_t kIndexCount = 36 * kCascades;
    static constexpr float kHalfExtent = 0.984375f;

    CascadeSelectionPass();
    ~CascadeSelectionPass() override;

    // False without an input target; otherwise its full size and the target.
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;

    void OnDeviceLost() override { ReleaseGeometry(); }
    // Phase 1 builds the geometry, phase 0 releases it; other phases change nothing.
    void OnDeviceReset(int32_t phase) override;
    void OnDeviceEvent(const DeviceEvent*) override {}

    void BuildGeometry();
    void ReleaseGeometry();

    // The 32 vertices (position, cascade index, zero) of the four boxes, and their indices.
    static std::array<uint8_t, kVertexBytes> VertexImage();
    static std::array<uint16_t, kIndexCount> IndexImage();
    // Element k is the view-projection after cascade (3 - k)'s box: the unit cube scaled by the
    // half extents along the axes and moved to the centre.
    static std::array<Matrix4x4, kCascades> CascadeMatrices(const Matrix4x4& viewProjection,
                                                           const OrientedBox (&boxes)[kCascades]);

    DepthStencilState depthState;
    BlendState blendState;
    VertexLayout vertexLayout;
    VertexBuffer_OGL vertexBuffer;
    IndexBuffer_OGL indexBuffer;
    RenderGeometry geometry;
    RenderTargetHandle inputTarget;
};

}  // namespace mrv
