// The renderer's 2-D parts as game start fills them in: the batch (and the interface scaler),
// made on the renderer and told of its device resources, frame ends and device events.
#pragma once

#include <memory>

#include "client/renderer/SceneRenderer.h"
#include "client/ui/text/Batch2D.h"

namespace mrv {

class UiRenderParts final : public Renderer2DParts {
public:
    explicit UiRenderParts(SceneRenderer& renderer);
    ~UiRenderParts() override;

    Batch2D* GetBatch2D() override { return &m_batch; }
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    void EndFrame() override { m_batch.EndFrame(); }
    void OnDeviceEvent(const DeviceEvent* event) override;

private:
    Batch2D m_batch;
};

// Gives the renderer its 2-D parts when it has none yet.
void InstallUiRenderParts(SceneRenderer& renderer);

}  // namespace mrv
