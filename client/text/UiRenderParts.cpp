/*
 * Ties one 2-D batch and one interface scaler to a scene renderer: installation hands the pair
 * over to the renderer, device resource calls go on to the batch, and device events go to the
 * scaler.
 */
#include "client/text/UiRenderParts.h"

namespace mrv {

UiRenderParts::UiRenderParts(SceneRenderer& renderer, UiScaleState* published, std::weak_ptr<OpenGLView> view)
    : m_scaler(&renderer, published) {
    m_scaler.SetView(std::move(view));
    m_batch.Initialise(&renderer);
}

UiRenderParts::~UiRenderParts() = default;

bool UiRenderParts::CreateDeviceResources() {
    const bool ok = m_batch.CreateDeviceResources();
    m_batch.SetStandardDefines();
    return ok;
}

// Also forgets the current texture: the textures go with the device.
void UiRenderParts::ReleaseDeviceResources() { m_batch.ReleaseDeviceResources(); }

void UiRenderParts::OnDeviceEvent(const DeviceEvent* event) { m_scaler.OnDeviceEvent(event); }

void InstallUiRenderParts(SceneRenderer& renderer, UiScaleState* published, std::weak_ptr<OpenGLView> view) {
    // Parts already installed stay in place, and the published state and view of a later call are
    // ignored.
    if (renderer.GetRenderer2D() == nullptr) {
        renderer.SetRenderer2D(std::make_unique<UiRenderParts>(renderer, published, std::move(view)));
    }
}

UiScaler* GetUiScaler(SceneRenderer& renderer) {
    // The cast also gives null for parts of another type.
    auto* parts = dynamic_cast<UiRenderParts*>(renderer.GetRenderer2D());
    return parts != nullptr ? &parts->Scaler() : nullptr;
}

}  // namespace mrv
