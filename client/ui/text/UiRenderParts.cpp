#include "client/ui/text/UiRenderParts.h"

namespace mrv {

UiRenderParts::UiRenderParts(SceneRenderer& renderer) { m_batch.Initialise(&renderer); }

UiRenderParts::~UiRenderParts() = default;

bool UiRenderParts::CreateDeviceResources() {
    const bool ok = m_batch.CreateDeviceResources();
    m_batch.SetStandardDefines();
    return ok;
}

void UiRenderParts::ReleaseDeviceResources() { m_batch.DestroyBuffers(); }

void UiRenderParts::OnDeviceEvent(const DeviceEvent*) {}

void InstallUiRenderParts(SceneRenderer& renderer) {
    if (renderer.GetRenderer2D() == nullptr) {
        renderer.SetRenderer2D(std::make_unique<UiRenderParts>(renderer));
    }
}

}  // namespace mrv
