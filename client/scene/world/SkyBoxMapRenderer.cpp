/*
 * Passes the frame's camera and view size to the renderer's sky-box cache, and does nothing
 * without a renderer.
 */
#include "client/scene/world/SkyBoxMapRenderer.h"

#include "client/renderer/SceneRenderer.h"

namespace mrv {

void SkyBoxMapRenderer::SetView(const ViewCamera& camera)
{
    if (m_renderer != nullptr) m_renderer->SkyBoxes().SetCamera(camera);
}

void SkyBoxMapRenderer::RenderSkyMaps(int32_t viewId, EffectBlockSet& effects, const InlineList<Viewport, 1>& viewports,
                                      const LayerTest& test, SceneRoot* root)
{
    (void)viewId;
    (void)test;
    (void)root;
    if (m_renderer == nullptr || viewports.Size() == 0) return;
    const Viewport& viewport = viewports[0];
    // No camera is passed here, so SetView has to come first for the maps to follow this frame's
    // camera.
    m_renderer->SkyBoxes().RenderMaps(*m_renderer, effects, int32_t(viewport.width), int32_t(viewport.height));
}

}  // namespace mrv
