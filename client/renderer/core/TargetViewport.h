// A pass's output: one viewport over the given size at depths 0 to 1 in place of the item's
// viewports, then the target.
#pragma once

#include <cstdint>

#include "hal/render/OGL/commands/RenderItem.h"

namespace mrv {

inline void SetRenderTarget(RenderTargetSetup& setup, RenderTarget_OGL* target, int32_t width, int32_t height)
{
    setup.m_viewports.Clear();
    Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    viewport.nearDepth = 0.0f;
    viewport.farDepth = 1.0f;
    setup.m_viewports.PushBack(viewport);
    SetRenderTarget(setup, target);
}

}  // namespace mrv
