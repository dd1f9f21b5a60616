// The renderer's 2-D parts as game start fills them in: the batch (and the interface scaler),
// made on the renderer and told of its device resources, frame ends and device events.
#pragma once

#include <memory>

#include "client/renderer/SceneRenderer.h"
#include "client/text/Batch2D.h"
#include "client/text/UiScaler.h"

namespace mrv {

class UiRenderParts final : public Renderer2DParts {
public:
    // published: the scaler's factors for input (may be null); view: the application's view
    // the game render scale is given to (may be empty).
    UiRenderParts(SceneRenderer& renderer, UiScaleState* published, std::weak_ptr<OpenGLView> view = {});
    ~UiRenderParts() override;

    Batch2D* GetBatch2D() override { return &m_batch; }
    UiScaler& Scaler() { return m_scaler; }
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    void EndFrame() override { m_batch.EndFrame(); }
    void OnDeviceEvent(const DeviceEvent* event) override;
    void BeginFrame() override { m_scaler.ApplyToBatch(); }
    void RequestInterfaceScale(int32_t percent) override { m_scaler.SetPendingInterfaceScale(percent); }
    void ApplyInterfaceScaleRequest() override { m_scaler.ApplyPendingInterfaceScale(); }
    float RenderScale() const override { return m_scaler.RenderSizeMultiplier(); }
    void SetRenderScale(float scale) override { m_scaler.SetViewScale(scale); }
    void FlushBatch() override { m_batch.Flush(); }
    void ResetBatch() override { m_batch.DiscardPrimitives(); }
    void OnTextureReleased(const Texture_OGL* texture) override { m_batch.OnTextureReleased(texture); }

private:
    Batch2D m_batch;
    UiScaler m_scaler;
};

// Gives the renderer its 2-D parts when it has none yet.
void InstallUiRenderParts(SceneRenderer& renderer, UiScaleState* published = nullptr, std::weak_ptr<OpenGLView> view = {});
// The scaler of the renderer's 2-D parts; null before they are installed.
UiScaler* GetUiScaler(SceneRenderer& renderer);

}  // namespace mrv
