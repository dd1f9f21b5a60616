/*
 * Joins the 2-D batch and the interface scaler to a scene renderer: installing puts one object
 * with both into the renderer's empty slot, and the scaler is later found again through that slot.
 */
#include "client/ui/text/UiRenderParts.h"

namespace mrv {

UiRenderParts::UiRenderParts(SceneRenderer& renderer, UiScaleState* published) : m_scaler(&renderer, published) {
    m_batch.Initialise(&renderer);
}

UiRenderParts::~UiRenderParts() = default;

bool UiRenderParts::CreateDeviceResources() {
    const bool ok = m_batch.CreateDeviceResources();
    m_batch.SetStandardDefines();
    return ok;
}

void UiRenderParts::ReleaseDeviceResources() { m_batch.DestroyBuffers(); }

void UiRenderParts::OnDeviceEvent(const DeviceEvent* event) { m_scaler.OnDeviceEvent(event); }

void InstallUiRenderParts(SceneRenderer& renderer, UiScaleState* published) {
    if (renderer.GetRenderer2D() == nullptr) {
        renderer.SetRenderer2D(std::make_unique<UiRenderParts>(renderer, published));
    }
}

UiScaler* GetUiScaler(SceneRenderer& renderer) {
    // The cast gives null both for an empty slot and for parts of another type, so one check
    // covers both.
    auto* parts = dynamic_cast<UiRenderParts*>(renderer.GetRenderer2D());
    return parts != nullptr ? &parts->Scaler() : nullptr;
}

}  // namespace mrv
