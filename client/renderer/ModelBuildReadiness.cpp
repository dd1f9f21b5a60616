// Whether models can be built for a renderer now: a usable main context, the materials and the
// renderer definitions in.
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

bool Model::CanBuild(SceneRenderer& renderer)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr || IsDeviceResetInProgress() || context->Immediate().IsLost()) return false;
    if (!renderer.Materials().IsFilled()) return false;
    return RendererDefinitionList::Instance().publishedCount.load(std::memory_order_acquire) != 0;
}

}  // namespace mrv
